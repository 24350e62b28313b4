#pragma once
// The hardware panel: the analyser settings of the addressed slot with their "Set" buttons, the ADC
// buttons and the event-format box. A button is enabled once its value has been edited and disabled
// once the value was sent; the edit controls follow "Allo&w Edit".
#include <QWidget>
#include <functional>
#include <optional>

#include "core/workstation.h"
#include "device/hardware_operations.h"
#include "platform/prompts.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace zelk::device::ui {

class THardwarePanel : public QWidget {
  Q_OBJECT
public:
  struct Env {
    core::TWorkstation& Workstation;
    platform::Prompts& Prompts;
    std::function<int()> TargetSlot; // the slot the panel's operations address
    // Runs one operation on the target slot as a whole sequence (a running acquisition stopped and
    // restarted, the ramp window, the status line); the outcome is what the panel shows.
    std::function<Result<THardwareOutcome>(THardwareOperation, const TPanelValues&)> Run;
    std::function<Status(int adcCode)> SetAdcResolution; // the ADC buttons
    std::function<Status(int bits)> SetCorrectionBits;   // "Smudge 0" .. "Smudge 4"
    std::function<Status(bool on)> SetTwoByte;           // "Two-byte events"
  };
  explicit THardwarePanel(Env env, QWidget* parent = nullptr);

  // Shows the values of a slot (its settings and selected detector row); no button pending.
  void ShowSlot(int slot);
  // Shows remembered panel values for a slot (the analyser chooser, the dual-analyser panel choice);
  // without values the HV, threshold, ramp and NTEV fields are emptied, the lists and the fine gain go
  // to their first entry and both check boxes are cleared. No button pending.
  void ShowMemory(int slot, const std::optional<core::TPanelMemory>& memory);
  // Set HV with a given value (quick-HV buttons, Enable/Disable High Voltage).
  Result<THardwareOutcome> SetHvTo(double hv);
  void SetOffline(bool offline);
  // The service key's minimum-offset field with its "Set Offset" button: shown or hidden.
  void ToggleOffsetControls();
  bool AllowEdit() const;
  // The HV and threshold texts of the edits.
  QString HvText() const;

  // Controls the tests and the service panel drive.
  QDoubleSpinBox* fltedtHV = nullptr;
  QSpinBox* intedtThreshold = nullptr;
  QComboBox* cmbCoarseGain = nullptr;
  QSpinBox* intedtFineGain = nullptr;
  QComboBox* cmbInput = nullptr;
  QComboBox* cmbShaping = nullptr;
  QCheckBox* chkAllowEdit = nullptr;
  QCheckBox* chkUse2byte = nullptr;
  QPushButton* btbtnSetHV = nullptr;
  QPushButton* btbtnSetThreshold = nullptr;
  QPushButton* btnSetInput = nullptr;
  QPushButton* btbtnSetGain = nullptr;
  QPushButton* btbtnSetFine = nullptr;
  QPushButton* btnSetST = nullptr;
  QLabel* lblFineGain = nullptr;
  QLabel* lblOverallGain = nullptr;
  QDoubleSpinBox* fltedtNTEV = nullptr;
  QCheckBox* chkChangeNTEV = nullptr;
  QPushButton* btnSetNTE = nullptr;
  QCheckBox* chkRampHV = nullptr;
  QSpinBox* intedtRampValue = nullptr;
  QCheckBox* chkZeroHV = nullptr;
  QSpinBox* intedtMinOffset = nullptr;
  QPushButton* btnSetOffset = nullptr;

  // Runs one panel operation and shows its outcome; failures are shown to the operator.
  void Run(THardwareOperation op);
  void QuickGain(int coarseCode, int finePosition);

private:
  void BuildControls();
  // The fields of ShowMemory: emptied (HV bounded by the unit), or the remembered values.
  void FillEmpty(int hvUnit);
  void FillFrom(const core::TPanelMemory& memory);
  void UpdateEditability();
  void UpdateGainLabels();
  void MarkPending(QPushButton* button, bool& flag);
  TPanelValues CollectValues() const;
  void ShowOutcome(const THardwareOutcome& outcome, int slot);
  void AdcResolutionClick(int adcCode);
  void CorrectionBitsClick(int bits);
  void TwoByteToggled(bool on);

  Env env_;
  TPendingSettings pending_;
  int shownSlot_ = 1; // the slot whose values the panel shows
  bool offline_ = false;
  bool filling_ = false;
  QSpinBox* intedtOffset = nullptr;
  QLabel* lblTarget = nullptr;
  std::vector<QPushButton*> adcButtons_;
  std::vector<QPushButton*> smudgeButtons_;
};

}  // namespace zelk::device::ui
