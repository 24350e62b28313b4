#pragma once
#include <QDialog>
#include <functional>
#include <optional>

#include "script/hv_ramp.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace zelk::script::ui {

// "High Voltage Ramp": announces an HV change, counts it down and closes itself. Cancel asks the
// analyser where the HV has got to (readBackHv) and closes at once.
class TfrmHvRamp : public QDialog {
  Q_OBJECT
public:
  TfrmHvRamp(const THvRampPlan& plan, bool showCancel, std::function<std::optional<double>()> readBackHv,
             QWidget* parent = nullptr, int tickMs = 1000);
  // After Cancel: the HV read back, with one decimal, for the HV field; empty otherwise.
  QString ReadBackText() const { return readBackText_; }
  int Progress() const;
  QString TimeLine() const;
  // Esc and the close box cancel where Cancel is offered, and do nothing where it is hidden.
  void reject() override;

private slots:
  void Timer1Timer();
  void btnCancelClick();

private:
  THvRampPlan plan_;
  std::function<std::optional<double>()> readBackHv_;
  int tickMs_;
  QLabel* lblMessage;
  QLabel* lblTime;
  QProgressBar* prgRamp;
  QPushButton* btnCancel;
  QTimer* Timer1;
  QString readBackText_;
};

}  // namespace zelk::script::ui
