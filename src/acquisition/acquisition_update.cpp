#include "acquisition/acquisition_update.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::acquisition {

namespace {

double RoundToSignificant(double value, int digits) {
  if (value == 0 || !std::isfinite(value))
    return 0;
  const double magnitude = std::floor(std::log10(std::fabs(value)));
  const double scale = std::pow(10.0, digits - 1 - magnitude);
  return std::round(value * scale) / scale;
}

// An integer with "," between groups of three digits, however large.
std::string Thousands(double value) {
  const long long n = std::isfinite(value) ? std::llround(value) : 0;
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return n < 0 ? "-" + digits : digits;
}

} // namespace

std::string DeadTimeText(bool correcting, std::int64_t pulses, std::int64_t events) {
  const double percent = pulses > 0 ? static_cast<double>(pulses - events) * 100.0 / static_cast<double>(pulses) : 0.0;
  return std::string(correcting ? "Correcting for " : "Not Correcting for ") +
         files::FormatFixed(RoundToSignificant(percent, 3), 2) + "% dead time";
}

TSlotUpdate UpdateSlot(core::TMcaSlot& slot, bool deadTimeCorrection) {
  TSlotUpdate update;
  // Only the channels the spectrum shows: a count beyond the channel count would otherwise keep every
  // later update busy with a factor of 1 and a dead time of 0.
  const int channels = std::clamp(slot.Spectrum.ChannelCount, 0, core::kMaxChannels);
  std::int64_t pendingSum = 0;
  for (int c = 0; c < channels; ++c)
    pendingSum += slot.Pending[static_cast<std::size_t>(c)];
  const bool keepsLastUpdate = slot.Index <= 2;
  if (pendingSum == 0) {
    // An update without counts is an update of zeros: the alarms' rates fall with a vanished source.
    if (keepsLastUpdate)
      slot.LastUpdateCounts.fill(0);
    return update;
  }

  update.HadCounts = true;
  const double factor = slot.EventsThisUpdate > 0
                            ? static_cast<double>(slot.WeightThisUpdate) / static_cast<double>(slot.EventsThisUpdate)
                            : 1.0;
  slot.DeadTimeFactor = factor < 1 ? 1.0 : factor;
  update.DeadTimeFactor = slot.DeadTimeFactor;
  slot.Spectrum.DeadTimeCorrected = deadTimeCorrection;
  // The pulses and events since the previous update: a pass that brought no events (its counts were
  // decoded by an earlier pass that came too soon for an update) still gives the right percentage.
  update.DeadTimeText = DeadTimeText(deadTimeCorrection, slot.PulsesThisUpdate, slot.EventsThisUpdate);

  for (int c = 0; c < channels; ++c) {
    const std::int64_t pending = slot.Pending[static_cast<std::size_t>(c)];
    slot.Spectrum.Counts[static_cast<std::size_t>(c)] += static_cast<double>(pending);
    slot.StabCounts[static_cast<std::size_t>(c)] += pending;
    if (keepsLastUpdate)
      slot.LastUpdateCounts[static_cast<std::size_t>(c)] = static_cast<double>(pending);
    slot.Pending[static_cast<std::size_t>(c)] = 0;
  }
  slot.EventsThisUpdate = 0;
  slot.PulsesThisUpdate = 0;
  return update;
}

void UpdateCountRates(std::array<core::TMcaSlot, core::kSlotCount>& slots, double dtSeconds, bool radNet) {
  for (auto& slot : slots) {
    auto& history = slot.RateHistory;
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history[0] = dtSeconds > 0 ? static_cast<double>(slot.WeightThisUpdate) / dtSeconds * 60.0 : 0.0;
    slot.WeightThisUpdate = 0;
    if (!radNet) {
      double sum = 0;
      for (int i = 0; i < 20; ++i)
        sum += history[static_cast<std::size_t>(i)];
      slot.CountRateCpm = sum / 20.0;
    }
  }
}

std::string CountsText(double weightedTotal) {
  return Thousands(weightedTotal) + " cnts";
}

std::string RateText(double cpm) {
  return Thousands(cpm) + " cpm";
}

} // namespace zelk::acquisition
