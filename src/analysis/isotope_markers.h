#pragma once
// The isotope line markers of the spectrum displays and the "Nuclide Data" grid: the enabled lines of the
// nuclide chosen in the selector, placed by the energy calibration.
#include <functional>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "core/measurement_record.h"

namespace zelk::analysis {

// "Yield": the yield in percent; "Full": 100; "Eff x": yield x the ROI efficiency at the line's channel x a
// factor.
enum class TMarkerHeight { Yield, Full, EfficiencyTimes };

struct TMarkerHeightRule {
  TMarkerHeight Mode = TMarkerHeight::Yield;
  std::function<double(double channel)> EfficiencyAtChannel; // "Eff x" only; none: the yield
  double Factor = 10;                                        // "Eff x" only, 0..100
};

struct TIsotopeMarker {
  double Channel = 0; // KeVToChannel of the energy
  double KeV = 0;
  double Height = 0;  // yield in percent, or 100
  std::string Label;  // the "Nuclide Data" energy text with its mark
};

// "661.657³": the energy followed by "¹" (primary line only), "²" (secondary only) or "³" (both).
std::string MarkedEnergyText(const TNuclideLine& line);

// The markers of a nuclide's enabled lines, in file order. None without a linear calibration (HasLinear), for
// an unknown name, or a library that cannot be read as blocks.
std::vector<TIsotopeMarker> IsotopeMarkers(const TNuclideLibrary& library, const std::string& nuclide,
                                           const core::TEnergyCalibration& calibration, int channelCount,
                                           TMarkerHeight height);
std::vector<TIsotopeMarker> IsotopeMarkers(const TNuclideLibrary& library, const std::string& nuclide,
                                           const core::TEnergyCalibration& calibration, int channelCount,
                                           const TMarkerHeightRule& height);

struct TNuclideData {
  std::string Name;
  std::string HalfLifeText; // "T½: " + half-life + " " + unit
  struct TRow {
    std::string Energy; // with its mark
    std::string Yield;
    std::string Comment;
  };
  std::vector<TRow> Rows; // the enabled lines in file order
};
// Nothing for an unknown name.
std::optional<TNuclideData> NuclideDataOf(const TNuclideLibrary& library, const std::string& nuclide);

} // namespace zelk::analysis
