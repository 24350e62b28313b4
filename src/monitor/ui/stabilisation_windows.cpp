/*
 * Builds the three gain-stabilisation windows. The setup dialog is modal: Edit loads the settings,
 * runs exec and returns the edited values only when OK is pressed. It keeps Cancel disabled from
 * each Load until the user changes a field. The fine-tuning window is application-modal and holds
 * no state of its own; list picks and buttons go straight to its Services callbacks, and Show
 * redraws it from a View with the list signals blocked. The message window shows the lines it is
 * given and reports each close to its callback.
 */
#include "monitor/ui/stabilisation_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelk::monitor::ui {

namespace {
// Every spin box starts at 0 and runs to the given maximum inclusive.
QSpinBox* Spin(QWidget* parent, int max, const char* name) {
  auto* s = new QSpinBox(parent);
  s->setRange(0, max);
  s->setObjectName(name);
  s->setMinimumWidth(90);
  return s;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
} // namespace

// ---- "Gain Stabilization Setup"

TfrmGainStabSetup::TfrmGainStabSetup(std::function<void(bool)> showTarget, QWidget* parent)
    : QDialog(parent), showTarget_(std::move(showTarget)) {
  setWindowTitle("Gain Stabilization Setup");
  setObjectName("frmGainStabSetup");
  setModal(true);
  auto* outer = new QVBoxLayout(this);
  chkAutoStab = new QCheckBox("Perform Automatic Background Gain Stabilization", this);
  chkAutoStab->setObjectName("chkAutoStab");
  outer->addWidget(chkAutoStab);
  auto* grid = new QGridLayout();
  intedtTarget = Spin(this, kMaxStabChannel, "intedtGSTargetChn");
  intedtPlusMinus = Spin(this, kMaxStabChannel, "intedtGSPlusMinus");
  intedtTargetSum = Spin(this, kMaxStabSum, "intedtGSTargetSum");
  intedtImbalance = Spin(this, kMaxStabImbalancePct, "intedtGSImbal");
  // Each row places a right-aligned prompt in column 0, the field in column 1 and its unit in
  // column 2.
  const auto row = [&](int r, const char* before, QSpinBox* field, const char* after) {
    grid->addWidget(new QLabel(before, this), r, 0, Qt::AlignRight);
    grid->addWidget(field, r, 1);
    grid->addWidget(new QLabel(after, this), r, 2);
  };
  row(0, "Stabilization peak should be kept at channel ", intedtTarget, "");
  row(1, "Compare sums of \u00B1", intedtPlusMinus, "channels");
  row(2, "Check position when sum > ", intedtTargetSum, "counts");
  row(3, "Adjust fine gain when imbalance >", intedtImbalance, "%");
  outer->addLayout(grid);
  chkShow = new QCheckBox("Show", this);
  chkShow->setObjectName("chkShowTarget");
  chkShow->setToolTip("Mark the stabilization channel on the spectrum");
  outer->addWidget(chkShow);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Edits to the auto checkbox and the four spin boxes go through Changed. chkShow does not: it
  // calls showTarget_ at once, so the spectrum mark follows the box before OK is pressed, and
  // toggling it never enables Cancel.
  connect(chkAutoStab, &QCheckBox::toggled, this, [this] { Changed(); });
  for (QSpinBox* s : {intedtTarget, intedtPlusMinus, intedtTargetSum, intedtImbalance})
    connect(s, &QSpinBox::valueChanged, this, [this] { Changed(); });
  connect(chkShow, &QCheckBox::toggled, this, [this](bool on) {
    if (showTarget_)
      showTarget_(on);
  });
}

// setChecked and setValue in Load emit the same signals as user edits, and loading_ keeps them
// from enabling Cancel.
void TfrmGainStabSetup::Changed() {
  if (!loading_)
    btnCancel->setEnabled(true);
}

void TfrmGainStabSetup::Load(const TGainStabSettings& s, bool showTarget) {
  loading_ = true;
  chkAutoStab->setChecked(s.AutoStab);
  intedtTarget->setValue(s.TargetChannel);
  intedtPlusMinus->setValue(s.PlusMinus);
  intedtTargetSum->setValue(s.TargetSum);
  intedtImbalance->setValue(s.ImbalancePct);
  {
    // Blocked so that loading the box does not call showTarget_; only a user toggle reports the
    // mark.
    const QSignalBlocker block(chkShow);
    chkShow->setChecked(showTarget);
  }
  loading_ = false;
  // Disabled after every Load, so Cancel becomes available only once the user has changed one of
  // the five connected fields.
  btnCancel->setEnabled(false);
}

// Aggregate initialisation follows TGainStabSettings' member order, so the order here must match
// that order.
TGainStabSettings TfrmGainStabSetup::Settings() const {
  return {chkAutoStab->isChecked(), intedtTarget->value(), intedtPlusMinus->value(), intedtTargetSum->value(),
          intedtImbalance->value()};
}

bool TfrmGainStabSetup::CancelEnabled() const {
  return btnCancel->isEnabled();
}

// Returns nullopt for any result other than Accepted, such as a closed window; chkShow changes are
// reported through showTarget_ and are not part of the returned value.
std::optional<TGainStabSettings> TfrmGainStabSetup::Edit(const TGainStabSettings& settings, bool showTarget) {
  Load(settings, showTarget);
  if (exec() != QDialog::Accepted)
    return std::nullopt;
  return Settings();
}

// ---- "Fine Tuning"

TfrmFineTune::TfrmFineTune(Services services, QWidget* parent) : QDialog(parent), services_(std::move(services)) {
  setWindowTitle("Fine Tuning");
  setObjectName("frmFineTune");
  // The main window is disabled while this window exists.
  setWindowModality(Qt::ApplicationModal);
  auto* outer = new QVBoxLayout(this);
  lblInstruction = new QLabel(this);
  lblInstruction->setObjectName("lblInstruction");
  outer->addWidget(lblInstruction);
  auto* lists = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  left->addWidget(new QLabel("Isotope", this));
  lstNuclides = new QListWidget(this);
  lstNuclides->setObjectName("lstNuclides");
  left->addWidget(lstNuclides);
  auto* right = new QVBoxLayout();
  right->addWidget(new QLabel("Energy (keV)", this));
  lstLines = new QListWidget(this);
  lstLines->setObjectName("lstLines");
  right->addWidget(lstLines);
  lists->addLayout(left);
  lists->addLayout(right);
  outer->addLayout(lists);
  auto* buttons = new QHBoxLayout();
  btnFineTune = new QPushButton("&Fine Tune", this);
  btnFineTune->setObjectName("btnFineTune");
  btnCancel = new QPushButton("&Cancel", this);
  btnCancel->setObjectName("btnCancel");
  buttons->addStretch();
  buttons->addWidget(btnFineTune);
  buttons->addWidget(btnCancel);
  outer->addLayout(buttons);
  resize(380, 320);
  // Because Show blocks these signals, only selections the user makes are forwarded; an emptied
  // list forwards an empty text.
  connect(lstNuclides, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (services_.SelectNuclide)
      services_.SelectNuclide(text.toStdString());
  });
  connect(lstLines, &QListWidget::currentTextChanged, this, [this](const QString& text) {
    if (services_.SelectLine)
      services_.SelectLine(text.toStdString());
  });
  connect(btnFineTune, &QPushButton::clicked, this, [this] {
    if (services_.FineTune)
      services_.FineTune();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    if (services_.Cancel)
      services_.Cancel();
  });
}

// Both blockers last for the whole method, so clearing, refilling or reselecting the lists never
// calls the Select callbacks.
void TfrmFineTune::Show(const View& view) {
  const QSignalBlocker blockNuclides(lstNuclides);
  const QSignalBlocker blockLines(lstLines);
  lblInstruction->setText(Q(view.Label));
  const auto fill = [](QListWidget* list, const std::vector<std::string>& items, const std::string& current) {
    QStringList texts;
    for (const auto& item : items)
      texts << Q(item);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
      shown << list->item(i)->text();
    // An unchanged list is left as it is rather than cleared and rebuilt on every Show.
    if (shown != texts) {
      list->clear();
      list->addItems(texts);
    }
    const auto found = list->findItems(Q(current), Qt::MatchExactly);
    // No current item when the wanted text is empty or absent; with duplicate texts the first
    // match is chosen.
    list->setCurrentItem(current.empty() || found.isEmpty() ? nullptr : found.front());
  };
  fill(lstNuclides, view.Nuclides, view.Nuclide);
  fill(lstLines, view.Lines, view.Line);
  btnFineTune->setEnabled(view.FineTuneEnabled);
}

// closingFromLogic_ is true only around this hide, and closeEvent skips Closed while it is set.
void TfrmFineTune::HideFromLogic() {
  closingFromLogic_ = true;
  hide();
  closingFromLogic_ = false;
}

void TfrmFineTune::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  if (!closingFromLogic_ && services_.Closed)
    services_.Closed();
}

// QDialog::reject is not called, so Escape does not hide the window here; it only reports Closed
// and leaves the response to the receiver.
void TfrmFineTune::reject() {
  if (services_.Closed)
    services_.Closed();
}

// ---- the debug log

TfrmStabDebug::TfrmStabDebug(std::function<void()> closed, QWidget* parent)
    : QDialog(parent), closed_(std::move(closed)) {
  setWindowTitle("Auto Gain Stabilization Messages");
  setObjectName("frmStabDebug");
  auto* outer = new QVBoxLayout(this);
  memStab = new QPlainTextEdit(this);
  memStab->setObjectName("memStab");
  memStab->setReadOnly(true);
  outer->addWidget(memStab);
  resize(420, 360);
}

// Each line gets a trailing newline; when the text matches what is already shown, the method
// returns early so the user's scroll position is kept.
void TfrmStabDebug::Show(const std::vector<std::string>& lines) {
  QString text;
  for (const auto& line : lines)
    text += Q(line) + '\n';
  if (memStab->toPlainText() == text)
    return;
  memStab->setPlainText(text);
  // After a change, the view jumps to the newest line at the bottom.
  memStab->verticalScrollBar()->setValue(memStab->verticalScrollBar()->maximum());
}

void TfrmStabDebug::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  // Runs after the base close handling for each close event the window receives.
  if (closed_)
    closed_();
}

} // namespace zelk::monitor::ui
