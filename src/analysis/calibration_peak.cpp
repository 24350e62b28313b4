#include "analysis/calibration_peak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace zelk::analysis {
namespace {

// Areas up to 10^12: the steps of 0.01 still change a double of that size.
constexpr double kMaxTens = 1e11;
// The fine phases end within about ten steps; a phase that takes this many has met a value it cannot pass.
constexpr int kMaxFineSteps = 1000;

// Repeats g += step until done(g), at least once; nothing after kMaxFineSteps.
template <typename Done>
std::optional<double> Steps(double g, double step, Done done) {
  for (int i = 0; i < kMaxFineSteps; ++i) {
    g += step;
    if (done(g))
      return g;
  }
  return std::nullopt;
}

} // namespace

std::optional<double> StepwiseGaussianArea(double height, double sd) {
  if (!std::isfinite(height) || !std::isfinite(sd) || !(sd > 0))
    return std::nullopt;
  const double g0 = 1.0 / (sd * std::sqrt(2.0 * std::numbers::pi));
  if (!std::isfinite(g0) || !(g0 > 0))
    return std::nullopt;

  // Up by 10: the least n ≥ 1 with H ≤ (10 n)·g0. The product is monotone in n, so the estimate is moved to
  // the exact boundary by testing its neighbours; 10 n is exact, as the additions are.
  const double estimate = std::ceil(height / (10.0 * g0));
  if (!(estimate <= kMaxTens))
    return std::nullopt;
  double n = std::max(1.0, estimate);
  while (n > 1 && height <= (10.0 * (n - 1)) * g0)
    n -= 1;
  while (!(height <= (10.0 * n) * g0))
    n += 1;
  const double g = 10.0 * n;

  // The other phases are replayed as the steps are taken: each ends within about ten steps of where it starts.
  const auto atOrBelow = [&](double x) { return height >= x * g0 || x * g0 <= 0; };
  const auto atOrAbove = [&](double x) { return height <= x * g0; };
  const auto ones = Steps(g, -1.0, atOrBelow);
  if (!ones)
    return std::nullopt;
  const auto tenths = Steps(*ones, 0.1, atOrAbove);
  if (!tenths)
    return std::nullopt;
  return Steps(*tenths, -0.01, atOrBelow);
}

Result<TCalibrationPeakShape> MeasureCalibrationPeak(const TCalibrationPeakInput& peak, std::span<const double> smoothed,
                                                     const core::TEnergyCalibration& calibration) {
  using R = Result<TCalibrationPeakShape>;
  const double width = peak.ComptonEndChn - peak.ComptonStartChn;
  if (width == 0 || !std::isfinite(width))
    return R::Failure(std::string(kFlatBaselineMessage));
  if (!(peak.CentroidKeV > 0))
    return R::Failure(std::string(kPeakAtZeroKeVMessage));
  TCalibrationPeakShape shape;
  const double m = (peak.ComptonEndHt - peak.ComptonStartHt) / width;
  const double b = peak.ComptonStartHt - m * peak.ComptonStartChn;
  shape.Slope = m;
  shape.Offset = b;
  const int c = peak.Centroid;
  const double height = peak.CenterHeight - (m * c + b);
  const double half = height / 2;
  const long long n = static_cast<long long>(smoothed.size());
  // The first channel from c towards `end` (inclusive, within S) where the baseline plus half the height
  // reaches S; nothing when none does.
  const auto halfChannel = [&](int step, int end) -> std::optional<int> {
    for (long long ch = c; step < 0 ? ch >= end : ch <= end; ch += step) {
      if (ch < 0 || ch >= n)
        break;
      if (m * static_cast<double>(ch) + b + half >= smoothed[static_cast<size_t>(ch)])
        return static_cast<int>(ch);
    }
    return std::nullopt;
  };
  shape.Left = halfChannel(-1, peak.LeftEdge).value_or(0);
  const auto up = halfChannel(+1, peak.RightEdge);
  shape.Right = up ? *up - 1 : 0;
  if (shape.Right - shape.Left <= 0)
    return R::Failure(std::string(kNoHalfWidthMessage));
  shape.Sd = (shape.Right - shape.Left) / 2.355;
  shape.FwhmKeV = core::ChannelToKeV(calibration, shape.Right) - core::ChannelToKeV(calibration, shape.Left);
  shape.FwhmDecimal = shape.FwhmKeV / peak.CentroidKeV;
  const auto area = StepwiseGaussianArea(height, shape.Sd);
  if (!area || !std::isfinite(shape.FwhmKeV) || !std::isfinite(shape.FwhmDecimal))
    return R::Failure(std::string(kNoHalfWidthMessage));
  shape.Area = *area;
  return shape;
}

std::optional<double> HalfLifeDays(double value, std::string_view unit) {
  if (!std::isfinite(value) || !(value > 0))
    return std::nullopt;
  if (unit == "seconds")
    return value / 86400.0;
  if (unit == "minutes")
    return value / 1440.0;
  if (unit == "hours")
    return value / 24.0;
  if (unit == "days")
    return value;
  if (unit == "years")
    return value * 365.25;
  return std::nullopt;
}

namespace {

// A run of 1..maxDigits digits at `at`; `at` moves past it.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t minDigits, std::size_t maxDigits) {
  int value = 0;
  std::size_t count = 0;
  while (at < text.size() && count < maxDigits && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++count;
  }
  if (count < minDigits)
    return std::nullopt;
  return value;
}

bool Take(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c)
    return false;
  ++at;
  return true;
}

struct TDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

std::chrono::year_month_day YearMonthDay(const TDateTime& t) {
  return {std::chrono::year{t.Year}, std::chrono::month{static_cast<unsigned>(t.Month)},
          std::chrono::day{static_cast<unsigned>(t.Day)}};
}

// With dateOnly whatever follows the date after a blank is not read (the whole day is all that counts).
std::optional<TDateTime> ParseCertificateDate(std::string_view text, bool dateOnly) {
  TDateTime t;
  std::size_t at = 0;
  const bool isoForm = text.size() >= 5 && text[4] == '-';
  // "yyyy-mm-dd" or "m/d/yyyy": three numbers with their widths and separator, in the form's order.
  const char separator = isoForm ? '-' : '/';
  const std::size_t least[3] = {isoForm ? 4u : 1u, isoForm ? 2u : 1u, isoForm ? 2u : 4u};
  const std::size_t most[3] = {isoForm ? 4u : 2u, 2u, isoForm ? 2u : 4u};
  int parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto part = (i == 0 || Take(text, at, separator)) ? Digits(text, at, least[i], most[i]) : std::nullopt;
    if (!part)
      return std::nullopt;
    parts[i] = *part;
  }
  t.Year = isoForm ? parts[0] : parts[2];
  t.Month = isoForm ? parts[1] : parts[0];
  t.Day = isoForm ? parts[2] : parts[1];
  const std::chrono::year_month_day date = YearMonthDay(t);
  if (!date.ok())
    return std::nullopt;
  if (at == text.size())
    return t;
  if (!Take(text, at, ' '))
    return std::nullopt;
  if (dateOnly)
    return t;
  const auto h = Digits(text, at, isoForm ? 2 : 1, 2);
  const auto n = Take(text, at, ':') ? Digits(text, at, 2, 2) : std::nullopt;
  if (!h || !n)
    return std::nullopt;
  t.Hour = *h, t.Minute = *n;
  if (Take(text, at, ':')) {
    const auto sec = Digits(text, at, 2, 2);
    if (!sec)
      return std::nullopt;
    t.Second = *sec;
  }
  if (!isoForm && at < text.size()) {
    const std::string_view rest = text.substr(at);
    const bool am = rest == " AM" || rest == " am";
    const bool pm = rest == " PM" || rest == " pm";
    if ((!am && !pm) || t.Hour < 1 || t.Hour > 12)
      return std::nullopt;
    t.Hour = t.Hour % 12 + (pm ? 12 : 0);
    at = text.size();
  }
  if (at != text.size() || t.Hour > 23 || t.Minute > 59 || t.Second > 59)
    return std::nullopt;
  return t;
}

} // namespace

std::optional<std::string> CertificateDateTimeText(std::string_view text) {
  const auto t = ParseCertificateDate(text, false);
  if (!t)
    return std::nullopt;
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t->Year, t->Month, t->Day, t->Hour, t->Minute,
                t->Second);
  return std::string(out);
}

std::optional<long long> DayNumber(std::string_view text) {
  const auto t = ParseCertificateDate(text, true);
  if (!t)
    return std::nullopt;
  return std::chrono::sys_days{YearMonthDay(*t)}.time_since_epoch().count();
}

std::optional<double> DecayCorrectedActivity(double certified, double days, double halfLifeDays) {
  if (!std::isfinite(halfLifeDays) || !(halfLifeDays > 0))
    return std::nullopt;
  return certified * std::exp(-std::numbers::ln2 * days / halfLifeDays);
}

} // namespace zelk::analysis
