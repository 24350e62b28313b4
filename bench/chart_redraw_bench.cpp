// A full display update of the four-analyser layout: four spectrum charts of 4096 channels each
// recompute their curves and replot, and the window is painted, as every acquisition tick does.
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless another platform is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QWidget>
#include <array>
#include <cmath>
#include <qcustomplot.h>

#include "core/display.h"
#include "core/ui/spectrum_chart.h"

namespace {

using namespace zelk::core;

QApplication& Application() {
  static int argc = 1;
  static char name[] = "bench_chart_redraw";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A Cs-137-like spectrum: low-energy rise, backscatter, Compton edge and the 662 keV photopeak.
TSpectrum SyntheticSpectrum(double scale) {
  TSpectrum spectrum;
  for (int c = 0; c < kMaxChannels; ++c) {
    const double e = c * 0.5;
    double v = 2000 * std::exp(-e / 150.0) + 20 + 9000 * std::exp(-0.5 * std::pow((e - 661.7) / 20, 2)) +
               400 * std::exp(-0.5 * std::pow((e - 184) / 20, 2));
    if (e < 477)
      v += 300 * (1 - 0.3 * e / 477);
    spectrum.Counts[static_cast<std::size_t>(c)] = std::round(v * scale);
  }
  return spectrum;
}

TEnergyCalibration HalfKeVPerChannel() {
  TEnergyCalibration calibration;
  calibration.LinearSlope = 0.5;
  calibration.LinearFitQuality = 1;
  calibration.HasLinear = true;
  return calibration;
}

void RunFourCharts(benchmark::State& bench, const TDisplayState& state) {
  Application();
  QWidget window;
  auto* grid = new QGridLayout(&window);
  std::array<ui::TSpectrumChart*, kSlotCount> charts{};
  for (int i = 0; i < kSlotCount; ++i) {
    charts[static_cast<std::size_t>(i)] = new ui::TSpectrumChart(i + 1, &window);
    grid->addWidget(charts[static_cast<std::size_t>(i)], i / 2, i % 2);
  }
  window.resize(1600, 900);
  window.show();
  QApplication::processEvents();

  std::array<TSpectrum, kSlotCount> spectra;
  for (int i = 0; i < kSlotCount; ++i)
    spectra[static_cast<std::size_t>(i)] = SyntheticSpectrum(1.0 + i);
  const auto calibration = HalfKeVPerChannel();
  int tick = 0;
  for (auto _ : bench) {
    ++tick;
    for (int i = 0; i < kSlotCount; ++i) {
      auto& spectrum = spectra[static_cast<std::size_t>(i)];
      // One second of new counts, as the acquisition tick adds them.
      for (int c = 0; c < kMaxChannels; c += 7)
        spectrum.Counts[static_cast<std::size_t>((c + tick) % kMaxChannels)] += 1;
      charts[static_cast<std::size_t>(i)]->Draw(spectrum, calibration, state, 1e6 + tick, 6e4);
    }
    QApplication::processEvents(); // paint the window
  }
  // QCustomPlot's own measure of one chart's replot, to show that the plots were really drawn.
  bench.counters["replot_ms"] = charts[0]->Plot()->replotTime(true);
}

void BM_FourChartsLinear(benchmark::State& bench) {
  RunFourCharts(bench, TDisplayState{});
}

void BM_FourChartsLogKeVSmoothed48(benchmark::State& bench) {
  TDisplayState state;
  state.LogYAxis = true;
  state.XAxis = TXAxisUnit::KeV;
  state.SmoothingFactor = 48;
  RunFourCharts(bench, state);
}

BENCHMARK(BM_FourChartsLinear)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FourChartsLogKeVSmoothed48)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
