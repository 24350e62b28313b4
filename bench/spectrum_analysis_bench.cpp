// Spectrum operations: the preparation of a 4096-channel spectrum (net spectrum, smoothing, second
// derivative, baseline) and the evaluation of 50 found peaks, one of them of 10^7 counts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/spectrum_analysis.h"

namespace {

using namespace zelk::analysis;

// A falling continuum with lines and Poisson noise, 600 s.
zelk::core::TSpectrum Measured() {
  zelk::core::TSpectrum spectrum;
  spectrum.RealTimeSec = 600;
  std::mt19937 random(3);
  const double lines[][3] = {{122, 4000, 4},   {300, 5000, 6},   {662, 20000, 9}, {1173, 6000, 11},
                             {1332, 5500, 12}, {1460, 8000, 13}, {2614, 2500, 17}};
  for (int c = 0; c < 4095; ++c) {
    double mean = 2000 * std::exp(-c / 900.0) + 20;
    for (const auto& line : lines)
      mean += line[1] * std::exp(-(c - line[0]) * (c - line[0]) / (2 * line[2] * line[2]));
    std::poisson_distribution<long long> counts(mean);
    spectrum.Counts[c] = static_cast<double>(counts(random));
  }
  return spectrum;
}

void BM_PrepareSpectrumAnalysis4096(benchmark::State& state) {
  zelk::core::TSpectrum spectrum = Measured();
  TChannelArray rate = ZeroChannels();
  for (int c = 0; c < 4096; ++c)
    rate[c] = 0.2 * std::exp(-c / 1500.0);
  const TSpectrumAnalysisInput input{&spectrum, nullptr, spectrum.RealTimeSec, &rate, 1.0, 10, 0.5};
  const bool reuse = state.range(0) != 0; // the workstation keeps its work arrays from run to run
  TSpectrumAnalysis kept;
  int regions = 0;
  double step = 1;
  for (auto _ : state) {
    // A live spectrum: a count arrives between two preparations, so none of them is skipped as unchanged.
    spectrum.Counts[2000] += step;
    step = -step;
    if (reuse) {
      PrepareSpectrumAnalysis(input, kept);
      regions = kept.BaselineRegionCount;
      benchmark::DoNotOptimize(kept.Baseline.data());
    } else {
      const TSpectrumAnalysis analysis = PrepareSpectrumAnalysis(input);
      regions = analysis.BaselineRegionCount;
      benchmark::DoNotOptimize(analysis.Baseline.data());
    }
  }
  state.counters["regions"] = regions;
}
BENCHMARK(BM_PrepareSpectrumAnalysis4096)->ArgName("reuse")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// 50 peaks on a line of 50 counts per channel, every 80 channels; the one at channel 2000 holds 10^7 counts.
void BM_EvaluatePeaks50(benchmark::State& state) {
  TChannelArray s = ZeroChannels(), b = ZeroChannels();
  std::vector<TPeak> peaks;
  for (int c = 0; c < 4096; ++c)
    s[c] = b[c] = 50;
  for (int k = 0; k < 50; ++k) {
    const int centre = 40 + 80 * k;
    const double sigma = 4;
    const double area = centre == 2000 ? 1e7 : 5000;
    for (int c = centre - 20; c <= centre + 20; ++c)
      s[c] += area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
    TPeak peak;
    peak.CentroidChn = centre;
    peak.CentroidKeV = centre * 0.7;
    peak.ChnStart = centre - 12;
    peak.ChnEnd = centre + 12;
    peaks.push_back(peak);
  }
  TPeakEvaluationInput input;
  input.Smoothed = &s;
  input.Baseline = &b;
  input.RealTimeSec = 600;
  input.Significance = 0;
  input.Width.UseShape = false;
  input.Width.SqrtToFwhm = 4 * 2.355 / std::sqrt(2000.0); // σ = 4 channels at the large peak
  std::vector<TPeak> work;
  work.reserve(peaks.size());
  for (auto _ : state) {
    state.PauseTiming();
    work = peaks;
    state.ResumeTiming();
    EvaluatePeaks(work, input);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_EvaluatePeaks50)->Unit(benchmark::kMicrosecond);

} // namespace
