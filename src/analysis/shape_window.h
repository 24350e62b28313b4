#pragma once
// The table work of the "Shape and Efficiency Calibration" window, on the window's own copy of the shape
// calibration table: a found peak picked into a slot and measured, and the slots' entries written into the
// table, their efficiencies computed and the points put in channel order before the models are fitted.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/calibration_peak.h"
#include "analysis/shape_calibration.h"
#include "analysis/spectrum_analysis.h"
#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::analysis {

inline constexpr std::string_view kNoFoundPeaksMessage =
    "No \"found peaks\" in spectrum! Perform peak search first.";
inline constexpr std::string_view kNoPeakInRegionMessage = "No valid peak found in region selected! Please try again.";

// A double click at channel p picks into slot k (1..9) the first found peak whose area holds p strictly
// between the channels of its start and end energies: row k receives its centroid, its copied fields and the
// measurement of MeasureCalibrationPeak on the smoothed spectrum of the last peak search. Refused with the
// message, the table unchanged, when there are no found peaks, none holds p, or the peak cannot be measured.
Status PickCalibrationPeak(files::TextTable& table, int slot, std::span<const TPeak> peaks, double p,
                           std::span<const double> smoothed, const core::TEnergyCalibration& calibration);

// What one slot's controls hold when "Shape Cal" writes them into its row.
struct TCalibrationSlotEntry {
  std::string Nuclide;
  std::string Line; // "<keV> keV @ <yield>%", empty when none is chosen
  std::string CorrectedActivity;
  std::string HalfLifeDays;
  bool DecayCorrected = false;
  std::string CertDate;
  std::string CertifiedActivity;
};

struct TShapeCalEntries {
  std::array<TCalibrationSlotEntry, kShapeCalPointCount> Slots;
  std::string UnitText;       // the unit list's text
  double UnitDpmFactor = 1;   // dpm per unit
  std::string CountTime;      // slot 1's elapsed real time, as shown
  std::string BackgroundTime; // the background spectrum's counting time
};

// "Shape Cal" up to the fit: every slot's row receives its entries ("keV" the line's text before "keV",
// "yield" its percent after "@ " without the last character, as a fraction, an empty text counting as 0;
// "as dpm" the corrected activity times the unit's factor, the text itself for dpm); every point with a net
// count rate gets "peak eff" = net cpm / dpm and "Abs eff" = "peak eff" / yield; the points are put in
// channel order with empty slots last. A point whose efficiency has no number (an activity, yield or net rate
// that is not a number, a dpm or yield of 0) is refused naming its slot, the table unchanged.
Status FillShapeCalPoints(files::TextTable& table, const TShapeCalEntries& entries);

} // namespace zelk::analysis
