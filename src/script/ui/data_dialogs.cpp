/*
 * Provides the two modal Qt dialogs a script's host can show: a single-field entry and a
 * four-field bar code form. Each free function builds its dialog on the stack, runs it with exec
 * and returns its text or texts only when accepted, nothing on Cancel or close. The bar code form
 * keeps the open-analyser flags to enable its fields and to route Enter from one open field to the
 * next, accepting after the last.
 */
#include "script/ui/data_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelk::script::ui {

TfrmEnterData::TfrmEnterData(const QString& caption, const QString& label, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmEnterData");
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  lblPrompt = new QLabel(label, this);
  lblPrompt->setObjectName("lblPrompt");
  lblPrompt->setAlignment(Qt::AlignHCenter);
  edtData = new QLineEdit(text, this);
  edtData->setObjectName("edtData");
  edtData->setMinimumWidth(280);
  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true); // Enter in the field is OK
  btnCancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(lblPrompt);
  layout->addWidget(edtData);
  layout->addWidget(buttons);
  // The proposed text starts selected, so typing replaces it and Enter accepts it unchanged.
  edtData->selectAll();
  edtData->setFocus();
}

QString TfrmEnterData::Text() const {
  return edtData->text();
}

std::optional<std::string> EnterData(const std::string& caption, const std::string& label, const std::string& text,
                                     QWidget* parent) {
  TfrmEnterData dialog(QString::fromStdString(caption), QString::fromStdString(label), QString::fromStdString(text),
                       parent);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  // QString::toStdString gives the text as UTF-8.
  return dialog.Text().toStdString();
}

TfrmScanBarCodes::TfrmScanBarCodes(const std::array<bool, 4>& open, QWidget* parent) : QDialog(parent), open_(open) {
  setObjectName("frmScanBarCodes");
  setWindowTitle("Scan Bar Codes");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (int k = 1; k <= 4; ++k) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString("edtMCA%1").arg(k));
    field->setMinimumWidth(260);
    const bool isOpen = open[static_cast<std::size_t>(k - 1)];
    // Closed analysers' fields are disabled and shaded light grey, so they start empty and take no
    // typing.
    field->setEnabled(isOpen);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, isOpen ? palette.color(QPalette::Active, QPalette::Base) : QColor(Qt::lightGray));
    field->setPalette(palette);
    form->addRow(QString("MCA %1").arg(k), field);
    fields_[static_cast<std::size_t>(k - 1)] = field;
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Enter moves between the fields (below), so no button takes it.
  for (QAbstractButton* b : buttons->buttons())
    if (auto* push = qobject_cast<QPushButton*>(b)) {
      push->setAutoDefault(false);
      push->setDefault(false);
    }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // A reader ends each code with Enter: on to the next open analyser's field, OK after the last.
  for (int k = 0; k < 4; ++k)
    connect(fields_[static_cast<std::size_t>(k)], &QLineEdit::returnPressed, this, [this, k] {
      // Skips closed analysers: with slots 1 and 3 open, Enter in slot 1 focuses slot 3, and Enter
      // in slot 3 accepts the dialog.
      for (int next = k + 1; next < 4; ++next)
        if (open_[static_cast<std::size_t>(next)]) {
          fields_[static_cast<std::size_t>(next)]->setFocus();
          return;
        }
      accept();
    });
  // Focus starts at the first open analyser; with none open, no field takes focus.
  for (int k = 0; k < 4; ++k)
    if (open[static_cast<std::size_t>(k)]) {
      fields_[static_cast<std::size_t>(k)]->setFocus();
      break;
    }
}

std::array<std::string, 4> TfrmScanBarCodes::Codes() const {
  std::array<std::string, 4> codes;
  for (std::size_t k = 0; k < 4; ++k)
    codes[k] = fields_[k]->text().toStdString();
  return codes;
}

std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& open, QWidget* parent) {
  TfrmScanBarCodes dialog(open, parent);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.Codes();
}

} // namespace zelk::script::ui
