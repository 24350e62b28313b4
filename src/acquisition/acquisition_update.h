#pragma once
// The display update of an acquisition (once a second): the dead-time factor and text, the pending
// counts moved into the spectrum, and the count-rate history with its 20-second average.
#include <array>
#include <string>

#include "core/measurement_record.h"

namespace zelk::acquisition {

// "Correcting for " (or "Not Correcting for ") + P + "% dead time", P = (pulses - events) x 100 / pulses
// rounded to 3 significant digits and written with 2 decimals; P is 0 when there were no pulses.
std::string DeadTimeText(bool correcting, std::int64_t pulses, std::int64_t events);

struct TSlotUpdate {
  bool HadCounts = false; // the slot had pending counts; the fields below are set only then
  double DeadTimeFactor = 1;
  std::string DeadTimeText; // from the events and pulses since the previous update
};

// Moves the slot's pending counts into its spectrum (channels below ChannelCount) and into StabCounts,
// copies them to LastUpdateCounts, and computes the dead-time factor (at least 1) and text. When no counts
// are pending only LastUpdateCounts changes: it becomes all zeros (slots 1 and 2).
TSlotUpdate UpdateSlot(core::TMcaSlot& slot, bool deadTimeCorrection);

// Shifts every slot's rate history by one place and records WeightThisUpdate / dt x 60 as the newest
// value, then zeroes WeightThisUpdate; the count rate becomes the mean of the 20 newest values (not in
// RadNet mode). A non-positive dt records 0.
void UpdateCountRates(std::array<core::TMcaSlot, core::kSlotCount>& slots, double dtSeconds, bool radNet);

// The totals and rates of the spectrum status line: "1,234 cnts", "5,678 cpm".
std::string CountsText(double weightedTotal);
std::string RateText(double cpm);

} // namespace zelk::acquisition
