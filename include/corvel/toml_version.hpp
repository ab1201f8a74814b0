// The versions of TOML that texts are read as.
#pragma once

#include <optional>
#include <string_view>

namespace corvel {

/// The TOML standard a text is read as. 1.0 is the default everywhere; 1.1 adds inline tables
/// over several lines with comments and a trailing comma, the escapes \e and \xHH, and times
/// without seconds.
enum class TomlVersion {
  v1_0,
  v1_1,
};

/// The supported version names, as messages list them.
inline constexpr std::string_view kTomlVersionNames = "1.0, 1.1";

/// The version that `name` ("1.0" or "1.1") names; std::nullopt for any other text.
[[nodiscard]] inline std::optional<TomlVersion> toml_version_named(std::string_view name) {
  if (name == "1.0") {
    return TomlVersion::v1_0;
  }
  if (name == "1.1") {
    return TomlVersion::v1_1;
  }
  return std::nullopt;
}

}  // namespace corvel
