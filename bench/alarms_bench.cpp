// The alarm evaluation of one display update: ten alarms (five gross, five delta) on ten ROIs, "8 sec", a
// 4096-channel update pushed into the history first. No alarm changes state, so no log line is written; the
// "allocations" counter counts every operator new during the timed loop (it must stay 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "monitor/alarms.h"

namespace {
std::atomic<long long> gAllocations{0};
} // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace zelk;
using namespace zelk::monitor;

void BM_EvaluateAlarmsTenAlarms8Sec(benchmark::State& state) {
  auto alarms = NewAlarmState();
  TAlarmSettings settings;
  settings.MasterEnable = true;
  settings.ResponseUpdates = 8;
  settings.GrossEnable.fill(true);
  settings.DeltaEnable.fill(true);
  settings.GrossCpm.fill(2000000000);
  settings.DeltaCpm.fill(999999999);
  settings.OutputInUse = {true, true};
  settings.OutputRow = {1, 6};
  TAlarmRois rois{};
  for (int row = 1; row <= kAlarmRows; ++row) {
    auto& roi = rois[static_cast<std::size_t>(row - 1)];
    if (row % 5 == 1)
      continue; // gross 1 and delta 1 watch "Overall"
    roi = {true, false, 100 * row, 100 * row + 350, "ROI"};
  }
  TAlarmInput input;
  input.Rois = &rois;
  input.ChannelCount = core::kMaxChannels;
  input.Now = [] { return std::string("2026-12-14 12:00:00"); };
  std::array<double, core::kMaxChannels> counts{};
  for (int c = 0; c < core::kMaxChannels; ++c)
    counts[static_cast<std::size_t>(c)] = static_cast<double>((c * 7919) % 13);
  for (int i = 0; i < 12; ++i) { // a full history and delta alarms past their warm-up
    PushUpdate(*alarms, counts, 1.0);
    EvaluateAlarms(*alarms, settings, input);
  }
  const long long before = gAllocations.load();
  long long runs = 0;
  for (auto _ : state) {
    PushUpdate(*alarms, counts, 1.0);
    auto outcome = EvaluateAlarms(*alarms, settings, input);
    benchmark::DoNotOptimize(outcome);
    ++runs;
  }
  state.counters["allocations"] = static_cast<double>(gAllocations.load() - before);
  state.counters["log lines"] = static_cast<double>(alarms->Log.size());
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_EvaluateAlarmsTenAlarms8Sec)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
