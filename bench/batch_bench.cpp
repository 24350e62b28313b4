// zelk-analyse's work on one spectrum file: a 4096-channel USF file read as "Load Spectrum to Live..." reads
// it, "Find Peaks" with its report, the library-based identification with the shipped ZELKLib.lib and its
// report, and the ROI-based activities of 20 ROIs with their report, by one worker on one core.
//
// With ZELK_BATCH_BENCH_DIR set, the spectrum, the shape calibration and the ROI set with its efficiency
// files are also left in that folder, for timing the program over many copies of the file.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "batch/batch_worker.h"
#include "controller_rig.h"
#include "support/nai_shape.h"

namespace {

using namespace zelk;
namespace fs = std::filesystem;

void FillMixture(core::TSpectrum& s) {
  s.Counts.fill(0);
  const auto peak = [](double c, double centre, double area, double sigma) {
    return area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-0.5 * std::pow((c - centre) / sigma, 2));
  };
  for (int c = 20; c < 4096; ++c)
    s.Counts[static_cast<std::size_t>(c)] = std::round(400.0 * std::exp(-c / 300.0) + peak(c, 300, 40000, 9.55) +
                                                        peak(c, 528.8, 15000, 13.4) + peak(c, 600, 13000, 14.0));
  s.RealTimeSec = 600;
}

struct Fixture {
  workstation::Rig rig;
  fs::path folder;
  batch::TBatchOptions options;
  std::unique_ptr<batch::TBatchWorker> worker;

  Fixture() {
    auto& ctl = *rig.ctl;
    const char* keep = std::getenv("ZELK_BATCH_BENCH_DIR");
    folder = keep ? fs::path(keep) : rig.home.Path() / "bench";
    fs::create_directories(folder);
    analysis::TCalibrationSlots slots{};
    slots[0] = {"661.66", "300"}; // keV, channel: the shape calibration's channels
    slots[1] = {"1332.49", "600"};
    ctl.OpenEnergyCalibration();
    (void)ctl.PerformEnergyCalibration(slots, false);
    ctl.EndEnergyCalibration(slots);
    FillMixture(rig.ws().Slot(1).Spectrum);
    // 20 ROIs: the Cs-137 peak with a known activity, 19 more along the spectrum taking its efficiency.
    for (int n = 1; n <= 20; ++n) {
      const int start = n == 1 ? 290 : 700 + 150 * n;
      ctl.SelectRoi(n);
      ctl.EditRoiName("ROI " + std::to_string(n));
      ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::Start);
      ctl.SetRoiEdgeAtChannel(start);
      ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::End);
      ctl.SetRoiEdgeAtChannel(start + 25);
    }
    const fs::path set = folder / "bench20.roi";
    rig.p.prompts.files = {set.string()};
    (void)ctl.SaveRoiSet();
    ctl.SetRoiNuclide(1, "Cs-137");
    ctl.SetRoiLine(1, "661.7 keV @ 85.1%");
    ctl.StoreRoiActivity(1, "1", 2);
    for (int n = 2; n <= 20; ++n) {
      ctl.SetRoiNuclide(n, "Eu-152");
      ctl.SetRoiLine(n, "344.3 keV @ 26.6%");
      ctl.SetRoiUnknown(n, true);
    }
    rig.p.prompts.answers = {platform::PromptAnswer::Yes, platform::PromptAnswer::Yes};
    if (!ctl.CalibrateRoiEfficiencies())
      std::fprintf(stderr, "the ROI efficiency calibration failed\n");
    // The efficiency files beside the set, where the batch program takes them from.
    for (const auto& e : fs::directory_iterator(rig.ws().Paths.CalFiles))
      if (e.path().filename().string().rfind("bench20", 0) == 0)
        fs::copy_file(e.path(), folder / e.path().filename(), fs::copy_options::overwrite_existing);
    (void)ctl.SaveSpectrumTo(1, folder / "mix4096.usf");
    zelk::testing::WriteNaiShape(fs::path(ZELK_SOURCE_DIR) / "tests/data/shape/golden_3points.ush", folder / "shape.ush");
    options.Shape = folder / "shape.ush";
    options.RoiSet = set;
    options.Paths = {folder / "mix4096.usf"};
    auto started = batch::TBatchWorker::Start(options);
    if (!started)
      std::fprintf(stderr, "%s\n", started.Message().c_str());
    else
      worker = std::move(started).Value();
  }
};

void BM_AnalyseOneFile(benchmark::State& state) {
  static Fixture f;
  if (!f.worker) {
    state.SkipWithError("the worker did not start");
    return;
  }
  std::size_t reports = 0;
  for (auto _ : state) {
    auto result = f.worker->Analyse(f.folder / "mix4096.usf", "mix4096.usf");
    if (!result) {
      state.SkipWithError(result.Message().c_str());
      return;
    }
    reports = result.Value().Reports.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["reports"] = static_cast<double>(reports);
}
BENCHMARK(BM_AnalyseOneFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
