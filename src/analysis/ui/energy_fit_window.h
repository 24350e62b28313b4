#pragma once
// "Energy Calibration Fit": the calibration points of slot 1's detector row with the straight line and the
// parabola fitted through them, their equations and fit qualities.
#include <QDialog>

#include "core/measurement_record.h"

class QCustomPlot;
class QLabel;

namespace zelk::analysis::ui {

// "y = 0.5x + 0", "y = 0.0001x² + 0.4x + 10": numbers in general format with 4 significant digits.
QString LinearEquationText(double slope, double intercept);
QString QuadraticEquationText(double a0, double a1, double a2);

class TfrmEnergyCalibrationFit : public QDialog {
  Q_OBJECT
public:
  explicit TfrmEnergyCalibrationFit(QWidget* parent = nullptr);
  // Redraws from the detector row's points for a spectrum of channelCount channels.
  void Refresh(const core::TDetector& row, const core::TEnergyCalibration& calibration, int channelCount);

  QCustomPlot* chtFit = nullptr;
  QLabel* lblLinear = nullptr;
  QLabel* lblLinearFit = nullptr;
  QLabel* lblQuadratic = nullptr;
  QLabel* lblQuadraticFit = nullptr;
};

} // namespace zelk::analysis::ui
