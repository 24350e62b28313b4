// The library-based identification with the shipped library on a 4096-channel spectrum as the monitoring
// cycle runs it silently (net spectrum, running mean, every enabled line, the compact table), and the whole
// chain of analyses on one spectrum: "Find Peaks" with its preparation and evaluation, the silent library
// analysis and the ROI analysis of 20 ROIs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/library_analysis.h"
#include "analysis/peak_search.h"
#include "files/number_format.h"
#include "roi/library_report.h"
#include "roi/roi_analysis.h"

namespace {

using namespace zelk;

// This is the calibration slope, so channel c lies at 0.4·c keV.
constexpr double kGain = 0.4; // keV per channel
// The counting time is one hour, in seconds.
constexpr double kRealTime = 3600;

// Everything is built once per benchmark, outside the timed loops.
struct BenchData {
  core::TSpectrum Spectrum;
  core::TEnergyCalibration Energy;
  analysis::TShapeCalibration Shape = analysis::EmptyShapeCalibration();
  analysis::TNuclideLibrary Library;
  roi::TRoiSet Set;
  files::TextTable Efficiencies;
  // These counts are a copy of the spectrum, handed to the ROI analysis.
  std::vector<double> Counts = std::vector<double>(core::kMaxChannels);

  BenchData() {
    Energy.LinearSlope = kGain;
    Energy.LinearFitQuality = 1;
    Energy.HasLinear = true;
    Energy.UseLinear = true;
    // Eu-152, Cs-137 and Co-60 lines with FWHM 0.6·√keV keV on a falling continuum, 1 h, Poisson noise.
    const double lines[][2] = {{121.78, 28.53},  {244.70, 7.55},    {344.28, 26.59}, {778.90, 12.93},
                               {964.08, 14.51},  {1112.08, 13.67},  {1408.01, 20.87}, {661.657, 40},
                               {1173.228, 20},   {1332.492, 20}};
    // The fixed seed 152 gives the same noisy spectrum on every run.
    std::mt19937 random(152);
    for (int c = 0; c < core::kMaxChannels - 1; ++c) {
      double mean = 4000 * std::exp(-c / 700.0) + 150 * std::exp(-c / 3000.0) + 36;
      for (const auto& line : lines) {
        // Areas scale with the yield relative to the 121.78 keV line and fall as energy^-0.8. The
        // 121.78 keV line gets 1.5e6 and the 661.657 keV line about 5.4e5.
        const double area = 1.5e6 * line[1] / 28.53 * std::pow(line[0] / 121.78, -0.8);
        // This is σ in channels. At 661.657 keV: FWHM 0.6·25.72 = 15.4 keV, σ = 6.55 keV, /0.4 =
        // 16.4 channels.
        const double sigma = 0.6 * std::sqrt(line[0]) / 2.355 / kGain;
        const double x = c - line[0] / kGain;
        mean += area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-x * x / (2 * sigma * sigma));
      }
      // Each channel is drawn from a Poisson distribution around its mean.
      std::poisson_distribution<long long> counts(mean);
      Spectrum.Counts[static_cast<std::size_t>(c)] = static_cast<double>(counts(random));
      Counts[static_cast<std::size_t>(c)] = Spectrum.Counts[static_cast<std::size_t>(c)];
    }
    Spectrum.RealTimeSec = kRealTime;
    // FWHM in channels = 0.6 √(0.4 c) / 0.4; the efficiency falls from 10 % to 1 %.
    Shape.FwhmB = 0.6 * std::sqrt(kGain) / kGain;
    namespace sc = analysis::shape_column;
    const double points[][2] = {{300, 0.1}, {1700, 0.03}, {3500, 0.01}};
    // Rows 1 to 3 hold the three centroid and efficiency points.
    for (int r = 1; r <= 3; ++r) {
      Shape.Table.SetCell(sc::kCentroidChn, r, files::FormatShortest(points[r - 1][0]));
      Shape.Table.SetCell(sc::kAbsEff, r, files::FormatShortest(points[r - 1][1]));
    }
    Shape.ShapeCalValid = true;
    const auto load =
        analysis::LoadNuclideLibraryFile(std::filesystem::path(ZELK_SOURCE_DIR) / "data" / "Library" / "ZELKLib.lib");
    // Everything below depends on the library, so a library that cannot be read stops the
    // benchmark.
    if (!load.Opened)
      throw std::runtime_error("the shipped library cannot be read");
    Library = load.Library;
    for (int r = 1; r <= 20; ++r) {
      roi::TRoi& roi = Set.Rois[static_cast<std::size_t>(r - 1)];
      // Centres run from 150 to 3760 in steps of 190. Each ROI spans 25 channels and takes the
      // same Cs-137 efficiencies.
      const int centre = 150 + 190 * (r - 1);
      roi.Name = "ROI " + std::to_string(r);
      roi.StartChannel = std::to_string(centre - 12);
      roi.EndChannel = std::to_string(centre + 12);
      Efficiencies.SetCell(roi::kEffNuclide, r, "Cs-137");
      Efficiencies.SetCell(roi::kEffLine, r, "661.7 keV @ 85.1%");
      Efficiencies.SetCell(roi::kEffStripped, r, "0.05");
      Efficiencies.SetCell(roi::kEffUnstripped, r, "0.06");
    }
    Set.EfficiencyLoaded = true;
  }
};

// The silent analysis as the workstation runs it; gives the number of identified nuclides.
int SilentLibraryAnalysis(const BenchData& data, analysis::TChannelArray& net, analysis::TChannelArray& smoothed,
                          roi::TLibraryCompactTable& table) {
  analysis::TSpectrumAnalysisInput netInput;
  netInput.Slot1 = &data.Spectrum;
  netInput.RealTimeSec = kRealTime;
  // The net spectrum is computed from the spectrum in slot 1.
  net = analysis::NetSpectrum(netInput);
  analysis::TLibraryAnalysisInput input;
  input.Net = &net;
  input.RealTimeSec = kRealTime;
  input.ActiveLines = &data.Library.ActiveLines;
  input.Energy = &data.Energy;
  input.Shape = &data.Shape;
  // smoothed is passed in and written back, and is reused across calls; Value() is taken
  // unchecked.
  auto result = analysis::AnalyseLibraryLines(input, smoothed);
  // The table is cleared so its rows do not pile up from one iteration to the next.
  table = {};
  roi::AddSilentResults(table, result.Value());
  return table.RowCount() - 1;
}

void BM_RunLibraryAnalysisSilent(benchmark::State& state) {
  const BenchData data;
  analysis::TChannelArray net;
  // smoothed starts at zero only once, before the first iteration.
  analysis::TChannelArray smoothed = analysis::ZeroChannels();
  roi::TLibraryCompactTable table;
  int identified = 0;
  for (auto _ : state) {
    identified = SilentLibraryAnalysis(data, net, smoothed, table);
    benchmark::DoNotOptimize(table);
  }
  state.counters["identified"] = identified;
  state.counters["nuclides"] = static_cast<double>(data.Library.EnabledNuclides.size());
}
BENCHMARK(BM_RunLibraryAnalysisSilent)->Unit(benchmark::kMicrosecond);

void BM_WholeChainOnOneSpectrum(benchmark::State& state) {
  const BenchData data;
  analysis::TPeakSearchInput search;
  search.Slot1 = &data.Spectrum;
  search.RealTimeSec = kRealTime;
  search.Calibration = data.Energy;
  search.SearchTable = &data.Library.SearchTable;
  search.Settings.Width.UseShape = true;
  search.Settings.Width.ShapeCalValid = true;
  // The peak widths come from the shape calibration, and the lambda holds data by reference.
  search.Settings.Width.FwhmAtChannel = [&](double c) { return analysis::FwhmAtChannel(data.Shape, c); };
  analysis::TChannelArray net;
  analysis::TChannelArray smoothed = analysis::ZeroChannels();
  roi::TLibraryCompactTable table;
  roi::TRoiActivityTable activities = roi::EmptyActivityTable();
  roi::TRoiAnalysisInput rois;
  rois.Set = &data.Set;
  rois.Counts = data.Counts;
  rois.RealTimeSec = kRealTime;
  rois.Efficiencies = &data.Efficiencies;
  rois.Options = {true, false, true, false};
  std::size_t peaks = 0;
  int identified = 0;
  for (auto _ : state) {
    const analysis::TPeakSearchResult found = analysis::FindPeaks(search);
    peaks = found.Peaks.size();
    identified = SilentLibraryAnalysis(data, net, smoothed, table);
    // The ROI analysis uses this iteration's smoothed net from FindPeaks, so the peak search has
    // to run first.
    rois.SmoothedNet = found.Analysis.SmoothedNet;
    const auto result = roi::AnalyseRois(rois, activities);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(activities);
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["identified"] = identified;
}
BENCHMARK(BM_WholeChainOnOneSpectrum)->Unit(benchmark::kMicrosecond);

} // namespace
