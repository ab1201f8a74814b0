// The spelling of a value as a TOML literal, for the bindings that hand over their own values.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "corvel/value.hpp"
#include "document/spelling.h"
#include "support/float_text.h"
#include "support/limits.h"
#include "support/utf8.h"

namespace corvel::config_file {
namespace {

// Writes `n` in decimal, left-padded with zeros to `width` characters: 7 with width 2 gives "07".
// The 24-byte buffer holds any 64-bit integer with its sign.
template <typename Number>
void append_number(std::string& out, Number n, int width = 0) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) {
    out += '0';
  }
  out.append(digits, end);
}

// The fewest digits that read back as `d`, in fixed notation from 1e-4 up to 1e16 (with ".0"
// where it would look like an integer) and with an exponent of two digits or more outside
// that: 0.0001, 1e-05, 3.0, 1e+16, -0.0. Every form is a TOML float.
void append_float(double d, std::string& out) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // Everything below reads only the shape of the scientific text: a mantissa up to "e", an
  // optional "-" sign, a first digit and an optional point with more digits, then a signed
  // exponent.
  char text[32];
  const auto [end, ec] = support::write_double_scientific(text, text + sizeof text, d);
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  if (mantissa[0] == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // Drops the point from the mantissa. "1.5" gives digits "15", and a one-digit mantissa "3" stays
  // "3".
  std::string digits(1, mantissa[0]);
  if (mantissa.size() > 2) {
    digits.append(mantissa.substr(2));
  }
  // The exponent is "+DD" or "-DD" and more digits; from_chars takes no "+".
  int exponent = 0;
  std::from_chars(scientific.data() + e + 2, scientific.data() + scientific.size(), exponent);
  if (scientific[e + 1] == '-') {
    exponent = -exponent;
  }
  // The digits stand for 0.DIGITS times ten to the power `point`.
  const int point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (point > -4 && point <= 16) {
    // Tracing 0.00012: "1.2e-04" gives point -3, so three zeros follow "0." and the result is
    // "0.00012". At point -4 (1e-05) the exponent form is used instead.
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (point >= count) {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
    return;
  }
  out += digits[0];
  if (count > 1) {
    out += '.';
    out.append(digits, 1);
  }
  // Width 2 gives at least two exponent digits, so 1e-05 gives "1e-05". An exponent of 308 keeps
  // all three.
  out += exponent < 0 ? "e-" : "e+";
  append_number(out, std::abs(exponent), 2);
}

bool is_leap_year(int year) {
  // Gregorian rule: 2024 and 2000 are leap years, but 1900 is not.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(int year, int month) {
  // `month` must be 1 to 12. in_range tests that range first, and short-circuiting keeps the table
  // index valid.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool in_range(const DateTime& t) {
  // A local time has no date to check and a local date has no time to check. Any other kind checks
  // both.
  const bool date = t.kind != DateTimeKind::LocalTime;
  const bool time = t.kind != DateTimeKind::LocalDate;
  if (date && (t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
               t.day > days_in_month(t.year, t.month))) {
    return false;
  }
  if (time) {
    // The fraction must fit in `fraction_digits` digits: with 3 digits the limit is 1000, so 999
    // passes. The loop stops at 10 so the limit cannot overflow; more than 9 digits is rejected
    // below anyway.
    std::uint64_t limit = 1;
    for (int i = 0; i < t.fraction_digits && i < 10; ++i) {
      limit *= 10;
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 60 || t.fraction_digits > 9 ||
        t.fraction >= limit) {
      return false;
    }
  }
  // Only an offset date-time has an offset to check, and it must lie strictly within one day in
  // either direction.
  return t.kind != DateTimeKind::OffsetDateTime ||
         (t.offset_minutes > -1440 && t.offset_minutes < 1440);
}

void append_date_time(const DateTime& t, std::string& out) {
  if (t.kind != DateTimeKind::LocalTime) {
    append_number(out, t.year, 4);
    out += '-';
    append_number(out, t.month, 2);
    out += '-';
    append_number(out, t.day, 2);
    if (t.kind == DateTimeKind::LocalDate) {
      return;
    }
    out += 'T';
  }
  append_number(out, t.hour, 2);
  out += ':';
  append_number(out, t.minute, 2);
  out += ':';
  append_number(out, t.second, 2);
  if (t.fraction_digits != 0) {
    out += '.';
    // Zero-padding keeps leading zeros of the fraction: fraction 5 with 3 digits is written
    // ".005".
    append_number(out, t.fraction, t.fraction_digits);
  }
  if (t.kind != DateTimeKind::OffsetDateTime) {
    return;
  }
  // A zero offset is written "Z". Otherwise minutes become hours and minutes, so -330 becomes
  // "-05:30".
  if (t.offset_minutes == 0) {
    out += 'Z';
    return;
  }
  const int minutes = std::abs(int{t.offset_minutes});
  out += t.offset_minutes < 0 ? '-' : '+';
  append_number(out, minutes / 60, 2);
  out += ':';
  append_number(out, minutes % 60, 2);
}

ValueError too_deep() {
  return {ValueError::Kind::TooDeep, "a TOML value nests at most " +
                                         std::to_string(support::kMaxDepth) +
                                         " arrays and inline tables"};
}

ValueError not_utf8() {
  return {ValueError::Kind::NotUtf8, "a TOML string or key is UTF-8 text"};
}

ValueError no_such_date_time(const DateTime& t) {
  std::string message = "no such date-time: ";
  // The message spells the rejected value as it stands, out-of-range fields included.
  append_date_time(t, message);
  return {ValueError::Kind::InvalidDateTime, std::move(message)};
}

// Appends values, nested `depth` arrays and tables deep; the first fault ends it.
class Speller {
 public:
  // Appends into the caller's string. On failure, whatever was already appended stays there.
  explicit Speller(std::string& out) : out_(out) {}

  // `depth` counts the arrays and inline tables around `value`, starting at 0. Scalars are written
  // at any depth. A container at depth kMaxDepth fails, so at most kMaxDepth containers nest.
  Result<void, ValueError> value(const Value& value, int depth) {
    if (const auto* text = std::get_if<std::string>(&value.data)) {
      return string(*text);
    }
    if (const auto* n = std::get_if<std::int64_t>(&value.data)) {
      append_number(out_, *n);
    } else if (const auto* d = std::get_if<double>(&value.data)) {
      append_float(*d, out_);
    } else if (const auto* b = std::get_if<bool>(&value.data)) {
      out_ += *b ? "true" : "false";
    } else if (const auto* t = std::get_if<DateTime>(&value.data)) {
      if (!in_range(*t)) {
        return Result<void, ValueError>::failure(no_such_date_time(*t));
      }
      append_date_time(*t, out_);
    } else if (depth == support::kMaxDepth) {
      return Result<void, ValueError>::failure(too_deep());
    } else if (const auto* array = std::get_if<Value::Array>(&value.data)) {
      return elements(*array, depth + 1);
    } else {
      return entries(std::get<Value::Table>(value.data), depth + 1);
    }
    return {};
  }

 private:
  Result<void, ValueError> string(std::string_view text) {
    // The check comes before spelling, so a basic string is only ever written from valid UTF-8.
    if (!support::is_valid_utf8(text)) {
      return Result<void, ValueError>::failure(not_utf8());
    }
    document::spell_basic_string(text, out_);
    return {};
  }

  Result<void, ValueError> elements(const Value::Array& array, int depth) {
    out_ += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
      if (i != 0) {
        out_ += ", ";
      }
      if (Result<void, ValueError> done = value(array[i], depth); !done.ok()) {
        return done;
      }
    }
    out_ += ']';
    return {};
  }

  Result<void, ValueError> entries(const Value::Table& table, int depth) {
    // An empty table is written "{}". Otherwise it is written as "{ a = 1, b = 2 }".
    if (table.empty()) {
      out_ += "{}";
      return {};
    }
    out_ += "{ ";
    for (std::size_t i = 0; i < table.size(); ++i) {
      const auto& [key, entry] = table[i];
      // A key that is not UTF-8 fails before its separator is written.
      if (!support::is_valid_utf8(key)) {
        return Result<void, ValueError>::failure(not_utf8());
      }
      if (i != 0) {
        out_ += ", ";
      }
      document::spell_key(key, out_);
      out_ += " = ";
      if (Result<void, ValueError> done = value(entry, depth); !done.ok()) {
        return done;
      }
    }
    out_ += " }";
    return {};
  }

  std::string& out_;
};

}  // namespace

Result<std::string, ValueError> to_literal(const Value& value) {
  std::string out;
  Speller speller(out);
  // The partial text in `out` is discarded on failure. Only a complete literal is returned.
  if (Result<void, ValueError> done = speller.value(value, 0); !done.ok()) {
    return Result<std::string, ValueError>::failure(std::move(done.error()));
  }
  return out;
}

}  // namespace corvel::config_file
