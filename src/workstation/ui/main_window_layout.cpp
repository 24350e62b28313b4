// The main window's menus, panels and the entries the edition and mode lists show or hide.
#include "workstation/ui/main_window.h"
#include <QShortcut>
#include "monitor/ui/met_panel.h"
#include "analysis/ui/library_panel.h"
#include "workstation/ui/developer_panel.h"
#include "roi/ui/roi_panel.h"
#include "roi/ui/roi_analysis_panel.h"
#include "roi/ui/roi_efficiency_panel.h"
#include "analysis/ui/peak_panel.h"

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
#include <QRadioButton>
#include <QSpinBox>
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

// The menu bar is built left to right: File, Utility, View, Acquisition, Analyser, Calibrate, ROI,
// Library, then the alarm and stabilisation menus, then Settings, Misc and Help. Most entries call
// the controller directly; those that change how spectra look go through ChangeDisplay with a
// lambda that edits one field of TDisplayState. RegisterEntries reads the member pointers set
// here, so this must run before it.
void TfrmZELKMCA::BuildMenus() {
  auto* mnuFile = menuBar()->addMenu("&File");
  mnuSaveSpectrum = mnuFile->addAction("Save Spectrum as &File...", this, [this] { ctl_.SaveSpectrumAs(); });
  mnuSaveSpectrum->setStatusTip("Write the spectrum and its measurement data as a USF spectrum file");
  // The captions differ in form ("2.." has two dots, "to 4..." adds a word); RegisterEntries
  // registers the same literal strings, so a caption changed here has to be changed there too.
  const char* loadCaptions[] = {"Load Spectrum to &Live...", "Load Spectrum 2..", "Load Spectrum 3...",
                                "Load Spectrum to 4..."};
  // k is the 1-based slot: entry k goes into mnuLoadSpectrum[k - 1] and captures k by value, so
  // each entry loads its own slot.
  for (int k = 1; k <= 4; ++k) {
    mnuLoadSpectrum[k - 1] = mnuFile->addAction(loadCaptions[k - 1], this, [this, k] { LoadSpectrumClick(k); });
    mnuLoadSpectrum[k - 1]->setStatusTip(QString("Read a USF spectrum file into MCA #%1").arg(k));
  }
  mnuSaveOnEnd = mnuFile->addAction("Save Complete Spectrum on End of Acquisition");
  mnuSaveOnEnd->setCheckable(true);
  mnuSaveOnEnd->setStatusTip("Write every stopped spectrum into the Spectra folder, named by its stop time");
  // toggled fires for setChecked as well as for a click, so ticking this entry from the stored
  // settings also tells the controller.
  connect(mnuSaveOnEnd, &QAction::toggled, this, [this](bool on) { ctl_.SetSaveOnEnd(on); });
  mnuLoadCalData = mnuFile->addAction("Load Cal Data from Spectrum File", this, [this] { ctl_.LoadCalData(); });
  mnuLoadCalData->setStatusTip("Take the energy calibration points of the loaded spectrum file for the detector");
  // The entry starts disabled; nothing in this method enables it.
  mnuLoadCalData->setEnabled(false);
  mnuImportN42 = mnuFile->addAction("Import N42 File...", this, [this] { ctl_.ImportN42File(); });
  mnuImportN42->setStatusTip("Convert an N42 spectrum file with Nuxport and load it into MCA #1");
  mnuFile->addSeparator();
  // Backgrounds and the static curve.
  const char* backgroundCaptions[] = {"Load Spectrum as &Background...", "Load Spectrum as Background 2...",
                                      "Load Spectrum as Background 3...", "Load Spectrum as Background 4..."};
  // The same 1-based slot pattern as the load entries: entry k sets the background of MCA #k.
  for (int k = 1; k <= 4; ++k) {
    mnuLoadBackground[k - 1] = mnuFile->addAction(backgroundCaptions[k - 1], this, [this, k] { ctl_.LoadBackground(k); });
    mnuLoadBackground[k - 1]->setStatusTip(QString("Read a USF spectrum file as the background of MCA #%1").arg(k));
  }
  // Only the first background entry, MCA #1, has a shortcut.
  mnuLoadBackground[0]->setShortcut(QKeySequence("Ctrl+B"));
  auto* saveAsBackground = mnuFile->addAction("Save Spectrum and Load as B&ackground...", this,
                                              [this] { ctl_.SaveSpectrumAndLoadAsBackground(); });
  saveAsBackground->setShortcut(QKeySequence("Ctrl+Alt+S"));
  saveAsBackground->setStatusTip("Save the spectrum as a USF file and take that file as the background of MCA #1");
  auto* clearBackground = mnuFile->addAction("C&lear Background", this, [this] { ctl_.ClearBackgrounds(); });
  clearBackground->setShortcut(QKeySequence("Ctrl+Del"));
  mnuShowBackgroundSubtracted = mnuFile->addAction("Show &Background Subtracted");
  mnuShowBackgroundSubtracted->setCheckable(true);
  mnuShowBackgroundSubtracted->setEnabled(false);
  mnuShowBackgroundSubtracted->setShortcut(QKeySequence("Ctrl+K"));
  // Connected to triggered, not toggled, so only the operator's click reaches the controller;
  // ticking the entry from code to show the state does not call back.
  connect(mnuShowBackgroundSubtracted, &QAction::triggered, this,
          [this](bool on) { ctl_.SetShowBackgroundSubtracted(on); });
  mnuFile->addSeparator();
  auto* loadStatic = mnuFile->addAction("Loa&d Spectrum to Static Display...", this, [this] { ctl_.LoadStatic(); });
  loadStatic->setShortcut(QKeySequence("Ctrl+D"));
  auto* saveStatic = mnuFile->addAction("Sa&ve Current Spectrum to Static Display...", this,
                                        [this] { ctl_.SaveCurrentToStatic(); });
  saveStatic->setShortcut(QKeySequence("Shift+Ins"));
  auto* saveAndStatic = mnuFile->addAction("Save Spectrum and Load to Stati&c Display...", this,
                                           [this] { ctl_.SaveSpectrumAndLoadToStatic(); });
  saveAndStatic->setShortcut(QKeySequence("Ctrl+Alt+A"));
  mnuShowStatic = mnuFile->addAction("Sho&w Static Spectrum");
  mnuShowStatic->setCheckable(true);
  mnuShowStatic->setShortcut(QKeySequence("Ctrl+W"));
  connect(mnuShowStatic, &QAction::triggered, this, [this](bool on) { ctl_.SetShowStatic(on); });
  mnuFile->addSeparator();
  // Exit goes through QWidget::close, so closeEvent runs just as for the window's own close
  // button.
  mnuExit = mnuFile->addAction("E&xit", this, &QWidget::close);
  mnuExit->setStatusTip("Close the workstation");

  auto* mnuUtility = menuBar()->addMenu("&Utility");
  // The flag chooses the table: false writes the channel table, true puts each channel's energy in
  // front.
  mnuUtility->addAction("View Spectrum as Spreadsheet...", this, [this] { ctl_.ViewAsSpreadsheet(false); })
      ->setStatusTip("Write the spectrum file's table as comma-separated text and open it");
  mnuUtility->addAction("View Spectrum as Spreadsheet (keV)...", this, [this] { ctl_.ViewAsSpreadsheet(true); })
      ->setStatusTip("The same with the energy of each channel in front");
  mnuUtility->addAction("Save as 512 chn XLS...", this, [this] { ctl_.SaveAs512Xls(); })
      ->setStatusTip("Write the spectrum summed to 512 rows as a spreadsheet workbook");
  mnuUtility->addAction("Copy Spectrum Column to Clipboard", this, [this] { ctl_.CopySpectrumColumn(); })
      ->setShortcut(QKeySequence("Ctrl+Q"));
  mnuUtility->addSeparator();
  mnuUtility->addAction("Associate usf files...", this, [this] { ctl_.AssociateUsfFiles(true); })
      ->setStatusTip("Open USF spectrum files in this program from the desktop");
  mnuUtility->addAction("Unassociate file types...", this, [this] { ctl_.AssociateUsfFiles(false); });

  auto* mnuView = menuBar()->addMenu("&View");
  mnuFullScreen = mnuView->addAction("&Full Screen", this, [this] { ViewButtonClick(kViewFullScreen); });
  mnuFullScreen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
  mnuView->addSeparator();
  // A QActionGroup is exclusive by default, so exactly one of the three axis units carries a tick
  // once any has been chosen.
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
  // The bool is the entry's checked state after the click, copied into the lambda that edits
  // ShowRois.
  mnuShowRois = mnuView->addAction("Show R&OIs", this, [this](bool on) {
    ChangeDisplay([on](TDisplayState& d) { d.ShowRois = on; });
  });
  mnuShowRois->setObjectName("mnuShowRois");
  mnuShowRois->setCheckable(true);
  mnuShowRois->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  mnuShowRois->setStatusTip("Colour the regions of interest on the spectra");
  // The isotope entries toggle the tool-bar buttons instead of acting themselves, so the buttons'
  // toggled handlers do the work and menu and button stay in step.
  mnuShowIsotopeLines = mnuView->addAction("Show Isotope &Lines", this, [this] { btnShowLines->toggle(); });
  mnuShowIsotopeLines->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
  mnuShowIsotopeData = mnuView->addAction("Show Isotope &Data", this, [this] { btnNuclideData->toggle(); });
  mnuShowIsotopeData->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
  // Developer scales of the horizontal axis, shown by Ctrl+Alt+Shift+Q in the elapsed-time field; checking one
  // clears the other, unchecking both gives the linear axis back.
  mnuSqrtXAxis = mnuView->addAction("Sqrt X Axis");
  mnuQuadraticXAxis = mnuView->addAction("Quadratic X axis");
  for (auto* a : {mnuSqrtXAxis, mnuQuadraticXAxis}) {
    a->setCheckable(true);
    a->setVisible(false);
    // Each lambda captures its own action to tell the two apart: checking Sqrt sets
    // TXAxisScale::Sqrt, checking Quadratic sets Quadratic, and unchecking either sets Linear.
    connect(a, &QAction::triggered, this, [this, a](bool on) {
      const TXAxisScale scale = !on ? TXAxisScale::Linear
                                : a == mnuSqrtXAxis ? TXAxisScale::Sqrt
                                                    : TXAxisScale::Quadratic;
      ChangeDisplay([scale](TDisplayState& d) { d.XScale = scale; });
    });
  }
  mnuView->addSeparator();
  auto* grpScale = new QActionGroup(this);
  // The Y scale pair is another exclusive group, one of linear or logarithmic.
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
  // Every chart is reset, including charts hidden in the current layout.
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
  // Caption and pointer to the TDisplayColours member side by side, so one loop builds all nine
  // entries and ChooseColour learns which colour to edit.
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
    // The dialog title is the caption without its accelerator and ellipsis: "&Background Color..."
    // becomes "Background Color".
    mnuColors->addAction(caption, this,
                         [this, caption, member] { ChooseColour(member, QString(caption).remove('&').remove("...")); });
  }
  mnuColors->addSeparator();
  auto* reset = mnuColors->addAction("&Reset to Default Colors", this, [this] {
    // Reset goes through ChangeColours and assigns a value-initialised TDisplayColours, so every
    // colour returns to that type's defaults at once.
    ctl_.ChangeColours([](TDisplayState& d) { d.Colours = TDisplayColours{}; });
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
  // The controller may refuse the change. The tick is then put back, inside a QSignalBlocker so
  // the reversal emits nothing. Example: the operator checks the entry (disable is true),
  // SetDeadTimeCorrection(false) returns false, and the entry is unchecked again.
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
  // setChecked does not trigger the action, so this only sets the first tick; the group's
  // triggered handler, and with it the controller, hears of a choice only when the operator picks
  // one.
  mnuRingOnce->setChecked(true);
  // Any entry that is neither No Sound nor Ring Once maps to ring-until-acknowledged.
  connect(grpSound, &QActionGroup::triggered, this, [this](QAction* entry) {
    ctl_.SetEndSound(entry == mnuNoSound   ? TEndSound::None
                     : entry == mnuRingOnce ? TEndSound::RingOnce
                                            : TEndSound::RingUntilAcknowledged);
  });
  mnuAcquisition->addSeparator();
  mnuMcs = mnuAcquisition->addAction("Mult&i Channel Scaling Mode...", this, [this] { McsClick(); });
  mnuMcs->setStatusTip("Record the count rate against time in the MCS window");

  mnuAcquisition->addSeparator();
  mnuRunScript = mnuAcquisition->addAction("Run Script...", this, [this] { ctl_.RunScriptFromDialog(); });
  mnuRunScript->setStatusTip("Choose a counting script and run it");
  mnuRunLastScript = mnuAcquisition->addAction("Run Last Script", this, [this] { ctl_.RunLastScript(); });
  mnuRunLastScript->setStatusTip("Run the last script chosen again");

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
  // The last two captions have no space after "Open"; RegisterEntries uses the same strings, so
  // both lists must match exactly.
  const char* openCaptions[] = {"Open MCA #1...", "Open MCA #2...", "OpenMCA #3...", "OpenMCA #4..."};
  for (int n = 1; n <= 4; ++n) {
    mnuOpenSlot[static_cast<std::size_t>(n - 1)] =
        mnuAnalyser->addAction(openCaptions[n - 1], this, [this, n] { OpenAnalyserSlotClick(n); });
    mnuOpenSlot[static_cast<std::size_t>(n - 1)]->setStatusTip(
        QString("Search the ports for an analyser for MCA #%1").arg(n));
  }
  // Alias entries are 1-based like the open entries: entry n calls SetAliasClick(n).
  for (int n = 1; n <= 4; ++n)
    mnuSetAlias[static_cast<std::size_t>(n - 1)] =
        mnuAnalyser->addAction(QString("Set Alias for MCA #%1...").arg(n), this, [this, n] { SetAliasClick(n); });
  mnuOpenSecond = mnuAnalyser->addAction("Open Second MCA...", this, [this] { OpenSecondAnalyserClick(); });
  mnuOpenSecond->setStatusTip("Search the ports for a second analyser shown beside the first");
  mnuSpecifyComPort2 = mnuAnalyser->addAction("Specify COM Port to Open for Second MCA");
  mnuSpecifyComPort2->setCheckable(true);
  // toggled also fires when the entry is ticked from code, so the setting is copied into
  // Settings.Values and written through WriteSettingAtOnce on either path.
  connect(mnuSpecifyComPort2, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.SpecifyCOMPort2 = on;
    ctl_.WriteSettingAtOnce("SpecifyCOMPort2", on);
  });
  // The flag picks the analyser: false for the first, true for the second.
  mnuPortInfo = mnuAnalyser->addAction("ZELK-II COM Port...", this,
                                       [this] { platform_.Prompts.Message(device::PortInformationText(ws_, false)); });
  mnuPortInfo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F10));
  mnuPortInfo2 = mnuAnalyser->addAction("2nd ZELK-II COM Port...", this,
                                        [this] { platform_.Prompts.Message(device::PortInformationText(ws_, true)); });
  mnuPortInfo2->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
  mnuAnalyser->addSeparator();
  // The monitoring edition's weather station.
  mnuMetPort = mnuAnalyser->addAction(ToQString(ctl_.MetPortCaption()), this, [this] { ctl_.ToggleMetStationPort(); });
  mnuMetPort->setStatusTip("Open or close the serial port of the GPS receiver and weather station");
  mnuShowMet = mnuAnalyser->addAction("Show GPS/Meteorological");
  mnuShowMet->setCheckable(true);
  connect(mnuShowMet, &QAction::toggled, this, [this](bool on) { ShowMetPanel(on); });
  mnuMetPort->setVisible(false);
  mnuShowMet->setVisible(false);
  mnuAnalyser->addSeparator();
  mnuSpecifyComPort = mnuAnalyser->addAction("Specify COM Port to Open");
  mnuSpecifyComPort->setCheckable(true);
  mnuSpecifyComPort->setStatusTip("At the next start, ask for the analyser's port instead of searching");
  connect(mnuSpecifyComPort, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.SpecifyCOMPort = on;
    ctl_.WriteSettingAtOnce("SpecifyCOMPort", on);
  });

  auto* mnuCalibrate = menuBar()->addMenu("&Calibrate");
  mnuEnergyCalibrate = mnuCalibrate->addAction("E&nergy Calibrate...", this, [this] { OpenEnergyCalibrationClick(); });
  mnuEnergyCalibrate->setStatusTip("Mark lines of known energy in the spectrum and fit the channel-to-energy relation");
  mnuEnergyFit = mnuCalibrate->addAction("ECal Fit...", this, [this] { ShowEnergyFitClick(); });
  mnuEnergyFit->setStatusTip("Show the calibration points with the straight line and the parabola fitted through them");
  mnuShapeCalibrate = mnuCalibrate->addAction("Shape Calibrate...", this, [this] { OpenFwhmCalibrationClick(); });
  mnuShapeCalibrate->setStatusTip("Measure the FWHM of one peak and store the detector's simple resolution model");
  mnuShapeEffCalibrate =
      mnuCalibrate->addAction("Advanced Shape and Eff Calibrate...", this, [this] { OpenShapeEffCalibrationClick(); });
  mnuShapeEffCalibrate->setStatusTip(
      "Pick up to nine peaks of calibration sources and fit the detector's peak width and efficiency models");

  auto* mnuRoi = menuBar()->addMenu("&ROI");
  // After a successful load the ROI panel is shown. Without an efficiency file every chart also
  // undoes its zoom, so the whole spectrum is in view.
  mnuLoadRoiSet = mnuRoi->addAction("Loa&d ROI Set...", this, [this] {
    if (ctl_.LoadRoiSetFromMenu()) {
      ViewButtonClick(kViewRoi);
      if (!ctl_.RoiSet().EfficiencyLoaded)
        for (auto* chart : charts)
          chart->UndoZoom(); // no efficiency file: the whole spectrum
    }
  });
  mnuLoadRoiSet->setShortcut(QKeySequence(Qt::Key_F6));
  mnuLoadRoiSet->setStatusTip("Load a set of regions of interest; its channels follow the energy calibration");
  mnuRoi->addAction("Sa&ve ROI Set...", this, [this] { ctl_.SaveRoiSet(); })
      ->setStatusTip("Save the regions of interest in a file");
  mnuRoi->addAction("Ne&w ROI Set...", this, [this] { ctl_.NewRoiSet(); })
      ->setStatusTip("Start an empty set of regions of interest and name it");
  mnuRoi->addSeparator();
  mnuRoiBasedAnalysis = mnuRoi->addAction("R&OI-based Analysis", this, [this] { ViewButtonClick(kViewRoiBased); });
  mnuRoiBasedAnalysis->setStatusTip("Activities in the regions of interest from their efficiencies");
  mnuSimpleRoiReport = mnuRoi->addAction("Simple ROI Report", this, [this] { ctl_.SimpleRoiReport(); });
  mnuSimpleRoiReport->setObjectName("mnuSimpleRoiReport");
  mnuSimpleRoiReport->setStatusTip("Gross and background counts of every named ROI with its MDA");
  mnuNewRoiReport = mnuRoi->addAction("New ROI Report...", this, [this] { ctl_.DetailedRoiReport(); });
  mnuNewRoiReport->setObjectName("mnuNewRoiReport");
  mnuNewRoiReport->setStatusTip("Gross, background, Compton and net counts of every ROI");
  auto* mnuLibrary = menuBar()->addMenu("&Library");
  // The nuclide selector is refilled after both load and refresh, so the tool-bar list names the
  // nuclides of the library now loaded.
  mnuLoadLibrary = mnuLibrary->addAction("&Load Library...", this, [this] {
    ctl_.ChooseAndLoadLibrary();
    FillNuclideSelector();
  });
  mnuLoadLibrary->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  mnuLoadLibrary->setStatusTip("Read another nuclide library file");
  mnuRefreshLibrary = mnuLibrary->addAction("Refresh Library", this, [this] {
    ctl_.RefreshLibrary();
    FillNuclideSelector();
  });
  mnuRefreshLibrary->setStatusTip("Read the nuclide library file again from the Library folder");
  mnuOpenLibraryEditor = mnuLibrary->addAction("&Open Library Editor...", this, [this] { ctl_.OpenLibraryEditor(); });
  mnuOpenLibraryEditor->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
  mnuOpenLibraryEditor->setStatusTip("Start Isoforge to edit the nuclide library; Refresh Library reads the edits");
  mnuLibrary->addSeparator();
  mnuLibrary->addAction("Library-Based Analysis Panel", this, [this] { ViewButtonClick(kViewLibrary); })
      ->setStatusTip("Try every nuclide of the library against the spectrum, with activities");

  // Called here, these two add their menus between Library and Settings in the menu bar.
  BuildAlarmMenu();
  BuildStabilisationMenu(); // gain stabilisation and fine tuning
  auto* mnuSettings = menuBar()->addMenu("&Settings");
  mnuShowHints = mnuSettings->addAction("Show &Hints");
  mnuShowHints->setCheckable(true);
  // The hint flags go into Settings.Values only; unlike the COM-port entries, nothing is written
  // at once here.
  connect(mnuShowHints, &QAction::toggled, this, [this](bool on) { ws_.Settings.Values.ShowHintsChecked = on; });
  mnuShowNewUserHints = mnuSettings->addAction("Show &New User Hints");
  mnuShowNewUserHints->setCheckable(true);
  connect(mnuShowNewUserHints, &QAction::toggled, this, [this](bool on) {
    ws_.Settings.Values.ShowNewUserHintsChecked = on;
    // lblHint is made in BuildPanels; the check covers a toggle before it exists.
    if (lblHint)
      lblHint->setVisible(on);
  });
  mnuSettings->addSeparator();
  grpUpdatePeriod = new QActionGroup(this);
  // Five period entries in one exclusive group, fastest last.
  const char* periods[] = {"3 sec. system updates", "2 sec. system updates", "1 sec. system updates",
                           "0.5 sec. system updates", "0.25 sec. system updates"};
  for (int i = 0; i < 5; ++i) {
    mnuUpdatePeriod[i] = mnuSettings->addAction(periods[i]);
    mnuUpdatePeriod[i]->setCheckable(true);
    // Every entry carries the same tip: the choice is stored with the settings, while the
    // acquisition still updates once per second.
    mnuUpdatePeriod[i]->setStatusTip("Stored with the settings; the acquisition updates once per second");
    grpUpdatePeriod->addAction(mnuUpdatePeriod[i]);
  }
  // The 0.25 s entry stays in the group but is never shown, so the operator cannot pick it.
  mnuUpdatePeriod[4]->setVisible(false); // the fastest period is not offered
  // On every choice all five flags are rewritten from their ticks, so at most one is true.
  // Example: picking "1 sec. system updates" ticks index 2, which sets Period250to400MHz and
  // clears the other four.
  connect(grpUpdatePeriod, &QActionGroup::triggered, this, [this](QAction*) {
    auto& v = ws_.Settings.Values;
    v.Period50to100MHz = mnuUpdatePeriod[0]->isChecked();
    v.Period100to250MHz = mnuUpdatePeriod[1]->isChecked();
    v.Period250to400MHz = mnuUpdatePeriod[2]->isChecked();
    v.Period400to600MHz = mnuUpdatePeriod[3]->isChecked();
    v.Period600MHzandUp = mnuUpdatePeriod[4]->isChecked();
  });

  auto* mnuMisc = menuBar()->addMenu("&Misc");
  mnuSequence = mnuMisc->addAction("Collect Multiple Sequential Spectra", this, [this] { ctl_.ShowSequenceWindow(); });
  mnuSequence->setStatusTip("Count a series of spectra of the same length, each saved as it ends");

  auto* mnuHelp = menuBar()->addMenu("&Help");
  mnuVersionInformation = mnuHelp->addAction("&Version Information...", this, &TfrmZELKMCA::VersionInformationClick);
}

// Built top to bottom: tool bar, the two hardware status lines, the weather panel, the hint line,
// then a body holding the side panel on the left and, on the right, the acquisition bar, the 2x2
// chart grid and the stacked lower panel, with the debug list last. Every widget gets a parent, so
// Qt owns it. Panels get brace-built structs of callbacks into the controller instead of the
// controller itself.
void TfrmZELKMCA::BuildPanels() {
  auto* toolBar = addToolBar("Tools");
  toolBar->setObjectName("tbMain");
  toolBar->setMovable(false);
  // btnFine is read here, so whatever creates it has to run before BuildPanels.
  toolBar->addWidget(btnFine); // "Fine" comes first (gain stabilisation)
  btnMcs = new QPushButton("MCS", toolBar);
  btnMcs->setObjectName("btnMcs");
  btnMcs->setStatusTip("Multichannel scaling: the count rate against time");
  connect(btnMcs, &QPushButton::clicked, this, [this] { McsClick(); });
  toolBar->addWidget(btnMcs);
  toolBar->addWidget(new QLabel(" Nuclide: ", toolBar));
  cmbNuclides = new QComboBox(toolBar);
  cmbNuclides->setObjectName("cmbNuclides");
  cmbNuclides->setMinimumWidth(120);
  cmbNuclides->setStatusTip("Nuclides enabled in the loaded library");
  toolBar->addWidget(cmbNuclides);
  // A new nuclide redraws the line markers and the library panel's curve.
  connect(cmbNuclides, &QComboBox::currentTextChanged, this, [this] {
    RefreshIsotopeMarkers();
    RefreshLibrary(); // the developer curve follows the chosen nuclide
  });
  btnShowLines = new QPushButton("Show", toolBar);
  btnShowLines->setObjectName("btnShowLines");
  btnShowLines->setCheckable(true);
  btnShowLines->setStatusTip("Mark the chosen nuclide's lines on the spectra (needs an energy calibration)");
  connect(btnShowLines, &QPushButton::toggled, this, [this](bool on) { ShowIsotopeLines(on); });
  toolBar->addWidget(btnShowLines);
  rdoYield = new QRadioButton("Yield", toolBar);
  rdoFull = new QRadioButton("Full", toolBar);
  rdoEffX = new QRadioButton("Eff x", toolBar);
  rdoEffX->setObjectName("rdoEffX");
  chkLabels = new QCheckBox("Labels", toolBar);
  spnEffMult = new QSpinBox(toolBar);
  spnEffMult->setObjectName("spnEffMult");
  spnEffMult->setRange(0, 100);
  // The stored factor is clamped before use: a stored 250 shows as 100, a stored -5 as 0. The
  // value is set before the connect below, so building the panel writes nothing back.
  spnEffMult->setValue(std::clamp(ws_.Settings.Values.EffMult, 0, 100));
  spnEffMult->setEnabled(false);
  spnEffMult->setStatusTip("Height factor of the \"Eff x\" markers");
  // Each change of the factor is stored in the settings and redraws the markers.
  connect(spnEffMult, &QSpinBox::valueChanged, this, [this](int value) {
    ws_.Settings.Values.EffMult = value;
    RefreshIsotopeMarkers();
  });
  rdoYield->setChecked(true);
  // The four marker options start disabled and each redraws the markers when toggled. The factor
  // box goes in just before "Labels", giving the order Yield, Full, Eff x, factor, Labels.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(rdoYield), static_cast<QAbstractButton*>(rdoFull),
                             static_cast<QAbstractButton*>(rdoEffX), static_cast<QAbstractButton*>(chkLabels)}) {
    b->setEnabled(false);
    connect(b, &QAbstractButton::toggled, this, [this] { RefreshIsotopeMarkers(); });
    if (b == chkLabels)
      toolBar->addWidget(spnEffMult); // the factor beside "Eff x"
    toolBar->addWidget(b);
  }
  rdoYield->setStatusTip("Marker heights: the lines' yields in percent");
  rdoFull->setStatusTip("Marker heights: all lines full height");
  rdoEffX->setStatusTip("Marker heights: yield x the ROI efficiency at the line x the factor beside it");
  chkLabels->setStatusTip("Label every marker with its energy and primary/secondary mark");
  btnNuclideData = new QPushButton("Data...", toolBar);
  btnNuclideData->setObjectName("btnNuclideData");
  btnNuclideData->setCheckable(true);
  btnNuclideData->setStatusTip("Show the chosen nuclide's half-life and lines");
  connect(btnNuclideData, &QPushButton::toggled, this, [this](bool on) { ShowNuclideData(on); });
  toolBar->addWidget(btnNuclideData);
  toolBar->addSeparator();
  btnLastScript = new QPushButton("Run Last Script", toolBar);
  btnLastScript->setObjectName(entry::kLastScriptButton);
  btnLastScript->setStatusTip("Run the last script chosen again");
  connect(btnLastScript, &QPushButton::clicked, this, [this] { ctl_.RunLastScript(); });
  // A widget added to a tool bar is shown or hidden through the QAction returned here;
  // RegisterEntries registers that action under kLastScriptButton.
  actLastScript = toolBar->addWidget(btnLastScript); // on a tool bar its action shows or hides it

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
  // The five value fields get sunken panel frames; the captions and the battery warning do not.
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
  // The minimum width reserves room for the battery warning, so the status line does not shift
  // when it appears.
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
  // The second line is hidden until code elsewhere shows it for two analysers.
  pnlHardwareStatus2->setVisible(false);
  outer->addWidget(pnlHardwareStatus2);

  // The position and weather panel of the monitoring edition, shown instead of the status lines and the hint.
  pnlMet = new monitor::ui::TMetPanel(central);
  pnlMet->setObjectName("pnlMet");
  pnlMet->setVisible(false);
  outer->addWidget(pnlMet);

  // New-user hint line: the long hint of the control under the mouse.
  lblHint = new QLabel(central);
  lblHint->setObjectName("lblHint");
  lblHint->setStyleSheet("color: #404080;");
  outer->addWidget(lblHint);
  // Qt shows a hovered control's status tip in the main window's status bar. The bar itself is
  // hidden and its messageChanged is forwarded to lblHint, so the hint line carries the tip
  // instead.
  connect(statusBar(), &QStatusBar::messageChanged, lblHint, &QLabel::setText);
  statusBar()->hide();

  auto* body = new QHBoxLayout();
  outer->addLayout(body, 1);

  // Side panel: view buttons and the indicator.
  auto* side = new QWidget(central);
  side->setObjectName("pnlSide");
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  // Captions in TLowerView index order, so button i opens view i; "QTV Stuff" is kViewService.
  const char* viewCaptions[] = {"Full Screen", "Hardware",   "Sample Info", "QTV Stuff",     "Developer",
                                 "ROI Panel",   "Peak-Based", "ROI-Based  ", "ROI Efficiency", " Lib-Based  "};
  for (int i = 0; i < 10; ++i) {
    auto* button = new QPushButton(viewCaptions[i], side);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    connect(button, &QPushButton::clicked, this, [this, i] { ViewButtonClick(i); });
    viewButtons_.push_back(button);
  }
  // The side panel lists the buttons in a different order from their indices; each button still
  // calls ViewButtonClick with its own index.
  for (const int view : {kViewFullScreen, kViewHardware, kViewRoi, kViewPeaks, kViewRoiBased, kViewRoiEfficiency,
                         kViewSampleInfo, kViewLibrary, kViewService, kViewDeveloper})
    sideLayout->addWidget(viewButtons_[static_cast<std::size_t>(view)]);
  viewButtons_[kViewRoi]->setObjectName("btnRoiPanel");
  viewButtons_[kViewRoi]->setStatusTip("Edit the regions of interest: edges, names, and the ROI set's file");
  viewButtons_[kViewLibrary]->setObjectName("btnLibBased");
  viewButtons_[kViewLibrary]->setStatusTip("Try every nuclide of the library against the spectrum, with activities");
  viewButtons_[kViewPeaks]->setObjectName("btnPeakBased");
  viewButtons_[kViewPeaks]->setStatusTip("Find the peaks of the spectrum and identify them from the library");
  viewButtons_[kViewRoiBased]->setObjectName("btnRoiBased");
  viewButtons_[kViewRoiBased]->setStatusTip("Activities in the regions of interest from their efficiencies");
  viewButtons_[kViewRoiEfficiency]->setObjectName("btnRoiEfficiency");
  viewButtons_[kViewRoiEfficiency]->setStatusTip(
      "Calibrate the efficiency of every ROI with a source of known activity");
  viewButtons_[kViewFullScreen]->setStatusTip("Show the spectra over the whole window");
  viewButtons_[kViewHardware]->setStatusTip("Show the analyser settings: high voltage, threshold, gains, shaping");
  viewButtons_[kViewSampleInfo]->setStatusTip("Describe the sample: description, quantity and units");
  viewButtons_[kViewService]->setStatusTip("Service settings of the analyser: serial number, HV supply, baud rate");
  viewButtons_[kViewService]->setVisible(false); // service stations only
  viewButtons_[kViewDeveloper]->setObjectName("btnDeveloper");
  viewButtons_[kViewDeveloper]->setStatusTip("Alarm outputs, peak-search widths and the event decoder's counters");
  viewButtons_[kViewDeveloper]->setVisible(false); // developer mode and service stations only
  sideLayout->addSpacing(8);
  sideLayout->addWidget(new QLabel("Smoothing", side));
  auto* smoothRow = new QGridLayout();
  // Six factors in a three-column grid: row i / 3, column i % 3, so 1, 8, 16 sit on the top row
  // and 24, 36, 48 below. Factor 1 shows the spectrum unsmoothed.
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
  chkLogRight = new QCheckBox("Log", side);
  chkLogRight->setObjectName("chkLogRight");
  chkLogRight->setStatusTip("Show the right axis (the isotope markers' axis) logarithmic");
  // Starts disabled; it becomes useful only once isotope markers give the chart a right axis.
  chkLogRight->setEnabled(false); // with the isotope markers
  connect(chkLogRight, &QCheckBox::toggled, this,
          [this](bool on) { ChangeDisplay([on](TDisplayState& d) { d.LogRightAxis = on; }); });
  sideLayout->addWidget(chkLogRight);
  sideLayout->addSpacing(16);
  lblIndicator = new QLabel("Spectrum Clear", side);
  lblIndicator->setObjectName("lblIndicator");
  lblIndicator->setAlignment(Qt::AlignCenter);
  lblIndicator->setAutoFillBackground(true);
  lblIndicator->setWordWrap(true); // every indicator text fits the side panel
  // The indicator starts red with "Spectrum Clear"; word wrap keeps longer states inside the
  // 120-pixel side panel.
  lblIndicator->setStyleSheet("background: red; color: white; padding: 4px;");
  sideLayout->addWidget(lblIndicator);
  lblBackground = new QLabel(side);
  lblBackground->setObjectName("lblBackground");
  lblBackground->setAlignment(Qt::AlignCenter);
  lblBackground->setStyleSheet("background: #00c0c0; color: black; padding: 2px;");
  lblBackground->setVisible(false);
  sideLayout->addWidget(lblBackground);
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
  // RadNet mode: the dose rate of the mast probe, large, and the rate field of the last download.
  lblRadNetRate = new QLabel(side);
  lblRadNetRate->setObjectName("lblRadNetRate");
  lblRadNetRate->setAlignment(Qt::AlignCenter);
  lblRadNetRate->setStyleSheet("font-size: 18pt; font-weight: bold;");
  edtRadNetRate = new QLineEdit(side);
  edtRadNetRate->setObjectName("edtRadNetRate");
  edtRadNetRate->setReadOnly(true);
  edtRadNetRate->setStatusTip("Mast dose rate, beta counts and measured HV of the last spectrum download");
  // RadNet: the refresh-rate list; a choice is stored at once.
  lblRadNetRefresh = new QLabel("RadNet Refresh Rate", side);
  lblRadNetRefresh->setWordWrap(true);
  cmbRadNetRefresh = new QComboBox(side);
  cmbRadNetRefresh->setObjectName("cmbRadNetRefresh");
  cmbRadNetRefresh->setAccessibleName("RadNet Refresh Rate");
  cmbRadNetRefresh->setStatusTip("Seconds between the downloads of the analyser's spectrum");
  // Each item keeps its seconds as item data, and the handler reads that data instead of the text.
  // The connect comes after filling, so the first addItem sends no interval to the controller.
  for (const int seconds : core::RadNetRefreshIntervals())
    cmbRadNetRefresh->addItem(QString::number(seconds), seconds);
  connect(cmbRadNetRefresh, &QComboBox::currentIndexChanged, this,
          [this](int index) { ctl_.SetRadNetRefreshInterval(cmbRadNetRefresh->itemData(index).toInt()); });
  // The four RadNet widgets start hidden in the side layout.
  for (QWidget* radNet : {static_cast<QWidget*>(lblRadNetRate), static_cast<QWidget*>(edtRadNetRate),
                          static_cast<QWidget*>(lblRadNetRefresh), static_cast<QWidget*>(cmbRadNetRefresh)}) {
    radNet->setVisible(false);
    sideLayout->addWidget(radNet);
  }
  cmbAnalyserChooser = new QComboBox(side);
  cmbAnalyserChooser->setObjectName(entry::kAnalyserChooser);
  // Index 0 addresses all analysers and indices 1..4 the slot of the same number;
  // AnalyserChooserChange receives that index.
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
  // Set before the connect below, so "MCA 2" is preselected without calling the controller.
  cmbPanelChoice->setCurrentIndex(1);
  dualLayout->addWidget(cmbPanelChoice);
  dualLayout->addWidget(new QLabel("Display:", grpDual));
  cmbDisplayChoice = new QComboBox(grpDual);
  cmbDisplayChoice->setObjectName("cmbDisplayChoice");
  cmbDisplayChoice->addItems({"MCA #1", "MCA #2", "Combined", "Split"});
  dualLayout->addWidget(cmbDisplayChoice);
  grpDual->setVisible(false);
  sideLayout->addWidget(grpDual);
  // The combo index is 0-based and slots are 1-based: "MCA 1" (index 0) selects slot 1 and loads
  // that slot's PanelMemory into the hardware panel.
  connect(cmbPanelChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
    ctl_.SetPanelChoice(index + 1);
    pnlHardware->ShowMemory(index + 1, ws_.Slot(index + 1).PanelMemory);
  });
  // The four display choices arrive as indices 0..3 in the order MCA #1, MCA #2, Combined, Split.
  connect(cmbDisplayChoice, &QComboBox::currentIndexChanged, this, &TfrmZELKMCA::DisplayChoiceChange);
  sideLayout->addStretch(1);
  side->setFixedWidth(120);
  body->addWidget(side);

  // Spectrum area: chart 1 always, charts 2..4 in the four-analyser layout.
  auto* right = new QVBoxLayout();
  body->addLayout(right, 1);
  pnlAcquisition = new acquisition::ui::TAcquisitionBar(central);
  right->addWidget(pnlAcquisition);
  // The acquisition bar's buttons call the same controller methods as the Acquisition menu
  // entries.
  connect(pnlAcquisition->btbtnGo, &QPushButton::clicked, this, [this] { ctl_.Start(); });
  connect(pnlAcquisition->btbtnStop, &QPushButton::clicked, this, [this] { ctl_.Stop(); });
  connect(pnlAcquisition->btbtnClear, &QPushButton::clicked, this, [this] { ctl_.Clear(); });
  connect(pnlAcquisition->btbtnClearGo, &QPushButton::clicked, this, [this] { ctl_.ClearAndRestart(); });
  connect(pnlAcquisition->chkFile, &QCheckBox::toggled, this, [this](bool on) { ctl_.SetListMode(on); });
  // The main window filters the elapsed-time field's events, which is how eventFilter sees the
  // service keys typed there.
  pnlAcquisition->edtElapsed->installEventFilter(this);
  // Any change on the bar hands the whole preset set to the controller, not just the field that
  // changed.
  connect(pnlAcquisition, &acquisition::ui::TAcquisitionBar::PresetsChanged, this,
          [this] { ctl_.SetPresets(pnlAcquisition->Presets()); });
  auto* chartGrid = new QGridLayout();
  right->addLayout(chartGrid, 1);
  // Chart i + 1 sits at row i / 2, column i % 2: chart 1 top left, 2 top right, 3 bottom left, 4
  // bottom right. Signals carry the 1-based chart number.
  for (int i = 0; i < 4; ++i) {
    pnlCharts[i] = new QWidget(central);
    pnlCharts[i]->setObjectName(QString("pnlChart%1").arg(i + 1));
    auto* chartLayout = new QVBoxLayout(pnlCharts[i]);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    charts[i] = new TSpectrumChart(i + 1, pnlCharts[i]);
    charts[i]->SetTitle(QString("MCA %1").arg(i + 1));
    charts[i]->setMinimumHeight(160);
    connect(charts[i], &TSpectrumChart::DoubleClicked, this,
            [this, i](double channel) { DoubleClickDispatch(i + 1, channel); });
    chartLayout->addWidget(charts[i]);
    chartGrid->addWidget(pnlCharts[i], i / 2, i % 2);
  }

  // Lower panel: the view panels.
  pnlLower = new QStackedWidget(central);
  pnlLower->setObjectName("pnlLower");
  // Pages are added in TLowerView order, so a view number is also a page index: 0 this empty page,
  // 1 hardware, 2 sample, 3 service, 4 developer, 5 ROI, 6 peaks, 7 ROI-based, 8 ROI efficiency, 9
  // library. Inserting a page anywhere else shifts every later view.
  pnlLower->addWidget(new QWidget(pnlLower)); // full screen: hidden anyway
  auto* hardwareView = new QWidget(pnlLower);
  auto* hardwareLayout = new QVBoxLayout(hardwareView);
  hardwareLayout->setContentsMargins(0, 0, 0, 0);
  // The target slot is asked of the controller on every use, so the hardware panel follows the
  // analyser chooser without being told.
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
  // Service keys in the not-to-exceed field: the debug message list on or off.
  auto* debugKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D), pnlHardware->fltedtNTEV);
  debugKeys->setContext(Qt::WidgetWithChildrenShortcut);
  connect(debugKeys, &QShortcut::activated, this, [this] { memMess->setVisible(ctl_.ToggleDebugMode()); });
  grpQuickSettings = device::ui::CreateQuickSettings(pnlHardware, platform_.Prompts, hardwareView);
  grpQuickSettings->setVisible(false); // service stations only
  hardwareLayout->addWidget(grpQuickSettings);
  pnlBattery = new acquisition::ui::TBatteryPanel(hardwareView);
  hardwareLayout->addWidget(pnlBattery);
  connect(pnlBattery->chkTrackBatt, &QCheckBox::toggled, this, [this](bool on) { ctl_.SetBatteryTracking(on); });
  connect(pnlBattery->btnClearBattery, &QPushButton::clicked, this, [this] { ctl_.ClearBatteryTable(); });
  connect(pnlBattery->btnSaveBattery, &QPushButton::clicked, this, [this] { ctl_.SaveBatteryTable(); });
  auto* sample = new QWidget(pnlLower);
  auto* form = new QFormLayout(sample);
  edtSampleDescription = new QLineEdit(sample);
  edtSampleDescription->setObjectName("edtSampleDescription");
  edtSampleQuantity = new QLineEdit(sample);
  edtSampleQuantity->setObjectName("edtSampleQuantity");
  // The quantity field accepts 0 to 1e12 with up to six decimals.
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
  // The service panel gets the hardware panel itself and a refresh callback that reapplies the
  // controller's view state and redraws, so the channel axis follows an ADC resolution change.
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
  // The second-derivative switch keeps the baseline as it is: with the baseline overlay on chart
  // 1, the series are redrawn with or without the derivative; without it,
  // ShowAnalysisSeries(false) removes both.
  pnlDeveloper = new TDeveloperPanel({ws_, [this](int output, bool on) { return ctl_.SetAlarmOutput(output, on); },
                                      [this] { ShowAnalysisSeries(true); },
                                      [this](bool on) {
                                        showSecondDerivative_ = on;
                                        ShowAnalysisSeries(charts[0]->HasOverlay("Series5 (baseline)"));
                                      }},
                                     pnlLower);
  pnlLower->addWidget(pnlDeveloper);
  pnlRoi = new roi::ui::TRoiPanel(
      {[this](int n) { ctl_.SelectRoi(n); },
       [this](roi::TRoiEdge edge, int delta) { ctl_.MoveRoiEdge(edge, delta); },
       [this](roi::TRoiEdge edge) { ctl_.SetRoiDoubleClickEdge(edge); },
       [this](roi::TRoiEdge edge, const std::string& text) { ctl_.EditRoiKeV(edge, text); },
       [this](roi::TRoiEdge edge, const std::string& text) { ctl_.EditRoiChannel(edge, text); },
       [this](const std::string& text) { ctl_.EditRoiName(text); },
       [this](bool on) { charts[0]->SetRangeSelect(on); },
       [this] { ctl_.SaveRoiSet(); }, [this] { ctl_.LoadRoiSet(); }, [this] { ctl_.NewRoiSet(); },
       [this] { ctl_.KillRoi(); }, [this] { ctl_.CancelRoiEdits(); }},
      pnlLower);
  pnlLower->addWidget(pnlRoi);
  pnlPeaks = new analysis::ui::TPeakPanel(
      {[this] { return ctl_.PeakSearchSettings(); },
       [this](const analysis::TPeakSearchSettings& s) { ctl_.SetPeakSearchSettings(s); },
       [this] { ctl_.FindPeaks(); }, [this] { ctl_.ClearPeaks(); }, [this] { ctl_.MakeRoisFromPeaks(); },
       [this](int delta) { ctl_.SelectPeak(delta); }, [this](int delta) { ctl_.MovePeakCentroid(delta); },
       [this](analysis::TPeakEdge edge, int delta) { ctl_.MovePeakEdge(edge, delta); }, [this] { ctl_.KillPeak(); },
       [this](bool on) { ctl_.SetDoubleClickAddsPeak(on); }, [this] { RefreshPeaks(); },
       [this] { ctl_.PeakReport(); }, [this](bool on) { ctl_.SetQualitativeIdOnly(on); },
       [this](bool on) { ctl_.SetSmoothBackground(on); }, ws_.Settings.Values.SmoothBkgd},
      pnlLower);
  pnlLower->addWidget(pnlPeaks);
  pnlRoiBased = new roi::ui::TRoiAnalysisPanel(
      {[this](int r) { ctl_.SelectRoi(r); },
       [this](const roi::TRoiAnalysisOptions& options) { ctl_.SetRoiAnalysisOptions(options); },
       [this] { ctl_.AnalyseRois(); }, [this](int unit) { ctl_.SetActivityUnit(unit); },
       [this](const roi::TReportUnits& units) { ctl_.SetReportUnits(units); },
       [this] {
         // The report button is disabled before the report is built, and the ROI results are
         // refreshed after it.
         pnlRoiBased->btnReport->setEnabled(false); // while the report is built
         ctl_.ActivityRoiReport();
         RefreshRoiResults();
       }},
      pnlLower);
  pnlLower->addWidget(pnlRoiBased);
  pnlRoiEfficiency = new roi::ui::TRoiEfficiencyPanel(
      {[this](int n) { ctl_.SelectRoi(n); },
       [this](int n, const std::string& entered, int unit) { ctl_.StoreRoiActivity(n, entered, unit); },
       [this](int n, const std::string& nuclide) { ctl_.SetRoiNuclide(n, nuclide); },
       [this](int n, const std::string& line) { ctl_.SetRoiLine(n, line); },
       [this](int unit) { ctl_.SetActivityUnit(unit); },
       [this](int n, bool unknown) { ctl_.SetRoiUnknown(n, unknown); }, [this] { ctl_.CalibrateRoiEfficiencies(); },
       [this] { ctl_.CancelRoiEfficiencyEdits(); }, [this] { ctl_.ShowRoiEfficiencyReport(); }},
      pnlLower);
  pnlLower->addWidget(pnlRoiEfficiency);
  pnlLibrary = new analysis::ui::TLibraryPanel(
      {[this] { return ctl_.LibraryAnalysisOptions(); },
       [this](const analysis::TLibraryAnalysisOptions& options) { ctl_.SetLibraryAnalysisOptions(options); },
       [this] { ctl_.RunLibraryAnalysis(false); }},
      pnlLower);
  // Last page added, index 9, matching kViewLibrary.
  pnlLower->addWidget(pnlLibrary); // index kViewLibrary
  // A range dragged on chart 1 becomes the selected ROI's edges, then the ROI panel is told the
  // drag ended.
  connect(charts[0], &TSpectrumChart::RangeSelected, this, [this](double from, double to) {
    ctl_.DragRoiTo(from, to);
    pnlRoi->RangeSelectDone();
  });
  // Each chart reports its cursor channel with its 1-based chart number for the ROI readout.
  for (int i = 0; i < 4; ++i)
    connect(charts[i], &TSpectrumChart::CursorMoved, this, [this, i](int channel) { ShowRoiReadout(i + 1, channel); });
  // textEdited fires only for typing, so filling the fields from ShowSampleInfo does not report a
  // change. The units combo and the checkbox signals fire for changes made from code too.
  connect(edtSampleDescription, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(edtSampleQuantity, &QLineEdit::textEdited, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(cmbSampleUnits, &QComboBox::currentTextChanged, this, &TfrmZELKMCA::SampleInfoChanged);
  connect(chkUseQuantity, &QCheckBox::toggled, this, &TfrmZELKMCA::SampleInfoChanged);
  // The Maximum vertical policy keeps the lower panel at its size hint, leaving the stretch to the
  // charts.
  pnlLower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  right->addWidget(pnlLower);

  memMess = new QPlainTextEdit(central);
  memMess->setObjectName("memMess");
  memMess->setReadOnly(true);
  memMess->setMaximumHeight(120);
  memMess->setVisible(false);
  outer->addWidget(memMess);

  setCentralWidget(central);
  // The window opens on the full-screen view, so one button and page are selected from the start.
  ViewButtonClick(kViewFullScreen);
}

// Maps captions and key names to the actions and widgets the edition and mode lists show or hide.
// The strings must match those lists exactly, accelerators and spacing included, and every pointer
// must already be set, so this runs after BuildMenus and BuildPanels.
void TfrmZELKMCA::RegisterEntries() {
  entries_.Register("E&xit", mnuExit);
  entries_.Register("&Full Screen", mnuFullScreen);
  entries_.Register("Refresh Library", mnuRefreshLibrary);
  entries_.Register("Import N42 File...", mnuImportN42);
  entries_.Register("&Open Library Editor...", mnuOpenLibraryEditor);
  entries_.Register("&Version Information...", mnuVersionInformation);
  entries_.Register("Full Screen", viewButtons_[kViewFullScreen]);
  entries_.Register("Sample Info", viewButtons_[kViewSampleInfo]);
  entries_.Register("Hardware", viewButtons_[kViewHardware]);
  entries_.Register("Enable High &Voltage", mnuEnableHv);
  entries_.Register("Specify COM Port to Open", mnuSpecifyComPort);
  entries_.Register("Disable ADC Corrections", mnuDisableAdcCorrections);
  entries_.Register("&Detector...", mnuDetectorMenu);
  entries_.Register(entry::kAnalyserChooser, cmbAnalyserChooser);
  // The same strings as the Analyser menu's captions, missing spaces included.
  const char* openCaptions[] = {"Open MCA #1...", "Open MCA #2...", "OpenMCA #3...", "OpenMCA #4..."};
  for (int n = 1; n <= 4; ++n) {
    entries_.Register(openCaptions[n - 1], mnuOpenSlot[static_cast<std::size_t>(n - 1)]);
    // Built from the slot number: n = 2 registers "Set Alias for MCA #2...".
    entries_.Register("Set Alias for MCA #" + std::to_string(n) + "...", mnuSetAlias[static_cast<std::size_t>(n - 1)]);
  }
  entries_.Register("Open Second MCA...", mnuOpenSecond);
  entries_.Register("Run Script...", mnuRunScript);
  entries_.Register("Run Last Script", mnuRunLastScript);
  entries_.Register(entry::kLastScriptButton, actLastScript);
  entries_.Register("Specify COM Port to Open for Second MCA", mnuSpecifyComPort2);
  entries_.Register("ZELK-II COM Port...", mnuPortInfo);
  entries_.Register("2nd ZELK-II COM Port...", mnuPortInfo2);
  entries_.Register("Show X Axis as Energy (MeV)", mnuAxisMeV);
  entries_.Register("ECal Fit...", mnuEnergyFit);
  entries_.Register("Shape Calibrate...", mnuShapeCalibrate);
  entries_.Register("Mult&i Channel Scaling Mode...", mnuMcs);
  entries_.Register(entry::kMcsButton, btnMcs);
  entries_.Register("Advanced Shape and Eff Calibrate...", mnuShapeEffCalibrate);
  entries_.Register("Show Isotope &Lines", mnuShowIsotopeLines);
  entries_.Register("Show Isotope &Data", mnuShowIsotopeData);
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
  // One key is registered twice, for the checkbox and for the count field.
  entries_.Register(entry::kTotalCountPreset, pnlAcquisition->chkPresetCounts); // the box is its label
  entries_.Register(entry::kTotalCountPreset, pnlAcquisition->intedtPresetCounts);
  // Only charts 2..4 are registered; chart 1 is never looked up by name here.
  entries_.Register(entry::kChart2, pnlCharts[1]);
  entries_.Register(entry::kChart3, pnlCharts[2]);
  entries_.Register(entry::kChart4, pnlCharts[3]);
}

} // namespace zelk::workstation::ui
