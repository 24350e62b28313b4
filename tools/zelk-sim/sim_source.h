#pragma once
// The radiation the simulated detector sees: gamma lines drawn as Gaussian photopeaks with a
// Compton continuum below each line's edge, plus a falling low-energy background.
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zelk::sim {

enum class TDetectorKind { NaI, LaBr, HPGe };

struct TGammaLine {
  std::string Nuclide;
  double EnergyKeV = 0;
  double Weight = 0; // relative emission rate
};

struct TSourceModel {
  TDetectorKind Detector = TDetectorKind::NaI;
  std::vector<TGammaLine> Lines;
  double BackgroundShare = 0.2; // fraction of pulses from the falling continuum
};

std::optional<TDetectorKind> ParseDetectorKind(std::string_view text);

// Full width at half maximum, keV: the detector's fraction at 661.657 keV scaled as sqrt(E).
double FwhmKeV(TDetectorKind detector, double energyKeV);
// Share of the interacting photons that deposit their full energy.
double PhotopeakFraction(TDetectorKind detector, double energyKeV);
double ComptonEdgeKeV(double energyKeV);

// Cs-137 661.657 keV and K-40 1460.822 keV over a natural background.
TSourceModel BuiltInSource(TDetectorKind detector);

// The enabled lines of a nuclide library file: rows "name,1,comment,energy,yield,..." (yield in %).
// Header rows (use code other than 1) and disabled rows are skipped; no usable line is an error.
Result<std::vector<TGammaLine>> ReadLibraryLines(std::string_view text);

// Draws deposited energies (keV, resolution applied) from a source model.
class TEnergySampler {
public:
  explicit TEnergySampler(TSourceModel source);
  double Sample(std::mt19937_64& rng) const;
  const TSourceModel& Source() const { return source_; }

private:
  double SampleCompton(double energyKeV, std::mt19937_64& rng) const;
  TSourceModel source_;
  std::vector<double> cumulative_; // cumulative line weights
};

} // namespace zelk::sim
