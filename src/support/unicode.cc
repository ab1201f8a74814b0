#include "support/unicode.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "support/utf8.h"

namespace corvel::support {
namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "support/unicode_tables.inc"

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool in_table(std::span<const CodePointRange> table, char32_t c) {
  // The ranges are sorted and disjoint, so only the first one that does not end before `c` can
  // hold it.
  const auto it = std::lower_bound(table.begin(), table.end(), c,
                                   [](const CodePointRange& r, char32_t x) { return r.last < x; });
  return it != table.end() && it->first <= c;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  return in_table(kWhiteSpace, c);
}

bool is_grapheme_extend(char32_t c) {
  // Nothing below the first range extends, which covers all of ASCII and Latin-1.
  if (c < kGraphemeExtend[0].first) {
    return false;
  }
  return in_table(kGraphemeExtend, c);
}

bool is_printable(char32_t c) {
  if (c < 0x80) {
    return c >= 0x20 && c != 0x7F;
  }
  // Values past the last code point are no characters at all.
  if (c > kMaxCodePoint) {
    return false;
  }
  return !in_table(kNotPrintable, c);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    const std::size_t length = support::decode_utf8(text, begin, c);
    if (length == 0 || !is_white_space(c)) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back over continuation bytes (10xxxxxx) to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(text[start])) {
      --start;
    }
    char32_t c = 0;
    if (support::decode_utf8(text, start, c) != end - start || !is_white_space(c)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace corvel::support
