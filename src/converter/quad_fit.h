#pragma once
#include <array>
#include <string>
#include <vector>

namespace zelk::converter {

struct TCalibrationPoint {
  double Channel = 0;
  double KeV = 0;
};

// Least-squares fit of keV on channel, keV = c0 + c1 ch + c2 ch^2, by Cramer's rule on the normal
// equations in extended precision. Three or more distinct channels give the parabola; exactly two give
// the straight line through them (c2 = 0); fewer give no calibration.
struct TQuadFit {
  bool Valid = false;
  bool Linear = false;
  double C0 = 0, C1 = 0, C2 = 0;
  std::vector<std::string> Report; // the lines the measurement pane shows
};
TQuadFit CalcQuadFit(const std::vector<TCalibrationPoint>& points);

} // namespace zelk::converter
