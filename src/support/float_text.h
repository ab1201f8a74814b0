// Decimal texts of doubles: the double nearest to a decimal number, and the shortest text that
// reads back as a double. Where the C++ library has the floating-point std::from_chars and
// std::to_chars, these are those; where it lacks them (the WebAssembly build's library has
// neither) the portable path below, which gives the same results, stands in.
#pragma once

#include <charconv>
#include <string_view>

namespace corvel::support {

/// Reads the decimal number at [first, last) as std::from_chars(first, last, value) reads it:
/// an optional "-", digits with an optional "." among them (at least one digit), and an
/// optional exponent "e" or "E" with an optional sign and digits (not taken when no digit
/// follows). The value is the double nearest to the number, ties to even. Fails with
/// std::errc::invalid_argument when no number begins at `first`, and with
/// std::errc::result_out_of_range, `value` unchanged, when a number that is not zero rounds
/// to zero or past the largest double; `ptr` is past the number either way.
std::from_chars_result read_double(const char* first, const char* last, double& value);

/// For a decimal number without a sign that read_double finds out of range: true when it is
/// too large for a double, false when it is too small (it would round to zero). That is
/// whether the number is at least 1: whether the power of ten of its first digit that is not
/// zero, exponent included, is at least zero.
bool past_largest_double(std::string_view digits);

/// Writes `value` as std::to_chars(first, last, value) writes it: the fewest digits that read
/// back as `value` (of those, the nearest), in fixed notation ("0.001", a whole number with
/// all its digits) or scientific ("1e+22") whichever is shorter, fixed on a tie; "inf",
/// "nan", a leading "-" for a negative value. Fails with std::errc::value_too_large when the
/// text does not fit.
std::to_chars_result write_double(char* first, char* last, double value);

/// Writes `value` as std::to_chars(first, last, value, std::chars_format::scientific) writes
/// it: the fewest digits that read back as `value`, the nearest of them, always with an exponent
/// of at least two digits ("1e+22", "2.5e-05", "0e+00"). Fails as write_double fails.
std::to_chars_result write_double_scientific(char* first, char* last, double value);

namespace portable {

/// read_double computed here, exactly, without the C++ library's.
std::from_chars_result read_double(const char* first, const char* last, double& value);

/// write_double computed here, exactly, without the C++ library's.
std::to_chars_result write_double(char* first, char* last, double value);

/// write_double_scientific computed here, exactly, without the C++ library's.
std::to_chars_result write_double_scientific(char* first, char* last, double value);

}  // namespace portable

}  // namespace corvel::support
