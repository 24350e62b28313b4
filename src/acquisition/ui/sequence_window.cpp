/*
 * Builds the multiple-spectra window as a top-level, always-on-top widget with two stacked panels:
 * the set-up fields, and the run panel, which starts hidden. The window keeps no series state.
 * LoadSettings fills the fields, Settings reads them back, and ShowSequence applies a
 * TSequenceView that decides which panel, texts and buttons show. Button presses and closing go to
 * the TActions callbacks, each called only if set; LockAndLoad and Closed receive the current
 * field values.
 */
#include "acquisition/ui/sequence_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelk::acquisition::ui {

TfrmSequence::TfrmSequence(TActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), actions_(std::move(actions)) {
  setObjectName("frmSequence");
  setWindowTitle("Multiple Sequential Spectra");
  auto* outer = new QVBoxLayout(this);

  pnlSetup = new QWidget(this);
  pnlSetup->setObjectName("pnlSetup");
  auto* setup = new QGridLayout(pnlSetup);
  spnCount = new QSpinBox(pnlSetup);
  spnCount->setObjectName("spnCount");
  // Count may be 0. The time range starts at 1 to match the one-second minimum that
  // SequenceSetupProblem checks, and both upper limits fit an int.
  spnCount->setRange(0, 999999);
  spnSeconds = new QSpinBox(pnlSetup);
  spnSeconds->setObjectName("spnSeconds");
  spnSeconds->setRange(1, 2147483647);
  auto* counts = new QHBoxLayout;
  counts->addWidget(new QLabel("Collect", pnlSetup));
  counts->addWidget(spnCount);
  counts->addWidget(new QLabel("spectra of", pnlSetup));
  counts->addWidget(spnSeconds);
  counts->addWidget(new QLabel("seconds each", pnlSetup));
  counts->addStretch();
  setup->addLayout(counts, 0, 0, 1, 2);
  chkContinuous = new QCheckBox("Sample Continuously", pnlSetup);
  chkContinuous->setObjectName("chkContinuous");
  // Continuous sampling makes the count irrelevant, so its field is disabled while the box is
  // checked.
  connect(chkContinuous, &QCheckBox::toggled, spnCount, [this](bool on) { spnCount->setEnabled(!on); });
  setup->addWidget(chkContinuous, 1, 0);
  auto* gap = new QHBoxLayout;
  chkGap = new QCheckBox("Gap between spectra of ", pnlSetup);
  chkGap->setObjectName("chkGap");
  spnGap = new QSpinBox(pnlSetup);
  spnGap->setObjectName("spnGap");
  // The gap field starts disabled and from then on follows its check box.
  spnGap->setRange(0, 2147483647);
  spnGap->setEnabled(false);
  connect(chkGap, &QCheckBox::toggled, spnGap, &QWidget::setEnabled);
  gap->addWidget(chkGap);
  gap->addWidget(spnGap);
  gap->addWidget(new QLabel("seconds", pnlSetup));
  gap->addStretch();
  setup->addLayout(gap, 2, 0, 1, 2);
  setup->addWidget(new QLabel("Sample Descripti&on (saved with each spectrum file)", pnlSetup), 3, 0, 1, 2);
  edtDescription = new QLineEdit(pnlSetup);
  edtDescription->setObjectName("edtDescription");
  setup->addWidget(edtDescription, 4, 0, 1, 2);
  setup->addWidget(new QLabel("Filenames consist of this base name followed by a sequence number or letter:", pnlSetup),
                   5, 0, 1, 2);
  edtBaseName = new QLineEdit(pnlSetup);
  edtBaseName->setObjectName("edtBaseName");
  setup->addWidget(edtBaseName, 6, 0);
  auto* kinds = new QHBoxLayout;
  // Both radio buttons share a parent, so checking one unchecks the other.
  rdoNumbers = new QRadioButton("Numbers", pnlSetup);
  rdoNumbers->setObjectName("rdoNumbers");
  rdoLetters = new QRadioButton("Letters", pnlSetup);
  rdoLetters->setObjectName("rdoLetters");
  kinds->addWidget(rdoNumbers);
  kinds->addWidget(rdoLetters);
  setup->addLayout(kinds, 6, 1);
  auto* save = new QHBoxLayout;
  save->addWidget(new QLabel("Save", pnlSetup));
  cmbSave = new QComboBox(pnlSetup);
  cmbSave->setObjectName("cmbSave");
  // The item order must match TSequenceSave (SpectrumFile, SimpleRoiReport, Both), because the
  // index is cast to and from that enum.
  cmbSave->addItems({"Spectrum File", "Simple ROI Report", "Both"});
  save->addWidget(cmbSave);
  save->addStretch();
  setup->addLayout(save, 7, 0, 1, 2);
  auto* note = new QLabel("Note:  Pre-existing files with identical names will be overwritten without warning!", pnlSetup);
  note->setWordWrap(true);
  setup->addWidget(note, 8, 0, 1, 2);
  auto* setupButtons = new QHBoxLayout;
  btnLockAndLoad = new QPushButton("Lock 'n' Load", pnlSetup);
  btnLockAndLoad->setObjectName("btnLockAndLoad");
  btnSetupClose = new QPushButton("Cancel/Close", pnlSetup);
  btnSetupClose->setObjectName("btnSetupClose");
  setupButtons->addStretch();
  setupButtons->addWidget(btnLockAndLoad);
  setupButtons->addWidget(btnSetupClose);
  setup->addLayout(setupButtons, 9, 0, 1, 2);
  outer->addWidget(pnlSetup);

  pnlRun = new QWidget(this);
  pnlRun->setObjectName("pnlRun");
  auto* run = new QVBoxLayout(pnlRun);
  lblMessage = new QLabel(pnlRun);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->setMinimumWidth(380);
  run->addWidget(lblMessage);
  pnlTime = new QWidget(pnlRun);
  pnlTime->setObjectName("pnlTime");
  auto* time = new QHBoxLayout(pnlTime);
  time->addWidget(new QLabel("Approx.", pnlTime));
  lblTimeLeft = new QLabel("0", pnlTime);
  lblTimeLeft->setObjectName("lblTimeLeft");
  time->addWidget(lblTimeLeft);
  // The text is built from the view's data and size because a string_view need not end in a null
  // character.
  lblTimeText = new QLabel(QString::fromUtf8(kSequenceRemainingLabel.data(), kSequenceRemainingLabel.size()), pnlTime);
  lblTimeText->setObjectName("lblTimeText");
  time->addWidget(lblTimeText);
  time->addStretch();
  run->addWidget(pnlTime);
  auto* runButtons = new QHBoxLayout;
  btnGo = new QPushButton("Go!", pnlRun);
  btnGo->setObjectName("btnGo");
  btnStop = new QPushButton("Stop!", pnlRun);
  btnStop->setObjectName("btnStop");
  btnRunClose = new QPushButton("Cancel/Close", pnlRun);
  btnRunClose->setObjectName("btnRunClose");
  runButtons->addStretch();
  runButtons->addWidget(btnGo);
  runButtons->addWidget(btnStop);
  runButtons->addWidget(btnRunClose);
  run->addLayout(runButtons);
  outer->addWidget(pnlRun);
  // Only the set-up panel shows until ShowSequence receives a view with Loaded set.
  pnlRun->hide();

  // The settings are passed as the fields stand; nothing here checks them before the callback.
  connect(btnLockAndLoad, &QPushButton::clicked, this, [this] {
    if (actions_.LockAndLoad)
      actions_.LockAndLoad(Settings());
  });
  connect(btnGo, &QPushButton::clicked, this, [this] {
    if (actions_.Go)
      actions_.Go();
  });
  connect(btnStop, &QPushButton::clicked, this, [this] {
    if (actions_.Stop)
      actions_.Stop();
  });
  // Both close buttons go through QWidget::close, so they end in closeEvent and report the
  // settings just as a title-bar close does.
  connect(btnSetupClose, &QPushButton::clicked, this, &QWidget::close);
  connect(btnRunClose, &QPushButton::clicked, this, &QWidget::close);
}

void TfrmSequence::LoadSettings(const TSequenceSettings& s) {
  spnCount->setValue(s.Count);
  spnSeconds->setValue(s.Seconds);
  chkGap->setChecked(s.UseGap);
  spnGap->setValue(s.GapSeconds);
  // Set explicitly because setChecked emits toggled only on a change. If the box already matched,
  // the connected handler would not update the field.
  spnGap->setEnabled(s.UseGap);
  edtDescription->setText(QString::fromStdString(s.Description));
  edtBaseName->setText(QString::fromStdString(s.BaseName));
  // Both buttons are set so the pair is correct whichever one was checked before.
  rdoLetters->setChecked(s.UseLetters);
  rdoNumbers->setChecked(!s.UseLetters);
  chkContinuous->setChecked(s.Continuous);
  // The enum value is used directly as the combo index.
  cmbSave->setCurrentIndex(static_cast<int>(s.SaveWhat));
}

TSequenceSettings TfrmSequence::Settings() const {
  TSequenceSettings s;
  s.Count = spnCount->value();
  s.Seconds = spnSeconds->value();
  s.UseGap = chkGap->isChecked();
  s.GapSeconds = spnGap->value();
  s.Description = edtDescription->text().toStdString();
  s.BaseName = edtBaseName->text().toStdString();
  s.UseLetters = rdoLetters->isChecked();
  s.Continuous = chkContinuous->isChecked();
  s.SaveWhat = static_cast<TSequenceSave>(cmbSave->currentIndex());
  return s;
}

void TfrmSequence::ShowSequence(const TSequenceView& view) {
  // Exactly one panel shows: set-up before Lock 'n' Load, run after it.
  pnlSetup->setVisible(!view.Loaded);
  pnlRun->setVisible(view.Loaded);
  lblMessage->setText(QString::fromStdString(view.Message));
  btnGo->setVisible(view.GoVisible);
  btnStop->setVisible(view.StopVisible);
  btnRunClose->setVisible(view.CloseVisible);
  pnlTime->setVisible(view.TimeVisible);
  lblTimeLeft->setText(QString::number(view.TimeLeft));
  lblTimeText->setText(QString::fromStdString(view.TimeLabel));
  // Focus moves to Go whenever it shows, so the keyboard can start the series at once.
  if (view.GoVisible)
    btnGo->setFocus();
}

// Closing is never refused. The settings are reported first, then the event is accepted, even
// while a series runs.
void TfrmSequence::closeEvent(QCloseEvent* event) {
  if (actions_.Closed)
    actions_.Closed(Settings());
  event->accept();
}

} // namespace zelk::acquisition::ui
