/*
 * Measures the width of one spectrum peak and turns it into the square-root multiplier m = FWHM /
 * √E. It also formats the window's texts, stores the model in the detector row and builds the
 * report lines. MeasureFwhm smooths slot 1 with SmoothGrowingWindow, moves to the smoothed maximum
 * near the pick and makes a first estimate of m from raw counts. In the single-analyser mode it
 * then hands that m to RefreshFwhm, which reruns RegionAndHalfMaximum and sums the region. The
 * TFwhmMeasurement it fills keeps the smoothed and net arrays that later RefreshFwhm calls reuse,
 * so a refresh needs a measurement from MeasureFwhm first.
 */
#include "analysis/fwhm_calibration.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::analysis {

namespace {

namespace col = core::detector_column;
using TChannels = std::array<double, core::kMaxChannels>;

// round(x) of the Overview: to the nearest integer, halves to the even neighbour (the default rounding mode).
int RoundHalfEven(double x) {
  // Examples: 2.5 gives 2, 3.5 gives 4 and −0.5 gives 0.
  return static_cast<int>(std::nearbyint(x));
}

// A readable channel count: one of the allowed counts, else the full 4096 (never trusted for indexing).
int ChannelCountOf(int channelCount) {
  return core::IsAllowedChannelCount(channelCount) ? channelCount : core::kMaxChannels;
}

// NaN and ±infinity become the fallback, so a zero division or an unusable calibration shows as
// that fallback instead of a non-finite number.
double FiniteOr(double value, double fallback) {
  return std::isfinite(value) ? value : fallback;
}

// Strips spaces, tabs, CR and LF at both ends. An empty or all-blank text gives an empty string,
// which callers treat as an empty entry or cell.
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Callers keep the channel within 0 .. N − 1 before indexing, through clamps or loop bounds.
std::size_t At(int channel) {
  return static_cast<std::size_t>(channel);
}

// Steps 3.1 to 3.3: region, baseline and net, half maximum, FWHM and resolution.
void RegionAndHalfMaximum(TFwhmMeasurement& m, const core::TEnergyCalibration& calibration, double sqrtToFwhm,
                          double peakWidth) {
  const int n = ChannelCountOf(m.ChannelCount);
  const double e = m.CentroidKeV;
  // Half the region width in keV is P × m × √E / 2. Example: m = 1, P = 2.35 and E = 661.7 keV
  // give 2.35 × 25.72 / 2 ≈ 30.2 keV on each side. A non-finite width collapses the region onto
  // the centroid energy.
  const double halfWidthKeV = FiniteOr(peakWidth * sqrtToFwhm * std::sqrt(e) / 2, 0.0);
  // KeVToChannel always lies inside the spectrum; a falling calibration gives the edges swapped.
  int left = RoundHalfEven(core::KeVToChannel(calibration, e - halfWidthKeV, n));
  int right = RoundHalfEven(core::KeVToChannel(calibration, e + halfWidthKeV, n));
  if (left > right)
    std::swap(left, right);
  // At least 2 and at most N − 3: the baseline points two channels outside exist at every channel count.
  m.RegionLeft = std::clamp(left, 2, n - 3);
  m.RegionRight = std::clamp(right, 2, n - 3);

  // Clears the previous refresh's values. Channels outside the new region then read 0, and so does
  // a centroid that the clamp left outside the region.
  m.Net.fill(0.0);
  // The baseline is a straight line between the smoothed counts two channels outside each edge, so
  // the span between those points is R − L + 4. Example: L = 100, R = 110, sl = 20 and sr = 30
  // give span 14 and, at r = 100, a baseline of 20 + 10 × 2 / 14 ≈ 21.43.
  const double sl = m.Smoothed[At(m.RegionLeft - 2)];
  const double sr = m.Smoothed[At(m.RegionRight + 2)];
  const double span = m.RegionRight - m.RegionLeft + 4;
  for (int r = m.RegionLeft; r <= m.RegionRight; ++r)
    m.Net[At(r)] = m.Smoothed[At(r)] - (sl + (sr - sl) * (r - m.RegionLeft + 2) / span);

  const int centroid = std::clamp(m.CentroidChannel, 0, n - 1);
  const double half = m.Net[At(centroid)] / 2;
  // Walks outward from the centroid to the first channel whose net falls below half. If no channel
  // in the region does, HalfLeft or HalfRight keeps its earlier value, from the first estimate or
  // the last refresh.
  for (int c = centroid; c >= m.RegionLeft; --c) {
    if (m.Net[At(c)] < half) {
      m.HalfLeft = c;
      break;
    }
  }
  for (int c = centroid; c <= m.RegionRight; ++c) {
    if (m.Net[At(c)] < half) {
      m.HalfRight = c;
      break;
    }
  }
  // The FWHM is the keV distance between the two half channels, taken through the calibration
  // rather than a fixed keV per channel. Example: channels 1315 and 1331 at 0.5 keV per channel
  // give 8 keV.
  m.FwhmKeV = FiniteOr(core::ChannelToKeV(calibration, m.HalfRight) - core::ChannelToKeV(calibration, m.HalfLeft), 0.0);
  // A centroid at or below 0 keV gives a fraction of 0 instead of a division.
  m.ResolutionFraction = e > 0 ? FiniteOr(m.FwhmKeV / e, 0.0) : 0.0;
}

// The entry holds the multiplier as text; the refresh reads it back from there.
double AsEntered(double sqrtToFwhm) {
  // Formats to six significant digits and parses the text back, so the measurement continues with
  // exactly the value the entry will show. An unreadable text gives 1.
  return files::ParseReal(SqrtMultiplierText(sqrtToFwhm)).value_or(1.0);
}

} // namespace

TChannels SmoothGrowingWindow(const TChannels& input, int channelCount) {
  const int n = ChannelCountOf(channelCount);
  TChannels output{};
  int width = 1;
  for (int i = 0; i < n; ++i) {
    // The candidate width is round(√i / 4), and only odd candidates replace the width. Examples: i
    // = 144 gives 3, i = 400 gives 5, and i = 256 gives 4, which is even, so the width stays at 3.
    const int w = RoundHalfEven(std::sqrt(static_cast<double>(i)) / 4);
    if (w % 2 == 1)
      width = w;
    const int h = width / 2;
    // The window runs from i − h to i + h, cut at 0 and at N − 2, so channel N − 1 never enters a
    // sum and fewer than W channels are summed near the ends.
    const int from = std::max(0, i - h);
    const int to = std::min(i + h, n - 2);
    double sum = 0;
    for (int c = from; c <= to; ++c)
      sum += input[At(c)];
    output[At(i)] = sum / width; // a clipped window is still divided by W; an empty one sums to 0
  }
  // Overwrites the average that the loop computed for the last channel.
  output[At(n - 1)] = input[At(n - 1)];
  return output;
}

Result<TFwhmMeasured> MeasureFwhm(const TFwhmPick& pick, double peakWidth) {
  using R = Result<TFwhmMeasured>;
  // Without slot 1 there is nothing to measure; this uses the same refusal as a pick outside the
  // spectrum.
  if (!pick.Slot1)
    return R::Failure(std::string(kPeakOutsideSpectrumMessage));
  const int n = ChannelCountOf(pick.Slot1->ChannelCount);
  // NaN fails the isfinite test before the range comparisons. The range is that of the readable
  // channel count.
  if (!std::isfinite(pick.Channel) || pick.Channel < 0 || pick.Channel > n - 1)
    return R::Failure(std::string(kPeakOutsideSpectrumMessage));

  TFwhmMeasured out;
  TFwhmMeasurement& m = out.Measurement;
  m.ChannelCount = n;
  // The centroid search starts from the rounded, clamped channel, while PickedKeV uses the
  // unrounded pick.
  m.PickedChannel = std::clamp(RoundHalfEven(pick.Channel), 0, n - 1);
  m.PickedKeV = FiniteOr(core::ChannelToKeV(pick.Calibration, pick.Channel), 0.0);
  m.Smoothed = SmoothGrowingWindow(pick.Slot1->Counts, n);

  // The peak maximum within ±50 channels that exist.
  m.CentroidChannel = m.PickedChannel;
  // Only a strictly greater smoothed value moves the centroid, so ties keep the earlier channel.
  // Example: a pick at channel 20 scans channels 0 .. 70.
  for (int c = std::max(0, m.PickedChannel - 50); c <= std::min(n - 1, m.PickedChannel + 50); ++c)
    if (m.Smoothed[At(c)] > m.Smoothed[At(m.CentroidChannel)])
      m.CentroidChannel = c;
  m.CentroidKeV = core::ChannelToKeV(pick.Calibration, m.CentroidChannel);
  // m = FWHM / √E and the resolution FWHM / E need an energy above 0.
  if (!std::isfinite(m.CentroidKeV) || m.CentroidKeV <= 0)
    return R::Failure(std::string(kPeakAtOrBelowZeroMessage));

  // First estimate on the raw counts (both analysers in the dual mode), never beyond channel 0 or N − 1.
  TChannels counts = pick.Slot1->Counts;
  if (pick.Slot2)
    for (int c = 0; c < n; ++c)
      counts[At(c)] += pick.Slot2->Counts[At(c)];
  // The threshold is half the raw, or summed, height at the centroid. Each walk starts two
  // channels out and moves while the counts stay above half, stopping at 0 or N − 1.
  const double half = counts[At(m.CentroidChannel)] / 2;
  int down = std::max(m.CentroidChannel - 2, 0);
  while (down > 0 && counts[At(down)] > half)
    --down;
  int up = std::min(m.CentroidChannel + 2, n - 1);
  while (up < n - 1 && counts[At(up)] > half)
    ++up;
  // The half channels are set two channels inward from where the walks stopped. Example: with the
  // centroid at 1323, the walks stop at 1316 and 1330, giving HalfLeft 1318 and HalfRight 1328.
  m.HalfLeft = down + 2;
  m.HalfRight = up - 2;
  const double firstFwhm =
      core::ChannelToKeV(pick.Calibration, m.HalfRight) - core::ChannelToKeV(pick.Calibration, m.HalfLeft);
  // The first m is FWHM / √E, passed through the entry text, and a non-finite quotient gives 1.
  // Example: 2.0 keV at 661.7 keV gives 2.0 / 25.72 ≈ 0.0778.
  const double first = AsEntered(FiniteOr(firstFwhm / std::sqrt(m.CentroidKeV), 1.0));
  // Set before either branch returns, so both modes report a measured peak.
  m.Measured = true;

  if (pick.Slot2) {
    // The dual mode keeps the first estimate: no region, no net peak.
    m.FwhmKeV = FiniteOr(firstFwhm, 0.0);
    m.ResolutionFraction = FiniteOr(m.FwhmKeV / m.CentroidKeV, 0.0);
    out.SqrtToFwhm = first;
    return out;
  }
  // Single mode: a region from the first m and the caller's P, then RefreshFwhm repeats it with
  // the same m, adds the sums, and its result becomes the entry's new m.
  RegionAndHalfMaximum(m, pick.Calibration, first, peakWidth);
  out.SqrtToFwhm = RefreshFwhm(m, pick.Calibration, first, peakWidth);
  return out;
}

double RefreshFwhm(TFwhmMeasurement& m, const core::TEnergyCalibration& calibration, double sqrtToFwhm,
                   double peakWidth) {
  RegionAndHalfMaximum(m, calibration, sqrtToFwhm, peakWidth);
  // The sums restart on each refresh, so repeated refreshes do not accumulate.
  m.GrossSum = 0;
  m.NetSum = 0;
  for (int r = m.RegionLeft; r <= m.RegionRight; ++r) {
    m.GrossSum += m.Smoothed[At(r)];
    m.NetSum += m.Net[At(r)];
  }
  // Gives the next m from the refreshed FWHM. A centroid at or below 0 keV, or a non-finite
  // quotient, gives 1, the value of kDefaultSqrtToFwhmText.
  const double next = m.CentroidKeV > 0 ? m.FwhmKeV / std::sqrt(m.CentroidKeV) : NAN;
  return std::isfinite(next) ? next : 1.0;
}

std::string CentroidLabel(const TFwhmMeasurement& m) {
  // A non-finite energy prints as 0.000.
  return "Centroid energy = " + files::FormatFixed(FiniteOr(m.CentroidKeV, 0.0), 3) + " keV (chn " +
         std::to_string(m.CentroidChannel) + ")";
}

std::string ResolutionLabel(const TFwhmMeasurement& m) {
  return "Resolution = " + files::FormatFixed(FiniteOr(m.FwhmKeV, 0.0), 3) + " keV, " +
         files::FormatFixed(FiniteOr(m.ResolutionFraction * 100, 0.0), 2) + "%";
}

std::string SqrtMultiplierText(double value) {
  // NaN or infinity shows the default text instead of a number.
  return std::isfinite(value) ? files::FormatGeneral(value, 6) : std::string(kDefaultSqrtToFwhmText);
}

std::optional<double> ParseSqrtMultiplier(std::string_view text) {
  const auto value = files::ParseReal(text);
  // Zero is refused with the negatives: a flat region measures m = 0, and by FWHM = m × √E that
  // would give every peak zero width.
  if (!value || !std::isfinite(*value) || *value <= 0)
    return std::nullopt;
  return value;
}

std::optional<double> ParsePeakWidth(std::string_view text) {
  const auto value = files::ParseReal(text);
  // Both bounds are inclusive.
  if (!value || !std::isfinite(*value) || *value < kMinPeakWidthMultiplier || *value > kMaxPeakWidthMultiplier)
    return std::nullopt;
  return value;
}

std::string StepPeakWidth(std::string_view text, int deltaThousandths) {
  const std::string trimmed = Trimmed(text);
  // An empty entry starts from kStoredFwhmToPeakText, and an unreadable one from 2.35.
  auto value = trimmed.empty() ? files::ParseReal(kStoredFwhmToPeakText) : files::ParseReal(trimmed);
  if (!value || !std::isfinite(*value))
    value = 2.35;
  const double bounded = std::clamp(*value, kMinPeakWidthMultiplier, kMaxPeakWidthMultiplier);
  // Whole thousandths keep decimal steps exact, and the clamp to 1 .. 100000 keeps 0.001 .. 100.
  // Examples: "3.5" with +10 gives 3510, shown as 3.51; 0.05 with −100 gives −50, clamped to
  // 0.001.
  const long long thousandths = std::clamp(std::llround(bounded * 1000) + deltaThousandths, 1LL, 100000LL);
  return files::FormatShortest(static_cast<double>(thousandths) / 1000.0);
}

bool FillFwhmDefaults(core::TDetector& row) {
  bool filled = false;
  // Only blank cells are filled; a cell holding any text, readable or not, is kept.
  if (Trimmed(row.Text(col::kSqrtToFwhm)).empty()) {
    row.SetText(col::kSqrtToFwhm, std::string(kDefaultSqrtToFwhmText));
    filled = true;
  }
  if (Trimmed(row.Text(col::kFwhmToPeak)).empty()) {
    row.SetText(col::kFwhmToPeak, std::string(kOpeningFwhmToPeakText));
    filled = true;
  }
  return filled;
}

Result<TFwhmModel> StoreFwhmModel(core::TDetector& row, std::string_view sqrtText, std::string_view peakWidthText) {
  using R = Result<TFwhmModel>;
  std::string sqrt = Trimmed(sqrtText);
  std::string width = Trimmed(peakWidthText);
  if (sqrt.empty())
    sqrt = kDefaultSqrtToFwhmText;
  if (width.empty())
    width = kStoredFwhmToPeakText;
  // Both texts are checked before either column is written, so a refusal leaves the row unchanged.
  const auto m = ParseSqrtMultiplier(sqrt);
  if (!m)
    return R::Failure(std::string(kBadSqrtMultiplierMessage));
  const auto p = ParsePeakWidth(width);
  if (!p)
    return R::Failure(std::string(kBadPeakWidthMessage));
  // The trimmed texts are stored as typed, not reformatted from the parsed numbers.
  row.SetText(col::kSqrtToFwhm, sqrt);
  row.SetText(col::kFwhmToPeak, width);
  return TFwhmModel{*m, *p};
}

int FwhmReportHeight(std::size_t titleLines, std::size_t footerLines) {
  const std::size_t lines = titleLines + footerLines;
  // Example: 4 title lines and 3 footer lines give 400 + 14 × 6 = 484; no lines at all give 400.
  return 400 + 14 * static_cast<int>(lines > 0 ? lines - 1 : 0);
}

TFwhmReportLines FwhmReportLines(const TFwhmReportInput& in) {
  TFwhmReportLines out;
  // Without a measurement the footer reports from a default-constructed one, so it shows zeros.
  const TFwhmMeasurement empty;
  const TFwhmMeasurement& m = in.Measurement ? *in.Measurement : empty;
  const auto& s = in.Settings;
  const char* word = in.EditionCode == 1 ? "BRIX" : in.EditionCode == 2 ? "KOVA" : "ZELK-II";
  out.Title.push_back(std::string(word) + " Resolution Report");
  if (s.McaData)
    out.Title.push_back("ZELK-II S/N " + in.AnalyserSerial);
  // The voltage and threshold appear as the detector cell texts. The gains are derived from the
  // hardware codes.
  if (s.Hardware) {
    const auto& h = in.Hardware;
    out.Title.push_back("Hardware Settings:");
    out.Title.push_back("\tOperating Voltage = " + in.Detector.Text(col::kHighVoltage) + "V");
    out.Title.push_back("\tCoarse Gain = " + core::CoarseGainText(h.CoarseGainCode));
    out.Title.push_back("\tFine Gain = " + files::FormatFixed(core::FineGainFactor(h.FineGainPosition), 3));
    out.Title.push_back("\tOverall Gain = " +
                        files::FormatFixed(core::OverallGain(h.CoarseGainCode, h.FineGainPosition), 3));
    out.Title.push_back("\tThreshold = " + in.Detector.Text(col::kThreshold) + " mV");
    const double realTime = FiniteOr(in.RealTimeSec, 0.0);
    // Example: 125.4 s shows as "125 seconds = 2.09 minutes", four significant digits of 2.09.
    out.Title.push_back("\tAcquisition Time = " + std::to_string(std::llround(realTime)) +
                        " seconds = " + files::FormatGeneral(realTime / 60, 4) + " minutes");
  }
  // The energy in this line is the picked energy, not the centroid's.
  out.Footer.push_back("Resolution = " + files::FormatFixed(FiniteOr(m.FwhmKeV, 0.0), 3) + " keV (" +
                       files::FormatFixed(FiniteOr(m.ResolutionFraction * 100, 0.0), 2) + " %) at " +
                       files::FormatFixed(FiniteOr(m.PickedKeV, 0.0), 2) + " keV");
  if (s.Sums) {
    const double gross = FiniteOr(m.GrossSum, 0.0), net = FiniteOr(m.NetSum, 0.0);
    out.Footer.push_back("Gross = " + files::FormatFixed(gross, 0) + " counts");
    out.Footer.push_back("Net = " + files::FormatFixed(net, 0) + " counts");
    // Background is the region's gross sum minus its net sum.
    out.Footer.push_back("Bkgd = " + files::FormatFixed(gross - net, 0) + " counts");
  }
  if (s.DetInfo) {
    const auto& d = in.Detector;
    out.Footer.push_back("Detector s/n " + d.Text(col::kSerialNumber) + ", " + d.Text(col::kDetector) + " " +
                         d.Text(col::kDescription) + ", " + d.Text(col::kCableLength) + " " +
                         d.Text(col::kCableLengthUnits) + " cable");
  }
  if (s.Comment) {
    std::string_view rest = s.CommentText;
    // Splits at LF and drops one trailing CR per line, so CRLF text gives the same lines. An empty
    // comment or a trailing break adds no line, while blank lines in between are kept.
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      std::string line(rest.substr(0, end));
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      out.Footer.push_back(std::move(line));
      if (end == std::string_view::npos)
        break;
      rest.remove_prefix(end + 1);
    }
  }
  // The height is computed after all optional lines have been added.
  out.Height = FwhmReportHeight(out.Title.size(), out.Footer.size());
  return out;
}

std::string EncodeCommentValue(std::string_view comment) {
  std::string out;
  // A backslash is doubled, a line feed becomes backslash-n and a CR is dropped, so the value fits
  // on one settings line.
  for (char c : comment) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string DecodeCommentValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Only backslash-n and a doubled backslash are decoded; any other backslash, including a final
    // one, is kept as is. Because a pair is consumed whole, backslash, backslash, n decodes to a
    // backslash followed by n, not to a line break.
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
      out += value[i + 1] == 'n' ? '\n' : '\\';
      ++i;
    } else {
      out += value[i];
    }
  }
  return out;
}

} // namespace zelk::analysis
