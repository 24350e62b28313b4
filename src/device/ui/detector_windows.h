#pragma once
// The detector windows of an analyser slot: selection ("Select Detector"), "Add New Detector",
// "Delete Detector" and "Detector Status". They turn what the operator does into calls of the detector
// database and show its messages; what belongs to the main window comes in through callbacks.
#include <QDialog>
#include <QValidator>
#include <functional>
#include <string>

#include "core/workstation.h"
#include "device/detector_database.h"
#include "platform/prompts.h"
#include "platform/result.h"
#include "platform/sound.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace zelk::device::ui {

// What the detector windows need from the program.
struct TDetectorWindowEnv {
  core::TWorkstation& Workstation;
  platform::Prompts& Prompts;
  platform::Sound& Sound;
  std::string AnalyserName = "ZELK-II"; // the edition's analyser name
  // "Use this detector" for a slot: choose the slot on the analyser chooser, run ConfirmDetector with its link,
  // refresh the hardware panel and what depends on the detector. A failure is shown by the window.
  std::function<Status(int slot)> Confirm{};
  // A slot's table gained or lost a detector: an open selection window rebuilds its list.
  std::function<void(int slot)> TableChanged{};
};

// Refuses any text holding " # * / : < > ? \ | or a control character; each refusal beeps. A line edit with
// it drops such a key, and such a paste, whole.
class TDetectorNameValidator : public QValidator {
  Q_OBJECT
public:
  TDetectorNameValidator(platform::Sound& sound, QObject* parent) : QValidator(parent), sound_(sound) {}
  State validate(QString& input, int& pos) const override;

private:
  platform::Sound& sound_;
};

// "Select Detector" for one slot (1..4).
class TfrmSelectDetector : public QDialog {
  Q_OBJECT
public:
  TfrmSelectDetector(TDetectorWindowEnv env, int slot, QWidget* parent = nullptr);

  // Creation and showing: when the selected row has no serial number, "A detector must be entered ..." and
  // the add window; then the caption and the list; shown modally. Accepted after a confirmed detector,
  // Rejected after "&Cancel/Close".
  int Execute();
  // "&Cancel/Close" during start-up: the program must end (the caller ends it).
  bool EndProgram() const { return endProgram_; }
  // "Select/Change..." shows the window with "Add new detector..." disabled.
  void SetAddEnabled(bool enabled);
  void RebuildList();
  int Slot() const { return slot_; }

  QListWidget* lstDetectors = nullptr;
  QPushButton* btnUse = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnCancel = nullptr;

  void done(int result) override;

private:
  void lstDetectorsClick(int row);
  void btnUseClick();
  void btnAddClick();
  void btnCancelClick();

  TDetectorWindowEnv env_;
  int slot_;
  bool endProgram_ = false;
  QTimer* tmrRadNet = nullptr;
};

// "Add New Detector" for the table of a slot.
class TfrmAddDetector : public QDialog {
  Q_OBJECT
public:
  TfrmAddDetector(TDetectorWindowEnv env, int slot, QWidget* parent = nullptr);

  // The fields as a new detector, and back.
  TNewDetector Fields() const;
  void ShowFields(const TNewDetector& detector);

  QComboBox* cmbBaseOn = nullptr;
  QLineEdit* edtDetector = nullptr;
  QLineEdit* edtSerialNumber = nullptr;
  QLineEdit* edtDescription = nullptr;
  QLineEdit* edtCableLength = nullptr;
  QComboBox* cmbCableUnits = nullptr;
  QComboBox* cmbInput = nullptr;
  QLineEdit* edtHV = nullptr;
  QLineEdit* edtNTEV = nullptr;
  QComboBox* cmbCoarseGain = nullptr;
  QSpinBox* intedtFineGain = nullptr;
  QLabel* lblFineGain = nullptr;
  QLabel* lblOverallGain = nullptr;
  QComboBox* cmbShaping = nullptr;
  QLineEdit* edtThreshold = nullptr;
  QComboBox* cmbChannels = nullptr;
  QCheckBox* chkZeroHV = nullptr;
  QCheckBox* chkRampHV = nullptr;
  QSpinBox* intedtRampValue = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnCancel = nullptr;

private:
  void RebuildBaseList(bool addCaptions);
  void cmbBaseOnChange(int index);
  void btnAddClick();
  void UpdateGainLabels();
  std::vector<core::TDetector>& Table();

  TDetectorWindowEnv env_;
  int slot_;
};

// "Delete Detector" for the table of a slot.
class TfrmDeleteDetector : public QDialog {
  Q_OBJECT
public:
  TfrmDeleteDetector(TDetectorWindowEnv env, int slot, QWidget* parent = nullptr);

  QListWidget* lstDetectors = nullptr;
  QLineEdit* edtDetector = nullptr;
  QLineEdit* edtSerialNumber = nullptr;
  QLineEdit* edtDescription = nullptr;
  QLineEdit* edtCable = nullptr;
  QLineEdit* edtHV = nullptr;
  QLineEdit* edtNTEV = nullptr;
  QLineEdit* edtChannels = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnDone = nullptr;

private:
  void RebuildList();
  void ShowRow(int row);
  void btnDeleteClick();

  TDetectorWindowEnv env_;
  int slot_;
};

// "Detector Status": read-only lines, "&Update" rebuilds them. The main window disables its menu entry while
// the window is open and enables it again on Closed().
class TfrmDetectorStatus : public QDialog {
  Q_OBJECT
public:
  TfrmDetectorStatus(const core::TWorkstation& ws, std::function<TDetectorStatusInputs()> inputs,
                     QWidget* parent = nullptr);
  void Refresh();
  QStringList Lines() const;

  QPlainTextEdit* memStatus = nullptr;
  QPushButton* btnUpdate = nullptr;
  QPushButton* btnClose = nullptr;

signals:
  void Closed();

protected:
  void hideEvent(QHideEvent* event) override;

private:
  const core::TWorkstation& ws_;
  std::function<TDetectorStatusInputs()> inputs_;
};

} // namespace zelk::device::ui
