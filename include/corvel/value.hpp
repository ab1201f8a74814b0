// A TOML value held as data, as a binding builds it from the values of its own language, and
// its spelling as the TOML literal that a patch takes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "corvel/result.hpp"

namespace corvel::config_file {

/// Which of TOML's four kinds of date-time a value is.
enum class DateTimeKind : std::uint8_t {
  OffsetDateTime,  // 1979-05-27T07:32:00Z
  LocalDateTime,   // 1979-05-27T07:32:00
  LocalDate,       // 1979-05-27
  LocalTime,       // 07:32:00
};

/// A date-time by its fields. A local date writes no time, a local time no date, and only an
/// offset date-time writes its offset; the fields it does not write are not looked at.
struct DateTime {
  DateTimeKind kind = DateTimeKind::LocalDate;
  std::uint16_t year = 0;   // 0 to 9999
  std::uint8_t month = 1;   // 1 to 12
  std::uint8_t day = 1;     // 1 to the last day of the month
  std::uint8_t hour = 0;    // 0 to 23
  std::uint8_t minute = 0;  // 0 to 59
  std::uint8_t second = 0;  // 0 to 60, for a leap second
  /// The fraction of the second, written in `fraction_digits` digits (at most 9; 0 writes no
  /// fraction): 5 in 3 digits is ".005".
  std::uint32_t fraction = 0;
  std::uint8_t fraction_digits = 0;
  /// Minutes east of UTC, -1439 to 1439; 0 is written "Z".
  std::int16_t offset_minutes = 0;
};

/// A TOML value: a string (UTF-8), an integer, a float, a boolean, a date-time, an array, or a
/// table whose entries keep their order. Built as an aggregate: Value{std::int64_t{1}},
/// Value{std::string("x")}, Value{Value::Array{...}}.
struct Value {
  struct Entry;
  using Array = std::vector<Value>;
  /// The entries of a table, keys decoded; the keys are distinct.
  using Table = std::vector<Entry>;

  std::variant<std::string, std::int64_t, double, bool, DateTime, Array, Table> data;
};

/// One entry of a table: its decoded key and its value. A struct of its own rather than a
/// std::pair, whose constraints would ask for Value to be complete inside Value itself.
struct Value::Entry {
  std::string key;
  Value value;
};

/// Why a value has no TOML literal: the kind, and the one message that says it.
struct ValueError {
  enum class Kind {
    TooDeep,          // "a TOML value nests at most 79 arrays and inline tables"
    NotUtf8,          // "a TOML string or key is UTF-8 text": a string or key that is not
    InvalidDateTime,  // "no such date-time: ...", with the fields as they were given
  };

  Kind kind;
  std::string message;
};

/// The TOML literal of `value`, which reads back as the same value: a string as a basic string
/// with the escapes it needs, an integer in decimal, a float in the fewest digits that read
/// back as it (with ".0" where it would look like an integer; inf, -inf and nan), a boolean, a
/// date-time, an array as "[1, 2]" and a table as "{ a = 1, "b c" = 2 }" (keys quoted where
/// they must be, "{}" when empty). Fails for a value that nests more than 79 arrays and
/// tables, a text that is not valid UTF-8, or a date-time field out of range.
[[nodiscard]] Result<std::string, ValueError> to_literal(const Value& value);

}  // namespace corvel::config_file
