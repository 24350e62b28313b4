/*
 * Builds the source model from which the simulated analyser draws deposited energies, and samples
 * from it. A source is the built-in Cs-137 and K-40 pair, a single line seen only at full energy,
 * or library lines scaled by activities and an efficiency curve. Each line's Weight is its share
 * of the pulses. TEnergySampler sums those weights into a cumulative table once. For each pulse it
 * then picks background or a line, then a full-energy or Compton deposit, and adds Gaussian
 * resolution spread.
 */
#include "sim_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "files/number_format.h"

namespace zelk::sim {
namespace {

constexpr double kElectronMassKeV = 510.999;
constexpr double kCsLineKeV = 661.657;

// Strips spaces and double quotes around a library cell, plus a trailing carriage return, and
// accepts the cell only when all that remains is a finite number.
double ParseNumber(std::string_view text, bool& ok) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '"'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '"' || text.back() == '\r'))
    text.remove_suffix(1);
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  ok = ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
  return value;
}

// Splits one comma-separated row; commas inside double quotes belong to the cell.
std::vector<std::string_view> SplitRow(std::string_view line) {
  std::vector<std::string_view> cells;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    // Each quote toggles the quoted state and stays in the cell; ParseNumber and the name trimming
    // remove quotes later.
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ',' && !quoted) {
      cells.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last cell runs to the end of the line, so a line without commas gives exactly one cell.
  cells.push_back(line.substr(start));
  return cells;
}

// Klein-Nishina distribution of the recoil electron's kinetic energy T for a photon of energy e.
double KleinNishina(double e, double t) {
  // With eps = e / 510.999 and s = T / e, this is the Klein-Nishina shape up to a constant factor,
  // which rejection sampling does not need. s >= 1 returns 0, which also keeps 1 - s away from
  // zero.
  const double eps = e / kElectronMassKeV;
  const double s = t / e;
  if (s >= 1)
    return 0;
  return 2 + s * s / (eps * eps * (1 - s) * (1 - s)) + s / (1 - s) * (s - 2 / eps);
}

} // namespace

std::optional<TDetectorKind> ParseDetectorKind(std::string_view text) {
  if (text == "nai")
    return TDetectorKind::NaI;
  if (text == "labr")
    return TDetectorKind::LaBr;
  if (text == "hpge")
    return TDetectorKind::HPGe;
  return std::nullopt;
}

double FwhmKeV(TDetectorKind detector, double energyKeV) {
  double fractionAtCs = 0.07;
  if (detector == TDetectorKind::LaBr)
    fractionAtCs = 0.03;
  else if (detector == TDetectorKind::HPGe)
    fractionAtCs = 0.002;
  // Width grows with the square root of energy from a fraction of the 661.657 keV line. For NaI at
  // 1460.822 keV this gives 0.07 x 661.657 x sqrt(2.208) ≈ 68.8 keV.
  return fractionAtCs * kCsLineKeV * std::sqrt(std::max(energyKeV, 0.0) / kCsLineKeV);
}

double PhotopeakFraction(TDetectorKind detector, double energyKeV) {
  // A small germanium crystal keeps less of the full energy than a 3x3 scintillator.
  const double knee = detector == TDetectorKind::HPGe ? 150.0 : 300.0;
  // The share of deposits that keep the full photon energy is 1 at 0 keV and 0.5 at the knee. For
  // NaI at 661.657 keV it is 1 / (1 + 2.2055^1.2) ≈ 0.28.
  return 1.0 / (1.0 + std::pow(std::max(energyKeV, 0.0) / knee, 1.2));
}

double ComptonEdgeKeV(double energyKeV) {
  // The largest recoil energy comes from a photon scattered straight back. 661.657 keV gives
  // 661.657 x (1 - 1/3.5897) ≈ 477.3 keV.
  return energyKeV * (1.0 - 1.0 / (1.0 + 2.0 * energyKeV / kElectronMassKeV));
}

std::vector<TGammaLine> BuiltInLines() {
  std::vector<TGammaLine> lines = {{"Cs-137", 661.657, 0.851}, {"K-40", 1460.822, 0.1066}};
  for (auto& line : lines)
    line.Yield = line.Weight;
  return lines;
}

TSourceModel BuiltInSource(TDetectorKind detector) {
  TSourceModel source;
  source.Detector = detector;
  source.Lines = BuiltInLines();
  source.BackgroundShare = 0.2;
  for (auto& line : source.Lines)
    line.Weight *= 1 - source.BackgroundShare;
  return source;
}

double TEfficiencyCurve::At(double energyKeV) const {
  // Zero, negative and NaN energies give efficiency 0 instead of taking the log of a non-positive
  // value.
  if (!(energyKeV > 0))
    return 0;
  // The log of the efficiency is a polynomial in ln(E / 1000 keV), with coefficients in rising
  // power. The default curve gives exp(-3.8 + 0.330 - 0.032) ≈ 0.030 at 661.657 keV.
  const double x = std::log(energyKeV / 1000.0);
  double lnEff = 0, power = 1;
  for (double c : Coefficients) {
    lnEff += c * power;
    power *= x;
  }
  return std::exp(lnEff);
}

TEfficiencyCurve DefaultEfficiencyCurve() {
  return {{-3.8, -0.8, -0.19}};
}

Result<TEfficiencyCurve> ParseEfficiencyCurve(std::string_view text) {
  TEfficiencyCurve curve;
  const auto cells = SplitRow(text);
  for (const auto cell : cells) {
    const auto value = files::ParseReal(cell);
    if (!value)
      return Result<TEfficiencyCurve>::Failure("efficiency coefficient \"" + std::string(cell) + "\" is not a number");
    curve.Coefficients.push_back(*value);
  }
  if (curve.Coefficients.size() > kMaxEfficiencyTerms)
    return Result<TEfficiencyCurve>::Failure("at most " + std::to_string(kMaxEfficiencyTerms) +
                                             " efficiency coefficients");
  return curve;
}

Result<TActivity> ParseActivity(std::string_view text) {
  // rfind splits at the last equals sign. Spaces are trimmed from the name, and the Bq text is
  // left to ParseReal.
  const size_t equals = text.rfind('=');
  if (equals == std::string_view::npos)
    return Result<TActivity>::Failure("activity \"" + std::string(text) + "\" is not NUCLIDE=BQ");
  std::string_view name = text.substr(0, equals);
  while (!name.empty() && name.front() == ' ')
    name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ')
    name.remove_suffix(1);
  if (name.empty())
    return Result<TActivity>::Failure("activity \"" + std::string(text) + "\" names no nuclide");
  const auto becquerel = files::ParseReal(text.substr(equals + 1));
  if (!becquerel || *becquerel < 0)
    return Result<TActivity>::Failure("activity of " + std::string(name) + " is not a number of Bq >= 0: \"" +
                                      std::string(text.substr(equals + 1)) + "\"");
  return TActivity{std::string(name), *becquerel};
}

Result<TSourceModel> ActivitySource(TDetectorKind detector, const std::vector<TGammaLine>& library,
                                    const std::vector<TActivity>& activities, const TEfficiencyCurve& curve) {
  using TFailure = Result<TSourceModel>;
  TSourceModel source;
  source.Detector = detector;
  source.BackgroundShare = 0.2;
  source.FromActivities = true;
  for (size_t i = 0; i < activities.size(); ++i) {
    const auto& activity = activities[i];
    // Each activity is compared with every earlier one, so a repeated nuclide is reported at its
    // second appearance.
    for (size_t j = 0; j < i; ++j)
      if (activities[j].Nuclide == activity.Nuclide)
        return TFailure::Failure("activity of " + activity.Nuclide + " given twice");
    size_t found = 0;
    for (const auto& libraryLine : library) {
      if (libraryLine.Nuclide != activity.Nuclide)
        continue;
      ++found;
      TGammaLine line = libraryLine;
      line.Efficiency = curve.At(line.EnergyKeV);
      // The negated test also rejects a NaN efficiency.
      if (!(line.Efficiency <= 1))
        return TFailure::Failure("the efficiency curve gives " + files::FormatGeneral(line.Efficiency, 6) + " at " +
                                 files::FormatShortest(line.EnergyKeV) + " keV (" + line.Nuclide + "), above 1");
      // For example, 1000 Bq with yield 0.851 and efficiency 0.030 gives 25.5 full-energy cps.
      // Dividing by a photopeak fraction of 0.28 gives a Weight of ≈ 91, so the share the sampler
      // sends to full energy comes back to 25.5 cps.
      line.FullEnergyCps = activity.Becquerel * line.Yield * line.Efficiency;
      line.Weight = line.FullEnergyCps / PhotopeakFraction(detector, line.EnergyKeV);
      source.Lines.push_back(std::move(line));
    }
    if (found == 0)
      return TFailure::Failure("no nuclide " + activity.Nuclide + " among the library lines");
  }
  const double rate = ActivityRateCps(source);
  if (!(rate <= kMaxRateCps))
    return TFailure::Failure("the activities give " + files::FormatGeneral(rate, 6) +
                             " pulses per second, more than the simulator's " + files::FormatShortest(kMaxRateCps));
  return source;
}

double ActivityRateCps(const TSourceModel& source) {
  double sum = 0;
  for (const auto& line : source.Lines)
    sum += std::max(line.Weight, 0.0);
  // Line weights are the non-background part of the rate. With share 0.2, weights summing to 80
  // give 100 pulses per second.
  return sum / (1 - source.BackgroundShare);
}

Result<std::vector<TGammaLine>> ReadLibraryLines(std::string_view text) {
  std::vector<TGammaLine> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // For the last line, substr(0, npos) takes the rest of the text, so a missing final newline is
    // handled.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto cells = SplitRow(line);
    if (cells.size() < 5)
      continue;
    bool useOk = false, energyOk = false, yieldOk = false;
    const double use = ParseNumber(cells[1], useOk);
    const double energy = ParseNumber(cells[3], energyOk);
    const double yield = ParseNumber(cells[4], yieldOk);
    // Rows are skipped silently when they have fewer than five cells, a use cell (column 1) other
    // than 1, an energy (column 3) outside (0, 10000] keV, or a yield (column 4) <= 0.
    if (!useOk || use != 1 || !energyOk || !yieldOk || energy <= 0 || energy > 10000 || yield <= 0)
      continue;
    std::string_view name = cells[0];
    while (!name.empty() && (name.front() == ' ' || name.front() == '"'))
      name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '"'))
      name.remove_suffix(1);
    // The yield column is in percent, so 85.1 becomes 0.851. It is copied to Yield before any
    // scaling of Weight.
    TGammaLine gamma{std::string(name), energy, yield / 100.0};
    gamma.Yield = gamma.Weight;
    lines.push_back(std::move(gamma));
  }
  if (lines.empty())
    return Result<std::vector<TGammaLine>>::Failure("No enabled gamma line in the library");
  return lines;
}

TSourceModel SingleLineSource(TDetectorKind detector, double energyKeV) {
  TSourceModel source;
  source.Detector = detector;
  // With no background and FullEnergyOnly set, every pulse deposits energyKeV before the
  // resolution spread is added.
  source.Lines = {TGammaLine{"line", energyKeV, 1.0, 1.0}};
  source.BackgroundShare = 0;
  source.FullEnergyOnly = true;
  return source;
}

TEnergySampler::TEnergySampler(TSourceModel source) : source_(std::move(source)) {
  double sum = 0;
  for (const auto& line : source_.Lines) {
    sum += std::max(line.Weight, 0.0);
    cumulative_.push_back(sum);
  }
}

double TEnergySampler::SampleCompton(double energyKeV, std::mt19937_64& rng) const {
  const double edge = ComptonEdgeKeV(energyKeV);
  // The distribution is largest at the edge; the bound is taken with a margin over a coarse scan.
  double bound = 0;
  // A 33-point scan from 0 to the edge, raised by 5 %, bounds the shape. A uniform t is kept with
  // probability KleinNishina(t) / bound.
  for (int i = 0; i <= 32; ++i)
    bound = std::max(bound, KleinNishina(energyKeV, edge * i / 32.0));
  bound *= 1.05;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const double t = edge * unit(rng);
    if (unit(rng) * bound <= KleinNishina(energyKeV, t))
      return t;
  }
  // After 1000 rejections the deposit falls back to a uniform value below the edge, so sampling
  // always ends.
  return edge * unit(rng);
}

double TEnergySampler::Sample(std::mt19937_64& rng) const {
  // This form throws away which line, if any, gave the full energy.
  int fullEnergyLine = -1;
  return Sample(rng, fullEnergyLine);
}

double TEnergySampler::Sample(std::mt19937_64& rng, int& fullEnergyLine) const {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double deposited = 0;
  fullEnergyLine = -1;
  // When no weight is positive, every pulse is background. Otherwise a BackgroundShare fraction of
  // pulses is background, unless the source is full-energy only.
  if (cumulative_.empty() || cumulative_.back() <= 0 ||
      (!source_.FullEnergyOnly && unit(rng) < source_.BackgroundShare)) {
    // Natural background: scattered radiation falling roughly exponentially from low energies.
    std::exponential_distribution<double> falling(1.0 / 120.0);
    // Exponential with a mean of 120 keV above a 15 keV floor, redrawn whenever it exceeds 3000
    // keV.
    do
      deposited = 15.0 + falling(rng);
    while (deposited > 3000.0);
  } else {
    const double pick = unit(rng) * cumulative_.back();
    // pick lies in [0, total), and upper_bound finds the first cumulative sum above it. With
    // built-in sums 0.6808 and 0.7661, a pick of 0.7 selects K-40. The min guards against a pick
    // rounding up to the total.
    const size_t index = std::upper_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin();
    const size_t line = std::min(index, source_.Lines.size() - 1);
    const double energy = source_.Lines[line].EnergyKeV;
    if (source_.FullEnergyOnly || unit(rng) < PhotopeakFraction(source_.Detector, energy)) {
      deposited = energy;
      fullEnergyLine = static_cast<int>(line);
    } else {
      deposited = SampleCompton(energy, rng);
    }
  }
  // Dividing the FWHM by 2.3548 gives the Gaussian sigma at the deposited energy. Results below
  // zero are clamped to 0.
  std::normal_distribution<double> spread(0.0, FwhmKeV(source_.Detector, deposited) / 2.3548);
  return std::max(0.0, deposited + spread(rng));
}

} // namespace zelk::sim
