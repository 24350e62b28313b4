#pragma once
// The energy calibration window: 14 points (energy and channel), the fit order, "Enrgy Cal!", "Show Fit...",
// "Cancel"/"Close" and the close box. It shows and edits; the calibration itself, the detector row and the
// files belong to the workstation, reached through the services.
#include <QDialog>
#include <array>
#include <functional>

#include "analysis/energy_calibration.h"
#include "platform/result.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelk::analysis::ui {

class TfrmEnergyCalibration : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<Result<TCalibrationSlots>(const TCalibrationSlots&, bool quadratic)> Calibrate;
    std::function<void(bool quadratic)> SetFitOrder;
    std::function<void(const TCalibrationSlots& shown)> End;       // "Cancel"/"Close"
    std::function<bool(const TCalibrationSlots& shown)> CloseBox;  // true: the window closes
    std::function<void(int channel)> ShowMarker;                   // 0: no marker
    std::function<void()> ShowFit;
  };
  explicit TfrmEnergyCalibration(Services services, QWidget* parent = nullptr);

  // The points and fit order of the opening; calibrates at once when asked.
  void Start(const TCalibrationSlots& points, bool quadratic, bool calibrateAtOnce);
  TCalibrationSlots Shown() const;
  void SelectSlot(int index);
  int SelectedSlot() const { return selected_; }
  // A double click on the spectrum: the selected point's channel.
  void SetSelectedChannel(int channel);

  std::array<QRadioButton*, core::kMaxCalibrationPoints> rdoSlot{};
  std::array<QLineEdit*, core::kMaxCalibrationPoints> edtEnergy{};
  std::array<QSpinBox*, core::kMaxCalibrationPoints> spnChannel{};
  QRadioButton* rdoLinear = nullptr;
  QRadioButton* rdoQuadratic = nullptr;
  QPushButton* btnCalibrate = nullptr;
  QPushButton* btnShowFit = nullptr;
  QPushButton* btnCancel = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override; // entering a point's field selects it
  void reject() override; // Esc: as the close box

private:
  void ShowPoints(const TCalibrationSlots& points);
  void Calibrate();
  void Finish();
  void Edited(int index);

  Services services_;
  int selected_ = 0;
  bool filling_ = false;
};

} // namespace zelk::analysis::ui
