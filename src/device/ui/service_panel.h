#pragma once
// The service panel ("QTV Stuff"): serial number, firmware, HV supply polarity and unit, baud rate,
// alarm outputs, event-format service bytes and the offset override.
// Shown only on a service station (a "KOTMAR.txt" file in the data folder) while online.
#include <QWidget>
#include <functional>

#include "core/workstation.h"
#include "device/analyser_protocol.h"
#include "device/hardware_operations.h"
#include "platform/prompts.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelk::device::ui {

class THardwarePanel;

// The quick-setting buttons of a service station: "Gain 1.5", "Gain 0.5", "Gain x4-1.0", "Gain x2-1.0" set
// coarse gain and fine position and run Set coarse gain; "0 V" .. "2 KV" run Set HV with that voltage.
QWidget* CreateQuickSettings(THardwarePanel* hardware, platform::Prompts& prompts, QWidget* parent);

class TServicePanel : public QWidget {
  Q_OBJECT
public:
  struct Env {
    core::TWorkstation& Workstation;
    platform::Prompts& Prompts;
    std::function<TLinkContext*(int slot)> LinkFor;
    std::function<int()> TargetSlot;
    THardwarePanel* Hardware;
    std::function<void(const std::string&)> Debug;
    std::function<void()> SettingsSent;
    // The hardware panel's operations as the controller runs them ("Set Offset" goes to slot 1).
    std::function<Result<THardwareOutcome>(THardwareOperation, const TPanelValues&)> Run;
  };
  explicit TServicePanel(Env env, QWidget* parent = nullptr);
  // The buttons the target analyser offers: the HV polarity and unit queries from firmware 1.08 on.
  void Refresh();

  QLineEdit* edtSerial = nullptr;
  QLineEdit* edtHvUnit = nullptr;
  QPushButton* btnReadHvPol = nullptr;
  QPushButton* btnReadHvUnit = nullptr;
  QPushButton* btnSetPda = nullptr; // "Set PDA Mode" and "End PDA Mode" enable each other
  QPushButton* btnEndPda = nullptr;

private:
  // Runs an action on the target slot's link; a closed slot is reported.
  void WithLink(const std::function<void(TLinkContext&, core::TMcaSlot&)>& action);
  void Show(const Status& status, const std::string& success = {});

  Env env_;
  QRadioButton* rdoPositive = nullptr;
  QRadioButton* rdoNegative = nullptr;
  QCheckBox* chkOverrideOffset = nullptr;
  QSpinBox* intedtOverrideOffset = nullptr;
};

}  // namespace zelk::device::ui
