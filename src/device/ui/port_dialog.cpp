/*
 * Offers the catalogue's ports in an editable list preset with the last choice, and enables OK
 * only for a name that ComNumberFromName reads as a COM number. ChoosePort runs the dialog modally
 * and returns the trimmed text.
 */
#include "device/ui/port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelk::device::ui {

TfrmSelComPort::TfrmSelComPort(const std::vector<TPortEntry>& ports, const std::string& lastChoice, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle("Select COM Port");
  auto* layout = new QVBoxLayout(this);
  cmbPortNums = new QComboBox(this);
  cmbPortNums->setObjectName("cmbPortNums");
  for (const auto& port : ports) // the catalogue is in COM order
    cmbPortNums->addItem(QString::fromStdString(port.Name), QString::fromStdString(port.Device.string()));
  cmbPortNums->setEditable(true);
  cmbPortNums->setCurrentText(QString::fromStdString(lastChoice));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Only "COM" followed by a number names a port.
  const auto check = [this, buttons] {
    buttons->button(QDialogButtonBox::Ok)->setEnabled(ComNumberFromName(Choice()).has_value());
  };
  connect(cmbPortNums, &QComboBox::currentTextChanged, this, check);
  // Called once so that OK already matches the preset text before any edit.
  check();
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(new QLabel("Serial port of the analyser:", this));
  layout->addWidget(cmbPortNums);
  layout->addWidget(buttons);
}

QPushButton* TfrmSelComPort::OkButton() const {
  // Relies on the single button box the constructor creates.
  return findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

std::string TfrmSelComPort::Choice() const {
  return cmbPortNums->currentText().trimmed().toStdString();
}

std::optional<std::string> ChoosePort(const std::vector<TPortEntry>& ports, const std::string& lastChoice,
                                      QWidget* parent) {
  TfrmSelComPort dialog(ports, lastChoice, parent);
  // The choice is checked again after acceptance, so an unreadable name returns nothing, just as
  // Cancel does.
  if (dialog.exec() != QDialog::Accepted || !ComNumberFromName(dialog.Choice()))
    return std::nullopt;
  return dialog.Choice();
}

} // namespace zelk::device::ui
