#include "document/spelling.h"

#include <algorithm>

#include "document/chars.h"
#include "support/escape.h"

namespace corvel::document {

void spell_basic_string(std::string_view decoded, std::string& out) {
  out += '"';
  for (const char c : decoded) {
    const auto byte = static_cast<unsigned char>(c);
    const std::string_view escape = support::short_escape(byte);
    if (!escape.empty()) {
      out += escape;
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (chars::is_control(byte)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void spell_key(std::string_view decoded, std::string& out) {
  const auto all = [&](auto pred) { return std::all_of(decoded.begin(), decoded.end(), pred); };
  if (!decoded.empty() && all([](char c) { return chars::is_bare_key(c); })) {
    out += decoded;
    return;
  }
  // Between apostrophes only for a key that double quotes would have to escape and that has no
  // control character but tab: 'a"b' and 'C:\x' read better than "a\"b" and "C:\\x".
  const bool quote_or_backslash =
      std::any_of(decoded.begin(), decoded.end(), [](char c) { return c == '"' || c == '\\'; });
  if (quote_or_backslash && all([](char c) {
        return c == '\t' || (c != '\'' && !chars::is_control(static_cast<unsigned char>(c)));
      })) {
    out += '\'';
    out += decoded;
    out += '\'';
    return;
  }
  // Double quotes, with escapes only where they are needed: a key without quote, backslash or
  // control character but tab is written as it is.
  spell_basic_string(decoded, out);
}

}  // namespace corvel::document
