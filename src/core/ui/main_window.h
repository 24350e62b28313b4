#pragma once
// The main window of the workstation. It owns the workstation state for the whole run, runs the
// start-up and close sequences of the core, and shows what they give back.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/acquisition_control.h"
#include "acquisition/battery_table.h"
#include "analysis/nuclide_library.h"
#include "core/display.h"
#include "core/radnet_settings.h"
#include "core/startup.h"
#include "core/ui/entry_registry.h"
#include "device/analyser_opening.h"
#include "device/analyser_protocol.h"
#include "device/detector_database.h"
#include "files/usf/usf_file.h"
#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/prompts.h"
#include "platform/sound.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QCustomPlot;
class QTimer;

namespace zelk::platform {
class SerialLink;
}
namespace zelk::acquisition::ui {
class TAcquisitionBar;
class TBatteryPanel;
} // namespace zelk::acquisition::ui
namespace zelk::platform {
class QtCommandServer;
}
namespace zelk::device::ui {
struct TDetectorWindowEnv;
class TfrmDetectorStatus;
class THardwarePanel;
class TServicePanel;
} // namespace zelk::device::ui

namespace zelk::core::ui {

class TfrmWelcome;
class TSpectrumChart;
inline constexpr std::array<int, 6> kSmoothingFactors = {1, 8, 16, 24, 36, 48};

class TfrmZELKMCA : public QMainWindow {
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

  TWorkstation& Workstation() { return ws_; }
  const analysis::TNuclideLibrary& Library() const { return library_; }
  const EntryRegistry& Entries() const { return entries_; }
  // The debug message list, shown with "-DEBUG".
  void Debug(const std::string& line);
  device::ui::THardwarePanel* HardwarePanel() const { return pnlHardware; }
  device::ui::TServicePanel* ServicePanel() const { return pnlService; }
  // The link of an open slot; null while the slot is closed.
  device::TLinkContext* LinkFor(int slot);
  // The 30-second status poll of slot 1 (and slot 2 in dual-analyser mode).
  void StatusTimerTimer();
  // Starts the 30-second status poll again when it may run: online, outside RadNet mode, not acquiring.
  void RestartStatusPoll();
  // "Enable High &Voltage" / "Disable High &Voltage".
  void mnuEnableHvClick();
  // "Save Spectrum as &File..." / "Sa&ve Spectrum": false when nothing was written.
  bool SaveSpectrumClick();
  // "Load Spectrum to &Live..." (slot 1) .. "Load Spectrum to 4...".
  void LoadSpectrumClick(int slot);
  // Reads a spectrum file into a slot and shows it; false when it was refused (the reason was shown).
  bool LoadSpectrumInto(int slot, const std::filesystem::path& path);
  // "Load Cal Data from Spectrum File".
  void LoadCalDataClick();
  const usf::TSpectrumFileState& SpectrumFiles() const { return files_; }

  // Acquisition: the buttons, F9..F12 and the external commands end here.
  void StartClick();
  void StopClick();
  void ClearClick();
  void ClearRestartClick();
  // One run of the acquisition timer.
  void AcquisitionTimerTimer();
  // An external command text; returns the reply number.
  int ExternalCommand(const std::string& text);
  acquisition::TAcquisition& Acquisition() { return acq_; }
  // "Use this detector" for a slot: confirms the selected row, sends its settings and shows them.
  Status ConfirmDetectorFor(int slot);
  // "&Select/Change...".
  void ChangeDetectorClick();
  // "Open MCA #1..." .. "OpenMCA #4...", "Open Second MCA...", "Set Alias for MCA #n...".
  void OpenAnalyserSlotClick(int n);
  void OpenSecondAnalyserClick();
  void SetAliasClick(int n);
  acquisition::ui::TAcquisitionBar* AcquisitionBar() const { return pnlAcquisition; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private slots:
  void RefreshLibraryClick();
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
  void ApplyRadNetMode();
  bool LoadLibrary(const std::filesystem::path& path);
  void FillNuclideSelector();
  void UpdateStatusLine();
  void DrawCharts();
  void SetFeedback(const std::string& text);
  void ToggleDeveloperMode();
  core::TAnalyserSearch FindFirstAnalyser();
  void ShowHvState(bool on, const std::string& hvText);
  void SetIndicator(const QString& text, const QString& colour);
  void ApplyDisplayState();
  void ChangeDisplay(const std::function<void(TDisplayState&)>& change);
  void ChooseColour(TColour TDisplayColours::*colour, const QString& title);
  void DoubleClickDispatch();
  void AnalyserChooserChange(int choice);
  // The display state of chart n (1..4): the charts the analyser chooser did not pick get a navy background.
  TDisplayState ChartLook(int chart) const;
  void DisplayChoiceChange(int choice);
  // A switch of the [Values] section written to the settings file at once (a failed write is shown).
  void WriteSettingAtOnce(const std::string& key, bool on);
  // A new serial link and its context for slot n (1..4).
  void CreateLink(int n);
  // The ports a search may probe: links in the data folder, the settings' ports, then the system's.
  std::vector<device::TPortEntry> PortCatalogue() const;
  // The port dialog preset with the port last chosen under the settings key, which takes the choice.
  std::optional<std::string> ChooseRememberedPort(const std::vector<device::TPortEntry>& ports,
                                                  const std::string& key, QWidget* parent);
  void ShowDualMode();
  // The counts and rate fields: slot 1's, or in dual-analyser mode those of the display choice.
  void ShowCountsAndRate();
  void ShowBatteryWarning();
  device::TOpenAnalyserEnv OpeningEnv(int n, TfrmWelcome* welcome);
  device::ui::TDetectorWindowEnv DetectorEnv();
  void ShowDetectorInStatusLine();
  // The energy calibration of slot 1's selected detector row.
  void ReloadEnergyCalibration();
  void DetectorAddClick();
  void DetectorRemoveClick();
  void DetectorStatusClick();
  acquisition::TSlotLinks SlotLinks();
  std::string NowText() const;
  void ShowAcquisitionState();
  void EndOfAcquisition();
  void SaveOnEnd();
  void ListModeToggled(bool on);
  void StartCommandServer();
  void BatteryReading(double volts, bool fromPoll);
  usf::TSaveOptions SaveOptions() const;
  void HardwareSettingsSent();
  void mnuDisableAdcCorrectionsClick();
  QString ShowHvRamp(int slot, double fromV, const QString& toText);
  void ShutdownAnalysers(platform::Pacer& pacer);
  int HardwareTargetSlot() const;
  // A service station: a "KOTMAR.txt" file in the data folder, and online. Each activation of the window
  // then shows the quick settings, the hardware view and the "QTV Stuff" button.
  bool IsServiceStation() const;
  void ShowServiceControls();

  Platform platform_;
  TWorkstation ws_;
  analysis::TNuclideLibrary library_;
  TRadNetSettings radNet_;
  usf::TSpectrumFileState files_;
  EntryRegistry entries_;
  std::unique_ptr<TfrmWelcome> welcome_;
  platform::SystemClock clock_;
  std::array<std::unique_ptr<platform::SerialLink>, 4> links_;
  std::array<platform::BusyFlag, 4> busy_;
  std::array<std::unique_ptr<device::TLinkContext>, 4> contexts_;
  int hardwareOverride_ = 0; // the slot start-up and discovery configure; 0 = the panel's choice
  QTimer* tmrStatus = nullptr;
  QTimer* tmrAcquisition = nullptr;
  acquisition::TAcquisition acq_;
  acquisition::TListModeChannels listMode_;
  acquisition::TBatteryTable battery_;
  TDisplayState display_;
  platform::QtCommandServer* commandServer_ = nullptr;
  device::TDetectorSelectionState detectorState_;
  bool confirmWithoutLink_ = false;          // an opening holds the port while its selection window runs
  std::unique_ptr<TfrmWelcome> openWelcome_; // the welcome window of "Open MCA #n..."
  QPointer<device::ui::TfrmDetectorStatus> statusWindow_;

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
  std::array<QAction*, 5> mnuUpdatePeriod{};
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
  QLabel* lblNotSaved = nullptr;
  QPushButton* btnSaveSpectrum = nullptr;
  QLabel* lblCounts = nullptr;
  QLabel* lblRate = nullptr;
  QLabel* lblSpectrumFile = nullptr;
  std::array<QWidget*, 4> pnlCharts{};
  std::array<TSpectrumChart*, 4> charts{};
  std::vector<QPushButton*> smoothButtons_;
  QStackedWidget* pnlLower = nullptr;
  device::ui::THardwarePanel* pnlHardware = nullptr;
  acquisition::ui::TAcquisitionBar* pnlAcquisition = nullptr;
  acquisition::ui::TBatteryPanel* pnlBattery = nullptr;
  device::ui::TServicePanel* pnlService = nullptr;
  QWidget* grpQuickSettings = nullptr;
  QLineEdit* edtSampleDescription = nullptr;
  QLineEdit* edtSampleQuantity = nullptr;
  QComboBox* cmbSampleUnits = nullptr;
  QCheckBox* chkUseQuantity = nullptr;
  QPlainTextEdit* memMess = nullptr;
};

} // namespace zelk::core::ui
