/*
 * Turns a slot's channel counts into what the spectrum charts draw: a smoothed copy, the plotted
 * series with its axis unit, ranges and optional square-root or quadratic warping, the cursor
 * read-out texts and the meaning of a dragged zoom box. TDisplayState carries the one set of
 * display choices. DisplayStateFromSettings builds it from the settings values, and
 * WriteDisplayState writes it back, rewriting shared keys only for choices that changed.
 * BuildDisplaySeries calls SmoothForDisplay on the counts first, then applies the threshold, the
 * unit conversion and the warping. Dual-analyser and background-subtracted spectra are built here
 * as new spectra and then take the same path.
 */
#include "core/display.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::core {
namespace {

// Sum of s[first..last] (inclusive); empty when last < first.
double WindowSum(std::span<const double> s, int first, int last) {
  // Callers keep first and last inside s; the boxcar, root-width and resolution-width windows are
  // bounded before they get here.
  double sum = 0;
  for (int j = first; j <= last; ++j)
    sum += s[static_cast<std::size_t>(j)];
  return sum;
}

double Mean(std::span<const double> s, int first, int last) {
  // The divisor is the window's own length, so Mean(s, 0, 2) averages three channels; an empty
  // window gives 0 rather than dividing by zero.
  return last >= first ? WindowSum(s, first, last) / (last - first + 1) : 0.0;
}

// Factors 8, 16 and 24: the leading channels take the narrower means, then the full width runs
// up to lastCentre.
void SmoothBoxcar(std::span<const double> s, int n, int halfWidth, int lastCentre, std::vector<double>& d) {
  // Channel 0 is never written and keeps its copied count. Example with halfWidth 2: c = 1 gives h
  // = 1 and the mean of channels 0..2, and from c = 2 on it is the mean of c-2..c+2; with
  // lastCentre n-3 the last window ends at n-1.
  for (int c = 1; c <= lastCentre && c < n; ++c) {
    const int h = std::min(c, halfWidth);
    d[static_cast<std::size_t>(c)] = Mean(s, c - h, c + h);
  }
}

// The window width of factor 36 at each channel: the latest odd round(sqrt(j)) for j <= c.
void SmoothRootWidth(std::span<const double> s, int n, std::vector<double>& d) {
  // w carries over between channels and changes only when round(sqrt(c)) is odd: c = 0..6 use w =
  // 1, c = 7 (sqrt 2.65 rounds to 3) switches to 3, and w stays 3 through c = 20 (4.47 rounds to
  // 4) until c = 21 gives 5.
  int w = 1;
  // The loop stops at n-2, so the last channel keeps its copied count.
  for (int c = 0; c < n - 1; ++c) {
    const int r = static_cast<int>(std::nearbyint(std::sqrt(static_cast<double>(c))));
    if (r % 2 == 1)
      w = r;
    const int h = w / 2;
    // The window is cut at 0 and n-2 but still divided by the full w, so cut windows near the ends
    // read lower than a true mean.
    d[static_cast<std::size_t>(c)] = WindowSum(s, std::max(c - h, 0), std::min(c + h, n - 2)) / w;
  }
}

void SmoothResolutionWidth(std::span<const double> s, int n, std::vector<double>& d) {
  // For 4096 channels e = 1, F = 32 and G = 4064: channels 33..4062 average trunc(sqrt(c)/2)
  // channels on each side, so c = 33 (sqrt 5.74) averages 31..35. For 1024 channels e = 0.25, F =
  // 4 and G = 1008.
  const double e = std::max(n / 4096.0, 0.25);
  const int f = static_cast<int>(std::trunc(std::sqrt(static_cast<double>(n)) * e / 2));
  const int g = n - static_cast<int>(std::trunc(std::sqrt(static_cast<double>(n)) / 2));
  for (int c = f + 1; c <= g - 2; ++c) {
    const int h = static_cast<int>(std::trunc(std::sqrt(static_cast<double>(c)) * e / 2));
    // The right end of each window is cut at n-3, so the top channels never enter a mean.
    d[static_cast<std::size_t>(c)] = Mean(s, c - h, std::min(c + h, n - 3));
  }
  // A very short spectrum (n of 0 or 1) gives G-2 below 0; returning here avoids reading d[G-2]
  // and leaves the copy as it is.
  if (g - 2 < 0)
    return;
  // Channels G-1..n-2 repeat the last smoothed value instead of using windows that would run past
  // the end; channel n-1 keeps its count.
  for (int c = std::max(g - 1, 0); c <= n - 2; ++c)
    d[static_cast<std::size_t>(c)] = d[static_cast<std::size_t>(g - 2)];
}

} // namespace

bool IsDisplaySmoothingFactor(int factor) {
  return std::find(std::begin(kSmoothingFactors), std::end(kSmoothingFactors), factor) != std::end(kSmoothingFactors);
}

std::vector<double> SmoothForDisplay(std::span<const double> s, int channelCount, int factor) {
  // n is bounded by the span and by kMaxChannels, so a ChannelCount larger than the data cannot
  // index past s. d starts as a copy, which is why every channel a smoother skips keeps its raw
  // value.
  const int n = std::clamp(channelCount, 0, static_cast<int>(std::min<std::size_t>(s.size(), kMaxChannels)));
  std::vector<double> d(s.begin(), s.begin() + n);
  switch (factor) {
  case 8:
    SmoothBoxcar(s, n, 1, n - 3, d);
    break;
  case 16:
    SmoothBoxcar(s, n, 2, n - 3, d);
    break;
  case 24:
    SmoothBoxcar(s, n, 3, n - 4, d);
    break;
  case 36:
    SmoothRootWidth(s, n, d);
    break;
  case 48:
    SmoothResolutionWidth(s, n, d);
    break;
  // Factor 1 and any unlisted factor return the copy unchanged.
  default:
    break;
  }
  return d;
}

namespace {

// The first true key in the order line, bars, pixels wins, so a settings file with several true
// keys still yields one style; if none is true the style is Line.
TSpectrumStyle StyleFromKeys(bool line, bool bars, bool pixels) {
  if (line)
    return TSpectrumStyle::Line;
  if (bars)
    return TSpectrumStyle::Bars;
  if (pixels)
    return TSpectrumStyle::Pixels;
  return TSpectrumStyle::Line;
}

// Exactly one key is set, which StyleFromKeys reads back as the same style.
void WriteStyleKeys(TSpectrumStyle style, bool& line, bool& bars, bool& pixels) {
  line = style == TSpectrumStyle::Line;
  bars = style == TSpectrumStyle::Bars;
  pixels = style == TSpectrumStyle::Pixels;
}

} // namespace

TSpectrum CombinedSpectrum(const TSpectrum& first, const TSpectrum& second) {
  // Only the counts change: everything else is first's, and the sum runs over first's count
  // entries.
  TSpectrum sum = first;
  for (std::size_t c = 0; c < sum.Counts.size(); ++c)
    sum.Counts[c] += second.Counts[c];
  return sum;
}

TDualView DualView(const TMcaSlot& first, const TMcaSlot& second, int choice) {
  TDualView view;
  // Choice 1 shows the second slot; 0, 3 (Split) and any other value show the first. Only Combined
  // adds both counts and rates.
  if (choice == 2) {
    view.Spectrum = CombinedSpectrum(first.Spectrum, second.Spectrum);
    view.CountRateCpm = first.CountRateCpm + second.CountRateCpm;
  } else {
    const TMcaSlot& shown = choice == 1 ? second : first;
    view.Spectrum = shown.Spectrum;
    view.CountRateCpm = shown.CountRateCpm;
  }
  // The total is recomputed from whichever spectrum is shown, so for Combined it covers both
  // analysers.
  view.TotalCounts = TotalCounts(view.Spectrum);
  return view;
}

TDisplayState DisplayStateFromSettings(const TSettingsValues& v) {
  // XScale, LogRightAxis, ShowStatic and ShowBackgroundSubtracted are not read from the settings
  // and keep their defaults.
  TDisplayState state;
  // An unlisted factor such as 12 reads as 1.
  state.SmoothingFactor = IsDisplaySmoothingFactor(v.SmoothFactor) ? v.SmoothFactor : 1;
  state.DigitalThreshold = v.DigitalThresh;
  // Both energy keys false: channels; otherwise "UsekeV" chooses keV or MeV.
  state.XAxis = !v.XAxisAsEnergy && !v.XAxisAsEnergyMeV ? TXAxisUnit::Channels
                : v.UsekeV                              ? TXAxisUnit::KeV
                                                        : TXAxisUnit::MeV;
  // Log applies only while LinYAxis is false; with both keys true the axis stays linear.
  state.LogYAxis = !v.LinYAxis && v.LogYAxis;
  state.QuickGrow = v.QuickGrow;
  state.MainStyle = StyleFromKeys(v.ShowMainSpectrumAsLine, v.ShowMainSpectrumAsBars, v.ShowMainSpectrumAsPixels);
  state.StaticStyle =
      StyleFromKeys(v.ShowStaticSpectrumAsLine, v.ShowStaticSpectrumAsBars, v.ShowStaticSpectrumAsPixels);
  state.ShowGrid = v.ShowGridChecked;
  state.AxesShown = v.DisplayChecked;
  state.ShowRois = v.ShowROIs;
  auto& c = state.Colours;
  c.Background = v.Backgroundcolor;
  c.MainSpectrum = v.MainSpectrumColor;
  c.StaticSpectrum = v.SecondarySpectrumColor;
  c.Roi = v.ROIColor;
  c.SelectedRoi = v.SelectedROIColor;
  c.IsotopeLines = v.IsotopeLinesColor;
  c.FoundPeaks = v.FoundPeaksColor;
  c.Label = v.ChartLabelColor;
  c.Grid = v.GridColor;
  return state;
}

void WriteDisplayState(const TDisplayState& state, TSettingsValues& v) {
  // Keys that several choices share are rewritten only when the choice changed, so a setting the
  // operator did not touch is written back as it was read.
  const TDisplayState stored = DisplayStateFromSettings(v);
  // An unlisted factor is stored as 1, the same value reading it back would give.
  v.SmoothFactor = IsDisplaySmoothingFactor(state.SmoothingFactor) ? state.SmoothingFactor : 1;
  v.DigitalThresh = state.DigitalThreshold;
  // Both energy keys are written together. UsekeV is written only for an energy unit, so switching
  // to channels keeps the earlier keV or MeV choice: MeV to Channels clears both energy keys and
  // leaves UsekeV false.
  if (state.XAxis != stored.XAxis) {
    v.XAxisAsEnergy = state.XAxis != TXAxisUnit::Channels;
    v.XAxisAsEnergyMeV = state.XAxis != TXAxisUnit::Channels;
    if (state.XAxis != TXAxisUnit::Channels)
      v.UsekeV = state.XAxis == TXAxisUnit::KeV;
  }
  if (state.LogYAxis != stored.LogYAxis) {
    // Writing both keys makes DisplayStateFromSettings read back exactly state.LogYAxis.
    v.LinYAxis = !state.LogYAxis;
    v.LogYAxis = state.LogYAxis;
  }
  v.QuickGrow = state.QuickGrow;
  if (state.MainStyle != stored.MainStyle)
    WriteStyleKeys(state.MainStyle, v.ShowMainSpectrumAsLine, v.ShowMainSpectrumAsBars, v.ShowMainSpectrumAsPixels);
  if (state.StaticStyle != stored.StaticStyle)
    WriteStyleKeys(state.StaticStyle, v.ShowStaticSpectrumAsLine, v.ShowStaticSpectrumAsBars,
                   v.ShowStaticSpectrumAsPixels);
  // The grid choice is stored as two opposite keys: grid on clears ShowAxisLabels, grid off sets
  // it.
  if (state.ShowGrid != stored.ShowGrid) {
    v.ShowGridChecked = state.ShowGrid;
    v.ShowAxisLabels = !state.ShowGrid;
  }
  v.DisplayChecked = state.AxesShown;
  v.ShowROIs = state.ShowRois;
  const auto& c = state.Colours;
  v.Backgroundcolor = c.Background;
  v.MainSpectrumColor = c.MainSpectrum;
  v.SecondarySpectrumColor = c.StaticSpectrum;
  v.ROIColor = c.Roi;
  v.SelectedROIColor = c.SelectedRoi;
  v.IsotopeLinesColor = c.IsotopeLines;
  v.FoundPeaksColor = c.FoundPeaks;
  v.ChartLabelColor = c.Label;
  v.GridColor = c.Grid;
}

bool EnergyCalibrationApplies(const TEnergyCalibration& calibration) {
  // UseLinear picks which fit is in use, and the calibration applies only when that fit exists; a
  // quadratic fit alone does nothing while UseLinear is set.
  return (calibration.HasLinear && calibration.UseLinear) || (calibration.HasQuadratic && !calibration.UseLinear);
}

TDisplaySeries BuildDisplaySeries(const TSpectrum& spectrum, const TEnergyCalibration& calibration,
                                  const TDisplayState& state) {
  TDisplaySeries series;
  // At least one channel keeps the series non-empty; smoothing runs on the raw counts before the
  // threshold or any unit conversion.
  const int n = std::clamp(spectrum.ChannelCount, 1, kMaxChannels);
  const auto d = SmoothForDisplay(spectrum.Counts, n, state.SmoothingFactor);

  // The chosen energy unit falls back to channels when no calibration applies.
  series.Unit = EnergyCalibrationApplies(calibration) ? state.XAxis : TXAxisUnit::Channels;
  const double scale = series.Unit == TXAxisUnit::MeV ? 1.0 / 1000.0 : 1.0;
  switch (series.Unit) {
  case TXAxisUnit::Channels:
    series.AxisTitle = "Channel";
    // The channel axis ends at n-2 (at least 1), one short of the last channel, while undoing a
    // zoom shows up to n-1.
    series.XMax = std::max(n - 2, 1);
    series.XMaxAfterUndoZoom = n - 1;
    break;
  case TXAxisUnit::KeV:
  case TXAxisUnit::MeV:
    series.AxisTitle = series.Unit == TXAxisUnit::KeV ? "Energy (keV)" : "Energy (MeV)";
    // Energy axes end at the energy of channel n-1 for both the normal and the undo-zoom range;
    // MeV divides keV by 1000.
    series.XMax = ChannelToKeV(calibration, n - 1) * scale;
    series.XMaxAfterUndoZoom = series.XMax;
    break;
  }

  // The last channel of a full 4096-channel spectrum holds the converter's overflow: not drawn.
  const int points = std::min(n, kMaxChannels - 1);
  series.X.resize(static_cast<std::size_t>(points));
  series.Y.resize(static_cast<std::size_t>(points));
  double top = 0;
  for (int c = 0; c < points; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const double x = series.Unit == TXAxisUnit::Channels ? c : ChannelToKeV(calibration, c) * scale;
    // The threshold is compared with the channel index: a threshold of 10.5 zeroes channels 0..10.
    const double y = c >= state.DigitalThreshold ? d[i] : 0.0;
    series.X[i] = x;
    series.Y[i] = y;
    // Only points inside the axis range feed the maximum, so on the channel axis channel n-1 does
    // not set the height; non-finite values are skipped.
    if (x >= series.XMin && x <= series.XMax && std::isfinite(y))
      top = std::max(top, y);
  }

  // Warping runs after the maximum is found, on unit values, with the unwarped XMax as reference;
  // the 1e-9 floor keeps the quadratic warp from dividing by zero.
  if (state.XScale != TXAxisScale::Linear) {
    series.XScale = state.XScale;
    series.XReference = std::max(series.XMax, 1e-9);
    for (auto& x : series.X)
      x = WarpAxis(x, series.XScale, series.XReference);
    series.XMin = WarpAxis(series.XMin, series.XScale, series.XReference);
    series.XMax = WarpAxis(series.XMax, series.XScale, series.XReference);
    series.XMaxAfterUndoZoom = WarpAxis(series.XMaxAfterUndoZoom, series.XScale, series.XReference);
  }

  series.YMin = state.LogYAxis ? kLogAxisMinimum : 0.0;
  // Example: a top of 200 gives 210 on a linear axis and 300 on a log axis; with quick grow a top
  // of 20 still gives 50; an all-zero spectrum gets 1.
  double yMax = state.LogYAxis ? top * 1.5 : top * 1.05;
  if (state.QuickGrow)
    yMax = std::max(yMax, kQuickGrowHeight);
  series.YMax = std::max(yMax, 1.0);
  return series;
}

double WarpAxis(double x, TXAxisScale scale, double reference) {
  switch (scale) {
  case TXAxisScale::Sqrt:
    // Multiplying by the reference before the root maps 0 to 0 and the reference to itself; with
    // reference 1000, x = 250 lands at 500.
    return std::copysign(std::sqrt(std::fabs(x) * reference), x);
  case TXAxisScale::Quadratic:
    // With reference 1000, x = 250 lands at 62.5; fabs keeps negative energies negative.
    return x * std::fabs(x) / reference;
  case TXAxisScale::Linear:
    break;
  }
  return x;
}

double UnwarpAxis(double position, TXAxisScale scale, double reference) {
  switch (scale) {
  case TXAxisScale::Sqrt:
    // Each unwarp is the other warp's formula, so 500 on a square-root axis with reference 1000
    // returns 250.
    return position * std::fabs(position) / reference;
  case TXAxisScale::Quadratic:
    return std::copysign(std::sqrt(std::fabs(position) * reference), position);
  case TXAxisScale::Linear:
    break;
  }
  return position;
}

std::string FormatAxisTick(double x, TXAxisUnit unit) {
  if (unit == TXAxisUnit::MeV)
    return files::FormatFixed(x, 3);
  // Rounding a small negative value gives -0; the comparison replaces it with 0 before formatting.
  const double r = std::nearbyint(x);
  return files::FormatFixed(r == 0 ? 0.0 : r, 0);
}

double ChannelFromAxis(double x, TXAxisUnit unit, const TEnergyCalibration& calibration, int channelCount) {
  switch (unit) {
  case TXAxisUnit::KeV:
    return KeVToChannel(calibration, x, channelCount);
  case TXAxisUnit::MeV:
    // MeV positions are turned into keV first; channel positions are already channels.
    return KeVToChannel(calibration, x * 1000.0, channelCount);
  case TXAxisUnit::Channels:
    break;
  }
  return x;
}

TCursorReadout CursorReadout(double channel, const TSpectrum& spectrum, const TEnergyCalibration& calibration,
                             TXAxisUnit unit, int chartNumber) {
  TCursorReadout readout;
  const int n = std::clamp(spectrum.ChannelCount, 1, kMaxChannels);
  // A non-finite channel, or one that rounds outside 0..n-1, returns the default read-out with
  // Inside false and every text empty.
  if (!std::isfinite(channel))
    return readout;
  const double rounded = std::nearbyint(channel);
  if (rounded < 0 || rounded > n - 1)
    return readout;
  readout.Inside = true;
  readout.Channel = static_cast<int>(rounded);
  readout.ChannelText = std::to_string(readout.Channel);
  if (EnergyCalibrationApplies(calibration)) {
    const double keV = ChannelToKeV(calibration, rounded);
    // Only chart 1 follows an MeV axis; other charts and keV axes show keV.
    readout.EnergyText = chartNumber == 1 && unit == TXAxisUnit::MeV ? files::FormatGeneral(keV / 1000.0, 4) + " MeV"
                                                                     : files::FormatGeneral(keV, 4) + " keV";
  }
  const double count = std::nearbyint(spectrum.Counts[static_cast<std::size_t>(readout.Channel)]);
  // The count is rounded and -0 replaced by 0 before formatting.
  readout.CountsText = files::FormatFixed(count == 0 ? 0.0 : count, 0) + " cnts";
  return readout;
}

std::string OverallCountsText(double total) {
  return files::FormatGrouped(total) + " cnts";
}
std::string OverallRateText(double cpm) {
  return files::FormatGrouped(cpm) + " cpm";
}

TZoomGesture ClassifyZoomDrag(int dxPixels, int dyPixels) {
  // Both components must reach 4 pixels in the same direction: (10, 10) zooms, (-5, -8) unzooms,
  // and (10, 3) or (10, -10) does nothing.
  constexpr int kMinDrag = 4;
  if (dxPixels >= kMinDrag && dyPixels >= kMinDrag)
    return TZoomGesture::Zoom;
  if (dxPixels <= -kMinDrag && dyPixels <= -kMinDrag)
    return TZoomGesture::Unzoom;
  return TZoomGesture::None;
}

TSpectrum BackgroundSubtracted(const TSpectrum& spectrum, std::span<const double> rates) {
  TSpectrum out = spectrum;
  // Only channels that have a rate, exist in the counts and lie below ChannelCount change; a
  // negative ChannelCount changes none.
  const std::size_t n = std::min<std::size_t>({rates.size(), out.Counts.size(),
                                               static_cast<std::size_t>(std::max(0, out.ChannelCount))});
  for (std::size_t c = 0; c < n; ++c)
    out.Counts[c] -= spectrum.RealTimeSec * rates[c];
  return out;
}

} // namespace zelk::core
