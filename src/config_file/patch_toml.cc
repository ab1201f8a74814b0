#include "corvel/config_file.hpp"

namespace corvel::config_file {

Result<std::string> patch_toml(std::string_view, std::span<const KeyedPatch>) {
  return Result<std::string>::failure("not built yet");
}

}  // namespace corvel::config_file
