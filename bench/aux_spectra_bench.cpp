// Auxiliary spectra and the spreadsheet workbook on 4096 channels: loading a background from a spectrum
// file (read, parse, check, rates), the "Smooth Bkgd" mean, and the 512-row workbook (table and bytes,
// then the write through a temporary, fsync and rename).
// The folder is $ZELK_BENCH_DIR when set, else the system's temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "analysis/background.h"
#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"
#include "files/spreadsheet_export.h"
#include "files/usf/usf_file.h"
#include "files/xls_workbook.h"

namespace {

namespace fs = std::filesystem;
// Every table, array and workbook here has this many channels.
constexpr int kN = 4096;

// Each call makes a new, empty folder, so runs cannot see each other's files; the benchmark that
// asked for it removes it again.
fs::path BenchFolder() {
  const char* dir = std::getenv("ZELK_BENCH_DIR");
  // An empty ZELK_BENCH_DIR counts as unset. mkdtemp replaces the XXXXXX in place, which is why
  // the pattern is a writable std::string.
  std::string pattern =
      ((dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::temp_directory_path()) / "zelk-aux-bench-XXXXXX";
  // Without a folder no benchmark can run, so the process stops here.
  if (::mkdtemp(pattern.data()) == nullptr)
    std::abort();
  return pattern;
}

// The same five texts go into both the file's detector column and the detector handed to the load,
// so the two agree.
const char* const kDetector[5] = {"Bicron 3M3/3", "SN-4471", "Lab 2, shelf A", "1.5", "m"};

// Column 0 holds the counts in fixed-4; columns 1 and 2 hold labels and values. Channel 1 gives
// 1000 + 37 + 0.25, written as "1037.2500".
zelk::files::TextTable SpectrumFileTable() {
  zelk::files::TextTable t(3, kN);
  for (int c = 0; c < kN; ++c)
    t.SetCell(0, c, zelk::files::FormatFixed(1000.0 + (c * 37) % 5000 + 0.25 * (c % 4), 4));
  for (int c = 0; c < 5; ++c) {
    // The detector texts go in rows 1 to 5, one row per text.
    t.SetCell(1, 1 + c, "Detector column:");
    t.SetCell(2, 1 + c, kDetector[c]);
  }
  // Row 15 gives a counting time of 3600 s, and row 39 the channel count, which equals kN.
  t.SetCell(1, 15, "Counting Time (sec):");
  t.SetCell(2, 15, "3600");
  t.SetCell(1, 39, "Number of Channels:");
  t.SetCell(2, 39, "4096");
  return t;
}

zelk::core::TDetector Detector() {
  zelk::core::TDetector d;
  for (int c = 0; c < 5; ++c)
    d.SetText(c, kDetector[c]);
  return d;
}

// The file is written once, outside the timed loop; each iteration then reads, parses and prepares
// it.
void BM_BackgroundLoadFromFile(benchmark::State& state) {
  const fs::path folder = BenchFolder();
  const fs::path file = folder / "bkg.usf";
  if (!zelk::files::WriteGridFile(file, SpectrumFileTable()).Ok)
    std::abort();
  const auto detector = Detector();
  for (auto _ : state) {
    const auto bytes = zelk::files::ReadWholeFile(file);
    // Value() is taken unchecked, so a failed read is not caught here.
    const auto table = zelk::usf::ReadSpectrumTable(bytes.Value());
    auto loaded = zelk::analysis::PrepareBackgroundLoad(table, file.string(), detector, kN, nullptr);
    if (!loaded.Ok())
      state.SkipWithError("load refused");
    benchmark::DoNotOptimize(loaded);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_BackgroundLoadFromFile)->Unit(benchmark::kMicrosecond);

// This is the same preparation without file I/O; the gap to the benchmark above is the cost of
// reading and parsing.
void BM_BackgroundPrepareFromTable(benchmark::State& state) {
  const auto table = SpectrumFileTable();
  const auto detector = Detector();
  for (auto _ : state) {
    auto loaded = zelk::analysis::PrepareBackgroundLoad(table, "bkg.usf", detector, kN, nullptr);
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_BackgroundPrepareFromTable)->Unit(benchmark::kMicrosecond);

void BM_SmoothBkgd(benchmark::State& state) {
  std::array<double, kN> rates{};
  // The rates repeat every 17 channels, from 0.10 to 0.26.
  for (int c = 0; c < kN; ++c)
    rates[c] = 0.1 + (c % 17) * 0.01;
  for (auto _ : state) {
    auto out = zelk::analysis::SmoothBackgroundRates(rates, kN);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SmoothBkgd)->Unit(benchmark::kMicrosecond);

// Channel 200 gives 7400 % 5000 = 2400.
std::array<double, kN> Counts() {
  std::array<double, kN> counts{};
  for (int c = 0; c < kN; ++c)
    counts[c] = (c * 37) % 5000;
  return counts;
}

// The table and the workbook bytes are built in memory only, with nothing written.
void BM_Workbook512Build(benchmark::State& state) {
  const auto counts = Counts();
  const auto usf = SpectrumFileTable();
  for (auto _ : state) {
    const auto table = zelk::files::Build512RowWorkbookTable(
        counts, [](double ch) { return -5 + 0.33 * ch; }, usf);
    auto bytes = zelk::files::BuildXlsWorkbook(table, "Spectrum");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_Workbook512Build)->Unit(benchmark::kMicrosecond);

// Every iteration writes over the same Spectrum.xls in one folder.
void BM_Workbook512Write(benchmark::State& state) {
  const fs::path folder = BenchFolder();
  const auto counts = Counts();
  const auto usf = SpectrumFileTable();
  for (auto _ : state) {
    const auto table = zelk::files::Build512RowWorkbookTable(
        counts, [](double ch) { return -5 + 0.33 * ch; }, usf);
    if (!zelk::files::WriteXlsWorkbook(folder / "Spectrum.xls", table, "Spectrum").Ok)
      state.SkipWithError("write failed");
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_Workbook512Write)->Unit(benchmark::kMicrosecond);

} // namespace
