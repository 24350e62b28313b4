#pragma once
// The "Developer" view of the main window (developer mode and service stations): the alarm outputs of
// MCA #1 with the state last sent shown in bold, the peak-search width settings with their defaults, and
// what the event decoder has counted for each open analyser.
#include <QWidget>
#include <array>
#include <functional>

#include "core/workstation.h"
#include "platform/result.h"
#include "workstation/view.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zelk::workstation::ui {

class TDeveloperPanel : public QWidget {
  Q_OBJECT
public:
  struct Services {
    core::TWorkstation& Ws;
    std::function<Status(int output, bool on)> SetAlarmOutput;
    std::function<void()> CreateBackground;             // "Create Bkgd"
    std::function<void(bool on)> ShowSecondDerivative;  // "2nd deriv line"
  };
  TDeveloperPanel(Services services, QWidget* parent = nullptr);

  // The alarm buttons and the decoder table from the main window's state.
  void Show(const TMainViewState& state);
  // The width fields from the settings (after they were read or changed elsewhere).
  void LoadSettings();

  std::array<QPushButton*, 4> btnAlarm{}; // "Alarm0 On", "Alarm0 Off", "Alarm1 On", "Alarm1 Off"
  QSpinBox* intedtSmooth = nullptr;
  QSpinBox* intedtMinWidth = nullptr;
  QSpinBox* intedtMaxWidth = nullptr;
  QPushButton* btnDefaults = nullptr;
  QPushButton* btnCreateBkgd = nullptr;
  QCheckBox* chk2ndDeriv = nullptr;
  QTableWidget* grdDecoder = nullptr;

private:
  Services services_;
};

} // namespace zelk::workstation::ui
