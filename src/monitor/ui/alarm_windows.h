#pragma once
// The alarm windows: "Alarm Settings" (the alarms, their ROIs and thresholds, the response time, the sound
// and the two outputs), the always-on-top "Alarm Window" with the log, and the "ROI Bar Graph". They show
// what the workstation gives them and forward every change; the alarms themselves live below them.
#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "monitor/alarm_settings.h"
#include "monitor/roi_bar_graph.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace zelk::monitor::ui {

class TfrmAlarmSettings : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<void(bool)> SetAlarmsEnabled;
    std::function<void(int updates)> SetResponseTime;
    std::function<void(bool both)> SetVisualAndAudible;
    std::function<void(int row, bool on)> SetAlarmEnabled;
    std::function<void(int k, long long cpm)> SetGrossThreshold;
    std::function<void(int k, double cpm)> SetDeltaThreshold;
    std::function<void(int k, int updates)> SetDeltaInterval;
    std::function<void(int row, int entry)> SetAlarmRoi;
    std::function<void(int output, bool inUse)> SetOutputInUse;
    std::function<void(int output, int row)> SetOutputRow;
    std::function<void()> TestSound;
    std::function<void()> Closed; // the settings are written
  };
  explicit TfrmAlarmSettings(Services services, QWidget* parent = nullptr);
  // Fills every control (signals blocked) from the settings and the ROI list.
  void Show(const TAlarmSettings& settings, const std::vector<std::string>& roiNames);

  QCheckBox* chkEnableAlarms = nullptr;
  QGroupBox* grpGross = nullptr;
  QGroupBox* grpDelta = nullptr;
  std::array<QRadioButton*, 3> rdoResponse{}; // "2 sec", "4 sec", "8 sec"
  QRadioButton* rdoAlarmBoth = nullptr;
  QRadioButton* rdoAlarmVisualOnly = nullptr;
  std::array<QCheckBox*, kGrossAlarms> chkGross{};
  std::array<QComboBox*, kGrossAlarms> cmbGrossRoi{};
  std::array<QSpinBox*, kGrossAlarms> intedtGrossCpm{};
  std::array<QCheckBox*, kDeltaAlarms> chkDelta{};
  std::array<QComboBox*, kDeltaAlarms> cmbDeltaRoi{};
  std::array<QDoubleSpinBox*, kDeltaAlarms> fltedtDeltaPercent{};
  std::array<QSpinBox*, kDeltaAlarms> intedtDeltaSec{};
  std::array<QCheckBox*, kAlarmOutputs> chkAlarm{};
  std::array<std::array<QRadioButton*, kAlarmRows>, kAlarmOutputs> rdoAlarm{};
  QPushButton* btnTestSound = nullptr;
  QPushButton* btnClose = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  Services services_;
};

class TfrmAlarms : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<void(bool)> Silence;
    std::function<void()> Acknowledge;
    std::function<void()> Close;
    std::function<void()> Clear;
    std::function<void()> Save;
  };
  explicit TfrmAlarms(Services services, QWidget* parent = nullptr);
  // The log (scrolled to its end when it grew), red while an alarm is active, "Silence Alarm".
  void Show(const std::vector<std::string>& log, bool red, bool silenced, bool silenceEnabled);

  QPlainTextEdit* memAlarmLog = nullptr;
  QCheckBox* chkSilence = nullptr;
  QPushButton* btnAcknowledge = nullptr;
  QPushButton* btnClose = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnSave = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  Services services_;
  std::size_t lines_ = 0;
};

class TfrmRoiBarGraph : public QDialog {
  Q_OBJECT
public:
  struct Services {
    std::function<void(int bar, int entry)> ChooseRoi;
    std::function<void(int bar, double factor)> AlarmAt;
    std::function<void(int bar)> ResetAlarm;
    std::function<void(int updates)> ResponseTime;
    std::function<void(bool)> Audible;
    std::function<void(bool)> Latch;
    std::function<void(bool full)> Display;
    std::function<void()> Closed;
  };
  explicit TfrmRoiBarGraph(Services services, QWidget* parent = nullptr);
  void Show(const std::vector<std::string>& choices, const TBarGraphSettings& settings,
            const std::array<TBarView, kBars>& bars);

  std::array<QComboBox*, kBars> cmbRoi{};
  std::array<QSpinBox*, kBars> intedtAlarmAt{};
  std::array<QSlider*, kBars> trkBar{};          // the alarm level, n x 100
  std::array<QProgressBar*, kBars> pbBar{};      // the rate in background units x 100
  std::array<QLabel*, kBars> lblRate{};
  std::array<QLabel*, kBars> lblBackground{};
  std::array<QPushButton*, kBars> btnReset{};
  std::array<QRadioButton*, 3> rdoResponse{};
  QCheckBox* chkAudible = nullptr;
  QCheckBox* chkLatch = nullptr;
  QPushButton* btnDisplay = nullptr; // "Full Display" / "Mini Display"

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  Services services_;
  bool full_ = true;
};

} // namespace zelk::monitor::ui
