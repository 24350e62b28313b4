#pragma once
// The two dialogs through which scripts (and "Set Alias") ask the operator for sample data: "Enter Data",
// one field under a centred label, and "Scan Bar Codes", one field per analyser for a bar-code reader that
// types like a keyboard.
#include <QDialog>
#include <array>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelk::script::ui {

class TfrmEnterData : public QDialog {
  Q_OBJECT
public:
  TfrmEnterData(const QString& caption, const QString& label, const QString& text, QWidget* parent = nullptr);
  QString Text() const;
  QLineEdit* Field() const { return edtData; }

private:
  QLabel* lblPrompt;
  QLineEdit* edtData;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// The modal dialog: the text on OK, nothing on Cancel or the close box.
std::optional<std::string> EnterData(const std::string& caption, const std::string& label, const std::string& text,
                                     QWidget* parent);

class TfrmScanBarCodes : public QDialog {
  Q_OBJECT
public:
  // Fields of analysers that are not open are disabled and grey; all start empty, the first open one
  // focused, and Enter in a field moves on to the next open one (OK after the last).
  explicit TfrmScanBarCodes(const std::array<bool, 4>& open, QWidget* parent = nullptr);
  std::array<std::string, 4> Codes() const;
  QLineEdit* Field(int slot) const { return fields_[static_cast<std::size_t>(slot - 1)]; }

private:
  std::array<QLineEdit*, 4> fields_{};
  std::array<bool, 4> open_{};
};

std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& open, QWidget* parent);

} // namespace zelk::script::ui
