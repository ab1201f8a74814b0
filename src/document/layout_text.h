// The small rules of text that the layout's files share: the lines of a text, the blank lines
// in front of one, the step of indentation, and the key form of a spelling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document/document.h"

namespace corvel::document {

/// One step of indentation: a line one level in stands this much further in than the line
/// around it, where the file shows no step of its own.
inline constexpr std::string_view kIndentStep = "    ";

/// True when `text` holds a line break.
inline bool has_line_break(std::string_view text) {
  return text.find('\n') != std::string_view::npos;
}

/// The text after the last line break of `text`: the indentation of what follows it.
inline std::string_view last_line(std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  return lf == std::string_view::npos ? text : text.substr(lf + 1);
}

/// A line break (`line_break`, as the document writes one) and the indentation of a line one
/// step in from the last line of `text`, the text in front of a closing "]" or "}".
inline std::string line_one_step_in(std::string_view line_break, std::string_view text) {
  std::string out(line_break);
  out += last_line(text);
  out += kIndentStep;
  return out;
}

/// The blank lines in front of the first comment, key or "[" of a leading text.
inline std::uint8_t blank_lines_in(std::string_view leading) {
  std::uint8_t lines = 0;
  for (char c : leading) {
    if (c == '\n') {
      lines = static_cast<std::uint8_t>(lines < 255 ? lines + 1 : lines);
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
  }
  return lines;
}

/// The key form of the key spelling `spelled`.
inline KeyForm form_of(std::string_view spelled) {
  if (spelled[0] == '\'') {
    return KeyForm::Literal;
  }
  if (spelled[0] == '"') {
    return spelled.find('\\') == std::string_view::npos ? KeyForm::Basic : KeyForm::Escaped;
  }
  return KeyForm::Bare;
}

}  // namespace corvel::document
