#pragma once
#include <array>
#include <string>
// The acquisition controls above the spectra: Start, Stop, Clear and Clear-and-restart, the elapsed
// time, the two presets with their check boxes, the dead-time factor and the list-mode "File" box; and
// the "Done!" window that rings until the operator acknowledges the end of an acquisition.
#include <QDialog>
#include <QWidget>
#include <functional>

#include "acquisition/acquisition_control.h"
#include "acquisition/battery_table.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace zelk::acquisition::ui {

class TAcquisitionBar : public QWidget {
  Q_OBJECT
public:
  explicit TAcquisitionBar(QWidget* parent = nullptr);

  QPushButton* btbtnGo = nullptr;
  QPushButton* btbtnStop = nullptr;
  QPushButton* btbtnClear = nullptr;
  QPushButton* btbtnClearGo = nullptr;
  QLineEdit* edtElapsed = nullptr;
  QCheckBox* chkPresetTime = nullptr;
  QSpinBox* intedtPresetTime = nullptr;
  QCheckBox* chkPresetCounts = nullptr;
  QSpinBox* intedtPresetCounts = nullptr;
  QLineEdit* fltedtSerialFactor1 = nullptr;
  // Dead-time factors of MCA #2..#4 and the error counters of MCA #1..#4 (bytes out of frame).
  std::array<QLineEdit*, 4> fltedtSerialFactor{};
  std::array<QLineEdit*, 4> intedtErrorCounter{};
  QCheckBox* chkFile = nullptr;

  TPresets Presets() const;
  void SetPresets(const TPresets& presets);
  // Start enabled and Stop disabled while stopped, the other way round while acquiring; all disabled
  // offline.
  void ShowAcquiring(bool acquiring, bool offline);
  void ShowElapsed(double seconds);
  // The monitoring edition: the real-time preset always on and read-only beside the elapsed time, its
  // check box and the total-count preset hidden.
  void ApplyMonitoringLayout();
  // The factor and error fields of each slot; those of slots 2..4 only while the slot is open.
  void ShowSlotFields(const std::array<std::string, 4>& factors, const std::array<std::string, 4>& errors,
                      const std::array<bool, 4>& open);

signals:
  void PresetsChanged();
};

// "Done!": "Either the Time or the Total Counts preset has been reached!" and a beep every second until
// "&Acknowledged!" is pressed.
class TfrmDone : public QDialog {
  Q_OBJECT
public:
  TfrmDone(std::function<void()> beep, QWidget* parent = nullptr);
  QPushButton* btnAcknowledged = nullptr;

private:
  QTimer* tmrBeep = nullptr;
};

} // namespace zelk::acquisition::ui

class QTableWidget;

namespace zelk::acquisition::ui {

// The battery group: "Track Batt Volts", the table of readings, "Save..." and "Clear".
class TBatteryPanel : public QWidget {
  Q_OBJECT
public:
  explicit TBatteryPanel(QWidget* parent = nullptr);
  void Show(const TBatteryTable& table);

  QCheckBox* chkTrackBatt = nullptr;
  QTableWidget* tblBattery = nullptr;
  QPushButton* btnSaveBattery = nullptr;
  QPushButton* btnClearBattery = nullptr;
};

} // namespace zelk::acquisition::ui
