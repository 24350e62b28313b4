#pragma once
// The FWHM calibration: the simple resolution model TFwhmModel kept in detector columns 44 and 45,
// the measurement of one peak of slot 1 (SmoothGrowingWindow, Measure, Refresh), the texts of the window's
// entries and labels and the title and footer lines of the "Resolution Report" picture. The window only shows
// what these give; the workstation controller keeps the state between commands.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edition.h"
#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::analysis {

// FWHM (keV) at E keV = SqrtToFwhmMultiplier × √E; a peak region is FwhmToPeakMultiplier × FWHM wide.
struct TFwhmModel {
  double SqrtToFwhmMultiplier = 1;
  double FwhmToPeakMultiplier = 2.35;
};

inline constexpr std::string_view kDefaultSqrtToFwhmText = "1";
inline constexpr std::string_view kOpeningFwhmToPeakText = "3.5"; // the window fills an empty column 45
inline constexpr std::string_view kStoredFwhmToPeakText = "2.35"; // "Shape Cal" fills an empty entry
// The peak-width multiplier entry accepts these, bounds included; its steps are whole thousandths.
inline constexpr double kMinPeakWidthMultiplier = 0.001;
inline constexpr double kMaxPeakWidthMultiplier = 100;

inline constexpr std::string_view kFwhmCaption = "FWHM and Shape Calibration";
inline constexpr std::string_view kFwhmInstructions =
    "Double click on a well defined peak, then use the four grouped buttons below to adjust the peak area (or "
    "type a new value in the box).";
inline constexpr std::string_view kFwhmFinishLine = "Press \"Shape Cal.\" when finished.";
inline constexpr std::string_view kShapeCalWhileEnergyCalMessage =
    "Cannot perform Shape Calibration while Energy Calibration Window is open.";
inline constexpr std::string_view kShapeCalWithoutEnergyCalMessage =
    "Cannot perform Shape Calibration until Energy Calibration has been completed!";
inline constexpr std::string_view kEnergyCalWhileShapeCalMessage =
    "Cannot perform Energy Calibration while Shape Calibration Window is open.";
inline constexpr std::string_view kShapeCalOfflineMessage =
    "MCA is offline.  This shape calibration will exist for the current session only.";
// Refusals of this implementation (the Part leaves these cases open; see fwhm_calibration.cpp).
inline constexpr std::string_view kPeakOutsideSpectrumMessage = "Peak must be within spectrum!";
inline constexpr std::string_view kPeakAtOrBelowZeroMessage =
    "The peak lies at or below 0 keV: its resolution cannot be measured.  Double click on a peak above 0 keV.";
inline constexpr std::string_view kBadSqrtMultiplierMessage =
    "The Sqrt-to-FWHM multiplier must be a number above 0.  Measure a well defined peak before \"Shape Cal\"; "
    "the stored calibration is unchanged.";
inline constexpr std::string_view kBadPeakWidthMessage =
    "The peak width multiplier must be a number from 0.001 to 100.  The stored calibration is unchanged.";

// SmoothGrowingWindow: a moving average whose odd width W grows with the channel (W = the last odd value of
// round-half-even(√i / 4), at least 1), clipped at 0 and N − 2 but always divided by W; the last channel is
// copied. Entries at or above channelCount are 0.
std::array<double, core::kMaxChannels> SmoothGrowingWindow(const std::array<double, core::kMaxChannels>& input,
                                                           int channelCount);

// The state of the window between commands (slot 1 only).
struct TFwhmMeasurement {
  int PickedChannel = 0;
  double PickedKeV = 0; // the entered peak energy
  int CentroidChannel = 0;
  double CentroidKeV = 0;
  int HalfLeft = 0, HalfRight = 0;
  int RegionLeft = 0, RegionRight = 0;
  double FwhmKeV = 0;
  double ResolutionFraction = 0;
  std::array<double, core::kMaxChannels> Smoothed{};
  std::array<double, core::kMaxChannels> Net{};
  double GrossSum = 0, NetSum = 0;
  int ChannelCount = core::kMaxChannels;
  bool Measured = false;
};

struct TFwhmPick {
  double Channel = 0; // the double-click's channel (any real; refused outside the spectrum)
  // slot 1's counts; in the dual-analyser mode also slot 2's (the first estimate uses their sum and no
  // refresh runs: the window keeps the first estimate).
  const core::TSpectrum* Slot1 = nullptr;
  const core::TSpectrum* Slot2 = nullptr;
  core::TEnergyCalibration Calibration;
};

// Measure with the peak-width multiplier P: a peak outside the spectrum or at or below 0
// keV is refused. Gives the measurement after its refreshes and the new square-root multiplier.
struct TFwhmMeasured {
  TFwhmMeasurement Measurement;
  double SqrtToFwhm = 1; // the entry's new value (m of the first estimate in the dual-analyser mode)
};
Result<TFwhmMeasured> MeasureFwhm(const TFwhmPick& pick, double peakWidth);

// Refresh with square-root multiplier m and peak-width multiplier P: region, net, half
// maximum, sums. Gives the entry's new square-root multiplier (1 when it cannot be computed).
double RefreshFwhm(TFwhmMeasurement& measurement, const core::TEnergyCalibration& calibration, double sqrtToFwhm,
                   double peakWidth);

// ---- the texts of the window

// "Centroid energy = 661.700 keV (chn 1323)".
std::string CentroidLabel(const TFwhmMeasurement& m);
// "Resolution = 1.234 keV, 0.19%".
std::string ResolutionLabel(const TFwhmMeasurement& m);
// The square-root multiplier entry: six significant digits ("0.91234"); never a non-finite text.
std::string SqrtMultiplierText(double value);
// The entry's value: a finite number above 0; nothing otherwise.
std::optional<double> ParseSqrtMultiplier(std::string_view text);
// The peak-width entry's value within 0.001 .. 100; nothing for an empty, unreadable or out-of-range text.
std::optional<double> ParsePeakWidth(std::string_view text);
// One of the four width buttons: the entry's value (an empty entry counts as 2.35) changed by
// deltaThousandths thousandths, in whole thousandths so that decimal steps add exactly (3.5 + 3 × 0.01 gives
// "3.53"), held within 0.001 .. 100.
std::string StepPeakWidth(std::string_view text, int deltaThousandths);
inline constexpr int kSmallStep = 10;  // ±0.01
inline constexpr int kLargeStep = 100; // ±0.1

// ---- the detector row

// Opening: an empty column 44 gets "1", an empty column 45 "3.5". True when a cell was filled.
bool FillFwhmDefaults(core::TDetector& row);
// "Shape Cal": the entries into columns 44 and 45 (an empty entry gives "1" / "2.35"). A square-root
// multiplier that is not a number above 0 (a flat region measures 0) or a peak width outside 0.001 .. 100 is
// refused and the row keeps its model. Gives the model stored.
Result<TFwhmModel> StoreFwhmModel(core::TDetector& row, std::string_view sqrtText, std::string_view peakWidthText);

// ---- the report picture

// The settings of the report (section "Values" of the settings file).
struct TFwhmReportSettings {
  bool Net = true;                   // "chkNet": the markers and the picture show net counts
  bool Hardware = true;              // "chkZELKHardware"
  bool McaData = true;               // "chkZELKData"
  bool DetInfo = true;               // "chkDetInfo"
  bool Sums = true;                  // "chkSums"
  bool Comment = true;               // "chkComment"
  std::string CommentText = "Howdy"; // "memComment", lines separated by '\n'
  bool operator==(const TFwhmReportSettings&) const = default;
};

// What the window shows: the two entries, the two labels, whether a peak has been measured (the controls
// beyond the report settings enabled) and the report settings.
struct TFwhmWindowState {
  bool Shown = false;
  bool Measured = false;
  std::string SqrtText;      // the square-root multiplier entry
  std::string PeakWidthText; // the peak-width multiplier entry
  std::string CentroidLabel;
  std::string ResolutionLabel;
  TFwhmReportSettings Report;
};

struct TFwhmReportInput {
  const TFwhmMeasurement* Measurement = nullptr;
  TFwhmReportSettings Settings;
  int EditionCode = 0;              // 1 BRIX, 2 KOVA, anything else ZELK-II
  std::string AnalyserSerial;       // slot 1
  core::TDetector Detector;         // slot 1's selected row
  core::THardwareSettings Hardware; // slot 1's
  double RealTimeSec = 0;           // slot 1's elapsed real time
};

// What the report picture draws, in keV: the smoothed counts over the main display's range, the peak region and
// the bars at the centroid and the half-maximum channels.
struct TFwhmPictureData {
  std::vector<double> X, Y;
  std::vector<double> RegionX, RegionY;
  std::vector<std::pair<double, double>> Bars; // energy, height
  double XFrom = 0, XTo = 1;
};

struct TFwhmReportLines {
  std::vector<std::string> Title;
  std::vector<std::string> Footer;
  int Height = 400; // 400, and 14 more for each line after the first title line
};
TFwhmReportLines FwhmReportLines(const TFwhmReportInput& input);
// The picture's height for a number of title and footer lines.
int FwhmReportHeight(std::size_t titleLines, std::size_t footerLines);

// The comment box in the settings file ("memComment"): one line, with "\n" for a line break and "\\" for a
// backslash (a settings value cannot hold a line break).
inline constexpr std::string_view kFwhmCommentKey = "memComment";
std::string EncodeCommentValue(std::string_view comment);
std::string DecodeCommentValue(std::string_view value);

} // namespace zelk::analysis
