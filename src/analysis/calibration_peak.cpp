#include "analysis/calibration_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

std::optional<double> DecayCorrectedActivity(double certified, double days, double halfLifeDays) {
  if (!std::isfinite(halfLifeDays) || !(halfLifeDays > 0))
    return std::nullopt;
  return certified * std::exp(-std::numbers::ln2 * days / halfLifeDays);
}

} // namespace zelk::analysis
