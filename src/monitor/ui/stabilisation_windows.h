#pragma once
// The windows of gain stabilisation and fine tuning: the modal "Gain Stabilization Setup", the "Fine Tuning"
// window and the stabilisation's debug log. They show what the workstation gives them and forward what the
// operator does; the stabilisation and the tuning themselves live below them.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/gain_stabilisation.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace zelk::monitor::ui {

class TfrmGainStabSetup : public QDialog {
public:
  // showTarget: the "Show" box, applied at once while the window is open.
  explicit TfrmGainStabSetup(std::function<void(bool)> showTarget, QWidget* parent = nullptr);
  // Loads the settings; "Cancel" is disabled until something changes.
  void Load(const TGainStabSettings& settings, bool showTarget);
  TGainStabSettings Settings() const;
  bool CancelEnabled() const;
  // Shows the window modally: the settings on OK, nothing otherwise.
  std::optional<TGainStabSettings> Edit(const TGainStabSettings& settings, bool showTarget);

private:
  void Changed();
  std::function<void(bool)> showTarget_;
  QCheckBox* chkAutoStab = nullptr;
  QSpinBox* intedtTarget = nullptr;
  QSpinBox* intedtPlusMinus = nullptr;
  QSpinBox* intedtTargetSum = nullptr;
  QSpinBox* intedtImbalance = nullptr;
  QCheckBox* chkShow = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  bool loading_ = false;
};

class TfrmFineTune : public QDialog {
public:
  struct Services {
    std::function<void(const std::string&)> SelectNuclide;
    std::function<void(const std::string&)> SelectLine;
    std::function<void()> FineTune;
    std::function<void()> Cancel;
    std::function<void()> Closed; // the close box
  };
  struct View {
    std::vector<std::string> Nuclides, Lines;
    std::string Nuclide, Line, Label;
    bool FineTuneEnabled = true;
  };
  explicit TfrmFineTune(Services services, QWidget* parent = nullptr);
  void Show(const View& view);

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override; // Esc: as the close box

private:
  Services services_;
  QLabel* lblInstruction = nullptr;
  QListWidget* lstNuclides = nullptr;
  QListWidget* lstLines = nullptr;
  QPushButton* btnFineTune = nullptr;
  QPushButton* btnCancel = nullptr;
  bool closingFromLogic_ = false;

public:
  // Hides without reporting the close box (the workstation closed the window itself).
  void HideFromLogic();
};

// The debug log of the stabilisation ("Show auto gain stabilization messages (debug)").
class TfrmStabDebug : public QDialog {
public:
  explicit TfrmStabDebug(std::function<void()> closed, QWidget* parent = nullptr);
  void Show(const std::vector<std::string>& lines);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  std::function<void()> closed_;
  QPlainTextEdit* memStab = nullptr;
};

} // namespace zelk::monitor::ui
