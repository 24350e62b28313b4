// Saving and loading a 4096-channel USF spectrum file, the whole operation as the windows call it:
// building the table, the grid text, the write through a temporary, fsync and rename; reading, checking
// and committing into the workstation (offline path: detector, settings, counts, calibration recompute).
// The folder is $ZELK_BENCH_DIR when set, else the system's temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/edition.h"
#include "files/grid_file.h"
#include "files/usf/usf_file.h"

namespace {

namespace fs = std::filesystem;
namespace col = zelk::core::detector_column;

// mkdtemp replaces the XXXXXX in place, so each call makes a new, unique folder. An empty
// ZELK_BENCH_DIR counts as unset. Failure aborts the whole run, because no benchmark can proceed
// without the folder.
fs::path BenchFolder() {
  const char* dir = std::getenv("ZELK_BENCH_DIR");
  std::string pattern = ((dir != nullptr && *dir != '\0') ? fs::path(dir) : fs::temp_directory_path()) /
                        "zelk-usf-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    std::abort();
  return pattern;
}

// Builds slot 1 with one detector row, three calibration points and a fit order of 2. Each count
// is a floored continuum-plus-peak value plus (ch % 8) * 0.125, so channel 13, for example, ends
// in .625 and the counts carry fractions.
zelk::core::TWorkstation SpectrumWorkstation(const fs::path& root) {
  zelk::core::TWorkstation ws;
  ws.Edition = *zelk::core::EditionFromTitle(zelk::core::kDeliverableTitle);
  ws.Paths = zelk::core::WorkingPathsUnder(root);
  auto& slot = ws.Slot(1);
  slot.SerialNumber = "210042";
  auto& d = slot.Detectors.emplace_back();
  const char* texts[] = {"Bicron 3M3/3", "SN-4471", "Lab 2, shelf A", "1.5", "m", "1", "750", "1000", "2", "127", "3", "50", "0"};
  // texts has 13 entries, so this loop relies on col::kAdcChannels being at most 12.
  for (int c = 0; c <= col::kAdcChannels; ++c)
    d.SetText(c, texts[c]);
  d.SetText(col::kFirstCalibrationChannel, "95");
  d.SetText(col::kFirstCalibrationEnergy, "32.89");
  d.SetText(col::kFirstCalibrationChannel + 1, "1850");
  d.SetText(col::kFirstCalibrationEnergy + 1, "661.7");
  d.SetText(col::kFirstCalibrationChannel + 2, "4020");
  d.SetText(col::kFirstCalibrationEnergy + 2, "1460.8");
  d.SetText(col::kEnergyFitOrder, "2");
  slot.Spectrum.ChannelCount = 4096;
  for (int ch = 0; ch < 4096; ++ch)
    slot.Spectrum.Counts[ch] = std::floor(20000.0 * std::exp(-ch / 900.0) +
                                          15000.0 * std::exp(-0.5 * std::pow((ch - 1800) / 12.0, 2))) +
                               (ch % 8) * 0.125;
  slot.Spectrum.RealTimeSec = 600;
  ws.Sample.Description = "Soil, site 4";
  return ws;
}

void BM_SaveSpectrumFile4096(benchmark::State& state) {
  const fs::path folder = BenchFolder();
  zelk::core::TWorkstation ws = SpectrumWorkstation(folder);
  zelk::usf::TSaveOptions options;
  // A fixed zero time point is saved instead of the current time.
  options.SavedAt = std::chrono::system_clock::time_point{};
  const fs::path path = folder / "bench.usf";
  for (auto _ : state) {
    // Every iteration overwrites the same path. A failure marks the run as skipped but does not
    // stop the loop.
    if (!zelk::usf::SaveSpectrumFile(ws, 1, path, options))
      state.SkipWithError("save failed");
  }
  // The error_code overload keeps cleanup from throwing if the folder cannot be removed.
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_SaveSpectrumFile4096)->Unit(benchmark::kMillisecond);

void BM_LoadSpectrumFile4096(benchmark::State& state) {
  const fs::path folder = BenchFolder();
  zelk::core::TWorkstation source = SpectrumWorkstation(folder);
  const fs::path path = folder / "bench.usf";
  // The file is written once, before timing starts, and with default options. Without it there is
  // nothing to load, so failure aborts.
  if (!zelk::usf::SaveSpectrumFile(source, 1, path, {}))
    std::abort();
  zelk::core::TWorkstation ws = SpectrumWorkstation(folder);
  // A second workstation from the same builder receives the load. OfflineMode makes the load take
  // the offline commit path.
  ws.Settings.Options.OfflineMode = true;
  for (auto _ : state) {
    // Every iteration loads into the same workstation, so each commit overwrites the previous one.
    auto loaded = zelk::usf::LoadSpectrumFile(ws, 1, path, {});
    if (!loaded)
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
}
BENCHMARK(BM_LoadSpectrumFile4096)->Unit(benchmark::kMillisecond);

// The parts of a save without the file system: building the table and its bytes.
void BM_BuildSpectrumText4096(benchmark::State& state) {
  // The root only supplies path values. This benchmark never touches the disk.
  zelk::core::TWorkstation ws = SpectrumWorkstation("/nonexistent");
  zelk::usf::TSaveOptions options;
  options.SavedAt = std::chrono::system_clock::time_point{};
  for (auto _ : state) {
    std::string bytes = zelk::files::WriteGridText(zelk::usf::BuildSpectrumTable(ws, 1, options));
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_BuildSpectrumText4096)->Unit(benchmark::kMillisecond);

} // namespace
