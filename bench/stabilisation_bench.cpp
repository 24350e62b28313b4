// The stabilisation test of one slot (run every tenth acquisition update) and one fine tuning pass's peak search
// over its window of a 4096-channel spectrum.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "monitor/fine_tuning.h"
#include "monitor/gain_stabilisation.h"

namespace {

using namespace zelk;

// The counts are a flat floor of 20 plus a bell-shaped peak of height 3000 centred on channel
// 2560, falling to 1/e of its height 60 channels away; for example, channel 2620 gets 20 + 1103 =
// 1123 after the cast truncates.
std::array<std::int64_t, 4096> StabCounts() {
  std::array<std::int64_t, 4096> counts{};
  for (int c = 0; c < 4096; ++c)
    counts[static_cast<std::size_t>(c)] = 20 + static_cast<std::int64_t>(3000 * std::exp(-std::pow((c - 2560) / 60.0, 2)));
  return counts;
}

void BM_StabilisationTest(benchmark::State& state) {
  const auto counts = StabCounts();
  monitor::TGainStabSettings settings;
  // Arg(50) and Arg(500) reach the test through state.range(0), so the same spectrum is timed with
  // both PlusMinus settings.
  settings.PlusMinus = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(monitor::StabilisationTest(1, counts, 4096, 127, settings));
}
BENCHMARK(BM_StabilisationTest)->Arg(50)->Arg(500);

void BM_FineTunePeak(benchmark::State& state) {
  std::vector<double> counts(4096);
  for (int c = 0; c < 4096; ++c)
    counts[static_cast<std::size_t>(c)] = 5 + 800 * std::exp(-std::pow((c - 1990) / 30.0, 2));
  core::TEnergyCalibration cal;
  cal.PointCount = 2;
  // This slope maps 2000 channels onto 661.657 keV. The drawn peak sits at channel 1990, ten
  // channels below, so the search has to locate it inside the window.
  cal.LinearSlope = 661.657 / 2000;
  cal.LinearFitQuality = 1;
  core::UpdateCalibrationFlags(cal, "1");
  const auto window = monitor::FineTuneWindow(cal, 661.657, 4096).Value(); // +-512 channels
  for (auto _ : state)
    benchmark::DoNotOptimize(monitor::FindFineTunePeak(counts, window));
}
BENCHMARK(BM_FineTunePeak);

} // namespace
