#pragma once
// The spectrum display as logic: the display smoothing, the plotted series of a chart (threshold,
// axis unit, axis ends, vertical range), the cursor read-out texts, the zoom gesture of a dragged
// box and the display state kept in the settings file. The chart widget only shows what comes back.
#include <span>
#include <string>
#include <vector>

#include "core/app_settings.h"
#include "core/measurement_record.h"

namespace zelk::core {

// The smoothing factors of the side panel; any other factor draws the counts unsmoothed.
inline constexpr int kSmoothingFactors[] = {1, 8, 16, 24, 36, 48};
bool IsDisplaySmoothingFactor(int factor);

// Display smoothing of the first channelCount entries of s (the source: the slot's counts) into a
// new curve of channelCount values, without background subtraction:
//   1: unchanged.
//   8: 3-channel mean for c = 1 .. N-3.
//   16: channel 1 the 3-channel mean, c = 2 .. N-3 the 5-channel mean.
//   24: channel 1 the 3-channel, channel 2 the 5-channel and c = 3 .. N-4 the 7-channel mean.
//   36: a window whose width w is the latest odd round(sqrt(j)) for j <= c; the sum over the window
//       cut at 0 and N-2 is divided by w (also where cut); the last channel keeps s.
//   48: the resolution-width mean (half width trunc(sqrt(c) x e / 2), e = max(N / 4096, 0.25)) for
//       F < c <= G-2 counting only channels below N-2; c <= F keeps s; G-1 .. N-2 repeat d[G-2];
//       F = trunc(sqrt(N) x e / 2), G = N - trunc(sqrt(N) / 2).
// Channels outside these ranges keep s. channelCount is limited to 0 .. min(s.size(), 4096).
// With "Show Background Subtracted" the source is BackgroundSubtracted(...) and the same smoothing
// applies to it.
std::vector<double> SmoothForDisplay(std::span<const double> s, int channelCount, int factor);

// "Show Background Subtracted": the counts of each channel less T x the background rate of that channel (T the
// spectrum's real time, the rates in counts per second); channels without a rate keep their counts.
TSpectrum BackgroundSubtracted(const TSpectrum& spectrum, std::span<const double> rates);

enum class TXAxisUnit { Channels, KeV, MeV };
enum class TSpectrumStyle { Line, Bars, Pixels };

struct TDisplayColours {
  TColour Background = 0x000000;
  TColour MainSpectrum = 0xFFFFFF;
  TColour StaticSpectrum = 0x00FF00;
  TColour Roi = 0x0000FF;
  TColour SelectedRoi = 0xFF00FF;
  TColour IsotopeLines = 0x0000FF;
  TColour FoundPeaks = 0x00FF00;
  TColour Label = 0xFFFFFF; // axis labels and titles
  TColour Grid = 0x353535;
  bool operator==(const TDisplayColours&) const = default;
};

// The horizontal scale of the charts (the developer's hidden "Sqrt X Axis" and "Quadratic X axis"):
// the square root spreads the low channels (low energies) over more of the chart, the square the high ones.
enum class TXAxisScale { Linear, Sqrt, Quadratic };

// A value of the axis unit (channel, keV, MeV) as a position on the chart, and back. The reference is the
// axis end: it stays where it is, as does 0; negative values (energies below the offset) keep their sign.
double WarpAxis(double x, TXAxisScale scale, double reference);
double UnwarpAxis(double position, TXAxisScale scale, double reference);

// The display state of the program (one for all charts).
struct TDisplayState {
  int SmoothingFactor = 1;     // 1, 8, 16, 24, 36 or 48
  double DigitalThreshold = 0; // channels below it are drawn as zero
  TXAxisUnit XAxis = TXAxisUnit::Channels;
  TXAxisScale XScale = TXAxisScale::Linear;
  bool LogYAxis = false;
  bool LogRightAxis = false; // the side panel's "Log": the right axes (the isotope markers') logarithmic
  bool QuickGrow = true; // the vertical scale never shrinks below 50 counts
  TSpectrumStyle MainStyle = TSpectrumStyle::Line;
  TSpectrumStyle StaticStyle = TSpectrumStyle::Line;
  bool ShowGrid = true;  // "Show Grid and Axis Labels" (else "Show Just Axis Labels")
  bool AxesShown = true; // "Display"
  // The ROI colouring is kept for the menus; the static curve and the subtracted source are drawn by the
  // main window from the controller's background rates and static spectrum.
  bool ShowRois = false;
  bool ShowStatic = false;
  bool ShowBackgroundSubtracted = false;
  TDisplayColours Colours;
  bool operator==(const TDisplayState&) const = default;
};

// Dual-analyser "Combined": the first spectrum with the second's counts added channel by channel.
TSpectrum CombinedSpectrum(const TSpectrum& first, const TSpectrum& second);

// Dual-analyser mode: what chart 1 and the counts and rate fields show for the display choice
// "MCA #1" (0), "MCA #2" (1), "Combined" (2) or "Split" (3, shown as "MCA #1").
struct TDualView {
  TSpectrum Spectrum;
  double TotalCounts = 0;
  double CountRateCpm = 0;
};
TDualView DualView(const TMcaSlot& first, const TMcaSlot& second, int choice);

// The display state stored in the settings file; the first true one of each group of style keys
// wins, an unknown smoothing factor selects 1, "XAxisAsEnergy" gives keV, or MeV with
// "XAxisAsEnergyMeV".
TDisplayState DisplayStateFromSettings(const TSettingsValues& values);
// Writes the state back into the keys it came from ("YAxisLabelColor" is left as it is).
void WriteDisplayState(const TDisplayState& state, TSettingsValues& values);

// A calibration converts channels to energy ("Energy (keV)" axis, energy read-out).
bool EnergyCalibrationApplies(const TEnergyCalibration& calibration);

// The plotted curve of one chart with its axes.
struct TDisplaySeries {
  std::vector<double> X, Y;               // one point per channel 0 .. min(N, 4095) - 1
  TXAxisUnit Unit = TXAxisUnit::Channels; // channels when no energy calibration applies
  std::string AxisTitle;                  // "Channel", "Energy (keV)", "Energy (MeV)"
  double XMin = 0, XMax = 0;              // channels: 0 .. N-2; energy: 0 .. energy of N-1
  double XMaxAfterUndoZoom = 0;           // channels: N-1
  double YMin = 0, YMax = 1;              // 0 (linear) or 0.1 (logarithmic) .. automatic maximum
  TXAxisScale XScale = TXAxisScale::Linear; // X and the X ranges are positions: WarpAxis of the unit's values
  double XReference = 1;                    // the reference of WarpAxis (the unit's XMax)
};

inline constexpr double kLogAxisMinimum = 0.1;
inline constexpr double kQuickGrowHeight = 50;

// The curve of a spectrum as the chart draws it: display smoothing, the digital threshold (channels
// below it at zero), the x values in the axis unit and the axis ranges. The automatic maximum is the
// highest point on the axis range plus 5% (linear) or half of it (logarithmic), at least 50 with
// quick grow and at least 1.
TDisplaySeries BuildDisplaySeries(const TSpectrum& spectrum, const TEnergyCalibration& calibration,
                                  const TDisplayState& state);

// A tick label of the horizontal axis: channel and keV as whole numbers, MeV with three decimals.
std::string FormatAxisTick(double x, TXAxisUnit unit);

// The channel at a horizontal axis position (keV and MeV through KeVToChannel).
double ChannelFromAxis(double x, TXAxisUnit unit, const TEnergyCalibration& calibration, int channelCount);

// The texts of a chart's read-out bar that follow the cursor. ROI and peak texts stay empty here.
struct TCursorReadout {
  bool Inside = false; // the channel lies inside the spectrum; nothing else is set otherwise
  int Channel = 0;     // rounded
  std::string ChannelText, EnergyText, CountsText, RoiName, RoiCountsText, PeakNumberText, PeakCountsText;
};

// The read-out of chart chartNumber (1..4) at a channel. Chart 1 shows the energy in the unit of the
// axis (keV unless the axis is in MeV); charts 2 to 4 always in keV; energy only with a calibration.
TCursorReadout CursorReadout(double channel, const TSpectrum& spectrum, const TEnergyCalibration& calibration,
                             TXAxisUnit unit, int chartNumber);

// "Overall" fields of the read-out bar: "1,234 cnts" and "5,678 cpm".
std::string OverallCountsText(double total);
std::string OverallRateText(double cpm);

// A box dragged with the mouse (pixels, y downwards): down and right zooms, up and left unzooms,
// anything shorter than a few pixels or mixed does nothing.
enum class TZoomGesture { None, Zoom, Unzoom };
TZoomGesture ClassifyZoomDrag(int dxPixels, int dyPixels);

} // namespace zelk::core
