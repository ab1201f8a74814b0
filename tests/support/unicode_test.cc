/*
 * Tests the code-point classifiers and trim_white_space against tables of edge cases.
 * ClassifiesCodePoints checks all three predicates on each row, so every row states the expected
 * answer of each, including for a code point outside the Unicode range. TrimsWhiteSpaceAtBothEnds
 * expects only leading and trailing white space to go, leaving inner white space and
 * non-white-space characters such as U+200B in place.
 */
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace corvel::support {
namespace {

struct PropertyCase {
  char32_t c;
  bool white_space;
  bool grapheme_extend;
  bool printable;
};

// Boundaries of the ranges, the ASCII fast paths and the ranges UnicodeData.txt gives as
// First/Last pairs.
constexpr PropertyCase kPropertyCases[] = {
    {0x0000, false, false, false},   {0x0008, false, false, false},
    {0x0009, true, false, false},    {0x000D, true, false, false},
    {0x000E, false, false, false},   {0x001F, false, false, false},
    {0x0020, true, false, true},     {0x0041, false, false, true},
    {0x007E, false, false, true},    {0x007F, false, false, false},
    {0x0085, true, false, false},    {0x00A0, true, false, false},
    {0x00AD, false, false, false},   {0x00E9, false, false, true},
    {0x02FF, false, false, true},    {0x0300, false, true, true},
    {0x036F, false, true, true},     {0x0370, false, false, true},
    {0x0378, false, false, false},   {0x200B, false, false, false},
    {0x200C, false, true, false},    {0x2028, true, false, false},
    {0x2029, true, false, false},    {0x3000, true, false, false},
    {0x4E00, false, false, true},    {0x9FFF, false, false, true},
    {0xD800, false, false, false},   {0xDFFF, false, false, false},
    {0xE000, false, false, false},   {0xF8FF, false, false, false},
    {0xF900, false, false, true},    {0xFEFF, false, false, false},
    {0xFFFD, false, false, true},    {0xFFFF, false, false, false},
    {0x1F600, false, false, true},   {0x2A6DF, false, false, true},
    {0x2A6E0, false, false, false},  {0xE0100, false, true, true},
    {0xE01EF, false, true, true},    {0xE01F0, false, false, false},
    {0x10FFFD, false, false, false}, {0x10FFFF, false, false, false},
    {0x110000, false, false, false},
};

// The last table row, U+110000, lies one past U+10FFFF, the top of the Unicode range, so all three
// predicates must return false for it.
TEST(Unicode, ClassifiesCodePoints) {
  for (const PropertyCase& c : kPropertyCases) {
    // The char32_t is widened to std::uint32_t so the trace prints it as a hex number.
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uint32_t{c.c});
    EXPECT_EQ(is_white_space(c.c), c.white_space);
    EXPECT_EQ(is_grapheme_extend(c.c), c.grapheme_extend);
    EXPECT_EQ(is_printable(c.c), c.printable);
  }
}

struct TrimCase {
  std::string_view text;
  std::string_view trimmed;
};

// Rows mix ASCII and non-ASCII white space, and a string made only of white space must trim to
// empty.
constexpr TrimCase kTrimCases[] = {
    {"", ""},
    {"x", "x"},
    {" \t\n\r\v\f", ""},
    {"  a b  ", "a b"},
    {"\u3000 x \u00A0", "x"},
    {"\u2028x\u3000y\u2029", "x\u3000y"},
    {"\u0085a\u0085", "a"},
    {"\u200Bx\u200B", "\u200Bx\u200B"},
    {"\u00E9 ", "\u00E9"},
    {" x\U0001F600", "x\U0001F600"},
};

TEST(Unicode, TrimsWhiteSpaceAtBothEnds) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace corvel::support
