/*
 * Checks to_literal, which spells a Value as TOML literal text. One table gives a value of each
 * kind with its exact spelling, and each spelling must also be taken by patch_toml as a set. A
 * second table gives values TOML cannot hold, each refused with a kind and a message. Random
 * doubles must then read back bit for bit through visit_value. Small helpers build the values, and
 * FloatVisitor collects the one float a read reports.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "corvel/config_file.hpp"
#include "corvel/value.hpp"

namespace corvel::config_file {
namespace {

Value string(std::string text) {
  return Value{std::move(text)};
}
Value integer(std::int64_t n) {
  return Value{n};
}
Value floating(double d) {
  return Value{d};
}

// Every case starts from 1979-05-27 07:32 and sets only what it tests; the utc case shows that
// fields left alone spell as zero seconds, no fraction and the offset "Z".
DateTime date_time(DateTimeKind kind) {
  DateTime t;
  t.kind = kind;
  t.year = 1979;
  t.month = 5;
  t.day = 27;
  t.hour = 7;
  t.minute = 32;
  return t;
}

// Wraps 1 in depth arrays, so nested(2) is [[1]] with two levels; nested(79) and nested(80) sit on
// either side of the limit tested below.
Value nested(int depth) {
  Value v = integer(1);
  for (int i = 0; i < depth; ++i) {
    v = Value{Value::Array{std::move(v)}};
  }
  return v;
}

struct SpellCase {
  std::string_view name;
  Value value;
  std::string_view literal;
};

TEST(ToLiteral, SpellsEachKind) {
  DateTime offset = date_time(DateTimeKind::OffsetDateTime);
  // A fraction of 999 over six digits spells ".000999", and -450 minutes spells "-07:30".
  offset.fraction = 999;
  offset.fraction_digits = 6;
  offset.offset_minutes = -450;
  DateTime utc = date_time(DateTimeKind::OffsetDateTime);
  DateTime year_one = date_time(DateTimeKind::LocalDateTime);
  year_one.year = 1;
  DateTime leap_day = date_time(DateTimeKind::LocalDate);
  leap_day.year = 2000;
  leap_day.month = 2;
  leap_day.day = 29;
  DateTime time = date_time(DateTimeKind::LocalTime);
  // Second 60 is taken as a leap second, and a fraction of 5 over three digits spells ".005".
  time.second = 60;
  time.fraction = 5;
  time.fraction_digits = 3;
  const SpellCase cases[] = {
      {"string with the escapes it needs", string("a\"b\\c\n\x01\x7f\u00e9 'q'"),
       R"("a\"b\\c\n\u0001\u007F)"
       "\u00e9"
       R"( 'q'")"},
      {"smallest integer", integer(std::numeric_limits<std::int64_t>::min()),
       "-9223372036854775808"},
      {"boolean", Value{true}, "true"},
      {"float that looks like an integer", floating(3.0), "3.0"},
      {"negative zero", floating(-0.0), "-0.0"},
      {"large float in fixed notation", floating(1e15), "1000000000000000.0"},
      {"float with an exponent", floating(1e16), "1e+16"},
      {"small float in fixed notation", floating(0.0001), "0.0001"},
      {"small float with an exponent", floating(1.5e-5), "1.5e-05"},
      {"fraction", floating(-12.375), "-12.375"},
      {"smallest subnormal", floating(5e-324), "5e-324"},
      {"infinity", floating(-std::numeric_limits<double>::infinity()), "-inf"},
      {"not a number", floating(std::numeric_limits<double>::quiet_NaN()), "nan"},
      {"offset date-time with a fraction", Value{offset}, "1979-05-27T07:32:00.000999-07:30"},
      {"date-time in UTC", Value{utc}, "1979-05-27T07:32:00Z"},
      {"local date-time of year 1", Value{year_one}, "0001-05-27T07:32:00"},
      {"local date on a leap day", Value{leap_day}, "2000-02-29"},
      {"local time with a leap second", Value{time}, "07:32:60.005"},
      {"arrays",
       Value{Value::Array{integer(1), Value{Value::Array{string("a")}}, Value{Value::Array{}}}},
       R"([1, ["a"], []])"},
      {"table with keys quoted where they must be",
       Value{Value::Table{{"a-b_1", integer(1)},
                          {"a b", Value{Value::Table{}}},
                          {"", Value{Value::Table{{"x", Value{false}}}}},
                          {"a\"b", integer(2)},
                          {"\u00e9", integer(3)}}},
       "{ a-b_1 = 1, \"a b\" = {}, \"\" = { x = false }, 'a\"b' = 2, \"\u00e9\" = 3 }"},
  };
  for (const SpellCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, ValueError> literal = to_literal(c.value);
    ASSERT_TRUE(literal.ok()) << literal.error().message;
    EXPECT_EQ(literal.value(), c.literal);
    // Every spelling is a value that a patch takes.
    const KeyedPatch set{Key("v"), Patch{Patch::Set{literal.value()}}};
    // {&set, 1} views the one patch as a list, so each spelling must also parse as the literal of
    // a set in patch_toml.
    EXPECT_TRUE(patch_toml("", {&set, 1}).ok());
  }
}

struct FaultCase {
  std::string_view name;
  Value value;
  ValueError::Kind kind;
  std::string_view message;
};

TEST(ToLiteral, RefusesWhatTomlCannotHold) {
  DateTime february = date_time(DateTimeKind::LocalDate);
  // 1900 is divisible by 100 but not by 400, so unlike 2000 above it has no 29 February.
  february.year = 1900;
  february.month = 2;
  february.day = 29;
  DateTime hour = date_time(DateTimeKind::LocalTime);
  hour.hour = 24;
  DateTime fraction = date_time(DateTimeKind::LocalDateTime);
  // Three digits hold at most 999, so 1000 does not fit them.
  fraction.fraction = 1000;
  fraction.fraction_digits = 3;
  DateTime offset = date_time(DateTimeKind::OffsetDateTime);
  // 1440 minutes is a whole day; the message spells it "+24:00".
  offset.offset_minutes = 1440;
  const FaultCase cases[] = {
      {"80 levels of nesting", nested(80), ValueError::Kind::TooDeep,
       "a TOML value nests at most 79 arrays and inline tables"},
      {"a string that is not UTF-8", Value{Value::Array{string("\xff")}}, ValueError::Kind::NotUtf8,
       "a TOML string or key is UTF-8 text"},
      {"a key that is not UTF-8", Value{Value::Table{{"\xc3", integer(1)}}},
       ValueError::Kind::NotUtf8, "a TOML string or key is UTF-8 text"},
      {"29 February 1900", Value{february}, ValueError::Kind::InvalidDateTime,
       "no such date-time: 1900-02-29"},
      {"hour 24", Value{hour}, ValueError::Kind::InvalidDateTime, "no such date-time: 24:32:00"},
      {"a fraction past its digits", Value{fraction}, ValueError::Kind::InvalidDateTime,
       "no such date-time: 1979-05-27T07:32:00.1000"},
      {"an offset of a whole day", Value{offset}, ValueError::Kind::InvalidDateTime,
       "no such date-time: 1979-05-27T07:32:00+24:00"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<std::string, ValueError> literal = to_literal(c.value);
    ASSERT_FALSE(literal.ok());
    EXPECT_EQ(literal.error().kind, c.kind);
    EXPECT_EQ(literal.error().message, c.message);
  }
  // 79 levels pass where 80 fail, which fixes the limit exactly.
  EXPECT_TRUE(to_literal(nested(79)).ok());
}

// Takes the one float that a document holds.
class FloatVisitor final : public ValueVisitor {
 public:
  // seen tells a read that reported no float apart from one that reported 0.
  double value = 0;
  bool seen = false;
  void begin_table() override {}
  void key(std::string_view) override {}
  void end_table() override {}
  void begin_array() override {}
  void end_array() override {}
  void string(std::string_view) override {}
  void integer(std::int64_t) override {}
  void floating(double d) override {
    value = d;
    seen = true;
  }
  void boolean(bool) override {}
  void date_time(std::string_view, DateTimeKind) override {}
};

TEST(ToLiteral, FloatsReadBackAsThemselves) {
  // Fixed seed: the same 20000 bit patterns on every run.
  std::mt19937_64 random(26);
  for (int i = 0; i < 20000; ++i) {
    const double d = std::bit_cast<double>(random());
    // NaNs are skipped: every NaN spells "nan", so its payload bits could not come back.
    if (std::isnan(d)) {
      continue;
    }
    const Result<std::string, ValueError> literal = to_literal(floating(d));
    ASSERT_TRUE(literal.ok());
    SCOPED_TRACE(literal.value());
    FloatVisitor read;
    // Parses "v = LITERAL" and hands the value at key v to the visitor.
    const Result<bool, Error> found = visit_value("v = " + literal.value(), Key("v"), read);
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_TRUE(read.seen);
    // Bits are compared, not values, so -0.0 against 0.0 and the last bit of precision both count.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.value), std::bit_cast<std::uint64_t>(d));
  }
}

}  // namespace
}  // namespace corvel::config_file
