/*
 * Builds the library editor's add windows and about window with Qt. The add-energy window only
 * collects text and closes by accept or reject; the caller reads its fields after exec returns.
 * The add-isotope window calls the editor's add function itself on "Add to Library" and stays open
 * only when that reports a duplicate abbreviation, so the operator can change it. Validators shape
 * the number fields' text; range and non-zero checks are left to the editor when adding. The about
 * window also serves as the welcome screen, which closes itself on a timer.
 */
#include "isoforge/ui/library_dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qt/qt_platform.h"

namespace zelk::isoforge::ui {

using platform::FromQString;
using platform::ToQString;

QLineEdit* NewNumberField(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  // The pattern must match the whole text: up to 7 digits, then optionally one '.' or ',' and up
  // to 9 digits. "1234567,5" passes and "12345678" is refused. Empty text is allowed. The
  // validator is a child of the field, so Qt deletes it with the field.
  field->setValidator(
      new QRegularExpressionValidator(QRegularExpression(R"(\d{0,7}([.,]\d{0,9})?)"), field));
  return field;
}

namespace {

QHBoxLayout* ButtonRow(QPushButton* add, QPushButton* cancel) {
  // The leading stretch pushes both buttons to the right edge.
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(add);
  row->addWidget(cancel);
  return row;
}

} // namespace

TfrmAddEnergy::TfrmAddEnergy(const QString& isotope, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Add Photon Energy Line");
  edtIsotope = new QLineEdit(isotope, this);
  // The isotope is fixed to the nuclide the caller passed in.
  edtIsotope->setReadOnly(true);
  fltedtEnergy = NewNumberField(this);
  fltedtYield = NewNumberField(this);
  edtComments = new QLineEdit(this);
  btnAdd = new QPushButton("Add to Library", this);
  btnCancel = new QPushButton("&Cancel", this);
  // Making Add the default lets Enter in any field trigger it.
  btnAdd->setDefault(true);
  auto* form = new QFormLayout;
  form->addRow("Isotope", edtIsotope);
  form->addRow("Energy (keV)", fltedtEnergy);
  form->addRow("Yield (%)", fltedtYield);
  form->addRow("Comments", edtComments);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(ButtonRow(btnAdd, btnCancel));
  // Add only closes the window. The caller's AddEnergy checks the values and shows any message.
  connect(btnAdd, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmAddIsotope::TfrmAddIsotope(std::function<TAddIsotopeResult(const TNewIsotope&)> add, QWidget* parent)
    : QDialog(parent), add_(std::move(add)) {
  setWindowTitle("Add New Isotope to Library");
  edtAbbreviation = new QLineEdit(this);
  edtElement = new QLineEdit(this);
  fltedtHalfLife = new QLineEdit(this);
  // Half life also accepts an exponent, e.g. "1.2e+3" or "5,3E-2". The digits before and after the
  // decimal mark are unlimited, and the exponent has at most three digits.
  fltedtHalfLife->setValidator(new QRegularExpressionValidator(
      QRegularExpression(R"(\d*([.,]\d*)?([eE][-+]?\d{0,3})?)"), fltedtHalfLife));
  cmbUnits = new QComboBox(this);
  // The empty first item leaves the unit unset until the operator picks one of kHalfLifeUnits.
  cmbUnits->addItem("");
  for (const char* unit : kHalfLifeUnits)
    cmbUnits->addItem(unit);
  fltedtEnergy = NewNumberField(this);
  fltedtYield = NewNumberField(this);
  edtComments = new QLineEdit(this);
  btnAdd = new QPushButton("Add to Library", this);
  btnCancel = new QPushButton("&Cancel", this);
  btnAdd->setDefault(true);
  auto* halfLife = new QHBoxLayout;
  halfLife->addWidget(fltedtHalfLife, 1);
  halfLife->addWidget(new QLabel("Units", this));
  halfLife->addWidget(cmbUnits);
  auto* form = new QFormLayout;
  form->addRow("Isotope Abbreviation", edtAbbreviation);
  form->addRow("Element Name", edtElement);
  form->addRow("Half Life", halfLife);
  form->addRow("Energy (keV)", fltedtEnergy);
  form->addRow("Yield (%)", fltedtYield);
  form->addRow("Comments", edtComments);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(ButtonRow(btnAdd, btnCancel));
  connect(btnAdd, &QPushButton::clicked, this, [this] {
    // With no add function the button just accepts. Added and Incomplete both close the window;
    // only Duplicate keeps it open with the entries as typed.
    if (add_ && add_(Entered()) == TAddIsotopeResult::Duplicate)
      return; // the operator changes the abbreviation
    accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TNewIsotope TfrmAddIsotope::Entered() const {
  // The values are in TNewIsotope's member order, since the braces fill its members in declaration
  // order.
  return {FromQString(edtAbbreviation->text()), FromQString(edtElement->text()), FromQString(fltedtHalfLife->text()),
          FromQString(cmbUnits->currentText()), FromQString(fltedtEnergy->text()), FromQString(fltedtYield->text()),
          FromQString(edtComments->text())};
}

TfrmAbout::TfrmAbout(bool welcome, QWidget* parent) : QDialog(parent) {
  setWindowTitle(welcome ? "Welcome!" : "About");
  lblTitle = new QLabel(kProgramTitle, this);
  QFont big = lblTitle->font();
  // The title is 6 points larger than the label's default font, and bold.
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  lblTitle->setFont(big);
  lblTitle->setAlignment(Qt::AlignCenter);
  lblVersion = new QLabel(ToQString(InterfaceVersionLine()), this);
  lblVersion->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 30, 40, 30);
  layout->addWidget(lblTitle);
  layout->addWidget(lblVersion);
  if (welcome) {
    // The timer is tied to this dialog, so it is cancelled if the dialog is destroyed first.
    // close() ends a running exec.
    QTimer::singleShot(3000, this, &QDialog::close);
  } else {
    btnOK = new QPushButton("OK", this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btnOK);
    row->addStretch();
    layout->addLayout(row);
  }
}

} // namespace zelk::isoforge::ui
