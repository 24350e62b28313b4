// N42 to USF conversion: reading the document and building the USF text, in memory and file to file.
// Inputs: the handheld-form fixture of 1024 channels, and the shared synthetic 4096-channel file with
// counted zeroes (read in place; skipped when the shared folder is absent).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "converter/conversion.h"
#include "converter/n42_reading.h"
#include "converter/usf_export.h"
#include "files/atomic_file.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::converter;

const fs::path kHandheld = fs::path(ZELK_SOURCE_DIR) / "tests" / "data" / "n42" / "handheld_1024.n42";
const fs::path kSynthetic =
    fs::path(ZELK_SOURCE_DIR) / ".." / "shared" / "data" / "spectra" / "synthetic" / "synth4096_cz.n42";

void InMemory(benchmark::State& state, const fs::path& path) {
  const auto bytes = zelk::files::ReadWholeFile(path);
  if (!bytes) {
    state.SkipWithError("input file missing");
    return;
  }
  for (auto _ : state) {
    auto read = ReadN42Text(bytes.Value());
    auto usf = BuildUsfLines(read.Value().Spectra[0].Reading, "2026-01-03 08:00:00");
    std::string out = UsfBytes(usf.Value().Lines);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Handheld1024InMemory(benchmark::State& state) {
  InMemory(state, kHandheld);
}
void BM_Synthetic4096InMemory(benchmark::State& state) {
  InMemory(state, kSynthetic);
}

void BM_Synthetic4096FileToFile(benchmark::State& state) {
  if (!fs::exists(kSynthetic)) {
    state.SkipWithError("input file missing");
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "zelk-n42-bench-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  for (auto _ : state) {
    auto read = ReadN42File(kSynthetic);
    auto written = WriteUsfFiles(read.Value(), folder / "synth.n42", {}, "2026-01-03 08:00:00");
    benchmark::DoNotOptimize(written);
  }
  fs::remove_all(folder);
}

} // namespace

BENCHMARK(BM_Handheld1024InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Synthetic4096InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Synthetic4096FileToFile)->Unit(benchmark::kMicrosecond);
