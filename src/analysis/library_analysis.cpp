/*
 * Smooths a net spectrum with a running mean and tests each enabled line of each enabled nuclide
 * in a library table against it, deciding which nuclides are identified. AnalyseLibraryLines sizes
 * the window with LibrarySmoothWindow and fills the caller's smoothed array with
 * LibraryRunningMean. For each line, EvaluateLine places a Gaussian with the shape calibration's
 * FWHM at the line's channel, correlates it with the smoothed counts and compares its net rate
 * with a critical level from baseline and background. LibraryModelCurve later redraws the same
 * model from a result's stored window, amplitude and width.
 */
#include "analysis/library_analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/energy_calibration.h"
#include "files/number_format.h"

namespace zelk::analysis {
namespace {

constexpr int kN = core::kMaxChannels;
constexpr int kHighestWindowChannel = kN - 2; // the last channel the net spectrum fills at 4096 channels
constexpr double kSigmaPerFwhm = 1 / 2.355;
constexpr double kWindowSigmas = 5.594;
constexpr double kGaussAreaPerHeightFwhm = 1 / 0.939; // area = height × FWHM / 0.939
constexpr double kCriticalLevelFactor = 2.33;

int ValidChannels(int channelCount) {
  return std::clamp(channelCount, 1, kN);
}

// A missing array or an out-of-range channel reads as 0, so absent inputs and edge windows add
// nothing.
double At(const TChannelArray* a, int c) {
  if (a == nullptr || c < 0 || static_cast<std::size_t>(c) >= a->size())
    return 0;
  return (*a)[static_cast<std::size_t>(c)];
}

const std::string kEnabledNuclide = "11";
const std::string kEnabledLine = "1";

struct TLineContext {
  const TLibraryAnalysisInput& In;
  const TChannelArray& S;
  int N;
  double T;
};

// Places the model at the line and measures it; fills everything but the line's texts.
void EvaluateLine(const TLineContext& x, TLibraryLineResult& line) {
  const TLibraryAnalysisSettings& s = x.In.Settings;
  line.CentreChannel = static_cast<int>(std::nearbyint(KeVToChannel(*x.In.Energy, line.EnergyKeV, x.N)));
  const int c0 = line.CentreChannel;
  line.Fwhm = FwhmAtChannel(*x.In.Shape, c0);
  line.Sigma = line.Fwhm * kSigmaPerFwhm;
  if (!(line.Sigma > 0) || !std::isfinite(line.Sigma) || !(x.T > 0))
    return; // no width or no counting time: not found
  const double w = kWindowSigmas * line.Sigma;
  // The window is kWindowSigmas σ wide, truncated on the low side and rounded on the high side. It
  // is cut at 0 and at the lower of N − 1 and kHighestWindowChannel. Example: σ = 2 gives w =
  // 11.188, so Lo = c0 − 5 and Hi = c0 + 6.
  const double lo = std::max(0.0, c0 - std::trunc(w / 2));
  const double hi = std::min(static_cast<double>(std::min(kHighestWindowChannel, x.N - 1)), c0 + std::nearbyint(w / 2));
  line.Lo = static_cast<int>(lo);
  line.Hi = static_cast<int>(hi);
  line.Usable = true;

  const TChannelArray* n = x.In.Net;
  const TChannelArray* b = x.In.BackgroundRate;
  const double h = At(&x.S, c0);
  const double nLo = At(n, line.Lo);
  const double nHi = At(n, line.Hi);
  // The baseline runs between the net values at Lo and Hi. Its mean m is subtracted from the
  // smoothed height at the centre.
  const double m = (nLo + nHi) / 2;
  const double slope = line.Hi > line.Lo ? (nHi - nLo) / (line.Hi - line.Lo) : 0.0;
  // Example: a height of 120 over a mean of 20 with FWHM 4 gives 100 × 4 / 0.939 ≈ 426 counts.
  line.Amplitude = (h - m) * line.Fwhm * kGaussAreaPerHeightFwhm;

  const double twoSigma2 = 2 * line.Sigma * line.Sigma;
  // The model's peak height holds that area under a Gaussian of width σ, the same scale
  // LibraryModelCurve draws.
  const double peak = line.Amplitude / (line.Sigma * std::sqrt(2 * std::numbers::pi));
  double background = 0;
  double baseline = 0;
  TCurveFit fit;
  for (int c = line.Lo; c <= line.Hi; ++c) {
    // Background is the background rate times the real time, summed over the window. The baseline
    // sum adds the straight line at each channel.
    background += x.T * At(b, c);
    baseline += nLo + (c - line.Lo) * slope;
    const double d = c - c0;
    fit.AddPoint(peak * std::exp(-d * d / twoSigma2), At(&x.S, c));
  }
  line.Correlation = fit.CorrelationCoefficient();
  const double minutes = x.T / 60;
  // Example: an amplitude of 426 over T = 600 s gives 42.6 cpm.
  line.NetCpm = line.Amplitude / minutes;
  // With no baseline or background, the function returns before the critical level and Found are
  // set.
  if (baseline + background <= 0)
    return;
  line.CriticalLevel = kCriticalLevelFactor * std::sqrt((baseline + background) / minutes);
  line.Found = s.ClFactor * line.CriticalLevel < line.NetCpm && line.NetCpm > 0 && line.Correlation > s.PeakCorrMin;
}

} // namespace

int LibrarySmoothWindow(int smooth, int channelCount) {
  const int n = ValidChannels(channelCount);
  // At 512 channels the start is always 4, so the setting has no effect there. Examples: smooth 8
  // at 2048 gives 4; at 512 it gives 4 × 0.25 = 1; at 3000 channels it gives 8 × 3000 / 4096 ≈
  // 5.86, rounded to 6.
  double w = n == 512 ? 4.0 : static_cast<double>(smooth);
  switch (n) {
  case 4096:
    break;
  case 2048:
    w *= 0.5;
    break;
  case 1024:
  case 512:
    w *= 0.25;
    break;
  case 256:
    w *= 0.125;
    break;
  default:
    w = w * n / 4096;
    break;
  }
  return static_cast<int>(std::clamp(std::nearbyint(w), 1.0, static_cast<double>(n)));
}

void LibraryRunningMean(const TChannelArray& net, int channelCount, int window, TChannelArray& smoothed) {
  // The array only grows; a longer array keeps its size.
  if (smoothed.size() < static_cast<std::size_t>(kN))
    smoothed.resize(static_cast<std::size_t>(kN), 0.0);
  const int n = ValidChannels(channelCount);
  const int w = std::clamp(window, 1, n);
  const int half = w / 2;
  const auto at = [&](int c) { return At(&net, c); };
  double sum = 0;
  for (int c = 0; c < w; ++c)
    sum += at(c);
  // The first full window 0 .. w − 1 fills channel half. Each later step adds channel q, drops q −
  // w and stores at q − half. Example: w = 5 at 4096 channels fills 2 .. 4092, and the other
  // channels keep their old contents.
  smoothed[static_cast<std::size_t>(half)] = sum / w;
  const int last = std::min(n - half, n - 1);
  for (int q = w; q <= last; ++q) {
    sum += at(q) - at(q - w);
    smoothed[static_cast<std::size_t>(q - half)] = sum / w;
  }
}

std::optional<double> TLibraryNuclideResult::MeanPeakCorrelation() const {
  if (Hits == 0)
    return std::nullopt;
  return CorrelationSum / Hits;
}

Result<TLibraryAnalysis> AnalyseLibraryLines(const TLibraryAnalysisInput& input, TChannelArray& smoothed) {
  TLibraryAnalysis result;
  const int n = ValidChannels(input.ChannelCount);
  result.SmoothWindow = LibrarySmoothWindow(input.Settings.Smooth, n);
  // Stands in for a missing net spectrum, so smoothing still runs over zeros.
  static const TChannelArray kZeros(static_cast<std::size_t>(kN), 0.0);
  const TChannelArray& net = input.Net != nullptr ? *input.Net : kZeros;
  LibraryRunningMean(net, n, result.SmoothWindow, smoothed);
  // Without library rows, an energy calibration or a shape calibration, only the smoothing is
  // returned, with no nuclides.
  if (input.ActiveLines == nullptr || input.Energy == nullptr || input.Shape == nullptr)
    return result;

  const TLibraryAnalysisSettings& s = input.Settings;
  const TLineContext context{input, smoothed, n, input.RealTimeSec};
  const auto& rows = *input.ActiveLines;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row with kEnabledNuclide in column 1 starts a nuclide. Following rows with the same name
    // in column 0 are its lines, and only rows with kEnabledLine are evaluated.
    if (rows[r][1] != kEnabledNuclide)
      continue;
    TLibraryNuclideResult& nuclide = result.Nuclides.emplace_back();
    nuclide.Name = rows[r][0];
    for (std::size_t k = r + 1; k < rows.size() && rows[k][0] == nuclide.Name && rows[k][1] != kEnabledNuclide; ++k) {
      if (rows[k][1] != kEnabledLine)
        continue;
      TLibraryLineResult& line = nuclide.Lines.emplace_back();
      line.EnergyText = rows[k][3];
      line.YieldText = rows[k][4];
      line.Primary = rows[k][5] == "1";
      // An unreadable energy or yield fails the whole analysis, not just that line.
      for (const auto& [text, value] : {std::pair{&line.EnergyText, &line.EnergyKeV}, {&line.YieldText, &line.YieldPct}}) {
        const auto parsed = files::ParseReal(*text);
        if (!parsed || !std::isfinite(*parsed))
          return Result<TLibraryAnalysis>::Failure("'" + *text + "' is not a valid floating point value");
        *value = *parsed;
      }
      // Total yield counts every enabled line, found or not.
      nuclide.TotalYield += line.YieldPct / 100;
      EvaluateLine(context, line);
      if (line.Primary)
        nuclide.PrimaryCorrelation = line.Correlation;
      if (!line.Found)
        continue;
      ++nuclide.Hits;
      nuclide.FoundYield += line.YieldPct / 100;
      nuclide.CorrelationSum += line.Correlation;
      if (line.Primary) {
        nuclide.PrimaryLine = static_cast<int>(nuclide.Lines.size()) - 1;
        nuclide.PrimaryCl = line.CriticalLevel;
        nuclide.PrimaryNetCpm = line.NetCpm;
        // Example: 42.6 cpm with efficiency 0.02 and yield 85% gives 42.6 / 0.017 ≈ 2506 dpm.
        const double eps = EfficiencyAtChannel(*input.Shape, line.CentreChannel);
        nuclide.PrimaryEfficiency.reset();
        nuclide.ActivityDpm.reset();
        if (std::isfinite(eps) && eps > 0) {
          nuclide.PrimaryEfficiency = eps;
          const double dpm = line.NetCpm / (eps * line.YieldPct / 100);
          if (line.YieldPct > 0 && std::isfinite(dpm))
            nuclide.ActivityDpm = dpm;
        }
      }
    }
    if (nuclide.TotalYield != 0)
      nuclide.CorrelationPct = nuclide.FoundYield / nuclide.TotalYield * 100;
    const auto mean = nuclide.MeanPeakCorrelation();
    nuclide.Identified = nuclide.CorrelationPct && *nuclide.CorrelationPct > s.CorrCoeffPct &&
                         nuclide.PrimaryNetCpm > s.ClFactor * nuclide.PrimaryCl &&
                         nuclide.PrimaryCorrelation > s.PrimaryCorrMin && mean && *mean > s.PeakCorrMin;
  }
  return result;
}

std::vector<double> LibraryModelCurve(const TLibraryNuclideResult& nuclide, const TChannelArray& net,
                                      int channelCount) {
  const int n = ValidChannels(channelCount);
  // Channels outside every usable window stay NaN. Where windows overlap, the later line's value
  // is kept.
  std::vector<double> curve(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
  for (const TLibraryLineResult& line : nuclide.Lines) {
    if (!line.Usable)
      continue;
    const double nLo = At(&net, line.Lo);
    const double nHi = At(&net, line.Hi);
    const double slope = line.Hi > line.Lo ? (nHi - nLo) / (line.Hi - line.Lo) : 0.0;
    const double peak = line.Amplitude / (line.Sigma * std::sqrt(2 * std::numbers::pi));
    for (int c = line.Lo; c <= line.Hi && c < n; ++c) {
      const double d = c - line.CentreChannel;
      curve[static_cast<std::size_t>(c)] =
          nLo + (c - line.Lo) * slope + peak * std::exp(-d * d / (2 * line.Sigma * line.Sigma));
    }
  }
  return curve;
}

} // namespace zelk::analysis
