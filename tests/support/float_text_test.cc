// The portable path of float_text against the C++ library's std::from_chars and std::to_chars:
// the same value, status and end for every text read, the same text for every double written,
// in the plain and in the scientific form.
#include "support/float_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using corvel::support::portable::read_double;
using corvel::support::portable::write_double;
using corvel::support::portable::write_double_scientific;

// Reads `text` both ways and expects the same outcome, bit for bit.
void expect_same_read(const std::string& text) {
  SCOPED_TRACE(text.size() < 200 ? text : text.substr(0, 200) + "...");
  const char* first = text.data();
  const char* last = first + text.size();
  // Both results start at the same non-zero value, so a failed read that leaves its output alone
  // has to do so in both implementations to match.
  double expected = -7.5;
  double got = -7.5;
  const std::from_chars_result want = std::from_chars(first, last, expected);
  const std::from_chars_result have = read_double(first, last, got);
  EXPECT_EQ(have.ec, want.ec);
  // The ends are compared as offsets, since a failed read must report the same stopping point as
  // the library.
  EXPECT_EQ(have.ptr - first, want.ptr - first);
  // Comparing bits rather than values tells -0 from 0, which == would not.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
      << got << " instead of " << expected;
}

void expect_same_write(double value) {
  char want[400];
  char have[400];
  // Without a format, to_chars gives the shortest text that reads back to the same double, in
  // plain or scientific form, whichever is shorter.
  const std::to_chars_result expected = std::to_chars(want, want + sizeof want, value);
  const std::to_chars_result got = write_double(have, have + sizeof have, value);
  ASSERT_EQ(got.ec, std::errc());
  EXPECT_EQ(std::string(have, got.ptr), std::string(want, expected.ptr))
      << "for the double with bits " << std::bit_cast<std::uint64_t>(value);
  const std::to_chars_result scientific =
      std::to_chars(want, want + sizeof want, value, std::chars_format::scientific);
  const std::to_chars_result got_scientific =
      write_double_scientific(have, have + sizeof have, value);
  ASSERT_EQ(got_scientific.ec, std::errc());
  EXPECT_EQ(std::string(have, got_scientific.ptr), std::string(want, scientific.ptr))
      << "in scientific notation, for the double with bits " << std::bit_cast<std::uint64_t>(value);
}

// The exact decimal text of the long double `x`, in scientific notation.
std::string exact_text(long double x) {
  std::vector<char> buffer(1200);
  // %.1100Le writes 1100 digits after the point, enough for the long decimal expansions of halfway
  // values, and 1200 bytes leave room for the sign, the point and the exponent.
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.1100Le", x);
  std::string text(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t e = text.find('e');
  std::size_t end = e;
  // Trailing zeros before the 'e' are cut, e.g. "1.2500e+00" becomes "1.25e+00". The text then
  // ends in its last significant digit, which the random test relies on.
  while (text[end - 1] == '0') {
    --end;
  }
  return text.substr(0, end) + text.substr(e);
}

TEST(FloatText, ReadsEdgesAsTheLibraryDoes) {
  // The midpoint between the largest double and 2^1024 is where a read turns from the largest
  // double to out of range.
  const std::string max_halfway = exact_text(
      (static_cast<long double>(std::numeric_limits<double>::max()) + std::ldexp(1.0L, 1024)) / 2);
  // 2^-1075 is exactly half of the smallest subnormal 2^-1074. Ties go to even, so it reads as
  // zero, while appending a "1" to its digits lifts it just above and it rounds up.
  const std::string least_half = exact_text(std::ldexp(1.0L, -1075));
  // The texts cover ties around 2^53, the edges of the largest and the subnormal range, malformed
  // forms where both sides must agree on the error and the end, exponents past 64 bits, and runs
  // of hundreds of digits.
  const std::vector<std::string> texts = {"0",
                                          "-0",
                                          "0.0",
                                          "00.000e5",
                                          "1",
                                          "-1",
                                          "0.1",
                                          "3.14159",
                                          "1e22",
                                          "1e23",
                                          "123456789e-30",
                                          "9007199254740992",
                                          "9007199254740993",
                                          "9007199254740993.000000000000001",
                                          "9007199254740995",
                                          "18014398509481985",
                                          "1.7976931348623157e308",
                                          "1.7976931348623158e308",
                                          "1.7976931348623159e308",
                                          "1e309",
                                          "-1e400",
                                          "1e-400",
                                          "2.2250738585072011e-308",
                                          "2.2250738585072014e-308",
                                          "4.9406564584124654e-324",
                                          "2.4703282292062328e-324",
                                          "2.4703282292062327e-324",
                                          "1e-320",
                                          max_halfway,
                                          least_half,
                                          least_half + "1",
                                          "1e",
                                          "1e+",
                                          "1E-",
                                          "1ex",
                                          "1.5e3x",
                                          ".5",
                                          "1.",
                                          ".",
                                          "-",
                                          "-.",
                                          "+1",
                                          "e5",
                                          "",
                                          "x",
                                          "1e-5000000000000",
                                          "1e5000000000000",
                                          "0e999999999999",
                                          "1_000",
                                          std::string(900, '9') + "e-900",
                                          "0." + std::string(400, '0') + "1e300",
                                          "1" + std::string(799, '0') + "1e-800",
                                          "1" + std::string(900, '0') + "e-900"};
  for (const std::string& text : texts) {
    expect_same_read(text);
  }
}

TEST(FloatText, ReadsRandomNumbersAsTheLibraryDoes) {
  // A fixed seed makes each run read the same numbers, so a failure repeats.
  std::mt19937_64 random(20240601);
  const auto any_double = [&] {
    double d;
    do {
      // Raw bit patterns reach every double. Infinities and NaNs are drawn again, since they have
      // no decimal text to read back.
      d = std::bit_cast<double>(random());
    } while (!std::isfinite(d));
    return d;
  };
  for (int i = 0; i < 3000; ++i) {
    // The shortest text, 17 digits, and a few digits of a random double.
    const double d = any_double();
    char text[64];
    // Precision digits - 1 in %e gives exactly `digits` significant digits. Seventeen always reads
    // back to d, while 1 to 16 digits give texts that fall between doubles.
    for (const int digits : {17, static_cast<int>(random() % 16) + 1}) {
      std::snprintf(text, sizeof text, "%.*e", digits - 1, d);
      expect_same_read(text);
    }
    // Halfway between it and the next double, exactly, and just above and below that.
    const double next = std::nextafter(d, std::numeric_limits<double>::infinity());
    // For the largest double the next one is infinity, so there is no halfway value to test.
    if (std::isfinite(next)) {
      const long double halfway = (static_cast<long double>(d) + next) / 2;
      const std::string exact = exact_text(halfway);
      expect_same_read(exact);
      const std::size_t e = exact.find('e');
      // Appending "0001" after the last digit puts the text just above the tie: "2.5e+00" becomes
      // "2.50001e+00". A point is added when there is none, as in "5e-01" to "5.0001e-01".
      expect_same_read(exact.substr(0, e) + (exact.find('.') < e ? "" : ".") + "0001" +
                       exact.substr(e));
      std::string below = exact;
      // Walking back from the 'e', the first digit from 1 to 9 is the last digit, which exact_text
      // leaves non-zero. Lowering it puts the text just below the tie: "2.5e+00" becomes
      // "2.4e+00".
      for (std::size_t at = e; at-- > 0;) {
        if (below[at] >= '1' && below[at] <= '9') {
          --below[at];
          break;
        }
      }
      expect_same_read(below);
    }
    // A random decimal number.
    std::string number;
    const int length = static_cast<int>(random() % 30) + 1;
    for (int j = 0; j < length; ++j) {
      number += static_cast<char>('0' + random() % 10);
    }
    // The point may land at either end, so forms such as ".123" and "123." occur.
    number.insert(random() % (number.size() + 1), ".");
    // random() % 700 - 350 gives exponents from -350 to 349, past both ends of the double range.
    number += "e" + std::to_string(static_cast<int>(random() % 700) - 350);
    expect_same_read(number);
  }
}

TEST(FloatText, WritesAsTheLibraryDoes) {
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      0.1,
                                      0.001,
                                      1e-5,
                                      123456.0,
                                      1e16,
                                      1.2345e16,
                                      4e15,
                                      1e21,
                                      1e22,
                                      1e23,
                                      123456789012345683968.0,
                                      std::ldexp(1.0, 70),
                                      std::ldexp(1.0, -1074),
                                      std::ldexp(1.0, -1022),
                                      std::ldexp(1.0, 1023),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      -std::numeric_limits<double>::quiet_NaN(),
                                      9007199254740993.0,
                                      5e-324,
                                      -2.5,
                                      1e100};
  for (const double value : values) {
    expect_same_write(value);
  }
  // Each power of two, whose double below is nearer than the one above.
  for (int power = -1074; power < 1024; ++power) {
    // The powers run from the smallest subnormal 2^-1074 to 2^1023, the largest power below
    // infinity.
    expect_same_write(std::ldexp(1.0, power));
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 5000; ++i) {
    // Unlike the read test, these raw bits also give infinities and NaNs, which must be written as
    // the library writes them.
    const double d = std::bit_cast<double>(random());
    expect_same_write(d);
    // Short decimals, such as config files hold.
    expect_same_write(static_cast<double>(random() % 100000) / 1000.0);
  }
}

TEST(FloatText, SaysWhenTheTextDoesNotFit) {
  char buffer[4];
  // "0.125" needs five bytes and the buffer has four. "0.25" fills it exactly, since to_chars
  // writes no terminator.
  EXPECT_EQ(write_double(buffer, buffer + sizeof buffer, 0.125).ec, std::errc::value_too_large);
  EXPECT_EQ(write_double(buffer, buffer + sizeof buffer, 0.25).ec, std::errc());
}

// Which way a number past the range of a double lies, over the spellings that decide it: whole
// digits, zeros after the point, exponents with leading zeros or past 64 bits, and more digits
// than an exponent of a million makes up for.
TEST(FloatText, TellsTooLargeFromTooSmall) {
  const std::string zeros(400, '0');
  // 1.2 million zeros outweigh an exponent of -1100000: the case below is 10^1200000 times
  // 10^-1100000, which is 10^100000, while e-1500000 gives 10^-300000.
  const std::string many(1'200'000, '0');
  const struct {
    std::string digits;
    bool too_large;
  } cases[] = {
      {"1e400", true},
      {"1.8e308", true},
      {"0.1e310", true},
      {"1" + zeros, true},
      {"1" + zeros + "e-0000000000000000000001", true},
      {"0.0001e99999999999999999999", true},
      {"1" + many + "e-1100000", true},
      {"1e-400", false},
      {"0.01e-322", false},
      {"0." + zeros + "1", false},
      {"0." + zeros + "1e+0000000000000000000005", false},
      {"0.05e-9223372036854775808", false},
      {"1" + many + "e-1500000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits.substr(0, 60));
    double value = 0;
    // Each case is first shown to be out of range for the library, so past_largest_double is asked
    // only about numbers a double cannot hold.
    ASSERT_EQ(std::from_chars(c.digits.data(), c.digits.data() + c.digits.size(), value).ec,
              std::errc::result_out_of_range);
    EXPECT_EQ(corvel::support::past_largest_double(c.digits), c.too_large);
  }
}

}  // namespace
