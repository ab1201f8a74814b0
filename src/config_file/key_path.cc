/*
 * Splits dotted key text into its segments and builds Key values from that text, from owned
 * segment strings, or from ready-made segments with an optional spelling for each.
 */
#include "config_file/key_path.h"

#include <string>
#include <utility>

#include "corvel/config_file.hpp"

namespace corvel::config_file {

std::vector<std::string_view> split_key_path(std::string_view key) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // `<=` lets the last piece after the final full stop be taken. Tracing "a..b": push "a", skip
  // the empty piece at 2, push "b" at 3–4, then start 5 ends the loop.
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

Key::Key(std::string_view dotted) {
  for (std::string_view segment : split_key_path(dotted)) {
    segments_.emplace_back(std::string(segment));
  }
}

Key Key::from_segments(std::vector<std::string> segments) {
  Key key;
  key.segments_.reserve(segments.size());
  for (std::string& segment : segments) {
    key.segments_.emplace_back(std::move(segment));
  }
  return key;
}

Key Key::from_parts(std::vector<Segment> segments) {
  Key key;
  key.segments_ = std::move(segments);
  return key;
}

Key Key::from_parts(std::vector<Segment> segments, std::vector<std::string> spellings) {
  Key key = from_parts(std::move(segments));
  // Pads with empty spellings, or truncates, so that there is exactly one spelling per segment.
  spellings.resize(key.segments_.size());
  key.spellings_ = std::move(spellings);
  return key;
}

}  // namespace corvel::config_file
