#pragma once
// Spectra, libraries and shape calibrations for the tests of the library-based identification: Gaussian lines
// on a flat continuum, active-line tables written as the library file gives them, and a shape calibration of
// FWHM proportional to the channel with a flat efficiency.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/library_analysis.h"
#include "analysis/nuclide_library.h"
#include "analysis/shape_calibration.h"
#include "analysis/spectrum_analysis.h"
#include "core/measurement_record.h"
#include "files/number_format.h"
#include "support/calibrations.h"

namespace zelk::testing {

struct TTestLine {
  std::string Energy; // field 4
  std::string Yield;  // field 5
  bool Primary = false;
};

struct TTestNuclide {
  std::string Name;
  std::vector<TTestLine> Lines;
};

// The active lines of enabled nuclides: a nuclide row ("11") followed by its enabled lines ("1").
inline std::vector<analysis::TLibraryRow> ActiveLinesOf(const std::vector<TTestNuclide>& nuclides) {
  std::vector<analysis::TLibraryRow> rows;
  for (const auto& n : nuclides) {
    rows.push_back({n.Name, "11", "30.05", "years", "Cs", "0", "0"});
    for (const auto& line : n.Lines)
      rows.push_back({n.Name, "1", "", line.Energy, line.Yield, line.Primary ? "1" : "0", "0"});
  }
  return rows;
}

// FWHM = fraction × channel at every channel; the absolute efficiency `efficiency` everywhere.
inline analysis::TShapeCalibration ProportionalShape(double fraction, double efficiency) {
  analysis::TShapeCalibration shape = analysis::EmptyShapeCalibration();
  shape.FwhmA = fraction;
  shape.FwhmB = 0;
  namespace sc = analysis::shape_column;
  shape.Table.SetCell(sc::kCentroidChn, 1, "100");
  shape.Table.SetCell(sc::kAbsEff, 1, files::FormatShortest(efficiency));
  shape.Table.SetCell(sc::kCentroidChn, 2, "3000");
  shape.Table.SetCell(sc::kAbsEff, 2, files::FormatShortest(efficiency));
  shape.ShapeCalValid = true;
  return shape;
}

// A flat continuum with Gaussian lines (area in counts, centre and FWHM in channels) over channelCount
// channels of a full channel array.
struct TTestPeak {
  double Centre;
  double Fwhm;
  double Area;
};
inline analysis::TChannelArray FlatWithPeaks(double continuum, const std::vector<TTestPeak>& peaks,
                                             int channelCount = core::kMaxChannels) {
  analysis::TChannelArray counts(static_cast<std::size_t>(core::kMaxChannels), 0.0);
  for (int c = 0; c < channelCount; ++c) {
    double v = continuum;
    for (const auto& p : peaks) {
      const double sigma = p.Fwhm / 2.355;
      const double d = c - p.Centre;
      v += p.Area * std::exp(-d * d / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * std::numbers::pi));
    }
    counts[static_cast<std::size_t>(c)] = v;
  }
  return counts;
}

// A spectrum at 1 keV per channel, FWHM 5 % of the channel, efficiency 10 %, 600 s, with a library to try.
struct TLibraryRig {
  core::TEnergyCalibration Energy = LinearCalibration(1.0);
  analysis::TShapeCalibration Shape = ProportionalShape(0.05, 0.1);
  analysis::TChannelArray Net = analysis::ZeroChannels();
  analysis::TChannelArray Rate; // background counts per second per channel; empty: none
  analysis::TChannelArray Smoothed = analysis::ZeroChannels();
  std::vector<analysis::TLibraryRow> Lines;
  int Channels = core::kMaxChannels;
  double Time = 600;

  Result<analysis::TLibraryAnalysis> Analyse(analysis::TLibraryAnalysisSettings settings = {}) {
    analysis::TLibraryAnalysisInput in;
    in.Net = &Net;
    in.BackgroundRate = Rate.empty() ? nullptr : &Rate;
    in.ChannelCount = Channels;
    in.RealTimeSec = Time;
    in.ActiveLines = &Lines;
    in.Energy = &Energy;
    in.Shape = &Shape;
    in.Settings = settings;
    return analysis::AnalyseLibraryLines(in, Smoothed);
  }
};

} // namespace zelk::testing
