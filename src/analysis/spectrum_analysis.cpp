/*
 * Turns one or two detector spectra into a net spectrum, then derives from it a smoothed spectrum,
 * an expanded spectrum, a smoothed second derivative and a baseline, and evaluates peak rows
 * against the smoothed spectrum and the baseline. PrepareSpectrumAnalysis runs the chain
 * NetSpectrumInto, SmoothInto, ExpandInto, SecondDerivativeInto and BaselineInto, and skips all of
 * it when the net spectrum and settings match the last result. The public wrappers pad short
 * inputs to kMaxChannels through Full and clamp channel counts through ValidChannels before
 * calling the Into helpers. Those helpers share per-thread scratch arrays and window caches, so a
 * helper must not write into a scratch array that a helper it calls is also using. EvaluatePeaks
 * needs the smoothed spectrum and the baseline to fill in each peak's continuum, net area, rates
 * and significance, and it drops rows below the significance threshold.
 */
#include "analysis/spectrum_analysis.h"

#include "files/number_format.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "analysis/energy_calibration.h"

namespace zelk::analysis {
namespace {

constexpr int kN = core::kMaxChannels;
constexpr double kSqrtTwoPi = 2.5066282746310002; // √(2π)
// Beyond this many counts (σ√(2π) × target) the stepping would take more than 10^14 steps and its
// sums would no longer be exact: the closed form is used instead.
constexpr double kLargestSteppedArea = 1e15;

// Any channel count keeps every index inside the 4096-entry arrays.
int ValidChannels(int channelCount) {
  // Counts below 256 become 256 and counts above kN become kN, so 100 gives 256 and 8192 gives kN.
  return std::clamp(channelCount, 256, kN);
}

int Trunc(double x) {
  // Rounds toward zero, so 2.9 gives 2 and −2.9 gives −2; the window sizes below depend on this
  // rather than on floor.
  return static_cast<int>(std::trunc(x));
}
// Nearest integer, halves to the even neighbour (the default rounding mode).
double RoundHalfEven(double x) {
  return std::nearbyint(x);
}

// Out-of-range channels read the nearest end of the array, so a peak edge at −3 reads channel 0.
double At(const TChannelArray& a, int c) {
  return a[static_cast<size_t>(std::clamp(c, 0, kN - 1))];
}

// The half-width grows with the square root of the channel itself, not of the channel count. At
// channel 100 with scale 1, the Search form gives trunc(10 / 2) = 5, an 11-channel window, and the
// other form gives trunc(10 − 1) = 9, a 19-channel window. Negative results, as at channel 0 of
// the other form, become 0.
int HalfWidth(int c, double scale, TSmoothForm form) {
  const double root = std::sqrt(static_cast<double>(c));
  const int h = form == TSmoothForm::Search ? Trunc(root * scale / 2) : Trunc(root * scale - 1);
  return std::max(h, 0);
}

// Counts per minute: 120 counts over 30 s give 240. A real time of zero or below yields 0 instead
// of a division.
double CountRate(double counts, double realTimeSec) {
  return realTimeSec > 0 ? counts / (realTimeSec / 60) : 0.0;
}

} // namespace

// Every analysis array has exactly kN entries, so any clamped channel indexes inside it.
TChannelArray ZeroChannels() {
  return TChannelArray(kN, 0.0);
}

namespace {

// Work arrays kept per thread, so that an analysis allocates nothing after the first.
struct TScratch {
  TChannelArray Difference = ZeroChannels();
  TChannelArray First = ZeroChannels();
  TChannelArray Second = ZeroChannels();
  TChannelArray Smoothed = ZeroChannels();
  TChannelArray Expanded = ZeroChannels();
  TChannelArray Curvature = ZeroChannels();
  TChannelArray Running = ZeroChannels();
};
// One instance exists per thread. BaselineInto uses Smoothed, Expanded, Curvature and Running,
// while SecondDerivativeInto uses Difference, First and Second, so the output handed to
// SecondDerivativeInto must never be one of those last three.
TScratch& Scratch() {
  thread_local TScratch scratch;
  return scratch;
}

// Running sums of a channel array carried in two doubles (sum and rounding error, by the exact two-sum),
// so that the difference of two large sums keeps the accuracy of a direct sum over the window.
class TRunningSums {
public:
  // hi_[j] holds the rounded prefix sum of in[0 .. j−1], and lo_[j] holds the rounding error
  // accumulated by those additions. Only the first count entries are summed, so Sum may only be
  // asked about channels below count.
  TRunningSums(const TChannelArray& in, int count) {
    double sum = 0, error = 0;
    hi_[0] = lo_[0] = 0;
    for (int j = 0; j < count; ++j) {
      const double x = in[static_cast<size_t>(j)];
      const double next = sum + x;
      // taken is the part of x that actually reached the sum; the two brackets recover what
      // rounding dropped from sum and from x, which is the two-sum error term.
      const double taken = next - sum;
      error += (sum - (next - taken)) + (x - taken);
      sum = next;
      hi_[static_cast<size_t>(j) + 1] = sum;
      lo_[static_cast<size_t>(j) + 1] = error;
    }
  }
  // Sum of in[from .. to].
  double Sum(int from, int to) const {
    const auto a = static_cast<size_t>(from), b = static_cast<size_t>(to) + 1;
    // The high and low parts are differenced separately and then added, so a window late in a
    // large spectrum is not swamped by the size of the prefix totals.
    return (hi_[b] - hi_[a]) + (lo_[b] - lo_[a]);
  }

private:
  std::array<double, kN + 1> hi_;
  std::array<double, kN + 1> lo_;
};

// An array handed in with fewer than kMaxChannels entries reads as zeros beyond its end.
const TChannelArray& Full(const TChannelArray& in, TChannelArray& copy) {
  if (in.size() >= static_cast<size_t>(kN))
    return in;
  copy.assign(kN, 0.0);
  std::copy(in.begin(), in.end(), copy.begin());
  return copy;
}

// Leaves a holding exactly kN zeros, and reallocates only when its size is wrong.
void Fill(TChannelArray& a) {
  if (a.size() != static_cast<size_t>(kN))
    a.assign(kN, 0.0);
  else
    std::fill(a.begin(), a.end(), 0.0);
}

// The half-widths h(c) of one form at one channel count, and 1 / window length, kept per thread for the
// last channel count of each form.
struct TWindows {
  // Zero marks an empty cache, since ValidChannels never yields a count below 256.
  int ChannelCount = 0;
  std::array<int, kN> HalfWidth{};
  std::array<double, kN + 1> Reciprocal{};
};
// The scale is itself a function of n and the form, so the channel count alone identifies a cached
// table. Reciprocal[count] = 1 / count turns each window mean into a multiplication.
const TWindows& Windows(int n, TSmoothForm form, double scale) {
  thread_local std::array<TWindows, 2> cache;
  TWindows& windows = cache[form == TSmoothForm::Search ? 0 : 1];
  if (windows.ChannelCount != n) {
    for (int c = 0; c < kN; ++c)
      windows.HalfWidth[static_cast<size_t>(c)] = HalfWidth(c, scale, form);
    for (int count = 1; count <= kN; ++count)
      windows.Reciprocal[static_cast<size_t>(count)] = 1.0 / count;
    windows.ChannelCount = n;
  }
  return windows;
}

// Computes a moving average whose window widens with sqrt(channel). For n = 4096 in Search form,
// scale = 1, f = 32 and g = 4096 − 32 = 4064. For n = 1024 the Search scale is max(0.25, 0.25) =
// 0.25, so f = trunc(32 × 0.25 / 2) = 4 and g = 1008. Channels from n − 1 up stay zero.
void SmoothInto(const TChannelArray& in, int n, TSmoothForm form, TChannelArray& out) {
  const double e = n / 4096.0;
  const double scale = form == TSmoothForm::Search ? std::max(e, 0.25) : e;
  const double rootN = std::sqrt(static_cast<double>(n));
  const int f = std::min(Trunc(rootN * scale / 2), n - 1);
  const int g = n - Trunc(rootN / 2);
  Fill(out);
  // Channels from 4 on are overwritten by the averaging loop, so this raw copy survives only below
  // channel 4.
  for (int c = 0; c <= f; ++c)
    out[c] = in[c];
  const int counted = n - 2; // only channels below N − 2 are averaged
  // The sums cover in[0 .. n−3]. Each window's upper edge is clipped to that range and the mean
  // divides by the clipped length, so windows near the top shrink instead of counting zeros.
  const TRunningSums running(in, counted);
  const TWindows& windows = Windows(n, form, scale);
  for (int c = 4; c < g; ++c) {
    const int h = windows.HalfWidth[static_cast<size_t>(c)];
    const int lo = std::max(c - h, 0);
    const int hi = std::min(c + h, counted - 1);
    out[c] = running.Sum(lo, hi) * windows.Reciprocal[static_cast<size_t>(hi - lo + 1)];
  }
  // The last averaged value is carried flat over the top channels, up to n − 2.
  for (int c = g; c <= n - 2; ++c)
    out[c] = out[g - 1];
}

// Weights each channel by c^k, with k clamped to [0.01, 0.5]; k = 0.5, for example, multiplies
// channel 100 by 10. The weight table is rebuilt only when k differs from the last call on this
// thread.
void ExpandInto(const TChannelArray& smoothed, double exponent, TChannelArray& x) {
  const double k = std::clamp(exponent, 0.01, 0.5);
  // −1 can never equal a clamped k, so the first call on each thread always builds the table.
  thread_local double weightsOf = -1;
  thread_local std::array<double, kN> weights{}; // c^k; channel 0 weighs 0
  if (weightsOf != k) {
    for (int c = 1; c < kN; ++c)
      weights[static_cast<size_t>(c)] = std::pow(static_cast<double>(c), k);
    weightsOf = k;
  }
  if (x.size() != static_cast<size_t>(kN))
    x.assign(kN, 0.0);
  for (size_t c = 0; c < static_cast<size_t>(kN); ++c)
    x[c] = smoothed[c] * weights[c];
}

// Differences the expanded spectrum, smooths, differences again, smooths, then smooths once more.
// Each difference loop stops short of the array end, so it reads no index past kN − 1, and the
// unwritten tail of d stays zero from Fill. With zeroTail, channels n − 4 .. n − 1 of the second
// difference are cleared before the final smoothing.
void SecondDerivativeInto(const TChannelArray& expanded, int n, TSmoothForm form, bool zeroTail, TChannelArray& out) {
  TScratch& work = Scratch();
  TChannelArray& d = work.Difference;
  Fill(d);
  for (int c = 0; c <= kN - 3; ++c)
    d[c] = expanded[c + 1] - expanded[c];
  SmoothInto(d, n, form, work.First);
  const TChannelArray& b1 = work.First;
  // d is reused for the second difference, so it is cleared again; First must not alias d.
  Fill(d);
  for (int c = 0; c <= kN - 4; ++c)
    d[c] = b1[c + 1] - b1[c];
  SmoothInto(d, n, form, work.Second);
  if (zeroTail)
    std::fill(work.Second.begin() + (n - 4), work.Second.begin() + n, 0.0);
  SmoothInto(work.Second, n, form, out);
}

// "Create Bkgd" into an array; returns the number of removed regions.
int BaselineInto(const TChannelArray& net, int n, const TBaselineInput& input, TChannelArray& base) {
  // Smooths the net spectrum in Baseline form, expands and differentiates it, takes a running mean
  // R of the curvature, and marks the regions around the deepest minima of R as peaks. The
  // baseline is the smoothed spectrum with each marked run replaced by a straight bridge, clipped
  // so it never rises above the smoothed spectrum.
  TScratch& work = Scratch();
  const double k = std::clamp(input.ExpansionExponent, 0.01, 0.5);
  TChannelArray& s1 = work.Smoothed;
  SmoothInto(net, n, TSmoothForm::Baseline, s1);
  ExpandInto(s1, k, work.Expanded);
  TChannelArray& c2 = work.Curvature;
  SecondDerivativeInto(work.Expanded, n, TSmoothForm::Baseline, /*zeroTail=*/true, c2);

  // Running mean of C2 over W channels, each stored W/2 − 2 channels right of its window's start.
  const int w = BaselineWindow(input.Smooth, n);
  // For a window of 8, half is 4. The first mean, over C2[0 .. 7], lands at R[2], and the window
  // ending at q lands at R[q − 2]. When w is below 4, the first mean has no place and is skipped.
  const int half = w / 2;
  const TRunningSums running(c2, n);
  // windowMean(last) is the mean of C2 over the w channels ending at last. last + 1 − w is never
  // negative, because last starts at w − 1.
  auto windowMean = [&](int last) { return running.Sum(last + 1 - w, last) / w; };
  TChannelArray& r = work.Running;
  Fill(r);
  if (half - 2 >= 0)
    r[half - 2] = windowMean(w - 1);
  // The loop stops at the earlier of n − half and n − 1, or sooner if a place would reach n. R
  // entries that are never written keep the zero from Fill.
  for (int q = w; q <= std::min(n - half, n - 1); ++q) {
    const int place = q - half + 2;
    if (place >= n)
      break;
    r[place] = windowMean(q);
  }

  // The deepest minima first (first channel on ties); a region's clearing of R only ever raises entries
  // to 0, so the untouched candidates keep their order.
  const double sensitivity = std::clamp(input.Sensitivity, 0.001, 1000.0);
  // A 512-channel spectrum always uses −1 and ignores Sensitivity. Otherwise a larger sensitivity
  // demands a deeper minimum.
  const double threshold = n == 512 ? -1.0 : -sensitivity;
  std::vector<int> candidates;
  for (int c = 0; c < n; ++c)
    if (r[c] <= threshold)
      candidates.push_back(c);
  std::sort(candidates.begin(), candidates.end(), [&](int x, int y) { return r[x] < r[y] || (r[x] == r[y] && x < y); });

  int regions = 0;
  std::array<bool, kN> marked{};
  int passes = 0;
  for (const int minimum : candidates) {
    if (!(r[minimum] <= threshold))
      continue; // cleared by an earlier region
    // Caps the regions considered at n, which bounds the work whatever the candidate count.
    if (++passes > n)
      break;
    int p = minimum;
    // Move to the top of the peak nearby.
    const int reach = Trunc(std::sqrt(static_cast<double>(p)) / 1.5);
    double best = s1[p];
    const int from = std::max(p - reach, 1);
    const int to = std::min(minimum + reach, n - 1);
    for (int j = from; j <= to; ++j) {
      if (s1[j] > best && s1[j - 1] > best) {
        best = s1[j];
        p = j;
      }
    }
    // Starting half a peak-width outside the top, a walks left until s1 is non-increasing over a −
    // 2, a − 1 and a. b walks right until s1[b + 1] is no lower than s1[b]. Both walks stop at the
    // spectrum's ends.
    const int halfPeak = Trunc(std::sqrt(static_cast<double>(p)) / 2);
    int a = std::clamp(p - halfPeak - 1, 0, n - 1);
    while (a > 0 && !(a >= 2 && s1[a - 2] >= s1[a - 1] && s1[a - 1] >= s1[a]))
      --a;
    int b = std::clamp(p + halfPeak + 1, 0, n - 1);
    while (b < n - 1 && !(s1[b + 1] >= s1[b]))
      ++b;
    // Only regions wider than 1.1 sqrt(p) are marked; at p = 100 that needs b − a ≥ 12. Narrower
    // regions still clear R below, so their minimum is not retried.
    if (b - a > 1.1 * std::sqrt(static_cast<double>(p))) {
      ++regions;
      std::fill(marked.begin() + a, marked.begin() + b + 1, true);
    }
    // R is cleared over a span scaled 5% outward at each end: a = 80 and b = 120 clear channels 76
    // .. 126, which removes nearby minima belonging to the same peak.
    const int clearFrom = std::clamp(static_cast<int>(RoundHalfEven(0.95 * a)), 0, n - 1);
    const int clearTo = std::clamp(static_cast<int>(RoundHalfEven(1.05 * b)), 0, n - 1);
    std::fill(r.begin() + clearFrom, r.begin() + clearTo + 1, 0.0);
    r[minimum] = 0; // the minimum that chose this region is never chosen again
  }

  // Bridge each run of marked channels by the line between its unmarked neighbours; a run at an end of
  // the spectrum continues the neighbour it has, flat.
  Fill(base);
  // Channels at and beyond n stay zero.
  std::copy(s1.begin(), s1.begin() + n, base.begin());
  for (int c = 0; c < n;) {
    if (!marked[c]) {
      ++c;
      continue;
    }
    int end = c;
    while (end + 1 < n && marked[end + 1])
      ++end;
    // A run touching channel 0 has no left neighbour, and a run reaching n − 1 has no right
    // neighbour. Marked channels 10 .. 19 between s1[9] = 50 and s1[20] = 72 get 50 + 22 × (j − 9)
    // / 11, so channel 15 gets 62.
    const int left = c - 1;
    const int right = end + 1;
    for (int j = c; j <= end; ++j) {
      if (left >= 0 && right < n)
        base[j] = s1[left] + (s1[right] - s1[left]) * (j - left) / (right - left);
      else if (left >= 0)
        base[j] = s1[left];
      else if (right < n)
        base[j] = s1[right];
      else
        base[j] = 0;
    }
    c = end + 1;
  }
  // Clipping to the smoothed spectrum keeps a bridge from passing above the data where the
  // spectrum dips between its end points.
  for (int c = 0; c < n; ++c)
    base[c] = std::min(base[c], s1[c]);
  return regions;
}

} // namespace

// The public wrappers pad short input and clamp the channel count, then return a fresh array
// rather than a thread's scratch.
TChannelArray ResolutionSmooth(const TChannelArray& in, int channelCount, TSmoothForm form) {
  TChannelArray out, copy;
  SmoothInto(Full(in, copy), ValidChannels(channelCount), form, out);
  return out;
}

TChannelArray ExpandedSpectrum(const TChannelArray& smoothed, double expansionExponent) {
  TChannelArray x, copy;
  ExpandInto(Full(smoothed, copy), expansionExponent, x);
  return x;
}

TChannelArray SecondDerivative(const TChannelArray& expanded, int channelCount, TSmoothForm form, bool zeroTail) {
  TChannelArray out, copy;
  SecondDerivativeInto(Full(expanded, copy), ValidChannels(channelCount), form, zeroTail, out);
  return out;
}

// Scales the smoothing setting down for smaller spectra and rounds halves to even: smooth 20 gives
// 5 at 1024 channels, and 2.5, rounded to 2, at 256 channels. Counts other than 256, 512, 1024 and
// 2048 keep factor 1. The result lies in [1, n].
int BaselineWindow(int smooth, int channelCount) {
  const int n = ValidChannels(channelCount);
  double factor = 1.0;
  if (n == 2048)
    factor = 0.5;
  else if (n == 1024 || n == 512)
    factor = 0.25;
  else if (n == 256)
    factor = 0.125;
  const double w = RoundHalfEven(static_cast<double>(smooth) * factor);
  return static_cast<int>(std::clamp(w, 1.0, static_cast<double>(n)));
}

// A null net spectrum yields an all-zero baseline without running the search.
TBaseline MakeBaseline(const TBaselineInput& input) {
  TBaseline result;
  if (input.Net == nullptr) {
    result.Baseline = ZeroChannels();
    return result;
  }
  TChannelArray copy;
  result.RegionCount = BaselineInto(Full(*input.Net, copy), ValidChannels(input.ChannelCount), input, result.Baseline);
  return result;
}

const std::array<std::string, kPeakColumnCount>& PeakColumnTitles() {
  static const std::array<std::string, kPeakColumnCount> titles = {"centroid keV",
                                                                   "isotope",
                                                                   "centroid chn",
                                                                   "centroid chn 2",
                                                                   "Area start (keV)",
                                                                   "Area end (keV)",
                                                                   "fhwm%",
                                                                   "ID start (keV)",
                                                                   "ID end (keV)",
                                                                   "chn start",
                                                                   "chn end",
                                                                   "Gross Cnt",
                                                                   "Gross cpm",
                                                                   "Bk Cnts",
                                                                   "Bk cpm",
                                                                   "Cmptn Cnts",
                                                                   "Cmptn cpm",
                                                                   "Net Cnts",
                                                                   "Net cpm",
                                                                   "unused",
                                                                   "CL cpm",
                                                                   "sig",
                                                                   "Cmp strt ch",
                                                                   "Strt hght",
                                                                   "Cmp end ch",
                                                                   "end hght",
                                                                   "dFWHM",
                                                                   "dSD",
                                                                   "Ch Strt Ht",
                                                                   "Ch End Ht",
                                                                   "fwhm g",
                                                                   "fwhm gcpm",
                                                                   "fwhm bkg",
                                                                   "fwhm bkg cpm",
                                                                   "fwhm compt",
                                                                   "fwhm cmt cpm",
                                                                   "fwhm net",
                                                                   "fwhm ncpm"};
  return titles;
}

// Uses the shape calibration only when it is enabled, valid and callable. Otherwise the width is
// sqrt(channel) × SqrtToFwhm, so channel 400 with a factor of 0.5 gives 10. Negative channels
// count as 0, and a non-finite or non-positive width returns 0.
double TPeakWidth::FwhmAt(double channel) const {
  double fwhm = 0;
  if (UseShape && ShapeCalValid && FwhmAtChannel)
    fwhm = FwhmAtChannel(channel);
  else
    fwhm = std::sqrt(std::max(channel, 0.0)) * SqrtToFwhm;
  return std::isfinite(fwhm) && fwhm > 0 ? fwhm : 0.0;
}

// For a positive height, returns about k × y, the area of a Gaussian of height y whose σ√(2π) is
// k. It gets there in steps: first a multiple of 10 at or above the target, then down by 1 until
// at or below it, then up by 0.1 until at or above it. For k = 10 and y = 2.05 it goes 30, down to
// 20, then up in tenths to about 20.5. A height of zero or below ends at 0.1.
double GaussianNetArea(double heightDivisor, double targetHeight) {
  const double k = heightDivisor;
  const double y = targetHeight;
  if (!(k > 0) || !std::isfinite(k) || !std::isfinite(y))
    return 0;
  // An overflowing product is capped at DBL_MAX.
  if (y * k > kLargestSteppedArea)
    return std::min(y * k, DBL_MAX);
  // Steps of 10 from 0: the sums 10, 20, ... are exact, so the first n with 10n / k ≥ y is found directly
  // (the height grows with n, so the first hit is the least n that hits).
  double tens = std::max(1.0, std::ceil(y * k / 10));
  // Corrects ceil's estimate in either direction, so tens ends as the least value with 10·tens / k
  // ≥ y.
  while (tens > 1 && (10 * (tens - 1)) / k >= y)
    tens -= 1;
  while ((10 * tens) / k < y)
    tens += 1;
  double a = 10 * tens;
  // The steps of 1 and 0.1 are replayed as taken: at most 10 and about 11 of them.
  do {
    a -= 1;
  } while (!(a / k <= y || a / k <= 0));
  do {
    a += 0.1;
  } while (a / k < y);
  return a;
}

// Needs both the smoothed spectrum and the baseline; with either null, the peaks are left
// unchanged. Peaks are ordered by energy (stably, so equal energies keep their order) and given
// baseline end points from their channel edges. ShareBaselinePoints then merges them, and rows are
// evaluated from the last back, so erasing a row never moves one not yet visited.
void EvaluatePeaks(std::vector<TPeak>& peaks, const TPeakEvaluationInput& input) {
  if (input.Smoothed == nullptr || input.Baseline == nullptr)
    return;
  TChannelArray sCopy, bCopy;
  const TChannelArray& s = Full(*input.Smoothed, sCopy);
  const TChannelArray& b = Full(*input.Baseline, bCopy);
  const double gaussMult = input.Width.GaussMult;
  const double realTime = std::isfinite(input.RealTimeSec) ? input.RealTimeSec : 0.0;
  const int n = ValidChannels(input.ChannelCount);

  auto byEnergy = [](const TPeak& x, const TPeak& y) { return x.CentroidKeV < y.CentroidKeV; };
  if (!std::is_sorted(peaks.begin(), peaks.end(), byEnergy))
    std::stable_sort(peaks.begin(), peaks.end(), byEnergy);
  for (TPeak& peak : peaks) {
    peak.CmpStrtCh = peak.ChnStart;
    peak.CmpEndCh = peak.ChnEnd;
    // Both heights are baseline values at the edge channels, rounded half to even;
    // ShareBaselinePoints replaces them within groups of overlapping peaks.
    peak.StrtHght = peak.ChStrtHt = RoundHalfEven(At(b, peak.ChnStart));
    peak.EndHght = peak.ChEndHt = RoundHalfEven(At(b, peak.ChnEnd));
  }
  ShareBaselinePoints(peaks);

  for (size_t row = peaks.size(); row-- > 0;) {
    TPeak& peak = peaks[row];
    const int t = peak.CentroidChn;
    peak.SmoothedAtPeak = At(s, t);
    // A negative start point is moved to channel 0 before it feeds the continuum line.
    if (peak.CmpStrtCh < 0)
      peak.CmpStrtCh = 0;
    const int x1 = peak.CmpStrtCh;
    const int x2 = peak.CmpEndCh;

    // Continuum: the line through the smoothed spectrum at the two baseline points, summed over the
    // peak; both points on one channel give a flat line there.
    const double y1 = At(s, x1);
    const double slope = x1 == x2 ? 0.0 : (At(s, x2) - y1) / (static_cast<double>(x2) - x1);
    double compton = 0;
    // The sum runs over the peak's own edges clamped into [0, n − 1], which can differ from the
    // shared points x1 and x2. A negative total is taken as 0.
    const int sumFrom = std::clamp(peak.ChnStart, 0, n - 1);
    const int sumTo = std::clamp(peak.ChnEnd, 0, n - 1);
    for (int c = sumFrom; c <= sumTo; ++c)
      compton += y1 + slope * (static_cast<double>(c) - x1);
    compton = std::max(compton, 0.0);
    peak.CmptnCnts = compton;
    peak.CmptnCpm = CountRate(compton, realTime);

    // The baseline under the centroid.
    double under = gaussMult * (peak.StrtHght + peak.EndHght) / 2;
    if (x1 != x2) {
      TCurveFit fit;
      fit.AddPoint(x1, gaussMult * peak.StrtHght);
      fit.AddPoint(x2, gaussMult * peak.EndHght);
      const TLinearFit line = fit.LinearFit();
      under = line.Intercept + line.Slope * t;
    }

    const double fwhm = input.Width.FwhmAt(t);
    // σ follows from FWHM ≈ 2.355σ. The stored FWHM is a percentage of the centroid channel, so 10
    // channels at channel 500 gives 2%, and a centroid at or below 0 gives 0.
    const double sigma = fwhm / 2.355;
    peak.Fwhm = t > 0 ? fwhm * 100 / t : 0.0;
    peak.DFwhm = peak.Fwhm;
    peak.DSd = sigma;

    // The net area is that of a Gaussian whose height is the smoothed value above the baseline at
    // the centroid, with σ√(2π) as the divisor, so it comes to about height × σ × 2.507.
    const double height = peak.SmoothedAtPeak - under;
    const double area = GaussianNetArea(sigma * kSqrtTwoPi, height);
    peak.NetCnts = area;
    peak.NetCpm = CountRate(area, realTime);

    // ClCpm is 2.33 times the square root of CountRate applied to the summed continuum and
    // background cpm, clamped at zero. The gross values add net, continuum and background.
    const double perMinute = std::max(CountRate(peak.CmptnCpm + peak.BkCpm, realTime), 0.0);
    peak.ClCpm = 2.33 * std::sqrt(perMinute);
    peak.GrossCnt = area + compton + peak.BkCnts;
    peak.GrossCpm = peak.NetCpm + peak.CmptnCpm + peak.BkCpm;

    peak.SigDefined = peak.ClCpm > 0;
    peak.Sig = peak.SigDefined ? peak.NetCpm / peak.ClCpm : 0.0;
    // A threshold of zero or below keeps every peak. Otherwise a peak with a defined Sig is
    // dropped when Sig falls below the threshold, and a peak without one is kept only if both its
    // height and its net cpm are positive.
    if (input.Significance > 0) {
      const bool insignificant = peak.SigDefined ? peak.Sig < input.Significance : !(height > 0 && peak.NetCpm > 0);
      if (insignificant)
        peaks.erase(peaks.begin() + static_cast<std::ptrdiff_t>(row));
    }
  }
}

// Samples the baseline line, and the line plus a Gaussian, over the shared baseline points,
// limited to channels 0 .. n − 2. The Gaussian has area NetCnts, width DSd and centre CentroidChn,
// and it is left out when DSd is not positive. The three vectors always have equal lengths.
TGaussFitCurve GaussFitCurve(const TPeak& peak, int channelCount, double gaussMult) {
  TGaussFitCurve curve;
  const int n = ValidChannels(channelCount);
  const int x1 = peak.CmpStrtCh;
  const int x2 = peak.CmpEndCh;
  const double y1 = gaussMult * peak.StrtHght;
  const double slope = x1 == x2 ? 0.0 : (gaussMult * peak.EndHght - y1) / (static_cast<double>(x2) - x1);
  const double divisor = peak.DSd * kSqrtTwoPi;
  for (int c = std::max(x1, 0); c <= std::min(x2, n - 2); ++c) {
    const double line = y1 + slope * (static_cast<double>(c) - x1);
    const double dx = c - peak.CentroidChn;
    const double gauss = divisor > 0 ? peak.NetCnts * std::exp(-dx * dx / (2 * peak.DSd * peak.DSd)) / divisor : 0.0;
    curve.Channels.push_back(c);
    curve.Baseline.push_back(line);
    curve.Fit.push_back(line + gauss);
  }
  return curve;
}

namespace {
// Adds slot 1 and, if present, slot 2 per channel over 0 .. n − 2, and subtracts real time ×
// background rate wherever a rate exists. Non-finite results become 0, and a null slot 1 gives all
// zeros. The channel count comes from slot 1 only.
void NetSpectrumInto(const TSpectrumAnalysisInput& input, TChannelArray& net) {
  Fill(net);
  if (input.Slot1 == nullptr)
    return;
  const int n = ValidChannels(input.Slot1->ChannelCount);
  const double realTime = std::isfinite(input.RealTimeSec) ? input.RealTimeSec : 0.0;
  for (int c = 0; c <= n - 2; ++c) {
    double value = input.Slot1->Counts[c];
    if (input.Slot2 != nullptr)
      value += input.Slot2->Counts[c];
    if (input.BackgroundRate != nullptr && static_cast<size_t>(c) < input.BackgroundRate->size())
      value -= realTime * (*input.BackgroundRate)[c];
    net[c] = std::isfinite(value) ? value : 0.0;
  }
}
} // namespace

TChannelArray NetSpectrum(const TSpectrumAnalysisInput& input) {
  TChannelArray net;
  NetSpectrumInto(input, net);
  return net;
}

namespace {
// Settings are compared with exact equality, so any change in a double setting forces a full
// rebuild. Without slot 1, the expected channel count is kN.
bool SameSettings(const TSpectrumAnalysis& prepared, const TSpectrumAnalysisInput& input) {
  return prepared.Prepared &&
         prepared.ChannelCount == (input.Slot1 != nullptr ? ValidChannels(input.Slot1->ChannelCount) : kN) &&
         prepared.PreparedSensitivity == input.Sensitivity && prepared.PreparedSmooth == input.Smooth &&
         prepared.PreparedExponent == input.ExpansionExponent;
}
} // namespace

// Rebuilds the net spectrum and compares it element by element with the stored one, so a change in
// counts, background or real time is detected even when the settings match.
bool PreparedFrom(const TSpectrumAnalysis& prepared, const TSpectrumAnalysisInput& input) {
  if (!SameSettings(prepared, input))
    return false;
  thread_local TChannelArray net;
  NetSpectrumInto(input, net);
  return net == prepared.NetSpectrum;
}

// The Search form drives the stored smoothed spectrum and second derivative. BaselineInto
// recomputes its own Baseline-form smoothing from the same net spectrum.
void PrepareSpectrumAnalysis(const TSpectrumAnalysisInput& input, TSpectrumAnalysis& result) {
  // Everything below is a function of the net spectrum and these settings.
  thread_local TChannelArray net;
  NetSpectrumInto(input, net);
  if (SameSettings(result, input) && net == result.NetSpectrum)
    return;
  // Prepared stays false until every array has been rebuilt, so SameSettings cannot match a
  // half-built result.
  result.Prepared = false;
  result.ChannelCount = input.Slot1 != nullptr ? ValidChannels(input.Slot1->ChannelCount) : kN;
  const int n = result.ChannelCount;
  const double k = std::clamp(input.ExpansionExponent, 0.01, 0.5);
  result.NetSpectrum.swap(net); // the old arrays become the next call's scratch
  SmoothInto(result.NetSpectrum, n, TSmoothForm::Search, result.SmoothedNet);
  ExpandInto(result.SmoothedNet, k, result.Expanded);
  SecondDerivativeInto(result.Expanded, n, TSmoothForm::Search, /*zeroTail=*/false, result.SecondDerivative);
  const TBaselineInput baseline{&result.NetSpectrum, n, input.Sensitivity, input.Smooth, input.ExpansionExponent};
  result.BaselineRegionCount = BaselineInto(result.NetSpectrum, n, baseline, result.Baseline);
  result.Prepared = true;
  result.PreparedSensitivity = input.Sensitivity;
  result.PreparedSmooth = input.Smooth;
  result.PreparedExponent = input.ExpansionExponent;
}

TSpectrumAnalysis PrepareSpectrumAnalysis(const TSpectrumAnalysisInput& input) {
  TSpectrumAnalysis result;
  PrepareSpectrumAnalysis(input, result);
  return result;
}

// Unlike NetSpectrumInto, each slot is netted on its own over all n channels, including n − 1,
// using the counting time given. Null slots yield zeros.
std::array<TChannelArray, core::kSlotCount>
PrepareNetSpectra(const std::array<const core::TSpectrum*, core::kSlotCount>& slots,
                  const TChannelArray* backgroundRate, double countingTimeSec) {
  std::array<TChannelArray, core::kSlotCount> nets;
  const double time = std::isfinite(countingTimeSec) ? countingTimeSec : 0.0;
  for (size_t i = 0; i < slots.size(); ++i) {
    nets[i] = ZeroChannels();
    if (slots[i] == nullptr)
      continue;
    const int n = ValidChannels(slots[i]->ChannelCount);
    for (int c = 0; c < n; ++c) {
      const bool hasRate = backgroundRate != nullptr && static_cast<size_t>(c) < backgroundRate->size();
      const double rate = hasRate ? (*backgroundRate)[c] : 0.0;
      const double value = slots[i]->Counts[c] - rate * time;
      nets[i][c] = std::isfinite(value) ? value : 0.0;
    }
  }
  return nets;
}

// Walks the peaks in their current order and groups consecutive ones whose channel ranges touch or
// overlap (end ≥ next start). Every member takes the group's first start point and last end point.
// With ranges 10–20, 18–30 and 40–50, the first two share the first's start point and the second's
// end point. Only neighbours are compared, so overlaps are found only between adjacent entries.
void ShareBaselinePoints(std::vector<TPeak>& peaks) {
  for (size_t first = 0; first < peaks.size();) {
    size_t last = first;
    while (last + 1 < peaks.size() && peaks[last].ChnEnd >= peaks[last + 1].ChnStart)
      ++last;
    for (size_t m = first; m <= last; ++m) {
      peaks[m].CmpStrtCh = peaks[first].CmpStrtCh;
      peaks[m].StrtHght = peaks[first].StrtHght;
      peaks[m].CmpEndCh = peaks[last].CmpEndCh;
      peaks[m].EndHght = peaks[last].EndHght;
    }
    first = last + 1;
  }
}

// Writes the acquisition time rounded to whole seconds and the peak count, then up to ten peaks
// ranked by net cpm. Each peak takes five lines and a blank line, so the log has at most 62 lines.
std::vector<std::string> MonitoringPeakLog(const std::vector<TPeak>& peaks, double acquisitionSec) {
  std::vector<std::string> lines;
  lines.push_back("Acquisition time = " + std::to_string(std::llround(acquisitionSec)) + " sec");
  lines.push_back("Num peaks = " + std::to_string(peaks.size()));
  std::vector<const TPeak*> order;
  for (const auto& p : peaks)
    order.push_back(&p);
  // Highest net cpm first; equal rates keep the search's order.
  std::stable_sort(order.begin(), order.end(), [](const TPeak* a, const TPeak* b) { return a->NetCpm > b->NetCpm; });
  if (order.size() > 10)
    order.resize(10);
  int k = 0;
  for (const TPeak* p : order) {
    ++k;
    lines.push_back("Peak Energy " + std::to_string(k) + " = " + files::FormatFixed(p->CentroidKeV, 2));
    lines.push_back("Peak Chn = " + std::to_string(p->CentroidChn));
    lines.push_back("Peak ID = " + p->Isotope);
    lines.push_back("ncpm = " + files::FormatFixed(p->NetCpm, 2));
    lines.push_back("cmptn cpm = " + files::FormatFixed(p->CmptnCpm, 2));
    lines.push_back("");
  }
  return lines;
}

} // namespace zelk::analysis
