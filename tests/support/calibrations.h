#pragma once
// Energy calibrations for tests.
#include "core/measurement_record.h"

namespace zelk::testing {

// keV = intercept + slope × channel: a straight line fitted through two points, in use.
inline core::TEnergyCalibration LinearCalibration(double slope, double intercept = 0) {
  core::TEnergyCalibration calibration;
  calibration.LinearSlope = slope;
  calibration.LinearIntercept = intercept;
  calibration.LinearFitQuality = 1;
  calibration.HasLinear = true;
  calibration.UseLinear = true;
  calibration.PointCount = 2;
  return calibration;
}

} // namespace zelk::testing
