#include "support/quote.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

#include "corvel/toml_version.hpp"
#include "support/escape.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace corvel::support {
namespace {

// Appends `\` `kind` `{` value in lower-case hex `}`, as in \u{301} or \x{ff}.
void append_braced_escape(std::string& out, char kind, std::uint32_t value) {
  char digits[8];
  const std::to_chars_result hex = std::to_chars(digits, digits + sizeof digits, value, 16);
  out += '\\';
  out += kind;
  out += '{';
  out.append(digits, hex.ptr);
  out += '}';
}

}  // namespace

std::string quote_literal(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < literal.size()) {
    char32_t c;
    const std::size_t length = decode_utf8(literal, pos, c);
    if (length == 0) {
      // ASCII always decodes, so a byte that does not is at least 0x80: two hex digits.
      append_braced_escape(out, 'x', static_cast<unsigned char>(literal[pos]));
      ++pos;
      continue;
    }
    const std::string_view escape = short_escape(c);
    if (!escape.empty()) {
      out += escape;
    } else if (c == '\0') {
      out += "\\0";
    } else if (is_grapheme_extend(c) || !is_printable(c)) {
      // A mark on its own would join the opening quote or the character before it, and
      // invisible characters would vanish from the message, so both show as code points.
      append_braced_escape(out, 'u', c);
    } else {
      out.append(literal, pos, length);
    }
    pos += length;
  }
  out += '"';
  return out;
}

std::string quote_argument(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c;
    const std::size_t len = decode_utf8(text, pos, c);
    if (len == 0 || c < 0x20 || c == 0x7F) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out.append("\\x");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
      ++pos;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
    }
    out.append(text.substr(pos, len));
    pos += len;
  }
  out.push_back('"');
  return out;
}

std::string unsupported_toml_version(std::string_view name, std::string_view where) {
  std::string message = "unsupported TOML version " + quote_argument(name);
  message += where;
  message += " (supported: ";
  message += kTomlVersionNames;
  message += ')';
  return message;
}

}  // namespace corvel::support
