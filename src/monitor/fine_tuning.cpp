/*
 * Converts a check source's line energy into an expected channel and a search window, then runs
 * the fine-gain tuning loop around that channel. TFineTuning alternates acquisitions and fine-gain
 * steps. NextPass starts a pass. AcquisitionEnded finds the peak with FindFineTunePeak, measures
 * the error against the expected channel and asks DecideFineTune whether to stop. The object keeps
 * the position, the previous error and the pass's acquisition count between calls, so each ended
 * acquisition must be fed back before the next step.
 */
#include "monitor/fine_tuning.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::monitor {

Result<TFineTuneWindow> FineTuneWindow(const core::TEnergyCalibration& calibration, double lineKeV, int channelCount) {
  using R = Result<TFineTuneWindow>;
  const int n = std::clamp(channelCount, 0, core::kMaxChannels);
  const bool usable = (calibration.HasLinear && calibration.UseLinear) ||
                      (calibration.HasQuadratic && !calibration.UseLinear);
  const double first = core::ChannelToKeV(calibration, 0);
  const double last = core::ChannelToKeV(calibration, n - 1);
  // Fewer than nine channels leave no room for one nine-channel mean. A non-increasing energy
  // range is refused the same way as a missing calibration.
  if (!usable || n < 2 * kFineTuneHalfMean + 1 || !std::isfinite(first) || !std::isfinite(last) || !(last > first))
    return R::Failure("Fine tuning needs an energy calibration of the spectrum.  Please calibrate first.");
  if (!(lineKeV >= first && lineKeV <= last))
    return R::Failure("The line at " + files::FormatGeneral(lineKeV, 4) + " keV lies outside the spectrum (" +
                      files::FormatGeneral(first, 4) + " to " + files::FormatGeneral(last, 4) +
                      " keV).  Please choose another line.");
  TFineTuneWindow w;
  w.Expected = core::KeVToChannel(calibration, lineKeV, n);
  w.Centre = static_cast<int>(std::nearbyint(w.Expected)); // the default rounding mode: halves to even
  // Every mean reads j-4 .. j+4: the window keeps four channels clear of either end.
  w.Low = std::max(w.Centre - n / 8, kFineTuneHalfMean);
  // Example: with n = 1024 and centre 500, Low is 372 and High is 628. Near either end the window
  // is cut short.
  w.High = std::min(w.Centre + n / 8, n - 1 - kFineTuneHalfMean);
  return w;
}

TFineTunePeak FindFineTunePeak(std::span<const double> counts, const TFineTuneWindow& window) {
  TFineTunePeak peak;
  bool first = true;
  const int size = static_cast<int>(counts.size());
  for (int j = window.Low; j <= window.High; ++j) {
    double sum = 0;
    // Channels outside the counts add nothing, but the mean is still divided by nine. An empty
    // window (Low > High) leaves the default peak: 0 at channel 0.
    for (int i = j - kFineTuneHalfMean; i <= j + kFineTuneHalfMean; ++i)
      if (i >= 0 && i < size)
        sum += counts[static_cast<std::size_t>(i)];
    const double mean = sum / (2 * kFineTuneHalfMean + 1);
    // The first mean is taken whatever its value. The strict > keeps the lowest channel on ties.
    if (first || mean > peak.Largest) {
      peak.Largest = mean;
      peak.Channel = j;
      first = false;
    }
  }
  return peak;
}

TFineTuneDecision DecideFineTune(double p, double d) {
  const bool worse = std::abs(d) > std::abs(p);
  if (p < 0 && 0 < d) // crossed the target upwards
    return {true, worse ? -1 : 0};
  if (d < 0 && 0 < p) // crossed downwards
    return {true, worse ? 1 : 0};
  if (d <= 0 && 0 <= p)
    return {true, worse ? 1 : 0};
  return {};
}

TFineTuning::TFineTuning(const TFineTuneWindow& window, double lineKeV, const core::TEnergyCalibration& calibration,
                         int position)
    : window_(window), lineKeV_(lineKeV), calibration_(calibration), position_(std::clamp(position, 0, 255)) {}

TFineTuneStep TFineTuning::NextPass() {
  acquisition_ = 0;
  presetSec_ = kFineTuneFirstSec;
  TFineTuneStep step;
  step.ClearFirst = true;
  step.PresetSec = presetSec_;
  step.Position = position_;
  return step;
}

TFineTuneStep TFineTuning::AcquisitionEnded(std::span<const double> counts) {
  peak_ = FindFineTunePeak(counts, window_);
  TFineTuneStep step;
  step.Position = position_;
  // With too few counts the pass goes on without a clear, at presets of 19, 29, 39 and 49 s. After
  // the fifth acquisition the peak is used whatever its height. A NaN also counts as too few.
  if (!(peak_.Largest > kFineTuneEnoughCounts) && acquisition_ + 1 < kFineTuneAcquisitions) {
    ++acquisition_;
    presetSec_ += kFineTuneNextSec;
    step.PresetSec = presetSec_;
    return step;
  }
  error_ = peak_.Channel - window_.Expected;
  // Before any step p equals d, so DecideFineTune ends the first pass only for an error of exactly
  // 0.
  if (adjustments_ == 0)
    previous_ = error_;
  const TFineTuneDecision decision = DecideFineTune(previous_, error_);
  if (decision.Done) {
    step.Action = TFineTuneAction::Done;
    step.Message = kFineTuneCompleted;
    if (decision.Step != 0) {
      position_ = std::clamp(position_ + decision.Step, 0, 255);
      step.Position = position_;
      step.PositionPending = true;
    }
    return step;
  }
  // The direction comes from comparing energies, not from the sign of the error.
  const bool up = lineKeV_ >= core::ChannelToKeV(calibration_, peak_.Channel);
  if (up ? position_ >= 255 : position_ <= 0) {
    step.Action = TFineTuneAction::Stopped;
    step.Message = up ? kFineTuneAtHighest : kFineTuneAtLowest;
    return step;
  }
  position_ += up ? 1 : -1;
  ++adjustments_;
  previous_ = error_;
  step.Action = TFineTuneAction::SendFineGain;
  step.Position = position_;
  return step;
}

} // namespace zelk::monitor
