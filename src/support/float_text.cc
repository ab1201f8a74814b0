#include "support/float_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corvel::support {

std::from_chars_result read_double(const char* first, const char* last, double& value) {
#if defined(__cpp_lib_to_chars)
  return std::from_chars(first, last, value);
#else
  return portable::read_double(first, last, value);
#endif
}

bool past_largest_double(std::string_view digits) {
  const std::size_t e = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, e);
  const std::size_t point = mantissa.find('.');
  const std::string_view whole = mantissa.substr(0, point);
  // The count of the whole digits from the first that is not zero on; or, below 1, less the
  // count of the zeros after the point in front of the first digit that is not zero.
  long long power = 0;
  if (const std::size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
    power = static_cast<long long>(whole.size() - first);
  } else if (point != std::string_view::npos) {
    const std::size_t digit = mantissa.find_first_not_of('0', point + 1);
    power = digit == std::string_view::npos ? 0 : -static_cast<long long>(digit - point - 1);
  }
  if (e == std::string_view::npos) {
    return power > 0;
  }
  std::string_view exponent = digits.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
    exponent.remove_prefix(1);
  }
  exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
  if (exponent.size() > 12) {
    // Beyond what any count of digits in a text can make up for, either way.
    return !negative;
  }
  long long x = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), x);
  return power + (negative ? -x : x) > 0;
}

std::to_chars_result write_double(char* first, char* last, double value) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, value);
#else
  return portable::write_double(first, last, value);
#endif
}

std::to_chars_result write_double_scientific(char* first, char* last, double value) {
#if defined(__cpp_lib_to_chars)
  return std::to_chars(first, last, value, std::chars_format::scientific);
#else
  return portable::write_double_scientific(first, last, value);
#endif
}

namespace portable {
namespace {

// Past this many significant digits a decimal number is cut, with a digit 1 standing for any
// that are not zero: a number halfway between two doubles has at most 767 significant digits,
// so the cut number rounds as the whole one does.
constexpr std::size_t kKeptDigits = 800;

// A natural number in 32-bit limbs, least significant first.
class Natural {
 public:
  explicit Natural(std::uint64_t n = 0) {
    while (n != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(n));
      n >>= 32;
    }
  }

  bool zero() const { return limbs_.empty(); }
  std::size_t bit_length() const {
    return limbs_.empty()
               ? 0
               : 32 * limbs_.size() - static_cast<std::size_t>(std::countl_zero(limbs_.back()));
  }
  std::uint64_t low64() const {
    std::uint64_t n = limbs_.empty() ? 0 : limbs_[0];
    if (limbs_.size() > 1) {
      n |= std::uint64_t{limbs_[1]} << 32;
    }
    return n;
  }

  // this * factor + addend.
  void multiply_add(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry));
    }
  }
  void multiply_power_of_ten(std::size_t power) {
    for (; power >= 9; power -= 9) {
      multiply_add(1000000000, 0);
    }
    static constexpr std::uint32_t kSmall[] = {1,      10,      100,      1000,     10000,
                                               100000, 1000000, 10000000, 100000000};
    multiply_add(kSmall[power], 0);
  }
  void multiply_power_of_five(std::size_t power) {
    for (; power >= 13; power -= 13) {
      multiply_add(1220703125, 0);  // 5^13
    }
    std::uint32_t rest = 1;
    while (power-- > 0) {
      rest *= 5;
    }
    multiply_add(rest, 0);
  }
  void shift_left(std::size_t bits) {
    if (limbs_.empty() || bits == 0) {
      return;
    }
    const std::size_t whole = bits / 32;
    const unsigned part = static_cast<unsigned>(bits % 32);
    if (part != 0) {
      std::uint32_t carry = 0;
      for (std::uint32_t& limb : limbs_) {
        const std::uint32_t next = limb >> (32 - part);
        limb = (limb << part) | carry;
        carry = next;
      }
      if (carry != 0) {
        limbs_.push_back(carry);
      }
    }
    limbs_.insert(limbs_.begin(), whole, 0);
  }
  void shift_right_one() {
    std::uint32_t carry = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const std::uint32_t limb = limbs_[i];
      limbs_[i] = (limb >> 1) | carry;
      carry = limb << 31;
    }
    trim();
  }
  bool at_least(const Natural& other) const {
    if (limbs_.size() != other.limbs_.size()) {
      return limbs_.size() > other.limbs_.size();
    }
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) {
        return limbs_[i] > other.limbs_[i];
      }
    }
    return true;
  }
  // this - other, where other is at most this.
  void subtract(const Natural& other) {
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::int64_t d = std::int64_t{limbs_[i]} - borrow -
                       (i < other.limbs_.size() ? std::int64_t{other.limbs_[i]} : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim();
  }
  // Divides by 10^9 and gives the remainder.
  std::uint32_t divide_billion() {
    std::uint64_t rest = 0;
    for (std::size_t i = limbs_.size(); i-- > 0;) {
      const std::uint64_t n = (rest << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(n / 1000000000);
      rest = n % 1000000000;
    }
    trim();
    return static_cast<std::uint32_t>(rest);
  }
  // The decimal digits, without leading zeros ("0" for zero).
  std::string decimal() const {
    if (zero()) {
      return "0";
    }
    Natural n = *this;
    std::string reversed;
    while (!n.zero()) {
      std::uint32_t chunk = n.divide_billion();
      for (int i = 0; i < 9; ++i) {
        reversed += static_cast<char>('0' + chunk % 10);
        chunk /= 10;
      }
    }
    // The last chunk's leading zeros; a digit that is not zero comes before them.
    while (reversed.back() == '0') {
      reversed.pop_back();
    }
    return std::string(reversed.rbegin(), reversed.rend());
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) {
      limbs_.pop_back();
    }
  }

  std::vector<std::uint32_t> limbs_;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to digits * 10^exponent, where `digits` holds significant digits without
// leading or trailing zeros (at most kKeptDigits + 1 of them); false when it rounds to zero or
// past the largest double.
bool nearest(std::string_view digits, long long exponent, double& out) {
  const auto count = static_cast<long long>(digits.size());
  // 10^308 < the largest double < 10^309; a number below 10^-324 is less than half the least.
  if (exponent + count - 1 > 308) {
    return false;
  }
  if (exponent + count < -323) {
    return false;
  }
  if (count <= 19) {
    std::uint64_t small = 0;
    for (const char c : digits) {
      small = small * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Both operands are exact doubles, so one rounded operation gives the nearest.
    if (small <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
      const auto mantissa = static_cast<double>(small);
      out = exponent < 0 ? mantissa / kExactPowers[-exponent] : mantissa * kExactPowers[exponent];
      return true;
    }
  }
  Natural numerator;
  for (std::size_t i = 0; i < digits.size(); i += 9) {
    const std::size_t n = std::min<std::size_t>(9, digits.size() - i);
    std::uint32_t chunk = 0;
    for (std::size_t j = i; j < i + n; ++j) {
      chunk = chunk * 10 + static_cast<std::uint32_t>(digits[j] - '0');
    }
    static constexpr std::uint32_t kScale[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    numerator.multiply_add(kScale[n], chunk);
  }
  Natural denominator(1);
  if (exponent >= 0) {
    numerator.multiply_power_of_ten(static_cast<std::size_t>(exponent));
  } else {
    denominator.multiply_power_of_ten(static_cast<std::size_t>(-exponent));
  }
  // Scale by 2^shift so that the quotient has 55 or 56 bits: two or three more than a double
  // keeps, for the rounding.
  const long long shift = 55 - (static_cast<long long>(numerator.bit_length()) -
                                static_cast<long long>(denominator.bit_length()));
  if (shift >= 0) {
    numerator.shift_left(static_cast<std::size_t>(shift));
  } else {
    denominator.shift_left(static_cast<std::size_t>(-shift));
  }
  std::uint64_t quotient = 0;
  denominator.shift_left(56);
  for (int bit = 56; bit >= 0; --bit) {
    if (numerator.at_least(denominator)) {
      numerator.subtract(denominator);
      quotient |= std::uint64_t{1} << bit;
    }
    denominator.shift_right_one();
  }
  const bool sticky = !numerator.zero();
  // The value is quotient * 2^-shift. A normal double keeps 53 bits; below 2^-1022 the last
  // bit kept is that of 2^-1074.
  const long long length = static_cast<long long>(std::bit_width(quotient));
  const long long drop = std::max(length - 53, shift - 1074);
  if (drop > 60) {
    return false;
  }
  const std::uint64_t kept = quotient >> drop;
  const std::uint64_t rest = quotient & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const bool up = rest > half || (rest == half && (sticky || (kept & 1) != 0));
  const std::uint64_t rounded = kept + (up ? 1 : 0);
  if (rounded == 0) {
    return false;
  }
  out = std::ldexp(static_cast<double>(rounded), static_cast<int>(drop - shift));
  return !std::isinf(out);
}

// The exact decimal value of a finite double above zero: its digits without leading or trailing
// zeros, and the power of ten of the first.
struct ExactDecimal {
  std::string digits;
  int point;
};

ExactDecimal exact_decimal(double value) {
  int binary;
  const double fraction = std::frexp(value, &binary);
  // value = mantissa * 2^binary with a whole mantissa of 53 bits.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  binary -= 53;
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binary;
  }
  Natural n(mantissa);
  int scale = 0;  // value = n * 10^scale
  if (binary >= 0) {
    n.shift_left(static_cast<std::size_t>(binary));
  } else {
    // m / 2^k = m * 5^k / 10^k
    n.multiply_power_of_five(static_cast<std::size_t>(-binary));
    scale = binary;
  }
  std::string digits = n.decimal();
  const int point = scale + static_cast<int>(digits.size()) - 1;
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  return {std::move(digits), point};
}

// `digits` rounded to `count` digits, ties to even, or cut (`up` false) or raised (`up` true)
// to them; `point` grows when the rounding carries into a new digit.
std::string to_digits(const std::string& digits, std::size_t count, int mode, int& point) {
  if (digits.size() <= count) {
    return digits;
  }
  std::string kept = digits.substr(0, count);
  bool raise;
  if (mode == 0) {
    const char next = digits[count];
    const bool rest = digits.find_first_not_of('0', count + 1) != std::string::npos;
    raise = next > '5' || (next == '5' && (rest || (kept.back() - '0') % 2 == 1));
  } else {
    raise = mode > 0;
  }
  if (raise) {
    std::size_t i = kept.size();
    while (i > 0 && kept[i - 1] == '9') {
      kept[--i] = '0';
    }
    if (i == 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++point;
    } else {
      ++kept[i - 1];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') {
    kept.pop_back();
  }
  return kept;
}

// Whether digits * 10^(point - digits + 1) reads back as `value`.
bool reads_back(const std::string& digits, int point, double value) {
  double read;
  return nearest(digits, point - static_cast<long long>(digits.size()) + 1, read) && read == value;
}

// The shortest digits that read back as `value`, the nearest of them to it, with the power of
// ten of the first.
ExactDecimal shortest(double value) {
  const ExactDecimal exact = exact_decimal(value);
  // The candidates of `count` digits: the nearest, and the one on the other side of the value.
  const auto try_count = [&](std::size_t count, ExactDecimal& found) {
    int point = exact.point;
    std::string nearest_digits = to_digits(exact.digits, count, 0, point);
    if (reads_back(nearest_digits, point, value)) {
      found = {std::move(nearest_digits), point};
      return true;
    }
    if (exact.digits.size() <= count) {
      return false;
    }
    int cut_point = exact.point;
    const std::string cut = to_digits(exact.digits, count, -1, cut_point);
    const bool rounded_down = cut == nearest_digits && cut_point == point;
    int other_point = exact.point;
    std::string other = to_digits(exact.digits, count, rounded_down ? 1 : -1, other_point);
    if (reads_back(other, other_point, value)) {
      found = {std::move(other), other_point};
      return true;
    }
    return false;
  };
  // Some count of at most 17 digits always reads back, and if a count does, so do more.
  std::size_t low = 1;
  std::size_t high = 17;
  ExactDecimal best;
  if (!try_count(high, best)) {
    return exact;  // not reached: 17 digits always read back
  }
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    ExactDecimal found;
    if (try_count(middle, found)) {
      best = std::move(found);
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return best;
}

}  // namespace

std::from_chars_result read_double(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (negative) {
    ++p;
  }
  std::string digits;
  long long exponent = 0;
  bool any_digit = false;
  bool dropped = false;  // a digit not zero was cut
  const auto take = [&](char c, bool fraction) {
    any_digit = true;
    if (fraction) {
      --exponent;
    }
    if (digits.empty() && c == '0') {
      return;
    }
    if (digits.size() < kKeptDigits) {
      digits += c;
    } else {
      dropped = dropped || c != '0';
      exponent += 1;
    }
  };
  for (; p != last && is_digit(*p); ++p) {
    take(*p, false);
  }
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && is_digit(*p); ++p) {
      take(*p, true);
    }
  }
  if (!any_digit) {
    return {first, std::errc::invalid_argument};
  }
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool minus = q != last && *q == '-';
    if (q != last && (*q == '-' || *q == '+')) {
      ++q;
    }
    if (q != last && is_digit(*q)) {
      long long power = 0;
      for (; q != last && is_digit(*q); ++q) {
        power = std::min(power * 10 + (*q - '0'), 1000000000LL);
      }
      exponent += minus ? -power : power;
      p = q;
    }
  }
  if (digits.empty()) {
    value = negative ? -0.0 : 0.0;
    return {p, std::errc()};
  }
  if (dropped) {
    digits += '1';
    exponent -= 1;
  }
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  double magnitude;
  if (!nearest(digits, exponent, magnitude)) {
    return {p, std::errc::result_out_of_range};
  }
  value = negative ? -magnitude : magnitude;
  return {p, std::errc()};
}

namespace {

// The text of `value` (above zero, with the shortest `digits` whose first has the power of
// ten `point`) in fixed notation where that is not longer than `scientific`, else
// `scientific`. A whole number is written in fixed notation with all its digits, exactly.
std::string shorter_fixed(double value, const std::string& digits, int point,
                          const std::string& scientific) {
  const auto count = static_cast<int>(digits.size());
  std::string fixed;
  if (point >= count - 1) {
    const ExactDecimal exact = exact_decimal(std::fabs(value));
    fixed = exact.digits;
    fixed.append(static_cast<std::size_t>(exact.point + 1) - exact.digits.size(), '0');
  } else if (point >= 0) {
    fixed = digits.substr(0, static_cast<std::size_t>(point) + 1);
    fixed += '.';
    fixed.append(digits, static_cast<std::size_t>(point) + 1);
  } else {
    fixed = "0.";
    fixed.append(static_cast<std::size_t>(-point - 1), '0');
    fixed += digits;
  }
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

// The text of `value` in scientific notation, or in fixed notation too where that is not
// longer and `plain` asks for it.
std::to_chars_result write(char* first, char* last, double value, bool plain) {
  std::string text;
  if (std::signbit(value)) {
    text += '-';
  }
  if (std::isnan(value)) {
    text += "nan";
  } else if (std::isinf(value)) {
    text += "inf";
  } else if (value == 0) {
    text += plain ? "0" : "0e+00";
  } else {
    const ExactDecimal shortest_digits = shortest(std::fabs(value));
    const std::string& digits = shortest_digits.digits;
    const int point = shortest_digits.point;
    const auto count = static_cast<int>(digits.size());
    std::string scientific(1, digits[0]);
    if (count > 1) {
      scientific += '.';
      scientific.append(digits, 1);
    }
    scientific += point < 0 ? "e-" : "e+";
    const std::string power = std::to_string(point < 0 ? -point : point);
    if (power.size() < 2) {
      scientific += '0';
    }
    scientific += power;
    text += plain ? shorter_fixed(value, digits, point, scientific) : scientific;
  }
  if (text.size() > static_cast<std::size_t>(last - first)) {
    return {last, std::errc::value_too_large};
  }
  std::memcpy(first, text.data(), text.size());
  return {first + text.size(), std::errc()};
}

}  // namespace

std::to_chars_result write_double(char* first, char* last, double value) {
  return write(first, last, value, true);
}

std::to_chars_result write_double_scientific(char* first, char* last, double value) {
  return write(first, last, value, false);
}

}  // namespace portable

}  // namespace corvel::support
