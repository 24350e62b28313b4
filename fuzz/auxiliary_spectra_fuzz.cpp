// Arbitrary bytes as a spectrum file loaded as a background and as the static curve. The first byte chooses the
// slot's channel count (256..4096) and whether the detector is the file's own (so that the detector check
// passes and the counts are read); the rest is the file. Properties checked:
// - nothing crashes, overruns or hangs (ASan/UBSan build);
// - an accepted background has a counting time above 0, the slot's channel count, no count or rate at or
//   beyond it, and every rate is its count over that time;
// - an accepted static curve has a length of 0..4096, channel 0 at 0 and nothing at or beyond its length.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "analysis/background.h"
#include "analysis/static_spectrum.h"
#include "files/usf/usf_file.h"

namespace {
void Check(bool ok) {
  if (!ok)
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  using namespace zelk;
  const std::uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const files::TextTable table = usf::ReadSpectrumTable(bytes);
  const int channelCount = 256 << (mode % 5);
  core::TDetector detector;
  if (mode & 0x08)
    for (int c = 0; c < 5; ++c)
      detector.Columns[static_cast<std::size_t>(c)] = table.RowCount() > c + 1 && table.ColCount() > 2
                                                          ? table.Cell(2, c + 1)
                                                          : std::string();
  const analysis::TBackgroundPanelShown panel{800, 2, 20};
  const auto background = analysis::PrepareBackgroundLoad(table, "fuzz.usf", detector, channelCount,
                                                          (mode & 0x10) ? &panel : nullptr);
  if (background) {
    const auto& b = background.Value().Background;
    Check(b.Loaded && b.ChannelCount == channelCount);
    Check(b.CountingTimeSec > 0);
    for (int c = 0; c < core::kMaxChannels; ++c) {
      const auto i = static_cast<std::size_t>(c);
      if (c >= channelCount) {
        Check(b.Counts[i] == 0 && b.Rates[i] == 0);
      } else if (std::isfinite(b.Counts[i]) && std::isfinite(b.CountingTimeSec)) {
        const double expected = b.Counts[i] / b.CountingTimeSec;
        Check(b.Rates[i] == expected || (std::isnan(b.Rates[i]) && std::isnan(expected)));
      }
    }
    const auto smoothed = analysis::BackgroundRatesInUse(b, true);
    for (int c = channelCount; c < core::kMaxChannels; ++c)
      Check(smoothed[static_cast<std::size_t>(c)] == 0);
  }
  const auto curve = analysis::LoadStaticSpectrum(table);
  if (curve) {
    const auto& s = curve.Value();
    Check(s.Length >= 0 && s.Length <= core::kMaxChannels);
    Check(s.Counts[0] == 0);
    for (int c = s.Length; c < core::kMaxChannels; ++c)
      Check(s.Counts[static_cast<std::size_t>(c)] == 0);
  }
  return 0;
}
