#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelk::files {

// Number forms of files and reports. Always '.' as decimal separator, independent of the locale.

// Values that are not finite are written "NAN", "INF", "-INF" (and read by no parser).

// fixed-d: exactly d decimals. Ties (an exact decimal half at the cut, e.g. 0.0625 to 3 decimals) are
// rounded away from zero: 0.0625 -> "0.063", 2.5 -> "3" with 0 decimals. "-0.000" is written "0.000".
std::string FormatFixed(double value, int decimals);

// general form with p significant digits (ties rounded as fixed-d rounds them): fixed notation
// without trailing zeros when the decimal exponent E of 0.d1d2.. x 10^E satisfies -3 <= E <= p,
// else d1[.ddd]E[-]x (5E-5, 1.5E-7, 2E20).
std::string FormatGeneral(double value, int significantDigits);

// shortest: the general form with 15 significant digits (1/3 -> 0.333333333333333, 0.3+0.6 -> 0.9).
std::string FormatShortest(double value);

// grouped: rounded to an integer (halves away from zero) with ',' between groups of three digits
// (1234567 -> "1,234,567"); a value of 10,000,000 or more in the general form with 7 digits
// (12345678 -> "1.234568E7"). The test is on the value before rounding: 9999999.6 -> "10,000,000".
std::string FormatGrouped(double value);

// Parses a real written with '.' (a ',' decimal separator is accepted too); surrounding blanks are
// allowed; anything else gives nothing.
std::optional<double> ParseReal(std::string_view text);
// Parses a whole decimal integer with optional sign and surrounding blanks.
std::optional<long long> ParseInteger(std::string_view text);

} // namespace zelk::files
