// Strings, numbers and date-times. Each is checked as it is read; only its source is kept, and
// a string is decoded again when somebody asks for its content.
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

#include "document/parser.h"
#include "document/parser_impl.h"
#include "support/float_text.h"
#include "support/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel::document {

std::size_t chars::skip_plain(const char* data, std::size_t pos, std::size_t size,
                              const Table256& plain, [[maybe_unused]] char stop_a,
                              [[maybe_unused]] char stop_b) {
#if defined(__SSE2__)
  // A byte needs a look when it is one of the two stops, a control character, DEL or not ASCII:
  // as signed bytes, the last two are below 0x20 too.
  const __m128i a = _mm_set1_epi8(stop_a);
  const __m128i b = _mm_set1_epi8(stop_b);
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (pos + 16 <= size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i look =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                     _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
    const int mask = _mm_movemask_epi8(look);
    if (mask != 0) {
      pos += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      break;
    }
    pos += 16;
  }
#endif
  while (pos < size && plain.v[static_cast<unsigned char>(data[pos])]) {
    ++pos;
  }
  return pos;
}

namespace {

bool digit(int c) {
  return chars::is_digit(c);
}
bool hex_digit(int c) {
  return chars::is_hex(c);
}
bool octal_digit(int c) {
  return c >= '0' && c <= '7';
}
bool binary_digit(int c) {
  return c == '0' || c == '1';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) {
    return 29;
  }
  return kDays[month - 1];
}

}  // namespace

// Takes the three opening quotes of a multi-line string and the line break right after them,
// which is not part of the string.
void Parser::open_multiline() {
  pos_ += 3;
  take_line_break();
}

// At a quote inside a multi-line string: takes the run of quotes, and tells whether it closes
// the string. Up to two quotes before the closing three belong to the string.
bool Parser::close_multiline(char quote) {
  std::size_t run = 1;
  while (peek_at(pos_ + run) == quote) {
    ++run;
  }
  pos_ += run > 5 ? 5 : run;
  return run >= 3;
}

// A multi-byte character inside a string or comment must be valid UTF-8.
void Parser::check_utf8(const char* label) {
  char32_t c;
  const std::size_t len = support::decode_utf8({data_, size_}, pos_, c);
  if (len == 0) {
    fail_labelled(pos_, label);
  }
  pos_ += len;
}

Kind Parser::parse_basic_string(bool key, bool* escaped) {
  if (!key && looking_at("\"\"\"")) {
    LabelScope scope(*this, "multiline basic string");
    open_multiline();
    while (true) {
      pos_ = chars::skip_plain(data_, pos_, size_, chars::kPlainBasic, '"', '\\');
      const int c = peek();
      if (c == '"') {
        if (close_multiline('"')) {
          return Kind::String;
        }
      } else if (c == '\\') {
        if (escaped != nullptr)
          *escaped = true;
        parse_escape(true);
      } else if (c >= 0x80) {
        check_utf8("multiline basic string");
      } else if (!take_line_break()) {
        fail(pos_);  // the end of the text, a control character or a lone CR
      }
    }
  }
  LabelScope scope(*this, "basic string");
  ++pos_;
  while (true) {
    pos_ = chars::skip_plain(data_, pos_, size_, chars::kPlainBasic, '"', '\\');
    const int c = peek();
    if (c == '"') {
      ++pos_;
      return Kind::String;
    }
    if (c == '\\') {
      if (escaped != nullptr)
        *escaped = true;
      parse_escape(false);
    } else if (c >= 0x80) {
      check_utf8("basic string");
    } else {
      fail(pos_);  // the end of the line or text, or a control character
    }
  }
}

void Parser::parse_escape(bool multiline) {
  const std::size_t at = pos_;
  const int c = peek_at(pos_ + 1);
  switch (c) {
    case 'b':
    case 't':
    case 'n':
    case 'f':
    case 'r':
    case '"':
    case '\\':
      pos_ += 2;
      return;
    case 'e':
      if (toml_1_1_) {
        pos_ += 2;
        return;
      }
      break;
    case 'x':
      if (toml_1_1_) {
        // Two hex digits: every code point up to U+00FF is a scalar value.
        if (!chars::is_hex(peek_at(pos_ + 2)) || !chars::is_hex(peek_at(pos_ + 3))) {
          fail_labelled(at, "unicode 2-digit hex code");
        }
        pos_ += 4;
        return;
      }
      break;
    case 'u':
    case 'U': {
      const std::size_t digits = c == 'u' ? 4 : 8;
      const char* label = c == 'u' ? "unicode 4-digit hex code" : "unicode 8-digit hex code";
      std::uint32_t code = 0;
      for (std::size_t i = 0; i < digits; ++i) {
        const int h = peek_at(pos_ + 2 + i);
        if (!chars::is_hex(h)) {
          fail_labelled(at, label);
        }
        code = code * 16 + static_cast<std::uint32_t>(hex_value(static_cast<char>(h)));
      }
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        fail_labelled(at, label, {}, "value is out of range");
      }
      pos_ += 2 + digits;
      return;
    }
    default:
      break;
  }
  if (multiline) {
    // A backslash at the end of a line takes the line break and the white space after it.
    std::size_t p = pos_ + 1;
    while (chars::is_blank(peek_at(p))) {
      ++p;
    }
    if (peek_at(p) == '\n' || (peek_at(p) == '\r' && peek_at(p + 1) == '\n')) {
      pos_ = p;
      while (true) {
        if (chars::is_blank(peek())) {
          ++pos_;
        } else if (!take_line_break()) {
          return;
        }
      }
    }
  }
  if (toml_1_1_) {
    fail_labelled(at, "escape sequence",
                  {"`b`", "`e`", "`f`", "`n`", "`r`", "`t`", "`x`", "`u`", "`U`", "`\\`", "`\"`"});
  }
  fail_labelled(at, "escape sequence",
                {"`b`", "`f`", "`n`", "`r`", "`t`", "`u`", "`U`", "`\\`", "`\"`"});
}

Kind Parser::parse_literal_string(bool key) {
  if (!key && looking_at("'''")) {
    LabelScope scope(*this, "multiline literal string");
    open_multiline();
    while (true) {
      const int c = peek();
      if (c == '\'') {
        if (close_multiline('\'')) {
          return Kind::String;
        }
      } else if (c >= 0x80) {
        check_utf8("multiline literal string");
      } else if (c == -1 || (c != '\t' && chars::is_control(c))) {
        if (!take_line_break()) {
          fail(pos_);  // the end of the text, a control character or a lone CR
        }
      } else {
        ++pos_;
      }
    }
  }
  LabelScope scope(*this, "literal string");
  ++pos_;
  while (true) {
    pos_ = chars::skip_plain(data_, pos_, size_, chars::kPlainLiteral, '\'', '\'');
    const int c = peek();
    if (c == '\'') {
      ++pos_;
      return Kind::String;
    }
    if (c >= 0x80) {
      check_utf8("literal string");
    } else if (c == -1 || (c != '\t' && chars::is_control(c))) {
      fail(pos_);  // the end of the line or text, or a control character
    } else {
      ++pos_;
    }
  }
}

// Digits, with "_" allowed only between two digits.
void Parser::parse_digits(const char* label, bool (*is_digit)(int)) {
  while (true) {
    const int c = peek();
    if (is_digit(c)) {
      ++pos_;
    } else if (c == '_' && is_digit(peek_at(pos_ - 1)) && is_digit(peek_at(pos_ + 1))) {
      ++pos_;
    } else if (c == '_') {
      fail_labelled(pos_, label, {"digit"});
    } else {
      return;
    }
  }
}

void Parser::check_integer_range(std::size_t start, std::size_t digits, int radix, bool negative) {
  // Up to 15 digits, the shortest out-of-range integer (in hexadecimal) is still far away.
  if (pos_ - digits <= 15) {
    return;
  }
  // Magnitudes up to 2^63 are representable when negative, up to 2^63 - 1 otherwise.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t value = 0;
  for (std::size_t i = digits; i < pos_; ++i) {
    const char c = data_[i];
    if (c == '_' || c == '+' || c == '-') {
      continue;
    }
    const auto d = static_cast<std::uint64_t>(hex_value(c));
    if (value > (limit - d) / static_cast<std::uint64_t>(radix)) {
      fail_labelled(start, nullptr, {},
                    negative ? "number too small to fit in target type"
                             : "number too large to fit in target type");
    }
    value = value * static_cast<std::uint64_t>(radix) + d;
  }
}

// A decimal float that rounds to positive infinity is refused; one that rounds to negative
// infinity is taken as written. `exponent` is where its "e" or "E" stands, if it has one.
void Parser::check_float_range(std::size_t start, std::size_t exponent) {
  // Without an exponent, fewer than 300 digits stay below 1e300; with an exponent of at most
  // two digits, fewer than 200 characters do.
  const std::size_t length = pos_ - start;
  if (exponent == std::string_view::npos
          ? length < 300
          : length < 200 && pos_ - exponent <= 4 &&
                (pos_ - exponent <= 3 || data_[exponent + 1] == '+' ||
                 data_[exponent + 1] == '-')) {
    return;
  }
  std::string digits;
  for (std::size_t i = start; i < pos_; ++i) {
    if (data_[i] != '_' && data_[i] != '+') {
      digits += data_[i];
    }
  }
  double value;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  const std::from_chars_result result = support::read_double(first, last, value);
  if (result.ec == std::errc::result_out_of_range && digits[0] != '-' &&
      support::past_largest_double(digits)) {
    fail_labelled(start, "floating-point number");
  }
}

Kind Parser::parse_number_or_date() {
  const std::size_t start = pos_;
  if (digit(peek())) {
    if (digit(peek_at(pos_ + 1)) && digit(peek_at(pos_ + 2)) && digit(peek_at(pos_ + 3)) &&
        peek_at(pos_ + 4) == '-') {
      return parse_date_time(start);
    }
    if (time_follows(pos_)) {
      parse_time();
      return Kind::DateTime;
    }
  }
  bool negative = false;
  if (peek() == '+' || peek() == '-') {
    negative = peek() == '-';
    ++pos_;
  }
  if (looking_at("inf") || looking_at("nan")) {
    pos_ += 3;
    return Kind::Float;
  }
  const int c = peek();
  if (c == '.') {
    fail_labelled(pos_, "floating-point number", {"leading digit"});
  }
  if (!digit(c)) {
    fail_labelled(pos_, "integer", {"leading digit"});
  }
  if (c == '0' && pos_ == start &&
      (peek_at(pos_ + 1) == 'x' || peek_at(pos_ + 1) == 'o' || peek_at(pos_ + 1) == 'b')) {
    const int prefix = peek_at(pos_ + 1);
    const char* label = prefix == 'x'   ? "hexadecimal integer"
                        : prefix == 'o' ? "octal integer"
                                        : "binary integer";
    bool (*is_digit)(int) = prefix == 'x' ? hex_digit : prefix == 'o' ? octal_digit : binary_digit;
    pos_ += 2;
    const std::size_t digits_start = pos_;
    if (!is_digit(peek())) {
      fail_labelled(pos_, label, {"digit"});
    }
    parse_digits(label, is_digit);
    check_integer_range(start, digits_start, prefix == 'x' ? 16 : prefix == 'o' ? 8 : 2, false);
    return Kind::Integer;
  }
  // A leading zero stands alone: what follows it is not part of the number.
  if (c == '0') {
    ++pos_;
  } else {
    parse_digits("integer", digit);
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    if (!digit(peek_at(pos_ + 1))) {
      fail_labelled(pos_, "floating-point number", {"digit"});
    }
    ++pos_;
    parse_digits("floating-point number", digit);
  }
  std::size_t exponent = std::string_view::npos;
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    const std::size_t e = pos_;
    exponent = e;
    ++pos_;
    if (peek() == '+' || peek() == '-') {
      ++pos_;
    }
    if (!digit(peek())) {
      fail_labelled(e, "floating-point number", {"digit"});
    }
    parse_digits("floating-point number", digit);
  }
  if (is_float) {
    check_float_range(start, exponent);
    return Kind::Float;
  }
  check_integer_range(start, start, 10, negative);
  return Kind::Integer;
}

// True when a time begins at `at`: two digits of an hour from 00 to 23 and a colon. An hour
// out of range is no time at all, and the reading stops before it.
bool Parser::time_follows(std::size_t at) const {
  const int h1 = peek_at(at);
  const int h2 = peek_at(at + 1);
  return digit(h1) && digit(h2) && peek_at(at + 2) == ':' && (h1 - '0') * 10 + (h2 - '0') <= 23;
}

int Parser::two_digits(std::size_t at) {
  if (!digit(peek_at(at)) || !digit(peek_at(at + 1))) {
    fail(digit(peek_at(at)) ? at + 1 : at, {"digit"});
  }
  return (data_[at] - '0') * 10 + (data_[at + 1] - '0');
}

Kind Parser::parse_date_time(std::size_t start) {
  LabelScope scope(*this, "date-time");
  const int year = (data_[start] - '0') * 1000 + (data_[start + 1] - '0') * 100 +
                   (data_[start + 2] - '0') * 10 + (data_[start + 3] - '0');
  const int month = two_digits(start + 5);
  if (month < 1 || month > 12) {
    fail(start + 5, {}, "value is out of range");
  }
  if (peek_at(start + 7) != '-') {
    fail(start + 7, {"`-`"});
  }
  const int day = two_digits(start + 8);
  if (day < 1 || day > days_in_month(year, month)) {
    fail(start + 8, {}, "value is out of range");
  }
  pos_ = start + 10;
  const int separator = peek();
  if ((separator == 'T' || separator == 't' || separator == ' ') && time_follows(pos_ + 1)) {
    ++pos_;
    parse_time();
    const int z = peek();
    if (z == 'Z' || z == 'z') {
      ++pos_;
    } else if (z == '+' || z == '-') {
      LabelScope offset_scope(*this, "time offset");
      const std::size_t hours = pos_ + 1;
      if (two_digits(hours) > 23) {
        fail(hours, {}, "value is out of range");
      }
      if (peek_at(hours + 2) != ':') {
        fail(hours + 2, {"`:`"});
      }
      if (two_digits(hours + 3) > 59) {
        fail(hours + 3, {}, "value is out of range");
      }
      pos_ = hours + 5;
    }
  }
  return Kind::DateTime;
}

// Reads "HH:MM:SS" and an optional fraction; the hour is known to be in range. TOML 1.1 lets
// "HH:MM" stand alone, without seconds and so without a fraction.
void Parser::parse_time() {
  LabelScope scope(*this, "time");
  const std::size_t start = pos_;
  if (two_digits(start + 3) > 59) {
    fail(start + 3, {}, "value is out of range");
  }
  if (toml_1_1_ && peek_at(start + 5) != ':') {
    pos_ = start + 5;
    return;
  }
  if (peek_at(start + 5) != ':') {
    fail(start + 5, {"`:`"});
  }
  if (two_digits(start + 6) > 60) {
    fail(start + 6, {}, "value is out of range");
  }
  pos_ = start + 8;
  if (peek() == '.') {
    if (!digit(peek_at(pos_ + 1))) {
      fail(pos_ + 1, {"digit"});
    }
    ++pos_;
    while (digit(peek())) {
      ++pos_;
    }
  }
}

void decode_string_into(std::string_view source, std::string& out) {
  const bool basic = source[0] == '"';
  const bool multiline = source.size() >= 6 && source.substr(0, 3) == (basic ? "\"\"\"" : "'''");
  const std::size_t quotes = multiline ? 3 : 1;
  std::size_t i = quotes;
  const std::size_t end = source.size() - quotes;
  if (multiline) {
    if (source[i] == '\n') {
      ++i;
    } else if (source[i] == '\r' && source[i + 1] == '\n') {
      i += 2;
    }
  }
  out.reserve(out.size() + (end - i));
  while (i < end) {
    const char c = source[i];
    if (c == '\r' && i + 1 < end && source[i + 1] == '\n') {
      // Every line break in a string's content is one LF.
      out += '\n';
      i += 2;
      continue;
    }
    if (c != '\\' || !basic) {
      out += c;
      ++i;
      continue;
    }
    const char e = source[i + 1];
    switch (e) {
      case 'b':
        out += '\b';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'f':
        out += '\f';
        break;
      case 'r':
        out += '\r';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case 'e':
        out += '\x1B';
        break;
      case 'x':
        support::append_utf8(
            out, static_cast<char32_t>(hex_value(source[i + 2]) * 16 + hex_value(source[i + 3])));
        i += 4;
        continue;
      case 'u':
      case 'U': {
        const std::size_t digits = e == 'u' ? 4 : 8;
        char32_t code = 0;
        for (std::size_t k = 0; k < digits; ++k) {
          code = code * 16 + static_cast<char32_t>(hex_value(source[i + 2 + k]));
        }
        support::append_utf8(out, code);
        i += 2 + digits;
        continue;
      }
      default:
        // A line-ending backslash: drop the line break and all white space after it.
        ++i;
        while (i < end &&
               (source[i] == ' ' || source[i] == '\t' || source[i] == '\n' || source[i] == '\r')) {
          ++i;
        }
        continue;
    }
    i += 2;
  }
}

}  // namespace corvel::document
