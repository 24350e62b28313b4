#pragma once
// The "Shape and Efficiency Calibration" window. It shows what the workstation gives it (the nine slots'
// entries, the unit list, the labels, the enabled buttons, the calibration chart's data and, for diagnostics,
// the table itself) and forwards what the operator does; picking, measuring, the decay correction, the fits,
// the file and the report belong to the workstation.
#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "analysis/shape_window.h"

class QCheckBox;
class QComboBox;
class QCustomPlot;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace zelk::analysis::ui {

class TfrmShapeEffCalibration : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<void(int)> SelectSlot;
    std::function<void(int, const std::string&)> NuclideChanged;
    std::function<void(int, const std::string&)> LineChanged;
    std::function<void(int, const std::string&)> CertifiedChanged;
    std::function<void(int, bool)> DecayChanged;
    std::function<void(int, const std::string&)> DateChanged; // "yyyy-mm-dd hh:nn:ss"
    std::function<void(int)> UnitChanged;
    std::function<void()> ShapeCal;
    std::function<void()> ClearAll;
    std::function<void()> ClearSelected;
    std::function<void()> Cancel;
    std::function<void()> Report;
    std::function<void(TShapeChartView)> ViewChanged;
    std::function<void()> ToggleDiagnostics; // the service key in the unit list
    std::function<void()> SaveTestTable;     // "SaveShapeCal"
    std::function<void()> Invalidate;        // "ShapeCal=F"
    std::function<void()> LoadFile;          // "LoadShapeCal"
    std::function<void()> Hidden;            // "Close", the close box, Esc
  };
  explicit TfrmShapeEffCalibration(Services services, QWidget* parent = nullptr);

  // Copies the state into the widgets (no echo back) and draws the chart.
  void ShowState(const TShapeWindowState& state, const files::TextTable& table, const TShapeChartData& chart);

  static constexpr int kSlots = kShapeCalPointCount;
  std::array<QRadioButton*, kSlots> rbSlot{};
  std::array<QComboBox*, kSlots> cmbNuclide{};
  std::array<QComboBox*, kSlots> cmbLine{};
  std::array<QLineEdit*, kSlots> edtCertified{};
  std::array<QCheckBox*, kSlots> chkDecay{};
  std::array<QDateTimeEdit*, kSlots> dteCertDate{};
  std::array<QLineEdit*, kSlots> edtCorrected{};
  std::array<QLineEdit*, kSlots> edtHalfLife{};
  QComboBox* cmbUnits = nullptr;
  QLabel* lblCentroid = nullptr;
  QLabel* lblFwhm = nullptr;
  QPushButton* btnShapeCal = nullptr;
  QPushButton* btnClearAll = nullptr;
  QPushButton* btnClearSelected = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnReport = nullptr;
  QRadioButton* rbFwhm = nullptr;
  QRadioButton* rbEff = nullptr;
  QCustomPlot* chtCalibration = nullptr;
  QTableWidget* grdTable = nullptr;
  QPushButton* btnChartEdit = nullptr;
  QPushButton* btnSaveShapeCal = nullptr;
  QPushButton* btnShapeCalFalse = nullptr;
  QPushButton* btnLoadShapeCal = nullptr;

protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override; // the service key in the unit list

private:
  void DrawChart(const TShapeChartData& chart);

  Services services_;
  bool filling_ = true; // changes while the window is being created or filled are not forwarded
};

} // namespace zelk::analysis::ui
