// What the fuzz targets share: a check that aborts with a message, so that a broken property
// shows as a crash with its reason, the shape of a parse-error report, and the TOML version
// that the target reads (1.0, or 1.1 in the targets built with CORVEL_FUZZ_TOML_1_1).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "corvel/config_file.hpp"
#include "corvel/toml_version.hpp"

namespace corvel::fuzz {

#if defined(CORVEL_FUZZ_TOML_1_1)
inline constexpr TomlVersion kVersion = TomlVersion::v1_1;
#else
inline constexpr TomlVersion kVersion = TomlVersion::v1_0;
#endif
#if defined(CORVEL_FUZZ_KEYS_TOML)
inline constexpr config_file::Options kOptions{.toml = kVersion,
                                               .keys = config_file::KeyLanguage::Toml};
#else
inline constexpr config_file::Options kOptions{.toml = kVersion};
#endif

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

/// True when `report` has the shape of a parse-error report: a first line
/// "TOML parse error at line N, column M" and a final line feed.
inline bool is_report(std::string_view report) {
  constexpr std::string_view kStart = "TOML parse error at line ";
  if (report.substr(0, kStart.size()) != kStart || report.empty() || report.back() != '\n') {
    return false;
  }
  std::size_t i = kStart.size();
  const auto number = [&] {
    const std::size_t start = i;
    while (i < report.size() && report[i] >= '0' && report[i] <= '9') {
      ++i;
    }
    return i > start && report[start] != '0';
  };
  if (!number() || report.substr(i, 9) != ", column ") {
    return false;
  }
  i += 9;
  return number() && i < report.size() && report[i] == '\n';
}

}  // namespace corvel::fuzz
