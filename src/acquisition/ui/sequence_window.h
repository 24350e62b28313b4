#pragma once
// "Multiple Sequential Spectra": the set-up panel (how many spectra, how long, the gap, the names, what to
// save) and the run panel (its message, "Go!", "Stop!", the time left). The window shows what the workstation
// tells it and forwards its buttons.
#include <QWidget>
#include <functional>

#include "acquisition/sequence.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelk::acquisition::ui {

class TfrmSequence : public QWidget {
  Q_OBJECT
public:
  struct TActions {
    std::function<void(const TSequenceSettings&)> LockAndLoad;
    std::function<void()> Go;
    std::function<void()> Stop;
    std::function<void(const TSequenceSettings&)> Closed; // the window closes: its settings
  };
  TfrmSequence(TActions actions, QWidget* parent = nullptr);

  // The set-up fields from settings (when the window is shown).
  void LoadSettings(const TSequenceSettings& settings);
  // The settings as the fields give them.
  TSequenceSettings Settings() const;
  // The panels, texts and buttons of the workstation's series.
  void ShowSequence(const TSequenceView& view);

  QSpinBox* spnCount;
  QSpinBox* spnSeconds;
  QCheckBox* chkGap;
  QSpinBox* spnGap;
  QLineEdit* edtDescription;
  QLineEdit* edtBaseName;
  QRadioButton* rdoNumbers;
  QRadioButton* rdoLetters;
  QCheckBox* chkContinuous;
  QComboBox* cmbSave;
  QPushButton* btnLockAndLoad;
  QPushButton* btnSetupClose;
  QWidget* pnlSetup;
  QWidget* pnlRun;
  QLabel* lblMessage;
  QPushButton* btnGo;
  QPushButton* btnStop;
  QPushButton* btnRunClose;
  QWidget* pnlTime;
  QLabel* lblTimeLeft;
  QLabel* lblTimeText;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TActions actions_;
};

} // namespace zelk::acquisition::ui
