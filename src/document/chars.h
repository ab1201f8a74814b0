// The classes of bytes that TOML's grammar tells apart, for the parser, the scans over parsed
// text and the writer: one table each, constexpr so that nothing is built at start-up.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel::document::chars {

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_bare_key(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
}
constexpr bool is_blank(int c) {
  return c == ' ' || c == '\t';
}
/// True for the ASCII control characters, tab among them, and DEL.
constexpr bool is_control(int c) {
  return (c >= 0 && c < 0x20) || c == 0x7F;
}

// True for the bytes that a basic string or a comment takes as they are, with nothing to check:
// printable ASCII and tab, less the quote and backslash for strings.
struct Table256 {
  bool v[256];
};
constexpr Table256 make_plain(bool string) {
  Table256 t{};
  for (int c = 0; c < 256; ++c) {
    t.v[c] = c == '\t' || (c >= 0x20 && c < 0x7F);
  }
  if (string) {
    t.v[static_cast<unsigned char>('"')] = false;
    t.v[static_cast<unsigned char>('\\')] = false;
  }
  return t;
}
inline constexpr Table256 kPlainBasic = make_plain(true);
inline constexpr Table256 kPlainComment = make_plain(false);
constexpr Table256 make_plain_literal() {
  Table256 t = make_plain(false);
  t.v[static_cast<unsigned char>('\'')] = false;
  return t;
}
inline constexpr Table256 kPlainLiteral = make_plain_literal();
constexpr Table256 make_bare() {
  Table256 t{};
  for (int c = 0; c < 256; ++c) {
    t.v[c] = is_bare_key(c);
  }
  return t;
}
inline constexpr Table256 kBareKey = make_bare();

/// The offset of the first byte from `pos` on that `plain` does not take as it is (or `size`).
/// Most of a file is strings and comments, so this looks at 16 bytes at a time where it can.
/// `stop_a` and `stop_b` are bytes that end the run besides the ones `plain` refuses, or 0.
std::size_t skip_plain(const char* data, std::size_t pos, std::size_t size, const Table256& plain,
                       char stop_a, char stop_b);
/// The offset of the first byte from `pos` on that is no bare key byte (or `size`). Inline,
/// since the parser calls it for every key, and most keys are short.
inline std::size_t skip_bare(const char* data, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  // A bare key byte is an ASCII letter (upper case folded onto lower case), a digit, "-" or
  // "_". Signed compares: bytes from 0x80 on are negative and fall outside every range.
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i before_0 = _mm_set1_epi8('0' - 1);
  const __m128i after_9 = _mm_set1_epi8('9' + 1);
  const __m128i dash = _mm_set1_epi8('-');
  const __m128i underscore = _mm_set1_epi8('_');
  while (pos + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i lower = _mm_or_si128(v, fold);
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, before_a), _mm_cmplt_epi8(lower, after_z));
    const __m128i number = _mm_and_si128(_mm_cmpgt_epi8(v, before_0), _mm_cmplt_epi8(v, after_9));
    const __m128i bare =
        _mm_or_si128(_mm_or_si128(letter, number),
                     _mm_or_si128(_mm_cmpeq_epi8(v, dash), _mm_cmpeq_epi8(v, underscore)));
    const int mask = ~_mm_movemask_epi8(bare) & 0xFFFF;
    if (mask != 0) {
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    pos += 16;
  }
#endif
  while (pos < size && kBareKey.v[static_cast<unsigned char>(data[pos])]) {
    ++pos;
  }
  return pos;
}
}  // namespace corvel::document::chars
