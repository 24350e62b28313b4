// Reading and writing a spectrum-sized grid file: 4096 rows of 3 columns, counts in fixed-4 in
// column 0, labels and values in columns 1 and 2 of the first 62 rows (the shape of a USF file).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "files/grid_file.h"
#include "files/number_format.h"

namespace {

using zelk::files::TextTable;

TextTable SpectrumLikeTable() {
  TextTable table(3, 4096);
  for (int ch = 0; ch < 4096; ++ch) {
    // A falling continuum with a peak, as counts of a real spectrum look.
    const double counts = 20000.0 * std::exp(-ch / 900.0) + 15000.0 * std::exp(-0.5 * std::pow((ch - 1800) / 12.0, 2));
    table.SetCell(0, ch, zelk::files::FormatFixed(counts, 4));
  }
  for (int row = 0; row < 62; ++row) {
    table.SetCell(1, row, row % 7 == 3 ? "Detector, NaI 3\"x3\"" : "Label " + std::to_string(row) + " (\xC2\xB5S)");
    table.SetCell(2, row, row % 5 == 0 ? "" : zelk::files::FormatShortest(row * 1.25e-3));
  }
  return table;
}

void BM_WriteGridText(benchmark::State& state) {
  const TextTable table = SpectrumLikeTable();
  for (auto _ : state) {
    std::string bytes = zelk::files::WriteGridText(table);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteGridText)->Unit(benchmark::kMicrosecond);

void BM_ReadGridText(benchmark::State& state) {
  const std::string bytes = zelk::files::WriteGridText(SpectrumLikeTable());
  for (auto _ : state) {
    TextTable table = zelk::files::ReadGridText(bytes);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_ReadGridText)->Unit(benchmark::kMicrosecond);

// The counts column of a spectrum in fixed-4, as a spectrum file is filled before writing.
void BM_FormatFixedCounts(benchmark::State& state) {
  for (auto _ : state) {
    for (int ch = 0; ch < 4096; ++ch) {
      std::string text = zelk::files::FormatFixed(ch * 3.0625 + 0.00005, 4);
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_FormatFixedCounts)->Unit(benchmark::kMicrosecond);

} // namespace
