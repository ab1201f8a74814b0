#include "config_file/key_path.h"

namespace corvel::config_file {

std::vector<std::string_view> split_key_path(std::string_view key) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t dot = key.find('.', start);
    if (dot == std::string_view::npos) {
      dot = key.size();
    }
    if (dot > start) {
      segments.push_back(key.substr(start, dot - start));
    }
    start = dot + 1;
  }
  return segments;
}

}  // namespace corvel::config_file
