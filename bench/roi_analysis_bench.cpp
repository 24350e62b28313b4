// The ROI analysis of 50 ROIs on a 4096-channel spectrum with a background spectrum: with the spectrum
// preparation it runs first (net spectrum, smoothing, second derivative, baseline), the ROI part alone (the
// numbers of the activity table) and the texts of the whole table;
// and the ROI-based activity report of the 50 ROIs in all eight units, built and written as rich text.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/edition.h"
#include "files/number_format.h"
#include "roi/roi_analysis.h"
#include "roi/roi_reports.h"

namespace {

using namespace zelk;
using namespace zelk::roi;

constexpr int kChannels = 4096;
constexpr double kRealTime = 600;
// The background is counted for twice the spectrum's time, and its rate below is its counts
// divided by 1200 s.
constexpr double kBackgroundTime = 1200;

// Preparation and Input keep pointers to this object's own members (Spectrum, BackgroundRate, Set,
// Efficiencies), so a copy or move would leave them pointing at the original.
struct BenchData {
  core::TSpectrum Spectrum;
  std::vector<double> Counts = std::vector<double>(kChannels);
  std::vector<double> Background = std::vector<double>(kChannels);
  analysis::TChannelArray BackgroundRate = analysis::ZeroChannels();
  TRoiSet Set;
  files::TextTable Efficiencies;
  analysis::TSpectrumAnalysisInput Preparation;
  TRoiAnalysisInput Input;

  BenchData() {
    // Only channels 0 to 4094 are written; channel 4095 of Counts and Background keeps the zero
    // the vectors start with.
    for (int i = 0; i < kChannels - 1; ++i) {
      double value = 200.0 * std::exp(-i / 900.0) + 5.0;
      for (int p = 0; p < 50; ++p) {
        // Fifty Gaussians of height 300 and sigma 4 channels sit at 60 + 79p, the last at channel
        // 3931. At channel 60 the value is floor(200 + 5 + 300) = 505, since the peaks 79 channels
        // away add almost nothing.
        const double d = (i - (60.0 + 79.0 * p)) / 4.0;
        value += 300.0 * std::exp(-d * d / 2.0);
      }
      const auto c = static_cast<size_t>(i);
      Counts[c] = std::floor(value);
      Background[c] = std::floor(80.0 * std::exp(-i / 900.0) + 3.0);
      BackgroundRate[c] = Background[c] / kBackgroundTime;
      Spectrum.Counts[c] = Counts[c];
    }
    Spectrum.ChannelCount = kChannels;
    Spectrum.RealTimeSec = kRealTime;
    for (int r = 1; r <= kMaxRois; ++r) {
      TRoi& roi = Set.Rois[static_cast<size_t>(r - 1)];
      // Each ROI is centred on peak r − 1 and spans ±10 channels, about ±2.5 sigma. At 0.75 keV
      // per channel ROI 1 covers channels 50 to 70, or 37.5 to 52.5 keV.
      const int centre = 60 + 79 * (r - 1);
      roi.Name = "Peak #" + std::to_string(r);
      roi.StartChannel = std::to_string(centre - 10);
      roi.EndChannel = std::to_string(centre + 10);
      roi.StartKeV = files::FormatGeneral((centre - 10) * 0.75, 4);
      roi.EndKeV = files::FormatGeneral((centre + 10) * 0.75, 4);
      Efficiencies.SetCell(kEffNuclide, r, "Cs-137");
      Efficiencies.SetCell(kEffLine, r, "661.7 keV @ 85.1%");
      // Efficiencies fall with r, so ROIs give different activities: r = 10 gives 0.05 / 2 = 0.025
      // stripped and 0.03 unstripped.
      Efficiencies.SetCell(kEffStripped, r, files::FormatShortest(0.05 / (1 + r / 10.0)));
      Efficiencies.SetCell(kEffUnstripped, r, files::FormatShortest(0.06 / (1 + r / 10.0)));
    }
    Set.EfficiencyLoaded = true;
    Preparation.Slot1 = &Spectrum;
    Preparation.RealTimeSec = kRealTime;
    Preparation.BackgroundRate = &BackgroundRate;
    Input.Set = &Set;
    Input.Counts = Counts;
    Input.Background = TRoiBackground{Background, kBackgroundTime};
    Input.RealTimeSec = kRealTime;
    Input.Efficiencies = &Efficiencies;
    Input.Options = {true, false, true, false};
  }
};

void BM_AnalyseRoisWithPreparation(benchmark::State& state) {
  BenchData data;
  analysis::TSpectrumAnalysis work;
  TRoiActivityTable table = EmptyActivityTable();
  double step = 1;
  for (auto _ : state) {
    // A live spectrum: a count arrives between two analyses, so the preparation runs every time.
    data.Spectrum.Counts[2000] += step;
    // The sign flips on each pass, so channel 2000 goes back and forth between two values instead
    // of climbing over millions of iterations.
    step = -step;
    const auto result = PrepareAndAnalyseRois(data.Preparation, data.Input, work, table);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_AnalyseRoisWithPreparation)->Unit(benchmark::kMicrosecond);

void BM_AnalyseRoisAlone(benchmark::State& state) {
  BenchData data;
  // The preparation runs once before timing, and its smoothed net spectrum is handed over so that
  // the loop times AnalyseRois alone.
  const auto prepared = analysis::PrepareSpectrumAnalysis(data.Preparation);
  data.Input.SmoothedNet = prepared.SmoothedNet;
  TRoiActivityTable table = EmptyActivityTable();
  for (auto _ : state) {
    const auto result = AnalyseRois(data.Input, table);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_AnalyseRoisAlone)->Unit(benchmark::kMicrosecond);

// The texts of every cell of the 50 ROIs, as the panel and the reports read them.
void BM_ActivityTableTexts(benchmark::State& state) {
  BenchData data;
  const auto prepared = analysis::PrepareSpectrumAnalysis(data.Preparation);
  data.Input.SmoothedNet = prepared.SmoothedNet;
  TRoiActivityTable table = EmptyActivityTable();
  // The table is filled once, so each pass only formats numbers that are already computed.
  AnalyseRois(data.Input, table);
  for (auto _ : state) {
    files::TextTable texts = table.Texts();
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_ActivityTableTexts)->Unit(benchmark::kMicrosecond);

void BM_ActivityReportAllUnitsAsRtf(benchmark::State& state) {
  BenchData data;
  const auto prepared = analysis::PrepareSpectrumAnalysis(data.Preparation);
  data.Input.SmoothedNet = prepared.SmoothedNet;
  TRoiActivityTable table = EmptyActivityTable();
  TRoiReportInput report;
  // This one call both fills the table and gives the outcome that the report reads alongside it.
  report.Analysis = AnalyseRois(data.Input, table).Outcome;
  report.Set = &data.Set;
  report.Efficiencies = &data.Efficiencies;
  report.Header.Edition = *core::EditionFromTitle("ZELK-II MCA");
  report.Header.CountingTime = "600";
  report.Header.CountingTimeSec = kRealTime;
  report.Header.UseSampleQuantity = true;
  report.Header.SampleQuantity = "250";
  report.Header.SampleQuantityUnit = "g";
  report.BackgroundLoaded = true;
  report.Options = data.Input.Options;
  // Eight flags, all set, so the report carries the ROIs in every unit.
  report.Units = {true, true, true, true, true, true, true, true};
  size_t lines = 0;
  for (auto _ : state) {
    const TRoiReport built = BuildActivityRoiReport(report, table);
    std::string bytes = WriteRtf(built.Document);
    lines = built.Document.Paragraphs.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ActivityReportAllUnitsAsRtf)->Unit(benchmark::kMicrosecond);

} // namespace
