#include "support/quote.h"

#include <gtest/gtest.h>

#include <string_view>

namespace corvel::support {
namespace {

using std::string_view_literals::operator""sv;

struct QuoteCase {
  std::string_view name;
  std::string_view literal;
  std::string_view quoted;
};

// The NUL row needs the sv suffix, since a plain char array converted to string_view stops at the
// first NUL and would give an empty literal.
constexpr QuoteCase kQuoteCases[] = {
    {"empty", "", R"("")"},
    {"plain", "hello", R"("hello")"},
    {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
    {"single quote", "it's", R"("it's")"},
    {"line feed", "1\nx", R"("1\nx")"},
    {"NUL, tab and CR", "\0\t\r"sv, R"("\0\t\r")"},
    {"other ASCII controls", "\x01\x1b\x1f\x7f", R"("\u{1}\u{1b}\u{1f}\u{7f}")"},
    {"C1 control", "\u0085", R"("\u{85}")"},
    {"printable non-ASCII", "\u00E9\u6C34\U0001F600", "\"\u00E9\u6C34\U0001F600\""},
    {"combining mark", "e\u0301", R"("e\u{301}")"},
    {"format characters", "\u200B\uFEFF", R"("\u{200b}\u{feff}")"},
    {"space separators", "a b\u00A0c\u3000", R"("a b\u{a0}c\u{3000}")"},
    {"line separator", "\u2028", R"("\u{2028}")"},
    {"private use", "\uE000\U0010FFFD", R"("\u{e000}\u{10fffd}")"},
    {"unassigned", "\u0378\U0010FFFF", R"("\u{378}\u{10ffff}")"},
    {"lone continuation byte", "a\x80z", R"("a\x{80}z")"},
    {"truncated sequence", "\xE2\x82z", R"("\x{e2}\x{82}z")"},
    {"overlong form", "\xC0\xAF", R"("\x{c0}\x{af}")"},
    {"encoded surrogate", "\xED\xA0\x80", R"("\x{ed}\x{a0}\x{80}")"},
    {"byte never in UTF-8", "\xFF", R"("\x{ff}")"},
};

TEST(QuoteLiteral, EscapesEachKindOfCharacter) {
  for (const QuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_literal(c.literal), c.quoted);
  }
}

}  // namespace
}  // namespace corvel::support
