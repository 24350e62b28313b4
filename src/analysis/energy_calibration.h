#pragma once
// Energy calibration: the least-squares accumulator TCurveFit and the recomputation of
// TEnergyCalibration from the calibration points of a detector row (columns 13..26 keV, 27..40 channel,
// 49 fit order).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::analysis {

struct TLinearFit {
  double Slope = 0;     // y per x (keV per channel)
  double Intercept = 0; // y at x = 0 (keV)
  double Quality = 0;   // R²; 0 with no fit
};

struct TQuadraticFit {
  double A0 = 0; // y = A0 + A1 x + A2 x²
  double A1 = 0;
  double A2 = 0;
  double Quality = 0; // R²; 0 with no fit
};

// Least-squares accumulator over (x, y): keeps only the sums.
class TCurveFit {
public:
  void ClearSums() { *this = TCurveFit(); }
  void AddPoint(double x, double y);
  int Count() const { return n_; }

  // Needs 2 points and two distinct x; otherwise all zero.
  TLinearFit LinearFit() const;
  // Needs 3 points; otherwise all zero. A degenerate system gives a2 = 0 (and a1 = 0 when all x agree).
  TQuadraticFit QuadraticFit() const;
  // r; 0 with fewer than 3 points or when x or y do not vary.
  double CorrelationCoefficient() const;

private:
  int n_ = 0;
  double sx_ = 0, sy_ = 0, sxx_ = 0, syy_ = 0, sxy_ = 0, sxxy_ = 0, sxxx_ = 0, sxxxx_ = 0;
};

// The calibration points of a detector row in slot order: a slot counts when both its channel (column
// 27 + k) and its energy (column 13 + k) read as numbers. A channel is an integer (a real is rounded).
int AddCalibrationPoints(const core::TDetector& row, TCurveFit& fit, core::TEnergyCalibration* calibration);

// RecomputeEnergyCalibration on a calibration in place: points, both fits and their
// coefficients; HasLinear and HasQuadratic are only ever set here (never cleared), UseLinear follows
// column 49 ("2" and a quadratic fit -> quadratic).
void RecomputeEnergyCalibration(core::TEnergyCalibration& calibration, const core::TDetector& row);

// The calibration of a detector that replaces the previous one (a spectrum file's detector, another
// detector selected): both flags start cleared, then RecomputeEnergyCalibration.
core::TEnergyCalibration EnergyCalibrationFromDetector(const core::TDetector& row);

// A conversion applies: linear chosen and fitted, or quadratic chosen and fitted.
bool HasEnergyCalibration(const core::TEnergyCalibration& calibration);

} // namespace zelk::analysis

namespace zelk::analysis {

// The energy calibration window's 14 point slots: an energy text (keV) and a channel text each. A slot is
// used when both are non-empty.
struct TCalibrationSlot {
  std::string Energy;
  std::string Channel;
  bool operator==(const TCalibrationSlot&) const = default;
};
using TCalibrationSlots = std::array<TCalibrationSlot, core::kMaxCalibrationPoints>;

inline constexpr std::string_view kTooFewPointsMessage =
    "You must have at least two calibration points to perform energy calibration!";
inline constexpr std::string_view kNotSequentialMessage =
    "Energy calibration are not sequential.  Strange results may occur.";

struct TNormalizedSlots {
  TCalibrationSlots Slots;           // ascending by energy; slots beyond the points emptied
  std::vector<std::string> Messages; // kTooFewPointsMessage, kNotSequentialMessage once per offending pair
};
// Orders the points by energy and checks them: trailing slots without an energy (or with 0) are dropped
// (the first two always stay), neighbours must rise in both energy and channel (warned unless starting up).
TNormalizedSlots NormalizeCalibrationPoints(const TCalibrationSlots& slots, bool startingUp = false);

// The slots as a detector row holds them (columns 13..26 energies, 27..40 channels), and back.
TCalibrationSlots CalibrationSlotsOf(const core::TDetector& row);
void StoreCalibrationSlots(core::TDetector& row, const TCalibrationSlots& slots);

// "Enrgy Cal!" on a detector row: the points and the fit order go into the row and the calibration is
// recomputed from it. A calibration that cannot be made is refused and changes nothing: fewer than two
// usable points, every point on one channel, an energy or channel that is not a number, or coefficients
// that are not finite. The quadratic order is used only when the points give a quadratic term; otherwise
// the straight line serves both ways. Gives the new calibration.
Result<core::TEnergyCalibration> CalibrateDetector(core::TDetector& row, const TCalibrationSlots& slots,
                                                   bool quadratic);

} // namespace zelk::analysis
