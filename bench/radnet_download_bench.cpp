// One RadNet download taken into slot 1: the 12316-byte frame checked and read, 4096 channels replaced with
// their increases added to the stabilisation sums, the total and the readings and rate texts made.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "monitor/radnet.h"

namespace {

std::string Frame(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(12316, '\0');
  text.replace(0, 4, "SPEC");
  for (std::size_t c = 0; c < 4096; ++c) {
    const std::uint32_t v = rng() % 100000;
    for (int i = 0; i < 3; ++i)
      text[4 + c * 3 + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  text[12304] = 85;
  return text;
}

void BM_ProcessRadNetDownload(benchmark::State& state) {
  // Two frames in turn, so that every channel changes and the sums see rises and falls.
  const std::string frames[2] = {Frame(1), Frame(2)};
  zelk::core::TMcaSlot slot;
  zelk::monitor::TRadNetReadings readings;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto done = zelk::monitor::ProcessRadNetDownload(frames[n++ & 1], slot, readings);
    benchmark::DoNotOptimize(done);
  }
  benchmark::DoNotOptimize(slot.StabCounts);
}
BENCHMARK(BM_ProcessRadNetDownload)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
