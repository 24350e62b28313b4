/*
 * Builds and drives the analyser-settings widget. BuildControls lays out the grid and wires every
 * edit to MarkPending, which flags that setting in pending_ and enables its Set button. A Set
 * button calls Run, which takes a snapshot of the controls with CollectValues and hands it to
 * env_.Run, then writes the returned values and pending flags back through ShowOutcome. ShowSlot
 * and ShowMemory refill the controls for a slot. While the panel writes its own controls, filling_
 * is held, so those writes neither mark settings pending nor store check-box and ramp values back
 * into the slot.
 */
#include "device/ui/hardware_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "files/number_format.h"
#include "platform/qt/qt_platform.h"

namespace zelk::device::ui {

using core::TMcaSlot;
using platform::ToQString;

// UpdateEditability must follow BuildControls because it reads the check boxes and touches every
// edit control. "Allow Edit" starts unchecked, so the edits begin disabled.
THardwarePanel::THardwarePanel(Env env, QWidget* parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName("pnlHardware");
  BuildControls();
  UpdateEditability();
}

void THardwarePanel::BuildControls() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  int row = 0;
  // addRow fills columns 0 to 3 of the current row (label, edit, optional button, optional extra
  // widget) and then advances row. The order of the addRow calls is therefore the order of the
  // rows.
  const auto addRow = [&](const QString& label, QWidget* edit, QWidget* button, QWidget* extra = nullptr) {
    grid->addWidget(new QLabel(label, this), row, 0);
    grid->addWidget(edit, row, 1);
    if (button) grid->addWidget(button, row, 2);
    if (extra) grid->addWidget(extra, row, 3);
    ++row;
  };

  lblTarget = new QLabel(this);
  chkAllowEdit = new QCheckBox("Allo&w Edit", this);
  chkAllowEdit->setStatusTip("Allow the analyser settings to be edited");
  grid->addWidget(chkAllowEdit, row, 0);
  // Row 0 holds the "Allow Edit" box and the target label, which spans columns 1 to 3. The ADC box
  // placed later starts at row 1 so that it sits beside the settings rows.
  grid->addWidget(lblTarget, row, 1, 1, 3);
  ++row;

  fltedtHV = new QDoubleSpinBox(this);
  fltedtHV->setObjectName("fltedtHV");
  fltedtHV->setDecimals(1);
  // The HV field starts bounded by the default unit. FillEmpty, FillFrom and the NTE button later
  // replace this maximum for each slot.
  fltedtHV->setRange(0, core::kDefaultHvUnit);
  fltedtHV->setSuffix(" V");
  btbtnSetHV = new QPushButton("Set &HV", this);
  btbtnSetHV->setStatusTip("Send the high voltage to the analyser");
  chkRampHV = new QCheckBox("Ramp HV at", this);
  intedtRampValue = new QSpinBox(this);
  intedtRampValue->setRange(6, 219);
  intedtRampValue->setSuffix(" s/100 V");
  auto* ramp = new QWidget(this);
  auto* rampLayout = new QHBoxLayout(ramp);
  rampLayout->setContentsMargins(0, 0, 0, 0);
  rampLayout->addWidget(chkRampHV);
  rampLayout->addWidget(intedtRampValue);
  addRow("High Voltage:", fltedtHV, btbtnSetHV, ramp);

  fltedtNTEV = new QDoubleSpinBox(this);
  fltedtNTEV->setDecimals(1);
  fltedtNTEV->setRange(0, core::kDefaultHvUnit);
  fltedtNTEV->setSuffix(" V");
  chkChangeNTEV = new QCheckBox("Change", this);
  btnSetNTE = new QPushButton("Set NTE Volts", this);
  chkZeroHV = new QCheckBox("Zero HV when inactive", this);
  auto* nte = new QWidget(this);
  auto* nteLayout = new QHBoxLayout(nte);
  nteLayout->setContentsMargins(0, 0, 0, 0);
  nteLayout->addWidget(chkChangeNTEV);
  nteLayout->addWidget(chkZeroHV);
  addRow("Not-to-Exceed:", fltedtNTEV, btnSetNTE, nte);

  intedtThreshold = new QSpinBox(this);
  intedtThreshold->setObjectName("intedtThreshold");
  intedtThreshold->setRange(0, 2047);
  intedtThreshold->setSuffix(" mV");
  btbtnSetThreshold = new QPushButton("Set T&hsh", this);
  intedtOffset = new QSpinBox(this);
  intedtOffset->setRange(0, 2047);
  intedtOffset->setPrefix("Offset ");
  // The offset spin box only displays a value. It is disabled here, UpdateEditability never
  // enables it, and only FillFrom and ShowOutcome set it.
  intedtOffset->setEnabled(false);
  addRow("Threshold:", intedtThreshold, btbtnSetThreshold, intedtOffset);

  // The minimum-offset field and its "Set Offset" button, shown by a service key.
  intedtMinOffset = new QSpinBox(this);
  intedtMinOffset->setObjectName("intedtMinOffset");
  intedtMinOffset->setRange(0, 2047);
  intedtMinOffset->setPrefix("Min. offset ");
  btnSetOffset = new QPushButton("Set Offset", this);
  btnSetOffset->setObjectName("btnSetOffset");
  btnSetOffset->setStatusTip("Send the threshold with the minimum offset as its offset");
  // The min-offset row has no label. Hidden, it leaves an empty row, but it still takes a row
  // index, so later rows and the ADC span count it.
  grid->addWidget(intedtMinOffset, row, 1);
  grid->addWidget(btnSetOffset, row, 2);
  ++row;
  intedtMinOffset->setVisible(false);
  btnSetOffset->setVisible(false);

  cmbInput = new QComboBox(this);
  // Item i holds the text for polarity code i. This is why CollectValues and FillFrom use
  // currentIndex directly as the code.
  for (int code = 0; code < core::kInputPolarityCodeCount; ++code) cmbInput->addItem(ToQString(core::InputPolarityText(code)));
  btnSetInput = new QPushButton("Set", this);
  addRow("Input:", cmbInput, btnSetInput);

  cmbCoarseGain = new QComboBox(this);
  // Six coarse-gain entries, codes 0 to 5, which matches the clamp in FillFrom.
  for (int code = 0; code <= 5; ++code) cmbCoarseGain->addItem(ToQString(core::CoarseGainText(code)));
  btbtnSetGain = new QPushButton("Set &Gain", this);
  addRow("Coarse Gain:", cmbCoarseGain, btbtnSetGain);

  intedtFineGain = new QSpinBox(this);
  intedtFineGain->setRange(0, 255);
  btbtnSetFine = new QPushButton("Set Fi&ne", this);
  lblFineGain = new QLabel(this);
  lblOverallGain = new QLabel(this);
  auto* gains = new QWidget(this);
  auto* gainsLayout = new QHBoxLayout(gains);
  gainsLayout->setContentsMargins(0, 0, 0, 0);
  gainsLayout->addWidget(lblFineGain);
  gainsLayout->addWidget(lblOverallGain);
  addRow("Fine Gain:", intedtFineGain, btbtnSetFine, gains);

  cmbShaping = new QComboBox(this);
  for (int code = 0; code < core::kShapingTimeCodeCount; ++code) cmbShaping->addItem(ToQString(core::ShapingTimeText(code)));
  // "Shaped" is appended after the coded entries, so its index equals kShapingTimeCodeCount.
  cmbShaping->addItem("Shaped");
  btnSetST = new QPushButton("Set S.T.", this);
  addRow("Shaping Time:", cmbShaping, btnSetST);

  auto* adc = new QGroupBox("ADC", this);
  auto* adcLayout = new QGridLayout(adc);
  // Resolution button i and smudge button i both pass i as their code. For example, the third
  // column calls AdcResolutionClick(2) and CorrectionBitsClick(2).
  const char* resolutions[] = {"1: 4096", "2: 2048", "3: 1024", "4: 512", "5: 256"};
  for (int code = 0; code < 5; ++code) {
    auto* button = new QPushButton(resolutions[code], adc);
    connect(button, &QPushButton::clicked, this, [this, code] { AdcResolutionClick(code); });
    adcLayout->addWidget(button, 0, code);
    adcButtons_.push_back(button);
    auto* smudge = new QPushButton(QString("Smudge %1").arg(code), adc);
    connect(smudge, &QPushButton::clicked, this, [this, code] { CorrectionBitsClick(code); });
    adcLayout->addWidget(smudge, 1, code);
    smudgeButtons_.push_back(smudge);
  }
  chkUse2byte = new QCheckBox("Two-byte events", adc);
  chkUse2byte->setObjectName("chkUse2byte");
  adcLayout->addWidget(chkUse2byte, 2, 0, 1, 5);
  // The ADC box sits in column 4 and spans row - 1 rows, from row 1 through the last settings row.
  // Column 5 takes the spare width so the grid stays packed to the left.
  grid->addWidget(adc, 1, 4, row - 1, 1);
  grid->setColumnStretch(5, 1);

  // Set buttons start disabled. Only an edit through MarkPending, the NTEV handler or ShowOutcome
  // enables one.
  for (auto* button : {btbtnSetHV, btbtnSetThreshold, btnSetInput, btbtnSetGain, btbtnSetFine, btnSetST, btnSetNTE})
    button->setEnabled(false);

  connect(chkAllowEdit, &QCheckBox::toggled, this, [this] { UpdateEditability(); });
  connect(chkChangeNTEV, &QCheckBox::toggled, this, [this] { UpdateEditability(); });
  // Value and index changes only mark a setting pending; nothing is sent until its Set button is
  // clicked.
  connect(fltedtHV, &QDoubleSpinBox::valueChanged, this, [this] { MarkPending(btbtnSetHV, pending_.Hv); });
  connect(intedtThreshold, &QSpinBox::valueChanged, this, [this] { MarkPending(btbtnSetThreshold, pending_.Threshold); });
  connect(cmbInput, &QComboBox::currentIndexChanged, this, [this] { MarkPending(btnSetInput, pending_.Input); });
  connect(cmbCoarseGain, &QComboBox::currentIndexChanged, this, [this] {
    MarkPending(btbtnSetGain, pending_.CoarseGain);
    UpdateGainLabels();
  });
  connect(intedtFineGain, &QSpinBox::valueChanged, this, [this] {
    MarkPending(btbtnSetFine, pending_.FineGain);
    UpdateGainLabels();
  });
  connect(cmbShaping, &QComboBox::currentIndexChanged, this, [this] { MarkPending(btnSetST, pending_.ShapingTime); });
  // The NTE button has no flag in pending_. An NTEV edit enables it directly, and ShowOutcome
  // leaves it as it is.
  connect(fltedtNTEV, &QDoubleSpinBox::valueChanged, this, [this] {
    if (!filling_) btnSetNTE->setEnabled(true);
  });

  connect(btbtnSetHV, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetHv); });
  connect(btnSetOffset, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetOffset); });
  connect(btbtnSetThreshold, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetThreshold); });
  connect(btnSetInput, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetInput); });
  connect(btbtnSetGain, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetCoarseGain); });
  connect(btbtnSetFine, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetFineGain); });
  connect(btnSetST, &QPushButton::clicked, this, [this] { Run(THardwareOperation::SetShapingTime); });
  connect(btnSetNTE, &QPushButton::clicked, this, [this] {
    // The NTEV belongs to the slot the panel shows (the panel choice in dual-analyser mode).
    auto& slot = env_.Workstation.Slot(shownSlot_);
    // The value goes into the slot's settings, both remembered texts and the selected detector
    // row, all formatted by HvColumnText. A later ShowMemory or ShowSlot for this slot therefore
    // shows the same bound.
    slot.Settings.NotToExceedVoltage = fltedtNTEV->value();
    slot.PanelMemory.NotToExceedText = HvColumnText(fltedtNTEV->value());
    slot.PanelMemory.HvBoundText = slot.PanelMemory.NotToExceedText;
    if (!slot.Detectors.empty())
      slot.Detectors[SelectedDetectorRow(slot)].SetText(core::detector_column::kNotToExceedVoltage,
                                                        HvColumnText(fltedtNTEV->value()));
    // Lowering the maximum below the current HV makes the spin box clamp it, and that change fires
    // valueChanged and marks HV pending. Example: HV 1500 with NTEV set to 1200 leaves HV at 1200
    // and "Set HV" enabled when online.
    fltedtHV->setMaximum(fltedtNTEV->value());
    btnSetNTE->setEnabled(false);
  });
  // storeFlag takes a pointer to a bool member of THardwareSettings, so one body serves both check
  // boxes. It stores "1" or "0" in the selected detector row, skips everything while filling_ is
  // set, and writes to env_.TargetSlot(), unlike the NTE button, which writes to shownSlot_.
  const auto storeFlag = [this](int column, auto member, bool on) {
    if (filling_) return;
    auto& slot = env_.Workstation.Slot(env_.TargetSlot());
    slot.Settings.*member = on;
    if (!slot.Detectors.empty()) slot.Detectors[SelectedDetectorRow(slot)].SetText(column, on ? "1" : "0");
  };
  connect(chkRampHV, &QCheckBox::toggled, this,
          [=](bool on) { storeFlag(core::detector_column::kRampHv, &core::THardwareSettings::RampHv, on); });
  connect(chkZeroHV, &QCheckBox::toggled, this,
          [=](bool on) { storeFlag(core::detector_column::kZeroHv, &core::THardwareSettings::ZeroHv, on); });
  // The ramp value is stored both as the slot's RampValue and as decimal text in the detector row;
  // for example, 12 becomes "12".
  connect(intedtRampValue, &QSpinBox::valueChanged, this, [this](int value) {
    if (filling_) return;
    auto& slot = env_.Workstation.Slot(env_.TargetSlot());
    slot.Settings.RampValue = value;
    if (!slot.Detectors.empty())
      slot.Detectors[SelectedDetectorRow(slot)].SetText(core::detector_column::kHvRampValue, std::to_string(value));
  });
  connect(chkUse2byte, &QCheckBox::toggled, this, &THardwarePanel::TwoByteToggled);
}

// The flag is set even when offline. Only enabling the button depends on offline_.
void THardwarePanel::MarkPending(QPushButton* button, bool& flag) {
  if (filling_) return;
  flag = true;
  button->setEnabled(!offline_);
}

// Edit controls need both "Allow Edit" and an online panel, and the NTEV field also needs
// "Change". The ADC, smudge, two-byte and Set Offset controls follow only the offline state.
void THardwarePanel::UpdateEditability() {
  const bool editable = chkAllowEdit->isChecked() && !offline_;
  for (QWidget* w : std::initializer_list<QWidget*>{fltedtHV, chkRampHV, intedtRampValue, intedtThreshold, cmbInput,
                                                    cmbCoarseGain, intedtFineGain, cmbShaping, chkZeroHV})
    w->setEnabled(editable);
  fltedtNTEV->setEnabled(editable && chkChangeNTEV->isChecked());
  chkChangeNTEV->setEnabled(editable);
  for (auto* b : adcButtons_) b->setEnabled(!offline_);
  for (auto* b : smudgeButtons_) b->setEnabled(!offline_);
  chkUse2byte->setEnabled(!offline_);
  btnSetOffset->setEnabled(!offline_);
}

void THardwarePanel::ToggleOffsetControls() {
  // Visibility is read from the min-offset field alone and applied to both widgets, so each call
  // flips the pair together.
  const bool show = intedtMinOffset->isHidden();
  intedtMinOffset->setVisible(show);
  btnSetOffset->setVisible(show);
}

void THardwarePanel::SetOffline(bool offline) {
  offline_ = offline;
  if (offline) {
    // Blocking signals keeps the reset of HV to 0 and threshold to 20 from marking those settings
    // pending.
    const QSignalBlocker b1(fltedtHV), b2(intedtThreshold);
    fltedtHV->setValue(0);
    intedtThreshold->setValue(20);
    for (auto* button : {btbtnSetHV, btbtnSetThreshold, btnSetInput, btbtnSetGain, btbtnSetFine, btnSetST, btnSetNTE})
      button->setEnabled(false);
  }
  // Going back online re-enables no Set button; each one waits for a new edit or an outcome.
  // "Allow Edit" itself is locked while offline.
  chkAllowEdit->setEnabled(!offline);
  UpdateEditability();
}

bool THardwarePanel::AllowEdit() const { return chkAllowEdit->isChecked(); }

QString THardwarePanel::HvText() const { return ToQString(HvColumnText(fltedtHV->value())); }

void THardwarePanel::UpdateGainLabels() {
  lblFineGain->setText(ToQString(core::FineGainText(intedtFineGain->value())));
  lblOverallGain->setText(ToQString(core::OverallGainText(cmbCoarseGain->currentIndex(), intedtFineGain->value())));
}

void THardwarePanel::ShowSlot(int slotIndex) {
  // Only the slot's settings are wrapped in a panel memory, so ShowSlot takes the same FillFrom
  // path as remembered values.
  core::TPanelMemory memory;
  memory.Settings = env_.Workstation.Slot(slotIndex).Settings;
  ShowMemory(slotIndex, memory);
}

void THardwarePanel::ShowMemory(int slotIndex, const std::optional<core::TPanelMemory>& memory) {
  shownSlot_ = slotIndex;
  // filling_ stays set for the whole fill, so the edit handlers neither mark settings pending nor
  // write back into the slot. pending_ is cleared afterwards because the fields were loaded, not
  // edited.
  filling_ = true;
  lblTarget->setText(QString("MCA #%1").arg(slotIndex));
  if (memory)
    FillFrom(*memory);
  else
    FillEmpty(env_.Workstation.Slot(slotIndex).Settings.HvUnit);
  filling_ = false;
  pending_ = {};
  for (auto* button : {btbtnSetHV, btbtnSetThreshold, btnSetInput, btbtnSetGain, btbtnSetFine, btnSetST, btnSetNTE})
    button->setEnabled(false);
  // Signals fire only on an actual change, so the labels are recomputed explicitly in case the
  // gain controls kept their values.
  UpdateGainLabels();
}

void THardwarePanel::FillEmpty(int hvUnit) {
  // The bound is set before the fields are cleared; clear() empties the text each spin box shows.
  fltedtHV->setMaximum(hvUnit);
  for (QAbstractSpinBox* field :
       std::initializer_list<QAbstractSpinBox*>{fltedtHV, intedtThreshold, intedtRampValue, fltedtNTEV})
    field->clear();
  for (QComboBox* list : {cmbInput, cmbCoarseGain, cmbShaping})
    list->setCurrentIndex(0);
  intedtFineGain->setValue(intedtFineGain->minimum());
  chkRampHV->setChecked(false);
  chkZeroHV->setChecked(false);
}

void THardwarePanel::FillFrom(const core::TPanelMemory& memory) {
  const auto& s = memory.Settings;
  // Examples: NTEV 1200 with unit 2000 gives 1200, NTEV 0 gives 2000, and NTEV 3000 gives 2000.
  const double bound = s.NotToExceedVoltage > 0 ? std::min<double>(s.NotToExceedVoltage, s.HvUnit) : s.HvUnit;
  // Maxima are set before the values, so each value is checked against this slot's bound rather
  // than the previous slot's.
  fltedtHV->setMaximum(bound);
  fltedtNTEV->setMaximum(s.HvUnit);
  // The remembered texts win over the numbers where they hold one (a detector row's HV and NTEV).
  const auto number = [](const std::string& text, double otherwise) {
    // The text is trimmed before parsing, so " 850 " gives 850. A text that does not parse falls
    // back to the numeric setting.
    bool ok = false;
    const double value = QString::fromStdString(text).trimmed().toDouble(&ok);
    return ok ? value : otherwise;
  };
  // A remembered HV above the bound is clamped by the spin box; for example, text 1500 with bound
  // 1200 shows 1200.
  fltedtHV->setValue(number(memory.HighVoltageText, s.HighVoltage));
  fltedtNTEV->setValue(number(memory.NotToExceedText, s.NotToExceedVoltage));
  intedtThreshold->setValue(s.ThresholdMv);
  intedtOffset->setValue(s.Offset);
  intedtMinOffset->setValue(s.Offset);
  // Codes outside a list's range show its first or last entry; for example, coarse code 9 shows
  // entry 5.
  cmbInput->setCurrentIndex(std::clamp(s.InputPolarityCode, 0, 4));
  cmbCoarseGain->setCurrentIndex(std::clamp(s.CoarseGainCode, 0, 5));
  intedtFineGain->setValue(s.FineGainPosition);
  cmbShaping->setCurrentIndex(std::clamp(s.ShapingTimeCode, 0, 8));
  chkRampHV->setChecked(s.RampHv);
  intedtRampValue->setValue(s.RampValue);
  chkZeroHV->setChecked(s.ZeroHv);
}

TPanelValues THardwarePanel::CollectValues() const {
  TPanelValues v;
  v.HighVoltage = fltedtHV->value();
  // The current HV maximum travels with the values as HvUpperBound, so the operation sees the
  // bound that FillFrom or the NTE button set.
  v.HvUpperBound = fltedtHV->maximum();
  v.ThresholdMv = intedtThreshold->value();
  v.Offset = intedtOffset->value();
  v.MinimumOffset = intedtMinOffset->value();
  v.InputPolarityCode = cmbInput->currentIndex();
  v.CoarseGainCode = cmbCoarseGain->currentIndex();
  v.FineGainPosition = intedtFineGain->value();
  v.ShapingTimeCode = cmbShaping->currentIndex();
  v.Pending = pending_;
  return v;
}

void THardwarePanel::Run(THardwareOperation op) {
  setEnabled(false);  // one slot never receives two panel commands at once
  auto outcome = env_.Run(op, CollectValues());
  setEnabled(true);
  // On failure the fields and pending_ keep their edited state, so the same Set can be retried.
  // Only success rewrites them through ShowOutcome.
  if (!outcome) {
    env_.Prompts.Message(outcome.Message(), platform::PromptIcon::Error);
    return;
  }
  ShowOutcome(outcome.Value(), env_.TargetSlot());
}

Result<THardwareOutcome> THardwarePanel::SetHvTo(double hv) {
  {
    // The blocker stops valueChanged from calling MarkPending; the flag is set directly below
    // instead. The value is capped, so with a maximum of 1200 a request for 1500 sends 1200.
    const QSignalBlocker blocker(fltedtHV);
    fltedtHV->setValue(std::min(hv, fltedtHV->maximum()));
  }
  pending_.Hv = true;
  // Unlike Run, this neither disables the panel nor prompts on failure. The caller receives the
  // outcome, and only success is shown.
  auto outcome = env_.Run(THardwareOperation::SetHv, CollectValues());
  if (outcome) ShowOutcome(outcome.Value(), env_.TargetSlot());
  return outcome;
}

void THardwarePanel::QuickGain(int coarseCode, int finePosition) {
  {
    // Both gain controls change with signals blocked, so the pending flags and labels are set by
    // hand below. One SetCoarseGain run then carries both flags in its values.
    const QSignalBlocker b1(cmbCoarseGain), b2(intedtFineGain);
    cmbCoarseGain->setCurrentIndex(coarseCode);
    intedtFineGain->setValue(finePosition);
  }
  pending_.CoarseGain = true;
  pending_.FineGain = true;
  UpdateGainLabels();
  Run(THardwareOperation::SetCoarseGain);
}

void THardwarePanel::ShowOutcome(const THardwareOutcome& outcome, int slotIndex) {
  (void)slotIndex;
  const auto& p = outcome.Panel;
  // filling_ keeps MarkPending quiet while the outcome's values are written back. pending_ is then
  // taken from the outcome, and each Set button except NTE mirrors its flag.
  filling_ = true;
  fltedtHV->setValue(p.HighVoltage);
  intedtThreshold->setValue(p.ThresholdMv);
  intedtOffset->setValue(p.Offset);
  intedtMinOffset->setValue(p.MinimumOffset);
  cmbInput->setCurrentIndex(p.InputPolarityCode);
  cmbCoarseGain->setCurrentIndex(p.CoarseGainCode);
  intedtFineGain->setValue(p.FineGainPosition);
  cmbShaping->setCurrentIndex(p.ShapingTimeCode);
  filling_ = false;
  pending_ = p.Pending;
  btbtnSetHV->setEnabled(pending_.Hv);
  btbtnSetThreshold->setEnabled(pending_.Threshold);
  btnSetInput->setEnabled(pending_.Input);
  btbtnSetGain->setEnabled(pending_.CoarseGain);
  btbtnSetFine->setEnabled(pending_.FineGain);
  btnSetST->setEnabled(pending_.ShapingTime);
  // When the outcome has no fine-gain text, both labels are recomputed locally, replacing any
  // overall text just set from the outcome.
  if (!outcome.FineGainText.empty()) lblFineGain->setText(ToQString(outcome.FineGainText));
  if (!outcome.OverallGainText.empty()) lblOverallGain->setText(ToQString(outcome.OverallGainText));
  if (outcome.FineGainText.empty()) UpdateGainLabels();
}

void THardwarePanel::AdcResolutionClick(int adcCode) {
  // A failure is shown as an error prompt, and no panel state changes.
  if (const Status sent = env_.SetAdcResolution(adcCode); !sent)
    env_.Prompts.Message(sent.Message, platform::PromptIcon::Error);
}

void THardwarePanel::CorrectionBitsClick(int bits) {
  if (const Status sent = env_.SetCorrectionBits(bits); !sent)
    env_.Prompts.Message(sent.Message, platform::PromptIcon::Error);
}

void THardwarePanel::TwoByteToggled(bool on) {
  // On failure the box returns to its previous state with signals blocked, so the revert does not
  // send the opposite setting.
  if (const Status sent = env_.SetTwoByte(on); !sent) {
    const QSignalBlocker blocker(chkUse2byte);
    chkUse2byte->setChecked(!on);
  }
}

}  // namespace zelk::device::ui
