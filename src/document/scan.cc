// The scans over parsed text, and the functions of the model's interface that rest on them.
#include "document/scan.h"

#include <algorithm>
#include <cstring>

namespace corvel::document::scan {
namespace {

using chars::is_digit;

// The offset just after the string that begins at `at`, of any of the four forms.
std::size_t string(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool basic = quote == '"';
  if (text.substr(at, 3) == (basic ? "\"\"\"" : "'''")) {
    // Up to two quotes right before the closing three belong to the string.
    std::size_t i = at + 3;
    while (true) {
      const char c = text[i];
      if (basic && c == '\\') {
        i += 2;
      } else if (c == quote) {
        std::size_t run = 1;
        while (i + run < text.size() && text[i + run] == quote) {
          ++run;
        }
        i += run;
        if (run >= 3) {
          return i;
        }
      } else {
        ++i;
      }
    }
  }
  const char* const data = text.data();
  if (!basic) {
    return static_cast<std::size_t>(
               static_cast<const char*>(std::memchr(data + at + 1, quote, text.size() - at - 1)) -
               data) +
           1;
  }
  const char* p = data + at + 1;
  while (*p != '"') {
    p += *p == '\\' ? 2 : 1;
  }
  return static_cast<std::size_t>(p - data) + 1;
}

// The offset just after a number, boolean or date-time: its characters, and for a date-time
// with a space between date and time, the space and the time too.
std::size_t scalar(std::string_view text, std::size_t at) {
  const auto part = [&](std::size_t i) {
    while (i < text.size()) {
      const char c = text[i];
      if (is_bare_key(c) || c == '+' || c == '.' || c == ':') {
        ++i;
      } else {
        break;
      }
    }
    return i;
  };
  std::size_t end = part(at);
  const bool date = end - at == 10 && text[at + 4] == '-' && text[at + 7] == '-';
  if (date && end + 3 < text.size() && text[end] == ' ' && is_digit(text[end + 1]) &&
      is_digit(text[end + 2]) && text[end + 3] == ':') {
    end = part(end + 1);
  }
  return end;
}

// The offset just after the array or inline table that begins at `at`: up to the bracket that
// closes the first, past strings and comments, which may hold brackets of their own. `deepest`
// becomes the most levels open at once.
std::size_t container_end(std::string_view text, std::size_t at, int& deepest) {
  int depth = 0;
  deepest = 0;
  std::size_t i = at;
  while (true) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = string(text, i);
      continue;
    }
    if (c == '#') {
      while (text[i] != '\n') {
        ++i;
      }
      continue;
    }
    if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && --depth == 0) {
      return i + 1;
    }
    ++i;
  }
}

}  // namespace

std::size_t key(std::string_view text, std::size_t at) {
  if (text[at] == '"' || text[at] == '\'') {
    return string(text, at);
  }
  while (at < text.size() && is_bare_key(text[at])) {
    ++at;
  }
  return at;
}

std::size_t to_key(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const char c = text[at];
    if (is_blank(c) || c == '\n' || c == '\r') {
      ++at;
    } else if (c == '#') {
      const void* line_end = std::memchr(text.data() + at, '\n', text.size() - at);
      at = line_end == nullptr
               ? text.size()
               : static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data());
    } else {
      break;
    }
  }
  return at;
}

std::size_t value(std::string_view text, std::size_t at) {
  const char first = text[at];
  if (first == '"' || first == '\'') {
    return string(text, at);
  }
  if (first != '[' && first != '{') {
    return scalar(text, at);
  }
  int deepest;
  return container_end(text, at, deepest);
}

int nesting(std::string_view text, std::size_t at) {
  if (text[at] != '[' && text[at] != '{') {
    return 0;
  }
  int deepest;
  container_end(text, at, deepest);
  return deepest;
}

Kind kind(std::string_view text, std::size_t at, std::size_t end) {
  const char c = text[at];
  if (c == '"' || c == '\'') {
    return Kind::String;
  }
  if (c == '[') {
    return Kind::Array;
  }
  if (c == '{') {
    return Kind::InlineTable;
  }
  if (c == 't' || c == 'f') {
    return Kind::Boolean;
  }
  const std::string_view scalar = text.substr(at, end - at);
  if (scalar.find(':') != std::string_view::npos ||
      (scalar.size() >= 10 && scalar[4] == '-' && scalar[7] == '-')) {
    return Kind::DateTime;
  }
  const std::string_view digits = scalar[0] == '+' || scalar[0] == '-' ? scalar.substr(1) : scalar;
  if (digits.size() > 1 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
    return Kind::Integer;
  }
  return digits.find_first_of(".eEin") != std::string_view::npos ? Kind::Float : Kind::Integer;
}

}  // namespace corvel::document::scan

namespace corvel::document {

std::uint32_t value_source_begin(const Document& doc, const Entry& entry) {
  return entry.value_begin +
         static_cast<std::uint32_t>(scan::blanks(doc.rest(entry.value_begin), 0));
}

int value_nesting(const Document& doc, std::uint32_t at) {
  return scan::nesting(doc.rest(at), 0);
}

}  // namespace corvel::document
