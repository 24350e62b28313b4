/*
 * Builds the service panel, whose buttons each run one link command against the target slot.
 * WithLink looks up the slot's open link and runs the action, and Show reports a failed Status as
 * a warning. Some actions also write into the slot and then call SettingsSent when it is set, or
 * drive the hardware panel's controls. CreateQuickSettings builds a separate box of gain and HV
 * buttons that call the hardware panel's QuickGain and SetHvTo.
 */
#include "device/ui/service_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "device/hardware_operations.h"
#include "device/ui/hardware_panel.h"
#include "platform/qt/qt_platform.h"

namespace zelk::device::ui {

using platform::FromQString;
using platform::PromptIcon;
using platform::ToQString;

TServicePanel::TServicePanel(Env env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName("pnlService");
  auto* layout = new QHBoxLayout(this);
  // Creates a captioned button, connects its click, adds it to the given layout and returns it so
  // that callers can keep the pointer.
  const auto button = [this](QLayout* into, const QString& caption, std::function<void()> onClick) {
    auto* b = new QPushButton(caption, this);
    connect(b, &QPushButton::clicked, this, std::move(onClick));
    into->addWidget(b);
    return b;
  };
  // Acquiring is read at click time, so each command sees the target slot's current state.
  const auto acquiring = [this] { return env_.Workstation.Slot(env_.TargetSlot()).Acquiring; };

  auto* identity = new QGroupBox("Analyser", this);
  auto* idLayout = new QGridLayout(identity);
  edtSerial = new QLineEdit(identity);
  edtSerial->setMaxLength(6);
  edtSerial->setPlaceholderText("Serial Number");
  idLayout->addWidget(edtSerial, 0, 0);
  auto* idButtons = new QHBoxLayout();
  idLayout->addLayout(idButtons, 1, 0);
  button(idButtons, "Read SN", [=, this] {
    // Each action runs synchronously inside WithLink, so capturing locals by reference is enough.
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      auto serial = ReadSerialNumberOnce(link, acquiring());
      if (!serial) return Show(serial.ToStatus());
      edtSerial->setText(ToQString(serial.Value()));
    });
  });
  button(idButtons, "Write SN", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      Show(WriteSerialNumber(link, FromQString(edtSerial->text()), acquiring()));
    });
  });
  button(idButtons, "Firmware Rev", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      auto text = FirmwareRevisionText(link, acquiring());
      if (!text) return Show(text.ToStatus());
      env_.Prompts.Message(text.Value());
    });
  });
  button(idButtons, "r", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      // Only a failure is reported; a successful read's text is not shown.
      if (auto text = ServiceRead(link); !text) Show(text.ToStatus());
    });
  });
  layout->addWidget(identity);

  auto* supply = new QGroupBox("HV Supply", this);
  auto* supplyLayout = new QGridLayout(supply);
  rdoPositive = new QRadioButton("+", supply);
  rdoNegative = new QRadioButton("-", supply);
  supplyLayout->addWidget(rdoPositive, 0, 0);
  supplyLayout->addWidget(rdoNegative, 0, 1);
  auto* pol = new QHBoxLayout();
  supplyLayout->addLayout(pol, 1, 0, 1, 2);
  btnReadHvPol = button(pol, "Read HV Pol", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot& slot) {
      auto negative = ReadHvPolarity(link);
      if (!negative) return Show(negative.ToStatus());
      // The read polarity is stored in the slot before the message is shown, and SettingsSent runs
      // only when it is set.
      slot.NegativeHv = negative.Value();
      env_.Prompts.Message(HvPolarityText(negative.Value()));
      if (env_.SettingsSent) env_.SettingsSent();
    });
  });
  button(pol, "Write HV Pol", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot& slot) {
      // With neither radio button checked, the choice is None.
      const auto choice = rdoPositive->isChecked()   ? THvPolarityChoice::Positive
                          : rdoNegative->isChecked() ? THvPolarityChoice::Negative
                                                     : THvPolarityChoice::None;
      const Status written = WriteHvPolarity(link, choice);
      // NegativeHv changes only on a successful write, but SettingsSent is called either way.
      if (written) slot.NegativeHv = choice == THvPolarityChoice::Negative;
      Show(written);
      if (env_.SettingsSent) env_.SettingsSent();
    });
  });
  edtHvUnit = new QLineEdit(supply);
  edtHvUnit->setPlaceholderText("HV Unit (V)");
  supplyLayout->addWidget(edtHvUnit, 2, 0, 1, 2);
  auto* unit = new QHBoxLayout();
  supplyLayout->addLayout(unit, 3, 0, 1, 2);
  btnReadHvUnit = button(unit, "Read HV Unit", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      // Reading fills the edit and shows the number without changing the slot. Only Write HV Unit
      // stores the returned value in Settings.HvUnit.
      auto value = ReadHvUnit(link);
      if (!value) return Show(value.ToStatus());
      edtHvUnit->setText(QString::number(value.Value()));
      env_.Prompts.Message(std::to_string(value.Value()));
    });
  });
  button(unit, "Write HV Unit", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot& slot) {
      auto value = WriteHvUnit(link, FromQString(edtHvUnit->text()));
      if (!value) return Show(value.ToStatus());
      slot.Settings.HvUnit = value.Value();
      if (env_.SettingsSent) env_.SettingsSent();
    });
  });
  layout->addWidget(supply);

  auto* line = new QGroupBox("Link and Outputs", this);
  auto* lineLayout = new QGridLayout(line);
  auto* baud = new QHBoxLayout();
  lineLayout->addLayout(baud, 0, 0);
  button(baud, "256k baud", [=, this] { WithLink([&](TLinkContext& link, core::TMcaSlot&) { Show(SwitchToFastBaud(link)); }); });
  button(baud, "115.2k baud",
         [=, this] { WithLink([&](TLinkContext& link, core::TMcaSlot&) { Show(SwitchToNormalBaud(link)); }); });
  auto* alarms = new QHBoxLayout();
  lineLayout->addLayout(alarms, 1, 0);
  const char* alarmCaptions[] = {"Alarm 0 On", "Alarm 0 Off", "Alarm 1 On", "Alarm 1 Off"};
  for (int i = 0; i < 4; ++i)
    button(alarms, alarmCaptions[i], [=, this] {
      // Index i maps to output i / 2, switched on when i is even; for example, i = 3 gives alarm 1
      // off.
      WithLink([&](TLinkContext& link, core::TMcaSlot&) { Show(SetAlarmOutput(link, i / 2, i % 2 == 0)); });
    });
  auto* pda = new QHBoxLayout();
  lineLayout->addLayout(pda, 2, 0);
  btnSetPda = button(pda, "Set PDA Mode", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      auto reply = SetPdaMode(link, acquiring());
      if (!reply) return Show(reply.ToStatus());
      // The two PDA buttons swap their enabled state only on success; both start enabled.
      btnSetPda->setEnabled(false);
      btnEndPda->setEnabled(true);
      env_.Prompts.Message(reply.Value());
    });
  });
  btnEndPda = button(pda, "End PDA Mode", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      auto reply = EndPdaMode(link, acquiring());
      if (!reply) return Show(reply.ToStatus());
      btnEndPda->setEnabled(false);
      btnSetPda->setEnabled(true);
      env_.Prompts.Message(reply.Value());
    });
  });
  button(pda, "(", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      if (const Status sent = SendServiceByte(link, '('); !sent) return Show(sent);
      // When the state changes, setChecked fires the hardware panel's toggled handler, which sends
      // the two-byte setting through that panel's Env.
      env_.Hardware->chkUse2byte->setChecked(true);
    });
  });
  button(pda, ")", [=, this] {
    WithLink([&](TLinkContext& link, core::TMcaSlot&) {
      if (const Status sent = SendServiceByte(link, ')'); !sent) return Show(sent);
      env_.Hardware->chkUse2byte->setChecked(false);
    });
  });
  auto* offset = new QHBoxLayout();
  lineLayout->addLayout(offset, 3, 0);
  chkOverrideOffset = new QCheckBox("Override Offset", line);
  intedtOverrideOffset = new QSpinBox(line);
  intedtOverrideOffset->setRange(0, 2047);
  intedtOverrideOffset->setEnabled(false);
  // The override value can be edited only while "Override Offset" is checked.
  connect(chkOverrideOffset, &QCheckBox::toggled, intedtOverrideOffset, &QWidget::setEnabled);
  offset->addWidget(chkOverrideOffset);
  offset->addWidget(intedtOverrideOffset);
  button(offset, "Set Offset", [=, this] {
    TPanelValues values;  // the offset override always goes to slot 1
    // The threshold comes from the hardware panel's field. A success shows nothing because Show
    // gets no success text.
    values.ThresholdMv = env_.Hardware->intedtThreshold->value();
    values.Offset = intedtOverrideOffset->value();
    auto outcome = env_.Run(THardwareOperation::OverrideOffset, values);
    Show(outcome.ToStatus());
  });
  layout->addWidget(line);

  layout->addStretch(1);
  // Runs only after btnReadHvPol and btnReadHvUnit exist, since Refresh enables them.
  Refresh();
}

QWidget* CreateQuickSettings(THardwarePanel* hardware, platform::Prompts& prompts, QWidget* parent) {
  auto* quick = new QGroupBox("Quick Settings", parent);
  quick->setObjectName("grpQuickSettings");
  auto* quickLayout = new QHBoxLayout(quick);
  const struct {
    const char* caption;
    int coarse;
    int fine;
  } gains[] = {{"Gain 1.5", 0, 191}, {"Gain 0.5", 0, 63}, {"Gain x4-1.0", 1, 63}, {"Gain x2-1.0", 1, 63}};
  for (const auto& gain : gains) {
    auto* b = new QPushButton(gain.caption, quick);
    QObject::connect(b, &QPushButton::clicked, quick, [=] { hardware->QuickGain(gain.coarse, gain.fine); });
    quickLayout->addWidget(b);
  }
  quickLayout->addSpacing(12);
  const struct {
    const char* caption;
    double hv;
  } volts[] = {{"0 V", 0}, {"500 V", 500}, {"1 KV", 1000}, {"1.5 KV", 1500}, {"2 KV", 2000}};
  for (const auto& v : volts) {
    auto* b = new QPushButton(v.caption, quick);
    // prompts is captured by reference, so it must outlive the quick box. A failed HV change is
    // shown as a warning.
    QObject::connect(b, &QPushButton::clicked, quick, [=, &prompts] {
      if (auto outcome = hardware->SetHvTo(v.hv); !outcome) prompts.Message(outcome.Message(), PromptIcon::Warning);
    });
    quickLayout->addWidget(b);
  }
  quickLayout->addStretch(1);
  return quick;
}

void TServicePanel::Refresh() {
  // Reads the current target slot, so calling it again after the target changes updates both query
  // buttons.
  const bool queries = SupportsHvQueries(env_.Workstation.Slot(env_.TargetSlot()));
  btnReadHvPol->setEnabled(queries);
  btnReadHvUnit->setEnabled(queries);
}

void TServicePanel::WithLink(const std::function<void(TLinkContext&, core::TMcaSlot&)>& action) {
  const int slot = env_.TargetSlot();
  auto* link = env_.LinkFor(slot);
  // Without an open link the action is not run, and "MCA #n is not open." is shown instead.
  if (!link) return Show(Status::Failure("MCA #" + std::to_string(slot) + " is not open."));
  action(*link, env_.Workstation.Slot(slot));
}

void TServicePanel::Show(const Status& status, const std::string& success) {
  // A success prompt appears only when a non-empty success text is given.
  if (!status) env_.Prompts.Message(status.Message, PromptIcon::Warning);
  else if (!success.empty()) env_.Prompts.Message(success);
}

}  // namespace zelk::device::ui
