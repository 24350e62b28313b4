/*
 * Builds the four detector dialogs of an analyser slot with Qt widgets and routes list and button
 * events to the detector-table functions and to the environment's callbacks. Each dialog keeps its
 * own TDetectorWindowEnv. The Workstation it references is the shared state: selections, added
 * rows and deleted rows go straight into that slot's Detectors. The selection window opens the add
 * window as a child and wraps TableChanged so that its own list is rebuilt before the program
 * hears of the change. Failures come back as Status values or result messages and are shown
 * through Prompts.
 */
#include "device/ui/detector_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "device/detector_table.h"
#include "platform/qt/qt_platform.h"

namespace zelk::device::ui {

using platform::FromQString;
using platform::ToQString;
namespace col = core::detector_column;

QValidator::State TDetectorNameValidator::validate(QString& input, int& pos) const {
  (void)pos;
  // The whole edited text is checked on every keystroke or paste. Invalid makes the line edit
  // refuse the change and keep its previous text, so the beep sounds once for each refused edit.
  if (!HasRefusedNameCharacters(FromQString(input)))
    return Acceptable;
  sound_.Beep();
  return Invalid;
}

namespace {

void ShowFailure(platform::Prompts& prompts, const std::string& message) {
  // Refusals are shown with the information icon, not as errors.
  prompts.Message(message, platform::PromptIcon::Information);
}

QLineEdit* NumberEdit(QWidget* parent, QValidator* validator) {
  auto* edit = new QLineEdit(parent);
  // The edit becomes the validator's parent, so the validator is deleted with the edit.
  // setValidator alone does not take ownership.
  validator->setParent(edit);
  edit->setValidator(validator);
  return edit;
}

QDoubleValidator* RealRange(double low, double high) {
  // One decimal place. With the C locale set below, "12.5" is accepted and "12,5" is refused,
  // whatever the system locale is.
  auto* v = new QDoubleValidator(low, high, 1);
  v->setNotation(QDoubleValidator::StandardNotation);
  v->setLocale(QLocale::c()); // files and the logic read '.'
  return v;
}

bool RadNetAcquisition(const core::TWorkstation& ws) {
  const auto& o = ws.Settings.Options;
  // Only RadNet mode with an acquisition mode other than None counts. It makes the selection
  // window confirm on its own and hide while it does.
  return o.RadNetMode && o.RadNetAcqMode != core::TRadNetAcqMode::None;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Select Detector

TfrmSelectDetector::TfrmSelectDetector(TDetectorWindowEnv env, int slot, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), slot_(std::clamp(slot, 1, core::kSlotCount)) {
  setObjectName("frmSelectDetector");
  setWindowTitle("Select Detector");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  lstDetectors = new QListWidget(this);
  lstDetectors->setMinimumWidth(460);
  layout->addWidget(lstDetectors);
  auto* buttons = new QHBoxLayout;
  btnUse = new QPushButton("Use this detector", this);
  btnAdd = new QPushButton("Add new detector...", this);
  btnCancel = new QPushButton("&Cancel/Close", this);
  for (auto* b : {btnUse, btnAdd, btnCancel})
    buttons->addWidget(b);
  layout->addLayout(buttons);
  // Use stays disabled until a row is current. RebuildList, lstDetectorsClick and btnAddClick keep
  // it in step with the list.
  btnUse->setEnabled(false);
  btnUse->setDefault(true);

  connect(lstDetectors, &QListWidget::currentRowChanged, this, &TfrmSelectDetector::lstDetectorsClick);
  connect(btnUse, &QPushButton::clicked, this, &TfrmSelectDetector::btnUseClick);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmSelectDetector::btnAddClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmSelectDetector::btnCancelClick);

  tmrRadNet = new QTimer(this);
  tmrRadNet->setSingleShot(true);
  tmrRadNet->setInterval(100);
  // Execute starts this one-shot 100 ms timer before exec(), so it fires once the window's event
  // loop runs and confirms the current detector without the operator. With no row selected it does
  // nothing.
  connect(tmrRadNet, &QTimer::timeout, this, [this] {
    if (btnUse->isEnabled())
      btnUseClick();
  });
}

int TfrmSelectDetector::Execute() {
  auto& slot = env_.Workstation.Slot(slot_);
  const int r = slot.SelectedDetector;
  const bool hasSerial = r >= 0 && r < static_cast<int>(slot.Detectors.size()) &&
                         !slot.Detectors[static_cast<std::size_t>(r)].Text(col::kSerialNumber).empty();
  // A stored selection that is out of range or has no serial number leaves no usable detector. The
  // operator is told and sent to the add window before the list is ever shown.
  if (!hasSerial) {
    env_.Prompts.Message(DetectorMustBeEnteredMessage(slot_), platform::PromptIcon::Information);
    btnAddClick();
  }
  // Caption and list are built after the add window has closed, so a detector added there is
  // already listed.
  setWindowTitle(ToQString(SelectDetectorCaption(env_.AnalyserName, slot)));
  RebuildList();
  if (RadNetAcquisition(env_.Workstation))
    tmrRadNet->start();
  return exec();
}

void TfrmSelectDetector::SetAddEnabled(bool enabled) {
  btnAdd->setEnabled(enabled);
}

void TfrmSelectDetector::RebuildList() {
  const auto& slot = env_.Workstation.Slot(slot_);
  // Signals are blocked while the list is refilled, so clear() and setCurrentRow() cannot reach
  // lstDetectorsClick and overwrite the slot's selection.
  const QSignalBlocker blocker(lstDetectors);
  lstDetectors->clear();
  for (const auto& caption : SelectionCaptions(slot.Detectors))
    lstDetectors->addItem(ToQString(caption));
  const int selected = slot.SelectedDetector;
  // A stored selection beyond the list leaves no row current after clear(), and Use then stays
  // disabled.
  if (selected >= 0 && selected < lstDetectors->count())
    lstDetectors->setCurrentRow(selected);
  btnUse->setEnabled(lstDetectors->currentRow() >= 0);
}

void TfrmSelectDetector::lstDetectorsClick(int row) {
  if (row < 0) {
    btnUse->setEnabled(false);
    return;
  }
  // Each row the operator picks is written into the slot at once. Cancelling does not undo it, and
  // done() stores the current row again in any case.
  ChooseDetectorRow(env_.Workstation.Slot(slot_), row);
  btnUse->setEnabled(true);
}

void TfrmSelectDetector::btnUseClick() {
  // During RadNet acquisition the window is hidden before confirming, so the automatic
  // confirmation runs without it on screen.
  if (RadNetAcquisition(env_.Workstation))
    hide();
  setCursor(Qt::WaitCursor);
  // The settings go out with paced waits: a second press meanwhile must not start a second confirmation.
  const bool addWasEnabled = btnAdd->isEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{lstDetectors, btnUse, btnAdd, btnCancel}) w->setEnabled(false);
  // Without a Confirm callback the chosen detector counts as confirmed.
  const Status confirmed = env_.Confirm ? env_.Confirm(slot_) : Status::Success();
  for (QWidget* w : std::initializer_list<QWidget*>{lstDetectors, btnUse, btnCancel}) w->setEnabled(true);
  // Add returns to its earlier state instead of being enabled, so a window opened with Add
  // disabled keeps it disabled.
  btnAdd->setEnabled(addWasEnabled);
  unsetCursor();
  // On failure the window stays open on the same row, so the operator can retry or choose another
  // detector.
  if (!confirmed) {
    ShowFailure(env_.Prompts, confirmed.Message);
    return;
  }
  // For slot 1 a confirmed detector re-enables Add before the window closes.
  if (slot_ == 1)
    btnAdd->setEnabled(true);
  accept();
}

void TfrmSelectDetector::btnAddClick() {
  // The selection window's own controls, not the dialog: a disabled parent would disable the add window too.
  const bool addWasEnabled = btnAdd->isEnabled();
  for (QWidget* w : std::initializer_list<QWidget*>{lstDetectors, btnUse, btnAdd, btnCancel})
    w->setEnabled(false);
  // The add window gets a copy of the environment whose TableChanged first rebuilds this list when
  // its own slot changed and then calls the program's callback. Without the wrapper this window
  // would go on showing the old table.
  TDetectorWindowEnv addEnv = env_;
  const auto outer = env_.TableChanged;
  addEnv.TableChanged = [this, outer](int slot) {
    if (slot == slot_)
      RebuildList();
    if (outer)
      outer(slot);
  };
  // It lives on the stack with this window as parent. exec() returns only once it is accepted or
  // cancelled.
  TfrmAddDetector add(addEnv, slot_, this);
  add.exec();
  lstDetectors->setEnabled(true);
  btnCancel->setEnabled(true);
  btnAdd->setEnabled(addWasEnabled);
  // Use follows whatever row is current after the add window's changes may have rebuilt the list.
  btnUse->setEnabled(lstDetectors->currentRow() >= 0);
}

void TfrmSelectDetector::btnCancelClick() {
  reject();
}

// Every way of closing passes through here: Use (accept), Cancel, Escape and the close box. The
// timer stop, the stored row and the table write therefore happen in each case.
void TfrmSelectDetector::done(int result) {
  // Stopping the timer keeps a pending RadNet confirmation from firing after the window has gone.
  tmrRadNet->stop();
  auto& ws = env_.Workstation;
  // "&Cancel/Close", Escape or the window's close box during start-up: the program cannot go on.
  if (result == QDialog::Rejected && ws.StartingUp)
    endProgram_ = true;
  auto& slot = ws.Slot(slot_);
  // The current row is stored even after a cancel; -1 is passed on when no row is current.
  StoreSelectedRow(slot, lstDetectors->currentRow());
  // Nothing is written during start-up or when offline. Otherwise the table is saved under the
  // slot's serial number, and a write failure is shown as an error without keeping the window
  // open.
  if (!ws.StartingUp && !ws.Offline()) {
    if (const Status written = WriteDetectorTable(ws.Paths.CalFiles, slot.SerialNumber, slot.Detectors); !written)
      env_.Prompts.Message(written.Message, platform::PromptIcon::Error);
  }
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Add New Detector

TfrmAddDetector::TfrmAddDetector(TDetectorWindowEnv env, int slot, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), slot_(AddTargetSlot(slot)) {
  setObjectName("frmAddDetector");
  setWindowTitle("Add New Detector");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  cmbBaseOn = new QComboBox(this);
  form->addRow("&Base new detector on", cmbBaseOn);
  // Each of the three text fields gets its own name validator, owned by its edit, so the refused
  // characters can be typed into none of them.
  const auto nameEdit = [this] {
    auto* edit = new QLineEdit(this);
    edit->setValidator(new TDetectorNameValidator(env_.Sound, edit));
    return edit;
  };
  edtDetector = nameEdit();
  edtSerialNumber = nameEdit();
  edtDescription = nameEdit();
  form->addRow("Manufacturer and Model (*):", edtDetector);
  form->addRow("Serial Number (*):", edtSerialNumber);
  form->addRow("Description (*):", edtDescription);

  auto* cable = new QWidget(this);
  auto* cableLayout = new QHBoxLayout(cable);
  cableLayout->setContentsMargins(0, 0, 0, 0);
  edtCableLength = NumberEdit(cable, RealRange(0, 1e6));
  cmbCableUnits = new QComboBox(cable);
  for (const auto& unit : core::CableLengthUnits())
    cmbCableUnits->addItem(ToQString(unit));
  cableLayout->addWidget(edtCableLength);
  cableLayout->addWidget(cmbCableUnits);
  form->addRow("Cable Length (*):", cable);

  cmbInput = new QComboBox(this);
  for (int code = 0; code < core::kInputPolarityCodeCount; ++code)
    cmbInput->addItem(ToQString(core::InputPolarityText(code)));
  form->addRow("Input:", cmbInput);
  edtHV = NumberEdit(this, RealRange(0, kAddMaxHighVoltage));
  form->addRow("High Voltage (V):", edtHV);
  edtNTEV = NumberEdit(this, RealRange(0, kAddMaxHighVoltage));
  form->addRow("\"Not to Exceed\" Voltage (V):", edtNTEV);
  cmbCoarseGain = new QComboBox(this);
  // Codes are added from 0 upward so that a combo's index equals its code. ShowFields and Fields
  // rely on this for every combo except the cable units, which go by text.
  for (int code = 0; code <= 5; ++code)
    cmbCoarseGain->addItem(ToQString(core::CoarseGainText(code)));
  form->addRow("Coarse Gain:", cmbCoarseGain);
  intedtFineGain = new QSpinBox(this);
  intedtFineGain->setRange(0, 255);
  lblFineGain = new QLabel(this);
  lblOverallGain = new QLabel(this);
  auto* gains = new QWidget(this);
  auto* gainsLayout = new QHBoxLayout(gains);
  gainsLayout->setContentsMargins(0, 0, 0, 0);
  gainsLayout->addWidget(intedtFineGain);
  gainsLayout->addWidget(lblFineGain);
  gainsLayout->addWidget(lblOverallGain);
  form->addRow("Fine Gain:", gains);
  cmbShaping = new QComboBox(this);
  for (int code = 0; code < core::kShapingTimeCodeCount; ++code)
    cmbShaping->addItem(ToQString(core::ShapingTimeText(code)));
  form->addRow("Shaping Time:", cmbShaping);
  edtThreshold = NumberEdit(this, new QIntValidator(0, kAddMaxThresholdMv));
  form->addRow("Threshold (mV):", edtThreshold);
  cmbChannels = new QComboBox(this);
  for (int code = 0; code <= 4; ++code)
    cmbChannels->addItem(ToQString(core::AdcChannelsText(code)));
  form->addRow("ADC Channels (*):", cmbChannels);
  chkZeroHV = new QCheckBox("Zero HV when inactive", this);
  form->addRow(chkZeroHV);
  auto* ramp = new QWidget(this);
  auto* rampLayout = new QHBoxLayout(ramp);
  rampLayout->setContentsMargins(0, 0, 0, 0);
  chkRampHV = new QCheckBox("Ramp HV at", ramp);
  intedtRampValue = new QSpinBox(ramp);
  intedtRampValue->setRange(kMinRampValue, kMaxRampValue);
  rampLayout->addWidget(chkRampHV);
  rampLayout->addWidget(intedtRampValue);
  rampLayout->addWidget(new QLabel("seconds per 100 V", ramp));
  form->addRow(ramp);

  layout->addWidget(new QLabel(ToQString(std::string(kAddDetectorNote)), this));
  auto* buttons = new QHBoxLayout;
  btnAdd = new QPushButton("&Add", this);
  btnCancel = new QPushButton("&Cancel", this);
  buttons->addStretch();
  buttons->addWidget(btnAdd);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  // Either gain control redraws both labels, because the overall gain depends on coarse and fine
  // gain together.
  connect(cmbCoarseGain, &QComboBox::currentIndexChanged, this, [this] { UpdateGainLabels(); });
  connect(intedtFineGain, &QSpinBox::valueChanged, this, [this] { UpdateGainLabels(); });
  // activated fires only on the operator's choice, not on the setCurrentIndex calls in
  // RebuildBaseList and btnAddClick. Rebuilding the list therefore does not reload the fields a
  // second time.
  connect(cmbBaseOn, &QComboBox::activated, this, &TfrmAddDetector::cmbBaseOnChange);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmAddDetector::btnAddClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The window starts with selection captions; btnAddClick rebuilds with add captions during
  // start-up.
  RebuildBaseList(false);
}

std::vector<core::TDetector>& TfrmAddDetector::Table() {
  auto& slot = env_.Workstation.Slot(slot_);
  // An empty table gets one default row first, so table.front() in RebuildBaseList always has a
  // row to read.
  if (slot.Detectors.empty())
    slot.Detectors.resize(1);
  return slot.Detectors;
}

void TfrmAddDetector::RebuildBaseList(bool addCaptions) {
  const auto& table = Table();
  cmbBaseOn->clear();
  // A table with no real detector offers only "Generic" and fills the fields from
  // GenericNewDetector instead of a row.
  if (IsDetectorTableEmpty(table)) {
    cmbBaseOn->addItem("Generic");
    cmbBaseOn->setCurrentIndex(0);
    ShowFields(GenericNewDetector());
    return;
  }
  for (const auto& caption : addCaptions ? AddDeleteCaptions(table) : SelectionCaptions(table))
    cmbBaseOn->addItem(ToQString(caption));
  cmbBaseOn->setCurrentIndex(0);
  // The fields start as a copy of the first row, matching the index 0 just selected.
  ShowFields(NewDetectorFromRow(table.front()));
}

void TfrmAddDetector::cmbBaseOnChange(int index) {
  const auto& table = Table();
  // An index the table does not cover leaves the fields as they are.
  if (index < 0 || index >= DetectorCount(table))
    return;
  ShowFields(NewDetectorFromRow(table[static_cast<std::size_t>(index)]));
}

void TfrmAddDetector::ShowFields(const TNewDetector& d) {
  edtDetector->setText(ToQString(d.Detector));
  edtSerialNumber->setText(ToQString(d.SerialNumber));
  edtDescription->setText(ToQString(d.Description));
  edtCableLength->setText(ToQString(d.CableLength));
  // A unit that is not in the list falls back to the first unit: findText returns -1, which is
  // raised to 0.
  cmbCableUnits->setCurrentIndex(std::max(0, cmbCableUnits->findText(ToQString(d.CableUnits))));
  cmbInput->setCurrentIndex(d.InputCode);
  edtHV->setText(ToQString(d.HighVoltage));
  edtNTEV->setText(ToQString(d.NotToExceed));
  cmbCoarseGain->setCurrentIndex(d.CoarseGainCode);
  intedtFineGain->setValue(d.FineGainPosition);
  cmbShaping->setCurrentIndex(d.ShapingTimeCode);
  edtThreshold->setText(ToQString(d.Threshold));
  cmbChannels->setCurrentIndex(d.AdcCode);
  chkZeroHV->setChecked(d.ZeroHv);
  chkRampHV->setChecked(d.RampHv);
  intedtRampValue->setValue(d.RampValue);
  // setValue and setCurrentIndex emit nothing when the value is unchanged, so the labels are
  // refreshed here in any case.
  UpdateGainLabels();
}

TNewDetector TfrmAddDetector::Fields() const {
  TNewDetector d;
  // Numbers stay text here. Whether they are acceptable is decided by AddDetector, and btnAddClick
  // shows its refusal.
  d.Detector = FromQString(edtDetector->text());
  d.SerialNumber = FromQString(edtSerialNumber->text());
  d.Description = FromQString(edtDescription->text());
  d.CableLength = FromQString(edtCableLength->text());
  d.CableUnits = FromQString(cmbCableUnits->currentText());
  d.InputCode = cmbInput->currentIndex();
  d.HighVoltage = FromQString(edtHV->text());
  d.NotToExceed = FromQString(edtNTEV->text());
  d.CoarseGainCode = cmbCoarseGain->currentIndex();
  d.FineGainPosition = intedtFineGain->value();
  d.ShapingTimeCode = cmbShaping->currentIndex();
  d.Threshold = FromQString(edtThreshold->text());
  d.AdcCode = cmbChannels->currentIndex();
  d.RampHv = chkRampHV->isChecked();
  d.RampValue = intedtRampValue->value();
  d.ZeroHv = chkZeroHV->isChecked();
  return d;
}

void TfrmAddDetector::UpdateGainLabels() {
  lblFineGain->setText(ToQString(core::FineGainText(intedtFineGain->value())));
  lblOverallGain->setText(ToQString(core::OverallGainText(cmbCoarseGain->currentIndex(), intedtFineGain->value())));
}

void TfrmAddDetector::btnAddClick() {
  auto& ws = env_.Workstation;
  auto& table = Table();
  auto added = AddDetector(table, Fields());
  // A refused detector keeps the window open with the fields as typed and shows the reason.
  if (!added) {
    ShowFailure(env_.Prompts, added.Message());
    return;
  }
  const auto& slot = ws.Slot(slot_);
  // The table of slot 1 is not written here, and nothing is written while offline. For the other
  // slots a write failure is reported, but the detector stays in the table.
  if (slot_ != 1 && !ws.Offline()) {
    if (const Status written = WriteDetectorTable(ws.Paths.CalFiles, slot.SerialNumber, table); !written)
      env_.Prompts.Message(written.Message, platform::PromptIcon::Error);
  }
  // The change is announced before the window's own list is rebuilt, so an open selection window
  // already lists the new row.
  if (env_.TableChanged)
    env_.TableChanged(slot_);
  RebuildBaseList(ws.StartingUp);
  // The combos go back to their first entry before the window closes.
  cmbCableUnits->setCurrentIndex(0);
  cmbInput->setCurrentIndex(0);
  cmbCoarseGain->setCurrentIndex(0);
  cmbChannels->setCurrentIndex(0);
  accept();
}

// ---------------------------------------------------------------------------------------------
// Delete Detector

TfrmDeleteDetector::TfrmDeleteDetector(TDetectorWindowEnv env, int slot, QWidget* parent)
    : QDialog(parent), env_(std::move(env)), slot_(std::clamp(slot, 1, core::kSlotCount)) {
  setObjectName("frmDeleteDetector");
  setWindowTitle("Delete Detector");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select Detector to Remove", this));
  lstDetectors = new QListWidget(this);
  lstDetectors->setMinimumWidth(460);
  layout->addWidget(lstDetectors);
  auto* form = new QFormLayout;
  // Every detail field is read-only and only mirrors the current list row.
  const auto field = [&](const char* label) {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    form->addRow(label, edit);
    return edit;
  };
  edtDetector = field("Manufacturer and Model:");
  edtSerialNumber = field("Serial Number:");
  edtDescription = field("Description:");
  edtCable = field("Cable Length:");
  edtHV = field("High Voltage (V):");
  edtNTEV = field("\"Not to Exceed\" Voltage (V):");
  edtChannels = field("ADC Channels:");
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  btnDelete = new QPushButton("&Delete Detector", this);
  btnDone = new QPushButton("Done", this);
  buttons->addStretch();
  buttons->addWidget(btnDelete);
  buttons->addWidget(btnDone);
  layout->addLayout(buttons);

  // Rows chosen by the operator refresh the details. RebuildList blocks this signal and calls
  // ShowRow itself afterwards.
  connect(lstDetectors, &QListWidget::currentRowChanged, this, &TfrmDeleteDetector::ShowRow);
  connect(btnDelete, &QPushButton::clicked, this, &TfrmDeleteDetector::btnDeleteClick);
  connect(btnDone, &QPushButton::clicked, this, &QDialog::accept);
  RebuildList();
}

void TfrmDeleteDetector::RebuildList() {
  const auto& slot = env_.Workstation.Slot(slot_);
  {
    const QSignalBlocker blocker(lstDetectors);
    lstDetectors->clear();
    for (const auto& caption : AddDeleteCaptions(slot.Detectors))
      lstDetectors->addItem(ToQString(caption));
    if (slot.SelectedDetector >= 0 && slot.SelectedDetector < lstDetectors->count())
      lstDetectors->setCurrentRow(slot.SelectedDetector);
  }
  // The blocker's scope has ended here, and the details are filled once, for the final current
  // row.
  ShowRow(lstDetectors->currentRow());
}

void TfrmDeleteDetector::ShowRow(int row) {
  const auto& table = env_.Workstation.Slot(slot_).Detectors;
  const core::TDetector shown =
      row >= 0 && row < DetectorCount(table) ? table[static_cast<std::size_t>(row)] : core::TDetector{};
  edtDetector->setText(ToQString(shown.Text(col::kDetector)));
  edtSerialNumber->setText(ToQString(shown.Text(col::kSerialNumber)));
  edtDescription->setText(ToQString(shown.Text(col::kDescription)));
  edtCable->setText(ToQString(shown.Text(col::kCableLength) + " " + shown.Text(col::kCableLengthUnits)));
  edtHV->setText(ToQString(shown.Text(col::kHighVoltage)));
  edtNTEV->setText(ToQString(shown.Text(col::kNotToExceedVoltage)));
  const auto code = shown.IntegerAt(col::kAdcChannels);
  // An ADC code that is not an integer shows as empty text.
  edtChannels->setText(ToQString(code ? core::AdcChannelsText(static_cast<int>(*code)) : std::string()));
  // Delete is possible only while a row is current.
  btnDelete->setEnabled(row >= 0);
}

void TfrmDeleteDetector::btnDeleteClick() {
  const int row = lstDetectors->currentRow();
  if (row < 0)
    return;
  const auto answer = env_.Prompts.Ask(std::string(kDeleteDetectorQuestion), platform::PromptButtons::YesNo,
                                       platform::PromptIcon::Question);
  // Anything but Yes leaves the table untouched.
  if (answer != platform::PromptAnswer::Yes)
    return;
  auto deleted = DeleteDetector(env_.Workstation.Slot(slot_), row);
  if (!deleted) {
    env_.Prompts.Message(deleted.Message(), platform::PromptIcon::Warning);
    // A refusal to delete the active detector closes the window after the warning. Other refusals
    // leave it open.
    if (deleted.Message() == kDeleteActiveDetectorMessage)
      accept();
    return;
  }
  // The change is announced first, so other windows of the slot rebuild before this one refreshes.
  if (env_.TableChanged)
    env_.TableChanged(slot_);
  env_.Prompts.Message(std::string(kDetectorDeletedMessage), platform::PromptIcon::Information);
  // The list is rebuilt from the slot's stored selection, not from the deleted row.
  RebuildList();
}

// ---------------------------------------------------------------------------------------------
// Detector Status

TfrmDetectorStatus::TfrmDetectorStatus(const core::TWorkstation& ws, std::function<TDetectorStatusInputs()> inputs,
                                       QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), ws_(ws), inputs_(std::move(inputs)) {
  setObjectName("frmDetectorStatus");
  setWindowTitle("Detector Status");
  auto* layout = new QVBoxLayout(this);
  memStatus = new QPlainTextEdit(this);
  memStatus->setReadOnly(true);
  memStatus->setMinimumSize(420, 240);
  layout->addWidget(memStatus);
  auto* buttons = new QHBoxLayout;
  btnUpdate = new QPushButton("&Update", this);
  btnClose = new QPushButton("&Close", this);
  buttons->addStretch();
  buttons->addWidget(btnUpdate);
  buttons->addWidget(btnClose);
  layout->addLayout(buttons);
  connect(btnUpdate, &QPushButton::clicked, this, &TfrmDetectorStatus::Refresh);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
  // The lines are filled once on creation; after that only "&Update" rebuilds them.
  Refresh();
}

void TfrmDetectorStatus::Refresh() {
  QStringList lines;
  // Without an inputs callback the lines are built from default inputs.
  for (const auto& line : DetectorStatusLines(ws_, inputs_ ? inputs_() : TDetectorStatusInputs{}))
    lines << ToQString(line);
  memStatus->setPlainText(lines.join('\n'));
}

QStringList TfrmDetectorStatus::Lines() const {
  return memStatus->toPlainText().split('\n');
}

void TfrmDetectorStatus::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Closed is emitted on every hide, including the close() of "&Close" and the close box, so the
  // main window re-enables its menu entry however the window goes away.
  emit Closed();
}

} // namespace zelk::device::ui
