#pragma once
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "device/port_catalogue.h"

class QComboBox;

namespace zelk::device::ui {

// "Select COM Port": the ports the catalogue lists, sorted, preset with the last choice.
class TfrmSelComPort : public QDialog {
  Q_OBJECT
public:
  TfrmSelComPort(const std::vector<TPortEntry>& ports, const std::string& lastChoice, QWidget* parent = nullptr);
  std::string Choice() const;
  QComboBox* cmbPortNums;
};

// Shows the dialog; the chosen port name, or nothing for Cancel.
std::optional<std::string> ChoosePort(const std::vector<TPortEntry>& ports, const std::string& lastChoice,
                                      QWidget* parent);

}  // namespace zelk::device::ui
