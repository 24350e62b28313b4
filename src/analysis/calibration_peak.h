#pragma once
// Numbers of one calibration peak of the shape and efficiency calibration window: the Gaussian area of a peak
// found by the window's stepwise search, and the decay-corrected activity of its source.
#include <optional>
#include <string_view>

namespace zelk::analysis {

// The area G of a Gaussian of height H above its baseline and standard deviation SD channels, as the
// calibration window finds it by steps, with g0 = 1 / (SD √(2π)) the peak of a unit-area Gaussian: from 0, up by
// 10 until H ≤ G·g0; down by 1 until H ≥ G·g0 or G·g0 ≤ 0; up by 0.1 until H ≤ G·g0; down by 0.01 until
// H ≥ G·g0 or G·g0 ≤ 0 (each phase at least one step). The result is that of the literal steps bit for bit:
// the tens are counted in closed form, the other phases (at most eleven steps each) replayed. Nothing when H or
// SD is not finite, SD is not above 0, or the tens would count beyond what a double holds exactly: the literal
// steps would never end there.
std::optional<double> StepwiseGaussianArea(double height, double sd);

// A half-life in days from its library value and unit ("seconds", "minutes", "hours", "days", "years"; a year
// of 365.25 days); nothing for another unit or a value that is not a finite number above 0.
std::optional<double> HalfLifeDays(double value, std::string_view unit);

// The activity `days` after its certification: certified × exp(−ln 2 × days / half-life in days). Nothing when
// the half-life is not a finite number above 0.
std::optional<double> DecayCorrectedActivity(double certified, double days, double halfLifeDays);

} // namespace zelk::analysis
