/*
 * Decides whether a value printed by the binary means the same as the suite's expected spelling of
 * it. same_value picks the comparison by the leaf's type. Strings are compared byte for byte.
 * Every other type first loses a trailing comment and blanks. Integers and floats are then reduced
 * to numbers, and bools are compared as text. Date-times are rewritten by DateTimeReader into one
 * spelling and compared as strings. If the expected side cannot be read, the result is false, so
 * an unreadable expectation never matches anything.
 */
#include "same_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace corvel::conformance {
namespace {

// Cuts at the first '#' and trims blanks at both ends, so "8080 # web\n" becomes "8080". A text
// that is all blanks gives an empty view.
std::string_view without_comment(std::string_view text) {
  text = text.substr(0, text.find('#'));
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// A digit separator stands only between two digits; the file already passed the parser, but
// the suite's spelling goes through here too.
std::string without_separators(std::string_view text) {
  // Drops every '_' wherever it stands, so "1_000" becomes "1000"; where the separators stand is
  // not checked.
  std::string out;
  for (char c : text) {
    if (c != '_') {
      out += c;
    }
  }
  return out;
}

// An integer in any TOML spelling: sign, "_" separators, 0x / 0o / 0b prefixes.
std::optional<std::int64_t> integer_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only with more than two characters: "0x1F" becomes base 16 with "1F", giving
  // 31, while "0x" alone stays base 10 and fails on the 'x'.
  if (text.size() > 2 && text[0] == '0') {
    base = text[1] == 'x' ? 16 : text[1] == 'o' ? 8 : text[1] == 'b' ? 2 : 10;
    if (base != 10) {
      text.remove_prefix(2);
    }
  }
  const std::string digits = without_separators(text);
  std::uint64_t magnitude = 0;
  // The sign was already removed, so only the magnitude is read, into an unsigned 64-bit value.
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // All digits must be used, so "12a" fails, and a magnitude beyond 64 bits fails through the
  // error code.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  constexpr std::uint64_t kMaxMagnitude = std::numeric_limits<std::int64_t>::max();
  // A negative value may reach one past the largest int64: "-9223372036854775808" gives magnitude
  // 2^63 and returns the minimum directly, because negating it as int64 would overflow.
  if (negative) {
    if (magnitude > kMaxMagnitude + 1) {
      return std::nullopt;
    }
    return magnitude == kMaxMagnitude + 1 ? std::numeric_limits<std::int64_t>::min()
                                          : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxMagnitude) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(magnitude);
}

// A float in any TOML spelling: sign, "_" separators, exponent, inf and nan.
std::optional<double> float_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  // "inf" and "nan" are matched only in lower case after the optional sign.
  if (text == "inf") {
    value = std::numeric_limits<double>::infinity();
  } else if (text == "nan") {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    const std::string digits = without_separators(text);
    // A leading digit is required, so the spellings from_chars itself accepts, such as "INF",
    // "infinity" or ".5", are refused here.
    if (digits.empty() || digits[0] < '0' || digits[0] > '9') {
      return std::nullopt;
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
      return std::nullopt;
    }
  }
  // Negating after the parse keeps the sign of zero: "-0.0" gives -0.0 with its sign bit set.
  return negative ? -value : value;
}

bool same_float(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b);
  }
  if (a == b) {
    return std::signbit(a) == std::signbit(b);
  }
  // One unit in the last place, for the suite's shortened decimal spellings.
  return std::nextafter(a, b) == b;
}

// Each call moves at_ forward and appends to out_, so a reader serves one canonical call only.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  // The date-time in one spelling: "T" between date and time, fractional seconds without
  // trailing zeros, and "+00:00" for every spelling of UTC. Nothing when the text does not
  // have exactly the parts asked for.
  std::optional<std::string> canonical(bool date, bool time, bool offset) {
    if (date && !(digits(4) && eat('-') && digits(2) && eat('-') && digits(2))) {
      return std::nullopt;
    }
    // Any of "T", "t" or a space becomes "T": "1979-05-27 07:32:00Z" gives
    // "1979-05-27T07:32:00+00:00".
    if (date && time) {
      if (at_ == text_.size() ||
          std::string_view("Tt ").find(text_[at_]) == std::string_view::npos) {
        return std::nullopt;
      }
      ++at_;
      out_ += 'T';
    }
    if (time && !(digits(2) && eat(':') && digits(2))) {
      return std::nullopt;
    }
    // A time without seconds (TOML 1.1) has zero seconds.
    if (time && at_ < text_.size() && text_[at_] == ':') {
      if (!(eat(':') && digits(2))) {
        return std::nullopt;
      }
    } else if (time) {
      // A fraction needs seconds before it, so "07:32.5" is refused.
      if (at_ < text_.size() && text_[at_] == '.') {
        return std::nullopt;
      }
      out_ += ":00";
    }
    if (time && at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      const std::size_t begin = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        ++at_;
      }
      std::string_view fraction = text_.substr(begin, at_ - begin);
      if (fraction.empty()) {
        return std::nullopt;
      }
      // Trailing zeros are trimmed: ".500" gives ".5" and ".000" gives nothing, so "07:32:00.000"
      // equals "07:32:00".
      fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
      if (!fraction.empty()) {
        out_ += '.';
        out_ += fraction;
      }
    }
    if (offset) {
      if (eat_utc()) {
        out_ += "+00:00";
      } else {
        const std::size_t begin = out_.size();
        if (!(at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))) {
          return std::nullopt;
        }
        out_ += text_[at_++];
        if (!(digits(2) && eat(':') && digits(2))) {
          return std::nullopt;
        }
        // "-00:00" is rewritten to "+00:00", so "Z", "z", "+00:00" and "-00:00" all give one
        // spelling.
        if (out_.compare(begin, std::string::npos, "-00:00") == 0) {
          out_[begin] = '+';
        }
      }
    }
    // Leftover text fails, such as an offset after a local date-time.
    if (at_ != text_.size()) {
      return std::nullopt;
    }
    return out_;
  }

 private:
  // Copies exactly `count` digits to out_; on a non-digit it stops there and returns false.
  bool digits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, ++at_) {
      if (at_ == text_.size() || text_[at_] < '0' || text_[at_] > '9') {
        return false;
      }
      out_ += text_[at_];
    }
    return true;
  }

  bool eat(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      out_ += text_[at_++];
      return true;
    }
    return false;
  }

  bool eat_utc() {
    if (at_ < text_.size() && (text_[at_] == 'Z' || text_[at_] == 'z')) {
      ++at_;
      return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string out_;
};

// A type outside the four date-time names gives nothing, so same_value is false for it.
std::optional<std::string> canonical_datetime(std::string_view type, std::string_view text) {
  DateTimeReader reader(text);
  if (type == "datetime") {
    return reader.canonical(true, true, true);
  }
  if (type == "datetime-local") {
    return reader.canonical(true, true, false);
  }
  if (type == "date-local") {
    return reader.canonical(true, false, false);
  }
  if (type == "time-local") {
    return reader.canonical(false, true, false);
  }
  return std::nullopt;
}

}  // namespace

bool same_value(std::string_view type, std::string_view expected, std::string_view printed) {
  // Strings are compared before comments are stripped, because a '#' in a string is part of its
  // content.
  if (type == "string") {
    return printed == expected;
  }
  const std::string_view value = without_comment(printed);
  if (type == "integer") {
    const std::optional<std::int64_t> want = integer_value(expected);
    // The expected value must be valid on its own. "255" and a printed "0xff" both give 255 and
    // match.
    return want.has_value() && integer_value(value) == want;
  }
  if (type == "float") {
    const std::optional<double> want = float_value(expected);
    const std::optional<double> got = float_value(value);
    return want.has_value() && got.has_value() && same_float(*want, *got);
  }
  if (type == "bool") {
    // The printed text must be exactly "true" or "false", as expected says.
    return (expected == "true" || expected == "false") && value == expected;
  }
  const std::optional<std::string> want = canonical_datetime(type, expected);
  return want.has_value() && canonical_datetime(type, value) == want;
}

}  // namespace corvel::conformance
