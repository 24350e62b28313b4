// Multichannel scaling: one step that decodes a full second of the busiest analyser (50,000 bytes) and adds a
// point to a trace of a million points, and the chart file of a day of one-second points (86,400 rows).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "files/grid_file.h"
#include "mcs/mcs_files.h"
#include "mcs/mcs_run.h"

namespace {

using namespace zelk;

// A link that has a second's bytes ready at every read.
class SecondOfBytes final : public platform::SerialLink {
public:
  explicit SecondOfBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  Status Open(const std::string&, int) override { return Status::Success(); }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::string Device() const override { return "bench"; }
  Status SetBaudRate(int) override { return Status::Success(); }
  Status Write(std::string_view) override { return Status::Success(); }
  std::size_t BytesAvailable() override { return bytes_.size(); }
  // Read ignores the requested count and hands back the whole string every time, and
  // BytesAvailable always reports its size, so each step finds a full second waiting and decodes
  // the same 49,998 bytes.
  std::string Read(std::size_t) override { return bytes_; }
  void DiscardInput() override {}

private:
  std::string bytes_;
};

// SteadyMs returns whatever the benchmark has put in ms, so time moves only when the benchmark
// moves it; Now always returns the clock's epoch.
class StepClock final : public platform::Clock {
public:
  std::chrono::system_clock::time_point Now() const override { return {}; }
  long long SteadyMs() const override { return ms; }
  long long ms = 0;
};

// Wait returns at once, so a step never sleeps and only decoding and trace work is timed.
class NoWait final : public platform::Pacer {
public:
  void Wait(int) override {}
};

// Each event is three bytes: 0xFF, then a value from 1 to 4 in the high nibble over the top four
// bits of a 12-bit channel, then the channel's low eight bits. For example, channel 0xABC with a
// draw of 2 gives FF 3A BC. The fixed seed makes the bytes identical on every run.
std::string ThreeByteSecond() {
  std::mt19937 random(7);
  std::string bytes;
  // The loop stops once another event would pass 50,000 bytes, which leaves 16,666 events or
  // 49,998 bytes.
  while (bytes.size() + 3 <= 50000) {
    const int channel = static_cast<int>(random() % 4096);
    bytes += '\xFF';
    bytes += static_cast<char>((1 + random() % 4) << 4 | channel >> 8);
    bytes += static_cast<char>(channel & 0xFF);
  }
  return bytes;
}

void BM_McsStep50kIntoMillionPointTrace(benchmark::State& state) {
  SecondOfBytes link(ThreeByteSecond());
  StepClock clock;
  NoWait pacer;
  platform::BusyFlag busy;
  device::TLinkContext ctx{link, pacer, clock, busy};
  mcs::TMcsEnv env{&ctx, acquisition::TEventFormat::ThreeByte, 15, clock, pacer, {}, {}};
  mcs::TMcsSettings settings;
  settings.DwellTime = 1;
  mcs::TMcsRun run;
  run.Acquiring = true;
  // The trace is filled to a million points before timing, so each timed step appends to a trace
  // that is already large.
  for (long long x = 1; x <= 1000000; ++x)
    mcs::AddTracePoint(run, x, 16000, 1, mcs::TDataUnit::Counts);
  run.ElapsedSec = 1000000;
  // The clock starts at the same second as ElapsedSec, and each pass adds 1000 ms, one DwellTime
  // of 1 s, so the check below can demand exactly one new point per step.
  clock.ms = run.ElapsedSec * 1000;
  for (auto _ : state) {
    clock.ms += 1000;
    const auto result = mcs::McsStep(run, settings, env);
    benchmark::DoNotOptimize(result.PointAdded);
  }
  // Any step that added no point leaves the trace short of one million plus the iteration count.
  if (run.Trace.size() != 1000000 + static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a step added no point");
}
BENCHMARK(BM_McsStep50kIntoMillionPointTrace)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_McsChartFileOfADay(benchmark::State& state) {
  mcs::TMcsRun run;
  for (long long x = 1; x <= 86401; ++x)
    mcs::AddTracePoint(run, x, 1000 + x % 97, 1, mcs::TDataUnit::Cpm);
  run.StartText = "2026-01-01 00:00:00";
  run.StopText = "2026-01-02 00:00:01";
  // Every iteration overwrites the same file, and the file is removed after the loop.
  const auto path = std::filesystem::temp_directory_path() / "zelk_mcs_bench_chart.csv";
  for (auto _ : state) {
    const auto table = mcs::ChartTable(run, "");
    if (!mcs::WriteMcsCsv(path, table))
      state.SkipWithError("the chart file could not be written");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_McsChartFileOfADay)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace
