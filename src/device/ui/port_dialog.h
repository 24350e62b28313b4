#pragma once
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "device/port_catalogue.h"

class QComboBox;
class QPushButton;

namespace zelk::device::ui {

// "Select COM Port": the ports the catalogue lists, sorted, preset with the last choice. OK is enabled
// only for a text "COM" followed by a number.
class TfrmSelComPort : public QDialog {
  Q_OBJECT
public:
  TfrmSelComPort(const std::vector<TPortEntry>& ports, const std::string& lastChoice, QWidget* parent = nullptr);
  std::string Choice() const;
  QComboBox* cmbPortNums;
  QPushButton* OkButton() const;
};

// Shows the dialog; the chosen port name, or nothing for Cancel.
std::optional<std::string> ChoosePort(const std::vector<TPortEntry>& ports, const std::string& lastChoice,
                                      QWidget* parent);

}  // namespace zelk::device::ui
