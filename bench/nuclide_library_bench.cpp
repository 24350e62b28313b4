// Loading the shipped default library, as at start-up and on "Refresh Library".
#include <benchmark/benchmark.h>

#include <filesystem>

#include "analysis/nuclide_library.h"

namespace {

const std::filesystem::path kDefaultLibrary = std::filesystem::path(ZELK_SOURCE_DIR) / "data/Library/ZELKLib.lib";

void BM_LoadDefaultLibrary(benchmark::State& state) {
  for (auto _ : state) {
    auto load = zelk::analysis::LoadNuclideLibraryFile(kDefaultLibrary);
    if (!load.Opened) {
      state.SkipWithError("default library missing");
      break;
    }
    benchmark::DoNotOptimize(load.Library.SearchTable.data());
  }
}
BENCHMARK(BM_LoadDefaultLibrary)->Unit(benchmark::kMicrosecond);

} // namespace
