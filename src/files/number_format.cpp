#include "files/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zelk::files {

namespace {

std::string NonFiniteText(double value) {
  if (std::isnan(value))
    return "NAN";
  return value > 0 ? "INF" : "-INF";
}

// True when the exact decimal expansion of x (finite, > 0) ends with the digit 5 at the place 10^place,
// i.e. x is exactly halfway between two neighbours that have no digits below 10^(place+1).
bool IsTieAt(double x, int place) {
  int binaryExponent = 0;
  const double fraction = std::frexp(x, &binaryExponent);
  auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int exponent = binaryExponent - 53;
  while ((mantissa & 1U) == 0) {
    mantissa >>= 1;
    ++exponent;
  }
  // x = mantissa * 2^exponent with an odd mantissa; a tie is x = odd * 5 * 10^place.
  if (exponent != place)
    return false;
  if (place < 0)
    return true; // mantissa * 5^-place is odd and a multiple of 5
  uint64_t power = 1;
  for (int i = 0; i <= place; ++i) {
    if (power > mantissa / 5)
      return false;
    power *= 5;
  }
  return mantissa % power == 0;
}

// Adds one unit of the last digit to a decimal text (digits, optional sign and point); returns true
// when the carry ran out of the front and a leading "1" was inserted.
bool IncrementLastDigit(std::string& text) {
  for (size_t i = text.size(); i-- > 0;) {
    char& c = text[i];
    if (c == '.')
      continue;
    if (c < '0' || c > '9') {
      text.insert(i + 1, 1, '1');
      return true;
    }
    if (c != '9') {
      ++c;
      return false;
    }
    c = '0';
  }
  text.insert(0, 1, '1');
  return true;
}

// The significant digits and decimal exponent of a scientific to_chars text "d.ddde-XX".
void SplitScientific(const char* first, const char* last, std::string& digits, int& exponent) {
  digits.clear();
  const char* p = first;
  for (; p != last && *p != 'e'; ++p)
    if (*p != '.')
      digits += *p;
  exponent = 0;
  if (p != last) {
    ++p;
    if (*p == '+')
      ++p;
    std::from_chars(p, last, exponent);
  }
}

} // namespace

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value))
    return NonFiniteText(value);
  decimals = std::clamp(decimals, 0, 100);
  char buffer[420]; // sign, 309 integer digits, point, 101 decimals
  std::string text;
  if (value != 0 && IsTieAt(std::fabs(value), -(decimals + 1))) {
    // The text with one decimal more is exact and ends in 5: drop it and round away from zero.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals + 1);
    text.assign(buffer, r.ptr);
    text.pop_back();
    if (decimals == 0)
      text.pop_back();
    IncrementLastDigit(text);
  } else {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    text.assign(buffer, r.ptr);
  }
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);
  return text;
}

std::string FormatGeneral(double value, int significantDigits) {
  if (!std::isfinite(value))
    return NonFiniteText(value);
  if (value == 0)
    return "0";
  const int p = std::clamp(significantDigits, 1, 17);
  const double magnitude = std::fabs(value);
  char buffer[64];
  std::string digits;
  int exponent = 0; // of d1.d2d3... x 10^exponent
  bool wholeDigits = false; // digits and exponent are the rounded value
  if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    // A whole number of at most p digits is its own rounding.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint64_t>(magnitude));
    if (r.ptr - buffer <= p) {
      digits.assign(buffer, r.ptr);
      exponent = static_cast<int>(digits.size()) - 1;
      wholeDigits = true;
    }
  }
  if (!wholeDigits && p <= 15 && magnitude >= std::numeric_limits<double>::min()) {
    // The shortest text that reads back as the value: when it has at most p digits it is also the value
    // rounded to p digits (the value lies within half a unit in the last place of the double, less than half
    // a unit of the p-th digit for p <= 15, so no tie and no other rounding is possible; not so for the
    // subnormal numbers, whose unit in the last place is relatively larger).
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    SplitScientific(buffer, r.ptr, digits, exponent);
    wholeDigits = static_cast<int>(digits.size()) <= p;
  }
  if (!wholeDigits) {
    // Rounded to p digits by the library (halves to even); an exact tie, possible only at the place below the
    // p-th digit of the value or of its carried form, is rounded away from zero from the text with one digit
    // more.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, p - 1);
    SplitScientific(buffer, r.ptr, digits, exponent);
    if (IsTieAt(magnitude, exponent - p) || IsTieAt(magnitude, exponent - 1 - p)) {
      r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, p);
      SplitScientific(buffer, r.ptr, digits, exponent);
      if (digits.back() == '5' && IsTieAt(magnitude, exponent - p)) {
        digits.pop_back();
        if (IncrementLastDigit(digits)) {
          digits.pop_back();
          ++exponent;
        }
      } else {
        r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, p - 1);
        SplitScientific(buffer, r.ptr, digits, exponent);
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  const int e = exponent + 1; // value = 0.d1d2... x 10^e
  const int count = static_cast<int>(digits.size());
  std::string text = value < 0 ? "-" : "";
  if (e >= -3 && e <= p) {
    if (e <= 0) {
      text += "0.";
      text.append(static_cast<size_t>(-e), '0');
      text += digits;
    } else if (count <= e) {
      text += digits;
      text.append(static_cast<size_t>(e - count), '0');
    } else {
      text.append(digits, 0, static_cast<size_t>(e));
      text += '.';
      text.append(digits, static_cast<size_t>(e));
    }
  } else {
    text += digits[0];
    if (count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(e - 1);
  }
  return text;
}

std::string FormatShortest(double value) {
  return FormatGeneral(value, 15);
}

std::string FormatGrouped(double value) {
  if (!std::isfinite(value))
    return NonFiniteText(value);
  if (std::fabs(value) >= 1e7)
    return FormatGeneral(value, 7);
  const std::string plain = FormatFixed(value, 0);
  const bool negative = plain.front() == '-';
  const std::string_view digits = std::string_view(plain).substr(negative ? 1 : 0);
  std::string text = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += ',';
    text += digits[i];
  }
  return text;
}

namespace {

std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Drops a leading '+' that stands before a digit (or a point, allowPoint); false when the sign is malformed.
bool DropPlus(std::string_view& text, bool allowPoint) {
  if (text.empty() || text.front() != '+')
    return true;
  text.remove_prefix(1);
  return !text.empty() && ((text.front() >= '0' && text.front() <= '9') || (allowPoint && text.front() == '.'));
}

// A plain decimal of at most 15 digits ("292.0000", "-0.504"), the form of every count in a spectrum file:
// its digits are an exact integer and the power of ten is exact, so one division gives the correctly rounded
// value, the general reader's result. Anything else is left to the general reader.
std::optional<double> PlainDecimal(std::string_view text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative)
    ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;
  const char* const integerStart = p;
  for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits)
    mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  if (p == integerStart)
    return std::nullopt;
  int fractionDigits = 0;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    for (; p != end && *p >= '0' && *p <= '9'; ++p, ++digits)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    fractionDigits = static_cast<int>(p - fractionStart);
    if (fractionDigits == 0)
      return std::nullopt;
  }
  if (p != end || digits > 15)
    return std::nullopt;
  const double value = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
  return negative ? -value : value;
}

} // namespace

std::optional<double> ParseReal(std::string_view text) {
  text = TrimBlanks(text);
  if (!DropPlus(text, true) || text.empty() || text.size() > 400)
    return std::nullopt;
  if (const auto plain = PlainDecimal(text))
    return plain;
  char buffer[401];
  std::copy(text.begin(), text.end(), buffer);
  char* const end = buffer + text.size();
  // An older file may carry a ',' as its decimal separator.
  if (std::count(buffer, end, ',') == 1 && std::find(buffer, end, '.') == end)
    *std::find(buffer, end, ',') = '.';
  const char* start = buffer + (buffer[0] == '-' ? 1 : 0);
  if (start == end || !((*start >= '0' && *start <= '9') || *start == '.'))
    return std::nullopt; // no inf, nan
  double value = 0;
  const auto r = std::from_chars(buffer, end, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<long long> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  if (!DropPlus(text, false) || text.empty())
    return std::nullopt;
  long long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    return std::nullopt;
  return value;
}

} // namespace zelk::files
