// The tools the conformance tests judge with: a lenient comparison or a wrong idea of the
// written-back text would hide faults of the tool, so they get cases of their own.
#include <gtest/gtest.h>

#include "json.h"
#include "same_value.h"
#include "write_back.h"

namespace corvel::conformance {
namespace {

// One row of the same_value table: `expected` is spelled the way the suite's expected data spells
// it, `printed` the way the tool prints it, and `same` is the answer same_value must give for that
// type.
struct SameValueCase {
  std::string_view type, expected, printed;
  bool same;
};

// The rows hold that integers match across bases, underscores and a plus sign; the sign of nan is
// ignored but the sign of inf and of zero is not; a datetime matches under lowercase t or z, a
// space separator or an equal offset, but not with a missing or different offset; and trailing
// fraction zeros and a trailing comment do not count. A string must match exactly, so a comment or
// a trailing blank makes it differ.
constexpr SameValueCase kSameValueCases[] = {
    {"string", "a b", "a b", true},
    {"string", "x", "x # c", false},
    {"string", "x", "x ", false},
    {"integer", "31", "0x1F", true},
    {"integer", "31", "0o37", true},
    {"integer", "5", "0b101", true},
    {"integer", "1000", "1_000   # web", true},
    {"integer", "99", "+99", true},
    {"integer", "-9223372036854775808", "-9_223_372_036_854_775_808", true},
    {"integer", "8080", "8081", false},
    {"integer", "1", "1.0", false},
    {"float", "inf", "+inf", true},
    {"float", "-inf", "inf", false},
    {"float", "nan", "-nan", true},
    {"float", "nan", "0.0", false},
    {"float", "-0", "-0.0", true},
    {"float", "-0", "0.0", false},
    {"float", "1e+06", "1_000_000.0", true},
    {"float", "224617.445991228", "224_617.445_991_228", true},
    {"float", "3.14", "3.15", false},
    {"bool", "true", "true # yes", true},
    {"bool", "true", "false", false},
    {"datetime", "1987-07-05T17:45:56.600Z", "1987-07-05 17:45:56.6z", true},
    {"datetime", "1979-05-27T07:32:00Z", "1979-05-27t07:32:00+00:00", true},
    {"datetime", "1979-05-27T07:32:00-08:00", "1979-05-27T07:32:00Z", false},
    {"datetime", "1979-05-27T07:32:00Z", "1979-05-27T07:32:00", false},
    {"datetime-local", "1979-05-27T07:32:00", "1979-05-27T07:32:00Z", false},
    {"date-local", "1979-05-27", "1979-05-28", false},
    {"time-local", "00:32:00.999", "00:32:00.9990  # ms", true},
    {"time-local", "00:32:00", "00:32:00.001", false},
};

TEST(SameValue, ComparesByMeaning) {
  for (const SameValueCase& c : kSameValueCases) {
    // Every row runs in one loop, so the trace names the failing row.
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.expected) + " / " +
                 std::string(c.printed));
    EXPECT_EQ(same_value(c.type, c.expected, c.printed), c.same);
  }
}

// A named input for expected_write_back, and the text it must give.
struct WriteBackCase {
  std::string_view name, input, output;
};

// The rows hold that a final key/value or header line gains an LF but a final comment or
// blank-only line does not, and that a leading byte order mark goes. CR LF becomes LF outside
// multi-line strings but stays inside them, even when escaped or extra quotes come before the
// closing ones.
constexpr WriteBackCase kWriteBackCases[] = {
    {"final key/value line gains LF", "a = 1", "a = 1\n"},
    {"final header with a comment gains LF", "[t]  # x", "[t]  # x\n"},
    {"final comment line stays open", "a = 1\n# end", "a = 1\n# end"},
    {"final blanks stay open", "a = 1\n  ", "a = 1\n  "},
    {"byte order mark and CR LF go",
     "\xEF\xBB\xBF"
     "a = 1\r\n",
     "a = 1\n"},
    {"multi-line strings keep CR LF", "s = \"\"\"\r\nx\\\"\"\"\"\"\r\n# c\r\n",
     "s = \"\"\"\r\nx\\\"\"\"\"\"\n# c\n"},
    {"quotes before the closing ones", "s = '''a''''' # '''\r\nt = '#'\r\n",
     "s = '''a''''' # '''\nt = '#'\n"},
    {"a last line that closes an array", "a = [\r\n  1, # c\r\n]", "a = [\n  1, # c\n]\n"},
    {"a last line inside a string", "s = '''\nx'''", "s = '''\nx'''\n"},
};

TEST(ExpectedWriteBack, AppliesTheNormalisations) {
  for (const WriteBackCase& c : kWriteBackCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expected_write_back(c.input), c.output);
  }
}

TEST(ParseJson, ReadsTheSuiteData) {
  const Result<Json> json =
      parse_json(R"({"a": {"type": "string", "value": "\u00e9\ud83d\ude00\n\"\\"}, "b": [1, {}]})");
  ASSERT_TRUE(json.ok()) << json.error();
  ASSERT_EQ(json.value().members.size(), 2u);
  const Json* a = json.value().find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->find("value"), nullptr);
  EXPECT_EQ(a->find("value")->text, "\xC3\xA9\xF0\x9F\x98\x80\n\"\\");
  const Json* b = json.value().find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->elements.size(), 2u);
  EXPECT_EQ(b->elements[1].type, Json::Type::Object);
  // A lone high surrogate, a lone low surrogate, text after the value, and an unclosed array must
  // each fail.
  for (std::string_view bad : {R"({"a": "\ud83d"})", R"({"a": "\ude00"})", "{} x", R"(["a")"}) {
    EXPECT_FALSE(parse_json(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace corvel::conformance
