#include "analysis/calibration_peak.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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

std::optional<long long> DayNumber(std::string_view text) {
  const auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
    if (text.size() < at + count)
      return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9')
        return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = digits(0, 4);
  const auto m = digits(5, 2);
  const auto d = digits(8, 2);
  if (!y || !m || !d || text[4] != '-' || text[7] != '-' || (text.size() > 10 && text[10] != ' '))
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                         std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok())
    return std::nullopt;
  return std::chrono::sys_days{date}.time_since_epoch().count();
}

std::optional<double> DecayCorrectedActivity(double certified, double days, double halfLifeDays) {
  if (!std::isfinite(halfLifeDays) || !(halfLifeDays > 0))
    return std::nullopt;
  return certified * std::exp(-std::numbers::ln2 * days / halfLifeDays);
}

} // namespace zelk::analysis
