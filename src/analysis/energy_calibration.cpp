/*
 * Fits channel-to-energy calibrations by least squares and turns a detector row's calibration
 * columns into a TEnergyCalibration. TCurveFit keeps only running sums of the points, and
 * LinearFit and QuadraticFit solve the normal equations from those sums. AddCalibrationPoints
 * feeds a row's readable slots into a fit, and RecomputeEnergyCalibration decides which fits count
 * and whether the straight line is used. For the calibration window, CalibrationSlotsOf reads the
 * slots, NormalizeCalibrationPoints sorts and checks them, and CalibrateDetector validates them,
 * recomputes on a copy of the row and writes the row back only on success.
 */
#include "analysis/energy_calibration.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::analysis {

namespace col = core::detector_column;

// No point is stored, only its terms in each sum, so a point can be taken out only by ClearSums
// and adding the rest again.
void TCurveFit::AddPoint(double x, double y) {
  ++n_;
  sx_ += x;
  sy_ += y;
  sxx_ += x * x;
  syy_ += y * y;
  sxy_ += x * y;
  sxxy_ += x * x * y;
  sxxx_ += x * x * x;
  sxxxx_ += x * x * x * x;
}

TLinearFit TCurveFit::LinearFit() const {
  TLinearFit fit;
  if (n_ < 2)
    return fit;
  const double n = n_;
  // d is n times the sum of squared deviations of x. For channels 100 and 200, d = 2·50000 − 300²
  // = 10000; with energies 50 and 100 (Σy = 150, Σxy = 25000) the slope is (50000 − 45000) / 10000
  // = 0.5 and the intercept (7500000 − 7500000) / 10000 = 0.
  const double d = n * sxx_ - sx_ * sx_;
  if (d == 0)
    return fit; // all points share one channel: no line
  fit.Slope = (n * sxy_ - sx_ * sy_) / d;
  fit.Intercept = (sxx_ * sy_ - sx_ * sxy_) / d;
  const double t = syy_ - sy_ * sy_ / n;
  // Quality is R², the explained part of the total sum of squares t about the mean; when every y
  // is equal, t is 0 and the fit counts as perfect.
  fit.Quality = t == 0 ? 1.0 : (fit.Intercept * sy_ + fit.Slope * sxy_ - sy_ * sy_ / n) / t;
  return fit;
}

TQuadraticFit TCurveFit::QuadraticFit() const {
  TQuadraticFit fit;
  if (n_ < 3)
    return fit;
  const double n = n_;
  const double l = n * sxx_ - sx_ * sx_;
  const double m = l * (n * sxxxx_ - sxx_ * sxx_);
  const double o = n * sxxx_ - sxx_ * sx_;
  const double h = n * sxy_ - sx_ * sy_;
  // l, o and h are n-scaled centred sums; A2 is solved from the reduced two-by-two system first,
  // then A1 by back-substitution, then A0 from the means. A zero determinant gives 0 instead of a
  // division.
  fit.A2 = m == o * o ? 0.0 : (l * (n * sxxy_ - sxx_ * sy_) - o * h) / (m - o * o);
  fit.A1 = l == 0 ? 0.0 : (h - o * fit.A2) / l;
  fit.A0 = (sy_ - fit.A1 * sx_ - fit.A2 * sxx_) / n;
  const double t = syy_ - sy_ * sy_ / n;
  fit.Quality = t == 0 ? 1.0 : (sy_ * fit.A0 + fit.A1 * sxy_ + fit.A2 * sxxy_ - sy_ * sy_ / n) / t;
  return fit;
}

double TCurveFit::CorrelationCoefficient() const {
  if (n_ < 3)
    return 0;
  const double n = n_;
  const double bx = sxx_ - sx_ * sx_ / n;
  const double by = syy_ - sy_ * sy_ / n;
  if (bx == 0 || by == 0)
    return 0;
  // The product of the two centred sums cannot be negative except by rounding; fabs keeps the root
  // defined then.
  return (sxy_ - sx_ * sy_ / n) / std::sqrt(std::fabs(bx * by));
}

namespace {

// Integer text is taken as it is; real text is rounded with the current rounding mode (ties to
// even by default, so "12.5" gives 12).
std::optional<double> ChannelOf(const std::string& text) {
  if (auto whole = files::ParseInteger(text))
    return static_cast<double>(*whole);
  if (auto real = files::ParseReal(text))
    return std::nearbyint(*real);
  return std::nullopt;
}

bool AllFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v))
      return false;
  return true;
}

} // namespace

int AddCalibrationPoints(const core::TDetector& row, TCurveFit& fit, core::TEnergyCalibration* calibration) {
  int count = 0;
  // count, not k, indexes Points, so the kept points are packed from index 0 even when slots in
  // between are skipped.
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    const std::string& channelText = row.Text(col::kFirstCalibrationChannel + k);
    const std::string& energyText = row.Text(col::kFirstCalibrationEnergy + k);
    if (channelText.empty() || energyText.empty())
      continue;
    const auto channel = ChannelOf(channelText);
    const auto energy = files::ParseReal(energyText);
    if (!channel || !energy)
      continue; // an unreadable point is left out rather than ending the recompute
    fit.AddPoint(*channel, *energy);
    if (calibration != nullptr)
      calibration->Points[static_cast<size_t>(count)] = {*channel, *energy};
    ++count;
  }
  return count;
}

void RecomputeEnergyCalibration(core::TEnergyCalibration& calibration, const core::TDetector& row) {
  TCurveFit fit;
  // Cleared first so points of an earlier recompute beyond the new count do not stay behind.
  calibration.Points = {};
  calibration.PointCount = AddCalibrationPoints(row, fit, &calibration);

  const TQuadraticFit quadratic = fit.QuadraticFit();
  const TLinearFit linear = fit.LinearFit();
  // Huge energies can overflow the sums; an overflowed fit is no fit.
  const bool quadraticFinite = AllFinite({quadratic.A0, quadratic.A1, quadratic.A2});
  const bool linearFinite = AllFinite({linear.Slope, linear.Intercept, linear.Quality});
  calibration.QuadA = quadraticFinite ? quadratic.A0 : 0;
  calibration.QuadB = quadraticFinite ? quadratic.A1 : 0;
  calibration.QuadC = quadraticFinite ? quadratic.A2 : 0;
  // The quadratic counts only when all three coefficients are non-zero, so points on a straight
  // line (A2 = 0) or a curve through the origin (A0 = 0) leave it unset.
  if (calibration.QuadA != 0 && calibration.QuadB != 0 && calibration.QuadC != 0)
    calibration.HasQuadratic = true;

  calibration.LinearSlope = linearFinite ? linear.Slope : 0;
  calibration.LinearIntercept = linearFinite ? linear.Intercept : 0;
  calibration.LinearFitQuality = linearFinite ? linear.Quality : 0;
  if (calibration.LinearSlope != 0 && calibration.LinearFitQuality != 0)
    calibration.HasLinear = true;

  // The quadratic is used only when the row's fit order is exactly the text "2" and a quadratic
  // fit has been set.
  calibration.UseLinear = calibration.HasQuadratic ? row.Text(col::kEnergyFitOrder) != "2" : true;
}

core::TEnergyCalibration EnergyCalibrationFromDetector(const core::TDetector& row) {
  core::TEnergyCalibration calibration;
  RecomputeEnergyCalibration(calibration, row);
  return calibration;
}

bool HasEnergyCalibration(const core::TEnergyCalibration& calibration) {
  return (calibration.HasLinear && calibration.UseLinear) || (calibration.HasQuadratic && !calibration.UseLinear);
}

} // namespace zelk::analysis

namespace zelk::analysis {

namespace {

// Empty or unreadable energies count as 0, so the sorts treat them like zero energies.
double EnergyValue(const std::string& text) {
  return files::ParseReal(text).value_or(0.0);
}

} // namespace

TNormalizedSlots NormalizeCalibrationPoints(const TCalibrationSlots& slots, bool startingUp) {
  TNormalizedSlots out;
  std::vector<TCalibrationSlot> list(slots.begin(), slots.end());
  // Sorting from high to low first gathers the empty and zero energies at the end, where the loop
  // below trims them. For "1332", "" and "662" only 1332 and 662 remain, and the first two entries
  // are kept even when they are empty.
  std::stable_sort(list.begin(), list.end(), [](const TCalibrationSlot& a, const TCalibrationSlot& b) {
    return EnergyValue(a.Energy) > EnergyValue(b.Energy);
  });
  while (list.size() > 2 && (list.back().Energy.empty() || EnergyValue(list.back().Energy) == 0))
    list.pop_back();
  // After trimming, list[1] is 0 or empty only when at most one slot has a positive energy.
  if (list.size() < 2 || EnergyValue(list[1].Energy) == 0)
    out.Messages.emplace_back(kTooFewPointsMessage);
  // Ascending; the kept empty entries (fewer than two points) go last.
  std::stable_sort(list.begin(), list.end(), [](const TCalibrationSlot& a, const TCalibrationSlot& b) {
    const bool aEmpty = a.Energy.empty(), bEmpty = b.Energy.empty();
    // A non-empty entry sorts before an empty one; two empties keep their order.
    if (aEmpty != bEmpty)
      return bEmpty;
    return EnergyValue(a.Energy) < EnergyValue(b.Energy);
  });
  if (!startingUp) {
    for (std::size_t k = 1; k < list.size(); ++k) {
      const auto e0 = files::ParseReal(list[k - 1].Energy), e1 = files::ParseReal(list[k].Energy);
      const auto c0 = ChannelOf(list[k - 1].Channel), c1 = ChannelOf(list[k].Channel);
      if (!e0 || !e1 || !c0 || !c1)
        break; // the check stops at the first entry that is not a number
      // Each pair that does not rise in both gets its own message: 662 keV at channel 300 followed
      // by 1332 keV at channel 280 warns once.
      if (!(*e1 > *e0 && *c1 > *c0))
        out.Messages.emplace_back(kNotSequentialMessage);
    }
  }
  for (std::size_t k = 0; k < out.Slots.size(); ++k)
    out.Slots[k] = k < list.size() ? list[k] : TCalibrationSlot{};
  return out;
}

TCalibrationSlots CalibrationSlotsOf(const core::TDetector& row) {
  TCalibrationSlots slots;
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k)
    slots[static_cast<std::size_t>(k)] = {row.Text(col::kFirstCalibrationEnergy + k),
                                          row.Text(col::kFirstCalibrationChannel + k)};
  return slots;
}

void StoreCalibrationSlots(core::TDetector& row, const TCalibrationSlots& slots) {
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    row.SetText(col::kFirstCalibrationEnergy + k, slots[static_cast<std::size_t>(k)].Energy);
    row.SetText(col::kFirstCalibrationChannel + k, slots[static_cast<std::size_t>(k)].Channel);
  }
}

Result<core::TEnergyCalibration> CalibrateDetector(core::TDetector& row, const TCalibrationSlots& slots,
                                                   bool quadratic) {
  using R = Result<core::TEnergyCalibration>;
  TCurveFit fit;
  std::vector<double> channels;
  // Any unreadable point refuses the whole calibration before the row or the fit result is used,
  // and names its 1-based slot.
  for (std::size_t k = 0; k < slots.size(); ++k) {
    const auto& slot = slots[k];
    if (slot.Energy.empty() || slot.Channel.empty())
      continue;
    const auto energy = files::ParseReal(slot.Energy);
    const auto channel = ChannelOf(slot.Channel);
    if (!energy || !std::isfinite(*energy))
      return R::Failure("Point " + std::to_string(k + 1) + ": \"" + slot.Energy +
                        "\" is not a valid energy. Nothing was stored.");
    if (!channel || !std::isfinite(*channel))
      return R::Failure("Point " + std::to_string(k + 1) + ": \"" + slot.Channel +
                        "\" is not a valid channel. Nothing was stored.");
    fit.AddPoint(*channel, *energy);
    channels.push_back(*channel);
  }
  if (fit.Count() < 2)
    return R::Failure(std::string(kTooFewPointsMessage) + " Nothing was stored.");
  // front() is reached only with at least two channels, as the count check above guarantees.
  if (std::all_of(channels.begin(), channels.end(), [&](double c) { return c == channels.front(); }))
    return R::Failure("All calibration points lie on one channel: no energy calibration can be made from "
                      "them. Nothing was stored.");
  const TLinearFit linear = fit.LinearFit();
  if (!AllFinite({linear.Slope, linear.Intercept, linear.Quality}) || linear.Slope == 0)
    return R::Failure("The calibration points give no usable straight line (its slope is zero or not a number). "
                      "Nothing was stored.");

  // All changes go into a copy; the row is replaced only after every check has passed, so a
  // refusal leaves it as it was.
  core::TDetector candidate = row;
  StoreCalibrationSlots(candidate, slots);
  candidate.SetText(col::kEnergyFitOrder, quadratic ? "2" : "1");
  core::TEnergyCalibration calibration;
  RecomputeEnergyCalibration(calibration, candidate);
  // A quadratic order without a quadratic term (two points, points on a straight line) converts by the
  // straight line both ways: keV to channel never divides by a zero square term.
  const bool quadraticUsable = quadratic && calibration.HasQuadratic && calibration.QuadC != 0;
  calibration.HasQuadratic = quadraticUsable;
  calibration.UseLinear = !quadraticUsable;
  if (!HasEnergyCalibration(calibration))
    return R::Failure("The calibration points give no usable calibration. Nothing was stored.");
  row = std::move(candidate);
  return calibration;
}

} // namespace zelk::analysis
