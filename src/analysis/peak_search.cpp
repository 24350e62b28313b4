/*
 * Finds the peaks of a prepared spectrum and keeps them editable. FindPeaks repeatedly takes the
 * deepest minimum of the second derivative. For each one it refines the centroid on the expanded
 * spectrum, sizes a window, and clears that region in private copies so the next pass looks
 * elsewhere. The accepted peaks are then screened, given identification windows, matched against
 * the library search table and evaluated. TPeakEditor holds a finished list and changes one
 * selected peak at a time. After every change, Reevaluate runs the match and the evaluation again
 * and moves the selection back to the changed peak.
 */
#include "analysis/peak_search.h"

#include <algorithm>
#include <cmath>

#include "analysis/energy_calibration.h"
#include "files/number_format.h"

namespace zelk::analysis {
namespace {

// The size of the channel arrays; every channel count is clamped to 256 .. kN.
constexpr int kN = core::kMaxChannels;
constexpr double kSqrtTwoPi = 2.5066282746310002;  // √(2π)
// Added after a nuclide name to mark a peak that matched that nuclide's secondary line.
constexpr const char* kSecondaryMark = "\xC2\xB2"; // "²" in UTF-8
// The last channel a candidate's minimum may lie on.
constexpr int kLastCandidateChannel = 4090;

int ValidChannels(int channelCount) {
  return std::clamp(channelCount, 256, kN);
}

int Trunc(double x) {
  return static_cast<int>(std::trunc(x));
}

// A real channel position as an index inside lo .. hi; NaN gives lo.
int ToChannel(double x, int lo, int hi) {
  // Truncates after clamping, so 12.7 becomes 12, and a value above hi becomes hi.
  if (std::isnan(x))
    return lo;
  return static_cast<int>(std::clamp(x, static_cast<double>(lo), static_cast<double>(hi)));
}

double Finite(double x) {
  return std::isfinite(x) ? x : 0.0;
}

// A value as the table keeps it in the general form with the given significant digits.
double RoundedGeneral(double value, int digits) {
  if (!std::isfinite(value))
    return 0;
  // Stores the value as the table would show it, by formatting with `digits` significant digits
  // and reading the text back. A non-finite value gives 0; text that does not read back leaves the
  // value unchanged.
  const auto parsed = files::ParseReal(files::FormatGeneral(value, digits));
  return parsed && std::isfinite(*parsed) ? *parsed : value;
}

double KeV(const core::TEnergyCalibration& calibration, double channel) {
  return Finite(core::ChannelToKeV(calibration, channel));
}

int ChannelOfKeV(const core::TEnergyCalibration& calibration, double keV, int n) {
  return ToChannel(std::nearbyint(core::KeVToChannel(calibration, keV, n)), 0, n - 1);
}

double CountRate(double counts, double realTimeSec) {
  // Counts per minute: 300 counts in 600 s are 300 / 10 = 30 cpm. A real time of zero, a negative
  // one or NaN gives 0.
  return realTimeSec > 0 ? counts / (realTimeSec / 60) : 0.0;
}

// Channels outside the array read as 0, so window edges past the spectrum add nothing to sums.
double At(const TChannelArray& a, int c) {
  if (c < 0 || static_cast<size_t>(c) >= a.size())
    return 0;
  return a[static_cast<size_t>(c)];
}

// Background counts between two edges: Σ real time × background rate, in the 6-digit general form.
double BackgroundCounts(const TChannelArray* rate, double realTimeSec, int from, int to) {
  // The !(x > 0) form also treats a NaN real time as "no time" and returns 0.
  if (rate == nullptr || !(realTimeSec > 0))
    return 0;
  double sum = 0;
  for (int c = from; c <= to; ++c)
    sum += realTimeSec * At(*rate, c);
  return RoundedGeneral(sum, 6);
}

// Slope of the straight line fitted to 17 channels around a centre.
template <typename Value> double SlopeAround(int centre, Value value) {
  // Fits 17 points, c − 8 .. c + 8. The `value` callable decides what channels near the ends read
  // as.
  TCurveFit fit;
  for (int c = centre - 8; c <= centre + 8; ++c)
    fit.AddPoint(c, value(c));
  return fit.LinearFit().Slope;
}

bool AllFinite(const TPeak& p) {
  // The fields checked here are the ones FindPeaks fills in before screening. Any non-finite one
  // ends the search.
  const double values[] = {p.CentroidKeV, p.AreaStartKeV, p.AreaEndKeV,     p.Fwhm,   p.StrtHght, p.EndHght,
                           p.ChStrtHt,    p.ChEndHt,      p.SmoothedAtPeak, p.BkCnts, p.BkCpm};
  return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}


// Both window ends are inclusive.
bool Holds(const TPeak& peak, double keV) {
  return peak.IdStartKeV <= keV && keV <= peak.IdEndKeV;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// An empty or non-numeric energy gives nothing, and MatchPeaksToLibrary then skips the whole
// entry.
std::optional<double> LineEnergy(const std::string& text) {
  const auto keV = files::ParseReal(text);
  if (!keV || !std::isfinite(*keV))
    return std::nullopt;
  return keV;
}

// The window of one peak by mode; FWHM mode as SetIdWindows gives it.
void SetIdWindow(TPeak& peak, const TPeakSearchSettings& settings, const core::TEnergyCalibration& calibration,
                 const TPeakWidth& width) {
  // A negative or non-finite centroid energy is treated as 0 keV, so windows never centre on a
  // negative energy.
  const double keV = std::max(Finite(peak.CentroidKeV), 0.0);
  double lo = 0, hi = 0;
  switch (settings.IdMode) {
  case TIdMode::KeV: {
    const double spread = Finite(settings.KeVSpread);
    lo = RoundedGeneral(keV - spread, 4);
    hi = RoundedGeneral(keV + spread, 4);
    break;
  }
  case TIdMode::Percent: {
    const double p = Finite(settings.PercentSpread);
    lo = RoundedGeneral(keV * (1 - p / 100), 4);
    hi = RoundedGeneral(keV * (1 + p / 100), 4);
    break;
  }
  case TIdMode::Area:
    lo = KeV(calibration, peak.ChnStart);
    hi = KeV(calibration, peak.ChnEnd);
    break;
  case TIdMode::Fwhm: {
    // Non-finite multipliers fall back to 1; others are held to 0.01 .. 5.
    const double mult = std::isfinite(settings.FwhmMult) ? std::clamp(settings.FwhmMult, 0.01, 5.0) : 1.0;
    double half = 0;
    if (width.ShapeCalValid && width.FwhmAtChannel) {
      // The shape model gives channels at a channel: taken at the centroid channel and turned into keV
      // by the calibration's gain there.
      const double t = peak.CentroidChn;
      const double fwhmChannels = Finite(width.FwhmAtChannel(t));
      const double gain = std::abs(KeV(calibration, t + 0.5) - KeV(calibration, t - 0.5));
      half = mult * fwhmChannels * gain / 2;
    } else {
      // Without a shape model the FWHM is SqrtToFwhm·√E. With SqrtToFwhm = 1 at 100 keV the FWHM
      // is 10 keV, half is 5, and the window is 95 .. 105 keV.
      half = mult * Finite(width.SqrtToFwhm) * std::sqrt(keV) / 2;
    }
    lo = RoundedGeneral(keV - Finite(half), 4);
    hi = RoundedGeneral(keV + Finite(half), 4);
    break;
  }
  }
  // Finite replaces a non-finite end with 0, so window ends are never NaN or infinite.
  peak.IdStartKeV = Finite(lo);
  peak.IdEndKeV = Finite(hi);
}

// The input holds pointers into `analysis`, which must stay alive while EvaluatePeaks runs. A NaN
// GaussMult becomes 1, and significance is kept at 0 or above.
TPeakEvaluationInput EvaluationInput(const TSpectrumAnalysis& analysis, double realTimeSec,
                                     const TPeakSearchSettings& settings) {
  TPeakEvaluationInput input;
  input.Smoothed = &analysis.SmoothedNet;
  input.Baseline = &analysis.Baseline;
  input.ChannelCount = analysis.ChannelCount;
  input.RealTimeSec = Finite(realTimeSec);
  input.Significance = std::max(Finite(settings.Significance), 0.0);
  input.Width = settings.Width;
  if (!std::isfinite(input.Width.GaussMult))
    input.Width.GaussMult = 1.0;
  return input;
}

// Thread-kept copies of the second derivative and the expanded spectrum that the candidate loop clears.
struct TSearchScratch {
  TChannelArray Curvature = ZeroChannels();
  TChannelArray Expanded = ZeroChannels();
};

} // namespace

// A missing, non-finite or non-positive detector value falls back to 1.0.
double SqrtToFwhmOf(const core::TDetector& detector) {
  const auto value = detector.RealAt(core::detector_column::kSqrtToFwhm);
  return value && std::isfinite(*value) && *value > 0 ? *value : 1.0;
}

// The same rule as above, with a fallback of 2.35.
double FwhmToPeakOf(const core::TDetector& detector) {
  const auto value = detector.RealAt(core::detector_column::kFwhmToPeak);
  return value && std::isfinite(*value) && *value > 0 ? *value : 2.35;
}

// A negative or non-finite energy is stored as 0, so ScreenPeaks later drops the peak for having
// no positive energy.
double CentroidKeVOf(const core::TEnergyCalibration& calibration, int channel) {
  const double keV = core::ChannelToKeV(calibration, channel);
  if (!std::isfinite(keV) || keV < 0)
    return 0;
  return RoundedGeneral(keV, 4);
}

// Searches ±round(√t / 5) channels on the expanded spectrum for the highest value; on ties the
// lowest channel wins. At t = 400 the search covers 396 .. 404. For t ≤ 6 the reach rounds to 0,
// so t itself is returned.
int RefinedCentroid(const TChannelArray& expanded, int t, int channelCount) {
  const int n = ValidChannels(channelCount);
  t = std::clamp(t, 0, n - 1);
  const int a = static_cast<int>(std::nearbyint(std::sqrt(static_cast<double>(t)) / 5));
  const int from = std::max(t - a, 0);
  const int to = std::min(t + a, n - 1);
  int best = from;
  for (int c = from + 1; c <= to; ++c)
    if (At(expanded, c) > At(expanded, best))
      best = c;
  return best;
}

// The width comes from one of three paths: the shape model, a broad peak whose edges are walked
// out by slope, or a narrow peak at ±3σ of its half-maximum width. A non-finite height, width or
// slope makes the result invalid, and FindPeaks then stops the search.
TCandidateWidth CandidateWidth(const TChannelArray& smoothed, const TChannelArray& baseline, int t, int channelCount,
                               const TPeakWidth& width, double fltSlope) {
  const int n = ValidChannels(channelCount);
  t = std::clamp(t, 0, n - 1);
  TCandidateWidth result;
  const double rootT = std::sqrt(static_cast<double>(t));

  if (width.UseShape && width.ShapeCalValid && width.FwhmAtChannel) {
    const double fwhm = width.FwhmAtChannel(t);
    if (!std::isfinite(fwhm)) {
      result.Valid = false;
      return result;
    }
    // With σ = fwhm / 2.355, half is 2.797σ. For a FWHM of 4.71 channels, σ is 2 and half is
    // 5.594, giving a window of t − 5 .. t + 6.
    const double half = 5.594 * (fwhm / 2.355) / 2;
    result.Fwhm = fwhm;
    result.Left = ToChannel(t - std::trunc(half), 0, n - 1);
    result.Right = ToChannel(t + std::nearbyint(half), 0, n - 1);
    return result;
  }

  auto above = [&](int c) { return At(smoothed, c) - At(baseline, c); };
  // The height is measured above the rounded baseline. The walks below compare against half of it.
  const double h = At(smoothed, t) - std::nearbyint(At(baseline, t));
  if (!std::isfinite(h)) {
    result.Valid = false;
    return result;
  }
  // Starting two channels out, r and q move out to the first channel on each side at or below half
  // height, or to a spectrum end.
  int r = std::max(t - 2, 0);
  while (r > 0 && above(r) > h / 2)
    --r;
  int q = std::min(t + 2, n - 1);
  while (q < n - 1 && above(q) > h / 2)
    ++q;
  // A side more than twice as long as the other is cut to the other's length. With t = 100, r = 90
  // and q = 103, 10 > 2·3, so r becomes 97.
  if (t - r > 2 * (q - t))
    r = std::max(t - (q - t), 0);
  else if (q - t > 2 * (t - r))
    q = std::min(t + (t - r), n - 1);

  int left = 0, right = 0;
  // Broad when the half-maximum span exceeds 5⌊√t⌋ and t exceeds 3√t, that is, t > 9. At t = 400 a
  // span over 100 channels counts as broad.
  if (q - r > 5 * Trunc(rootT) && t - 3 * rootT > 0) {
    // Broad peak: walk each edge outwards until the spectrum flattens.
    const double reach = 5 * rootT;
    int s = -1;
    // Steps left from r − 1 until the local slope is no longer above fltSlope or the edge reaches
    // t − 5√t. Channels at or below 0 read as 0.
    for (;; --s) {
      const double slope = SlopeAround(r + s, [&](int c) { return c <= 0 ? 0.0 : At(smoothed, c); });
      if (!std::isfinite(slope)) {
        result.Valid = false;
        return result;
      }
      if (!(slope > fltSlope) || r + s <= t - reach)
        break;
    }
    left = r + s;
    // Steps right from t + round(√t) + 1 until the slope is at least −3 or the edge reaches t +
    // 5√t. Channels past min(4094, n − 1) read as 0. The edge is then pulled back 6 channels.
    const int q0 = t + static_cast<int>(std::nearbyint(rootT));
    s = 1;
    for (;; ++s) {
      const double slope =
          SlopeAround(q0 + s, [&](int c) { return c > std::min(4094, n - 1) ? 0.0 : At(smoothed, c); });
      if (!std::isfinite(slope)) {
        result.Valid = false;
        return result;
      }
      if (slope >= -3 || q0 + s >= t + reach)
        break;
    }
    right = q0 + s - 6;
    left = std::clamp(left, 0, n - 1);
    right = std::clamp(right, 0, n - 1);
    // The window is taken as ±3σ, so σ is its width divided by 6. A window of 300 .. 360 gives σ =
    // 10 and a FWHM of 23.55.
    result.Fwhm = 2.355 * ((right - left) / 6.0);
  } else {
    // Narrow peak: ±3σ of the half-maximum width.
    const double fwhm = (q - r) - 1;
    const double sigma = fwhm / 2.355;
    result.Fwhm = fwhm;
    left = ToChannel(t - std::trunc(3 * sigma), 0, n - 1);
    right = ToChannel(t + std::nearbyint(3 * sigma), 0, n - 1);
  }
  result.Left = left;
  result.Right = right;
  return result;
}

// Needs t ≥ 1, a window wider than ⌊√t⌋, and a FWHM below 10⌊√t⌋. At t = 400 that means more than
// 20 channels wide and a FWHM under 200.
bool AcceptCandidate(int t, const TCandidateWidth& width) {
  if (t < 1 || !width.Valid)
    return false;
  const int rootT = Trunc(std::sqrt(static_cast<double>(t)));
  return width.Right - width.Left > rootT && 10.0 * rootT > width.Fwhm;
}

void ScreenPeaks(std::vector<TPeak>& peaks, const TScreenInput& input) {
  const int n = ValidChannels(input.ChannelCount);
  // The sort is stable, so rows with equal energy and channel keep their order; the
  // duplicate-channel step below then keeps the first.
  std::stable_sort(peaks.begin(), peaks.end(), [](const TPeak& x, const TPeak& y) {
    return x.CentroidKeV < y.CentroidKeV || (x.CentroidKeV == y.CentroidKeV && x.CentroidChn < y.CentroidChn);
  });

  // Beyond the top 3 % of the spectrum, below the low cutoff, or without positive energies.
  const int top = static_cast<int>(std::nearbyint(0.97 * n));
  std::erase_if(peaks, [&](const TPeak& p) {
    return p.CentroidChn > top || p.CentroidChn < input.CutoffChn || !(p.CentroidKeV > 0) || !(p.AreaStartKeV > 0) ||
           !(p.AreaEndKeV > 0);
  });

  // Narrower than √channel (the first row is kept).
  for (size_t row = peaks.size(); row-- > 1;)
    if (peaks[row].ChnEnd - peaks[row].ChnStart < std::sqrt(static_cast<double>(std::max(peaks[row].CentroidChn, 0))))
      peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(row));

  // A channel found twice keeps its first row.
  for (size_t row = peaks.size(); row-- > 1;)
    if (peaks[row].CentroidChn == peaks[row - 1].CentroidChn)
      peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(row));

  // From the last row to the second, each remaining row drops every other row closer than √channel.
  std::vector<bool> dropped(peaks.size(), false);
  // Only a row still kept can drop others, and it drops those strictly inside (round(ch − √ch),
  // round(ch + √ch)). At ch = 400 that is channels 381 .. 419. Row 0 never drops another row but
  // can itself be dropped.
  for (size_t k = peaks.size(); k-- > 1;) {
    if (dropped[k])
      continue;
    const double ch = std::max(peaks[k].CentroidChn, 0);
    const double lo = std::nearbyint(ch - std::sqrt(ch));
    const double hi = std::nearbyint(ch + std::sqrt(ch));
    for (size_t j = 0; j < peaks.size(); ++j)
      if (j != k && !dropped[j] && peaks[j].CentroidChn > lo && peaks[j].CentroidChn < hi)
        dropped[j] = true;
  }
  // Compacts in place, keeping the order of the remaining rows.
  size_t kept = 0;
  for (size_t row = 0; row < peaks.size(); ++row)
    if (!dropped[row])
      peaks[kept++] = peaks[row];
  peaks.resize(kept);

  // Runs before the significance screen, which reads CmpStrtCh and CmpEndCh as they stand after
  // this call.
  ShareBaselinePoints(peaks);

  // First significance screen, on the baseline line between the shared points.
  if (!(input.Significance > 0) || input.Smoothed == nullptr || input.Baseline == nullptr)
    return;
  const TChannelArray& s = *input.Smoothed;
  const TChannelArray& b = *input.Baseline;
  const double realTime = Finite(input.RealTimeSec);
  // Walks backwards, so an erase never shifts a row that has not been visited yet.
  for (size_t row = peaks.size(); row-- > 0;) {
    const TPeak& p = peaks[row];
    const int x1 = std::clamp(p.CmpStrtCh, 0, n - 1);
    const int x2 = std::clamp(p.CmpEndCh, 0, n - 1);
    const double y1 = At(b, x1);
    // A straight line through the baseline at the two Compton points, summed over the peak's area
    // channels, gives the Compton counts. x1 == x2 gives a flat line.
    const double slope = x1 == x2 ? 0.0 : (At(b, x2) - y1) / (static_cast<double>(x2) - x1);
    double compton = 0;
    for (int c = std::clamp(p.ChnStart, 0, n - 1); c <= std::clamp(p.ChnEnd, 0, n - 1); ++c)
      compton += y1 + slope * (static_cast<double>(c) - x1);
    compton = std::max(Finite(compton), 0.0);
    const double height = At(s, p.CentroidChn) - At(b, p.CentroidChn);
    const double sigma = p.Fwhm / 2.355;
    const double netCpm = CountRate(GaussianNetArea(sigma * kSqrtTwoPi, height), realTime);
    const double perMinute = std::max(CountRate(CountRate(compton, realTime) + p.BkCpm, realTime), 0.0);
    // cl is 2.33·√rate. With significance 4 and cl = 10, the peak stays only if its net rate is at
    // least 40 cpm.
    const double cl = 2.33 * std::sqrt(Finite(perMinute));
    // With no critical level, the peak survives only if it has a positive height and a positive
    // net rate.
    const bool insignificant = cl > 0 ? netCpm / cl < input.Significance : !(height > 0 && netCpm > 0);
    if (insignificant)
      peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(row));
  }
}

void SetIdWindows(std::vector<TPeak>& peaks, const TPeakSearchSettings& settings,
                  const core::TEnergyCalibration& calibration, const TPeakWidth& width) {
  for (TPeak& peak : peaks)
    SetIdWindow(peak, settings, calibration, width);
}

// An entry counts only when both its primary and its secondary energy are numbers. Every peak
// whose window holds the primary gets the name, but only when some peak's window holds the
// secondary; that peak gets the name with the ² mark. A peak can gather names from several
// entries, each ending in CR.
void MatchPeaksToLibrary(std::vector<TPeak>& peaks, const std::vector<TSearchEntry>& searchTable) {
  for (TPeak& peak : peaks)
    peak.Isotope.clear();
  for (const TSearchEntry& entry : searchTable) {
    const auto primary = LineEnergy(entry.PrimaryEnergy);
    const auto secondary = LineEnergy(entry.SecondaryEnergy);
    if (!primary || !secondary)
      continue;
    const std::string name = entry.Name + "\r";
    const std::string secondaryName = entry.Name + kSecondaryMark + "\r";
    for (TPeak& e : peaks) {
      if (!Holds(e, *primary))
        continue;
      for (TPeak& h : peaks) {
        if (!Holds(h, *secondary))
          continue;
        // Compares only with the end of the text, so repeated pairs within one entry do not add
        // the name twice in a row.
        if (!EndsWith(e.Isotope, name))
          e.Isotope += name;
        // Neither the plain name nor a secondary mark already there is repeated.
        if (!EndsWith(h.Isotope, name) && !EndsWith(h.Isotope, secondaryName))
          h.Isotope += secondaryName;
      }
    }
  }
  // An unmatched peak is labelled with its energy, for example "661.7 keV\r".
  for (TPeak& peak : peaks)
    if (peak.Isotope.empty())
      peak.Isotope = files::FormatGeneral(peak.CentroidKeV, 4) + " keV\r";
}

// A NaN sensitivity becomes 1, and others are held to 0.001 .. 1000. A NaN expansion exponent
// becomes 0.5.
TPeakSearchResult FindPeaks(const TPeakSearchInput& input) {
  TPeakSearchResult result;
  const TPeakSearchSettings& settings = input.Settings;
  const double sensitivity = std::isnan(settings.Sensitivity) ? 1.0 : std::clamp(settings.Sensitivity, 0.001, 1000.0);
  const double realTime = Finite(input.RealTimeSec);
  const double exponent = std::isnan(settings.ExpansionExponent) ? 0.5 : settings.ExpansionExponent;
  const TSpectrumAnalysisInput preparation{input.Slot1, input.Slot2,     realTime, input.BackgroundRate,
                                           sensitivity, settings.Smooth, exponent};
  PrepareSpectrumAnalysis(preparation, result.Analysis);
  const TSpectrumAnalysis& analysis = result.Analysis;
  const int n = analysis.ChannelCount;
  const TChannelArray& s = analysis.SmoothedNet;
  const TChannelArray& b = analysis.Baseline;

  // The loop clears found regions in copies, so that the prepared arrays stay as they were drawn.
  thread_local TSearchScratch scratch;
  TChannelArray& curvature = scratch.Curvature;
  TChannelArray& expanded = scratch.Expanded;
  // The prepared SecondDerivative and Expanded arrays are copied, never cleared, so what was drawn
  // stays intact.
  curvature.assign(analysis.SecondDerivative.begin(), analysis.SecondDerivative.end());
  expanded.assign(analysis.Expanded.begin(), analysis.Expanded.end());

  std::vector<TPeak> accepted;
  const int lastCandidate = std::min(kLastCandidateChannel, n - 1);
  // At most n passes. Each pass takes the first non-NaN channel up to lastCandidate, then any
  // strictly lower one, so NaN entries never win and ties keep the lowest channel.
  for (int pass = 0; pass < n; ++pass) {
    int minimum = -1;
    double m = 0;
    for (int c = 0; c <= lastCandidate; ++c)
      if (minimum < 0 ? !std::isnan(curvature[c]) : curvature[c] < m) {
        minimum = c;
        m = curvature[c];
      }
    // Stops when no channel is usable or the deepest value is not below −sensitivity. With a
    // sensitivity of 1, a minimum of −0.8 ends the search.
    if (minimum < 0 || !(m < -sensitivity))
      break;
    // A minimum of −∞ passes the test above but cannot be sized, so it ends the loop as an error.
    if (!std::isfinite(m)) {
      result.LoopEndedByError = true;
      break;
    }
    const int t = RefinedCentroid(expanded, minimum, n);
    const TCandidateWidth width = CandidateWidth(s, b, t, n, settings.Width, settings.FltSlope);
    // Clear the minimum, the centroid and the peak's region so that the next minimum lies elsewhere.
    curvature[minimum] = 0;
    curvature[t] = expanded[t] = 0;
    if (!width.Valid) {
      result.LoopEndedByError = true;
      break;
    }
    // Rejected candidates also clear their region, so the same area is not tried again.
    for (int c = std::max(width.Left - 1, 0); c <= width.Right; ++c)
      curvature[c] = expanded[c] = 0;
    if (!AcceptCandidate(t, width))
      continue;

    TPeak peak;
    peak.Fwhm = width.Fwhm;
    peak.CentroidChn = t;
    peak.CentroidKeV = CentroidKeVOf(input.Calibration, t);
    peak.ChnStart = width.Left;
    peak.ChnEnd = width.Right;
    peak.AreaStartKeV = KeV(input.Calibration, width.Left);
    peak.AreaEndKeV = KeV(input.Calibration, width.Right);
    // The Compton points start at the area edges, with heights read from the baseline.
    peak.CmpStrtCh = width.Left;
    peak.StrtHght = peak.ChStrtHt = At(b, width.Left);
    peak.CmpEndCh = width.Right;
    peak.EndHght = peak.ChEndHt = At(b, width.Right);
    peak.SmoothedAtPeak = At(s, t);
    peak.BkCnts = BackgroundCounts(input.BackgroundRate, realTime, width.Left, width.Right);
    peak.BkCpm = RoundedGeneral(CountRate(peak.BkCnts, realTime), 6);
    if (!AllFinite(peak)) {
      result.LoopEndedByError = true;
      break;
    }
    accepted.push_back(std::move(peak));
  }
  // Each accepted peak went in as the first row: the latest comes first among equal energies.
  std::reverse(accepted.begin(), accepted.end());

  TScreenInput screen;
  screen.Smoothed = &s;
  screen.Baseline = &b;
  screen.ChannelCount = n;
  screen.RealTimeSec = realTime;
  screen.CutoffChn = settings.CutoffChn;
  screen.Significance = std::max(Finite(settings.Significance), 0.0);
  ScreenPeaks(accepted, screen);

  // Windows must be set before matching, because the match reads IdStartKeV and IdEndKeV.
  SetIdWindows(accepted, settings, input.Calibration, settings.Width);
  MatchPeaksToLibrary(accepted, input.SearchTable != nullptr ? *input.SearchTable : std::vector<TSearchEntry>{});

  // Resolution in percent until the evaluation gives its own.
  for (TPeak& peak : accepted) {
    double percent = 0;
    if (settings.Width.ShapeCalValid && settings.Width.FwhmAtChannel)
      percent = settings.Width.FwhmAtChannel(peak.CentroidChn) / peak.CentroidChn * 100;
    else
      percent = settings.Width.SqrtToFwhm * std::sqrt(peak.CentroidKeV) / peak.CentroidKeV * 100;
    peak.Fwhm = std::isfinite(percent) ? std::round(RoundedGeneral(percent, 6) * 100) / 100 : 1.0;
  }

  // Builds one fit curve per peak, in the same order as Peaks.
  EvaluatePeaks(accepted, EvaluationInput(analysis, realTime, settings));
  for (const TPeak& peak : accepted)
    result.Curves.push_back(GaussFitCurve(peak, n, Finite(settings.Width.GaussMult)));
  result.PeaksFound = !accepted.empty();
  result.Peaks = std::move(accepted);
  return result;
}

// ---- editing ----

TPeakEditor::TPeakEditor(std::vector<TPeak> peaks, TPeakEditContext context)
    : peaks_(std::move(peaks)), context_(std::move(context)) {}

int TPeakEditor::ChannelCount() const {
  // With no analysis the full kN channels are assumed.
  return context_.Analysis != nullptr ? ValidChannels(context_.Analysis->ChannelCount) : kN;
}

void TPeakEditor::SelectPrevious() {
  selected_ = std::max(selected_ - 1, 0);
}

void TPeakEditor::SelectNext() {
  // The selection is capped at the last peak and below kMaxSelectablePeak. An empty list leaves it
  // at 0.
  const int last = std::min(static_cast<int>(peaks_.size()), kMaxSelectablePeak) - 1;
  selected_ = std::clamp(selected_ + 1, 0, std::max(last, 0));
}

void TPeakEditor::MoveCentroid(int delta) {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= peaks_.size())
    return;
  TPeak& peak = peaks_[static_cast<size_t>(selected_)];
  const int c = peak.CentroidChn;
  const int moved =
      delta >= 0 ? std::min(c + delta, std::max(c, peak.ChnEnd)) : std::max(c + delta, std::min(c, peak.ChnStart));
  peak.CentroidChn = moved;
  peak.CentroidKeV = CentroidKeVOf(context_.Calibration, moved);
  // In FWHM mode the window here is ±√E, not the width model's. At 400 keV it is 380 .. 420.
  if (context_.Settings.IdMode == TIdMode::Fwhm) {
    const double root = std::sqrt(peak.CentroidKeV);
    peak.IdStartKeV = RoundedGeneral(peak.CentroidKeV - root, 4);
    peak.IdEndKeV = RoundedGeneral(peak.CentroidKeV + root, 4);
  } else {
    SetIdWindow(peak, context_.Settings, context_.Calibration, context_.Settings.Width);
  }
  // A copy is taken because `peak` refers into peaks_, which Reevaluate hands to the match and the
  // evaluation. The row is found again by its centroid and edges.
  const TPeak follow = peak;
  Reevaluate(&follow);
}

void TPeakEditor::MoveEdge(TPeakEdge edge, int delta) {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= peaks_.size())
    return;
  const int n = ChannelCount();
  TPeak& peak = peaks_[static_cast<size_t>(selected_)];
  const TChannelArray* net = context_.Analysis != nullptr ? &context_.Analysis->NetSpectrum : nullptr;
  if (edge == TPeakEdge::Left) {
    // The left edge stays in 0 .. centroid − 1. The Compton start moves with it only when the two
    // coincided, so a shared point is left alone.
    const int moved = std::clamp(peak.ChnStart + delta, 0, std::clamp(peak.CentroidChn - 1, 0, n - 1));
    if (peak.CmpStrtCh == peak.ChnStart)
      peak.CmpStrtCh = moved;
    peak.ChnStart = moved;
    peak.AreaStartKeV = KeV(context_.Calibration, moved);
    // The edge height is read from the net spectrum, and is 0 without an analysis.
    peak.ChStrtHt = net != nullptr ? At(*net, moved) : 0.0;
    if (context_.Settings.IdMode == TIdMode::Area)
      peak.IdStartKeV = peak.AreaStartKeV;
  } else {
    // The right edge stays in centroid + 1 .. n − 1, and its Compton point follows the same
    // coincidence rule.
    const int moved = std::clamp(peak.ChnEnd + delta, std::clamp(peak.CentroidChn + 1, 0, n - 1), n - 1);
    if (peak.CmpEndCh == peak.ChnEnd)
      peak.CmpEndCh = moved;
    peak.ChnEnd = moved;
    peak.AreaEndKeV = KeV(context_.Calibration, moved);
    peak.ChEndHt = net != nullptr ? At(*net, moved) : 0.0;
    if (context_.Settings.IdMode == TIdMode::Area)
      peak.IdEndKeV = peak.AreaEndKeV;
  }
  const TPeak follow = peak;
  Reevaluate(&follow);
}

Status TPeakEditor::KillPeak() {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= peaks_.size())
    return Status::Failure(kNothingToDeleteMessage);
  // Reevaluate then clamps the selection into the shorter list.
  peaks_.erase(peaks_.begin() + selected_);
  Reevaluate(nullptr);
  return Status::Success();
}

Status TPeakEditor::AddPeakAt(int channel) {
  const int n = ChannelCount();
  // Rejects channels outside the spectrum and channels whose energy is not positive, each with its
  // own message.
  if (channel < 0 || channel >= n)
    return Status::Failure(kNoPeakOutsideSpectrumMessage);
  const core::TEnergyCalibration& calibration = context_.Calibration;
  const double keV = core::ChannelToKeV(calibration, channel);
  if (!std::isfinite(keV) || !(keV > 0))
    return Status::Failure(kNoPeakBelowZeroMessage);
  const TPeakSearchSettings& settings = context_.Settings;

  TPeak peak;
  peak.CentroidChn = channel;
  peak.CentroidKeV = CentroidKeVOf(calibration, channel);
  const double sqrtToFwhm =
      settings.Width.SqrtToFwhm > 0 && std::isfinite(settings.Width.SqrtToFwhm) ? settings.Width.SqrtToFwhm : 1.0;
  const double fwhmToPeak = settings.FwhmToPeak > 0 && std::isfinite(settings.FwhmToPeak) ? settings.FwhmToPeak : 2.35;
  // half is a keV value. With SqrtToFwhm 1, FwhmToPeak 2.35 and 100 keV, half is 11.75, so the
  // edges sit at the channels of 88.25 and 111.75 keV.
  const double half = sqrtToFwhm * std::sqrt(keV) * fwhmToPeak / 2;
  const bool plusMinus = settings.IdMode == TIdMode::KeV || settings.IdMode == TIdMode::Percent;
  // In KeV and Percent modes the edges come from the window. Other modes set the window only after
  // the edges, so Area mode's window reads the final edges.
  if (plusMinus) {
    SetIdWindow(peak, settings, calibration, settings.Width);
    peak.ChnStart = ChannelOfKeV(calibration, peak.IdStartKeV, n);
    peak.ChnEnd = ChannelOfKeV(calibration, peak.IdEndKeV, n);
  } else {
    peak.ChnStart = ChannelOfKeV(calibration, keV - half, n);
    peak.ChnEnd = ChannelOfKeV(calibration, keV + half, n);
  }
  // The edges stay on either side of the centroid.
  peak.ChnStart = std::clamp(peak.ChnStart, 0, std::max(channel - 1, 0));
  peak.ChnEnd = std::clamp(peak.ChnEnd, std::min(channel + 1, n - 1), n - 1);
  peak.AreaStartKeV = KeV(calibration, peak.ChnStart);
  peak.AreaEndKeV = KeV(calibration, peak.ChnEnd);
  if (!plusMinus)
    SetIdWindow(peak, settings, calibration, settings.Width);
  peak.CmpStrtCh = peak.ChnStart;
  peak.CmpEndCh = peak.ChnEnd;
  const double realTime = Finite(context_.RealTimeSec);
  peak.BkCnts = BackgroundCounts(context_.BackgroundRate, realTime, peak.ChnStart, peak.ChnEnd);
  peak.BkCpm = RoundedGeneral(CountRate(peak.BkCnts, realTime), 6);
  peaks_.push_back(peak);
  // The local peak is passed as the one to follow, so the selection moves to the appended row if
  // it still has these edges.
  Reevaluate(&peak);
  return Status::Success();
}

void TPeakEditor::Reevaluate(const TPeak* follow) {
  if (context_.SearchTable != nullptr)
    MatchPeaksToLibrary(peaks_, *context_.SearchTable);
  else
    MatchPeaksToLibrary(peaks_, {});
  if (context_.Analysis != nullptr)
    EvaluatePeaks(peaks_, EvaluationInput(*context_.Analysis, context_.RealTimeSec, context_.Settings));
  if (follow != nullptr) {
    // The first row with the same centroid and edges is selected. If none matches, the old index
    // is kept and only clamped below.
    const auto found = std::find_if(peaks_.begin(), peaks_.end(), [&](const TPeak& p) {
      return p.CentroidChn == follow->CentroidChn && p.ChnStart == follow->ChnStart && p.ChnEnd == follow->ChnEnd;
    });
    if (found != peaks_.end())
      selected_ = static_cast<int>(found - peaks_.begin());
  }
  // The selection always ends inside 0 .. min(size, kMaxSelectablePeak) − 1, or 0 for an empty
  // list.
  const int last = std::min(static_cast<int>(peaks_.size()), kMaxSelectablePeak) - 1;
  selected_ = std::clamp(selected_, 0, std::max(last, 0));
}

} // namespace zelk::analysis
