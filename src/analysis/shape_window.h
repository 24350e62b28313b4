#pragma once
// The table work of the "Shape and Efficiency Calibration" window, on the window's own copy of the shape
// calibration table: a found peak picked into a slot and measured, and the slots' entries written into the
// table, their efficiencies computed and the points put in channel order before the models are fitted.
#include <array>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/calibration_peak.h"
#include "analysis/nuclide_library.h"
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
// "as dpm" the corrected activity times the unit's factor, the text itself for dpm, empty when the activity is
// no number); every point with a net
// count rate gets "peak eff" = net cpm / dpm and "Abs eff" = "peak eff" / yield; the points are put in
// channel order with empty slots last. A point whose efficiency has no number (an activity, yield or net rate
// that is not a number, a dpm or yield of 0) is refused naming its slot, the table unchanged.
Status FillShapeCalPoints(files::TextTable& table, const TShapeCalEntries& entries);

// ---- the window's controls, as the workstation keeps them ----

inline constexpr std::string_view kShapeCalWithoutPeakSearchMessage =
    "Cannot perform Shape calibration unless a current Peak Search is displayed!";
inline constexpr std::string_view kShapeEffReportNotFoundMessage = "Efficiency Report not found.";
inline constexpr std::string_view kClearAllShapeCalQuestion =
    "This will completely clear all shape calibration data.  Are you sure you want to do this?";
std::string ClearSelectedShapeCalQuestion(int slot);

// One slot's entry controls.
struct TShapeSlotControls {
  std::string Nuclide;                // empty: none chosen
  std::vector<std::string> Lines;     // the nuclide's line list
  std::string Line;                   // the chosen line, "<keV> keV @ <yield>%"
  std::string CertifiedActivity;      // as entered
  bool DecayCorrected = false;        // "DK"
  std::string CertDate;               // "yyyy-mm-dd hh:nn:ss"
  std::string CorrectedActivity;      // read-only
  std::string HalfLifeDays;           // read-only
  bool operator==(const TShapeSlotControls&) const = default;
};

enum class TShapeChartView { Fwhm, Efficiency };

// What the "Shape and Efficiency Calibration" window shows; the window's copy of the table is kept beside it.
struct TShapeWindowState {
  bool Shown = false;
  std::vector<std::string> Nuclides; // the enabled library nuclides, every slot's list
  std::array<TShapeSlotControls, kShapeCalPointCount> Slots{};
  int UnitIndex = 0;    // into the activity units dpm .. GBq
  int SelectedSlot = 1; // 1..9
  bool ShapeCalEnabled = false;
  bool LabelsEnabled = false;
  bool CancelEnabled = false;
  std::string CentroidLabel = "Centroid energy = (no data)";
  std::string FwhmLabel = "FWHM = (no data)";
  TShapeChartView View = TShapeChartView::Fwhm;
  bool Diagnostics = false; // the table and the four diagnostic buttons shown
};

// A library line as the line list shows it: the energy and the yield in percent, four significant digits each.
std::string ShapeLineText(double energyKeV, double yieldPct);
// The line list of a nuclide: its enabled lines in file order; empty for a nuclide the library does not hold.
std::vector<std::string> ShapeLineList(const std::vector<TNuclide>& nuclides, std::string_view name);

// The two labels of a slot's row: "Centroid energy = <keV, 3 decimals> keV" and "FWHM = <keV, 3 decimals> keV,
// <percent, 2 decimals>%"; "(no data)" for a row without a centroid.
std::pair<std::string, std::string> ShapeSlotLabels(const files::TextTable& table, int slot);

// The slot's controls as a row of the table gives them (nuclide, line, corrected and certified activity,
// half-life, "DK" exactly when "DK Corr?" is "1", the certificate date when the cell is not empty, else
// keepDate). The line list is left to the caller.
TShapeSlotControls ShapeSlotFromRow(const files::TextTable& table, int slot, const std::string& keepDate);

// The decay correction of a slot with a nuclide chosen. With "DK" set the half-life comes from the library
// (shown in days) and, for a certified activity above 0, the corrected activity is certified × exp(−ln 2 × d /
// half-life), d the whole days from the certificate's day to the acquisition start's day. Without "DK" the
// corrected activity is the certified activity as entered. A correction that has no number (no half-life in
// the library, no acquisition start or certificate date to count days from) leaves the corrected activity
// empty, so that "Shape Cal" refuses the slot instead of using a wrong activity.
void CorrectSlotActivity(TShapeSlotControls& slot, const std::vector<TNuclide>& nuclides,
                         std::string_view acquisitionStart);

// ---- the calibration chart ----

struct TShapeChartCurve {
  std::string Name;
  std::vector<double> X, Y;
};

struct TShapeChartData {
  std::string Title;    // first title line
  std::string Subtitle; // second title line
  std::string XLabel, YLabel;
  double XFrom = 0, XTo = 0; // fixed horizontal range; XFrom == XTo: fit to the data
  TShapeChartCurve Points;   // the measured points, drawn as markers
  std::array<TShapeChartCurve, 2> Curves; // red, then green
  std::array<std::string, 2> Caption;    // two lines under the chart
};

// The FWHM view: the points (channel, FWHM in channels) and the two models over channels 1 .. channels − 1.
TShapeChartData ShapeFwhmChart(const TShapeCalibration& calibration, int channels);
// The efficiency view: the points (keV, absolute efficiency) and the two efficiency models over the channels
// drawn at their energies; the power curve only above the first point's channel where the energy is positive.
TShapeChartData ShapeEfficiencyChart(const TShapeCalibration& calibration, const core::TEnergyCalibration& energy,
                                     int channels);
// The equations as the report and the captions write them.
std::string FwhmSqrtEquation(const TShapeCalibration& calibration);  // "y = x(a + bx^-0.5), Fit=R²"
std::string FwhmQuadEquation(const TShapeCalibration& calibration);  // "y = q0 + q1x + q2x², Fit=R²"
std::string EffQuadEquation(const TShapeCalibration& calibration);   // "y = e0 + e1x + e2x², Fit=R²"
std::string EffPowerEquation(const TShapeCalibration& calibration);  // "Y = A*X^B"
std::string EffPowerFit(const TShapeCalibration& calibration);       // ", fit = R²"

// The main display's markers of a slot's row: the bar at the centroid, the baseline across the peak region and
// the fitted Gaussian over the baseline from centroid − 3 SD to centroid + 3 SD. Empty for a row without a
// centroid or with cells that are not numbers.
struct TShapeMarkers {
  std::vector<std::pair<double, double>> Bar;      // (channel, height) once
  std::vector<std::pair<double, double>> Baseline; // its two ends
  std::vector<std::pair<double, double>> Gaussian; // at the whole channels, counts
};
TShapeMarkers ShapeSlotMarkers(const files::TextTable& table, int slot);

} // namespace zelk::analysis
