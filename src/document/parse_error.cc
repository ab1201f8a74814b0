/*
 * Turns a ParseError into the text a user reads. It clamps the offset to the text, widens the mark
 * to the whole UTF-8 character that holds that byte, and finds the line and its column counted in
 * characters. It then draws the line with a numbered gutter, carets under the mark and the
 * message. render_report keeps only the text of make_report.
 */
#include "document/parse_error.h"

#include <algorithm>
#include <utility>

#include "support/utf8.h"

namespace corvel::document {

using support::count_characters;
using support::is_continuation;

Report make_report(std::string_view text, const ParseError& error) {
  const std::size_t length = text.size();
  // An offset past the end is treated as the end, where the marked span stays empty.
  const std::size_t p = std::min(error.offset, length);
  // The marked span covers the whole character that holds byte p (empty at the end).
  std::size_t span_start = p;
  std::size_t span_end = p;
  if (p < length) {
    while (span_start > 0 && is_continuation(text[span_start])) {
      --span_start;
    }
    char32_t c;
    const std::size_t len = support::decode_utf8(text, span_start, c);
    span_end = span_start + (len == 0 ? 1 : len);
    // The bytes decoded from the walked-back start do not reach p, for example at a stray
    // continuation byte, so only byte p is marked.
    if (span_end <= p) {
      span_start = p;
      span_end = p + 1;
    }
  }

  std::size_t line = 0;
  std::size_t column = span_start;
  std::size_t line_start = 0;
  if (length != 0) {
    // At the end of the text s falls back to the last byte, and the step from s to span_start is
    // added afterwards. For "a=" with offset 2: s=1, the count of "a=" minus one is 1, plus 1
    // gives 2, which is reported as column 3.
    const std::size_t s = std::min(span_start, length - 1);
    const std::size_t last_lf = s == 0 ? std::string_view::npos : text.rfind('\n', s - 1);
    line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
    line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + line_start, '\n'));
    const std::string_view upto = text.substr(line_start, s - line_start + 1);
    // A line that is not valid UTF-8 is counted in bytes.
    column = support::is_valid_utf8(upto) ? count_characters(upto) - 1 : s - line_start;
    column += span_start - s;
  }

  const std::string number = std::to_string(line + 1);
  const std::string gutter(number.size() + 1, ' ');
  std::size_t line_end = text.find('\n', line_start);
  if (line_end == std::string_view::npos) {
    line_end = length;
  }
  const std::string_view line_text = text.substr(line_start, line_end - line_start);

  const std::size_t room = line_text.size() > column ? line_text.size() - column : 0;
  // Carets stop at the end of the shown line, but there is always at least one.
  const std::size_t carets = std::max<std::size_t>(1, std::min(span_end - span_start, room));

  std::string report =
      "TOML parse error at line " + number + ", column " + std::to_string(column + 1) + "\n";
  report += gutter + "|\n";
  report += number + " | ";
  report += line_text;
  report += '\n';
  report += gutter + "|" + std::string(column + 1, ' ') + std::string(carets, '^') + "\n";
  report += error.message;
  report += '\n';
  return {std::move(report), line + 1, column + 1};
}

std::string render_report(std::string_view text, const ParseError& error) {
  return make_report(text, error).text;
}

}  // namespace corvel::document
