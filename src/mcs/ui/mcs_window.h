#pragma once
// "ZELK-II MCS": the modal multichannel scaling window. It shows the controller's run (time, total, ratemeter,
// trace, indicator, status line) and forwards the keys, menu entries and edits to the controller; the files,
// pictures and printouts it makes come from the run's tables.
#include <QDialog>
#include <array>
#include <filesystem>

#include "platform/prompts.h"
#include "platform/qt/qt_timer.h"
#include "workstation/controller.h"
#include "workstation/mcs_view.h"

class QAction;
class QCheckBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace zelk::mcs::ui {

class TRatemeterGauge;

class TfrmMCS : public QDialog, public workstation::TMcsView {
  Q_OBJECT
public:
  TfrmMCS(workstation::TWorkstationController& ctl, platform::Prompts& prompts, QWidget* parent = nullptr);
  ~TfrmMCS() override;
  // Opens the mode on the controller and shows the window modally until it closes; false when refused.
  bool Run();
  // Opens the mode and shows the window without waiting (tests); false when refused.
  bool Open();
  void McsChanged() override;

  // What the keys and the menu call.
  void btbtnGoClick() { ctl_.McsGo(); }
  void btbtnStopClick() { ctl_.McsStop(); }
  void btbtnKillClick() { ctl_.McsKill(); }
  void btbtnKillGoClick() { ctl_.McsClearAndRestart(); }
  // "Save Chart as &Graphic...": PNG or bitmap by the name's suffix; false when nothing was written.
  bool SaveGraphicTo(const std::filesystem::path& path);
  void CaptureToClipboard();
  // Printing: the chart as a picture, or its data table as text; without a printer into a PDF file.
  bool PrintChart(bool dataTable);
  // The service keys of the elapsed-time field: the per-second table and the data table.
  void ToggleSecondsTable();
  void ToggleDataTable();

  // Controls (tests read and press them).
  QMenuBar* mnuMain = nullptr;
  QAction* mnuGo = nullptr;
  QAction* mnuStop = nullptr;
  QAction* mnuKill = nullptr;
  QAction* mnuKillGo = nullptr;
  QAction* mnuLowActivity = nullptr;
  QAction* mnuSaveLowActCsv = nullptr;
  QAction* mnuSaveLowActExcel = nullptr;
  QPushButton* btbtnGo = nullptr;
  QPushButton* btbtnStop = nullptr;
  QPushButton* btbtnKill = nullptr;
  QPushButton* btbtnKillGo = nullptr;
  QLabel* lblIndicator = nullptr;
  QLineEdit* edtElapsed = nullptr; // "Time (sec)"
  QLineEdit* edtTotal = nullptr;   // "Total Counts"
  QCheckBox* chkUseRegion = nullptr;
  QSpinBox* intedtChnLo = nullptr;
  QSpinBox* intedtChnHi = nullptr;
  QSpinBox* intedtDwell = nullptr;
  QCheckBox* chkScroll = nullptr;
  QSpinBox* intedtScrollWidth = nullptr;
  std::array<QRadioButton*, 3> rdoDataUnit{}; // counts, cpm, cps
  QCheckBox* chkTime = nullptr;
  QSpinBox* intedtTime = nullptr;
  QCheckBox* chkAutosave = nullptr;
  QSpinBox* intedtSamples = nullptr;
  QRadioButton* rdoJustLowAct = nullptr;
  QRadioButton* rdoBoth = nullptr;
  QCheckBox* chkAlarm = nullptr;
  QSpinBox* intedtAlarmPoint = nullptr;
  QSpinBox* intedtResponse = nullptr;
  QSpinBox* intedtScaleMax = nullptr;
  QCheckBox* chkAutoRange = nullptr;
  std::array<QRadioButton*, kRangeCount> rdoRange{};
  QRadioButton* rdoMeterCpm = nullptr;
  QRadioButton* rdoMeterCps = nullptr;
  QLabel* lblMeterCounts = nullptr;
  QLabel* lblMeterCpm = nullptr;
  QLabel* lblMeterCps = nullptr;
  QLabel* lblMeterDisplay = nullptr;
  TRatemeterGauge* gauRatemeter = nullptr;
  QCustomPlot* chtMCS = nullptr;
  std::array<QLabel*, 9> pnlStatus{}; // the main window's status line, the battery in the last
  QTableWidget* grdSeconds = nullptr; // hidden: the last 60 seconds with the total
  QTableWidget* grdData = nullptr;    // hidden: the chart's data table

protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildMenus();
  void BuildControls();
  void ConnectEdits();
  void ShowSettings();
  void ShowTrace();
  void ShowTables();
  void ChangeSettings(const std::function<void(TMcsSettings&)>& change) { ctl_.ChangeMcsSettings(change); }

  workstation::TWorkstationController& ctl_;
  platform::Prompts& prompts_;
  platform::QtTimer tmrStep_;
  std::size_t drawn_ = 0; // trace points on the chart
  bool opened_ = false;
};

} // namespace zelk::mcs::ui
