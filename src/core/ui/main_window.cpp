/*
 * Builds and runs the main window: menus, status lines, side panel, four charts and the lower view
 * panels. They are wired to the workstation state ws_ and to the core, device, acquisition and
 * file functions that do the work. The constructor only builds widgets and registers entries.
 * FormCreate then runs start-up in order (edition, command line, hiding, folders, settings,
 * library, first analyser, timers, command server) and returns false when the program must end.
 * Two timers drive operation: tmrAcquisition ticks each second while acquiring, and tmrStatus
 * polls status every 30 s while online and idle; long sequences stop the poll and restart it
 * through RestartStatusPoll. closeEvent hands the close to RunCloseSequence with hooks into this
 * window.
 */
#include "core/ui/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "acquisition/ui/acquisition_bar.h"
#include "analysis/default_library.h"
#include "analysis/energy_calibration.h"
#include "core/mode_visibility.h"
#include "core/ui/spectrum_chart.h"
#include "core/ui/welcome_window.h"
#include "device/analyser_discovery.h"
#include "device/analyser_opening.h"
#include "device/detector_database.h"
#include "device/ui/detector_windows.h"
#include "device/ui/hardware_panel.h"
#include "device/ui/port_dialog.h"
#include "device/ui/service_panel.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "platform/command_socket.h"
#include "platform/qt/command_server.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "script/hv_ramp.h"
#include "script/ui/hv_ramp_window.h"

namespace zelk::core::ui {

using platform::FromQString;
using platform::ToQString;

namespace {

// Indices into both viewButtons_ and the pnlLower stack. BuildPanels adds the buttons and the
// stacked pages in this same order, so one value picks the matching button and page.
enum View { kViewFullScreen = 0, kViewHardware = 1, kViewSampleInfo = 2, kViewService = 3 };

// The power field: volts with two decimals.
QString PowerText(double volts) {
  return ToQString(files::FormatFixed(volts, 2) + " V");
}

// The selected detector row of a slot; null when the selection names no row.
const TDetector* SelectedRowOf(const TMcaSlot& slot) {
  const int row = slot.SelectedDetector;
  // A negative selection (no detector chosen) and an out-of-range row both give null, so callers
  // must check before using the row.
  return row >= 0 && row < static_cast<int>(slot.Detectors.size()) ? &slot.Detectors[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

} // namespace

// RegisterEntries must run last, because it reads the action and widget pointers that BuildMenus
// and BuildPanels set.
TfrmZELKMCA::TfrmZELKMCA(Platform platform) : platform_(platform) {
  setObjectName("frmZELKMCA");
  // Started in FormCreate only when online and not in RadNet mode; the interval is passed at each
  // start.
  tmrStatus = new QTimer(this);
  connect(tmrStatus, &QTimer::timeout, this, &TfrmZELKMCA::StatusTimerTimer);
  tmrAcquisition = new QTimer(this);
  // Ticks once per second while an acquisition runs; StartClick and ClearRestartClick start it.
  tmrAcquisition->setInterval(1000);
  connect(tmrAcquisition, &QTimer::timeout, this, &TfrmZELKMCA::AcquisitionTimerTimer);
  BuildMenus();
  BuildPanels();
  RegisterEntries();
}

TfrmZELKMCA::~TfrmZELKMCA() = default;

// Builds every menu and keeps the actions in members. Captions that the hide lists or
// RegisterEntries name must keep exactly that spelling.
void TfrmZELKMCA::BuildMenus() {
  auto* mnuFile = menuBar()->addMenu("&File");
  mnuSaveSpectrum = mnuFile->addAction("Save Spectrum as &File...", this, [this] { SaveSpectrumClick(); });
  mnuSaveSpectrum->setStatusTip("Write the spectrum and its measurement data as a USF spectrum file");
  // Index k-1 holds the entry for MCA #k.
  const char* loadCaptions[] = {"Load Spectrum to &Live...", "Load Spectrum 2..", "Load Spectrum 3...",
                                "Load Spectrum to 4..."};
  for (int k = 1; k <= 4; ++k) {
    // k is captured by value, so each entry loads into its own slot.
    mnuLoadSpectrum[k - 1] = mnuFile->addAction(loadCaptions[k - 1], this, [this, k] { LoadSpectrumClick(k); });
    mnuLoadSpectrum[k - 1]->setStatusTip(QString("Read a USF spectrum file into MCA #%1").arg(k));
  }
  // Its check is read in StopClick to decide whether SaveOnEnd runs.
  mnuSaveOnEnd = mnuFile->addAction("Save Complete Spectrum on End of Acquisition");
  mnuSaveOnEnd->setCheckable(true);
  mnuSaveOnEnd->setStatusTip("Write every stopped spectrum into the Spectra folder, named by its stop time");
  mnuLoadCalData = mnuFile->addAction("Load Cal Data from Spectrum File", this, [this] { LoadCalDataClick(); });
  mnuLoadCalData->setStatusTip("Take the energy calibration points of the loaded spectrum file for the detector");
  // Enabled only after a spectrum is loaded into slot 1; stop and clear disable it again.
  mnuLoadCalData->setEnabled(false);
  mnuFile->addSeparator();
  mnuExit = mnuFile->addAction("E&xit", this, &QWidget::close);
  mnuExit->setStatusTip("Close the workstation");

  auto* mnuView = menuBar()->addMenu("&View");
  mnuFullScreen = mnuView->addAction("&Full Screen", this, [this] { ViewButtonClick(kViewFullScreen); });
  mnuFullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  mnuView->addSeparator();
  // Exclusive groups keep one choice checked; ApplyDisplayState sets the checks from display_.
  auto* grpAxis = new QActionGroup(this);
  // Each display entry changes display_ through ChangeDisplay, which applies the change and
  // redraws.
  mnuAxisChannels = mnuView->addAction("Show X Axis as Channels", this, [this] {
    ChangeDisplay([](TDisplayState& d) { d.XAxis = TXAxisUnit::Channels; });
  });
  mnuAxisChannels->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  mnuAxisKeV = mnuView->addAction("Show X Axis as Energy (keV)", this,
                                  [this] { ChangeDisplay([](TDisplayState& d) { d.XAxis = TXAxisUnit::KeV; }); });
  mnuAxisKeV->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
  mnuAxisMeV = mnuView->addAction("Show X Axis as Energy (MeV)", this,
                                  [this] { ChangeDisplay([](TDisplayState& d) { d.XAxis = TXAxisUnit::MeV; }); });
  mnuAxisMeV->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
  for (auto* a : {mnuAxisChannels, mnuAxisKeV, mnuAxisMeV}) {
    a->setCheckable(true);
    grpAxis->addAction(a);
  }
  mnuView->addSeparator();
  auto* grpScale = new QActionGroup(this);
  mnuLinearY = mnuView->addAction("Li&near Y Axis", this,
                                  [this] { ChangeDisplay([](TDisplayState& d) { d.LogYAxis = false; }); });
  mnuLinearY->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
  mnuLogY = mnuView->addAction("Lo&garithmic Y Axis", this,
                               [this] { ChangeDisplay([](TDisplayState& d) { d.LogYAxis = true; }); });
  mnuLogY->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_O));
  for (auto* a : {mnuLinearY, mnuLogY}) {
    a->setCheckable(true);
    grpScale->addAction(a);
  }
  mnuQuickGrow = mnuView->addAction("Spectrum Quick Grow");
  mnuQuickGrow->setCheckable(true);
  connect(mnuQuickGrow, &QAction::triggered, this,
          [this](bool on) { ChangeDisplay([on](TDisplayState& d) { d.QuickGrow = on; }); });
  mnuUndoZoom = mnuView->addAction("Undo &Zoom", this, [this] {
    for (auto* chart : charts)
      chart->UndoZoom();
  });
  mnuUndoZoom->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  auto* mnuShowAs = mnuView->addMenu("Show &Main Spectrum as...");
  auto* grpStyle = new QActionGroup(this);
  mnuStyleLine = mnuShowAs->addAction(
      "Line", this, [this] { ChangeDisplay([](TDisplayState& d) { d.MainStyle = TSpectrumStyle::Line; }); });
  mnuStyleBars = mnuShowAs->addAction(
      "Bars", this, [this] { ChangeDisplay([](TDisplayState& d) { d.MainStyle = TSpectrumStyle::Bars; }); });
  mnuStylePixels = mnuShowAs->addAction(
      "Pixels", this, [this] { ChangeDisplay([](TDisplayState& d) { d.MainStyle = TSpectrumStyle::Pixels; }); });
  for (auto* a : {mnuStyleLine, mnuStyleBars, mnuStylePixels}) {
    a->setCheckable(true);
    grpStyle->addAction(a);
  }
  // The submenu's own action is kept so the registry can hide the whole submenu under its caption.
  mnuShowMainAs = mnuShowAs->menuAction();
  auto* mnuGrid = mnuView->addMenu("Grid Display Settings...");
  auto* grpGrid = new QActionGroup(this);
  mnuGridAndLabels = mnuGrid->addAction("Show Grid and Axis Labels", this,
                                        [this] { ChangeDisplay([](TDisplayState& d) { d.ShowGrid = true; }); });
  mnuJustLabels = mnuGrid->addAction("Show Just Axis Labels", this,
                                     [this] { ChangeDisplay([](TDisplayState& d) { d.ShowGrid = false; }); });
  for (auto* a : {mnuGridAndLabels, mnuJustLabels}) {
    a->setCheckable(true);
    grpGrid->addAction(a);
  }
  // Unchecking it disables both grid choices in ApplyDisplayState.
  mnuAxesShown = mnuGrid->addAction("Display");
  mnuAxesShown->setCheckable(true);
  connect(mnuAxesShown, &QAction::triggered, this,
          [this](bool on) { ChangeDisplay([on](TDisplayState& d) { d.AxesShown = on; }); });
  mnuGridSettings = mnuGrid->menuAction();
  auto* mnuColors = mnuView->addMenu("&Colors");
  // Pairs each caption with a display colour member, so one loop makes every colour entry.
  const struct {
    const char* caption;
    TColour TDisplayColours::*colour;
  } colourEntries[] = {{"&Background Color...", &TDisplayColours::Background},
                       {"&Main Spectrum Color...", &TDisplayColours::MainSpectrum},
                       {"Static Sp&ectrum Color...", &TDisplayColours::StaticSpectrum},
                       {"&ROI color...", &TDisplayColours::Roi},
                       {"S&elected ROI Color...", &TDisplayColours::SelectedRoi},
                       {"&Isotope Lines Color...", &TDisplayColours::IsotopeLines},
                       {"Found &Peaks Color...", &TDisplayColours::FoundPeaks},
                       {"Label Color...", &TDisplayColours::Label},
                       {"Gridline Color...", &TDisplayColours::Grid}};
  for (const auto& entry : colourEntries) {
    // Copied into locals for capture, because the lambda outlives this loop.
    const QString caption = entry.caption;
    const auto member = entry.colour;
    mnuColors->addAction(caption, this,
                         [this, caption, member] { ChooseColour(member, QString(caption).remove('&').remove("...")); });
  }
  mnuColors->addSeparator();
  // Restores a default-constructed colour set.
  auto* reset = mnuColors->addAction("&Reset to Default Colors", this, [this] {
    ChangeDisplay([](TDisplayState& d) { d.Colours = TDisplayColours{}; });
  });
  reset->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
  mnuColorsMenu = mnuColors->menuAction();
  mnuResetColors = reset;

  auto* mnuAcquisition = menuBar()->addMenu("Ac&quisition");
  mnuStart = mnuAcquisition->addAction("&Start (or Restart) Acquisition", this, [this] { StartClick(); });
  // F9 to F12 are start, stop, clear and clear-and-restart; the acquisition bar's buttons call the
  // same methods.
  mnuStart->setShortcut(Qt::Key_F9);
  mnuStop = mnuAcquisition->addAction("S&top Acquisition", this, [this] { StopClick(); });
  mnuStop->setShortcut(Qt::Key_F10);
  mnuClear = mnuAcquisition->addAction("C&lear Spectrum", this, [this] { ClearClick(); });
  mnuClear->setShortcut(Qt::Key_F11);
  mnuClearRestart =
      mnuAcquisition->addAction("Clear Spectrum &and Start New Acquisition", this, [this] { ClearRestartClick(); });
  mnuClearRestart->setShortcut(Qt::Key_F12);
  mnuAcquisition->addSeparator();
  mnuDisableDeadTime = mnuAcquisition->addAction("Disable Dead-Time Corrections");
  mnuDisableDeadTime->setCheckable(true);
  mnuDisableDeadTime->setStatusTip("Count every event once instead of weighting it by the pulses lost in dead time");
  // The check is the negation of dead-time correction: checked means corrections are off.
  connect(mnuDisableDeadTime, &QAction::triggered, this, [this](bool disable) {
    // On failure the check is put back with signals blocked, so this handler does not run again
    // for the revert.
    if (const Status set = acquisition::SetDeadTimeCorrection(ws_, acq_, !disable); !set) {
      const QSignalBlocker blocker(mnuDisableDeadTime);
      mnuDisableDeadTime->setChecked(!disable);
      platform_.Prompts.Message(set.Message, platform::PromptIcon::Warning);
      return;
    }
    // Cleared here; the next acquisition tick with counts writes the new text.
    lblDeadTime->clear();
  });
  mnuAcquisition->addSeparator();
  auto* grpSound = new QActionGroup(this);
  mnuNoSound = mnuAcquisition->addAction("&No Sound");
  mnuNoSound->setShortcut(Qt::Key_F2);
  mnuRingOnce = mnuAcquisition->addAction("Ring &Once On Acquisition End");
  mnuRingOnce->setShortcut(Qt::Key_F3);
  mnuRingUntil = mnuAcquisition->addAction("Ring &Until Acknowledged On Acquisition End");
  mnuRingUntil->setShortcut(Qt::Key_F4);
  for (auto* entry : {mnuNoSound, mnuRingOnce, mnuRingUntil}) {
    entry->setCheckable(true);
    grpSound->addAction(entry);
  }
  // Ring once is the starting choice; EndOfAcquisition reads these checks.
  mnuRingOnce->setChecked(true);

  auto* mnuAnalyser = menuBar()->addMenu("&Analyser");
  mnuEnableHv = mnuAnalyser->addAction("Enable High &Voltage", this, &TfrmZELKMCA::mnuEnableHvClick);
  mnuEnableHv->setStatusTip("Switch the detector's high voltage on or off");
  mnuDisableAdcCorrections = mnuAnalyser->addAction("Disable ADC Corrections");
  mnuDisableAdcCorrections->setCheckable(true);
  mnuDisableAdcCorrections->setStatusTip(
      "Send no ADC correction bits (checked) or the bits that suit the ADC resolution");
  connect(mnuDisableAdcCorrections, &QAction::triggered, this, &TfrmZELKMCA::mnuDisableAdcCorrectionsClick);
  // Its submenu action is kept as mnuDetectorMenu, so the whole submenu hides under
  // "&Detector...".
  auto* mnuDetector = mnuAnalyser->addMenu("&Detector...");
  mnuDetectorAdd = mnuDetector->addAction("&Add...", this, [this] { DetectorAddClick(); });
  mnuDetectorAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F2));
  mnuDetectorRemove = mnuDetector->addAction("&Remove Detector...", this, [this] { DetectorRemoveClick(); });
  mnuDetectorRemove->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F3));
  mnuDetectorSelect = mnuDetector->addAction("&Select/Change...", this, [this] { ChangeDetectorClick(); });
  mnuDetectorSelect->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F4));
  mnuDetectorSelect->setStatusTip("Switch the high voltage off and choose another detector");
  mnuDetectorMenu = mnuDetector->menuAction();
  mnuDetectorStatus = mnuAnalyser->addAction("Detector S&tatus...", this, [this] { DetectorStatusClick(); });
  mnuDetectorStatus->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  mnuDetectorStatus->setStatusTip("Summarise the detector, ROI set, library, calibrations and files in use");
  mnuAnalyser->addSeparator();
  // Same captions as in RegisterEntries; both must match the hide lists.
  const char* openCaptions[] = {"Open MCA #1...", "Open MCA #2...", "OpenMCA #3...", "OpenMCA #4..."};
  for (int n = 1; n <= 4; ++n) {
    mnuOpenSlot[static_cast<std::size_t>(n - 1)] =
        mnuAnalyser->addAction(openCaptions[n - 1], this, [this, n] { OpenAnalyserSlotClick(n); });
    mnuOpenSlot[static_cast<std::size_t>(n - 1)]->setStatusTip(
        QString("Search the ports for an analyser for MCA #%1").arg(n));
  }
  for (int n = 1; n <= 4; ++n)
    mnuSetAlias[static_cast<std::size_t>(n - 1)] =
        mnuAnalyser->addAction(QString("Set Alias for MCA #%1...").arg(n), this, [this, n] { SetAliasClick(n); });
  mnuOpenSecond = mnuAnalyser->addAction("Open Second MCA...", this, [this] { OpenSecondAnalyserClick(); });
  mnuOpenSecond->setStatusTip("Search the ports for a second analyser shown beside the first");
  mnuSpecifyComPort2 = mnuAnalyser->addAction("Specify COM Port to Open for Second MCA");
  mnuSpecifyComPort2->setCheckable(true);
  // toggled also fires on setChecked, so ApplySettingsToWindow blocks signals while it loads the
  // check.
  connect(mnuSpecifyComPort2, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.SpecifyCOMPort2 = on;
    // Written and saved to the file at once, not only at close.
    WriteSettingAtOnce("SpecifyCOMPort2", on);
  });
  // The bool picks the text for the first (false) or second (true) analyser.
  mnuPortInfo = mnuAnalyser->addAction("ZELK-II COM Port...", this,
                                       [this] { platform_.Prompts.Message(device::PortInformationText(ws_, false)); });
  mnuPortInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F10));
  mnuPortInfo2 = mnuAnalyser->addAction("2nd ZELK-II COM Port...", this,
                                        [this] { platform_.Prompts.Message(device::PortInformationText(ws_, true)); });
  mnuPortInfo2->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
  mnuAnalyser->addSeparator();
  mnuSpecifyComPort = mnuAnalyser->addAction("Specify COM Port to Open");
  mnuSpecifyComPort->setCheckable(true);
  mnuSpecifyComPort->setStatusTip("At the next start, ask for the analyser's port instead of searching");
  connect(mnuSpecifyComPort, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.SpecifyCOMPort = on;
    WriteSettingAtOnce("SpecifyCOMPort", on);
  });

  auto* mnuLibrary = menuBar()->addMenu("&Library");
  mnuRefreshLibrary = mnuLibrary->addAction("Refresh Library", this, &TfrmZELKMCA::RefreshLibraryClick);
  mnuRefreshLibrary->setStatusTip("Read the nuclide library file again from the Library folder");

  auto* mnuSettings = menuBar()->addMenu("&Settings");
  mnuShowHints = mnuSettings->addAction("Show &Hints");
  mnuShowHints->setCheckable(true);
  // Only the stored value changes; nothing on screen follows.
  connect(mnuShowHints, &QAction::toggled, this, [this](bool on) { ws_.Settings.Values.ShowHintsChecked = on; });
  mnuShowNewUserHints = mnuSettings->addAction("Show &New User Hints");
  mnuShowNewUserHints->setCheckable(true);
  connect(mnuShowNewUserHints, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.ShowNewUserHintsChecked = on;
    // lblHint is created in BuildPanels after the menus, so it may still be null when this runs.
    if (lblHint)
      lblHint->setVisible(on);
  });
  mnuSettings->addSeparator();
  grpUpdatePeriod = new QActionGroup(this);
  const char* periods[] = {"3 sec. system updates", "2 sec. system updates", "1 sec. system updates",
                           "0.5 sec. system updates", "0.25 sec. system updates"};
  // Index 0 to 4 pairs with the five Period* values, in the same order in the group handler and in
  // ApplySettingsToWindow.
  for (int i = 0; i < 5; ++i) {
    mnuUpdatePeriod[i] = mnuSettings->addAction(periods[i]);
    mnuUpdatePeriod[i]->setCheckable(true);
    mnuUpdatePeriod[i]->setStatusTip("Stored with the settings; the acquisition updates once per second");
    grpUpdatePeriod->addAction(mnuUpdatePeriod[i]);
  }
  mnuUpdatePeriod[4]->setVisible(false); // the fastest period is not offered
  // Runs for a trigger on any member and rewrites all five flags from the checks: the triggered
  // entry becomes true and the rest false.
  connect(grpUpdatePeriod, &QActionGroup::triggered, this, [this](QAction*) {
    auto& v = ws_.Settings.Values;
    v.Period50to100MHz = mnuUpdatePeriod[0]->isChecked();
    v.Period100to250MHz = mnuUpdatePeriod[1]->isChecked();
    v.Period250to400MHz = mnuUpdatePeriod[2]->isChecked();
    v.Period400to600MHz = mnuUpdatePeriod[3]->isChecked();
    v.Period600MHzandUp = mnuUpdatePeriod[4]->isChecked();
  });

  auto* mnuHelp = menuBar()->addMenu("&Help");
  mnuVersionInformation = mnuHelp->addAction("&Version Information...", this, &TfrmZELKMCA::VersionInformationClick);
}

void TfrmZELKMCA::BuildPanels() {
  auto* toolBar = addToolBar("Tools");
  toolBar->setObjectName("tbMain");
  toolBar->setMovable(false);
  toolBar->addWidget(new QLabel(" Nuclide: ", toolBar));
  cmbNuclides = new QComboBox(toolBar);
  cmbNuclides->setObjectName("cmbNuclides");
  cmbNuclides->setMinimumWidth(120);
  cmbNuclides->setStatusTip("Nuclides enabled in the loaded library");
  toolBar->addWidget(cmbNuclides);

  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(2, 2, 2, 2);
  outer->setSpacing(2);

  // First hardware status line (slot 1).
  pnlHardwareStatus = new QWidget(central);
  // The whole line is registered as one control, so the simplified mode can hide it.
  pnlHardwareStatus->setObjectName("pnlHardwareStatus");
  auto* status = new QHBoxLayout(pnlHardwareStatus);
  status->setContentsMargins(4, 0, 4, 0);
  // ApplyEditionTexts replaces this caption with the edition's serial label.
  lblSerialCaption = new QLabel("ZELK-II #", pnlHardwareStatus);
  lblSerialNumber = new QLabel("------", pnlHardwareStatus);
  lblHvStatus = new QLabel("Off", pnlHardwareStatus);
  lblHvText = new QLabel("0 V", pnlHardwareStatus);
  lblPower = new QLabel(pnlHardwareStatus);
  lblDeadTime = new QLabel(pnlHardwareStatus);
  lblSerialNumber->setObjectName("lblSerialNumber");
  lblHvStatus->setObjectName("lblHvStatus");
  lblHvText->setObjectName("lblHvText");
  lblPower->setObjectName("lblPower");
  lblDeadTime->setObjectName("lblDeadTime");
  for (auto* label : {lblSerialNumber, lblHvStatus, lblHvText, lblPower, lblDeadTime})
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  status->addWidget(lblSerialCaption);
  status->addWidget(lblSerialNumber);
  status->addSpacing(12);
  status->addWidget(new QLabel("HV:", pnlHardwareStatus));
  status->addWidget(lblHvStatus);
  status->addWidget(lblHvText);
  status->addSpacing(12);
  status->addWidget(new QLabel("Power:", pnlHardwareStatus));
  status->addWidget(lblPower);
  // ShowBatteryWarning sets its text and colour.
  lblBatteryWarning = new QLabel(pnlHardwareStatus);
  lblBatteryWarning->setObjectName("lblBatteryWarning");
  lblBatteryWarning->setMinimumWidth(280);
  status->addWidget(lblBatteryWarning);
  status->addSpacing(12);
  lblDetSerial = new QLabel(pnlHardwareStatus);
  lblDetSerial->setObjectName("lblDetSerial");
  lblDetDescription = new QLabel(pnlHardwareStatus);
  lblDetDescription->setObjectName("lblDetDescription");
  status->addWidget(new QLabel("Detector:", pnlHardwareStatus));
  status->addWidget(lblDetSerial);
  status->addWidget(lblDetDescription);
  status->addSpacing(12);
  status->addWidget(lblDeadTime);
  status->addStretch(1);
  outer->addWidget(pnlHardwareStatus);

  // The second analyser's status line (dual-analyser mode).
  pnlHardwareStatus2 = new QWidget(central);
  // Hidden until ShowDualMode finds DualMcaMode set.
  pnlHardwareStatus2->setObjectName("pnlHardwareStatus2");
  auto* status2 = new QHBoxLayout(pnlHardwareStatus2);
  status2->setContentsMargins(4, 0, 4, 0);
  lblSerialNumber2 = new QLabel("------", pnlHardwareStatus2);
  lblSerialNumber2->setObjectName("lblSerialNumber2");
  lblHvStatus2 = new QLabel("Off", pnlHardwareStatus2);
  lblHvStatus2->setObjectName("lblHvStatus2");
  lblHvText2 = new QLabel("0 V", pnlHardwareStatus2);
  lblHvText2->setObjectName("lblHvText2");
  lblPower2 = new QLabel(pnlHardwareStatus2);
  lblPower2->setObjectName("lblPower2");
  lblDeadTime2 = new QLabel(pnlHardwareStatus2);
  lblDeadTime2->setObjectName("lblDeadTime2");
  for (auto* label : {lblSerialNumber2, lblHvStatus2, lblHvText2, lblPower2, lblDeadTime2})
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  status2->addWidget(new QLabel("2nd ZELK-II #", pnlHardwareStatus2));
  status2->addWidget(lblSerialNumber2);
  status2->addSpacing(12);
  status2->addWidget(new QLabel("HV:", pnlHardwareStatus2));
  status2->addWidget(lblHvStatus2);
  status2->addWidget(lblHvText2);
  status2->addSpacing(12);
  status2->addWidget(new QLabel("Power:", pnlHardwareStatus2));
  status2->addWidget(lblPower2);
  status2->addSpacing(12);
  status2->addWidget(lblDeadTime2);
  status2->addStretch(1);
  pnlHardwareStatus2->setVisible(false);
  outer->addWidget(pnlHardwareStatus2);

  // New-user hint line: the long hint of the control under the mouse.
  lblHint = new QLabel(central);
  lblHint->setObjectName("lblHint");
  lblHint->setStyleSheet("color: #404080;");
  outer->addWidget(lblHint);
  // Status tips go to the status bar's message, which is mirrored into lblHint. The bar itself
  // stays hidden, so the hint line is the only place tips appear.
  connect(statusBar(), &QStatusBar::messageChanged, lblHint, &QLabel::setText);
  statusBar()->hide();

  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // Side panel: view buttons and the indicator.
  auto* side = new QWidget(central);
  side->setObjectName("pnlSide");
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  // Captions and their order must follow the View indices.
  const char* viewCaptions[] = {"Full Screen", "Hardware", "Sample Info", "QTV Stuff"};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(viewCaptions[i], side);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    connect(button, &QPushButton::clicked, this, [this, i] { ViewButtonClick(i); });
    viewButtons_.push_back(button);
    sideLayout->addWidget(button);
  }
  viewButtons_[kViewFullScreen]->setStatusTip("Show the spectra over the whole window");
  viewButtons_[kViewHardware]->setStatusTip("Show the analyser settings: high voltage, threshold, gains, shaping");
  viewButtons_[kViewSampleInfo]->setStatusTip("Describe the sample: description, quantity and units");
  viewButtons_[kViewService]->setStatusTip("Service settings of the analyser: serial number, HV supply, baud rate");
  viewButtons_[kViewService]->setVisible(false); // service stations only
  sideLayout->addSpacing(8);
  sideLayout->addWidget(new QLabel("Smoothing", side));
  auto* smoothRow = new QGridLayout();
  // Three buttons per row: index i goes to row i/3, column i%3; for example, the fifth factor
  // (i=4) goes to row 1, column 1.
  for (std::size_t i = 0; i < kSmoothingFactors.size(); ++i) {
    const int factor = kSmoothingFactors[i];
    auto* button = new QPushButton(QString::number(factor), side);
    button->setObjectName(QString("btnSmooth%1").arg(factor));
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setStatusTip(factor == 1 ? QString("Show the spectrum as counted")
                                     : QString("Smooth the displayed spectrum (%1)").arg(factor));
    connect(button, &QPushButton::clicked, this,
            [this, factor] { ChangeDisplay([factor](TDisplayState& d) { d.SmoothingFactor = factor; }); });
    smoothRow->addWidget(button, static_cast<int>(i / 3), static_cast<int>(i % 3));
    smoothButtons_.push_back(button);
  }
  sideLayout->addLayout(smoothRow);
  sideLayout->addSpacing(16);
  // SetIndicator later changes the text and colours.
  lblIndicator = new QLabel("Spectrum Clear", side);
  lblIndicator->setObjectName("lblIndicator");
  lblIndicator->setAlignment(Qt::AlignCenter);
  lblIndicator->setAutoFillBackground(true);
  lblIndicator->setStyleSheet("background: red; color: white; padding: 4px;");
  sideLayout->addWidget(lblIndicator);
  lblNotSaved = new QLabel("Spectrum Not Saved!", side);
  lblNotSaved->setObjectName("lblNotSaved");
  lblNotSaved->setAlignment(Qt::AlignCenter);
  lblNotSaved->setStyleSheet("color: red; font-weight: bold;");
  lblNotSaved->setWordWrap(true);
  lblNotSaved->setVisible(false);
  sideLayout->addWidget(lblNotSaved);
  btnSaveSpectrum = new QPushButton("Sa&ve Spectrum", side);
  btnSaveSpectrum->setObjectName("btnSaveSpectrum");
  btnSaveSpectrum->setStatusTip("Write the spectrum as a USF spectrum file");
  connect(btnSaveSpectrum, &QPushButton::clicked, this, [this] { SaveSpectrumClick(); });
  sideLayout->addWidget(btnSaveSpectrum);
  lblCounts = new QLabel(side);
  lblCounts->setObjectName("lblCounts");
  lblRate = new QLabel(side);
  lblRate->setObjectName("lblRate");
  lblSpectrumFile = new QLabel(side);
  lblSpectrumFile->setObjectName("lblSpectrumFile");
  lblSpectrumFile->setWordWrap(true);
  for (auto* label : {lblCounts, lblRate, lblSpectrumFile}) {
    label->setAlignment(Qt::AlignCenter);
    sideLayout->addWidget(label);
  }
  // Index 0 means all analysers; 1 to 4 are used as slot numbers by HardwareTargetSlot and
  // ChartLook.
  cmbAnalyserChooser = new QComboBox(side);
  cmbAnalyserChooser->setObjectName(entry::kAnalyserChooser);
  cmbAnalyserChooser->addItems({"All ZELK-IIs", "#1", "#2", "#3", "#4"});
  cmbAnalyserChooser->setStatusTip("The analyser the hardware panel and its settings address");
  connect(cmbAnalyserChooser, &QComboBox::currentIndexChanged, this, &TfrmZELKMCA::AnalyserChooserChange);
  sideLayout->addWidget(cmbAnalyserChooser);
  grpDual = new QWidget(side);
  auto* dualLayout = new QVBoxLayout(grpDual);
  dualLayout->setContentsMargins(0, 0, 0, 0);
  dualLayout->addWidget(new QLabel("Panel:", grpDual));
  cmbPanelChoice = new QComboBox(grpDual);
  cmbPanelChoice->setObjectName("cmbPanelChoice");
  cmbPanelChoice->addItems({"MCA 1", "MCA 2"});
  // Starts on MCA 2. DisplayChoiceChange keeps it in step when the display shows MCA #1 or #2.
  cmbPanelChoice->setCurrentIndex(1);
  dualLayout->addWidget(cmbPanelChoice);
  dualLayout->addWidget(new QLabel("Display:", grpDual));
  cmbDisplayChoice = new QComboBox(grpDual);
  cmbDisplayChoice->setObjectName("cmbDisplayChoice");
  // Index 2 is the combined view that OpenSecondAnalyserClick selects; DualView reads the index.
  cmbDisplayChoice->addItems({"MCA #1", "MCA #2", "Combined", "Split"});
  dualLayout->addWidget(cmbDisplayChoice);
  grpDual->setVisible(false);
  sideLayout->addWidget(grpDual);
  // Index 0 or 1 maps to slot 1 or 2.
  connect(cmbPanelChoice, &QComboBox::currentIndexChanged, this,
          [this](int index) { pnlHardware->ShowMemory(index + 1, ws_.Slot(index + 1).PanelMemory); });
  connect(cmbDisplayChoice, &QComboBox::currentIndexChanged, this, &TfrmZELKMCA::DisplayChoiceChange);
  sideLayout->addStretch(1);
  side->setFixedWidth(120);
  body->addWidget(side);

  // Spectrum area: chart 1 always, charts 2..4 in the four-analyser layout.
  auto* right = new QVBoxLayout();
  body->addLayout(right, 1);
  // The bar's buttons call the same handlers as the Acquisition menu, so both paths run the same
  // checks.
  pnlAcquisition = new acquisition::ui::TAcquisitionBar(central);
  right->addWidget(pnlAcquisition);
  connect(pnlAcquisition->btbtnGo, &QPushButton::clicked, this, [this] { StartClick(); });
  connect(pnlAcquisition->btbtnStop, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(pnlAcquisition->btbtnClear, &QPushButton::clicked, this, [this] { ClearClick(); });
  connect(pnlAcquisition->btbtnClearGo, &QPushButton::clicked, this, [this] { ClearRestartClick(); });
  // The bar's file check switches list mode on and off.
  connect(pnlAcquisition->chkFile, &QCheckBox::toggled, this, &TfrmZELKMCA::ListModeToggled);
  // Presets edited in the bar go into both acq_ and the settings values, so they are saved at
  // close.
  connect(pnlAcquisition, &acquisition::ui::TAcquisitionBar::PresetsChanged, this, [this] {
    acq_.Presets = pnlAcquisition->Presets();
    auto& v = ws_.Settings.Values;
    v.PreSetRealTime = acq_.Presets.TimeSec;
    v.PreSetRealTimeChecked = acq_.Presets.TimeChecked;
    v.PreSetCounts = acq_.Presets.Counts;
    v.PreSetCountsChecked = acq_.Presets.CountsChecked;
  });
  // Four charts always exist. Outside quad mode the registry hides charts 2 to 4 and DrawCharts
  // skips them.
  auto* chartGrid = new QGridLayout();
  right->addLayout(chartGrid, 1);
  for (int i = 0; i < 4; ++i) {
    pnlCharts[i] = new QWidget(central);
    // The names pnlChart2 to pnlChart4 match the entry:: keys registered in RegisterEntries.
    pnlCharts[i]->setObjectName(QString("pnlChart%1").arg(i + 1));
    auto* chartLayout = new QVBoxLayout(pnlCharts[i]);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    charts[i] = new TSpectrumChart(i + 1, pnlCharts[i]);
    charts[i]->SetTitle(QString("MCA %1").arg(i + 1));
    charts[i]->setMinimumHeight(160);
    connect(charts[i], &TSpectrumChart::DoubleClicked, this, [this](double) { DoubleClickDispatch(); });
    chartLayout->addWidget(charts[i]);
    // 2×2 grid: chart i sits at row i/2, column i%2; for example, chart 3 (i=2) sits at row 1,
    // column 0.
    chartGrid->addWidget(pnlCharts[i], i / 2, i % 2);
  }

  // Lower panel: the view panels.
  pnlLower = new QStackedWidget(central);
  pnlLower->setObjectName("pnlLower");
  pnlLower->addWidget(new QWidget(pnlLower)); // full screen: hidden anyway
  auto* hardwareView = new QWidget(pnlLower);
  auto* hardwareLayout = new QVBoxLayout(hardwareView);
  hardwareLayout->setContentsMargins(0, 0, 0, 0);
  // The panel gets the workstation, the prompts and callbacks for a slot's link, the target slot,
  // the HV ramp window, debug lines and the status-line refresh.
  pnlHardware = new device::ui::THardwarePanel(
      {ws_, platform_.Prompts, [this](int slot) { return LinkFor(slot); }, [this] { return HardwareTargetSlot(); },
       [this](int slot, double fromV, const QString& toText) { return ShowHvRamp(slot, fromV, toText); },
       [this](const std::string& line) { Debug(line); }, [this] { UpdateStatusLine(); }},
      pnlLower);
  pnlLower->addWidget(hardwareView);
  hardwareLayout->addWidget(pnlHardware);
  grpQuickSettings = device::ui::CreateQuickSettings(pnlHardware, platform_.Prompts, hardwareView);
  grpQuickSettings->setVisible(false); // service stations only
  hardwareLayout->addWidget(grpQuickSettings);
  // Its readings come from BatteryReading when tracking is checked.
  pnlBattery = new acquisition::ui::TBatteryPanel(hardwareView);
  hardwareLayout->addWidget(pnlBattery);
  // Clears only after Yes; the panel then shows the emptied list.
  connect(pnlBattery->btnClearBattery, &QPushButton::clicked, this, [this] {
    if (platform_.Prompts.Ask(acquisition::kClearBatteryQuestion, platform::PromptButtons::YesNo) !=
        platform::PromptAnswer::Yes)
      return;
    battery_.Clear();
    pnlBattery->Show(battery_);
  });
  connect(pnlBattery->btnSaveBattery, &QPushButton::clicked, this, [this] {
    // A cancelled dialog gives no path and nothing happens.
    const auto path = platform_.Prompts.ChooseFile(
        {true, "Save Battery Voltages", "Text Files (*.txt)", "txt", ws_.Paths.Spectra.string()});
    if (!path)
      return;
    if (const Status saved = battery_.Save(*path); !saved)
      platform_.Prompts.Message(saved.Message, platform::PromptIcon::Error);
  });
  auto* sample = new QWidget(pnlLower);
  auto* form = new QFormLayout(sample);
  edtSampleDescription = new QLineEdit(sample);
  edtSampleDescription->setObjectName("edtSampleDescription");
  edtSampleQuantity = new QLineEdit(sample);
  edtSampleQuantity->setObjectName("edtSampleQuantity");
  // Accepts 0 to 1e12 with up to six decimals.
  edtSampleQuantity->setValidator(new QDoubleValidator(0, 1e12, 6, edtSampleQuantity));
  cmbSampleUnits = new QComboBox(sample);
  cmbSampleUnits->setObjectName("cmbSampleUnits");
  for (const auto& unit : SampleQuantityUnits())
    cmbSampleUnits->addItem(ToQString(unit));
  chkUseQuantity = new QCheckBox("Us&e Sample Quantity", sample);
  chkUseQuantity->setObjectName("chkUseQuantity");
  chkUseQuantity->setStatusTip("Also report activities per unit of sample quantity");
  form->addRow("Sample Description:", edtSampleDescription);
  form->addRow(chkUseQuantity);
  form->addRow("Sample Quantity:", edtSampleQuantity);
  form->addRow("Sample Units:", cmbSampleUnits);
  pnlLower->addWidget(sample);
  pnlService = new device::ui::TServicePanel(
      {ws_, platform_.Prompts, [this](int slot) { return LinkFor(slot); }, [this] { return HardwareTargetSlot(); },
       pnlHardware, [this](const std::string& line) { Debug(line); }, [this] { HardwareSettingsSent(); }},
      pnlLower);
  pnlLower->addWidget(pnlService);
  // All four sample widgets feed SampleInfoChanged, which rereads all of them.
  connect(edtSampleDescription, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(edtSampleQuantity, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(cmbSampleUnits, &QComboBox::currentTextChanged, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(chkUseQuantity, &QCheckBox::toggled, this, &TfrmZELKMCA::SampleInfoChanged);
  pnlLower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  right->addWidget(pnlLower);

  // Debug log, shown in debug or developer mode and cleared by Clear unless debug mode is on.
  memMess = new QPlainTextEdit(central);
  memMess->setObjectName("memMess");
  memMess->setReadOnly(true);
  memMess->setMaximumHeight(120);
  memMess->setVisible(false);
  outer->addWidget(memMess);

  setCentralWidget(central);
  // Starts on the full-screen view, which hides the lower panel.
  ViewButtonClick(kViewFullScreen);
}

// Registers each entry under its hide-list key. An entry not registered here can never be hidden,
// whatever the lists say.
void TfrmZELKMCA::RegisterEntries() {
  entries_.Register("E&xit", mnuExit);
  entries_.Register("&Full Screen", mnuFullScreen);
  entries_.Register("Refresh Library", mnuRefreshLibrary);
  entries_.Register("&Version Information...", mnuVersionInformation);
  // Buttons are registered under their captions without '&', so they are separate keys from the
  // menu entries.
  entries_.Register("Full Screen", viewButtons_[kViewFullScreen]);
  entries_.Register("Sample Info", viewButtons_[kViewSampleInfo]);
  entries_.Register("Hardware", viewButtons_[kViewHardware]);
  entries_.Register("Enable High &Voltage", mnuEnableHv);
  entries_.Register("Specify COM Port to Open", mnuSpecifyComPort);
  entries_.Register("Disable ADC Corrections", mnuDisableAdcCorrections);
  entries_.Register("&Detector...", mnuDetectorMenu);
  entries_.Register(entry::kAnalyserChooser, cmbAnalyserChooser);
  const char* openCaptions[] = {"Open MCA #1...", "Open MCA #2...", "OpenMCA #3...", "OpenMCA #4..."};
  for (int n = 1; n <= 4; ++n) {
    entries_.Register(openCaptions[n - 1], mnuOpenSlot[static_cast<std::size_t>(n - 1)]);
    // For n=2 this gives "Set Alias for MCA #2...", the spelling the hide lists use.
    entries_.Register("Set Alias for MCA #" + std::to_string(n) + "...", mnuSetAlias[static_cast<std::size_t>(n - 1)]);
  }
  entries_.Register("Open Second MCA...", mnuOpenSecond);
  entries_.Register("Specify COM Port to Open for Second MCA", mnuSpecifyComPort2);
  entries_.Register("ZELK-II COM Port...", mnuPortInfo);
  entries_.Register("2nd ZELK-II COM Port...", mnuPortInfo2);
  entries_.Register("Show X Axis as Energy (MeV)", mnuAxisMeV);
  entries_.Register("Spectrum Quick Grow", mnuQuickGrow);
  entries_.Register("Show &Main Spectrum as...", mnuShowMainAs);
  entries_.Register("Grid Display Settings...", mnuGridSettings);
  entries_.Register("Li&near Y Axis", mnuLinearY);
  entries_.Register("Lo&garithmic Y Axis", mnuLogY);
  entries_.Register("&Colors", mnuColorsMenu);
  entries_.Register("&Reset to Default Colors", mnuResetColors);
  entries_.Register("Undo &Zoom", mnuUndoZoom);
  entries_.Register("Detector S&tatus...", mnuDetectorStatus);
  entries_.Register("Save Spectrum as &File...", mnuSaveSpectrum);
  entries_.Register("Load Spectrum to &Live...", mnuLoadSpectrum[0]);
  entries_.Register("Load Spectrum 2..", mnuLoadSpectrum[1]);
  entries_.Register("Load Spectrum 3...", mnuLoadSpectrum[2]);
  entries_.Register("Load Spectrum to 4...", mnuLoadSpectrum[3]);
  entries_.Register("Save Complete Spectrum on End of Acquisition", mnuSaveOnEnd);
  entries_.Register("Load Cal Data from Spectrum File", mnuLoadCalData);
  entries_.Register(entry::kHardwareStatusLine, pnlHardwareStatus);
  entries_.Register(entry::kChart2, pnlCharts[1]);
  entries_.Register(entry::kChart3, pnlCharts[2]);
  entries_.Register(entry::kChart4, pnlCharts[3]);
}

// Writes one bool into section "Values" and saves the whole file right away. A failed save is
// reported, and the value stays in ws_.Ini for the save at close.
void TfrmZELKMCA::WriteSettingAtOnce(const std::string& key, bool on) {
  ws_.Ini.WriteBool("Values", key, on);
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    platform_.Prompts.Message(saved.Message, platform::PromptIcon::Error);
}

void TfrmZELKMCA::Debug(const std::string& line) {
  memMess->appendPlainText(ToQString(line));
}

// Shown in the welcome window only while it exists; the line always goes to the debug log too.
void TfrmZELKMCA::SetFeedback(const std::string& text) {
  if (welcome_)
    welcome_->SetFeedback(ToQString(text));
  Debug(text);
}

// Runs start-up; false means the program must end, after the reason was shown. The edition comes
// before its texts; the command line before hiding, since the hide set depends on its modes;
// folders before settings and library, which read files in them; the library before the analyser
// search; the first analyser before the status poll.
bool TfrmZELKMCA::FormCreate(const std::string& applicationTitle, const std::vector<std::string>& args,
                             const std::filesystem::path& dataRoot) {
  auto& prompts = platform_.Prompts;
  if (!ChooseEdition(ws_, applicationTitle, prompts))
    return false;
  ApplyEditionTexts();
  ApplyCommandLine(ws_, args, prompts);
  const auto& options = ws_.Settings.Options;
  // Entries are hidden before the window first shows.
  entries_.Hide(HiddenEntries(options.SimplifiedMode, options.QuadMode, options.RadNetMode));
  memMess->setVisible(options.DebugMode);

  // This welcome window shows progress until showEvent resets it.
  welcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  welcome_->show();

  // The documents argument is left empty, so the monitoring edition's folders go under the data
  // root.
  if (const Status made = CreateWorkingDirectories(ws_, dataRoot); !made) {
    prompts.Message(made.Message, platform::PromptIcon::Error);
    return false;
  }
  // First start: the default library ships inside the program.
  if (auto installed = analysis::InstallShippedLibraryIfMissing(ws_.Paths.Library, ws_.Edition.DefaultLibrary);
      !installed)
    prompts.Message(installed.Message(), platform::PromptIcon::Warning);
  else if (installed.Value())
    Debug("Default library placed in " + ws_.Paths.Library.string());

  SetFeedback(feedback::kLoadingSettings);
  LoadSettings(ws_, prompts);
  // RadNet settings come from RadNet.ini in the root folder, and their folders default to the
  // user's documents location.
  if (options.RadNetMode) {
    const auto documents =
        std::filesystem::path(FromQString(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    auto radNet = LoadRadNetSettings(ws_.Paths.Root / "RadNet.ini", documents);
    for (const auto& message : radNet.Messages)
      prompts.Message(message, platform::PromptIcon::Error);
    radNet_ = radNet.Settings;
  }
  // Needs the loaded values; it also sets display_, which ApplyDisplayState uses further down.
  ApplySettingsToWindow();

  SetFeedback(feedback::kLoadingLibrary);
  const auto libraryPath = ChooseStartupLibrary(ws_, prompts);
  // An empty path means the message was shown and the program must end.
  if (libraryPath.empty())
    return false;
  LoadLibrary(libraryPath);

  ClearSlotCounts(ws_.Slot(1));

  TAnalyserHooks analyserHooks;
  // The hook only forwards to this window's FindFirstAnalyser, which owns the link.
  analyserHooks.FindFirstAnalyser = [this](TWorkstation&) { return FindFirstAnalyser(); };
  if (ConnectFirstAnalyser(ws_, prompts, analyserHooks) == TStartupOutcome::EndProgram)
    return false;
  // Cleared after the search, which set it to 1.
  hardwareOverride_ = 0;
  if (ws_.Offline())
    ApplyOfflineMode();
  pnlHardware->ShowSlot(1);
  pnlHardware->SetOffline(ws_.Offline());
  // The status poll: every 30 s while online and not acquiring; the first reading soon after start-up
  // so that the battery shows without waiting half a minute.
  if (!ws_.Offline() && !options.RadNetMode) {
    tmrStatus->start(30000);
    // A single reading two seconds after start; the repeating timer then carries on every 30 s.
    QTimer::singleShot(2000, this, [this] { StatusTimerTimer(); });
  }

  SetFeedback(feedback::kLoadingFiles);
  SetIndicator("Spectrum Clear", "red");
  // Set after the analyser search, so the offline and alias states are known.
  setWindowTitle(ToQString(MainWindowCaption(ws_)));
  ApplyRadNetMode();
  UpdateStatusLine();
  ApplyFormGeometry();
  ApplyDisplayState(); // the display state read with the settings; the energy axis only with a calibration
  ShowAcquisitionState();
  // External commands can arrive only after everything above is ready.
  StartCommandServer();
  // Only a usf file named on the command line is loaded; showEvent draws it once the window shows.
  if (options.FileKind == "usf")
    LoadSpectrumInto(1, options.FileToOpen);
  return true;
}

void TfrmZELKMCA::ApplyEditionTexts() {
  QApplication::setApplicationDisplayName(ToQString(ws_.Edition.Title));
  setWindowTitle(ToQString(ws_.Edition.WindowCaption));
  lblSerialCaption->setText(ToQString(ws_.Edition.SerialLabel));
}

// Copies the loaded settings into window state and widgets; runs once after LoadSettings.
void TfrmZELKMCA::ApplySettingsToWindow() {
  const auto& v = ws_.Settings.Values;
  // Brace order follows the presets: time checked, time, counts checked, counts.
  acq_.Presets = {v.PreSetRealTimeChecked, v.PreSetRealTime, v.PreSetCountsChecked, v.PreSetCounts};
  display_ = DisplayStateFromSettings(v);
  pnlAcquisition->SetPresets(acq_.Presets);
  (void)acquisition::SetDeadTimeCorrection(ws_, acq_, !v.DisableDeadTimeCorrections);
  // The dead-time correction is set from the setting with its result discarded; this check follows
  // the setting either way.
  mnuDisableDeadTime->setChecked(v.DisableDeadTimeCorrections);
  {
    // Blocked so that loading the checks does not run the toggled handlers, which would write and
    // save the ini.
    const QSignalBlocker blocker(mnuSpecifyComPort), blocker2(mnuSpecifyComPort2);
    mnuSpecifyComPort->setChecked(v.SpecifyCOMPort);
    mnuSpecifyComPort2->setChecked(v.SpecifyCOMPort2);
  }
  mnuShowHints->setChecked(v.ShowHintsChecked);
  mnuShowNewUserHints->setChecked(v.ShowNewUserHintsChecked);
  lblHint->setVisible(v.ShowNewUserHintsChecked);
  const bool periods[] = {v.Period50to100MHz, v.Period100to250MHz, v.Period250to400MHz, v.Period400to600MHz,
                          v.Period600MHzandUp};
  for (int i = 0; i < 5; ++i)
    mnuUpdatePeriod[i]->setChecked(periods[i]);
  {
    // Blocked because SampleInfoChanged rereads every sample widget; unblocked, setting the units
    // would overwrite ws_.Sample's description and quantity with the still-empty fields.
    const QSignalBlocker b1(edtSampleDescription), b2(cmbSampleUnits), b3(chkUseQuantity);
    cmbSampleUnits->setCurrentText(ToQString(ws_.Sample.Units));
    chkUseQuantity->setChecked(ws_.Sample.UseQuantity);
    edtSampleQuantity->setEnabled(ws_.Sample.UseQuantity);
    cmbSampleUnits->setEnabled(ws_.Sample.UseQuantity);
  }
  lblDeadTime->setText(v.DisableDeadTimeCorrections ? "Not Correcting for Dead Time" : "Correcting for Dead Time");
  // The charts take their colours and style from the display state (ApplyDisplayState).
}

// Disables the menu entries that need hardware; the HV fields show Off and 0 V.
void TfrmZELKMCA::ApplyOfflineMode() {
  lblHvStatus->setText("Off");
  lblHvText->setText("0 V");
  lblPower->setText("Offline");
  mnuEnableHv->setEnabled(false);
  mnuDisableAdcCorrections->setEnabled(false);
  mnuDetectorSelect->setEnabled(false);
  mnuSaveOnEnd->setEnabled(false);
  mnuDisableDeadTime->setEnabled(false);
}

// Null for a slot number outside 1 to 4, or for a slot that is not open even when its link object
// exists.
device::TLinkContext* TfrmZELKMCA::LinkFor(int slot) {
  if (slot < 1 || slot > 4 || !ws_.Slot(slot).IsOpen)
    return nullptr;
  return contexts_[slot - 1].get();
}

int TfrmZELKMCA::HardwareTargetSlot() const {
  // Outside quad mode the chooser is ignored and 0 is passed.
  const int chooser = ws_.Settings.Options.QuadMode ? cmbAnalyserChooser->currentIndex() : 0;
  return device::TargetSlot(hardwareOverride_, chooser);
}

// A copy of display_ with only the background changed. In quad mode with chooser k (1 to 4), every
// chart but k gets the other background; for example, chooser 2 changes charts 1, 3 and 4. Choice
// 0 or RadNet mode leaves every chart as it is.
TDisplayState TfrmZELKMCA::ChartLook(int chart) const {
  TDisplayState look = display_;
  const int choice = ws_.Settings.Options.QuadMode && !ws_.Settings.Options.RadNetMode
                         ? cmbAnalyserChooser->currentIndex()
                         : 0;
  if (choice != 0 && choice != chart)
    look.Colours.Background = 0x800000; // navy (BGR): the charts the chooser did not pick
  return look;
}

// RadNet mode ignores the chooser.
void TfrmZELKMCA::AnalyserChooserChange(int choice) {
  if (ws_.Settings.Options.RadNetMode)
    return;
  DrawCharts();
  for (int i = 0; i < 4; ++i)
    charts[static_cast<std::size_t>(i)]->ApplyColours(ChartLook(i + 1));
  const bool offline = ws_.Offline();
  // All analysers: the buttons follow the overall acquisition state and the hardware view is
  // disabled, since no single slot is addressed. If the hardware view was showing, the full-screen
  // view replaces it.
  if (choice == 0) {
    pnlAcquisition->ShowAcquiring(acq_.TimerRunning, offline);
    pnlAcquisition->btbtnClear->setEnabled(true);
    viewButtons_[kViewHardware]->setEnabled(false);
    if (pnlLower->currentIndex() == kViewHardware)
      ViewButtonClick(kViewFullScreen);
    return;
  }
  const auto& slot = ws_.Slot(choice);
  // Offline counts as not open; Go and Stop follow the chosen slot's own Acquiring flag.
  const bool open = slot.IsOpen && !offline;
  pnlAcquisition->btbtnGo->setEnabled(open && !slot.Acquiring);
  pnlAcquisition->btbtnStop->setEnabled(open && slot.Acquiring);
  pnlAcquisition->btbtnClear->setEnabled(open);
  pnlAcquisition->btbtnClearGo->setEnabled(open);
  viewButtons_[kViewHardware]->setEnabled(true);
  // The panel shows values from the selected detector row of the chosen slot.
  pnlHardware->ShowMemory(choice, device::PanelMemoryFromSelectedRow(ws_.Slot(choice)));
}

void TfrmZELKMCA::DisplayChoiceChange(int choice) {
  // A display of MCA #1 or #2 moves the panel choice to the same analyser. Blocking stops
  // cmbPanelChoice's handler from running ShowMemory a second time.
  if (choice == 0 || choice == 1) {
    const QSignalBlocker blocker(cmbPanelChoice);
    cmbPanelChoice->setCurrentIndex(choice);
    pnlHardware->ShowMemory(choice + 1, ws_.Slot(choice + 1).PanelMemory);
  }
  // In the combined view, editing in the panel is switched off.
  if (choice == 2)
    pnlHardware->chkAllowEdit->setChecked(false);
  DrawCharts();
  ShowCountsAndRate();
}

void TfrmZELKMCA::ShowCountsAndRate() {
  const auto& first = ws_.Slot(1);
  // Single analyser: the counts come from WeightedTotal, and the rate text is left as it is while
  // real time is 0.
  if (!ws_.DualMcaMode) {
    lblCounts->setText(ToQString(acquisition::CountsText(static_cast<double>(first.WeightedTotal))));
    if (first.Spectrum.RealTimeSec > 0)
      lblRate->setText(ToQString(acquisition::RateText(first.CountRateCpm)));
    return;
  }
  // Dual mode: counts and rate come from the view that the display choice picks.
  const auto view = DualView(first, ws_.Slot(2), cmbDisplayChoice->currentIndex());
  lblCounts->setText(ToQString(acquisition::CountsText(view.TotalCounts)));
  lblRate->setText(ToQString(acquisition::RateText(view.CountRateCpm)));
}

void TfrmZELKMCA::ShowBatteryWarning() {
  // During start-up an empty warning is used, which clears both the text and the colour.
  const auto warning = ws_.StartingUp ? device::TBatteryWarning{} : device::BatteryWarning(ws_);
  lblBatteryWarning->setText(ToQString(warning.Text));
  // Red and yellow get a coloured background; any other colour gets an empty style sheet.
  lblBatteryWarning->setStyleSheet(warning.Colour == device::TBatteryColour::Red      ? "background: red; color: white;"
                                   : warning.Colour == device::TBatteryColour::Yellow ? "background: yellow;"
                                                                                      : "");
}

// Replaces any earlier link and context of slot n together; the context is built on *links_[k],
// this window's pacer, clock and busy_ flag.
void TfrmZELKMCA::CreateLink(int n) {
  const auto k = static_cast<std::size_t>(n - 1);
  links_[k] = std::make_unique<platform::QtSerialLink>();
  contexts_[k] = std::make_unique<device::TLinkContext>(
      device::TLinkContext{*links_[k], platform_.Pacer, clock_, busy_[k], ws_.Settings.Options.RadNetMode,
                           device::kDefaultReplyTimeLimitMs, [this](const std::string& line) { Debug(line); }});
}

// Combines the system's serial ports with what the root folder and the ini provide.
std::vector<device::TPortEntry> TfrmZELKMCA::PortCatalogue() const {
  std::vector<std::filesystem::path> systemPorts;
  for (const auto& port : platform::SystemSerialPorts())
    systemPorts.emplace_back(port);
  return device::BuildPortCatalogue(ws_.Paths.Root, ws_.Ini, systemPorts);
}

std::optional<std::string> TfrmZELKMCA::ChooseRememberedPort(const std::vector<device::TPortEntry>& ports,
                                                             const std::string& key, QWidget* parent) {
  // "COM3" is proposed when the key is missing. A chosen port is written into the ini but not
  // saved here.
  const std::string last = ws_.Ini.ReadString("Values", key, "COM3");
  auto choice = device::ui::ChoosePort(ports, last, parent);
  if (choice)
    ws_.Ini.WriteString("Values", key, *choice);
  return choice;
}

// Creates the link of slot n on first use. The feedback callback reports to the given welcome
// window, which may be null.
device::TOpenAnalyserEnv TfrmZELKMCA::OpeningEnv(int n, TfrmWelcome* welcome) {
  const auto k = static_cast<std::size_t>(n - 1);
  if (!contexts_[k])
    CreateLink(n);
  device::TOpenAnalyserEnv env{*contexts_[k], platform_.Prompts, PortCatalogue()};
  env.Feedback = [this, welcome](const std::string& text) {
    if (welcome)
      welcome->SetFeedback(ToQString(text));
    Debug(text);
  };
  env.Debug = [this](const std::string& line) { Debug(line); };
  env.Beep = [this] { platform_.Sound.Beep(); };
  // confirmWithoutLink_ is set only while the detector window runs.
  env.ChooseDetector = [this, n](core::TMcaSlot&) {
    confirmWithoutLink_ = true;
    device::ui::TfrmSelectDetector window(DetectorEnv(), n, this);
    const int result = window.Execute();
    confirmWithoutLink_ = false;
    return result == QDialog::Accepted;
  };
  env.Selection = &detectorState_;
  return env;
}

// Stops the poll and points HardwareTargetSlot at slot n while the opening runs. The override is
// reset right after, and the poll restarts on every return except the end-program one.
void TfrmZELKMCA::OpenAnalyserSlotClick(int n) {
  tmrStatus->stop();
  hardwareOverride_ = n;
  // A welcome window of its own, kept in openWelcome_ and replaced by the next opening.
  openWelcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  openWelcome_->setWindowFlag(Qt::WindowCloseButtonHint, true); // it stays until the operator closes it
  openWelcome_->SetFeedback("Loading Application Settings");
  openWelcome_->show();
  auto env = OpeningEnv(n, openWelcome_.get());
  auto opened = device::OpenAnalyserSlot(ws_, n, env);
  hardwareOverride_ = 0;
  if (!opened) {
    platform_.Prompts.Message(opened.Message(), platform::PromptIcon::Warning);
    RestartStatusPoll();
    return;
  }
  const auto& out = opened.Value();
  // The opening cleared the specify-port setting in the ini; it is saved at once, and a failed
  // save is ignored.
  if (out.SpecifyComPortCleared)
    (void)ws_.Ini.Save(ws_.Paths.SettingsFile);
  if (out.EndProgram) {
    // Closed from the event loop, after this handler has returned.
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  if (!out.Opened) {
    RestartStatusPoll();
    return;
  }
  if (!out.WelcomeCaption.empty())
    openWelcome_->setWindowTitle(ToQString(out.WelcomeCaption));
  if (!out.ChartTitle.empty())
    charts[static_cast<std::size_t>(n - 1)]->SetTitle(ToQString(out.ChartTitle));
  // Recomputed so the caption loses its offline suffix once the opening has ended offline mode.
  if (out.OfflineEnded)
    setWindowTitle(ToQString(MainWindowCaption(ws_)));
  // Only slot 1 has HV fields and a detector in the main status line.
  if (n == 1) {
    lblHvStatus->setText(ToQString(out.Hv.Status));
    lblHvText->setText(ToQString(out.Hv.StatusText));
    if (!out.Hv.MenuCaption.empty())
      mnuEnableHv->setText(ToQString(out.Hv.MenuCaption));
    ws_.HvEnabled = out.Hv.On;
    ShowDetectorInStatusLine();
  }
  if (out.Hv.RampDue)
    ShowHvRamp(n, out.Hv.RampFromV, ToQString(out.Hv.RampToText));
  openWelcome_->SetFeedback("Loading Files");
  pnlHardware->ShowSlot(HardwareTargetSlot());
  UpdateStatusLine();
  ShowAcquisitionState();
  DrawCharts();
  RestartStatusPoll();
  Debug("MCA #" + std::to_string(n) + ": analyser #" + out.SerialNumber + " on " + out.Port);
}

// No welcome window here, only a wait cursor. The poll restarts before any result is shown.
void TfrmZELKMCA::OpenSecondAnalyserClick() {
  tmrStatus->stop();
  hardwareOverride_ = 2;
  auto env = OpeningEnv(2, nullptr);
  // Captures env by reference, so it must not be called after this function returns.
  env.ChoosePort = [this, &env] { return ChooseRememberedPort(env.Ports, "LastExplicitPortNum2", this); };
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto opened = device::OpenSecondAnalyser(ws_, env);
  QApplication::restoreOverrideCursor();
  RestartStatusPoll();
  if (!opened) {
    platform_.Prompts.Message(opened.Message(), platform::PromptIcon::Warning);
    return;
  }
  const auto& out = opened.Value();
  // Even when nothing opened, the dual controls follow DualMcaMode.
  if (!out.Opened) {
    ShowDualMode();
    return;
  }
  lblSerialNumber2->setText(ToQString(out.StatusSerialText));
  if (out.BatteryShown)
    lblPower2->setText(ToQString(out.PowerText + " V"));
  lblHvStatus2->setText(ToQString(out.Hv.Status));
  lblHvText2->setText(ToQString(out.Hv.StatusText));
  if (out.Hv.RampDue)
    ShowHvRamp(2, out.Hv.RampFromV, ToQString(out.Hv.RampToText));
  ShowDualMode();
  cmbDisplayChoice->setCurrentIndex(2); // "Combined"
  DrawCharts();
  Debug("Second analyser #" + out.SerialNumber + " on " + out.Port);
}

// SetAlias asks through this callback; Cancel in the input dialog gives nullopt.
void TfrmZELKMCA::SetAliasClick(int n) {
  auto set = device::SetAlias(
      ws_, n, [this](const std::string& prompt, const std::string& current) -> std::optional<std::string> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, "Enter Data", ToQString(prompt), QLineEdit::Normal, ToQString(current), &ok);
        if (!ok)
          return std::nullopt;
        return FromQString(text);
      });
  if (!set) {
    platform_.Prompts.Message(set.Message(), platform::PromptIcon::Warning);
    return;
  }
  charts[static_cast<std::size_t>(n - 1)]->SetTitle(ToQString(set.Value().ChartTitle));
  platform_.Prompts.Message(set.Value().Confirmation);
}

// Shows or hides the second status line and the dual controls by DualMcaMode. The power field
// changes only with a positive battery reading.
void TfrmZELKMCA::ShowDualMode() {
  pnlHardwareStatus2->setVisible(ws_.DualMcaMode);
  grpDual->setVisible(ws_.DualMcaMode);
  const auto& slot = ws_.Slot(2);
  lblSerialNumber2->setText(ToQString(device::StatusSerialText(slot)));
  if (slot.BatteryVolts > 0)
    lblPower2->setText(PowerText(slot.BatteryVolts));
}

// Runs the first-analyser search on slot 1's link. On any outcome but found, slot 1 is marked
// closed and its link and context are dropped, so LinkFor(1) gives null afterwards.
core::TAnalyserSearch TfrmZELKMCA::FindFirstAnalyser() {
  // The link is slot 1's from the start, so that the detector confirmed during the search reaches it.
  CreateLink(1);
  // Positional fields: context, prompts, ports, feedback and debug, then three left empty and
  // assigned below.
  device::TFirstAnalyserEnv env{*contexts_[0],
                                platform_.Prompts,
                                PortCatalogue(),
                                [this](const std::string& text) { SetFeedback(text); },
                                [this](const std::string& line) { Debug(line); },
                                {},
                                {},
                                {}};
  env.ShowHvRamp = [this](double fromV, const std::string& toText) { ShowHvRamp(1, fromV, ToQString(toText)); };
  // The port dialog's parent is the welcome window, which is showing during start-up.
  env.ChoosePort = [this, &env] { return ChooseRememberedPort(env.Ports, "LastExplicitPortNum", welcome_.get()); };
  env.ChooseDetector = [this](core::TMcaSlot&) {
    device::ui::TfrmSelectDetector window(DetectorEnv(), 1, welcome_.get());
    window.Execute();
    // Closing the detector window without a choice still counts as going on; only its end-program
    // choice stops the search.
    return !window.EndProgram();
  };
  hardwareOverride_ = 1;
  auto started = device::StartFirstAnalyser(ws_, env);
  const bool found = started && started.Value().Found && !started.Value().EndProgram;
  if (!found) {
    ws_.Slot(1).IsOpen = false;
    contexts_[0].reset();
    links_[0].reset();
  }
  // An error is shown and counts as not found, so outside RadNet mode the offline question
  // follows.
  if (!started) {
    platform_.Prompts.Message(started.Message(), platform::PromptIcon::Error);
    return TAnalyserSearch::NotFound;
  }
  const auto& outcome = started.Value();
  if (outcome.EndProgram)
    return TAnalyserSearch::EndProgram;
  if (!outcome.Found)
    return TAnalyserSearch::NotFound;
  ws_.HvEnabled = outcome.HvOn;
  lblHvStatus->setText(ToQString(outcome.HvStatus));
  lblHvText->setText(ToQString(outcome.HvStatusText));
  mnuEnableHv->setText(ToQString(outcome.HvMenuCaption));
  ShowDetectorInStatusLine();
  // The selected detector's calibration becomes the workstation's energy calibration.
  ReloadEnergyCalibration();
  Debug("Analyser #" + ws_.Slot(1).SerialNumber + " on " + ws_.Slot(1).Port + ", firmware " +
        ws_.Slot(1).FirmwareVersion);
  return TAnalyserSearch::Found;
}

device::ui::TDetectorWindowEnv TfrmZELKMCA::DetectorEnv() {
  device::ui::TDetectorWindowEnv env{ws_, platform_.Prompts, platform_.Sound};
  env.AnalyserName = AnalyserNameOf(ws_.Edition);
  env.Confirm = [this](int slot) { return ConfirmDetectorFor(slot); };
  return env;
}

Status TfrmZELKMCA::ConfirmDetectorFor(int slot) {
  // During "Open MCA #n..." the opening holds the port and sends the chosen row's settings itself.
  auto confirmed = device::ConfirmDetector(ws_, slot, confirmWithoutLink_ ? nullptr : LinkFor(slot), detectorState_);
  // A failure is handed back to the detector window unchanged.
  if (!confirmed)
    return confirmed.ToStatus();
  const auto& outcome = confirmed.Value();
  pnlHardware->ShowSlot(slot);
  // When HV was sent, the ramp window follows the voltage; only slot 1 also has HV status fields.
  if (outcome.HvSent) {
    ShowHvRamp(slot, outcome.HvFrom, ToQString(outcome.HvOutcome.HvText));
    if (slot == 1)
      ShowHvState(true, outcome.HvOutcome.HvText);
  }
  // For the primary slot, the status line, the calibration and an open status window are updated.
  if (outcome.PrimarySlot) {
    ShowDetectorInStatusLine();
    if (outcome.ReloadEnergyCalibration)
      ReloadEnergyCalibration();
    if (statusWindow_)
      statusWindow_->Refresh();
  }
  DrawCharts();
  Debug("Detector confirmed for MCA #" + std::to_string(slot) + ": " + outcome.StatusSerial);
  return Status::Success();
}

// Without a selected row the fields keep their text.
void TfrmZELKMCA::ShowDetectorInStatusLine() {
  const TDetector* row = SelectedRowOf(ws_.Slot(1));
  if (!row)
    return;
  lblDetSerial->setText(ToQString(row->Text(detector_column::kSerialNumber)));
  lblDetDescription->setText(ToQString(row->Text(detector_column::kDescription)));
}

// Without a selected row the current calibration stays in place.
void TfrmZELKMCA::ReloadEnergyCalibration() {
  if (const TDetector* row = SelectedRowOf(ws_.Slot(1)))
    ws_.EnergyCalibration = analysis::EnergyCalibrationFromDetector(*row);
}

void TfrmZELKMCA::DetectorAddClick() {
  device::ui::TfrmAddDetector window(DetectorEnv(), HardwareTargetSlot(), this);
  window.exec();
}

void TfrmZELKMCA::DetectorRemoveClick() {
  device::ui::TfrmDeleteDetector window(DetectorEnv(), HardwareTargetSlot(), this);
  window.exec();
}

// Order: stop any acquisition, stop the poll, then switch HV off and deselect. On success the old
// detector fields clear, the spectrum is cleared, the poll restarts, and the selection window
// opens with adding disabled.
void TfrmZELKMCA::ChangeDetectorClick() {
  auto* link = LinkFor(1);
  if (!link) {
    platform_.Prompts.Message("MCA #1 is not open.", platform::PromptIcon::Warning);
    return;
  }
  if (acq_.TimerRunning)
    StopClick();
  tmrStatus->stop();
  auto changed = device::ChangeDetector(ws_, *link, detectorState_);
  if (!changed) {
    platform_.Prompts.Message(changed.Message(), platform::PromptIcon::Error);
    RestartStatusPoll();
    return;
  }
  const auto& outcome = changed.Value();
  pnlHardware->ShowSlot(1);
  // Ramps from the old voltage to the target text "0".
  ShowHvRamp(1, outcome.HvFrom, "0");
  lblHvStatus->setText(ToQString(outcome.HvStatus));
  lblHvText->setText(ToQString(outcome.HvStatusText));
  mnuEnableHv->setText(ToQString(outcome.HvMenuCaption));
  lblDetSerial->clear();
  lblDetDescription->clear();
  platform_.Prompts.Message(outcome.Message);
  ClearClick();
  RestartStatusPoll();
  device::ui::TfrmSelectDetector window(DetectorEnv(), 1, this);
  window.SetAddEnabled(false);
  window.Execute();
  UpdateStatusLine();
}

void TfrmZELKMCA::DetectorStatusClick() {
  // Only one status window at a time: a second click raises it. The menu entry stays disabled
  // while the window is open, and its Closed signal enables it again.
  if (statusWindow_) {
    statusWindow_->raise();
    return;
  }
  statusWindow_ = new device::ui::TfrmDetectorStatus(
      ws_,
      [this] {
        // Gathers the library file, the calibration state and the live file anew on each call.
        device::TDetectorStatusInputs inputs;
        inputs.LibraryFile = (ws_.Paths.Library / library_.LibraryFileName).string();
        inputs.EnergyCalibrated = analysis::HasEnergyCalibration(ws_.EnergyCalibration);
        inputs.LiveFile = files_.CurrentFile;
        return inputs;
      },
      this);
  statusWindow_->setAttribute(Qt::WA_DeleteOnClose);
  mnuDetectorStatus->setEnabled(false);
  connect(statusWindow_, &device::ui::TfrmDetectorStatus::Closed, this,
          [this] { mnuDetectorStatus->setEnabled(true); });
  statusWindow_->show();
}

// The text is white only on red; for example, "lime" or "yellow" give black text.
void TfrmZELKMCA::SetIndicator(const QString& text, const QString& colour) {
  lblIndicator->setText(text);
  const QString ink = colour == "red" ? "white" : "black";
  lblIndicator->setStyleSheet(QString("background: %1; color: %2; padding: 4px;").arg(colour, ink));
}

usf::TSaveOptions TfrmZELKMCA::SaveOptions() const {
  usf::TSaveOptions options;
  options.VersionText = usf::UsfVersionText();
  return options;
}

// True when at least one file was saved.
bool TfrmZELKMCA::SaveSpectrumClick() {
  auto& prompts = platform_.Prompts;
  // In dual mode the total includes MCA #2; a zero total stops with a warning.
  const double total = TotalCounts(ws_.Slot(1).Spectrum) + (ws_.DualMcaMode ? TotalCounts(ws_.Slot(2).Spectrum) : 0);
  if (const Status hasData = usf::CheckSpectrumHasData(total); !hasData) {
    prompts.Message(hasData.Message, platform::PromptIcon::Warning);
    return false;
  }
  const auto ask = [&](const std::string& title) {
    return prompts.ChooseFile({true, title, "Spectrum File (*.usf)", "usf", ws_.Paths.Spectra.string()});
  };
  const auto save = [&](int slot, const std::string& path) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Status saved = usf::SaveSpectrumFile(ws_, slot, path, SaveOptions());
    QApplication::restoreOverrideCursor();
    if (!saved)
      prompts.Message(saved.Message, platform::PromptIcon::Error);
    return saved.Ok;
  };
  bool any = false;
  // Quad mode asks once per slot: every open slot, plus slot 1 when it is closed but holds counts,
  // as after a load. A cancelled dialog skips only that slot.
  if (ws_.Settings.Options.QuadMode) {
    for (int k = 1; k <= 4; ++k) {
      if (!ws_.Slot(k).IsOpen && !(k == 1 && TotalCounts(ws_.Slot(1).Spectrum) > 0))
        continue;
      const auto path = ask(usf::QuadSaveDialogTitle(k, ws_.Slot(k).Alias));
      if (path && save(k, *path)) {
        any = true;
        files_.RememberSaved(*path);
      }
    }
  } else {
    const auto path = ask("Save Spectrum");
    // Single mode: cancel or failure returns false without touching the labels.
    if (!path || !save(1, *path))
      return false;
    files_.RememberSaved(*path);
    any = true;
  }
  if (any) {
    lblSpectrumFile->setText(ToQString(files_.CurrentFile));
    // Visibility follows ws_.SpectrumNotSaved as the save left it.
    lblNotSaved->setVisible(ws_.SpectrumNotSaved);
  }
  return any;
}

void TfrmZELKMCA::LoadSpectrumClick(int slot) {
  const auto path = platform_.Prompts.ChooseFile(
      {false, usf::LoadDialogTitle(slot), "Spectrum Files (*.usf)", "usf", ws_.Paths.Spectra.string()});
  if (path)
    LoadSpectrumInto(slot, *path);
}

// Two phases: PrepareSpectrumLoad reads and checks the file, then CommitSpectrumLoad applies it. A
// failed prepare is reported and nothing after it runs.
bool TfrmZELKMCA::LoadSpectrumInto(int slot, const std::filesystem::path& path) {
  auto& prompts = platform_.Prompts;
  usf::TLoadContext context;
  // The panel values in use (HV, coarse gain index, threshold) go with the load.
  context.Panel = usf::TPanelShown{pnlHardware->fltedtHV->value(), pnlHardware->cmbCoarseGain->currentIndex(),
                                   pnlHardware->intedtThreshold->value()};
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto prepared = usf::PrepareSpectrumLoad(ws_, slot, path, context);
  QApplication::restoreOverrideCursor();
  if (!prepared) {
    prompts.Message(prepared.Message(), platform::PromptIcon::Error);
    return false;
  }
  usf::TLoadOutcome outcome = usf::CommitSpectrumLoad(ws_, std::move(prepared.Value()));
  for (const auto& warning : outcome.Warnings)
    prompts.Message(warning, platform::PromptIcon::Warning);
  files_.RememberLoaded(slot, outcome);
  lblSpectrumFile->setText(ToQString(files_.CurrentFile));
  lblNotSaved->setVisible(false);
  // A loaded spectrum counts as saved.
  ws_.SpectrumNotSaved = false;
  if (slot == 1) {
    if (outcome.ShowSpectrumLoaded)
      SetIndicator(usf::kSpectrumLoadedText, "yellow");
    lblCounts->setText(ToQString(outcome.CountsText));
    lblRate->setText(ToQString(outcome.RateText));
    pnlHardware->ShowSlot(1);
    // The loaded file may call for hardware commands to be blocked; the panel then goes offline.
    if (outcome.DisableHardwareCommands)
      pnlHardware->SetOffline(true);
    mnuLoadCalData->setEnabled(true);
  }
  UpdateStatusLine();
  DrawCharts();
  Debug("Loaded " + path.string() + (outcome.UsedLineReader ? " (read line by line)" : ""));
  return true;
}

// Uses the file table of slot 1's loaded file.
void TfrmZELKMCA::LoadCalDataClick() {
  auto copied = usf::CopyCalibrationFromSpectrumFile(ws_, files_.FileTables[0]);
  if (!copied) {
    platform_.Prompts.Message(copied.Message(), platform::PromptIcon::Error);
    return;
  }
  Debug("Energy calibration points copied into " + copied.Value().ArchivePath.string() + " (previous archive kept as " +
        copied.Value().BackupPath.string() + ")");
}

// Index k-1 holds slot k's link, or null for a slot that is not open.
acquisition::TSlotLinks TfrmZELKMCA::SlotLinks() {
  acquisition::TSlotLinks links{};
  for (int k = 1; k <= 4; ++k)
    links[static_cast<std::size_t>(k - 1)] = LinkFor(k);
  return links;
}

std::string TfrmZELKMCA::NowText() const {
  return usf::DateTimeText(clock_.Now());
}

// Offline disables every acquisition command; the dead-time setting can change only while idle.
void TfrmZELKMCA::ShowAcquisitionState() {
  const bool acquiring = acq_.TimerRunning;
  const bool offline = ws_.Offline();
  pnlAcquisition->ShowAcquiring(acquiring, offline);
  mnuStart->setEnabled(!acquiring && !offline);
  mnuStop->setEnabled(acquiring && !offline);
  mnuClearRestart->setEnabled(!offline);
  mnuDisableDeadTime->setEnabled(!acquiring && !offline);
}

void TfrmZELKMCA::StartClick() {
  if (ws_.Offline())
    return; // offline there is nothing to acquire from
  // The poll stops for the acquisition and restarts here only on failure; otherwise StopClick
  // restarts it.
  tmrStatus->stop();
  // The event format is read from the panel check at each start.
  acq_.Slot1Format =
      pnlHardware->chkUse2byte->isChecked() ? acquisition::TEventFormat::TwoByte : acquisition::TEventFormat::ThreeByte;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Status started = acquisition::StartAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, clock_, NowText());
  QApplication::restoreOverrideCursor();
  if (!started) {
    // The preset-met refusal is told apart by its message text and also beeps.
    if (started.Message == acquisition::kPresetMetMessage)
      platform_.Sound.Beep();
    platform_.Prompts.Message(started.Message, platform::PromptIcon::Warning);
    RestartStatusPoll();
    return;
  }
  tmrAcquisition->start();
  SetIndicator("Acquiring", "lime");
  // Any start marks the spectrum unsaved.
  ws_.SpectrumNotSaved = true;
  lblNotSaved->setVisible(true);
  ShowAcquisitionState();
  Debug("Acquisition started " + ws_.Slot(1).Spectrum.StartedText);
}

// On failure while the acquisition still runs, the timer resumes and the method ends. If the
// acquisition did stop despite the error, the stop steps below run anyway.
void TfrmZELKMCA::StopClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  tmrAcquisition->stop();
  const Status stopped = acquisition::StopAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, NowText());
  QApplication::restoreOverrideCursor();
  if (!stopped) {
    if (acq_.TimerRunning)
      tmrAcquisition->start(); // refused: still acquiring
    platform_.Prompts.Message(stopped.Message, platform::PromptIcon::Warning);
    if (acq_.TimerRunning)
      return;
  }
  RestartStatusPoll();
  SetIndicator("Acquisition Stopped", "yellow");
  ShowAcquisitionState();
  // Saves automatically after the stopped state is shown.
  if (mnuSaveOnEnd->isChecked())
    SaveOnEnd();
  // Single mode: the counts text uses the spectrum's raw total here, while ShowCountsAndRate uses
  // WeightedTotal.
  if (ws_.DualMcaMode)
    ShowCountsAndRate();
  else
    lblCounts->setText(ToQString(acquisition::CountsText(TotalCounts(ws_.Slot(1).Spectrum))));
  mnuLoadCalData->setEnabled(false);
  DrawCharts();
}

// Saves slot 1 only, into the Spectra folder, under a name made from the current time.
void TfrmZELKMCA::SaveOnEnd() {
  const auto path = ws_.Paths.Spectra / usf::AutoSaveFileName(clock_.Now());
  if (const Status saved = usf::SaveSpectrumFile(ws_, 1, path, SaveOptions()); !saved) {
    platform_.Prompts.Message(saved.Message, platform::PromptIcon::Error);
    return;
  }
  files_.RememberSaved(path);
  lblSpectrumFile->setText(ToQString(files_.CurrentFile));
  lblNotSaved->setVisible(ws_.SpectrumNotSaved);
  Debug("Saved " + path.string());
}

void TfrmZELKMCA::ClearClick() {
  // Debug mode keeps the log across clears.
  if (!ws_.Settings.Options.DebugMode)
    memMess->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mnuLoadCalData->setEnabled(false);
  tmrAcquisition->stop();
  const Status cleared = acquisition::ClearAcquisition(ws_, acq_, SlotLinks(), platform_.Pacer, NowText());
  QApplication::restoreOverrideCursor();
  if (!cleared) {
    if (acq_.TimerRunning)
      tmrAcquisition->start();
    platform_.Prompts.Message(cleared.Message, platform::PromptIcon::Warning);
    if (acq_.TimerRunning)
      return;
  }
  RestartStatusPoll();
  // The elapsed display goes back to 0, and the dead-time, counts, rate and file labels are
  // cleared.
  pnlAcquisition->ShowElapsed(0);
  pnlAcquisition->fltedtSerialFactor1->clear();
  lblDeadTime->clear();
  lblCounts->clear();
  lblRate->clear();
  lblSpectrumFile->clear();
  SetIndicator("Spectrum Clear", "red");
  ws_.SpectrumNotSaved = false;
  lblNotSaved->setVisible(false);
  ShowAcquisitionState();
  DrawCharts();
}

// Unlike StartClick, the acquisition timer restarts whenever an acquisition runs afterwards, even
// when the call reported a failure, and the labels are cleared either way.
void TfrmZELKMCA::ClearRestartClick() {
  if (ws_.Offline())
    return;
  if (!ws_.Settings.Options.DebugMode)
    memMess->clear();
  tmrStatus->stop();
  tmrAcquisition->stop();
  acq_.Slot1Format =
      pnlHardware->chkUse2byte->isChecked() ? acquisition::TEventFormat::TwoByte : acquisition::TEventFormat::ThreeByte;
  const Status restarted = acquisition::ClearAndRestart(ws_, acq_, SlotLinks(), platform_.Pacer, clock_, NowText());
  if (acq_.TimerRunning)
    tmrAcquisition->start();
  // RestartStatusPoll does nothing while an acquisition still runs.
  if (!restarted) {
    platform_.Prompts.Message(restarted.Message, platform::PromptIcon::Warning);
    RestartStatusPoll();
  }
  pnlAcquisition->ShowElapsed(ws_.Slot(1).Spectrum.RealTimeSec);
  lblDeadTime->clear();
  lblCounts->clear();
  lblRate->clear();
  lblSpectrumFile->clear();
  if (acq_.TimerRunning) {
    SetIndicator("Acquiring", "lime");
    ws_.SpectrumNotSaved = true;
    lblNotSaved->setVisible(true);
  } else {
    SetIndicator("Spectrum Clear", "red");
  }
  ShowAcquisitionState();
  DrawCharts();
}

// One tick per second over all slots. A battery reading from the tick reaches the power field and
// the battery list even when no display update follows.
void TfrmZELKMCA::AcquisitionTimerTimer() {
  const bool monitoring = ws_.Edition.IsMonitoring;
  const acquisition::TTickResult tick = acquisition::AcquisitionTick(ws_, acq_, SlotLinks(), clock_, monitoring);
  if (tick.BatteryShown[0]) {
    lblPower->setText(PowerText(ws_.Slot(1).BatteryVolts));
    BatteryReading(ws_.Slot(1).BatteryVolts, false);
  }
  // No update: nothing else changes this tick.
  if (!tick.Updated)
    return;
  const auto& first = ws_.Slot(1);
  // The dead-time factor and text change only when slot 1 had counts this tick.
  if (tick.Slots[0].HadCounts) {
    pnlAcquisition->fltedtSerialFactor1->setText(ToQString(files::FormatFixed(first.DeadTimeFactor, 3)));
    lblDeadTime->setText(ToQString(tick.Slots[0].DeadTimeText));
  }
  if (ws_.DualMcaMode) {
    if (tick.Slots[1].HadCounts)
      lblDeadTime2->setText(ToQString(tick.Slots[1].DeadTimeText));
    if (tick.BatteryShown[1] && ws_.Slot(2).BatteryVolts > 0)
      lblPower2->setText(PowerText(ws_.Slot(2).BatteryVolts));
  }
  pnlAcquisition->ShowElapsed(first.Spectrum.RealTimeSec);
  DrawCharts();
  ShowCountsAndRate();
  // Preset reached: stops after this tick's display has been drawn.
  if (tick.PresetReached)
    EndOfAcquisition();
}

void TfrmZELKMCA::EndOfAcquisition() {
  if (ws_.Settings.Options.DebugMode)
    Debug("StopClick at " + std::to_string(acquisition::DisplayedElapsedSeconds(ws_)) + " sec, " + NowText());
  StopClick();
  if (mnuRingOnce->isChecked()) {
    platform_.Sound.Beep();
  } else if (mnuRingUntil->isChecked()) {
    // Modal window that is given the beep callback; exec blocks until it is closed.
    acquisition::ui::TfrmDone done([this] { platform_.Sound.Beep(); }, this);
    done.exec();
  }
}

// On: clears the event list and hands its address to acq_, so events collect in listMode_. Off:
// detaches it, then writes any events to a .txt file named like an automatic save.
void TfrmZELKMCA::ListModeToggled(bool on) {
  if (on) {
    listMode_.clear();
    acq_.ListMode = &listMode_;
    return;
  }
  acq_.ListMode = nullptr;
  if (listMode_.empty())
    return;
  // The automatic-save name is kept and its extension replaced by .txt.
  const auto path = (ws_.Paths.Spectra / usf::AutoSaveFileName(clock_.Now())).replace_extension(".txt");
  if (const Status written = acquisition::WriteListModeFile(listMode_, path); !written) {
    platform_.Prompts.Message(written.Message, platform::PromptIcon::Error);
    return;
  }
  Debug("List mode: " + std::to_string(listMode_.size()) + " events written to " + path.string());
  // Cleared only after a successful write; after a failed write the events stay until list mode is
  // switched on again.
  listMode_.clear();
}

// Called by the command server for each text; the returned reply goes back to the sender.
int TfrmZELKMCA::ExternalCommand(const std::string& text) {
  const acquisition::TExternalCommand command = acquisition::ParseExternalCommand(text);
  // The log line holds at most the first 40 characters of the command.
  Debug("External command \"" + text.substr(0, 40) + "\"");
  using A = acquisition::TExternalAction;
  switch (command.Action) {
  case A::Start:
    StartClick();
    break;
  case A::Stop:
    StopClick();
    break;
  case A::Clear:
    ClearClick();
    break;
  case A::ClearAndRestart:
    ClearRestartClick();
    break;
  case A::StopAndSave:
    StopClick(); // the RadNet save of the stopped spectrum comes with RadNet operation
    break;
  case A::Close:
    // Closed from the event loop, so the reply can go back first.
    QTimer::singleShot(0, this, [this] { close(); });
    break;
  case A::Unsupported:
    // Shown after the reply has gone back, so the sender does not wait for the operator.
    QTimer::singleShot(0, this, [this, message = command.Message] {
      platform_.Prompts.Message(message, platform::PromptIcon::Warning);
    });
    break;
  }
  return command.Reply;
}

// The warning is refreshed on every reading, the battery list only while tracking is checked. Poll
// readings carry no count rate; acquisition readings add slot 1's rate.
void TfrmZELKMCA::BatteryReading(double volts, bool fromPoll) {
  ShowBatteryWarning();
  if (!pnlBattery->chkTrackBatt->isChecked())
    return;
  if (fromPoll)
    battery_.AddPollReading(NowText(), volts);
  else
    battery_.AddReading(NowText(), volts, ws_.Slot(1).CountRateCpm);
  pnlBattery->Show(battery_);
}

// The server is a child of the window. A failed listen is only logged, and the window works
// without it.
void TfrmZELKMCA::StartCommandServer() {
  commandServer_ =
      new platform::QtCommandServer([this](const std::string& text) { return ExternalCommand(text); }, this);
  const auto path = platform::CommandSocketPath();
  if (const Status listening = commandServer_->Listen(path); !listening) {
    Debug(listening.Message);
    return;
  }
  Debug("Listening for external commands on " + path.string());
}

void TfrmZELKMCA::HardwareSettingsSent() {
  UpdateStatusLine();
  DrawCharts(); // the channel axis follows the ADC resolution
}

// Checked sends 0; unchecked sends the bits for the target slot's ADC channel code. With no open
// link nothing is sent, and the check stays as clicked.
void TfrmZELKMCA::mnuDisableAdcCorrectionsClick() {
  const int slot = HardwareTargetSlot();
  auto* link = LinkFor(slot);
  if (!link)
    return;
  const bool disable = mnuDisableAdcCorrections->isChecked();
  const int bits = disable ? 0 : device::AdcCorrectionBitsFor(ws_.Slot(slot).Settings.AdcChannelsCode);
  if (const Status sent = device::SetAdcCorrectionBits(*link, bits); !sent)
    platform_.Prompts.Message(sent.Message, platform::PromptIcon::Error);
}

// Sets the HV state and the three slot 1 HV displays together.
void TfrmZELKMCA::ShowHvState(bool on, const std::string& hvText) {
  ws_.HvEnabled = on;
  lblHvStatus->setText(on ? "On" : "Off");
  lblHvText->setText(on ? ToQString(hvText + " V") : "0 V");
  mnuEnableHv->setText(on ? "Disable High &Voltage" : "Enable High &Voltage");
}

// Toggles slot 1's HV: on goes to OperatingHv, off goes to 0.
void TfrmZELKMCA::mnuEnableHvClick() {
  auto& slot = ws_.Slot(1);
  const bool enable = !ws_.HvEnabled;
  const double hv = enable ? slot.OperatingHv : 0.0;
  const double keepOperating = slot.OperatingHv;
  auto outcome = pnlHardware->SetHvTo(hv);
  if (!outcome) {
    platform_.Prompts.Message(outcome.Message(), platform::PromptIcon::Error);
    return;
  }
  if (!enable)
    slot.OperatingHv = keepOperating; // switching off keeps the voltage to come back to
  ShowHvState(enable, outcome.Value().HvText);
}

// Plans the ramp from the slot's ramp settings and runs the modal window, then returns the
// window's read-back text. The read-back lambda holds the link found now; when the slot is not
// open it is null, and the lambda reads nothing.
QString TfrmZELKMCA::ShowHvRamp(int slot, double fromV, const QString& toText) {
  const auto& settings = ws_.Slot(slot).Settings;
  const auto plan = script::PlanHvRamp(fromV, FromQString(toText), settings.RampHv, settings.RampValue);
  // Cancel is offered only for a ramped HV, and never during start-up or close.
  const bool showCancel = settings.RampHv && !ws_.StartingUp && !ws_.Closing;
  auto* link = LinkFor(slot);
  script::ui::TfrmHvRamp window(
      plan, showCancel,
      [link]() -> std::optional<double> {
        if (!link)
          return std::nullopt;
        auto hv = device::ReadBackHv(*link);
        if (!hv)
          return std::nullopt;
        return hv.Value();
      },
      this);
  window.exec();
  return window.ReadBackText();
}

// Restarts the 30 s poll; it does nothing while offline, in RadNet mode or while acquiring.
void TfrmZELKMCA::RestartStatusPoll() {
  if (!ws_.Offline() && !ws_.Settings.Options.RadNetMode && !acq_.TimerRunning)
    tmrStatus->start(30000);
}

// Polls slot 1, and slot 2 in dual mode. A slot that is closed or acquiring is skipped, as is a
// refused or failed reading.
void TfrmZELKMCA::StatusTimerTimer() {
  if (ws_.Offline() || ws_.Closing)
    return;
  for (int slot : {1, 2}) {
    if (slot == 2 && !ws_.DualMcaMode)
      break;
    auto* link = LinkFor(slot);
    if (!link || ws_.Slot(slot).Acquiring)
      continue;
    auto reading = device::PollStatus(*link, slot); // refused while another sequence holds the port
    if (!reading)
      continue;
    device::ApplyStatusReading(ws_.Slot(slot), reading.Value());
    // Only slot 1's reading reaches the power field and the battery list.
    if (slot == 1 && reading.Value().Shown) {
      lblPower->setText(PowerText(reading.Value().Volts));
      BatteryReading(reading.Value().Volts, true);
    }
  }
}

// Every open slot is a target, with its HV unit. The poll stops before the shutdown so it does not
// use a port meanwhile; afterwards every link object that exists is closed.
void TfrmZELKMCA::ShutdownAnalysers(platform::Pacer& pacer) {
  std::vector<device::TShutdownTarget> targets;
  for (int slot = 1; slot <= 4; ++slot)
    if (auto* link = LinkFor(slot))
      targets.push_back({link, ws_.Slot(slot).Settings.HvUnit});
  tmrStatus->stop();
  if (const Status done = device::ShutdownAnalysers(targets, pacer, ws_.Settings.Options.RadNetMode); !done)
    Debug(done.Message);
  for (auto& link : links_)
    if (link)
      link->Close();
}

// Sets chart 1's title in RadNet operation; the titles match RadNetChartTitle for every mode.
void TfrmZELKMCA::ApplyRadNetMode() {
  const auto& options = ws_.Settings.Options;
  if (!options.RadNetMode && options.RadNetAcqMode == TRadNetAcqMode::None)
    return;
  const char* title = "RadNet Communication Mode";
  switch (options.RadNetAcqMode) {
  case TRadNetAcqMode::Continuous:
    title = "RadNet Continuous Acquisisiton Mode";
    break;
  case TRadNetAcqMode::GCal:
    title = "RadNet GCal Acquisisiton Mode";
    break;
  case TRadNetAcqMode::RCal:
    title = "RadNet RCal Acquisisiton Mode";
    break;
  case TRadNetAcqMode::None:
    break;
  }
  charts[0]->SetTitle(title);
}

// Size and position come from the command line, and either may be given alone. With neither, the
// window is maximised.
void TfrmZELKMCA::ApplyFormGeometry() {
  const auto& options = ws_.Settings.Options;
  if (options.FormSize)
    resize(options.FormSize->Width, options.FormSize->Height);
  if (options.FormPos)
    move(options.FormPos->Left, options.FormPos->Top);
  if (!options.FormSize && !options.FormPos) {
    // Maximised; the geometry is set too, for desktops without a window manager that honours it.
    if (const QScreen* s = screen())
      setGeometry(s->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

// Splits the path into library folder and file name and shows the warnings. The library is
// replaced and the selector refilled even when the file did not open; the result tells whether it
// opened.
bool TfrmZELKMCA::LoadLibrary(const std::filesystem::path& path) {
  auto load = analysis::LoadNuclideLibrary(path.parent_path(), path.filename().string());
  for (const auto& message : load.Messages)
    platform_.Prompts.Message(message, platform::PromptIcon::Warning);
  library_ = std::move(load.Library);
  FillNuclideSelector();
  Debug("Library " + library_.LibraryFileName + ": " + std::to_string(library_.EnabledNuclides.size()) +
        " nuclides enabled");
  return load.Opened;
}

void TfrmZELKMCA::FillNuclideSelector() {
  // Blocked so that clearing and refilling send no index signals.
  const QSignalBlocker blocker(cmbNuclides);
  cmbNuclides->clear();
  for (const auto& name : library_.EnabledNuclides)
    cmbNuclides->addItem(ToQString(name));
  if (cmbNuclides->count() > 0)
    cmbNuclides->setCurrentIndex(0);
}

void TfrmZELKMCA::RefreshLibraryClick() {
  // Reloads the current library file, or LastLibrary when none has been loaded.
  const auto name = library_.LibraryFileName.empty() ? ws_.Settings.Values.LastLibrary : library_.LibraryFileName;
  LoadLibrary(ws_.Paths.Library / name);
}

void TfrmZELKMCA::VersionInformationClick() {
  platform_.Prompts.Message(VersionInformationText(ws_.Edition), platform::PromptIcon::Information);
}

// The full-screen view hides the lower panel, though its stacked page is still set.
void TfrmZELKMCA::ViewButtonClick(int view) {
  if (view >= 0 && view < static_cast<int>(viewButtons_.size()))
    viewButtons_[view]->setChecked(true);
  pnlLower->setVisible(view != kViewFullScreen);
  pnlLower->setCurrentIndex(view);
}

// Rereads every sample widget; quantity and units are enabled only with Use Quantity.
void TfrmZELKMCA::SampleInfoChanged() {
  ws_.Sample.Description = FromQString(edtSampleDescription->text());
  ws_.Sample.Quantity = FromQString(edtSampleQuantity->text());
  ws_.Sample.Units = FromQString(cmbSampleUnits->currentText());
  ws_.Sample.UseQuantity = chkUseQuantity->isChecked();
  edtSampleQuantity->setEnabled(ws_.Sample.UseQuantity);
  cmbSampleUnits->setEnabled(ws_.Sample.UseQuantity);
}

// Slot 1's status line: serial text, battery warning, and power only when online with a positive
// reading.
void TfrmZELKMCA::UpdateStatusLine() {
  const auto& slot = ws_.Slot(1);
  lblSerialNumber->setText(ToQString(device::StatusSerialText(slot)));
  ShowBatteryWarning();
  if (!ws_.Offline() && slot.BatteryVolts > 0)
    lblPower->setText(PowerText(slot.BatteryVolts));
}

void TfrmZELKMCA::DrawCharts() {
  // Also skips drawing during start-up before the window has shown while the welcome window
  // exists; showEvent draws once it shows.
  if (ws_.StartingUp && isVisible() == false && welcome_)
    return; // no redraws before the window shows
  for (int i = 0; i < 4; ++i) {
    // Outside quad mode, hidden charts 2 to 4 are skipped.
    if (i > 0 && !pnlCharts[static_cast<std::size_t>(i)]->isVisible() && !ws_.Settings.Options.QuadMode)
      continue;
    const auto& slot = ws_.Slots[static_cast<std::size_t>(i)];
    if (i == 0 && ws_.DualMcaMode) {
      // Dual-analyser mode: chart 1 shows MCA #1, MCA #2 or their channel-by-channel sum.
      const auto view = DualView(slot, ws_.Slot(2), cmbDisplayChoice->currentIndex());
      // DualView picks MCA #1, MCA #2 or the sum by the display choice index.
      charts[0]->Draw(view.Spectrum, ws_.EnergyCalibration, ChartLook(1), view.TotalCounts, view.CountRateCpm);
      continue;
    }
    // Chart 1's total comes from the spectrum itself; the other charts use WeightedTotal.
    const double total = i == 0 ? TotalCounts(slot.Spectrum) : static_cast<double>(slot.WeightedTotal);
    charts[static_cast<std::size_t>(i)]->Draw(slot.Spectrum, ws_.EnergyCalibration, ChartLook(i + 1), total,
                                              slot.CountRateCpm);
  }
}

void TfrmZELKMCA::ApplyDisplayState() {
  // Without an energy calibration the charts show channels; the chosen energy unit is kept for later.
  const bool calibrated = EnergyCalibrationApplies(ws_.EnergyCalibration);
  // Pushes display_ into every menu check, smoothing button and chart, stores it into the settings
  // values and redraws; ChangeDisplay calls this after each change.
  const TXAxisUnit shown = calibrated ? display_.XAxis : TXAxisUnit::Channels;
  mnuAxisKeV->setEnabled(calibrated);
  mnuAxisMeV->setEnabled(calibrated);
  mnuAxisChannels->setChecked(shown == TXAxisUnit::Channels);
  mnuAxisKeV->setChecked(shown == TXAxisUnit::KeV);
  mnuAxisMeV->setChecked(shown == TXAxisUnit::MeV);
  mnuLinearY->setChecked(!display_.LogYAxis);
  mnuLogY->setChecked(display_.LogYAxis);
  mnuQuickGrow->setChecked(display_.QuickGrow);
  mnuGridAndLabels->setChecked(display_.ShowGrid);
  mnuJustLabels->setChecked(!display_.ShowGrid);
  mnuAxesShown->setChecked(display_.AxesShown);
  // The grid choices apply only while the axes are shown.
  mnuGridAndLabels->setEnabled(display_.AxesShown);
  mnuJustLabels->setEnabled(display_.AxesShown);
  mnuStyleLine->setChecked(display_.MainStyle == TSpectrumStyle::Line);
  mnuStyleBars->setChecked(display_.MainStyle == TSpectrumStyle::Bars);
  mnuStylePixels->setChecked(display_.MainStyle == TSpectrumStyle::Pixels);
  for (std::size_t i = 0; i < smoothButtons_.size(); ++i)
    smoothButtons_[i]->setChecked(kSmoothingFactors[i] == display_.SmoothingFactor);
  for (int i = 0; i < 4; ++i) {
    charts[static_cast<std::size_t>(i)]->ApplyColours(ChartLook(i + 1));
    charts[static_cast<std::size_t>(i)]->ApplyStyle(ChartLook(i + 1));
  }
  WriteDisplayState(display_, ws_.Settings.Values);
  DrawCharts();
}

void TfrmZELKMCA::ChangeDisplay(const std::function<void(TDisplayState&)>& change) {
  change(display_);
  ApplyDisplayState();
}

// Colours are stored as BGR, converted for the dialog and back. Cancel gives an invalid colour and
// changes nothing.
void TfrmZELKMCA::ChooseColour(TColour TDisplayColours::*colour, const QString& title) {
  const TColour bgr = display_.Colours.*colour;
  const QColor chosen = QColorDialog::getColor(FromBgr(bgr), this, title);
  if (!chosen.isValid())
    return;
  // Capturing by reference works because ChangeDisplay calls the lambda before it returns.
  ChangeDisplay([&](TDisplayState& d) {
    d.Colours.*colour = ToBgr(chosen);
  });
}

void TfrmZELKMCA::DoubleClickDispatch() {
  // The picking actions of the calibration windows and the peak view come with those windows.
  if (!acq_.TimerRunning)
    DrawCharts();
}

// Toggling also shows or hides the log; debug mode from the command line keeps it visible.
void TfrmZELKMCA::ToggleDeveloperMode() {
  ws_.DeveloperMode = !ws_.DeveloperMode;
  platform_.Prompts.Message(ws_.DeveloperMode ? "Debug mode is now enabled" : "Debug mode is now disabled");
  memMess->setVisible(ws_.DeveloperMode || ws_.Settings.Options.DebugMode);
}

void TfrmZELKMCA::keyPressEvent(QKeyEvent* event) {
  // Service key: Ctrl+Alt+Z toggles the developer mode.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  // Only Ctrl, Alt and Shift are compared, so Ctrl+Alt+Shift+Z does not match, while keypad and
  // Meta modifiers are ignored.
  if (mods == (Qt::ControlModifier | Qt::AltModifier) && event->key() == Qt::Key_Z) {
    ToggleDeveloperMode();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// A service station is online and has the marker file in the root folder.
bool TfrmZELKMCA::IsServiceStation() const {
  std::error_code ec;
  return !ws_.Offline() && std::filesystem::exists(ws_.Paths.Root / "KOTMAR.txt", ec);
}

// Shows the quick settings and the service view button, then switches to the hardware view unless
// the service view is already showing.
void TfrmZELKMCA::ShowServiceControls() {
  if (!IsServiceStation())
    return;
  grpQuickSettings->setVisible(true);
  viewButtons_[kViewService]->setVisible(true);
  if (pnlLower->currentIndex() != kViewService)
    ViewButtonClick(kViewHardware);
}

void TfrmZELKMCA::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Checked each time the window becomes active after start-up, so a marker file added while the
  // program runs takes effect.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !ws_.StartingUp)
    ShowServiceControls();
}

void TfrmZELKMCA::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first show ends start-up: the welcome window closes and the deferred redraw runs.
  if (ws_.StartingUp) {
    ws_.StartingUp = false;
    welcome_.reset();
    ShowServiceControls();
    DrawCharts(); // what start-up loaded (a file named on the command line) shows now
  }
}

// A close event after the sequence has run is accepted at once. Otherwise the hooks are tied to
// this window and the sequence runs; a refusal keeps the window open.
void TfrmZELKMCA::closeEvent(QCloseEvent* event) {
  if (ws_.Closing) {
    event->accept();
    return;
  }
  // Stored first, so the settings file written by the close sequence holds the current display.
  WriteDisplayState(display_, ws_.Settings.Values);
  TCloseHooks hooks;
  hooks.ShutdownAnalysers = [this](TWorkstation&, platform::Pacer& pacer) { ShutdownAnalysers(pacer); };
  hooks.SaveSpectrum = [this] { return SaveSpectrumClick(); };
  hooks.Acquiring = [this] { return acq_.TimerRunning; };
  hooks.SaveDetectorTable = [this](const TMcaSlot& slot) {
    return device::WriteDetectorTable(ws_.Paths.CalFiles, slot.SerialNumber, slot.Detectors);
  };
  hooks.StopAcquisition = [this] { StopClick(); };
  hooks.WriteRadNetSettings = [this](TWorkstation& ws) {
    if (const Status saved = SaveRadNetSettings(ws.Paths.Root / "RadNet.ini", radNet_); !saved)
      platform_.Prompts.Message(saved.Message, platform::PromptIcon::Error);
  };
  if (!RunCloseSequence(ws_, platform_.Prompts, platform_.Pacer, hooks)) {
    event->ignore();
    return;
  }
  // The command server stops only when the close goes ahead.
  if (commandServer_)
    commandServer_->Close();
  event->accept();
}

} // namespace zelk::core::ui
