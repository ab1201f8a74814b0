#include "corvel/config_file.hpp"

namespace corvel::config_file {

Result<std::optional<std::string>> read_value(std::string_view, std::string_view) {
  return Result<std::optional<std::string>>::failure("not built yet");
}

}  // namespace corvel::config_file
