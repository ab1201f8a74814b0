// Every kind of failure, made through the public operations: its kind, the fields its message
// is built from, and the message itself.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {
namespace {

// What an error holds, field by field.
struct Expected {
  // The test compares every field of every case, so each case sets only the fields its message is
  // built from, and all the others must come out zero or empty.
  Error::Kind kind;
  std::string message;
  // A line and a column. For an invalid literal they count within the literal itself: the report
  // shows it after "value = ", eight characters, so report column 15 is column 7 of "[1, 2 3]",
  // and column 9 is column 1 of "hello".
  ReportPosition at{};
  std::string key{};
  std::string literal{};
  std::string reason{};
  // Signed, because a selector can count from the end, as in b[-2].
  std::int64_t index = 0;
  std::size_t count = 0;
  // Whether count counts tables or elements: "which has 1 table" against "which has 2 elements".
  bool tables = false;
};

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  std::string argument;  // a `config patch` argument
  // Left as {} for the plain key language. It is kToml where the argument uses indexes, selectors
  // or +=, and kExisting where the path must already be there.
  Options options;
  Expected expected;
};

// Only the key language set; every other option keeps its default.
constexpr Options kToml{.keys = KeyLanguage::Toml};
constexpr Options kExisting{.existing = true};

// The report for the literal "hello": it is shown on a line of its own after "value = ", with the
// caret under column 9.
const std::string kLiteralReport =
    "TOML parse error at line 1, column 9\n"
    "  |\n"
    "1 | value = hello\n"
    "  |         ^\n"
    "invalid string\n"
    "expected `\"`, `'`\n";

const std::string kArrayReport =
    "TOML parse error at line 1, column 15\n"
    "  |\n"
    "1 | value = [1, 2 3]\n"
    "  |               ^\n"
    "invalid array\n"
    "expected `]`\n";

const std::string kDocumentReport =
    "TOML parse error at line 2, column 5\n"
    "  |\n"
    "2 | b = \n"
    "  |     ^\n"
    "invalid string\n"
    "expected `\"`, `'`\n";

// n keys joined by full stops, such as dotted(3) = "k.k.k"; any n below 2 gives "k". With 81 keys,
// the table holding the value is 80 keys deep, one more than the 79 a header may have.
std::string dotted(int keys) {
  std::string out = "k";
  for (int i = 1; i < keys; ++i) {
    out += ".k";
  }
  return out;
}

const ErrorCase kCases[] = {
    {"not TOML",
     "a = 1\nb = \n",
     "a=2",
     {},
     {.kind = Error::Kind::Parse, .message = kDocumentReport, .at = {2, 5}}},
    {"no =",
     "",
     "a.b",
     {},
     {.kind = Error::Kind::BadArgument, .message = "expected key=literal, got a.b", .key = "a.b"}},
    {"empty path",
     "",
     "..=1",
     {},
     {.kind = Error::Kind::EmptyPath, .message = "empty config path"}},
    {"key not UTF-8",
     "",
     "a.\xff=1",
     {},
     {.kind = Error::Kind::InvalidKey, .message = "key path is not valid UTF-8"}},
    {"literal not TOML",
     "",
     "a=hello",
     {},
     {.kind = Error::Kind::InvalidLiteral,
      .message = "invalid TOML value \"hello\": " + kLiteralReport,
      .at = {1, 1},
      .literal = "hello",
      .reason = kLiteralReport}},
    {"fault inside the literal",
     "",
     "a=[1, 2 3]",
     {},
     {.kind = Error::Kind::InvalidLiteral,
      .message = "invalid TOML value \"[1, 2 3]\": " + kArrayReport,
      .at = {1, 7},
      .literal = "[1, 2 3]",
      .reason = kArrayReport}},
    {"through a value",
     "a = 1\n",
     "a.b=1",
     {},
     {.kind = Error::Kind::NotATable, .message = "'a' is not a table", .key = "a"}},
    {"header too long",
     "",
     dotted(81) + "=1",
     {},
     {.kind = Error::Kind::KeyPathTooLong,
      .message = "key path is too long: table 'k' would need a header of 80 keys, at most 79",
      .key = "k",
      .count = 80}},
    {"missing with existing",
     "[a]\n",
     "a.b.c=1",
     kExisting,
     {.kind = Error::Kind::Missing, .message = "'b' does not exist", .key = "b"}},
    {"key text that does not parse",
     "",
     "a..b=1",
     kToml,
     {.kind = Error::Kind::KeySyntax,
      .message = "invalid key path \"a..b\": expected a key at column 3",
      .at = {1, 3},
      .key = "a..b",
      .reason = "expected a key"}},
    {"column in characters",
     "",
     "'\xc3\xa9'.[=1",
     kToml,
     {.kind = Error::Kind::KeySyntax,
      .message = "invalid key path \"'\xc3\xa9'.[\": expected a key at column 5",
      .at = {1, 5},
      .key = "'\xc3\xa9'.[",
      .reason = "expected a key"}},
    {"index into a value",
     "d = 1\n",
     "d[0]=3",
     kToml,
     {.kind = Error::Kind::NotAnArray, .message = "'d' is not an array", .key = "d"}},
    {"index past the end",
     "d = [1, 2]\n",
     "d[2]=3",
     kToml,
     {.kind = Error::Kind::OutOfRange,
      .message = "index 2 is past the end of 'd', which has 2 elements",
      .key = "d",
      .index = 2,
      .count = 2}},
    {"member past the end",
     "[[b]]\n",
     "b[-2].x=3",
     kToml,
     {.kind = Error::Kind::OutOfRange,
      .message = "index -2 is past the end of 'b', which has 1 table",
      .key = "b",
      .index = -2,
      .count = 1,
      .tables = true}},
    {"selector that matches nothing",
     "d = [[1], [2]]\n",
     "d[= [3]][0]=4",
     kToml,
     {.kind = Error::Kind::NoMatch,
      .message = "nothing in 'd' matches [= [3]]",
      .key = "d",
      .literal = "[= [3]]"}},
    {"member from a plain value",
     "[[b]]\nx = 1\n",
     "b+=2",
     kToml,
     {.kind = Error::Kind::NotAMember,
      .message = "'b' holds tables: a member is set from an inline table, not \"2\"",
      .key = "b",
      .literal = "2"}},
};

// The first failure of the patch argument, whether in reading it or in applying it.
Error failure_of(const ErrorCase& c) {
  // A bad argument fails here, before the text is read, so "no =" gives BadArgument whatever the
  // text holds.
  Result<KeyedPatch, Error> patch = patch_argument(c.argument, c.options);
  if (!patch.ok()) {
    return patch.error();
  }
  // patch_toml takes a list of patches, and this one is moved into a list of one.
  const std::vector<KeyedPatch> patches{std::move(patch.value())};
  Result<std::string, Error> patched = patch_toml(c.text, patches, c.options);
  // A case that patches without failing is itself a failure, and the patched text is printed
  // beside it. An empty Error is returned then, so that every field comparison fails as well.
  EXPECT_FALSE(patched.ok()) << patched.value();
  return patched.ok() ? Error{} : patched.error();
}

TEST(Errors, EveryKindCarriesWhatItsMessageIsBuiltFrom) {
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Error error = failure_of(c);
    const Expected& want = c.expected;
    EXPECT_EQ(error.kind, want.kind);
    EXPECT_EQ(error.message, want.message);
    EXPECT_EQ(error.at.line, want.at.line);
    EXPECT_EQ(error.at.column, want.at.column);
    EXPECT_EQ(error.key, want.key);
    EXPECT_EQ(error.literal, want.literal);
    EXPECT_EQ(error.reason, want.reason);
    EXPECT_EQ(error.index, want.index);
    EXPECT_EQ(error.count, want.count);
    EXPECT_EQ(error.tables, want.tables);
    // Only Parse errors give a position here, even though InvalidLiteral and KeySyntax errors also
    // fill in at.
    EXPECT_EQ(parse_error_position(error).has_value(), want.kind == Error::Kind::Parse);
  }
}

}  // namespace
}  // namespace corvel::config_file
