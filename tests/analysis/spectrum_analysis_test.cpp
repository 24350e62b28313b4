/*
 * Checks the spectrum analysis routines against a plain transcription of the smoothing, expansion,
 * second-derivative and baseline formulas that sums every window afresh, over every channel count
 * from 256 to 4096, seeded Poisson spectra and several sensitivities. Further tests pin the exact
 * edges of the smoothing window, how the baseline window scales, the stepped Gaussian net-area
 * search and peak evaluation: areas, rates, critical level, shared baseline lines, significance
 * filtering and degenerate inputs. The remaining tests cover net spectra, whether a prepared
 * analysis may be reused and how arrays shorter than kN are read. The Plain helpers must stay
 * independent of the fast code, or agreement between the two proves nothing.
 */
#include "analysis/spectrum_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace zelk::analysis {
namespace {

// Every channel array built here has kN entries, whatever the spectrum's own channel count n is.
constexpr int kN = core::kMaxChannels;
// √(2π): the area of a Gaussian per unit height and unit SD.
constexpr double kSqrtTwoPi = 2.5066282746310002;
// These are the counts PlainBaseline's factor distinguishes; 1024 and 512 share the same factor.
const int kChannelCounts[] = {256, 512, 1024, 2048, 4096};

// ---- a plain transcription of the formulas, summing every window afresh ----

TChannelArray PlainSmooth(const TChannelArray& in, int n, TSmoothForm form) {
  // e is the fraction of 4096 channels, for example 0.25 at 1024.
  const double e = n / 4096.0;
  // The search form never scales below 0.25. At 256 channels (e = 0.0625) search uses 0.25 and
  // baseline uses 0.0625.
  const double scale = form == TSmoothForm::Search ? std::max(e, 0.25) : e;
  // Channels 0 .. f are copied unchanged. At 256 channels: search 16 × 0.25 / 2 = 2, baseline 16 ×
  // 0.0625 / 2 = 0.5, which truncates to 0.
  const int f = static_cast<int>(std::trunc(std::sqrt(n) * scale / 2));
  // g is the first channel that is not averaged, for example 256 − 8 = 248.
  const int g = n - static_cast<int>(std::trunc(std::sqrt(n) / 2));
  TChannelArray out(kN, 0.0);
  for (int c = 0; c <= f; ++c)
    out[c] = in[c];
  // Averaging starts at channel 4 whatever f is, so channels f + 1 .. 3 stay 0 (channel 3 at 256
  // channels in search form).
  for (int c = 4; c < g; ++c) {
    const double root = std::sqrt(static_cast<double>(c));
    // Half window at channel 100 of 4096: search gives trunc(10 / 2) = 5 (11 channels), baseline
    // gives trunc(10 − 1) = 9 (19 channels).
    int h = form == TSmoothForm::Search ? static_cast<int>(std::trunc(root * scale / 2))
                                        : static_cast<int>(std::trunc(root * scale - 1));
    // At low channels the baseline form's root·scale − 1 is negative, so it is clamped to a window
    // of the channel alone.
    h = std::max(h, 0);
    double sum = 0;
    int count = 0;
    // Only channels 0 .. n − 3 are summed, and the divisor counts just those, so windows cut at
    // either end average fewer values.
    for (int j = c - h; j <= c + h; ++j)
      if (j >= 0 && j < n - 2) {
        sum += in[j];
        ++count;
      }
    // count is at least 1, because c itself lies below g, which is below n − 2.
    out[c] = sum / count;
  }
  // Channels g − 1 .. n − 2 repeat the last average; channel n − 1 and everything above stay 0.
  for (int c = g - 1; c <= n - 2; ++c)
    out[c] = out[g - 1];
  return out;
}

// With k > 0, pow(0, k) is 0, so channel 0 of the expanded array is 0.
TChannelArray PlainExpanded(const TChannelArray& s, double k) {
  TChannelArray x(kN, 0.0);
  for (int c = 0; c < kN; ++c)
    x[c] = s[c] * std::pow(c, k);
  return x;
}

TChannelArray PlainSecondDerivative(const TChannelArray& x, int n, TSmoothForm form, bool zeroTail) {
  TChannelArray d1(kN, 0.0), d2(kN, 0.0);
  // The index bounds 4093 and 4092 are fixed rather than taken from n, so c + 1 never passes 4094.
  for (int c = 0; c <= 4093; ++c)
    d1[c] = x[c + 1] - x[c];
  // Each difference is smoothed before the next is taken, and the second difference is smoothed
  // once more at the end.
  const TChannelArray b1 = PlainSmooth(d1, n, form);
  for (int c = 0; c <= 4092; ++c)
    d2[c] = b1[c + 1] - b1[c];
  TChannelArray b2 = PlainSmooth(d2, n, form);
  // Only the baseline's derivative has its last four channels zeroed before the final smoothing.
  if (zeroTail)
    for (int c = n - 4; c < n; ++c)
      b2[c] = 0;
  return PlainSmooth(b2, n, form);
}

// The baseline with the literal minimum search on every pass (indexes kept inside 0 .. N − 1).
TBaseline PlainBaseline(const TChannelArray& net, int n, double sensitivity, int smooth, double k) {
  const TChannelArray s1 = PlainSmooth(net, n, TSmoothForm::Baseline);
  const TChannelArray c2 = PlainSecondDerivative(PlainExpanded(s1, k), n, TSmoothForm::Baseline, true);
  // The factor scales the smoothing setting to the channel count; 1024 and 512 both take 0.25.
  const double factor = n == 4096 ? 1 : n == 2048 ? 0.5 : n == 256 ? 0.125 : 0.25;
  // std::nearbyint rounds ties to even, so 10 at 1024 gives round(2.5) = 2 and 14 at 1024 gives
  // round(3.5) = 4. The clamp keeps the window within 1 .. n.
  const int w = std::clamp(static_cast<int>(std::nearbyint(smooth * factor)), 1, n);
  // The sum runs from..to but is divided by w, which is correct because every call passes exactly
  // w channels.
  auto mean = [&](int from, int to) {
    double sum = 0;
    for (int j = from; j <= to; ++j)
      sum += c2[j];
    return sum / w;
  };
  TChannelArray r(kN, 0.0);
  // The first mean is stored only when w / 2 − 2 is a valid index, that is when w ≥ 4.
  if (w / 2 - 2 >= 0)
    r[w / 2 - 2] = mean(0, w - 1);
  // The mean of c2 over q − w + 1 .. q is stored at q − w / 2 + 2, and both bounds keep every
  // write inside 0 .. n − 1.
  for (int q = w; q <= n - w / 2 && q < n; ++q)
    if (q - w / 2 + 2 < n)
      r[q - w / 2 + 2] = mean(q - w + 1, q);
  // At 512 channels the threshold is −1 whatever the sensitivity. Otherwise sensitivities 0 and −5
  // act as 0.001 and 10^6 acts as 1000, so the threshold is always negative.
  const double threshold = n == 512 ? -1.0 : -std::clamp(sensitivity, 0.001, 1000.0);
  TBaseline result;
  std::vector<bool> marked(kN, false);
  // The loop ends after at most n passes. It also ends once the deepest remaining value is above
  // the threshold.
  for (int pass = 0; pass < n; ++pass) {
    // Entries from n upward stay 0, above the negative threshold, so a chosen minimum always lies
    // below n.
    const auto lowest = std::min_element(r.begin(), r.end());
    if (*lowest > threshold)
      break;
    const int first = static_cast<int>(lowest - r.begin());
    int p = first;
    // Within reach = trunc(√first / 1.5), p moves to a higher smoothed channel whose left
    // neighbour is also higher than the best so far.
    const int reach = static_cast<int>(std::trunc(std::sqrt(first) / 1.5));
    double best = s1[first];
    for (int j = std::max(first - reach, 1); j <= std::min(first + reach, n - 1); ++j)
      if (s1[j] > best && s1[j - 1] > best) {
        best = s1[j];
        p = j;
      }
    // The start goes about √p / 2 below p, then walks down until three channels fall in a row or
    // channel 0 is reached.
    const int half = static_cast<int>(std::trunc(std::sqrt(p) / 2));
    int a = std::clamp(p - half - 1, 0, n - 1);
    while (a > 0 && !(a >= 2 && s1[a - 2] >= s1[a - 1] && s1[a - 1] >= s1[a]))
      --a;
    // The end walks up from above p until the next channel is not lower.
    int b = std::clamp(p + half + 1, 0, n - 1);
    while (b < n - 1 && !(s1[b + 1] >= s1[b]))
      ++b;
    // Only a region wider than 1.1·√p is counted and marked; at p = 1000 that means more than 34.8
    // channels.
    if (b - a > 1.1 * std::sqrt(p)) {
      ++result.RegionCount;
      for (int c = a; c <= b; ++c)
        marked[c] = true;
    }
    // Clearing r from round(0.95a) to round(1.05b), and at first itself, stops the same trough
    // from being picked again and guarantees each pass makes progress.
    for (int c = static_cast<int>(std::nearbyint(0.95 * a));
         c <= std::min(static_cast<int>(std::nearbyint(1.05 * b)), n - 1); ++c)
      r[c] = 0;
    r[first] = 0;
  }
  // Channels n and above of the baseline stay 0.
  result.Baseline = TChannelArray(kN, 0.0);
  for (int c = 0; c < n; ++c) {
    if (!marked[c]) {
      result.Baseline[c] = s1[c];
      continue;
    }
    // A marked channel is bridged linearly between its nearest unmarked neighbours, takes the one
    // neighbour's value near an end, or is 0 if there is no neighbour. The result is then capped
    // at s1.
    int left = c - 1, right = c + 1;
    while (left >= 0 && marked[left])
      --left;
    while (right < n && marked[right])
      ++right;
    double v = 0;
    if (left >= 0 && right < n)
      v = s1[left] + (s1[right] - s1[left]) * (c - left) / (right - left);
    else if (left >= 0)
      v = s1[left];
    else if (right < n)
      v = s1[right];
    result.Baseline[c] = std::min(v, s1[c]);
  }
  return result;
}

// The area search exactly as stepped.
double SteppedArea(double divisor, double target) {
  // Up in tens until a / divisor reaches the target; with a divisor of about 10.03 and target 100
  // this stops at 1010.
  double a = 0;
  do
    a += 10;
  while (a / divisor < target);
  // Down in ones until at or below the target or not positive: 1010 down to 1002 in that example,
  // or down to 0 for a target ≤ 0.
  do
    a -= 1;
  while (!(a / divisor <= target || a / divisor <= 0));
  // Up in tenths until the target is reached again. The do-while always takes at least one step,
  // so an exact hit of 25 ends at 25.1 and a target ≤ 0 ends at 0.1.
  do
    a += 0.1;
  while (a / divisor < target);
  return a;
}

// ---- test spectra ----

// A falling continuum with Gaussian lines and Poisson noise, scaled to the channel count.
core::TSpectrum Measured(int n, unsigned seed, double scale = 1.0) {
  core::TSpectrum spectrum;
  spectrum.ChannelCount = n;
  spectrum.RealTimeSec = 600;
  std::mt19937 random(seed);
  // Line positions and heights scale with e, and widths with √e but never below 1 channel.
  const double e = n / 4096.0;
  const double lines[][3] = {{300, 5000, 6}, {662, 20000, 9}, {700, 3000, 9}, {1460, 8000, 13}, {2614, 2500, 17}};
  // Channel n − 1 is left as the spectrum holds it; only channels below it are drawn.
  for (int c = 0; c < n - 1; ++c) {
    double mean = 2000 * std::exp(-c / (900.0 * e)) + 20;
    for (const auto& line : lines) {
      const double centre = line[0] * e, sigma = std::max(line[2] * std::sqrt(e), 1.0);
      mean += line[1] * e * std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
    }
    // A scale of 0.01 gives sparse counts, mostly zeros and ones.
    std::poisson_distribution<long long> counts(mean * scale);
    spectrum.Counts[c] = static_cast<double>(counts(random));
  }
  return spectrum;
}

TChannelArray Channels(const core::TSpectrum& spectrum) {
  return TChannelArray(spectrum.Counts.begin(), spectrum.Counts.end());
}

// Agreement of the fast arrays with the transcription, within 1e-9 of each value.
void ExpectClose(const TChannelArray& fast, const TChannelArray& plain, const char* what, int n) {
  // The tolerance is relative, so wherever the transcription gives exactly 0 the fast value must
  // be exactly 0 as well.
  for (int c = 0; c < kN; ++c) {
    ASSERT_TRUE(std::isfinite(fast[c])) << what << " at " << c;
    ASSERT_LE(std::abs(fast[c] - plain[c]), 1e-9 * std::abs(plain[c])) << what << " at channel " << c << " of " << n;
  }
}

// ---- smoothing ----

TEST(ResolutionSmooth, WindowFollowsTheSquareRootOfTheChannel) {
  TChannelArray spike(kN, 0.0);
  // 11 counts make each 11-channel search window that covers channel 105 average to exactly 1.
  spike[105] = 11;
  const TChannelArray search = ResolutionSmooth(spike, 4096, TSmoothForm::Search);
  EXPECT_EQ(search[100], 1); // h = 5: 95 .. 105
  EXPECT_EQ(search[110], 1); // h = 5: 105 .. 115
  EXPECT_EQ(search[99], 0);  // h = trunc(4.97) = 4: 95 .. 103
  EXPECT_EQ(search[111], 0);
  const TChannelArray baseline = ResolutionSmooth(spike, 4096, TSmoothForm::Baseline);
  EXPECT_DOUBLE_EQ(baseline[100], 11.0 / 19); // h = 9
}

TEST(ResolutionSmooth, EndsOfTheSpectrumAt256Channels) {
  TChannelArray ramp(kN, 0.0);
  // Channel c holds c + 1, so an average over a window symmetric about c equals c + 1.
  for (int c = 0; c < kN; ++c)
    ramp[c] = c + 1;
  // Search form: F = 2, so channel 3 is neither copied nor averaged.
  const TChannelArray search = ResolutionSmooth(ramp, 256, TSmoothForm::Search);
  EXPECT_EQ(search[0], 1);
  EXPECT_EQ(search[2], 3);
  EXPECT_EQ(search[3], 0);
  // Baseline form: F = 0.
  const TChannelArray baseline = ResolutionSmooth(ramp, 256, TSmoothForm::Baseline);
  EXPECT_EQ(baseline[0], 1);
  EXPECT_EQ(baseline[1], 0);
  EXPECT_EQ(baseline[3], 0);
  // G = 248: channels 248 .. 254 repeat channel 247; channel 255 and above stay 0.
  for (const TChannelArray* out : {&search, &baseline}) {
    EXPECT_EQ((*out)[247], 248); // a ramp averages to its centre
    for (int c = 248; c <= 254; ++c)
      EXPECT_EQ((*out)[c], (*out)[247]) << c;
    // Channel 255 is n − 1, just past the repeated range.
    EXPECT_EQ((*out)[255], 0);
    EXPECT_EQ((*out)[256], 0);
  }
}

TEST(ResolutionSmooth, CountsOnlyChannelsBelowTheLastTwo) {
  // At 4096 channels channel 4063 (the last averaged) reaches 4094 with h = 31.
  TChannelArray in(kN, 0.0);
  // Channel 4063's window is 4032 .. 4094, but 4094 = n − 2 is not summed, so this count adds
  // nothing.
  in[4094] = 1000;
  EXPECT_EQ(ResolutionSmooth(in, 4096, TSmoothForm::Search)[4063], 0);
  in[4093] = 62;
  // 62 at channel 4093 over the 62 channels counted (4032 .. 4093) averages to exactly 1.
  EXPECT_DOUBLE_EQ(ResolutionSmooth(in, 4096, TSmoothForm::Search)[4063], 62.0 / 62);
}

// ---- the fast operations against the transcription ----

TEST(SpectrumAnalysis, AgreesWithThePlainFormulasOnEveryChannelCount) {
  for (int n : kChannelCounts) {
    for (unsigned seed : {1u, 2u}) {
      for (double sensitivity : {1.0, 0.05, 0.0}) {
        // Seed 2 is scaled to 0.01, so that spectrum is nearly empty.
        const core::TSpectrum spectrum = Measured(n, seed, seed == 2 ? 0.01 : 1.0);
        TChannelArray rate(kN, 0.0);
        for (int c = 0; c < n; ++c)
          rate[c] = 3.0 * std::exp(-c / (300.0 * n / 4096)); // larger than the counts at low channels
        // The fields are: first analyser, second analyser, real time, background rate,
        // sensitivity, smoothing 10 and expansion exponent 0.5.
        TSpectrumAnalysisInput input{&spectrum, nullptr, spectrum.RealTimeSec, &rate, sensitivity, 10, 0.5};
        const TSpectrumAnalysis fast = PrepareSpectrumAnalysis(input);

        const TChannelArray net = NetSpectrum(input);
        const TChannelArray s = PlainSmooth(net, n, TSmoothForm::Search);
        const TChannelArray x = PlainExpanded(s, 0.5);
        // The detection derivative uses the search form with no zeroed tail, unlike the baseline's
        // own derivative.
        const TChannelArray c = PlainSecondDerivative(x, n, TSmoothForm::Search, false);
        const TBaseline b = PlainBaseline(net, n, sensitivity, 10, 0.5);
        SCOPED_TRACE(testing::Message() << n << " channels, seed " << seed << ", sensitivity " << sensitivity);
        ExpectClose(fast.SmoothedNet, s, "smoothed", n);
        ExpectClose(fast.Expanded, x, "expanded", n);
        ExpectClose(fast.SecondDerivative, c, "second derivative", n);
        ExpectClose(fast.Baseline, b.Baseline, "baseline", n);
        EXPECT_EQ(fast.BaselineRegionCount, b.RegionCount);
        // Requiring regions here keeps the baseline agreement from passing only because both sides
        // found none.
        if (seed == 1 && sensitivity == 1.0) {
          EXPECT_GT(fast.BaselineRegionCount, 0);
        }
      }
    }
  }
}

// ---- baseline ----

TEST(MakeBaseline, EndsCleanAtEveryChannelCountAndSetting) {
  struct Case {
    double sensitivity;
    int smooth;
  };
  // The cases cover sensitivities below the clamp (0, −5) and above it (10^6), smoothing 0 or
  // negative (clamped to a window of 1) and 5000 (clamped to n).
  const Case cases[] = {{0, 10}, {-5, 10}, {1, 0}, {1, -3}, {1, 1}, {1, 10}, {0.001, 5000}, {1e6, 10}};
  for (int n : kChannelCounts) {
    const core::TSpectrum spectrum = Measured(n, 7);
    const TChannelArray net = Channels(spectrum);
    const TChannelArray s1 = ResolutionSmooth(net, n, TSmoothForm::Baseline);
    for (const Case& test : cases) {
      SCOPED_TRACE(testing::Message() << n << " channels, sensitivity " << test.sensitivity << ", smooth "
                                      << test.smooth);
      const TBaseline b = MakeBaseline({&net, n, test.sensitivity, test.smooth, 0.5});
      ASSERT_EQ(b.Baseline.size(), static_cast<size_t>(kN));
      for (int c = 0; c < kN; ++c) {
        ASSERT_TRUE(std::isfinite(b.Baseline[c])) << c;
        // The baseline may never rise above the baseline-form smoothed spectrum.
        ASSERT_LE(b.Baseline[c], s1[c]) << c;
      }
      EXPECT_LE(b.RegionCount, n);
      const TBaseline plain = PlainBaseline(net, n, test.sensitivity, test.smooth, 0.5);
      EXPECT_EQ(b.RegionCount, plain.RegionCount);
    }
  }
}

TEST(MakeBaseline, CutsPeaksDownToTheContinuum) {
  // A flat continuum of 100 with one strong line at channel 1000 of 4096.
  TChannelArray net(kN, 0.0);
  // Channel kN − 1 is left at 0.
  for (int c = 0; c < kN - 1; ++c)
    net[c] = 100 + 5000 * std::exp(-(c - 1000.0) * (c - 1000.0) / (2 * 8.0 * 8.0));
  const TBaseline b = MakeBaseline({&net, 4096, 1.0, 10, 0.5});
  EXPECT_GE(b.RegionCount, 1);
  EXPECT_NEAR(b.Baseline[1000], 100, 15); // the line is bridged, not followed
  EXPECT_NEAR(b.Baseline[500], 100, 1e-9);
  // Sensitivity 1000 sets the threshold to −1000, so no trough qualifies and the baseline follows
  // the line over the peak.
  const TBaseline flat = MakeBaseline({&net, 4096, 1e3, 10, 0.5}); // nothing that deep
  EXPECT_EQ(flat.RegionCount, 0);
  EXPECT_GT(flat.Baseline[1000], 1000);
}

TEST(MakeBaseline, WindowScalesWithTheChannelCount) {
  const struct {
    int smooth, channels, window;
  } cases[] = {{10, 4096, 10}, {10, 2048, 5}, {10, 1024, 2}, {10, 512, 2},    {10, 256, 1},
               {14, 1024, 4},  {0, 4096, 1},  {-4, 2048, 1}, {9000, 256, 256}};
  for (const auto& c : cases)
    EXPECT_EQ(BaselineWindow(c.smooth, c.channels), c.window) << c.smooth << " at " << c.channels;
}

// ---- Gaussian net area ----

TEST(GaussianNetArea, KnownStepResults) {
  const struct {
    double divisor, target, area;
  } cases[] = {
      {4 * kSqrtTwoPi, 100, 1002.7000000000002}, // 10s to 1010, 1s to 1002, then seven 0.1 steps
      {1, 25, 25.1},                             // an exact hit after the 1s still takes a 0.1 step
      {1, 0, 0.1},                               // no net height
      {1, -40, 0.1},
      {3, -1e9, 0.1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GaussianNetArea(c.divisor, c.target), c.area) << c.divisor << ", " << c.target;
}

TEST(GaussianNetArea, MatchesTheSteppingOnRandomCases) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> divisor(0.05, 40), target(-50, 400);
  std::uniform_int_distribution<int> whole(0, 3000), kind(0, 3);
  // Cases 1 and 2 make target × divisor a whole count or a multiple of 10, where the stepping's
  // exact comparisons decide the result.
  for (int i = 0; i < 100000; ++i) {
    const double k = divisor(random);
    double y = target(random);
    switch (kind(random)) {
    case 1:
      y = whole(random) / k;
      break; // an exact hit on a whole count
    case 2:
      y = 10.0 * (whole(random) / 10) / k;
      break; // an exact hit on a multiple of 10
    case 3:
      y = std::round(y);
      break;
    default:
      break;
    }
    ASSERT_EQ(GaussianNetArea(k, y), SteppedArea(k, y)) << "divisor " << k << ", target " << y;
  }
}

TEST(GaussianNetArea, LargePeaksAndUnusableWidths) {
  const double k = 3.5 * kSqrtTwoPi;
  // The stepping ends within one 0.1 step above the exact area target × k.
  const double target = 1e7 / k; // a 10^7-count peak
  const double area = GaussianNetArea(k, target);
  EXPECT_GE(area, target * k - 1e-6);
  EXPECT_LE(area, target * k + 0.1 + 1e-6);
  // A width that is not usable, or a target that is not a number, gives no area (and ends).
  EXPECT_EQ(GaussianNetArea(0, 100), 0);
  EXPECT_EQ(GaussianNetArea(-1, 100), 0);
  EXPECT_EQ(GaussianNetArea(INFINITY, 100), 0);
  EXPECT_EQ(GaussianNetArea(1, NAN), 0);
  EXPECT_EQ(GaussianNetArea(1, INFINITY), 0);
  EXPECT_TRUE(std::isfinite(GaussianNetArea(1, 1e300)));
}

// ---- peak evaluation ----

// Smoothed spectrum: a line 50 + 0.1 c with Gaussian peaks; baseline: that line.
struct PeakFixture {
  // s is the smoothed spectrum and b the baseline line it sits on; each Gaussian has σ = 4.
  TChannelArray s = TChannelArray(kN, 0.0);
  TChannelArray b = TChannelArray(kN, 0.0);
  PeakFixture(std::initializer_list<std::pair<double, double>> peaks) { // centre, height
    for (int c = 0; c < kN; ++c) {
      b[c] = 50 + 0.1 * c;
      s[c] = b[c];
      for (const auto& [centre, height] : peaks)
        s[c] += height * std::exp(-(c - centre) * (c - centre) / (2 * 4.0 * 4.0));
    }
  }
  TPeakEvaluationInput Input(double realTime, double significance) const {
    TPeakEvaluationInput input;
    input.Smoothed = &s;
    input.Baseline = &b;
    input.RealTimeSec = realTime;
    input.Significance = significance;
    input.Width.UseShape = false;
    // The FWHM grows with √channel: 4 × 2.355 / 20 at channel 400 gives FWHM 9.42, σ 4.
    input.Width.SqrtToFwhm = 4 * 2.355 / std::sqrt(400.0); // σ = 4 at channel 400
    return input;
  }
};

// Only the centroid, the area channels and the energy are set; every other field keeps its
// default.
TPeak PeakAt(int centre, int start, int end, double keV) {
  TPeak peak;
  peak.CentroidChn = centre;
  peak.ChnStart = start;
  peak.ChnEnd = end;
  peak.CentroidKeV = keV;
  return peak;
}

TEST(EvaluatePeaks, AreasRatesAndCriticalLevel) {
  const PeakFixture fixture({{400, 100}});
  std::vector<TPeak> peaks = {PeakAt(400, 388, 412, 200)};
  peaks[0].BkCnts = 30;
  peaks[0].BkCpm = 3;
  EvaluatePeaks(peaks, fixture.Input(600, 0));
  ASSERT_EQ(peaks.size(), 1u);
  const TPeak& p = peaks[0];
  EXPECT_EQ(p.CmpStrtCh, 388);
  EXPECT_EQ(p.CmpEndCh, 412);
  // The line at 388 is 88.8 and at 412 is 91.2, rounded to 89 and 91.
  EXPECT_EQ(p.StrtHght, std::nearbyint(50 + 38.8)); // round(B) at the edges
  EXPECT_EQ(p.ChEndHt, std::nearbyint(50 + 41.2));
  EXPECT_DOUBLE_EQ(p.DSd, 4);
  EXPECT_DOUBLE_EQ(p.Fwhm, 4 * 2.355 * 100 / 400);
  EXPECT_DOUBLE_EQ(p.SmoothedAtPeak, fixture.s[400]);
  // The height above the line is about 100 (the line is rounded at its ends): area about 100 × 4√(2π).
  const double under = 89.0 + (91.0 - 89.0) * 12 / 24;
  EXPECT_NEAR(fixture.s[400] - under, 100, 1e-9);
  // 100 × 4√(2π) steps to 1002.7, as in GaussianNetArea's first known case.
  EXPECT_NEAR(p.NetCnts, 1002.7, 0.11);
  // 600 s of real time is 10 minutes.
  EXPECT_DOUBLE_EQ(p.NetCpm, p.NetCnts / 10);
  // Continuum: the line through S at 388 and 412 over 25 channels.
  const double compton = 25 * (fixture.s[388] + fixture.s[412]) / 2;
  EXPECT_NEAR(p.CmptnCnts, compton, 1e-9);
  EXPECT_NEAR(p.CmptnCpm, compton / 10, 1e-9);
  // The critical level is 2.33·√((continuum cpm + background cpm) / minutes).
  EXPECT_NEAR(p.ClCpm, 2.33 * std::sqrt((compton / 10 + 3) / 10), 1e-9);
  EXPECT_NEAR(p.GrossCnt, p.NetCnts + compton + 30, 1e-9);
  EXPECT_NEAR(p.GrossCpm, p.NetCpm + compton / 10 + 3, 1e-9);
  EXPECT_TRUE(p.SigDefined);
  EXPECT_NEAR(p.Sig, p.NetCpm / p.ClCpm, 1e-12);
}

TEST(EvaluatePeaks, OverlappingPeaksShareOneBaselineLineAndRowsSortByEnergy) {
  const PeakFixture fixture({{400, 100}, {420, 60}, {800, 80}});
  // The areas 388 .. 412 and 408 .. 432 overlap. The peaks are passed out of order and must come
  // back sorted by energy (200, 210, 400 keV).
  std::vector<TPeak> peaks = {PeakAt(800, 788, 812, 400), PeakAt(420, 408, 432, 210), PeakAt(400, 388, 412, 200)};
  EvaluatePeaks(peaks, fixture.Input(600, 0));
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_EQ(peaks[0].CentroidChn, 400);
  EXPECT_EQ(peaks[1].CentroidChn, 420);
  for (int i : {0, 1}) {
    EXPECT_EQ(peaks[i].CmpStrtCh, 388) << i;
    EXPECT_EQ(peaks[i].CmpEndCh, 432) << i;
    EXPECT_EQ(peaks[i].StrtHght, std::nearbyint(88.8)) << i;
    // The shared line runs from 388 to 432: round(88.8) = 89 and round(93.2) = 93.
    EXPECT_EQ(peaks[i].EndHght, std::nearbyint(93.2)) << i;
  }
  EXPECT_EQ(peaks[0].ChEndHt, std::nearbyint(91.2)); // the edge heights stay each peak's own
  EXPECT_EQ(peaks[2].CmpStrtCh, 788);
  EXPECT_EQ(peaks[2].CmpEndCh, 812);
}

TEST(EvaluatePeaks, SignificanceRemovesWeakPeaksOnly) {
  // A 0.05 peak over the line gives a significance below 1 against more than 5 for the 100 peak.
  const PeakFixture fixture({{400, 100}, {800, 0.05}});
  std::vector<TPeak> peaks = {PeakAt(400, 388, 412, 200), PeakAt(800, 788, 812, 400)};
  std::vector<TPeak> kept = peaks;
  EvaluatePeaks(kept, fixture.Input(600, 0)); // Significance 0 keeps every peak
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_LT(kept[1].Sig, 1);
  EXPECT_GT(kept[0].Sig, 5);
  EvaluatePeaks(peaks, fixture.Input(600, 5));
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].CentroidChn, 400);
}

TEST(EvaluatePeaks, DegenerateInputsStayFinite) {
  // No continuum and no background: critical level 0, significance undefined.
  TChannelArray s(kN, 0.0), b(kN, 0.0);
  // The baseline is all zeros and counts exist only at 393 .. 407, so the peak at 1000 has no net
  // counts.
  for (int c = 393; c <= 407; ++c)
    s[c] = 100 * std::exp(-(c - 400.0) * (c - 400.0) / 32);
  TPeakEvaluationInput input;
  input.Smoothed = &s;
  input.Baseline = &b;
  input.RealTimeSec = 600;
  input.Significance = 5;
  input.Width.UseShape = false;
  std::vector<TPeak> peaks = {PeakAt(400, 390, 410, 200), PeakAt(1000, 990, 1010, 500)};
  EvaluatePeaks(peaks, input);
  ASSERT_EQ(peaks.size(), 1u); // the peak with net counts stays, the empty one goes
  EXPECT_EQ(peaks[0].ClCpm, 0);
  EXPECT_FALSE(peaks[0].SigDefined);
  EXPECT_GT(peaks[0].NetCpm, 0);

  // Real time 0, both baseline points on one channel, a shape calibration giving no width, a centroid at 0.
  const PeakFixture fixture({{400, 100}});
  TPeakEvaluationInput zero = fixture.Input(0, 0);
  zero.Width.UseShape = true;
  zero.Width.ShapeCalValid = true;
  zero.Width.FwhmAtChannel = [](double) { return NAN; };
  // After sorting by energy, odd[1] is the peak whose area is the single channel 400.
  std::vector<TPeak> odd = {PeakAt(400, 400, 400, 200), PeakAt(0, -5, 3, 0.5), PeakAt(600, 590, 610, 300)};
  EvaluatePeaks(odd, zero);
  ASSERT_EQ(odd.size(), 3u);
  for (const TPeak& p : odd) {
    for (double v : {p.Fwhm, p.GrossCnt, p.GrossCpm, p.CmptnCnts, p.CmptnCpm, p.NetCnts, p.NetCpm, p.ClCpm, p.Sig,
                     p.DSd, p.StrtHght, p.EndHght})
      EXPECT_TRUE(std::isfinite(v)) << p.CentroidChn;
    EXPECT_EQ(p.NetCpm, 0);
    EXPECT_EQ(p.CmptnCpm, 0);
    EXPECT_EQ(p.NetCnts, 0); // no usable width: no area
    EXPECT_GE(p.CmpStrtCh, 0);
  }
  // One channel at the flat line's height gives continuum counts of s[400].
  EXPECT_EQ(odd[1].CmptnCnts, fixture.s[400]); // a flat line at the one point
}

TEST(EvaluatePeaks, FittedCurveFollowsLineAndGaussian) {
  const PeakFixture fixture({{400, 100}});
  std::vector<TPeak> peaks = {PeakAt(400, 388, 412, 200)};
  EvaluatePeaks(peaks, fixture.Input(600, 0));
  const TGaussFitCurve curve = GaussFitCurve(peaks[0], 4096, 1.0);
  // The curve spans ChnStart .. ChnEnd, 25 channels, so index 12 is the centroid channel 400.
  ASSERT_EQ(curve.Channels.size(), 25u);
  EXPECT_EQ(curve.Channels.front(), 388);
  EXPECT_NEAR(curve.Fit[12], fixture.s[400], 0.5); // the fit meets the spectrum at the centroid
  EXPECT_NEAR(curve.Baseline[0], peaks[0].StrtHght, 1e-12);
}

// ---- net spectra ----

TEST(NetSpectrum, SubtractsTheBackgroundAndAddsTheSecondAnalyser) {
  core::TSpectrum one, two;
  one.ChannelCount = two.ChannelCount = 1024;
  for (int c = 0; c < 1024; ++c) {
    one.Counts[c] = 10 + c;
    two.Counts[c] = 5;
  }
  // Real time 100 with a background rate of 0.5 subtracts 50 per channel.
  TSpectrumAnalysisInput input{&one, nullptr, 100, nullptr, 1, 10, 0.5};
  TChannelArray net = NetSpectrum(input);
  EXPECT_EQ(net[0], 10); // no background: the counts
  EXPECT_EQ(net[1022], 1032);
  EXPECT_EQ(net[1023], 0); // the last channel is 0
  TChannelArray rate(kN, 0.5);
  input.Slot2 = &two;
  input.BackgroundRate = &rate;
  net = NetSpectrum(input);
  EXPECT_EQ(net[7], 17 + 5 - 50);
  input.RealTimeSec = NAN;
  // With a real time that is not a number, nothing is subtracted: 17 + 5.
  EXPECT_EQ(NetSpectrum(input)[7], 22);

  core::TSpectrum small;
  small.ChannelCount = 256;
  small.Counts.fill(0);
  for (int c = 0; c < 256; ++c)
    small.Counts[c] = 3;
  // The last argument acts as the real time (0.5 × 4 = 2 subtracted), and here channel n − 1 is
  // not zeroed. An empty slot gives zeros.
  const auto nets = PrepareNetSpectra({&one, nullptr, &small, nullptr}, &rate, 4);
  EXPECT_EQ(nets[0][1023], 1033 - 2); // every channel below N
  EXPECT_EQ(nets[0][1024], 0);
  EXPECT_EQ(nets[1][5], 0);
  EXPECT_EQ(nets[2][255], 1);
  EXPECT_EQ(nets[2][256], 0);
  // With no rate and real time 0, only the counts remain.
  EXPECT_EQ(PrepareNetSpectra({&one, nullptr, nullptr, nullptr}, nullptr, 0)[0][5], 15);
}

// A preparation into arrays that already hold one is kept only when nothing it depends on changed: each change
// below must give the arrays a fresh preparation gives.
TEST(SpectrumAnalysis, PreparingAgainFollowsEveryChangeOfItsInput) {
  core::TSpectrum one, two;
  for (int c = 0; c < kN; ++c) {
    one.Counts[c] = 50 + 4000 * std::exp(-0.5 * std::pow((c - 700) / 12.0, 2)) + (c % 7);
    two.Counts[c] = 3;
  }
  TChannelArray rate(kN, 0.01), otherRate(kN, 0.01);
  // The two rates differ at one channel only, so a rate that is only compared shallowly would be
  // missed.
  otherRate[700] = 0.5;
  const TSpectrumAnalysisInput base{&one, nullptr, 100, &rate, 1, 10, 0.5};
  const auto same = [](const TSpectrumAnalysis& a, const TSpectrumAnalysis& b) {
    return a.ChannelCount == b.ChannelCount && a.NetSpectrum == b.NetSpectrum && a.SmoothedNet == b.SmoothedNet &&
           a.Expanded == b.Expanded && a.SecondDerivative == b.SecondDerivative && a.Baseline == b.Baseline &&
           a.BaselineRegionCount == b.BaselineRegionCount;
  };
  const struct {
    const char* change;
    std::function<void(TSpectrumAnalysisInput&, core::TSpectrum&)> apply;
  } cases[] = {
      {"nothing", [](TSpectrumAnalysisInput&, core::TSpectrum&) {}},
      {"one count", [](TSpectrumAnalysisInput&, core::TSpectrum& s) { s.Counts[705] += 1; }},
      {"channel count", [](TSpectrumAnalysisInput&, core::TSpectrum& s) { s.ChannelCount = 2048; }},
      {"second analyser", [&](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.Slot2 = &two; }},
      {"real time", [](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.RealTimeSec = 200; }},
      {"background rate", [&](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.BackgroundRate = &otherRate; }},
      {"sensitivity", [](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.Sensitivity = 3; }},
      {"smoothing", [](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.Smooth = 4; }},
      {"expansion exponent", [](TSpectrumAnalysisInput& i, core::TSpectrum&) { i.ExpansionExponent = 0.3; }},
  };
  for (const auto& c : cases) {
    // The spectrum is a copy reached through the same pointer, so the "one count" case changes
    // only the contents; the reuse check has to notice that.
    core::TSpectrum spectrum = one;
    TSpectrumAnalysisInput input = base;
    input.Slot1 = &spectrum;
    TSpectrumAnalysis reused;
    // Preparing into reused a second time after the change must redo whatever depends on what
    // changed.
    PrepareSpectrumAnalysis(input, reused);
    c.apply(input, spectrum);
    PrepareSpectrumAnalysis(input, reused);
    EXPECT_TRUE(PreparedFrom(reused, input)) << c.change;
    EXPECT_TRUE(same(reused, PrepareSpectrumAnalysis(input))) << c.change;
  }
  TSpectrumAnalysis prepared = PrepareSpectrumAnalysis(base);
  TSpectrumAnalysisInput changed = base;
  changed.Smooth = 4;
  EXPECT_FALSE(PreparedFrom(prepared, changed));
  // A default analysis matches no input.
  EXPECT_FALSE(PreparedFrom(TSpectrumAnalysis{}, base));
}

TEST(SpectrumAnalysis, ShortArraysReadAsZerosBeyondTheirEnd) {
  // A 300-entry array reads as 0 from channel 300 on.
  TChannelArray shortNet(300, 7.0);
  const TChannelArray smoothed = ResolutionSmooth(shortNet, 4096, TSmoothForm::Search);
  ASSERT_EQ(smoothed.size(), static_cast<size_t>(kN));
  EXPECT_EQ(smoothed[100], 7);
  EXPECT_EQ(smoothed[400], 0);
  const TBaseline b = MakeBaseline({&shortNet, 4096, 1.0, 10, 0.5});
  EXPECT_EQ(b.Baseline.size(), static_cast<size_t>(kN));
  core::TSpectrum one;
  one.Counts.fill(1);
  TChannelArray shortRate(10, 0.5);
  const TSpectrumAnalysisInput input{&one, nullptr, 10, &shortRate, 1, 10, 0.5};
  // Channel 5 lies inside the 10-entry rate, so 0.5 × 10 is subtracted; channel 50 lies beyond it,
  // so nothing is.
  EXPECT_EQ(NetSpectrum(input)[5], 1 - 5);
  EXPECT_EQ(NetSpectrum(input)[50], 1);
  std::vector<TPeak> peaks = {PeakAt(100, 90, 110, 50)};
  TPeakEvaluationInput evaluation;
  evaluation.Smoothed = &shortNet;
  evaluation.Baseline = &shortNet;
  evaluation.RealTimeSec = 60;
  EvaluatePeaks(peaks, evaluation);
  EXPECT_EQ(peaks[0].SmoothedAtPeak, 7);
}

} // namespace
} // namespace zelk::analysis
