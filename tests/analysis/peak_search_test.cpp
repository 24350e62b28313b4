/*
 * Exercises the peak search in stages on spectra built in memory: the single steps of the
 * candidate loop (refined centroid, candidate width, acceptance), the screening of candidate rows,
 * and identification against a small nuclide library with its energy windows. It then runs
 * FindPeaks over whole spectra, including a seeded Poisson Eu-152 simulation. A fixture drives
 * TPeakEditor through edge, centroid, delete and add edits, and a last test checks the monitoring
 * log text. The helpers build exact Gaussian spectra and hand-made peak rows on a 0.4
 * keV-per-channel scale, and check that results stay inside the channel range and finite.
 */
#include "support/calibrations.h"
#include "analysis/peak_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace zelk::analysis {
namespace {

// Every channel array here has this length; the cases treat kN − 1 as the last channel, so edge
// expectations are written against it.
constexpr int kN = core::kMaxChannels;


// One Gaussian line for Spectrum(): centre and Sigma in channels, Area the total counts under the
// curve.
struct TLine {
  double Channel;
  double Area;
  double Sigma;
};

// Gaussian lines on a continuum, exact (no noise).
core::TSpectrum Spectrum(const std::vector<TLine>& lines, double flat = 0, double realTime = 600) {
  core::TSpectrum spectrum;
  spectrum.RealTimeSec = realTime;
  // Each line adds Area / (Sigma·√(2π)) at its centre, so area 1000·4·√(2π) with Sigma 4 peaks at
  // 1000 counts; the loop stops before kN − 1, so that channel keeps the TSpectrum default.
  for (int c = 0; c < kN - 1; ++c) {
    double value = flat;
    for (const TLine& line : lines)
      value += line.Area / (line.Sigma * std::sqrt(2 * M_PI)) *
               std::exp(-(c - line.Channel) * (c - line.Channel) / (2 * line.Sigma * line.Sigma));
    spectrum.Counts[c] = value;
  }
  return spectrum;
}

// A found peak as the candidate loop leaves it: keV = 0.4 × channel.
TPeak Candidate(int channel, int left, int right, double fwhm = 10) {
  // Heights are set to the edge channel numbers, so a later check of StrtHght or EndHght shows
  // whose edge point a row took over; the comparison edges start equal to the area edges.
  TPeak peak;
  peak.CentroidChn = channel;
  peak.CentroidKeV = 0.4 * channel;
  peak.ChnStart = peak.CmpStrtCh = left;
  peak.ChnEnd = peak.CmpEndCh = right;
  peak.AreaStartKeV = 0.4 * left;
  peak.AreaEndKeV = 0.4 * right;
  peak.StrtHght = left;
  peak.EndHght = right;
  peak.Fwhm = fwhm;
  return peak;
}

// Reduces a peak list to its centroid channels, so tests can compare which rows survive and in
// what order.
std::vector<int> Channels(const std::vector<TPeak>& peaks) {
  std::vector<int> channels;
  for (const TPeak& peak : peaks)
    channels.push_back(peak.CentroidChn);
  return channels;
}

bool Finite(const TPeak& p) {
  // Every double field a result row is expected to carry; one NaN or infinity among them fails the
  // check.
  const double values[] = {
      p.CentroidKeV, p.AreaStartKeV, p.AreaEndKeV, p.Fwhm,     p.IdStartKeV, p.IdEndKeV, p.GrossCnt,       p.GrossCpm,
      p.BkCnts,      p.BkCpm,        p.CmptnCnts,  p.CmptnCpm, p.NetCnts,    p.NetCpm,   p.SmoothedAtPeak, p.ClCpm,
      p.Sig,         p.StrtHght,     p.EndHght,    p.DFwhm,    p.DSd,        p.ChStrtHt, p.ChEndHt};
  return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

// The centroid and both pairs of edges must each lie in 0 .. n − 1.
bool InsideSpectrum(const TPeak& p, int n) {
  for (int c : {p.CentroidChn, p.ChnStart, p.ChnEnd, p.CmpStrtCh, p.CmpEndCh})
    if (c < 0 || c >= n)
      return false;
  return true;
}

// ---- the steps of the candidate loop ----

TEST(RefinedCentroid, WindowIsRoundOfRootOverFiveAndStaysInTheSpectrum) {
  struct Case {
    int T;
    std::vector<std::pair<int, double>> Values;
    int Expected;
  };
  // The window half-width is round(√T / 5): √400 / 5 = 4, √4095 / 5 ≈ 12.8 gives 13, √0 / 5 = 0;
  // the expected result is the channel of the largest value in the window, clipped to the
  // spectrum.
  const Case cases[] = {
      {400, {{404, 5}, {405, 10}}, 404}, // ±4 at channel 400: 405 is out of reach
      {400, {{396, 5}, {395, 10}}, 396},
      {400, {{398, 7}, {402, 7}}, 398}, // the first of equal values
      {400, {}, 396},                   // all equal: the first channel of the window
      {4095, {{4095, 3}}, 4095},        // ±13 at the end: nothing read past 4095
      {0, {{1, 9}}, 0},                 // ±0 at channel 0
  };
  for (const Case& c : cases) {
    // Each case starts from zeros, so only the listed channels stand out.
    TChannelArray x = ZeroChannels();
    for (const auto& [channel, value] : c.Values)
      x[channel] = value;
    EXPECT_EQ(RefinedCentroid(x, c.T, kN), c.Expected) << c.T;
  }
}

TEST(CandidateWidth, ShapeModelHalfWidthsAreTruncatedLeftAndRoundedRight) {
  TPeakWidth width;
  width.UseShape = true;
  width.ShapeCalValid = true;
  const double fwhm = 4.6 * 2 * 2.355 / 5.594; // 5.594·σ / 2 = 4.6 channels
  width.FwhmAtChannel = [=](double) { return fwhm; };
  const TChannelArray zero = ZeroChannels();
  // The half-widths come from the model alone: 4.6 truncates to 4 on the left (996) and rounds to
  // 5 on the right (1005); the zero spectrum and baseline play no part.
  const TCandidateWidth w = CandidateWidth(zero, zero, 1000, kN, width, 0);
  EXPECT_EQ(w.Left, 996);
  EXPECT_EQ(w.Right, 1005);
  EXPECT_DOUBLE_EQ(w.Fwhm, fwhm);

  // A very wide model at either end of the spectrum keeps both edges inside it.
  width.FwhmAtChannel = [](double) { return 500.0; };
  // 500 / 2.355 × 5.594 / 2 ≈ 593.8, so 593 channels to the left and 594 to the right: at channel
  // 2 the left edge is clipped to 0, at 4093 the right edge to kN − 1.
  for (int t : {2, 4093}) {
    const TCandidateWidth edge = CandidateWidth(zero, zero, t, kN, width, 0);
    EXPECT_EQ(edge.Left, t == 2 ? 0 : 4093 - 593);
    EXPECT_EQ(edge.Right, t == 2 ? 2 + 594 : kN - 1);
  }
  // Without "chkG" the half-maximum width is measured instead.
  width.UseShape = false;
  // On zeros the measured width gives some other left edge; only the difference from the model's
  // 996 is checked.
  EXPECT_NE(CandidateWidth(zero, zero, 1000, kN, width, 0).Left, 996);
}

TEST(CandidateWidth, HalfMaximumWidthGivesThreeSigmaEdges) {
  TPeakWidth width;
  width.UseShape = false;
  // Area 1000·4·√(2π) with σ = 4 gives exactly 1000 at channel 1000, so half maximum is 500:
  // channel 996 holds about 606 and 995 about 458.
  const core::TSpectrum line = Spectrum({{1000, 1000 * 4 * std::sqrt(2 * M_PI), 4}});
  TChannelArray s(line.Counts.begin(), line.Counts.end());
  const TChannelArray b = ZeroChannels();
  // Half maximum first reached 5 channels out on either side: FWHM = 10 − 1 = 9, 3σ = 11.46.
  const TCandidateWidth w = CandidateWidth(s, b, 1000, kN, width, 0);
  EXPECT_DOUBLE_EQ(w.Fwhm, 9);
  // 3σ = 9 / 2.355 × 3 = 11.46 truncates to 11 on both sides: 1000 ∓ 11.
  EXPECT_EQ(w.Left, 989);
  EXPECT_EQ(w.Right, 1011);

  // A lopsided walk takes the short side twice: right side 5 channels, left side cut to 5 as well.
  for (int c = 900; c <= 995; ++c)
    s[c] = 1000;
  // The plateau of 1000 from 900 to 995 would keep the left walk above half maximum down to
  // channel 899; the FWHM still comes out as 9, so the long side does not set the width.
  const TCandidateWidth lopsided = CandidateWidth(s, b, 1000, kN, width, 0);
  EXPECT_DOUBLE_EQ(lopsided.Fwhm, 9);
}

TEST(CandidateWidth, WalksStayInsideTheSpectrumAtBothEnds) {
  TPeakWidth width;
  width.UseShape = false;
  // Peaks on channels 0, 1 and 4094, and a broad peak at 16 whose left walk would run below channel 0.
  const core::TSpectrum spectrum = Spectrum({{0, 500, 2}, {1, 500, 2}, {4094, 500, 2}, {16, 40000, 12}});
  const TChannelArray s(spectrum.Counts.begin(), spectrum.Counts.end());
  const TChannelArray b = ZeroChannels();
  // Channel 4095 is tried as well, though no line sits there.
  for (int t : {0, 1, 4094, 4095, 16}) {
    const TCandidateWidth w = CandidateWidth(s, b, t, kN, width, 0);
    EXPECT_TRUE(w.Valid);
    EXPECT_GE(w.Left, 0) << t;
    EXPECT_LE(w.Right, kN - 1) << t;
    EXPECT_TRUE(std::isfinite(w.Fwhm)) << t;
  }
  // The broad peak: its edges come from the straight-line walks, the left one stopped at channel 0.
  const TCandidateWidth broad = CandidateWidth(s, b, 16, kN, width, 0);
  EXPECT_EQ(broad.Left, 0);
  // The edges span 6σ, so FWHM = 2.355 · (Right − Left) / 6.
  EXPECT_DOUBLE_EQ(broad.Fwhm, 2.355 * (broad.Right - broad.Left) / 6.0);
}

TEST(AcceptCandidate, NeedsWidthAboveRootAndFwhmBelowTenRoots) {
  struct Case {
    int T, Left, Right;
    double Fwhm;
    bool Accepted;
  };
  // A width is accepted when Right − Left exceeds trunc(√T) and the FWHM stays below 10 ×
  // trunc(√T); for T = 1 that is 2 > 1 and 1 < 10.
  const Case cases[] = {
      {99, 90, 99, 10, false},                         // P − O = 9 is not above trunc(√99) = 9
      {99, 90, 100, 10, true},                         // P − O = 10
      {99, 90, 100, 90, false},                        // FWHM must stay below 10 × 9
      {99, 90, 100, 89.9, true}, {0, 0, 20, 5, false}, // channel 0 is never a peak
      {1, 0, 2, 1, true},
  };
  for (const Case& c : cases) {
    TCandidateWidth w;
    w.Left = c.Left;
    w.Right = c.Right;
    w.Fwhm = c.Fwhm;
    EXPECT_EQ(AcceptCandidate(c.T, w), c.Accepted) << c.T << " " << c.Left << ".." << c.Right << " " << c.Fwhm;
  }
}

// ---- screening ----

TEST(ScreenPeaks, DropsByCutoffTopOfSpectrumAndEnergy) {
  // Three rows fall for three different reasons: 20 lies below the cutoff of 30, 4014 above the
  // top limit, and 2000 for its zero AreaStartKeV.
  std::vector<TPeak> peaks = {Candidate(20, 10, 30), Candidate(40, 30, 50), Candidate(3973, 3930, 4010),
                              Candidate(4014, 4000, 4030), Candidate(2000, 1970, 2030)};
  peaks[4].AreaStartKeV = 0; // an edge without positive energy
  TScreenInput input;
  input.CutoffChn = 30;
  ScreenPeaks(peaks, input);
  // round(0.97 × 4096) = 3973 stays, 0.98 × 4096 = 4014 goes.
  EXPECT_EQ(Channels(peaks), (std::vector<int>{40, 3973}));

  // With the cutoff lowered to 10 the same row at 20 survives, so above it was the cutoff alone
  // that removed it.
  std::vector<TPeak> low = {Candidate(20, 10, 30)};
  input.CutoffChn = 10;
  ScreenPeaks(low, input);
  EXPECT_EQ(Channels(low), std::vector<int>{20});
}

TEST(ScreenPeaks, OneChannelTwiceAndNeighboursWithinRootChannelLeaveOnePeak) {
  // Of two rows on channel 500, the first one, with edges 480..520, is the one that stays.
  std::vector<TPeak> twice = {Candidate(500, 480, 520), Candidate(500, 470, 530)};
  ScreenPeaks(twice, {});
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].ChnStart, 480);

  // 1020 lies within √1020 of 1000: the later row keeps its place; 1100 is far enough.
  std::vector<TPeak> close = {Candidate(1000, 980, 1020), Candidate(1020, 1000, 1040), Candidate(1100, 1080, 1120)};
  // √1020 ≈ 31.9 covers the gap of 20; √1100 ≈ 33.2 falls short of the gap of 80.
  ScreenPeaks(close, {});
  EXPECT_EQ(Channels(close), (std::vector<int>{1020, 1100}));

  // The rows come out in energy order whatever order they went in.
  std::vector<TPeak> unordered = {Candidate(3000, 2970, 3030), Candidate(600, 585, 615), Candidate(1500, 1480, 1520)};
  ScreenPeaks(unordered, {});
  EXPECT_EQ(Channels(unordered), (std::vector<int>{600, 1500, 3000}));
}

TEST(ScreenPeaks, OverlappingPeaksShareTheirOuterBaselinePoints) {
  // The first two rows overlap, 1030 reaching past 1025, so both take the outer points 980 and
  // 1090; since Candidate stores each edge channel as its height, heights of 980 and 1090 show
  // they came from those points. The third row, from 1180, touches neither.
  std::vector<TPeak> peaks = {Candidate(1000, 980, 1030), Candidate(1060, 1025, 1090), Candidate(1200, 1180, 1220)};
  ScreenPeaks(peaks, {});
  ASSERT_EQ(peaks.size(), 3u);
  for (int k : {0, 1}) {
    EXPECT_EQ(peaks[k].CmpStrtCh, 980);
    EXPECT_DOUBLE_EQ(peaks[k].StrtHght, 980);
    EXPECT_EQ(peaks[k].CmpEndCh, 1090);
    EXPECT_DOUBLE_EQ(peaks[k].EndHght, 1090);
  }
  EXPECT_EQ(peaks[2].CmpStrtCh, 1180);
  EXPECT_EQ(peaks[2].CmpEndCh, 1220);
}

TEST(ScreenPeaks, SignificanceZeroKeepsPeaksThatAPositiveOneDrops) {
  // Flat spectrum on its own baseline: no peak stands above it.
  TChannelArray s = ZeroChannels(), b = ZeroChannels();
  for (int c = 0; c < kN; ++c)
    s[c] = b[c] = 100;
  TScreenInput input;
  input.Smoothed = &s;
  input.Baseline = &b;
  input.RealTimeSec = 600;
  // Each threshold works on its own copy of the same two rows, so the second call is not fed the
  // first call's output.
  const std::vector<TPeak> candidates = {Candidate(1000, 980, 1020), Candidate(2000, 1970, 2030)};
  std::vector<TPeak> kept = candidates;
  input.Significance = 0;
  ScreenPeaks(kept, input);
  EXPECT_EQ(kept.size(), 2u);
  std::vector<TPeak> dropped = candidates;
  input.Significance = 5;
  ScreenPeaks(dropped, input);
  EXPECT_TRUE(dropped.empty());
}

// ---- identification ----

std::vector<TSearchEntry> TestLibrary() {
  // Fields as the tests use them: name, primary line and secondary line as keV text, then two
  // optional numbers. Na-X has no secondary line, and the Bad row's primary cannot be read while
  // its secondary equals the Cs-137 line.
  return {{"Cs-137", "661.657", "661.657", 85.1, 0.851},
          {"Co-60", "1332.492", "1173.228", 99.98, 0.9998},
          {"Na-X", "500", "", 100, 1},
          {"Bad", "abc", "661.657", std::nullopt, std::nullopt}};
}

TPeak PeakAtKeV(double keV) {
  TPeak peak;
  peak.CentroidKeV = keV;
  // Only the energy and a channel truncated from keV / 0.4 are set: 661.7 keV gives channel 1654.
  peak.CentroidChn = static_cast<int>(keV / 0.4);
  return peak;
}

TEST(MatchPeaksToLibrary, PrimaryAndSecondaryLinesLabelTheirPeaks) {
  // KeV mode with 25 keV windows around each peak; 2000 keV is near no line, so it is labelled
  // with its energy.
  std::vector<TPeak> peaks = {PeakAtKeV(500), PeakAtKeV(661.7), PeakAtKeV(1173), PeakAtKeV(1332), PeakAtKeV(2000)};
  TPeakSearchSettings settings;
  settings.IdMode = TIdMode::KeV;
  settings.KeVSpread = 25;
  SetIdWindows(peaks, settings, testing::LinearCalibration(0.4), settings.Width);
  // The stale label must be overwritten, also on a peak that ends up labelled by its energy.
  peaks[0].Isotope = "stale\r";
  // Labels end in a carriage return; a peak holding a secondary line gets the nuclide name with a
  // suffix, a peak holding a primary line the plain name, and the Bad row's secondary at 661.657
  // does not add a suffix to the Cs-137 peak.
  MatchPeaksToLibrary(peaks, TestLibrary());
  EXPECT_EQ(peaks[0].Isotope, "500 keV\r"); // a nuclide without a secondary line labels nothing
  EXPECT_EQ(peaks[1].Isotope, "Cs-137\r");  // one line as primary and secondary: the name once
  EXPECT_EQ(peaks[2].Isotope, "Co-60\xC2\xB2\r");
  EXPECT_EQ(peaks[3].Isotope, "Co-60\r");
  EXPECT_EQ(peaks[4].Isotope, "2000 keV\r");

  // Two peaks holding the primary line: the secondary peak is marked once, each primary peak named.
  std::vector<TPeak> doubled = {PeakAtKeV(1173), PeakAtKeV(1320), PeakAtKeV(1340)};
  SetIdWindows(doubled, settings, testing::LinearCalibration(0.4), settings.Width);
  MatchPeaksToLibrary(doubled, TestLibrary());
  EXPECT_EQ(doubled[0].Isotope, "Co-60\xC2\xB2\r");
  EXPECT_EQ(doubled[1].Isotope, "Co-60\r");
  EXPECT_EQ(doubled[2].Isotope, "Co-60\r");
}

TEST(SetIdWindows, EachModeGivesItsWindow) {
  const core::TEnergyCalibration calibration = testing::LinearCalibration(0.4);
  TPeak peak = PeakAtKeV(661.6);
  // Channel 1654 times 0.4 is 661.6 keV, matching CentroidKeV; the edges 1640 and 1668 are 656 and
  // 667.2 keV, the Area mode window.
  peak.CentroidChn = 1654; // 661.6 keV
  peak.ChnStart = 1640;
  peak.ChnEnd = 1668;
  struct Case {
    TIdMode Mode;
    bool Shape;
    double Lo, Hi;
  };
  // KeV mode is 661.6 ∓ 25. Fwhm without shape: 0.5 · √661.6 = 12.86 keV, times FwhmMult 2,
  // halved, gives 648.74 and 674.46, rounded to 648.7 and 674.5. With shape: 654.984 and 668.216
  // round to 655 and 668.2.
  const Case cases[] = {
      {TIdMode::KeV, false, 636.6, 686.6},
      {TIdMode::Percent, false, 641.8, 681.4}, // 661.6 × 0.97 = 641.752, × 1.03 = 681.448, 4 digits
      {TIdMode::Area, false, 656, 667.2},
      {TIdMode::Fwhm, false, 648.7, 674.5}, // ± 2 × √661.6 / 2 = ± 12.86 (FwhmMult 2, column 44 0.5)
      // The shape model at the centroid channel: 16.54 channels × 0.4 keV = 6.616 keV, ± 2 × 3.308.
      {TIdMode::Fwhm, true, 655, 668.2},
  };
  for (const Case& c : cases) {
    TPeakSearchSettings settings;
    settings.IdMode = c.Mode;
    settings.KeVSpread = 25;
    settings.PercentSpread = 3;
    settings.FwhmMult = 2;
    TPeakWidth width;
    width.SqrtToFwhm = 0.5;
    width.ShapeCalValid = c.Shape;
    // The shape model gives one hundredth of the channel as FWHM in channels; only the case with
    // ShapeCalValid set should use it.
    width.FwhmAtChannel = [](double channel) { return channel / 100; };
    // Each case works on a fresh copy of the same peak, so no window carries over.
    std::vector<TPeak> peaks = {peak};
    SetIdWindows(peaks, settings, calibration, width);
    EXPECT_DOUBLE_EQ(peaks[0].IdStartKeV, c.Lo) << static_cast<int>(c.Mode) << c.Shape;
    EXPECT_DOUBLE_EQ(peaks[0].IdEndKeV, c.Hi) << static_cast<int>(c.Mode) << c.Shape;
  }
}

TEST(DetectorWidthColumns, EmptyOrUnusableCellsGiveTheStoredDefaults) {
  // Empty, unreadable, zero, negative and infinite cells all fall back, and only 1.5 is used as
  // written. The expected value 1 also marks the fallback cases, where the FWHM-to-peak column's
  // default is 2.35 instead.
  const std::pair<std::string, double> cases[] = {{"", 1}, {"abc", 1}, {"0", 1}, {"-2", 1}, {"inf", 1}, {"1.5", 1.5}};
  for (const auto& [text, expected] : cases) {
    core::TDetector detector;
    detector.SetText(core::detector_column::kSqrtToFwhm, text);
    detector.SetText(core::detector_column::kFwhmToPeak, text);
    EXPECT_DOUBLE_EQ(SqrtToFwhmOf(detector), expected) << text;
    EXPECT_DOUBLE_EQ(FwhmToPeakOf(detector), expected == 1 ? 2.35 : expected) << text;
  }
}

// ---- the whole search ----

TPeakSearchInput SearchInput(const core::TSpectrum& spectrum) {
  TPeakSearchInput input;
  // Slot1 keeps the spectrum's address, so a later change to that spectrum is seen by the next
  // FindPeaks call; with significance 0 no row is dropped for weakness, and widths come from the
  // half-maximum walk unless a test turns the shape model on.
  input.Slot1 = &spectrum;
  input.RealTimeSec = spectrum.RealTimeSec;
  input.Calibration = testing::LinearCalibration(0.4);
  input.Settings.Significance = 0;
  input.Settings.Width.UseShape = false;
  input.Settings.Width.SqrtToFwhm = 0.95;
  return input;
}

TEST(FindPeaks, SensitivityAboveTheDeepestMinimumFindsNothing) {
  const core::TSpectrum spectrum = Spectrum({{800, 20000, 5}, {2000, 30000, 8}}, 50);
  TPeakSearchInput input = SearchInput(spectrum);
  // A first run at the default sensitivity exposes the second derivative it worked from.
  const TPeakSearchResult first = FindPeaks(input);
  ASSERT_TRUE(first.PeaksFound);
  const TChannelArray& c = first.Analysis.SecondDerivative;
  // The deepest value over the first 4091 channels sets the limit: a sensitivity just over its
  // magnitude finds nothing, just under it finds at least one peak.
  const double deepest = *std::min_element(c.begin(), c.begin() + 4091);
  ASSERT_LT(deepest, -0.001);

  input.Settings.Sensitivity = -deepest * 1.0001;
  const TPeakSearchResult none = FindPeaks(input);
  EXPECT_FALSE(none.PeaksFound);
  EXPECT_TRUE(none.Peaks.empty());
  input.Settings.Sensitivity = -deepest * 0.9999;
  EXPECT_FALSE(FindPeaks(input).Peaks.empty());
}

TEST(FindPeaks, PeaksComeOutOrderedInsideTheSpectrumAndFinite) {
  // Lines near both ends, a wide shape model and absurd counts: nothing leaves the arrays or the reals.
  core::TSpectrum spectrum = Spectrum({{2, 5000, 2}, {60, 8000, 3}, {1500, 20000, 6}, {4090, 5000, 3}}, 20);
  TPeakSearchInput input = SearchInput(spectrum);
  // A very low sensitivity and no cutoff let the lines at channels 2 and 60 through to the checks.
  input.Settings.Sensitivity = 0.001;
  input.Settings.CutoffChn = 0;
  for (const bool shape : {false, true}) {
    input.Settings.Width.UseShape = shape;
    input.Settings.Width.ShapeCalValid = shape;
    // In the shape run a 900-channel model is far wider than any line, so the edges it gives must
    // be clipped at both ends.
    input.Settings.Width.FwhmAtChannel = [](double) { return 900.0; };
    const TPeakSearchResult result = FindPeaks(input);
    for (size_t k = 0; k < result.Peaks.size(); ++k) {
      EXPECT_TRUE(InsideSpectrum(result.Peaks[k], kN));
      EXPECT_TRUE(Finite(result.Peaks[k]));
      if (k > 0) {
        EXPECT_LE(result.Peaks[k - 1].CentroidKeV, result.Peaks[k].CentroidKeV);
      }
    }
  }
  input.Settings.Width.UseShape = false;
  // Two adjacent channels of DBL_MAX / 2 already add up to DBL_MAX, so the search meets sums at
  // the edge of the double range; the change reaches FindPeaks through Slot1.
  for (int c : {1000, 1001, 3000})
    spectrum.Counts[c] = DBL_MAX / 2;
  const TPeakSearchResult absurd = FindPeaks(input);
  for (const TPeak& peak : absurd.Peaks) {
    EXPECT_TRUE(InsideSpectrum(peak, kN));
    EXPECT_TRUE(Finite(peak));
  }
}

TEST(FindPeaks, SettingsThatAreNoNumbersLeaveTheTableFinite) {
  const core::TSpectrum spectrum = Spectrum({{800, 20000, 5}, {2000, 30000, 8}}, 50);
  const double nan = std::nan(""), inf = HUGE_VAL;
  // Each of NaN, +∞ and −∞ goes into every numeric setting at once, the real time included, and is
  // tried in three identification modes.
  for (const double bad : {nan, inf, -inf}) {
    TPeakSearchInput input = SearchInput(spectrum);
    TPeakSearchSettings& settings = input.Settings;
    settings.Sensitivity = settings.ExpansionExponent = settings.KeVSpread = settings.PercentSpread = bad;
    settings.FwhmMult = settings.FltSlope = settings.Width.SqrtToFwhm = settings.Width.GaussMult = bad;
    input.RealTimeSec = bad;
    for (const TIdMode mode : {TIdMode::KeV, TIdMode::Percent, TIdMode::Fwhm}) {
      settings.IdMode = mode;
      const TPeakSearchResult result = FindPeaks(input);
      // An infinite Sensitivity is its largest value 1000, deeper than these lines go.
      EXPECT_EQ(result.PeaksFound, bad != inf) << bad << " " << static_cast<int>(mode);
      for (const TPeak& peak : result.Peaks) {
        EXPECT_TRUE(Finite(peak)) << bad << " " << static_cast<int>(mode);
        // Each row must still get a label, even when its window cannot be worked out from the
        // settings.
        EXPECT_FALSE(peak.Isotope.empty());
      }
      for (const TGaussFitCurve& curve : result.Curves)
        for (const double y : curve.Fit)
          EXPECT_TRUE(std::isfinite(y));
    }
  }
}

TEST(FindPeaks, AWidthModelGivingNoNumberEndsTheLoopKeepingEarlierPeaks) {
  const core::TSpectrum spectrum = Spectrum({{800, 20000, 5}, {2000, 60000, 8}}, 50);
  TPeakSearchInput input = SearchInput(spectrum);
  input.Settings.Width.UseShape = true;
  input.Settings.Width.ShapeCalValid = true;
  // The deeper peak at 2000 comes first; the model fails below channel 1500.
  input.Settings.Width.FwhmAtChannel = [](double channel) { return channel < 1500 ? std::nan("") : 30.0; };
  const TPeakSearchResult result = FindPeaks(input);
  // The loop stops at the first candidate whose model width is NaN, the line near 800, and flags
  // it; the row already found near 2000 stays in the result.
  EXPECT_TRUE(result.LoopEndedByError);
  ASSERT_EQ(result.Peaks.size(), 1u);
  EXPECT_NEAR(result.Peaks[0].CentroidChn, 2000, 2);
  EXPECT_TRUE(Finite(result.Peaks[0]));
}

// A 4096-channel Eu-152 measurement: Gaussian lines (FWHM 0.6·√keV keV) on a falling continuum with a
// flat background, 0.4 keV per channel, Poisson noise from a fixed seed.
struct TEu152 {
  static constexpr double kGain = 0.4;
  // Line energy in keV and a relative intensity; areas are scaled so that the 121.78 keV line gets
  // 1.5e6 counts.
  static constexpr double kLines[][2] = {{121.78, 28.53},  {244.70, 7.55},   {344.28, 26.59}, {411.12, 2.24},
                                         {443.96, 3.12},   {778.90, 12.93},  {867.38, 4.23},  {964.08, 14.51},
                                         {1085.84, 10.11}, {1112.08, 13.67}, {1408.01, 20.87}};
  // FWHM in keV: 0.6 · √121.78 ≈ 6.62 keV for the first line.
  static double FwhmKeV(double keV) { return 0.6 * std::sqrt(keV); }

  core::TSpectrum Spectrum;
  TChannelArray BackgroundRate = ZeroChannels(); // counts per second

  TEu152() {
    Spectrum.RealTimeSec = 3600;
    // A fixed seed keeps the Poisson draws, and so every expected find, the same on each run.
    std::mt19937 random(152);
    for (int c = 0; c < kN - 1; ++c) {
      BackgroundRate[c] = 0.01;
      // Two falling exponentials plus a flat 0.01 cps × 3600 s = 36 counts per channel, the same
      // rate BackgroundRate reports.
      double mean = 4000 * std::exp(-c / 700.0) + 150 * std::exp(-c / 3000.0) + 0.01 * Spectrum.RealTimeSec;
      for (const auto& line : kLines) {
        // Efficiency falls as (keV / 121.78)^−0.8, so it is 1 at the first line, whose area is
        // then exactly 1.5e6.
        const double efficiency = std::pow(line[0] / 121.78, -0.8);
        const double area = 1.5e6 * line[1] / 28.53 * efficiency;
        // σ in channels: FWHM in keV over 2.355, over 0.4 keV per channel.
        const double sigma = FwhmKeV(line[0]) / 2.355 / kGain;
        const double x = c - line[0] / kGain;
        mean += area / (sigma * std::sqrt(2 * M_PI)) * std::exp(-x * x / (2 * sigma * sigma));
      }
      std::poisson_distribution<long long> counts(mean);
      Spectrum.Counts[c] = static_cast<double>(counts(random));
    }
  }
};

TEST(FindPeaks, FindsTheSeparatedLinesOfASimulatedEu152Spectrum) {
  const TEu152 eu;
  TPeakSearchInput input = SearchInput(eu.Spectrum);
  input.BackgroundRate = &eu.BackgroundRate;
  input.Settings.Significance = 5;
  input.Settings.Sensitivity = 1;
  // FWHM 0.6·√keV with keV = 0.4·channel is 0.6·√0.4·√channel keV, or 0.6 / √0.4 · √channel
  // channels.
  input.Settings.Width.SqrtToFwhm = 0.6 / std::sqrt(TEu152::kGain); // FWHM in channels = this × √channel
  // 121.78 keV is the library's primary line and 344.28 keV its secondary.
  const std::vector<TSearchEntry> library = {{"Eu-152", "121.78", "344.28", 28.53, 0.2853}};
  input.SearchTable = &library;
  const TPeakSearchResult result = FindPeaks(input);

  int separated = 0;
  for (const auto& line : TEu152::kLines) {
    const double keV = line[0];
    // A line counts as alone when no other lies within twice the larger FWHM: 1085.84 and 1112.08
    // keV are 26.24 keV apart, under 2 × 20.0, while 411.12 and 443.96 are 32.84 apart, over 2 ×
    // 12.6.
    bool alone = true;
    for (const auto& other : TEu152::kLines)
      if (other[0] != keV && std::abs(other[0] - keV) <= 2 * std::max(TEu152::FwhmKeV(keV), TEu152::FwhmKeV(other[0])))
        alone = false;
    if (!alone)
      continue;
    ++separated;
    const double fwhm = TEu152::FwhmKeV(keV);
    const auto found = std::find_if(result.Peaks.begin(), result.Peaks.end(),
                                    [&](const TPeak& p) { return std::abs(p.CentroidKeV - keV) <= fwhm; });
    EXPECT_NE(found, result.Peaks.end()) << keV << " keV";
  }
  EXPECT_EQ(separated, 9); // all but the 1085.84 / 1112.08 keV pair

  for (const TPeak& peak : result.Peaks) {
    EXPECT_TRUE(InsideSpectrum(peak, kN));
    EXPECT_TRUE(Finite(peak));
    EXPECT_DOUBLE_EQ(peak.BkCnts, 36.0 * (peak.ChnEnd - peak.ChnStart + 1)); // 0.01 cps × 3600 s per channel
  }
  const auto label = [&](double keV) {
    const auto found = std::find_if(result.Peaks.begin(), result.Peaks.end(),
                                    [&](const TPeak& p) { return std::abs(p.CentroidKeV - keV) <= 5; });
    return found == result.Peaks.end() ? std::string("none") : found->Isotope;
  };
  EXPECT_EQ(label(121.78), "Eu-152\r");
  EXPECT_EQ(label(344.28), "Eu-152\xC2\xB2\r");
  EXPECT_EQ(result.Curves.size(), result.Peaks.size());

  // "Significance" 0 keeps the weak finds that 5 removes.
  input.Settings.Significance = 0;
  const TPeakSearchResult all = FindPeaks(input);
  EXPECT_GT(all.Peaks.size(), result.Peaks.size());
  EXPECT_TRUE(std::any_of(all.Peaks.begin(), all.Peaks.end(), [](const TPeak& p) { return p.Sig < 5; }));
}

// ---- editing ----

struct EditFixture : ::testing::Test {
  // Lines at channels 8, 1000 and 4090 put peaks near both ends and in the middle, so edge moves
  // can reach the channel limits.
  core::TSpectrum spectrum = Spectrum({{8, 3000, 2}, {1000, 20000, 6}, {4090, 3000, 2}}, 20);
  // Context() stores this member's address in the edit context, so it must outlive each editor
  // built from that context; a second Context() call rebuilds it in place.
  TSpectrumAnalysis analysis;
  std::vector<TSearchEntry> library = TestLibrary();

  TPeakEditContext Context(TIdMode mode = TIdMode::KeV, core::TEnergyCalibration calibration = testing::LinearCalibration(0.4)) {
    const TSpectrumAnalysisInput input{&spectrum, nullptr, 600, nullptr, 1, 10, 0.5};
    analysis = PrepareSpectrumAnalysis(input);
    TPeakEditContext context;
    context.Analysis = &analysis;
    context.Calibration = calibration;
    context.SearchTable = &library;
    context.RealTimeSec = 600;
    context.Settings.Significance = 0;
    context.Settings.IdMode = mode;
    context.Settings.Width.UseShape = false;
    return context;
  }
  static std::vector<TPeak> ThreePeaks() {
    // The rows sit on the fixture's lines, with Candidate's 0.4 keV per channel energies.
    return {Candidate(8, 3, 14), Candidate(1000, 985, 1015), Candidate(4090, 4085, 4094)};
  }
};

TEST_F(EditFixture, EdgesStayWithinTheSpectrumAndOnTheirSideOfTheCentroid) {
  TPeakEditor editor(ThreePeaks(), Context());
  // The first peak starts selected: its left edge 3 clamps to 0 after three moves of −10, moving
  // back stops at 7, one channel left of the centroid 8, and the right edge 14 moved by −10 stops
  // at 9.
  for (int k = 0; k < 3; ++k)
    editor.MoveEdge(TPeakEdge::Left, -10);
  EXPECT_EQ(editor.Peaks()[0].ChnStart, 0);
  for (int k = 0; k < 3; ++k)
    editor.MoveEdge(TPeakEdge::Left, 10);
  EXPECT_EQ(editor.Peaks()[0].ChnStart, 7);
  editor.MoveEdge(TPeakEdge::Right, -10);
  EXPECT_EQ(editor.Peaks()[0].ChnEnd, 9);

  editor.SelectNext();
  editor.SelectNext();
  ASSERT_EQ(editor.Selected(), 2);
  // Peak 2's right edge 4094 clamps at kN − 1, and its keV edge follows at 0.4 keV per channel.
  for (int k = 0; k < 3; ++k)
    editor.MoveEdge(TPeakEdge::Right, 10);
  EXPECT_EQ(editor.Peaks()[2].ChnEnd, kN - 1);
  EXPECT_DOUBLE_EQ(editor.Peaks()[2].AreaEndKeV, 0.4 * (kN - 1));
  editor.SelectNext();
  EXPECT_EQ(editor.Selected(), 2); // the last peak stays selected

  // "within a&rea": the identification window follows the edges.
  TPeakEditor area(ThreePeaks(), Context(TIdMode::Area));
  area.SelectNext();
  // In Area mode the window equals the area edges: 975 · 0.4 = 390 and 1016 · 0.4 = 406.4 keV.
  area.MoveEdge(TPeakEdge::Left, -10);
  area.MoveEdge(TPeakEdge::Right, 1);
  EXPECT_DOUBLE_EQ(area.Peaks()[1].IdStartKeV, 0.4 * 975);
  EXPECT_DOUBLE_EQ(area.Peaks()[1].IdEndKeV, 0.4 * 1016);
}

TEST_F(EditFixture, CentroidMovesWithinItsEdgesAndRelabels) {
  TPeakEditor editor(ThreePeaks(), Context());
  editor.SelectNext();
  // The centroid 1000 moves to 1010, then stops at the right edge 1015 instead of 1020; unlike the
  // edges, it may sit on an edge channel.
  editor.MoveCentroid(10);
  EXPECT_EQ(editor.Peaks()[1].CentroidChn, 1010);
  editor.MoveCentroid(10);
  EXPECT_EQ(editor.Peaks()[1].CentroidChn, 1015); // not beyond the right edge
  // 406 = 0.4 · 1015, the window starts at 406 − 25 = 381, and no library line lies within reach
  // of 406 keV, so the label is the energy.
  EXPECT_DOUBLE_EQ(editor.Peaks()[1].CentroidKeV, 406);
  EXPECT_DOUBLE_EQ(editor.Peaks()[1].IdStartKeV, 381);
  EXPECT_EQ(editor.Peaks()[1].Isotope, "406 keV\r");
  // Five steps of −10 from 1015 would reach 965; the centroid stops at the left edge 985 and the
  // selection stays on the moved peak.
  for (int k = 0; k < 5; ++k)
    editor.MoveCentroid(-10);
  EXPECT_EQ(editor.Peaks()[1].CentroidChn, 985);
  EXPECT_EQ(editor.Selected(), 1);
}

TEST_F(EditFixture, KillPeakUntilNothingIsLeft) {
  TPeakEditor editor(ThreePeaks(), Context());
  // Selecting the middle row first shows that KillPeak removes the selected row, not the first
  // one.
  editor.SelectNext();
  EXPECT_TRUE(editor.KillPeak().Ok);
  EXPECT_EQ(Channels(editor.Peaks()), (std::vector<int>{8, 4090}));
  EXPECT_TRUE(editor.KillPeak().Ok);
  EXPECT_TRUE(editor.KillPeak().Ok);
  // With the list empty, a fourth delete fails with a message.
  const Status none = editor.KillPeak();
  EXPECT_FALSE(none.Ok);
  EXPECT_EQ(none.Message, "Nothing to delete!");
}

TEST_F(EditFixture, AddedPeakTakesItsEdgesByModeAndNeverBelowZeroEnergy) {
  // 0.4 keV per channel from −100 keV: channel 1000 is 300 keV, channel 100 is −60 keV.
  const core::TEnergyCalibration calibration = testing::LinearCalibration(0.4, -100);
  struct Case {
    TIdMode Mode;
    int Left, Right;
  };
  const Case cases[] = {
      {TIdMode::KeV, 938, 1062},  // window 275 .. 325 keV: channels 937.5 and 1062.5, halves to even
      {TIdMode::Area, 949, 1051}, // 300 ∓ √300 × 2.35 / 2 keV = 300 ∓ 20.35 keV
      {TIdMode::Fwhm, 949, 1051},
  };
  for (const Case& c : cases) {
    // Each mode starts from an empty editor, so the added peak is the only row.
    TPeakEditor editor({}, Context(c.Mode, calibration));
    ASSERT_TRUE(editor.AddPeakAt(1000).Ok);
    ASSERT_EQ(editor.Peaks().size(), 1u);
    const TPeak& added = editor.Peaks()[0];
    EXPECT_EQ(added.CentroidChn, 1000);
    EXPECT_DOUBLE_EQ(added.CentroidKeV, 300);
    EXPECT_EQ(added.ChnStart, c.Left) << static_cast<int>(c.Mode);
    EXPECT_EQ(added.ChnEnd, c.Right) << static_cast<int>(c.Mode);
    EXPECT_TRUE(Finite(added));
    if (c.Mode == TIdMode::Area) {
      EXPECT_DOUBLE_EQ(added.IdStartKeV, added.AreaStartKeV);
      EXPECT_DOUBLE_EQ(added.IdEndKeV, added.AreaEndKeV);
    }

    // Channel 100 is −60 keV and 250 exactly 0 keV, both refused; −1 and kN lie outside the
    // spectrum.
    for (int channel : {100, 250, -1, kN}) {
      const Status refused = editor.AddPeakAt(channel);
      EXPECT_FALSE(refused.Ok) << channel;
      EXPECT_FALSE(refused.Message.empty());
    }
    // Only the below-zero refusal is checked against its exact message.
    EXPECT_EQ(editor.AddPeakAt(100).Message, kNoPeakBelowZeroMessage);
    // Refusals add nothing.
    EXPECT_EQ(editor.Peaks().size(), 1u);
  }
}

// The message list after a monitoring acquisition names the ten strongest peaks, strongest first.
TEST(MonitoringPeakLogTest, TheTenPeaksOfHighestNetCpmComeFirstAfterTheTimeAndTheCount) {
  // 7 and 12 share no factor, so the twelve rates are all different and the top ten are
  // unambiguous.
  std::vector<TPeak> peaks(12);
  for (int i = 0; i < 12; ++i) {
    peaks[static_cast<std::size_t>(i)].CentroidKeV = 100.0 * (i + 1);
    peaks[static_cast<std::size_t>(i)].CentroidChn = 50 * (i + 1);
    peaks[static_cast<std::size_t>(i)].NetCpm = (i * 7) % 12; // 0, 7, 2, 9, 4, 11, 6, 1, 8, 3, 10, 5
    peaks[static_cast<std::size_t>(i)].CmptnCpm = 0.5;
  }
  peaks[5].Isotope = "Cs-137";
  // 599.6 s is written rounded, as 600 sec.
  const auto lines = MonitoringPeakLog(peaks, 599.6);
  // Two header lines, then six lines for each of the ten strongest peaks.
  ASSERT_EQ(lines.size(), 2u + 10u * 6u);
  EXPECT_EQ(lines[0], "Acquisition time = 600 sec");
  EXPECT_EQ(lines[1], "Num peaks = 12");
  // The first block is row 5: 600 keV, channel 300, net 11, the only row with a label.
  const std::vector<std::string> first = {"Peak Energy 1 = 600.00", "Peak Chn = 300", "Peak ID = Cs-137",
                                          "ncpm = 11.00", "cmptn cpm = 0.50", ""};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 8), first);
  // The second strongest, net 10, is row 10 at 1100 keV.
  EXPECT_EQ(lines[8], "Peak Energy 2 = 1100.00");
  EXPECT_EQ(lines[56], "Peak Energy 10 = 300.00"); // net cpm 2; the rates 1 and 0 are left out
  EXPECT_EQ(MonitoringPeakLog({}, 10), (std::vector<std::string>{"Acquisition time = 10 sec", "Num peaks = 0"}));
}

} // namespace
} // namespace zelk::analysis
