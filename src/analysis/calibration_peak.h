#pragma once
// Numbers of one calibration peak of the shape and efficiency calibration window: the Gaussian area of a peak
// found by the window's stepwise search, and the decay-corrected activity of its source.
#include <optional>
#include <span>
#include <string_view>

#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::analysis {

// What the measurement of a picked calibration peak starts from: the found peak's numbers as the table row
// holds them.
struct TCalibrationPeakInput {
  int Centroid = 0;           // "Centroid chn"
  double CentroidKeV = 0;     // "Centroid keV"
  double CenterHeight = 0;    // "Center height": the smoothed spectrum at the centroid
  int LeftEdge = 0;           // "Left edge chn"
  int RightEdge = 0;          // "Right edge chn"
  double ComptonStartChn = 0; // "Cmpt Strt Chn"
  double ComptonStartHt = 0;  // "Cmpt Strt Ht"
  double ComptonEndChn = 0;   // "Cmpt End Chn"
  double ComptonEndHt = 0;    // "Cmpt End Ht"
};

struct TCalibrationPeakShape {
  double Slope = 0;  // "Baseline Slope (m)"
  double Offset = 0; // "Baseline Offset (b)"
  int Left = 0;      // half-maximum channels
  int Right = 0;
  double Sd = 0;          // "SD", channels
  double FwhmKeV = 0;     // "FWHM (keV)"
  double FwhmDecimal = 0; // "FWHM (decimal)"
  double Area = 0;        // "Peak net"
};

inline constexpr std::string_view kFlatBaselineMessage =
    "The peak's baseline starts and ends on the same channel: its slope cannot be measured.  Please pick another "
    "peak.";
inline constexpr std::string_view kNoHalfWidthMessage =
    "The peak has no width at half its height above the baseline: its shape cannot be measured.  Please pick "
    "another peak.";
inline constexpr std::string_view kPeakAtZeroKeVMessage =
    "The peak lies at or below 0 keV: its resolution cannot be measured.  Please pick another peak.";

// Measures a picked peak on the smoothed spectrum S of the last peak search: the straight baseline through
// the Compton start and end points; the height H above it at the centroid; the half-maximum channels L (going
// down from the centroid to the left edge, the first with baseline + H/2 ≥ S) and R (going up to the right
// edge, one below the first such channel), a side without such a channel counting as channel 0; SD = (R − L)
// / 2.355, the FWHM in keV between L and R and as a fraction of the centroid energy; the area by the stepwise
// search. Refused with a message, changing nothing, when the baseline has no width, R − L is not above 0, the
// centroid is at or below 0 keV, or the area cannot be found. Channels outside S are never read.
Result<TCalibrationPeakShape> MeasureCalibrationPeak(const TCalibrationPeakInput& peak, std::span<const double> smoothed,
                                                     const core::TEnergyCalibration& calibration);

// The area G of a Gaussian of height H above its baseline and standard deviation SD channels, as the
// calibration window finds it by steps, with g0 = 1 / (SD √(2π)) the peak of a unit-area Gaussian: from 0, up by
// 10 until H ≤ G·g0; down by 1 until H ≥ G·g0 or G·g0 ≤ 0; up by 0.1 until H ≤ G·g0; down by 0.01 until
// H ≥ G·g0 or G·g0 ≤ 0 (each phase at least one step). The result is that of the literal steps bit for bit:
// the tens are counted in closed form, the other phases (at most eleven steps each) replayed. Nothing when H or
// SD is not finite, SD is not above 0, or the tens would count beyond what a double holds exactly: the literal
// steps would never end there.
std::optional<double> StepwiseGaussianArea(double height, double sd);

// A half-life in days from its library value and unit ("seconds", "minutes", "hours", "days", "years"; a year
// of 365.25 days); nothing for another unit or a value that is not a finite number above 0.
std::optional<double> HalfLifeDays(double value, std::string_view unit);

// A certificate's date-time in the form the workstation writes, "yyyy-mm-dd hh:nn:ss", from that form (the time
// optional) or from the month-first form older calibration files hold, "m/d/yyyy[ h:nn[:ss][ AM|PM]]"; nothing
// for any other text or an invalid date or time.
std::optional<std::string> CertificateDateTimeText(std::string_view text);

// The whole day of a date-time text (either form above) as a day number (days since 1970-01-01); nothing for a
// text that is not a valid date. The decay correction counts whole days: the day of the acquisition's start
// minus the day of the certificate.
std::optional<long long> DayNumber(std::string_view dateTimeText);

// The activity `days` after its certification: certified × exp(−ln 2 × days / half-life in days). Nothing when
// the half-life is not a finite number above 0.
std::optional<double> DecayCorrectedActivity(double certified, double days, double halfLifeDays);

} // namespace zelk::analysis
