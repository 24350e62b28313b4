// "Find &Peaks" on a 4096-channel spectrum, preparation, baseline and evaluation included: a simulated
// Eu-152 measurement, and the worst case of pure noise searched at the lowest Sensitivity.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/peak_search.h"

namespace {

using namespace zelk::analysis;

constexpr double kGain = 0.4; // keV per channel

zelk::core::TEnergyCalibration Linear() {
  zelk::core::TEnergyCalibration calibration;
  calibration.LinearSlope = kGain;
  calibration.LinearFitQuality = 1;
  calibration.HasLinear = true;
  calibration.UseLinear = true;
  return calibration;
}

// Eu-152 lines (keV, relative intensity) with FWHM 0.6·√keV keV on a falling continuum, 1 h, Poisson noise.
zelk::core::TSpectrum Eu152() {
  const double lines[][2] = {{121.78, 28.53},  {244.70, 7.55},   {344.28, 26.59}, {411.12, 2.24},
                             {443.96, 3.12},   {778.90, 12.93},  {867.38, 4.23},  {964.08, 14.51},
                             {1085.84, 10.11}, {1112.08, 13.67}, {1408.01, 20.87}};
  zelk::core::TSpectrum spectrum;
  spectrum.RealTimeSec = 3600;
  std::mt19937 random(152);
  for (int c = 0; c < 4095; ++c) {
    double mean = 4000 * std::exp(-c / 700.0) + 150 * std::exp(-c / 3000.0) + 36;
    for (const auto& line : lines) {
      const double area = 1.5e6 * line[1] / 28.53 * std::pow(line[0] / 121.78, -0.8);
      const double sigma = 0.6 * std::sqrt(line[0]) / 2.355 / kGain;
      const double x = c - line[0] / kGain;
      mean += area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-x * x / (2 * sigma * sigma));
    }
    std::poisson_distribution<long long> counts(mean);
    spectrum.Counts[c] = static_cast<double>(counts(random));
  }
  return spectrum;
}

// A flat spectrum of 100 counts per channel, Poisson noise only.
zelk::core::TSpectrum Noise() {
  zelk::core::TSpectrum spectrum;
  spectrum.RealTimeSec = 600;
  std::mt19937 random(7);
  std::poisson_distribution<long long> counts(100);
  for (int c = 0; c < 4095; ++c)
    spectrum.Counts[c] = static_cast<double>(counts(random));
  return spectrum;
}

const std::vector<TSearchEntry>& Library() {
  static const std::vector<TSearchEntry> library = {{"Eu-152", "121.78", "344.28", 28.53, 0.2853},
                                                    {"Cs-137", "661.657", "661.657", 85.1, 0.851},
                                                    {"Co-60", "1332.492", "1173.228", 99.98, 0.9998}};
  return library;
}

void Run(benchmark::State& state, const zelk::core::TSpectrum& spectrum, double sensitivity, double significance) {
  TPeakSearchInput input;
  input.Slot1 = &spectrum;
  input.RealTimeSec = spectrum.RealTimeSec;
  input.Calibration = Linear();
  input.SearchTable = &Library();
  input.Settings.Sensitivity = sensitivity;
  input.Settings.Significance = significance;
  input.Settings.Width.UseShape = false;
  input.Settings.Width.SqrtToFwhm = 0.6 / std::sqrt(kGain);
  size_t peaks = 0;
  for (auto _ : state) {
    const TPeakSearchResult result = FindPeaks(input);
    peaks = result.Peaks.size();
    benchmark::DoNotOptimize(result.Peaks.data());
  }
  state.counters["peaks"] = static_cast<double>(peaks);
}

void BM_FindPeaksEu152(benchmark::State& state) {
  Run(state, Eu152(), 1.0, 5);
}
BENCHMARK(BM_FindPeaksEu152)->Unit(benchmark::kMicrosecond);

void BM_FindPeaksNoiseLowestSensitivity(benchmark::State& state) {
  Run(state, Noise(), 0.001, static_cast<double>(state.range(0)));
}
// With "Significance" 0 every noise peak that passes the screening is evaluated and kept.
BENCHMARK(BM_FindPeaksNoiseLowestSensitivity)->ArgName("significance")->Arg(5)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
