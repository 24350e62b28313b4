#include "workstation/ui/main_window.h"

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
#include "core/startup.h"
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
#include "platform/qt/termination.h"
#include "script/hv_ramp.h"
#include "script/ui/hv_ramp_window.h"

namespace zelk::workstation::ui {

using platform::FromQString;
using platform::ToQString;
using namespace core;

namespace {

enum View { kViewFullScreen = 0, kViewHardware = 1, kViewSampleInfo = 2, kViewService = 3 };

} // namespace

TfrmZELKMCA::TfrmZELKMCA(Platform platform)
    : platform_(platform),
      ctl_({platform.Prompts, platform.Pacer, platform.Sound, clock_, tmrAcquisition_, tmrStatus_, queue_,
            [] { return std::make_unique<platform::QtSerialLink>(); },
            [] {
              std::vector<std::filesystem::path> ports;
              for (const auto& port : platform::SystemSerialPorts())
                ports.emplace_back(port);
              return ports;
            }},
           *this),
      ws_(ctl_.Workstation()), acq_(ctl_.Acquisition()), display_(ctl_.Display()) {
  setObjectName("frmZELKMCA");
  BuildMenus();
  BuildPanels();
  RegisterEntries();
}

TfrmZELKMCA::~TfrmZELKMCA() = default;

void TfrmZELKMCA::BuildMenus() {
  auto* mnuFile = menuBar()->addMenu("&File");
  mnuSaveSpectrum = mnuFile->addAction("Save Spectrum as &File...", this, [this] { ctl_.SaveSpectrumAs(); });
  mnuSaveSpectrum->setStatusTip("Write the spectrum and its measurement data as a USF spectrum file");
  const char* loadCaptions[] = {"Load Spectrum to &Live...", "Load Spectrum 2..", "Load Spectrum 3...",
                                "Load Spectrum to 4..."};
  for (int k = 1; k <= 4; ++k) {
    mnuLoadSpectrum[k - 1] = mnuFile->addAction(loadCaptions[k - 1], this, [this, k] { LoadSpectrumClick(k); });
    mnuLoadSpectrum[k - 1]->setStatusTip(QString("Read a USF spectrum file into MCA #%1").arg(k));
  }
  mnuSaveOnEnd = mnuFile->addAction("Save Complete Spectrum on End of Acquisition");
  mnuSaveOnEnd->setCheckable(true);
  mnuSaveOnEnd->setStatusTip("Write every stopped spectrum into the Spectra folder, named by its stop time");
  connect(mnuSaveOnEnd, &QAction::toggled, this, [this](bool on) { ctl_.SetSaveOnEnd(on); });
  mnuLoadCalData = mnuFile->addAction("Load Cal Data from Spectrum File", this, [this] { ctl_.LoadCalData(); });
  mnuLoadCalData->setStatusTip("Take the energy calibration points of the loaded spectrum file for the detector");
  mnuLoadCalData->setEnabled(false);
  mnuFile->addSeparator();
  mnuExit = mnuFile->addAction("E&xit", this, &QWidget::close);
  mnuExit->setStatusTip("Close the workstation");

  auto* mnuView = menuBar()->addMenu("&View");
  mnuFullScreen = mnuView->addAction("&Full Screen", this, [this] { ViewButtonClick(kViewFullScreen); });
  mnuFullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  mnuView->addSeparator();
  auto* grpAxis = new QActionGroup(this);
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
  mnuAxesShown = mnuGrid->addAction("Display");
  mnuAxesShown->setCheckable(true);
  connect(mnuAxesShown, &QAction::triggered, this,
          [this](bool on) { ChangeDisplay([on](TDisplayState& d) { d.AxesShown = on; }); });
  mnuGridSettings = mnuGrid->menuAction();
  auto* mnuColors = mnuView->addMenu("&Colors");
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
    const QString caption = entry.caption;
    const auto member = entry.colour;
    mnuColors->addAction(caption, this,
                         [this, caption, member] { ChooseColour(member, QString(caption).remove('&').remove("...")); });
  }
  mnuColors->addSeparator();
  auto* reset = mnuColors->addAction("&Reset to Default Colors", this, [this] {
    ChangeDisplay([](TDisplayState& d) { d.Colours = TDisplayColours{}; });
  });
  reset->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
  mnuColorsMenu = mnuColors->menuAction();
  mnuResetColors = reset;

  auto* mnuAcquisition = menuBar()->addMenu("Ac&quisition");
  mnuStart = mnuAcquisition->addAction("&Start (or Restart) Acquisition", this, [this] { StartClick(); });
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
  connect(mnuDisableDeadTime, &QAction::triggered, this, [this](bool disable) {
    if (!ctl_.SetDeadTimeCorrection(!disable)) {
      const QSignalBlocker blocker(mnuDisableDeadTime);
      mnuDisableDeadTime->setChecked(!disable);
    }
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
  mnuRingOnce->setChecked(true);
  connect(grpSound, &QActionGroup::triggered, this, [this](QAction* entry) {
    ctl_.SetEndSound(entry == mnuNoSound   ? TEndSound::None
                     : entry == mnuRingOnce ? TEndSound::RingOnce
                                            : TEndSound::RingUntilAcknowledged);
  });

  auto* mnuAnalyser = menuBar()->addMenu("&Analyser");
  mnuEnableHv = mnuAnalyser->addAction("Enable High &Voltage", this, [this] { ctl_.ToggleHighVoltage(); });
  mnuEnableHv->setStatusTip("Switch the detector's high voltage on or off");
  mnuDisableAdcCorrections = mnuAnalyser->addAction("Disable ADC Corrections");
  mnuDisableAdcCorrections->setCheckable(true);
  mnuDisableAdcCorrections->setStatusTip(
      "Send no ADC correction bits (checked) or the bits that suit the ADC resolution");
  connect(mnuDisableAdcCorrections, &QAction::triggered, this,
          [this](bool disabled) { ctl_.SetAdcCorrectionsDisabled(disabled); });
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
  connect(mnuSpecifyComPort2, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.SpecifyCOMPort2 = on;
    ctl_.WriteSettingAtOnce("SpecifyCOMPort2", on);
  });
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
    ctl_.WriteSettingAtOnce("SpecifyCOMPort", on);
  });

  auto* mnuLibrary = menuBar()->addMenu("&Library");
  mnuRefreshLibrary = mnuLibrary->addAction("Refresh Library", this, [this] {
    ctl_.RefreshLibrary();
    FillNuclideSelector();
  });
  mnuRefreshLibrary->setStatusTip("Read the nuclide library file again from the Library folder");

  auto* mnuSettings = menuBar()->addMenu("&Settings");
  mnuShowHints = mnuSettings->addAction("Show &Hints");
  mnuShowHints->setCheckable(true);
  connect(mnuShowHints, &QAction::toggled, this, [this](bool on) { ws_.Settings.Values.ShowHintsChecked = on; });
  mnuShowNewUserHints = mnuSettings->addAction("Show &New User Hints");
  mnuShowNewUserHints->setCheckable(true);
  connect(mnuShowNewUserHints, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.ShowNewUserHintsChecked = on;
    if (lblHint)
      lblHint->setVisible(on);
  });
  mnuSettings->addSeparator();
  grpUpdatePeriod = new QActionGroup(this);
  const char* periods[] = {"3 sec. system updates", "2 sec. system updates", "1 sec. system updates",
                           "0.5 sec. system updates", "0.25 sec. system updates"};
  for (int i = 0; i < 5; ++i) {
    mnuUpdatePeriod[i] = mnuSettings->addAction(periods[i]);
    mnuUpdatePeriod[i]->setCheckable(true);
    mnuUpdatePeriod[i]->setStatusTip("Stored with the settings; the acquisition updates once per second");
    grpUpdatePeriod->addAction(mnuUpdatePeriod[i]);
  }
  mnuUpdatePeriod[4]->setVisible(false); // the fastest period is not offered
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
  pnlHardwareStatus->setObjectName("pnlHardwareStatus");
  auto* status = new QHBoxLayout(pnlHardwareStatus);
  status->setContentsMargins(4, 0, 4, 0);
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
  connect(statusBar(), &QStatusBar::messageChanged, lblHint, &QLabel::setText);
  statusBar()->hide();

  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // Side panel: view buttons and the indicator.
  auto* side = new QWidget(central);
  side->setObjectName("pnlSide");
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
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
  connect(btnSaveSpectrum, &QPushButton::clicked, this, [this] { ctl_.SaveSpectrumAs(); });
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
  cmbPanelChoice->setCurrentIndex(1);
  dualLayout->addWidget(cmbPanelChoice);
  dualLayout->addWidget(new QLabel("Display:", grpDual));
  cmbDisplayChoice = new QComboBox(grpDual);
  cmbDisplayChoice->setObjectName("cmbDisplayChoice");
  cmbDisplayChoice->addItems({"MCA #1", "MCA #2", "Combined", "Split"});
  dualLayout->addWidget(cmbDisplayChoice);
  grpDual->setVisible(false);
  sideLayout->addWidget(grpDual);
  connect(cmbPanelChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
    ctl_.SetPanelChoice(index + 1);
    pnlHardware->ShowMemory(index + 1, ws_.Slot(index + 1).PanelMemory);
  });
  connect(cmbDisplayChoice, &QComboBox::currentIndexChanged, this, &TfrmZELKMCA::DisplayChoiceChange);
  sideLayout->addStretch(1);
  side->setFixedWidth(120);
  body->addWidget(side);

  // Spectrum area: chart 1 always, charts 2..4 in the four-analyser layout.
  auto* right = new QVBoxLayout();
  body->addLayout(right, 1);
  pnlAcquisition = new acquisition::ui::TAcquisitionBar(central);
  right->addWidget(pnlAcquisition);
  connect(pnlAcquisition->btbtnGo, &QPushButton::clicked, this, [this] { ctl_.Start(); });
  connect(pnlAcquisition->btbtnStop, &QPushButton::clicked, this, [this] { ctl_.Stop(); });
  connect(pnlAcquisition->btbtnClear, &QPushButton::clicked, this, [this] { ctl_.Clear(); });
  connect(pnlAcquisition->btbtnClearGo, &QPushButton::clicked, this, [this] { ctl_.ClearAndRestart(); });
  connect(pnlAcquisition->chkFile, &QCheckBox::toggled, this, [this](bool on) { ctl_.SetListMode(on); });
  connect(pnlAcquisition, &acquisition::ui::TAcquisitionBar::PresetsChanged, this,
          [this] { ctl_.SetPresets(pnlAcquisition->Presets()); });
  auto* chartGrid = new QGridLayout();
  right->addLayout(chartGrid, 1);
  for (int i = 0; i < 4; ++i) {
    pnlCharts[i] = new QWidget(central);
    pnlCharts[i]->setObjectName(QString("pnlChart%1").arg(i + 1));
    auto* chartLayout = new QVBoxLayout(pnlCharts[i]);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    charts[i] = new TSpectrumChart(i + 1, pnlCharts[i]);
    charts[i]->SetTitle(QString("MCA %1").arg(i + 1));
    charts[i]->setMinimumHeight(160);
    connect(charts[i], &TSpectrumChart::DoubleClicked, this, [this](double) { DoubleClickDispatch(); });
    chartLayout->addWidget(charts[i]);
    chartGrid->addWidget(pnlCharts[i], i / 2, i % 2);
  }

  // Lower panel: the view panels.
  pnlLower = new QStackedWidget(central);
  pnlLower->setObjectName("pnlLower");
  pnlLower->addWidget(new QWidget(pnlLower)); // full screen: hidden anyway
  auto* hardwareView = new QWidget(pnlLower);
  auto* hardwareLayout = new QVBoxLayout(hardwareView);
  hardwareLayout->setContentsMargins(0, 0, 0, 0);
  pnlHardware = new device::ui::THardwarePanel(
      {ws_, platform_.Prompts, [this] { return ctl_.HardwareTargetSlot(); },
       [this](device::THardwareOperation op, const device::TPanelValues& values) {
         return ctl_.RunHardwareOperation(op, values);
       },
       [this](int adcCode) { return ctl_.SetAdcResolution(adcCode); },
       [this](int bits) { return ctl_.SetAdcCorrectionBits(bits); },
       [this](bool on) { return ctl_.SetTwoByteEvents(on); }},
      pnlLower);
  pnlLower->addWidget(hardwareView);
  hardwareLayout->addWidget(pnlHardware);
  grpQuickSettings = device::ui::CreateQuickSettings(pnlHardware, platform_.Prompts, hardwareView);
  grpQuickSettings->setVisible(false); // service stations only
  hardwareLayout->addWidget(grpQuickSettings);
  pnlBattery = new acquisition::ui::TBatteryPanel(hardwareView);
  hardwareLayout->addWidget(pnlBattery);
  connect(pnlBattery->chkTrackBatt, &QCheckBox::toggled, this, [this](bool on) { ctl_.SetBatteryTracking(on); });
  connect(pnlBattery->btnClearBattery, &QPushButton::clicked, this, [this] {
    if (platform_.Prompts.Ask(acquisition::kClearBatteryQuestion, platform::PromptButtons::YesNo) !=
        platform::PromptAnswer::Yes)
      return;
    ctl_.Battery().Clear();
    pnlBattery->Show(ctl_.Battery());
  });
  connect(pnlBattery->btnSaveBattery, &QPushButton::clicked, this, [this] {
    const auto path = platform_.Prompts.ChooseFile(
        {true, "Save Battery Voltages", "Text Files (*.txt)", "txt", ws_.Paths.Spectra.string()});
    if (!path)
      return;
    if (const Status saved = ctl_.Battery().Save(*path); !saved)
      platform_.Prompts.Message(saved.Message, platform::PromptIcon::Error);
  });
  auto* sample = new QWidget(pnlLower);
  auto* form = new QFormLayout(sample);
  edtSampleDescription = new QLineEdit(sample);
  edtSampleDescription->setObjectName("edtSampleDescription");
  edtSampleQuantity = new QLineEdit(sample);
  edtSampleQuantity->setObjectName("edtSampleQuantity");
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
      {ws_, platform_.Prompts, [this](int slot) { return ctl_.LinkFor(slot); },
       [this] { return ctl_.HardwareTargetSlot(); }, pnlHardware, [this](const std::string& line) { Debug(line); },
       [this] {
         ShowState(ctl_.ViewState());
         Redraw(); // the channel axis follows the ADC resolution
       },
       [this](device::THardwareOperation op, const device::TPanelValues& values) {
         return ctl_.RunHardwareOperation(op, values);
       }},
      pnlLower);
  pnlLower->addWidget(pnlService);
  connect(edtSampleDescription, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(edtSampleQuantity, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(cmbSampleUnits, &QComboBox::currentTextChanged, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(chkUseQuantity, &QCheckBox::toggled, this, &TfrmZELKMCA::SampleInfoChanged);
  pnlLower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  right->addWidget(pnlLower);

  memMess = new QPlainTextEdit(central);
  memMess->setObjectName("memMess");
  memMess->setReadOnly(true);
  memMess->setMaximumHeight(120);
  memMess->setVisible(false);
  outer->addWidget(memMess);

  setCentralWidget(central);
  ViewButtonClick(kViewFullScreen);
}

void TfrmZELKMCA::RegisterEntries() {
  entries_.Register("E&xit", mnuExit);
  entries_.Register("&Full Screen", mnuFullScreen);
  entries_.Register("Refresh Library", mnuRefreshLibrary);
  entries_.Register("&Version Information...", mnuVersionInformation);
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

void TfrmZELKMCA::ApplyEditionTexts() {
  QApplication::setApplicationDisplayName(ToQString(ws_.Edition.Title));
  setWindowTitle(ToQString(ws_.Edition.WindowCaption));
  lblSerialCaption->setText(ToQString(ws_.Edition.SerialLabel));
}

void TfrmZELKMCA::ApplySettingsToWindow() {
  // The presets, the display state and the dead-time switch were read with the settings by the controller.
  const auto& v = ws_.Settings.Values;
  pnlAcquisition->SetPresets(acq_.Presets);
  {
    const QSignalBlocker blocker(mnuDisableDeadTime);
    mnuDisableDeadTime->setChecked(v.DisableDeadTimeCorrections);
  }
  {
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
    const QSignalBlocker b1(edtSampleDescription), b2(cmbSampleUnits), b3(chkUseQuantity);
    cmbSampleUnits->setCurrentText(ToQString(ws_.Sample.Units));
    chkUseQuantity->setChecked(ws_.Sample.UseQuantity);
    edtSampleQuantity->setEnabled(ws_.Sample.UseQuantity);
    cmbSampleUnits->setEnabled(ws_.Sample.UseQuantity);
  }
  // The charts take their colours and style from the display state (ApplyDisplayState).
}

void TfrmZELKMCA::ApplyOfflineMode() {
  mnuEnableHv->setEnabled(false);
  mnuDisableAdcCorrections->setEnabled(false);
  mnuDetectorSelect->setEnabled(false);
  mnuSaveOnEnd->setEnabled(false);
  mnuDisableDeadTime->setEnabled(false);
}

TDisplayState TfrmZELKMCA::ChartLook(int chart) const {
  TDisplayState look = display_;
  const int choice = ws_.Settings.Options.QuadMode && !ws_.Settings.Options.RadNetMode
                         ? cmbAnalyserChooser->currentIndex()
                         : 0;
  if (choice != 0 && choice != chart)
    look.Colours.Background = 0x800000; // navy (BGR): the charts the chooser did not pick
  return look;
}

void TfrmZELKMCA::AnalyserChooserChange(int choice) {
  if (ws_.Settings.Options.RadNetMode)
    return;
  ctl_.SetAnalyserChooser(choice);
  Redraw();
  for (int i = 0; i < 4; ++i)
    charts[static_cast<std::size_t>(i)]->ApplyColours(ChartLook(i + 1));
  const bool offline = ws_.Offline();
  if (choice == 0) {
    pnlAcquisition->ShowAcquiring(acq_.TimerRunning, offline);
    pnlAcquisition->btbtnClear->setEnabled(true);
    viewButtons_[kViewHardware]->setEnabled(false);
    if (pnlLower->currentIndex() == kViewHardware)
      ViewButtonClick(kViewFullScreen);
    return;
  }
  const auto& slot = ws_.Slot(choice);
  const bool open = slot.IsOpen && !offline;
  pnlAcquisition->btbtnGo->setEnabled(open && !slot.Acquiring);
  pnlAcquisition->btbtnStop->setEnabled(open && slot.Acquiring);
  pnlAcquisition->btbtnClear->setEnabled(open);
  pnlAcquisition->btbtnClearGo->setEnabled(open);
  viewButtons_[kViewHardware]->setEnabled(true);
  pnlHardware->ShowMemory(choice, device::PanelMemoryFromSelectedRow(ws_.Slot(choice)));
}

void TfrmZELKMCA::DisplayChoiceChange(int choice) {
  if (choice == 0 || choice == 1) {
    const QSignalBlocker blocker(cmbPanelChoice);
    cmbPanelChoice->setCurrentIndex(choice);
    pnlHardware->ShowMemory(choice + 1, ws_.Slot(choice + 1).PanelMemory);
  }
  if (choice == 2)
    pnlHardware->chkAllowEdit->setChecked(false);
  ctl_.SetDisplayChoice(choice);
}

void TfrmZELKMCA::DetectorAddClick() {
  device::ui::TfrmAddDetector window(DetectorEnv(), ctl_.HardwareTargetSlot(), this);
  window.exec();
}

void TfrmZELKMCA::DetectorRemoveClick() {
  device::ui::TfrmDeleteDetector window(DetectorEnv(), ctl_.HardwareTargetSlot(), this);
  window.exec();
}

void TfrmZELKMCA::DetectorStatusClick() {
  if (statusWindow_) {
    statusWindow_->raise();
    return;
  }
  statusWindow_ = new device::ui::TfrmDetectorStatus(
      ws_,
      [this] {
        device::TDetectorStatusInputs inputs;
        inputs.LibraryFile = (ws_.Paths.Library / ctl_.Library().LibraryFileName).string();
        inputs.EnergyCalibrated = analysis::HasEnergyCalibration(ws_.EnergyCalibration);
        inputs.LiveFile = ctl_.SpectrumFiles().CurrentFile;
        return inputs;
      },
      this);
  statusWindow_->setAttribute(Qt::WA_DeleteOnClose);
  mnuDetectorStatus->setEnabled(false);
  connect(statusWindow_, &device::ui::TfrmDetectorStatus::Closed, this,
          [this] { mnuDetectorStatus->setEnabled(true); });
  statusWindow_->show();
}

void TfrmZELKMCA::SetIndicator(const QString& text, const QString& colour) {
  lblIndicator->setText(text);
  const QString ink = colour == "red" ? "white" : "black";
  lblIndicator->setStyleSheet(QString("background: %1; color: %2; padding: 4px;").arg(colour, ink));
}

void TfrmZELKMCA::StartCommandServer() {
  commandServer_ =
      new platform::QtCommandServer([this](const std::string& text) { return ctl_.ExternalCommand(text); }, this);
  const auto path = platform::CommandSocketPath();
  if (const Status listening = commandServer_->Listen(path); !listening) {
    Debug(listening.Message);
    return;
  }
  Debug("Listening for external commands on " + path.string());
}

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

void TfrmZELKMCA::FillNuclideSelector() {
  const QSignalBlocker blocker(cmbNuclides);
  cmbNuclides->clear();
  for (const auto& name : ctl_.Library().EnabledNuclides)
    cmbNuclides->addItem(ToQString(name));
  if (cmbNuclides->count() > 0)
    cmbNuclides->setCurrentIndex(0);
}

void TfrmZELKMCA::VersionInformationClick() {
  platform_.Prompts.Message(VersionInformationText(ws_.Edition), platform::PromptIcon::Information);
}

void TfrmZELKMCA::ViewButtonClick(int view) {
  if (view >= 0 && view < static_cast<int>(viewButtons_.size()))
    viewButtons_[view]->setChecked(true);
  pnlLower->setVisible(view != kViewFullScreen);
  pnlLower->setCurrentIndex(view);
}

void TfrmZELKMCA::SampleInfoChanged() {
  TSampleInfo sample;
  sample.Description = FromQString(edtSampleDescription->text());
  sample.Quantity = FromQString(edtSampleQuantity->text());
  sample.Units = FromQString(cmbSampleUnits->currentText());
  sample.UseQuantity = chkUseQuantity->isChecked();
  ctl_.SetSampleInfo(sample);
  edtSampleQuantity->setEnabled(ws_.Sample.UseQuantity);
  cmbSampleUnits->setEnabled(ws_.Sample.UseQuantity);
}

void TfrmZELKMCA::ApplyDisplayState() {
  // Without an energy calibration the charts show channels; the chosen energy unit is kept for later.
  const bool calibrated = EnergyCalibrationApplies(ws_.EnergyCalibration);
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
  Redraw();
}

void TfrmZELKMCA::ChangeDisplay(const std::function<void(TDisplayState&)>& change) {
  change(display_);
  ApplyDisplayState();
}

void TfrmZELKMCA::ChooseColour(TColour TDisplayColours::*colour, const QString& title) {
  const TColour bgr = display_.Colours.*colour;
  const QColor chosen = QColorDialog::getColor(core::ui::FromBgr(bgr), this, title);
  if (!chosen.isValid())
    return;
  ChangeDisplay([&](TDisplayState& d) {
    d.Colours.*colour = core::ui::ToBgr(chosen);
  });
}

void TfrmZELKMCA::DoubleClickDispatch() {
  // The picking actions of the calibration windows and the peak view come with those windows.
  if (!acq_.TimerRunning)
    Redraw();
}

void TfrmZELKMCA::ToggleDeveloperMode() {
  ws_.DeveloperMode = !ws_.DeveloperMode;
  platform_.Prompts.Message(ws_.DeveloperMode ? "Debug mode is now enabled" : "Debug mode is now disabled");
  memMess->setVisible(ws_.DeveloperMode || ws_.Settings.Options.DebugMode);
}

void TfrmZELKMCA::keyPressEvent(QKeyEvent* event) {
  // Service key: Ctrl+Alt+Z toggles the developer mode.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  if (mods == (Qt::ControlModifier | Qt::AltModifier) && event->key() == Qt::Key_Z) {
    ToggleDeveloperMode();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

bool TfrmZELKMCA::IsServiceStation() const {
  std::error_code ec;
  return !ws_.Offline() && std::filesystem::exists(ws_.Paths.Root / "KOTMAR.txt", ec);
}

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
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !ws_.StartingUp)
    ShowServiceControls();
}

bool TfrmZELKMCA::FormCreate(const std::string& applicationTitle, const std::vector<std::string>& args,
                             const std::filesystem::path& dataRoot) {
  if (!ctl_.ChooseEdition(applicationTitle))
    return false;
  ApplyEditionTexts();
  ctl_.ApplyCommandLine(args);
  const auto& options = ws_.Settings.Options;
  entries_.Hide(HiddenEntries(options.SimplifiedMode, options.QuadMode, options.RadNetMode));
  memMess->setVisible(options.DebugMode);

  welcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  welcome_->show();
  const auto documents =
      std::filesystem::path(FromQString(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
  if (!ctl_.StartUp(dataRoot, documents))
    return false;
  ApplySettingsToWindow();
  FillNuclideSelector();
  if (ws_.Offline())
    ApplyOfflineMode();
  pnlHardware->ShowSlot(1);
  ApplyRadNetMode();
  ApplyFormGeometry();
  ApplyDisplayState(); // the display state read with the settings; the energy axis only with a calibration
  ShowState(ctl_.ViewState());
  StartCommandServer();
  ctl_.OpenFileOfCommandLine();
  return true;
}

device::ui::TDetectorWindowEnv TfrmZELKMCA::DetectorEnv() {
  device::ui::TDetectorWindowEnv env{ws_, platform_.Prompts, platform_.Sound};
  env.AnalyserName = AnalyserNameOf(ws_.Edition);
  env.Confirm = [this](int slot) { return ctl_.ConfirmDetectorFor(slot); };
  return env;
}

void TfrmZELKMCA::OpenAnalyserSlotClick(int n) {
  openWelcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  openWelcome_->setWindowFlag(Qt::WindowCloseButtonHint, true); // it stays until the operator closes it
  openWelcome_->SetFeedback("Loading Application Settings");
  openWelcome_->show();
  ctl_.OpenAnalyserSlot(n);
}

void TfrmZELKMCA::Terminate() {
  terminating_ = true;
  if (ctl_.RequestClose(TCloseMode::WithoutQuestions))
    CloseWindow();
}

// ---- the view

void TfrmZELKMCA::ShowState(const TMainViewState& state) {
  SetIndicator(IndicatorText(state.Indicator), IndicatorColour(state.Indicator));
  lblNotSaved->setVisible(state.NotSaved);
  lblSpectrumFile->setText(ToQString(state.SpectrumFile));
  lblCounts->setText(ToQString(state.Counts));
  lblRate->setText(ToQString(state.Rate));
  pnlAcquisition->fltedtSerialFactor1->setText(ToQString(state.DeadTimeFactor));
  pnlAcquisition->ShowElapsed(state.ElapsedSec);
  const auto& first = state.Status[0];
  lblSerialNumber->setText(ToQString(first.Serial));
  lblHvStatus->setText(ToQString(first.HvStatus));
  lblHvText->setText(ToQString(first.HvText));
  lblPower->setText(ToQString(first.Power));
  lblDeadTime->setText(ToQString(first.DeadTime));
  lblDetSerial->setText(ToQString(first.DetectorSerial));
  lblDetDescription->setText(ToQString(first.DetectorDescription));
  lblBatteryWarning->setText(ToQString(first.Battery.Text));
  lblBatteryWarning->setStyleSheet(first.Battery.Colour == device::TBatteryColour::Red ? "background: red; color: white;"
                                   : first.Battery.Colour == device::TBatteryColour::Yellow ? "background: yellow;"
                                                                                          : "");
  const auto& second = state.Status[1];
  pnlHardwareStatus2->setVisible(state.DualMode);
  grpDual->setVisible(state.DualMode);
  lblSerialNumber2->setText(ToQString(second.Serial));
  lblHvStatus2->setText(ToQString(second.HvStatus));
  lblHvText2->setText(ToQString(second.HvText));
  lblPower2->setText(ToQString(second.Power));
  lblDeadTime2->setText(ToQString(second.DeadTime));
  if (state.DualMode) {
    const QSignalBlocker b1(cmbPanelChoice), b2(cmbDisplayChoice);
    cmbPanelChoice->setCurrentIndex(ctl_.PanelChoice() - 1);
    cmbDisplayChoice->setCurrentIndex(ctl_.DisplayChoice());
  }
  mnuEnableHv->setText(ToQString(state.HvMenuCaption));
  const bool acquiring = state.Acquiring;
  const bool offline = state.Offline;
  pnlAcquisition->ShowAcquiring(acquiring, offline);
  mnuStart->setEnabled(!acquiring && !offline);
  mnuStop->setEnabled(acquiring && !offline);
  mnuClearRestart->setEnabled(!offline);
  mnuDisableDeadTime->setEnabled(!acquiring && !offline);
  mnuLoadCalData->setEnabled(state.LoadCalDataEnabled);
  {
    const QSignalBlocker b1(mnuSaveOnEnd), b2(pnlHardware->chkUse2byte);
    mnuSaveOnEnd->setChecked(state.SaveOnEnd);
    pnlHardware->chkUse2byte->setChecked(state.TwoByteEvents);
  }
  const bool panelOff = offline || state.HardwareCommandsDisabled;
  if (panelOff != panelOffline_) {
    panelOffline_ = panelOff;
    pnlHardware->SetOffline(panelOff);
  }
}

void TfrmZELKMCA::Redraw() {
  if (ws_.StartingUp && !isVisible() && welcome_)
    return; // no redraws before the window shows
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !pnlCharts[static_cast<std::size_t>(i)]->isVisible() && !ws_.Settings.Options.QuadMode)
      continue;
    const auto& slot = ws_.Slots[static_cast<std::size_t>(i)];
    if (i == 0 && ws_.DualMcaMode) {
      // Dual-analyser mode: chart 1 shows MCA #1, MCA #2 or their channel-by-channel sum.
      const auto view = DualView(slot, ws_.Slot(2), ctl_.DisplayChoice());
      charts[0]->Draw(view.Spectrum, ws_.EnergyCalibration, ChartLook(1), view.TotalCounts, view.CountRateCpm);
      continue;
    }
    const double total = i == 0 ? TotalCounts(slot.Spectrum) : static_cast<double>(slot.WeightedTotal);
    charts[static_cast<std::size_t>(i)]->Draw(slot.Spectrum, ws_.EnergyCalibration, ChartLook(i + 1), total,
                                              slot.CountRateCpm);
  }
}

void TfrmZELKMCA::ShowPanel(int slot) {
  pnlHardware->ShowSlot(slot);
}

void TfrmZELKMCA::ShowSampleInfo(const TSampleInfo& sample) {
  const QSignalBlocker b1(edtSampleDescription), b2(edtSampleQuantity), b3(cmbSampleUnits), b4(chkUseQuantity);
  edtSampleDescription->setText(ToQString(sample.Description));
  edtSampleQuantity->setText(ToQString(sample.Quantity));
  cmbSampleUnits->setCurrentText(ToQString(sample.Units));
  chkUseQuantity->setChecked(sample.UseQuantity);
  edtSampleQuantity->setEnabled(sample.UseQuantity);
  cmbSampleUnits->setEnabled(sample.UseQuantity);
}

void TfrmZELKMCA::ShowChartTitle(int chart, const std::string& title) {
  if (chart >= 1 && chart <= 4)
    charts[static_cast<std::size_t>(chart - 1)]->SetTitle(ToQString(title));
}

void TfrmZELKMCA::ShowCaption(const std::string& caption) {
  setWindowTitle(ToQString(caption));
}

void TfrmZELKMCA::ShowOpeningCaption(const std::string& caption) {
  if (openWelcome_)
    openWelcome_->setWindowTitle(ToQString(caption));
}

void TfrmZELKMCA::ShowFeedback(const std::string& text) {
  if (openWelcome_ && openWelcome_->isVisible())
    openWelcome_->SetFeedback(ToQString(text));
  else if (welcome_)
    welcome_->SetFeedback(ToQString(text));
}

void TfrmZELKMCA::Debug(const std::string& line) {
  memMess->appendPlainText(ToQString(line));
}

void TfrmZELKMCA::ClearDebug() {
  memMess->clear();
}

std::string TfrmZELKMCA::ShowHvRamp(int slot, double fromV, const std::string& toText) {
  const auto& settings = ws_.Slot(slot).Settings;
  const auto plan = script::PlanHvRamp(fromV, toText, settings.RampHv, settings.RampValue);
  const bool showCancel = settings.RampHv && !ws_.StartingUp && !ws_.Closing;
  auto* link = ctl_.LinkFor(slot);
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
  return FromQString(window.ReadBackText());
}

TDetectorChoice TfrmZELKMCA::ChooseDetector(int slot, TDetectorWindowMode mode) {
  switch (mode) {
  case TDetectorWindowMode::StartUp: {
    device::ui::TfrmSelectDetector window(DetectorEnv(), slot, welcome_.get());
    window.Execute();
    return window.EndProgram() ? TDetectorChoice::EndProgram : TDetectorChoice::Chosen;
  }
  case TDetectorWindowMode::Opening: {
    device::ui::TfrmSelectDetector window(DetectorEnv(), slot, this);
    return window.Execute() == QDialog::Accepted ? TDetectorChoice::Chosen : TDetectorChoice::Cancelled;
  }
  case TDetectorWindowMode::Change: {
    device::ui::TfrmSelectDetector window(DetectorEnv(), slot, this);
    window.SetAddEnabled(false);
    return window.Execute() == QDialog::Accepted ? TDetectorChoice::Chosen : TDetectorChoice::Cancelled;
  }
  }
  return TDetectorChoice::Cancelled;
}

std::optional<std::string> TfrmZELKMCA::ChoosePort(const std::vector<device::TPortEntry>& ports,
                                                   const std::string& last) {
  return device::ui::ChoosePort(ports, last, ws_.StartingUp && welcome_ ? static_cast<QWidget*>(welcome_.get()) : this);
}

std::optional<std::string> TfrmZELKMCA::EnterData(const std::string& prompt, const std::string& current) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(this, "Enter Data", ToQString(prompt), QLineEdit::Normal, ToQString(current), &ok);
  if (!ok)
    return std::nullopt;
  return FromQString(text);
}

void TfrmZELKMCA::RingUntilAcknowledged() {
  acquisition::ui::TfrmDone done([this] { platform_.Sound.Beep(); }, this);
  done.exec();
}

void TfrmZELKMCA::CloseWindow() {
  closeAccepted_ = true;
  if (commandServer_)
    commandServer_->Close();
  close();
  // A termination ends the program even with a modal window open: every event loop is left.
  if (terminating_)
    QCoreApplication::exit(0);
}

std::optional<usf::TPanelShown> TfrmZELKMCA::PanelShown() {
  return usf::TPanelShown{pnlHardware->fltedtHV->value(), pnlHardware->cmbCoarseGain->currentIndex(),
                          pnlHardware->intedtThreshold->value()};
}

void TfrmZELKMCA::ShowBatteryTable() {
  pnlBattery->Show(ctl_.Battery());
}

void TfrmZELKMCA::DetectorChanged() {
  if (statusWindow_)
    statusWindow_->Refresh();
}

void TfrmZELKMCA::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (ws_.StartingUp) {
    welcome_.reset();
    ctl_.StartUpFinished(); // what start-up loaded (a file named on the command line) shows now
    ShowServiceControls();
  }
}

void TfrmZELKMCA::closeEvent(QCloseEvent* event) {
  if (closeAccepted_ || ctl_.Closed() || ctl_.RequestClose(TCloseMode::Interactive)) {
    closeAccepted_ = true;
    if (commandServer_)
      commandServer_->Close();
    event->accept();
    return;
  }
  event->ignore();
}

} // namespace zelk::workstation::ui
