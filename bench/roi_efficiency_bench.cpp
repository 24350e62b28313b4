// The ROI efficiency curve read by the analyses for every peak and marker, on a table of 50 calibrated ROIs,
// and a whole calibration of 50 ROIs (every fifth one unknown) on a 4096-channel spectrum with its report.
// The curve must allocate nothing: the program counts the allocations made while it runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "files/number_format.h"
#include "roi/roi_efficiency.h"

namespace {
// The count only has to add up, so relaxed ordering is enough.
std::atomic<long long> gAllocations{0};
} // namespace

// Replacing the global operator new counts each allocation made anywhere in the program. A
// zero-size request asks malloc for one byte, and a failed malloc throws std::bad_alloc as the
// standard form does.
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
// Both deletes go to free, matching the malloc in operator new.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace zelk;
namespace ec = roi::efficiency_column;

constexpr int kChannels = 4096;

// Each ROI n spans 21 channels from a = 40 + 80(n − 1), with a peak of height 5000 and sigma 3 at
// a + 10 on a falling continuum. For n = 1 that is channels 40 to 60 with the line at 36.5 keV.
// ROIs 5, 10, 15 and so on are marked unknown; the rest get an activity of 1 in µCi.
struct Calibration {
  roi::TRoiSet set;
  files::TextTable table = roi::MakeEfficiencyTable();
  std::vector<double> counts = std::vector<double>(kChannels, 0.0);
  roi::TRoiEfficiencyInput input;
  roi::TRoiEfficiencyReportInput report;

  Calibration() {
    for (int ch = 0; ch < kChannels; ++ch)
      counts[ch] = 2000.0 * std::exp(-ch / 900.0);
    for (int n = 1; n <= roi::kMaxRois; ++n) {
      const int a = 40 + 80 * (n - 1);
      const int b = a + 20;
      for (int ch = a; ch <= b; ++ch)
        counts[ch] += 5000.0 * std::exp(-0.5 * std::pow((ch - a - 10) / 3.0, 2));
      roi::TRoi& roi = set.Rois[n - 1];
      roi.Name = "Peak #" + std::to_string(n);
      roi.StartChannel = std::to_string(a);
      roi.EndChannel = std::to_string(b);
      roi.StartKeV = files::FormatGeneral(a * 0.73, 4);
      roi.EndKeV = files::FormatGeneral(b * 0.73, 4);
      table.SetCell(ec::kNuclide, n, "Nuclide " + std::to_string(n));
      const std::string line = files::FormatGeneral((a + 10) * 0.73, 4) + " keV @ 85.1%";
      table.SetCell(ec::kLine, n, line);
      table.SetCell(ec::kLineCopy, n, line);
      if (n % 5 == 0)
        table.SetCell(ec::kUnknown, n, "1");
      else
        roi::StoreRoiActivity(table, n, "1", static_cast<int>(roi::TActivityUnit::MicroCi));
    }
    input.Counts = counts;
    input.ChannelCount = kChannels;
    input.CountingTimeSec = 600;
    input.CountingTimeText = "600";
    report.PerformedAt = "2026-12-13 15:30:00";
  }
};

void BM_RoiEfficiencyAtChannel(benchmark::State& state) {
  Calibration c;
  // The calibration runs once, outside timing, so the table holds a finished curve before it is
  // read.
  if (!roi::CalibrateRoiEfficiencies(c.set, c.table, c.input, c.report)) {
    state.SkipWithError("the calibration was refused");
    return;
  }
  double x = 0;
  // Everything allocated between the two loads is counted, so the loop body must allocate nothing
  // for the check to pass.
  const long long before = gAllocations.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(roi::RoiEfficiencyAtChannel(c.table, x));
    // x moves through channels in steps of 7.5, so half-channel positions are read too. It reaches
    // 4095 after 546 steps and then returns to 0.
    x = x >= 4095 ? 0 : x + 7.5;
  }
  const long long allocations = gAllocations.load() - before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0)
    state.SkipWithError("RoiEfficiencyAtChannel allocated");
}
BENCHMARK(BM_RoiEfficiencyAtChannel)->Unit(benchmark::kNanosecond);

void BM_CalibrateFiftyRois(benchmark::State& state) {
  // The fixture is const and each pass works on fresh copies of the set and table, so every
  // calibration starts from the same uncalibrated state; the copying is part of the timed work.
  const Calibration c;
  for (auto _ : state) {
    roi::TRoiSet set = c.set;
    files::TextTable table = c.table;
    auto outcome = roi::CalibrateRoiEfficiencies(set, table, c.input, c.report);
    if (!outcome) {
      state.SkipWithError("the calibration was refused");
      break;
    }
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_CalibrateFiftyRois)->Unit(benchmark::kMicrosecond);

} // namespace
