#pragma once
// The main window of the workstation: widgets, menus and layout. It forwards what the operator does to the
// controller, which carries out every sequence, and shows the plain values the controller hands back.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/display.h"
#include "core/ui/entry_registry.h"
#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/prompts.h"
#include "platform/qt/qt_program_runner.h"
#include "platform/qt/qt_timer.h"
#include "platform/sound.h"
#include "workstation/controller.h"
#include "workstation/view.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace zelk::acquisition::ui {
class TAcquisitionBar;
class TBatteryPanel;
} // namespace zelk::acquisition::ui
namespace zelk::platform {
class QtCommandServer;
}
namespace zelk::core::ui {
class TfrmWelcome;
class TSpectrumChart;
} // namespace zelk::core::ui
namespace zelk::analysis::ui {
class TfrmEnergyCalibration;
class TfrmEnergyCalibrationFit;
class TfrmFwhmCalibration;
class TfrmNuclideData;
class TfrmShapeEffCalibration;
} // namespace zelk::analysis::ui
namespace zelk::device::ui {
struct TDetectorWindowEnv;
class TfrmDetectorStatus;
class THardwarePanel;
class TServicePanel;
} // namespace zelk::device::ui

namespace zelk::roi::ui {
class TRoiPanel;
class TRoiEfficiencyPanel;
class TRoiAnalysisPanel;
}
namespace zelk::analysis::ui {
class TPeakPanel;
class TLibraryPanel;
}

namespace zelk::monitor::ui {
class TfrmAlarmSettings;
class TfrmAlarms;
class TfrmRoiBarGraph;
class TfrmGainStabSetup;
class TfrmFineTune;
class TfrmStabDebug;
} // namespace zelk::monitor::ui
namespace zelk::acquisition::ui {
class TfrmDone;
class TfrmSequence;
}

namespace zelk::monitor::ui {
class TMetPanel;
}

namespace zelk::workstation::ui {

using core::ui::EntryRegistry;
using core::ui::TfrmWelcome;
using core::ui::TSpectrumChart;
inline constexpr std::array<int, 6> kSmoothingFactors = {1, 8, 16, 24, 36, 48};
// The views of the lower panel, in the order of the side panel's view buttons.
enum TLowerView {
  kViewFullScreen = 0,
  kViewHardware = 1,
  kViewSampleInfo = 2,
  kViewService = 3,
  kViewDeveloper = 4,
  kViewRoi = 5,
  kViewPeaks = 6,
  kViewRoiBased = 7,
  kViewRoiEfficiency = 8,
  kViewLibrary = 9,
};

class TfrmZELKMCA : public QMainWindow, public TWorkstationView {
  Q_OBJECT
public:
  struct Platform {
    platform::Prompts& Prompts;
    platform::Pacer& Pacer;
    platform::Sound& Sound;
  };
  explicit TfrmZELKMCA(Platform platform);
  ~TfrmZELKMCA() override;

  // The start-up sequence. False when the program must end (the reason has been shown).
  bool FormCreate(const std::string& applicationTitle, const std::vector<std::string>& args,
                  const std::filesystem::path& dataRoot);

  TWorkstationController& Controller() { return ctl_; }
  core::TWorkstation& Workstation() { return ctl_.Workstation(); }
  const analysis::TNuclideLibrary& Library() const { return ctl_.Library(); }
  const EntryRegistry& Entries() const { return entries_; }
  device::ui::THardwarePanel* HardwarePanel() const { return pnlHardware; }
  device::ui::TServicePanel* ServicePanel() const { return pnlService; }
  acquisition::ui::TAcquisitionBar* AcquisitionBar() const { return pnlAcquisition; }
  acquisition::TAcquisition& Acquisition() { return ctl_.Acquisition(); }
  const usf::TSpectrumFileState& SpectrumFiles() const { return ctl_.SpectrumFiles(); }
  device::TLinkContext* LinkFor(int slot) { return ctl_.LinkFor(slot); }

  // What the buttons, menus and keys call (the tests press them the same way).
  void StatusTimerTimer() { ctl_.StatusTimerTimer(); }
  void mnuEnableHvClick() { ctl_.ToggleHighVoltage(); }
  bool SaveSpectrumClick() { return ctl_.SaveSpectrumAs(); }
  void LoadSpectrumClick(int slot) { ctl_.LoadSpectrum(slot); }
  bool LoadSpectrumInto(int slot, const std::filesystem::path& path) { return ctl_.LoadSpectrumFrom(slot, path); }
  void LoadCalDataClick() { ctl_.LoadCalData(); }
  void StartClick() { ctl_.Start(); }
  void StopClick() { ctl_.Stop(); }
  void ClearClick() { ctl_.Clear(); }
  void ClearRestartClick() { ctl_.ClearAndRestart(); }
  // "Mult&i Channel Scaling Mode..." and the "MCS" tool button: the modal MCS window until it closes.
  void McsClick();
  void AcquisitionTimerTimer() { ctl_.AcquisitionTimerTimer(); }
  int ExternalCommand(const std::string& text) { return ctl_.ExternalCommand(text); }
  Status ConfirmDetectorFor(int slot) { return ctl_.ConfirmDetectorFor(slot); }
  void ChangeDetectorClick() { ctl_.ChangeDetector(); }
  void OpenAnalyserSlotClick(int n);
  void OpenSecondAnalyserClick() { ctl_.OpenSecondAnalyser(); }
  void SetAliasClick(int n) { ctl_.SetAlias(n); }
  // A termination signal: close without questions, with the HV switched off, whatever window is open.
  void Terminate();
  // The display is gone (its server died): close without questions at once, showing nothing.
  void DisplayLost();

  // ---- the view
  void ShowState(const TMainViewState& state) override;
  void Redraw() override;
  void DisplayChanged() override;
  void ShowPanel(int slot) override;
  void ShowSampleInfo(const core::TSampleInfo& sample) override;
  void ShowChartTitle(int chart, const std::string& title) override;
  void ShowCaption(const std::string& caption) override;
  void ShowApplicationTitle(const std::string& title) override;
  void ShowOpeningCaption(const std::string& caption) override;
  void ShowFeedback(const std::string& text) override;
  void Debug(const std::string& line) override;
  void ClearDebug() override;
  std::string ShowHvRamp(int slot, const std::string& toText, const script::THvRampPlan& plan,
                         bool showCancel) override;
  TDetectorChoice ChooseDetector(int slot, TDetectorWindowMode mode) override;
  std::optional<std::string> ChoosePort(const std::vector<device::TPortEntry>& ports,
                                        const std::string& last) override;
  std::optional<std::string> EnterData(const std::string& prompt, const std::string& current) override;
  std::optional<std::string> EnterDataEntry(const TDataEntry& entry) override;
  std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>& open) override;
  void ScriptStateChanged() override;
  void ImportStateChanged() override { mnuImportN42->setEnabled(!ctl_.ImportRunning()); }
  bool LoadBackgroundSpectrum() override { return ctl_.LoadBackground(1); }
  void MetChanged() override;
  void CopyToClipboard(const std::string& text) override;
  void OpenWithDesktop(const std::filesystem::path& path) override;
  void SequenceChanged() override;
  // The sequential spectra window while it is shown; null otherwise.
  acquisition::ui::TfrmSequence* SequenceWindow() const { return frmSequence_; }
  void PresetsChanged() override;
  void RingUntilAcknowledged() override;
  void CloseWindow() override;
  std::optional<usf::TPanelShown> PanelShown() override;
  void ShowBatteryTable() override;
  void DetectorChanged() override;
  void RoiSetChanged() override;
  void ShowRoiPanel() override;
  void PeaksChanged() override;
  void Busy(bool on) override;
  void ShowReport(const roi::TReportDocument& doc, const std::filesystem::path& startFolder) override;
  void RoiResultsChanged() override;
  void FwhmChanged() override;
  void LibraryAnalysisChanged() override;
  void ShapeChanged() override;
  // ==== gain stabilisation (main_window_stabilisation.cpp) ====
  void StabilisationChanged() override;
  void ShowPendingFineGain(int slot, int position) override;
  monitor::ui::TfrmGainStabSetup* GainStabSetupWindow() { return frmGainStabSetup; }
  monitor::ui::TfrmFineTune* FineTuneWindow() { return frmFineTune; }
  // ==== alarms (main_window_alarms.cpp) ====
  void AlarmsChanged() override;
  void ShowAlarmSettings() override;
  void RoiBarGraphChanged() override;
  monitor::ui::TfrmAlarmSettings* AlarmSettingsWindow() { return frmAlarmSettings; }
  monitor::ui::TfrmAlarms* AlarmWindow() { return frmAlarms; }
  monitor::ui::TfrmRoiBarGraph* RoiBarGraphWindow() { return frmRoiBarGraph; }
  acquisition::ui::TfrmDone* DoneWindow() { return frmDone; }
  // ==== end of alarms ====
  // How a report is shown: the modal report window unless a test puts its own in place.
  using TReportShower = std::function<void(const roi::TReportDocument&, const QString& startFolder)>;
  void SetReportShower(TReportShower shower) { reportShower_ = std::move(shower); }

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The service keys of the elapsed-time field (Ctrl+Alt+Shift with a letter).
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void VersionInformationClick();
  void ViewButtonClick(int view);
  void SampleInfoChanged();

private:
  void BuildMenus();
  void BuildPanels();
  void RegisterEntries();
  void ApplyEditionTexts();
  void ApplySettingsToWindow();
  void ApplyOfflineMode();
  void ApplyFormGeometry();
  void FillNuclideSelector();
  void SetIndicator(const QString& text, const QString& colour);
  void ApplyDisplayState();
  void ChangeDisplay(const std::function<void(core::TDisplayState&)>& change);
  void ChooseColour(core::TColour core::TDisplayColours::*colour, const QString& title);
  void DoubleClickDispatch(int chart, double channel);
  // "Energy Calibrate..." and "ECal Fit...".
  void OpenEnergyCalibrationClick();
  void OpenFwhmCalibrationClick();
  // "Advanced Shape and Eff Calibrate...".
  void OpenShapeEffCalibrationClick();
  // The isotope line markers of the nuclide chosen in the selector, on every chart; the "Nuclide Data" window.
  void RefreshIsotopeMarkers();
  // "Create Bkgd": the baseline of slot 1's spectrum on chart 1, with -10 x the second derivative when
  // "2nd deriv line" is checked or in developer mode; false removes both.
  void ShowAnalysisSeries(bool baseline);
  void ShowIsotopeLines(bool on);
  void ShowNuclideData(bool on);
  void ShowEnergyFitClick();
  void RefreshEnergyFit();
  void AnalyserChooserChange(int choice);
  TWorkstationController::TChooserView ShowAcquisitionButtons();
  // The display state of chart n (1..4): the charts the analyser chooser did not pick get a navy background.
  core::TDisplayState ChartLook(int chart) const;
  void DisplayChoiceChange(int choice);
  void ToggleDeveloperMode();
  device::ui::TDetectorWindowEnv DetectorEnv();
  void DetectorAddClick();
  void DetectorRemoveClick();
  void DetectorStatusClick();
  void StartCommandServer();
  // A service station shows, at each activation of the window, the quick settings, the hardware view and
  // the "QTV Stuff" button.
  void ShowServiceControls();

  Platform platform_;
  platform::SystemClock clock_;
  platform::QtTimer tmrAcquisition_;
  platform::QtTimer tmrStatus_;
  platform::QtEventQueue queue_;
  platform::QtProgramRunner programs_;
  TWorkstationController ctl_;
  core::TWorkstation& ws_;
  acquisition::TAcquisition& acq_;
  core::TDisplayState& display_;
  EntryRegistry entries_;
  std::unique_ptr<TfrmWelcome> welcome_;
  std::unique_ptr<TfrmWelcome> openWelcome_; // the welcome window of "Open MCA #n..."
  platform::QtCommandServer* commandServer_ = nullptr;
  QPointer<device::ui::TfrmDetectorStatus> statusWindow_;
  bool closeAccepted_ = false;
  bool terminating_ = false;
  bool displayGone_ = false;
  bool panelOffline_ = false;

  // menus
  QAction* mnuExit = nullptr;
  QAction* mnuRefreshLibrary = nullptr;
  QAction* mnuVersionInformation = nullptr;
  QAction* mnuShowHints = nullptr;
  QAction* mnuShowNewUserHints = nullptr;
  QAction* mnuFullScreen = nullptr;
  QAction* mnuEnableHv = nullptr;
  QAction* mnuSpecifyComPort = nullptr;
  QAction* mnuDisableAdcCorrections = nullptr;
  QAction* mnuSaveSpectrum = nullptr;
  std::array<QAction*, 4> mnuLoadSpectrum{};
  QAction* mnuSaveOnEnd = nullptr;
  QAction* mnuLoadCalData = nullptr;
  std::array<QAction*, 4> mnuOpenSlot{};
  std::array<QAction*, 4> mnuSetAlias{};
  QAction* mnuOpenSecond = nullptr;
  QAction* mnuSpecifyComPort2 = nullptr;
  QAction* mnuPortInfo = nullptr;
  QAction* mnuPortInfo2 = nullptr;
  QAction* mnuAxisChannels = nullptr;
  QAction* mnuAxisKeV = nullptr;
  QAction* mnuAxisMeV = nullptr;
  QAction* mnuEnergyCalibrate = nullptr;
  QAction* mnuShowIsotopeLines = nullptr; // "Show Isotope &Lines"
  QAction* mnuShowIsotopeData = nullptr;  // "Show Isotope &Data"
  QAction* mnuLoadLibrary = nullptr;
  QPushButton* btnShowLines = nullptr;    // "Show" / "Hide"
  QPushButton* btnNuclideData = nullptr;  // "Data..." / "Hide..."
  QPushButton* btnLastScript = nullptr;   // "Run Last Script" on the tool bar
  QAction* actLastScript = nullptr;       // its place on the tool bar
  QRadioButton* rdoYield = nullptr;
  QRadioButton* rdoFull = nullptr;
  QRadioButton* rdoEffX = nullptr;  // "Eff x": offered while an ROI efficiency calibration is loaded
  QSpinBox* spnEffMult = nullptr;   // its factor, 0..100

  QCheckBox* chkLabels = nullptr;
  analysis::ui::TfrmNuclideData* frmNuclideData = nullptr;
  QAction* mnuEnergyFit = nullptr;
  QAction* mnuShapeCalibrate = nullptr;
  analysis::ui::TfrmFwhmCalibration* frmFwhm = nullptr; // made on first use, then hidden
  // ==== alarms (main_window_alarms.cpp): both alarm windows exist from start, hidden ====
  void BuildAlarmMenu();
  monitor::ui::TfrmAlarmSettings* frmAlarmSettings = nullptr;
  monitor::ui::TfrmAlarms* frmAlarms = nullptr;
  monitor::ui::TfrmRoiBarGraph* frmRoiBarGraph = nullptr;
  QAction* mnuRoiBarGraph = nullptr;
  acquisition::ui::TfrmDone* frmDone = nullptr; // "Done!": shown without holding up the end of an acquisition
  // ==== end of alarms ====
  // ==== gain stabilisation (main_window_stabilisation.cpp) ====
  void BuildStabilisationMenu();
  void GainStabSetupClick();
  void FineTuneClick();
  monitor::ui::TfrmGainStabSetup* frmGainStabSetup = nullptr;
  monitor::ui::TfrmFineTune* frmFineTune = nullptr;
  monitor::ui::TfrmStabDebug* frmStabDebug = nullptr;
  QAction* mnuAutoStab = nullptr;
  QAction* mnuStabDebug = nullptr;
  QAction* mnuFineTune = nullptr;
  QPushButton* btnFine = nullptr;
  // ==== end of gain stabilisation ====
  QAction* mnuShapeEffCalibrate = nullptr;
  analysis::ui::TfrmShapeEffCalibration* frmShapeEff = nullptr; // made on first use, then hidden
  analysis::ui::TfrmEnergyCalibration* frmEnergyCalibration = nullptr;  // made on first use, then hidden
  analysis::ui::TfrmEnergyCalibrationFit* frmEnergyFit = nullptr;
  QAction* mnuSqrtXAxis = nullptr;      // hidden until Ctrl+Alt+Shift+Q
  QAction* mnuQuadraticXAxis = nullptr; // hidden until Ctrl+Alt+Shift+Q
  QAction* mnuLinearY = nullptr;
  QAction* mnuLogY = nullptr;
  QAction* mnuQuickGrow = nullptr;
  QAction* mnuUndoZoom = nullptr;
  QAction* mnuShowMainAs = nullptr;
  QAction* mnuStyleLine = nullptr;
  QAction* mnuStyleBars = nullptr;
  QAction* mnuStylePixels = nullptr;
  QAction* mnuGridSettings = nullptr;
  QAction* mnuGridAndLabels = nullptr;
  QAction* mnuJustLabels = nullptr;
  QAction* mnuAxesShown = nullptr;
  QAction* mnuColorsMenu = nullptr;
  QAction* mnuResetColors = nullptr;
  QAction* mnuDetectorMenu = nullptr;
  QAction* mnuDetectorAdd = nullptr;
  QAction* mnuDetectorRemove = nullptr;
  QAction* mnuDetectorSelect = nullptr;
  QAction* mnuDetectorStatus = nullptr;
  QAction* mnuStart = nullptr;
  QAction* mnuStop = nullptr;
  QAction* mnuClear = nullptr;
  QAction* mnuClearRestart = nullptr;
  QAction* mnuDisableDeadTime = nullptr;
  QAction* mnuNoSound = nullptr;
  QAction* mnuRingOnce = nullptr;
  QAction* mnuRingUntil = nullptr;
  QAction* mnuRunScript = nullptr;
  QAction* mnuImportN42 = nullptr;
  std::array<QAction*, 4> mnuLoadBackground{};
  QAction* mnuMetPort = nullptr;
  QAction* mnuShowMet = nullptr;
  monitor::ui::TMetPanel* pnlMet = nullptr;
  void ShowMetPanel(bool on);
  QAction* mnuShowBackgroundSubtracted = nullptr;
  QAction* mnuShowStatic = nullptr;
  QAction* mnuOpenLibraryEditor = nullptr;
  QAction* mnuSequence = nullptr;
  acquisition::ui::TfrmSequence* frmSequence_ = nullptr;
  // The controls a series locks, with the enabled state each had, restored when its window closes.
  std::vector<std::pair<QPointer<QObject>, bool>> sequenceLocked_;
  void LockForSequence(bool lock);
  QAction* mnuRunLastScript = nullptr;
  std::array<QAction*, 5> mnuUpdatePeriod{};
  QAction* mnuMcs = nullptr;     // "Mult&i Channel Scaling Mode..."
  QPushButton* btnMcs = nullptr; // the "MCS" tool button
  QActionGroup* grpUpdatePeriod = nullptr;

  // tool bar and status lines
  QComboBox* cmbNuclides = nullptr;
  QWidget* pnlHardwareStatus = nullptr;
  QLabel* lblSerialCaption = nullptr;
  QLabel* lblSerialNumber = nullptr;
  QLabel* lblHvStatus = nullptr;
  QLabel* lblHvText = nullptr;
  QLabel* lblPower = nullptr;
  QLabel* lblDeadTime = nullptr;
  QLabel* lblDetSerial = nullptr;
  QLabel* lblBatteryWarning = nullptr;
  QWidget* pnlHardwareStatus2 = nullptr;
  QLabel* lblSerialNumber2 = nullptr;
  QLabel* lblHvStatus2 = nullptr;
  QLabel* lblHvText2 = nullptr;
  QLabel* lblPower2 = nullptr;
  QLabel* lblDeadTime2 = nullptr;
  QComboBox* cmbAnalyserChooser = nullptr;
  QWidget* grpDual = nullptr;
  QComboBox* cmbPanelChoice = nullptr;
  QComboBox* cmbDisplayChoice = nullptr;
  QLabel* lblDetDescription = nullptr;
  QLabel* lblHint = nullptr;

  // side panel, charts and lower panel
  std::vector<QPushButton*> viewButtons_;
  QLabel* lblIndicator = nullptr;
  QLabel* lblBackground = nullptr; // "Bkgd Subtracted" / "Bkgd Loaded"
  QLabel* lblNotSaved = nullptr;
  QPushButton* btnSaveSpectrum = nullptr;
  QLabel* lblCounts = nullptr;
  QLabel* lblRate = nullptr;
  QLabel* lblRadNetRate = nullptr;    // RadNet mode: the mast dose rate
  QLineEdit* edtRadNetRate = nullptr; // RadNet mode: dose rate, beta counts, measured HV
  QComboBox* cmbRadNetRefresh = nullptr; // RadNet mode: "RadNet Refresh Rate", seconds
  QLabel* lblRadNetRefresh = nullptr;
  QLabel* lblSpectrumFile = nullptr;
  std::array<QWidget*, 4> pnlCharts{};
  std::array<TSpectrumChart*, 4> charts{};
  std::vector<QPushButton*> smoothButtons_;
  QStackedWidget* pnlLower = nullptr;
  device::ui::THardwarePanel* pnlHardware = nullptr;
  acquisition::ui::TAcquisitionBar* pnlAcquisition = nullptr;
  acquisition::ui::TBatteryPanel* pnlBattery = nullptr;
  device::ui::TServicePanel* pnlService = nullptr;
  class TDeveloperPanel* pnlDeveloper = nullptr;
  roi::ui::TRoiPanel* pnlRoi = nullptr;
  roi::ui::TRoiEfficiencyPanel* pnlRoiEfficiency = nullptr;
  roi::ui::TRoiAnalysisPanel* pnlRoiBased = nullptr;
  analysis::ui::TPeakPanel* pnlPeaks = nullptr;
  analysis::ui::TLibraryPanel* pnlLibrary = nullptr;
  int shownView_ = 0;
  // The peak markers, the fitted curves and the expanded spectrum on chart 1, as the panel's options ask.
  void RefreshPeaks();
  void RefreshLibrary();
  QAction* mnuShowRois = nullptr;
  QAction* mnuLoadRoiSet = nullptr;
  QAction* mnuRoiBasedAnalysis = nullptr;
  QAction* mnuSimpleRoiReport = nullptr;
  QAction* mnuNewRoiReport = nullptr;
  // The ROIs on the charts and the ROI panel follow the controller's set.
  void RefreshRois();
  void ShowStaticCurve();
  bool staticShown_ = false;
  void RefreshRoiResults();
  void RefreshEffXChoice();
  void ShowRoiReadout(int chart, int channel);
  QCheckBox* chkLogRight = nullptr; // the side panel's "Log": the right axes
  bool showSecondDerivative_ = false;
  QWidget* grpQuickSettings = nullptr;
  QLineEdit* edtSampleDescription = nullptr;
  QLineEdit* edtSampleQuantity = nullptr;
  QComboBox* cmbSampleUnits = nullptr;
  QCheckBox* chkUseQuantity = nullptr;
  QPlainTextEdit* memMess = nullptr;
  TReportShower reportShower_;
};

} // namespace zelk::workstation::ui
