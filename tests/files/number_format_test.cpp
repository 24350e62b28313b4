/*
 * Checks the number texts used in files. FormatFixed, FormatGeneral, FormatShortest and
 * FormatGrouped are tested against fixed cases, and FormatFixed also against an independent exact
 * rounding of random values. ParseReal and ParseInteger are tested against accepted and refused
 * forms. Ties round away from zero only when the double is exactly a tie.
 */
#include "files/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace zelk::files {
namespace {

// A negative value that rounds to zero loses its sign, and negative decimals act as zero.
// 2251799813685248.5 is an exact double, so it is a true tie and rounds up.
TEST(NumberFormat, FixedRoundsExactTiesAwayFromZero) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {0.0625, 3, "0.063"},
      {-0.0625, 3, "-0.063"},
      {2.675, 2, "2.67"}, // 2.675 is 2.67499999...
      {1.005, 2, "1.00"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {1.5, 0, "2"},
      {0.125, 2, "0.13"},
      {0.375, 2, "0.38"},
      {999.5, 0, "1000"},
      {-9.96875, 4, "-9.9688"},
      {9.96875, 3, "9.969"},
      {2251799813685248.5, 0, "2251799813685249"},
      {1234.56789, 4, "1234.5679"},
      {0, 4, "0.0000"},
      {-0.0, 2, "0.00"},
      {-0.0004, 3, "0.000"},
      {-0.5, 0, "-1"},
      {1e21, 0, "1000000000000000000000"},
      {12.0, -2, "12"},
      {std::numeric_limits<double>::quiet_NaN(), 2, "NAN"},
      {-INFINITY, 2, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

TEST(NumberFormat, GeneralAndShortestForms) {
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {5e-5, 15, "5E-5"},
      {1.0 / 3, 15, "0.333333333333333"},
      {0.3 + 0.6, 15, "0.9"},
      {1.5e-7, 15, "1.5E-7"},
      {2e20, 15, "2E20"},
      {0.0001, 15, "0.0001"},
      {123456789012345678.0, 15, "1.23456789012346E17"},
      {999999999999999.0, 15, "999999999999999"},
      {1e15, 15, "1E15"},
      {100, 15, "100"},
      {0, 15, "0"},
      {-12.5, 15, "-12.5"},
      {-5e-5, 15, "-5E-5"},
      {0.00012345, 15, "0.00012345"},
      {1e-300, 15, "1E-300"},
      {1.7976931348623157e308, 15, "1.79769313486232E308"},
      {12345678, 7, "1.234568E7"},
      {1234567.5, 7, "1234568"}, // a tie at the last digit
      {0.125, 2, "0.13"},
      {2.5, 1, "3"},
      {9.5, 1, "1E1"},
      {25, 1, "3E1"},
      {250, 1, "3E2"},
      {0.99999, 3, "1"},
      {1234, 4, "1234"}, // whole numbers of at most p digits
      {-7, 6, "-7"},
      {12345, 4, "1.235E4"},    // more digits than p: a tie
      {99995, 4, "1E5"},        // a tie that carries
      {0.049995, 4, "0.04999"}, // no tie: the double lies just below the half
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatGeneral(c.value, c.digits), c.text) << c.value << " " << c.digits;
  EXPECT_EQ(FormatShortest(0.1 + 0.2), "0.3");
  // The shortest text that reads back serves when it has at most 15 digits, but not for a subnormal number,
  // whose shortest text is coarser than its 15-digit rounding.
  EXPECT_EQ(FormatShortest(1.344041749316208e-311), "1.34404174931621E-311");
  EXPECT_EQ(FormatShortest(9.82416023544108E-5), "9.82416023544108E-5");
  // 2/3 has no text of 15 digits or fewer that reads back exactly, so its 15-digit rounding is
  // written.
  EXPECT_EQ(FormatShortest(2.0 / 3.0), "0.666666666666667");
}

TEST(NumberFormat, GroupedBelowTenMillionElseGeneral) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{9999999.6, "10,000,000"},
               {-9999999.6, "-10,000,000"},
               {1234567, "1,234,567"},
               {12345678, "1.234568E7"},
               {1e7, "1E7"},
               {-1234567.5, "-1,234,568"},
               {1000, "1,000"},
               {999, "999"},
               {0.4, "0"},
               {-0.4, "0"},
               {0.5, "1"},
               {-123456, "-123,456"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatGrouped(c.value), c.text) << c.value;
}

// The exact decimal expansion of a double, rounded half away from zero by hand: a reference
// that shares nothing with the tie detection of the formatter.
std::string ReferenceFixed(double value, int decimals) {
  // 1500 characters hold the sign, up to 309 integer digits, the point and 1100 decimals.
  static char buffer[1500];
  // Every finite double has a decimal expansion with at most 1074 fractional digits, so 1100
  // decimals print its exact value.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1100);
  std::string exact(buffer, r.ptr);
  const size_t point = exact.find('.');
  // The exact digit right after the last kept one decides the rounding. A digit of 5 or more means
  // at or past the half of the magnitude, which rounds away from zero.
  const bool up = exact[point + 1 + static_cast<size_t>(decimals)] >= '5';
  std::string text = exact.substr(0, decimals == 0 ? point : point + 1 + static_cast<size_t>(decimals));
  if (up) {
    // Carries run from the right: a 9 becomes 0 and the carry moves on, the point is skipped, and
    // a carry past the first digit inserts a 1 after any minus sign. For example, 999.5 with no
    // decimals gives 1000.
    size_t i = text.size();
    while (true) {
      if (i == 0 || text[i - 1] == '-') {
        text.insert(i, 1, '1');
        break;
      }
      char& c = text[--i];
      if (c == '.')
        continue;
      if (c == '9') {
        c = '0';
        continue;
      }
      ++c;
      break;
    }
  }
  // A negative value that rounds to all zeros drops its sign, so -0.0004 with three decimals gives
  // 0.000.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}

TEST(NumberFormat, FixedAgreesWithExactDecimalRounding) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> decimalsOf(0, 6);
  std::uniform_real_distribution<double> real(-1e5, 1e5);
  std::uniform_int_distribution<long long> numerator(-4000000, 4000000);
  for (int i = 0; i < 20000; ++i) {
    const int decimals = decimalsOf(random);
    // Half of the values are dyadic fractions, which hold the exact ties.
    const double value = (i % 2) ? real(random) : std::ldexp(static_cast<double>(numerator(random)), -(i % 9));
    ASSERT_EQ(FormatFixed(value, decimals), ReferenceFixed(value, decimals)) << value << " " << decimals;
  }
}

TEST(NumberFormat, ShortestReadsBackToFifteenDigits) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(1, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random)) * ((i % 3) ? 1 : -1);
    const auto back = ParseReal(FormatShortest(value));
    ASSERT_TRUE(back.has_value()) << FormatShortest(value);
    // Fifteen significant digits keep the read-back within half a unit of the 15th digit, which is
    // at most 5e-15 relative. The bound of 6e-15 leaves a margin for the reading.
    EXPECT_NEAR(*back / value, 1.0, 6e-15) << FormatShortest(value);
  }
}

// Blanks around the number are allowed, and a single comma serves as the decimal point. Refused
// are a comma together with a point, infinities, NaN, hexadecimal, overflow and trailing text.
TEST(NumberFormat, ParseRealAcceptsFileFormsOnly) {
  const struct {
    const char* text;
    double value;
  } good[] = {{"1.5", 1.5},   {" 2.5 ", 2.5}, {"\t-3e2 ", -300},       {"1,5", 1.5}, {"+4", 4}, {".5", 0.5},
              {"5E-5", 5e-5}, {"-0", 0},      {"1.234568E7", 12345680}};
  for (const auto& c : good) {
    const auto v = ParseReal(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
  for (const char* bad : {"", "  ", "12abc", "inf", "-inf", "nan", "NaN", "INF", "1.2.3", "1,2,3", "1,234.5", "+-1",
                          "- 1", "1e999", "0x10", "1e", ".", "1 2"})
    EXPECT_FALSE(ParseReal(bad).has_value()) << bad;
}

// Counts and settings are mostly plain decimals, read on a short path: it must give the general reader's
// value to the last bit, at the digit limits too, and leave every other form to it.
TEST(NumberFormat, ParseRealPlainDecimalsEqualTheGeneralReading) {
  const auto general = [](const std::string& text) {
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
    return value;
  };
  // signbit is compared first because -0.0 equals 0.0, so a lost minus sign on negative zero would
  // otherwise pass.
  const auto same = [&](const std::string& text) {
    const auto v = ParseReal(text);
    ASSERT_TRUE(v.has_value()) << text;
    const double want = general(text);
    EXPECT_EQ(std::signbit(*v), std::signbit(want)) << text;
    EXPECT_EQ(*v, want) << text;
  };
  for (const char* text : {"292.0000", "-0.504", "0.1", "0.3", "-0.0", "000123.4500", "999999999999999",
                           "0.000000000000001", "9999999999999.99", "12345678901234567", "1234567890123.4567",
                           "0.12345678901234567", "5."})
    same(text);
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    // Texts of 1 to 17 digits, one in four negative, reach past the digit limits of the short
    // path.
    const int digits = 1 + static_cast<int>(random() % 17);
    std::string text = (random() % 4 == 0) ? "-" : "";
    for (int d = 0; d < digits; ++d)
      text += static_cast<char>('0' + random() % 10);
    // The point is always placed with at least one digit on each side of it.
    if (digits > 1)
      text.insert(text.size() - 1 - random() % static_cast<unsigned>(digits - 1), ".");
    same(text);
  }
  for (const char* bad : {"-", "-.5x", "1..5", "-1.-5", "12345678901234.5x"})
    EXPECT_FALSE(ParseReal(bad).has_value()) << bad;
}

// The largest long long is accepted, a 20-digit value beyond it is refused, and leading zeros read
// as decimal.
TEST(NumberFormat, ParseIntegerAcceptsWholeNumbersOnly) {
  const struct {
    const char* text;
    long long value;
  } good[] = {{"42", 42}, {" -7 ", -7}, {"+3", 3}, {"9223372036854775807", 9223372036854775807LL}, {"007", 7}};
  for (const auto& c : good)
    EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
  for (const char* bad : {"", "1.0", "12abc", "99999999999999999999", "+-1", "1e3", "- 1", "+", "1 2"})
    EXPECT_FALSE(ParseInteger(bad).has_value()) << bad;
}

} // namespace
} // namespace zelk::files
