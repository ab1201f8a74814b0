/*
 * Table-driven checks of how a decoded string is spelled as TOML: spell_key picks among a bare
 * key, a double-quoted and a single-quoted form, while spell_basic_string double-quotes every case
 * shown.
 */
#include "document/spelling.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace corvel::document {
namespace {

struct SpellCase {
  std::string_view decoded;
  std::string_view spelled;
};

const SpellCase kSpellCases[] = {
    {"port", "port"},
    {"A-z_09", "A-z_09"},
    {"", R"("")"},
    {"a b", R"("a b")"},
    {"1.2", R"("1.2")"},
    {"\u00E9", "\"\u00E9\""},
    {"\u0085", "\"\u0085\""},
    {"a\tb", R"("a\tb")"},
    {"it's", R"("it's")"},
    {R"(a"b)", R"('a"b')"},
    {R"(a\b)", R"('a\b')"},
    {"a\"\tb", "'a\"\tb'"},
    {R"(a'"b)", R"("a'\"b")"},
    {R"(a'\b)", R"("a'\\b")"},
    {"a\nb", R"("a\nb")"},
    {"\b\t\f\r", R"("\b\t\f\r")"},
    {"\x1b", R"("\u001B")"},
    {"\x7f", R"("\u007F")"},
    {"\"\x01", R"("\"\u0001")"},
    {std::string_view("\0", 1), R"("\u0000")"},
};

TEST(SpellKey, PicksTheFirstFormThatFits) {
  for (const SpellCase& c : kSpellCases) {
    SCOPED_TRACE(c.decoded);
    // Starting from "x" shows that the spelling is appended to the buffer, not assigned over it.
    std::string out = "x";
    spell_key(c.decoded, out);
    EXPECT_EQ(out, "x" + std::string(c.spelled));
  }
}

struct StringCase {
  std::string_view decoded;
  std::string_view spelled;
};

const StringCase kStringCases[] = {
    {"", R"("")"},
    {"it's \u00E9", "\"it's \u00E9\""},
    {R"(a"b\c)", R"("a\"b\\c")"},
    {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
    {"\x01\x1f\x7f", R"("\u0001\u001F\u007F")"},
    {std::string_view("\0", 1), R"("\u0000")"},
    {"\u2028\U0001F600", "\"\u2028\U0001F600\""},
};

TEST(SpellBasicString, EscapesOnlyWhatItMust) {
  for (const StringCase& c : kStringCases) {
    SCOPED_TRACE(c.decoded);
    std::string out = "x";
    spell_basic_string(c.decoded, out);
    EXPECT_EQ(out, "x" + std::string(c.spelled));
  }
}

}  // namespace
}  // namespace corvel::document
