// Arbitrary bytes as a RadNet download reply. The input's first byte picks the slot's channel count and
// whether the bytes are put behind a valid "SPEC" head at the frame's exact size (so that the counts and
// readings are reached). Properties checked:
// - a reply that is not one whole "SPEC" frame changes nothing in the slot or the readings;
// - an accepted one sets exactly the slot's channels, leaves the rest as it was, only raises the
//   stabilisation sums and makes the total the sum of the counts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "monitor/radnet.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  static constexpr int kChannels[] = {256, 512, 1024, 2048, 4096};
  const int channels = kChannels[data[0] % 5];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 0x80) {
    text.resize(12316, '\0');
    text.replace(0, 4, "SPEC");
  }
  core::TMcaSlot slot;
  slot.Spectrum.ChannelCount = channels;
  for (std::size_t c = 0; c < slot.Spectrum.Counts.size(); ++c) {
    slot.Spectrum.Counts[c] = static_cast<double>((c * 7919) % 5000);
    slot.StabCounts[c] = 3;
  }
  const core::TMcaSlot before = slot;
  monitor::TRadNetReadings readings;
  readings.MastDoseRate = -7;
  const auto done = monitor::ProcessRadNetDownload(text, slot, readings);
  const bool wellFormed = text.size() == 12316 && text.compare(0, 4, "SPEC") == 0;
  if (done.Applied != wellFormed)
    std::abort();
  if (!done.Applied) {
    if (slot.Spectrum.Counts != before.Spectrum.Counts || slot.StabCounts != before.StabCounts ||
        slot.WeightedTotal != before.WeightedTotal || readings.MastDoseRate != -7 || done.DebugLines.size() != 1)
      std::abort();
    return 0;
  }
  double total = 0;
  for (std::size_t c = 0; c < slot.Spectrum.Counts.size(); ++c) {
    const double v = slot.Spectrum.Counts[c];
    if (static_cast<int>(c) >= channels) {
      if (v != before.Spectrum.Counts[c] || slot.StabCounts[c] != before.StabCounts[c])
        std::abort();
      continue;
    }
    if (v < 0 || v > 0xFFFFFF || slot.StabCounts[c] < before.StabCounts[c])
      std::abort();
    const double rise = v - before.Spectrum.Counts[c];
    if (static_cast<double>(slot.StabCounts[c] - before.StabCounts[c]) != (rise > 0 ? rise : 0))
      std::abort();
    total += v;
  }
  if (total != done.Total || static_cast<double>(slot.WeightedTotal) != total)
    std::abort();
  return 0;
}
