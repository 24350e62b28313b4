/*
 * Builds an energy calibration, keV as a polynomial in channel, from channel/keV pairs, together
 * with the report lines shown with it. CalcQuadFit first counts distinct channels, then sums
 * powers of channel and keV in long double. It solves the 2x2 normal equations when exactly two
 * channels differ and the 3x3 system otherwise. Non-finite coefficients are zeroed and reported as
 * no fit, and every return leaves an empty line at the end of the report.
 */
#include "converter/quad_fit.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::converter {

namespace {

size_t DistinctChannels(const std::vector<TCalibrationPoint>& points) {
  std::vector<double> xs;
  for (const auto& p : points)
    xs.push_back(p.Channel);
  std::sort(xs.begin(), xs.end());
  return static_cast<size_t>(std::unique(xs.begin(), xs.end()) - xs.begin());
}

using files::FormatShortest;

} // namespace

TQuadFit CalcQuadFit(const std::vector<TCalibrationPoint>& points) {
  TQuadFit fit;
  const size_t n = points.size();
  // This count includes repeated channels, and each duplicate point still weighs in the sums
  // below.
  fit.Report.push_back("nElements = " + std::to_string(n));
  const size_t distinct = DistinctChannels(points);
  // Distinct channels, not points, pick the degree: three points on two channels give a line
  // rather than a singular parabola.
  if (distinct < 2) {
    fit.Report.push_back("No energy calibration: fewer than two distinct calibration channels");
    fit.Report.emplace_back();
    return fit;
  }
  long double s0 = 0, sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
  for (const auto& p : points) {
    const long double x = p.Channel, y = p.KeV;
    s0 += 1;
    sx += x;
    sx2 += x * x;
    sx3 += x * x * x;
    sx4 += x * x * x * x;
    sy += y;
    sxy += x * y;
    sx2y += x * x * y;
  }
  // Here det equals n times the sum of squared deviations from the mean channel, so it is
  // positive. For example, (100, 50) and (200, 100) give det 10000, C0 0 and C1 0.5.
  if (distinct == 2) {
    // Two channels fix a line; a parabola through them is undetermined.
    const long double det = s0 * sx2 - sx * sx;
    fit.C0 = static_cast<double>((sy * sx2 - sx * sxy) / det);
    fit.C1 = static_cast<double>((s0 * sxy - sx * sy) / det);
    fit.C2 = 0;
    fit.Linear = true;
    fit.Valid = true;
    fit.Report.push_back("Linear Best-Fit (two distinct channels):");
  } else {
    // | n   Sx  Sx2 | |c0|   | Sy   |
    // | Sx  Sx2 Sx3 | |c1| = | Sxy  |
    // | Sx2 Sx3 Sx4 | |c2|   | Sx2y |
    const long double det = s0 * sx2 * sx4 + 2 * sx * sx2 * sx3 - s0 * sx3 * sx3 - sx4 * sx * sx - sx2 * sx2 * sx2;
    const long double d0 =
        sy * (sx2 * sx4 - sx3 * sx3) - sx * (sxy * sx4 - sx3 * sx2y) + sx2 * (sxy * sx3 - sx2 * sx2y);
    const long double d1 = s0 * (sxy * sx4 - sx3 * sx2y) - sy * (sx * sx4 - sx3 * sx2) + sx2 * (sx * sx2y - sxy * sx2);
    const long double d2 = s0 * (sx2 * sx2y - sx3 * sxy) - sx * (sx * sx2y - sxy * sx2) + sy * (sx * sx3 - sx2 * sx2);
    fit.C0 = static_cast<double>(d0 / det);
    fit.C1 = static_cast<double>(d1 / det);
    fit.C2 = static_cast<double>(d2 / det);
    fit.Valid = std::isfinite(fit.C0) && std::isfinite(fit.C1) && std::isfinite(fit.C2);
    if (!fit.Valid) {
      fit.C0 = fit.C1 = fit.C2 = 0;
      fit.Report.push_back("No energy calibration: the calibration points give no fit");
      fit.Report.emplace_back();
      return fit;
    }
    fit.Report.push_back("Parabolic Best-Fit:");
  }
  // The same polynomial is written twice, highest term first and then lowest term first.
  fit.Report.push_back("y = " + FormatShortest(fit.C2) + "x\xC2\xB2 + " + FormatShortest(fit.C1) + "x + " +
                       FormatShortest(fit.C0));
  fit.Report.push_back("y = " + FormatShortest(fit.C0) + " + " + FormatShortest(fit.C1) + "x + " +
                       FormatShortest(fit.C2) + "x\xC2\xB2");
  fit.Report.emplace_back();
  return fit;
}

} // namespace zelk::converter
