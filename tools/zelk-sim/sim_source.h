#pragma once
// The radiation the simulated detector sees: gamma lines drawn as Gaussian photopeaks with a
// Compton continuum below each line's edge, plus a falling low-energy background. The lines carry
// relative weights, or absolute rates from nuclide activities and a full-energy efficiency curve.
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
  double Weight = 0; // relative emission rate; with activities, photons interacting per second
  double Yield = 0;  // photons per decay
  // With activities only: the full-energy efficiency at the line and activity x yield x efficiency.
  double Efficiency = 0;
  double FullEnergyCps = 0;
};

struct TSourceModel {
  TDetectorKind Detector = TDetectorKind::NaI;
  std::vector<TGammaLine> Lines;
  double BackgroundShare = 0.2; // fraction of pulses from the falling continuum
  bool FromActivities = false;  // the weights are absolute rates: the pulse rate follows from them
  bool FullEnergyOnly = false;  // every pulse deposits a line's full energy: no continuum, no background
};

// One line whose every pulse deposits its full energy (the detector's resolution applied).
TSourceModel SingleLineSource(TDetectorKind detector, double energyKeV);

// Full-energy (photopeak) efficiency per emitted photon: ln(eff) = c0 + c1 x + c2 x^2 + ...,
// x = ln(E / 1000 keV), so c0 is ln(eff) at 1 MeV.
struct TEfficiencyCurve {
  std::vector<double> Coefficients;
  double At(double energyKeV) const;
};
inline constexpr int kMaxEfficiencyTerms = 6;
// A 3x3 NaI with the source a few cm from its face: 3.0 % at 661.657 keV, 1.75 % at 1332 keV,
// highest (5 %) near 120 keV.
TEfficiencyCurve DefaultEfficiencyCurve();
// "c0,c1,c2": 1 to 6 real coefficients separated by commas.
Result<TEfficiencyCurve> ParseEfficiencyCurve(std::string_view text);

struct TActivity {
  std::string Nuclide;
  double Becquerel = 0;
};
// "Cs-137=3000": a nuclide name and a finite activity >= 0 in Bq.
Result<TActivity> ParseActivity(std::string_view text);

// The most pulses per second a source may ask of the simulated detector.
inline constexpr double kMaxRateCps = 2e6;

std::optional<TDetectorKind> ParseDetectorKind(std::string_view text);

// Full width at half maximum, keV: the detector's fraction at 661.657 keV scaled as sqrt(E).
double FwhmKeV(TDetectorKind detector, double energyKeV);
// Share of the interacting photons that deposit their full energy.
double PhotopeakFraction(TDetectorKind detector, double energyKeV);
double ComptonEdgeKeV(double energyKeV);

// Cs-137 661.657 keV and K-40 1460.822 keV with their yields.
std::vector<TGammaLine> BuiltInLines();
// The built-in lines over a natural background.
TSourceModel BuiltInSource(TDetectorKind detector);

// The lines of the named nuclides (every nuclide named once, and found among the library lines) at
// their activities. A line's full-energy rate is activity x yield x efficiency(E); it is weighted
// by that rate over the detector's photopeak fraction, so its Compton continuum comes with it, and
// the falling background keeps its share of all pulses. An efficiency above 1 at a line, or a
// total rate above kMaxRateCps, is an error.
Result<TSourceModel> ActivitySource(TDetectorKind detector, const std::vector<TGammaLine>& library,
                                    const std::vector<TActivity>& activities, const TEfficiencyCurve& curve);
// Pulses per second of a source from activities: its line weights over the non-background share.
double ActivityRateCps(const TSourceModel& source);

// The enabled lines of a nuclide library file: rows "name,1,comment,energy,yield,..." (yield in %).
// Header rows (use code other than 1) and disabled rows are skipped; no usable line is an error.
Result<std::vector<TGammaLine>> ReadLibraryLines(std::string_view text);

// Draws deposited energies (keV, resolution applied) from a source model.
class TEnergySampler {
public:
  explicit TEnergySampler(TSourceModel source);
  double Sample(std::mt19937_64& rng) const;
  // The same draw; fullEnergyLine is the index of the line whose full energy was deposited, else -1.
  double Sample(std::mt19937_64& rng, int& fullEnergyLine) const;
  const TSourceModel& Source() const { return source_; }

private:
  double SampleCompton(double energyKeV, std::mt19937_64& rng) const;
  TSourceModel source_;
  std::vector<double> cumulative_; // cumulative line weights
};

} // namespace zelk::sim
