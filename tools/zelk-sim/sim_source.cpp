#include "sim_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zelk::sim {
namespace {

constexpr double kElectronMassKeV = 510.999;
constexpr double kCsLineKeV = 661.657;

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
    if (line[i] == '"')
      quoted = !quoted;
    else if (line[i] == ',' && !quoted) {
      cells.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  cells.push_back(line.substr(start));
  return cells;
}

// Klein-Nishina distribution of the recoil electron's kinetic energy T for a photon of energy e.
double KleinNishina(double e, double t) {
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
  return fractionAtCs * kCsLineKeV * std::sqrt(std::max(energyKeV, 0.0) / kCsLineKeV);
}

double PhotopeakFraction(TDetectorKind detector, double energyKeV) {
  // A small germanium crystal keeps less of the full energy than a 3x3 scintillator.
  const double knee = detector == TDetectorKind::HPGe ? 150.0 : 300.0;
  return 1.0 / (1.0 + std::pow(std::max(energyKeV, 0.0) / knee, 1.2));
}

double ComptonEdgeKeV(double energyKeV) {
  return energyKeV * (1.0 - 1.0 / (1.0 + 2.0 * energyKeV / kElectronMassKeV));
}

TSourceModel BuiltInSource(TDetectorKind detector) {
  TSourceModel source;
  source.Detector = detector;
  source.Lines = {{"Cs-137", 661.657, 0.851 * 0.8}, {"K-40", 1460.822, 0.1066 * 0.8}};
  source.BackgroundShare = 0.2;
  return source;
}

Result<std::vector<TGammaLine>> ReadLibraryLines(std::string_view text) {
  std::vector<TGammaLine> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto cells = SplitRow(line);
    if (cells.size() < 5)
      continue;
    bool useOk = false, energyOk = false, yieldOk = false;
    const double use = ParseNumber(cells[1], useOk);
    const double energy = ParseNumber(cells[3], energyOk);
    const double yield = ParseNumber(cells[4], yieldOk);
    if (!useOk || use != 1 || !energyOk || !yieldOk || energy <= 0 || energy > 10000 || yield <= 0)
      continue;
    lines.push_back({std::string(cells[0]), energy, yield / 100.0});
  }
  if (lines.empty())
    return Result<std::vector<TGammaLine>>::Failure("No enabled gamma line in the library");
  return lines;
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
  for (int i = 0; i <= 32; ++i)
    bound = std::max(bound, KleinNishina(energyKeV, edge * i / 32.0));
  bound *= 1.05;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const double t = edge * unit(rng);
    if (unit(rng) * bound <= KleinNishina(energyKeV, t))
      return t;
  }
  return edge * unit(rng);
}

double TEnergySampler::Sample(std::mt19937_64& rng) const {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  double deposited = 0;
  if (cumulative_.empty() || cumulative_.back() <= 0 || unit(rng) < source_.BackgroundShare) {
    // Natural background: scattered radiation falling roughly exponentially from low energies.
    std::exponential_distribution<double> falling(1.0 / 120.0);
    do
      deposited = 15.0 + falling(rng);
    while (deposited > 3000.0);
  } else {
    const double pick = unit(rng) * cumulative_.back();
    const size_t index = std::upper_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin();
    const double energy = source_.Lines[std::min(index, source_.Lines.size() - 1)].EnergyKeV;
    deposited = unit(rng) < PhotopeakFraction(source_.Detector, energy) ? energy : SampleCompton(energy, rng);
  }
  std::normal_distribution<double> spread(0.0, FwhmKeV(source_.Detector, deposited) / 2.3548);
  return std::max(0.0, deposited + spread(rng));
}

} // namespace zelk::sim
