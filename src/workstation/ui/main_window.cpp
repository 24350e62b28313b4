/*
 * Implements the workstation's main window as the view of a TWorkstationController. The
 * constructor gives the controller the platform services, timers, queue, a serial-link factory and
 * a port lister, together with the window itself, and keeps references to the controller's
 * workstation, acquisition and display state. Operator actions go to the controller. The
 * controller calls back through view methods such as ShowState, Redraw, DisplayChanged and
 * PeaksChanged, which turn its state into widgets, chart overlays and child windows. FormCreate
 * runs start-up in a fixed order, and after DisplayLost sets displayGone_ many view methods return
 * at once. Calibration windows are made on first use and kept; modal dialogs live on the stack for
 * one call.
 */
#include "workstation/ui/main_window.h"
#include "roi/ui/roi_panel.h"
#include "roi/ui/roi_analysis_panel.h"
#include "roi/ui/roi_efficiency_panel.h"
#include "roi/ui/report_window.h"
#include "analysis/ui/peak_panel.h"
#include "analysis/spectrum_analysis.h"
#include <QApplication>
#include "analysis/ui/energy_calibration_window.h"
#include "analysis/ui/energy_fit_window.h"
#include "analysis/ui/fwhm_window.h"
#include "analysis/ui/library_panel.h"
#include "analysis/ui/shape_eff_window.h"
#include "analysis/ui/nuclide_data_window.h"
#include "workstation/ui/developer_panel.h"
#include "workstation/ui/edition_icon.h"
#include "monitor/ui/met_panel.h"

#include <QActionGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cmath>
#include <limits>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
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
#include "mcs/ui/mcs_window.h"
#include "platform/command_socket.h"
#include "platform/qt/command_server.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "script/hv_ramp.h"
#include "acquisition/ui/sequence_window.h"
#include "script/ui/data_dialogs.h"
#include "script/ui/hv_ramp_window.h"

namespace zelk::workstation::ui {

using platform::FromQString;
using platform::ToQString;
using namespace core;

// The controller receives the platform prompts, pacer and sound, the window's clock, timers and
// queue, a factory for Qt serial links, and a lister that turns each system serial port into a
// path. ws_, acq_ and display_ then bind to state that the controller owns.
TfrmZELKMCA::TfrmZELKMCA(Platform platform)
    : platform_(platform),
      ctl_({platform.Prompts, platform.Pacer, platform.Sound, clock_, tmrAcquisition_, tmrStatus_, queue_,
            [] { return std::make_unique<platform::QtSerialLink>(); },
            [] {
              std::vector<std::filesystem::path> ports;
              for (const auto& port : platform::SystemSerialPorts())
                ports.emplace_back(port);
              return ports;
            },
            programs_},
           *this),
      ws_(ctl_.Workstation()), acq_(ctl_.Acquisition()), display_(ctl_.Display()) {
  setObjectName("frmZELKMCA");
  BuildMenus();
  BuildPanels();
  RegisterEntries();
}

TfrmZELKMCA::~TfrmZELKMCA() {
  // The FWHM window hides (writing its settings) while the controller it calls still exists.
  if (frmFwhm && frmFwhm->isVisible())
    frmFwhm->hide();
  delete frmFwhm;
  // The shape and efficiency window is hidden in the same way before it is deleted.
  if (frmShapeEff && frmShapeEff->isVisible())
    frmShapeEff->hide();
  delete frmShapeEff;
}

void TfrmZELKMCA::ApplyEditionTexts() {
  // Everything set here comes from the edition, so this must run after ChooseEdition in
  // FormCreate.
  QApplication::setApplicationDisplayName(ToQString(ws_.Edition.Title));
  const QIcon icon = EditionIcon(ws_.Edition);
  QApplication::setWindowIcon(icon);
  setWindowIcon(icon);
  setWindowTitle(ToQString(ws_.Edition.WindowCaption));
  lblSerialCaption->setText(ToQString(ws_.Edition.SerialLabel));
}

void TfrmZELKMCA::ApplySettingsToWindow() {
  // The presets, the display state and the dead-time switch were read with the settings by the controller.
  const auto& v = ws_.Settings.Values;
  pnlAcquisition->SetPresets(acq_.Presets);
  {
    // The blockers keep these setChecked calls from running the entries' handlers for values that
    // only mirror the settings.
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
  // The five update-period entries are checked in the order of mnuUpdatePeriod, from 50–100 MHz
  // upward.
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
  // Only entries that need an analyser are disabled here; ShowState handles start, stop and clear
  // for the offline case.
  mnuEnableHv->setEnabled(false);
  mnuDisableAdcCorrections->setEnabled(false);
  mnuDetectorSelect->setEnabled(false);
  mnuSaveOnEnd->setEnabled(false);
  mnuDisableDeadTime->setEnabled(false);
  mnuSequence->setEnabled(false); // a series needs an analyser
}

TDisplayState TfrmZELKMCA::ChartLook(int chart) const {
  TDisplayState look = display_;
  // The chooser counts only in the four-analyser layout outside RadNet mode; otherwise choice is 0
  // and every chart keeps its own background. For example, choice 2 gives charts 1, 3 and 4 the
  // navy background and leaves chart 2 as it is.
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
  // When the chooser's view covers all slots there is no single analyser for the hardware view. In
  // that case a shown hardware view falls back to full screen. Otherwise the hardware panel loads
  // the chosen analyser's memory.
  const auto view = ShowAcquisitionButtons();
  viewButtons_[kViewHardware]->setEnabled(view.HardwareView);
  if (view.AllSlots) {
    if (pnlLower->currentIndex() == kViewHardware)
      ViewButtonClick(kViewFullScreen);
    return;
  }
  pnlHardware->ShowMemory(choice, view.Panel);
}

TWorkstationController::TChooserView TfrmZELKMCA::ShowAcquisitionButtons() {
  // The whole acquisition's state, or in the four-analyser layout the state of the analyser chosen.
  const auto view = ctl_.ChooserView();
  // For all slots, the acquisition panel shows the overall acquiring state, and in the
  // four-analyser layout Clear stays enabled. For one slot, each button follows the controller's
  // view of that analyser.
  if (view.AllSlots) {
    pnlAcquisition->ShowAcquiring(acq_.TimerRunning, ws_.Offline());
    if (ws_.Settings.Options.QuadMode)
      pnlAcquisition->btbtnClear->setEnabled(true);
  } else {
    pnlAcquisition->btbtnGo->setEnabled(view.GoEnabled);
    pnlAcquisition->btbtnStop->setEnabled(view.StopEnabled);
    pnlAcquisition->btbtnClear->setEnabled(view.ClearEnabled);
    pnlAcquisition->btbtnClearGo->setEnabled(view.ClearGoEnabled);
  }
  if (frmSequence_) // the series alone starts, stops and clears
    for (QWidget* b : {pnlAcquisition->btbtnGo, pnlAcquisition->btbtnStop, pnlAcquisition->btbtnClear,
                       pnlAcquisition->btbtnClearGo})
      b->setEnabled(false);
  return view;
}

void TfrmZELKMCA::DisplayChoiceChange(int choice) {
  // Choices 0 and 1 pick MCA #1 or #2. The panel chooser follows without firing its signal, and
  // the hardware panel loads that analyser's memory (slot choice + 1). Choice 2 unticks the
  // hardware panel's edit permission.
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
  // The dialog is modal and is destroyed when this function returns.
  device::ui::TfrmAddDetector window(DetectorEnv(), ctl_.HardwareTargetSlot(), this);
  window.exec();
}

void TfrmZELKMCA::DetectorRemoveClick() {
  device::ui::TfrmDeleteDetector window(DetectorEnv(), ctl_.HardwareTargetSlot(), this);
  window.exec();
}

void TfrmZELKMCA::McsClick() {
  // The controller stops the acquisition and the status poll; the window is made, shown modally and destroyed.
  mcs::ui::TfrmMCS frmMCS(ctl_, platform_.Prompts, this);
  frmMCS.Run();
}

void TfrmZELKMCA::DetectorStatusClick() {
  if (statusWindow_) {
    statusWindow_->raise();
    return;
  }
  // Only one status window exists at a time: a second click raises it. The window is given a
  // function rather than values, so each call reads the current library file, calibration state
  // and live file.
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
  // The window deletes itself on close. The menu entry stays disabled while it exists and is
  // enabled again by the window's Closed signal.
  statusWindow_->setAttribute(Qt::WA_DeleteOnClose);
  mnuDetectorStatus->setEnabled(false);
  connect(statusWindow_, &device::ui::TfrmDetectorStatus::Closed, this,
          [this] { mnuDetectorStatus->setEnabled(true); });
  statusWindow_->show();
}

void TfrmZELKMCA::SetIndicator(const QString& text, const QString& colour) {
  lblIndicator->setText(text);
  // White text only on red; every other colour gets black text.
  const QString ink = colour == "red" ? "white" : "black";
  const QString style = QString("background: %1; color: %2; padding: 4px;").arg(colour, ink);
  if (lblIndicator->styleSheet() != style) // a style sheet re-polishes the widget: only on a change
    lblIndicator->setStyleSheet(style);
}

void TfrmZELKMCA::StartCommandServer() {
  // Each text received is passed to the controller's ExternalCommand, and its result is returned
  // to the server.
  commandServer_ =
      new platform::QtCommandServer([this](const std::string& text) { return ctl_.ExternalCommand(text); }, this);
  const auto path = platform::CommandSocketPath(ws_.Paths.Root);
  // A failed Listen is only written to the debug memo; the program goes on without the command
  // server.
  if (const Status listening = commandServer_->Listen(path); !listening) {
    Debug(listening.Message);
    return;
  }
  Debug("Listening for external commands on " + path.string());
}


void TfrmZELKMCA::ApplyFormGeometry() {
  const auto& options = ws_.Settings.Options;
  // A saved size and a saved position are applied separately; the window is maximised only when
  // neither was saved.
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
  // Signals stay blocked while the list is refilled, so the markers are refreshed once at the end
  // and not on each added item.
  const QSignalBlocker blocker(cmbNuclides);
  cmbNuclides->clear();
  for (const auto& name : ctl_.Library().EnabledNuclides)
    cmbNuclides->addItem(ToQString(name));
  // An empty list is left with nothing selected, and the markers are then drawn for an empty
  // nuclide name.
  if (cmbNuclides->count() > 0)
    cmbNuclides->setCurrentIndex(0);
  RefreshIsotopeMarkers();
}

void TfrmZELKMCA::VersionInformationClick() {
  platform_.Prompts.Message(VersionInformationText(ws_.Edition), platform::PromptIcon::Information);
}

void TfrmZELKMCA::ViewButtonClick(int view) {
  // A view whose panel the controller does not allow is refused. The button of the view still
  // shown is checked again, so the checked button matches the panel.
  const bool refused = (view == kViewPeaks && !ctl_.PeakPanelAllowed()) ||
                       (view == kViewRoiBased && !ctl_.RoiAnalysisPanelAllowed()) ||
                       (view == kViewRoiEfficiency && !ctl_.RoiEfficiencyPanelAllowed()) ||
                       (view == kViewLibrary && !ctl_.LibraryPanelAllowed());
  if (refused) {
    if (shownView_ >= 0 && shownView_ < static_cast<int>(viewButtons_.size()))
      viewButtons_[shownView_]->setChecked(true);
    return;
  }
  shownView_ = view;
  if (view >= 0 && view < static_cast<int>(viewButtons_.size()))
    viewButtons_[view]->setChecked(true);
  // Full screen hides the lower stack but still sets its index.
  pnlLower->setVisible(view != kViewFullScreen);
  pnlLower->setCurrentIndex(view);
  // The developer panel fills its table only while it can be seen, so Show is called after the
  // stack has switched to it.
  if (view == kViewDeveloper) {
    pnlDeveloper->LoadSettings();
    pnlDeveloper->Show(ctl_.ViewState());
  }
  if (view == kViewRoi || view == kViewRoiEfficiency || view == kViewRoiBased)
    RefreshRois();
  if (view == kViewRoiEfficiency || view == kViewRoiBased)
    RefreshRoiResults();
  if (view == kViewPeaks)
    pnlPeaks->LoadSettings();
  if (view == kViewLibrary)
    pnlLibrary->LoadOptions();
  RefreshPeaks(); // shown with the "Peak-Based" view, hidden when it is left
  RefreshLibrary();
  // Leaving the ROI view ends a range selection still active on chart 1 and tells the ROI panel it
  // is done.
  if (view != kViewRoi && charts[0]->RangeSelect()) {
    charts[0]->SetRangeSelect(false);
    pnlRoi->RangeSelectDone();
  }
}

void TfrmZELKMCA::PeaksChanged() {
  if (displayGone_)
    return;
  RefreshPeaks();
}

void TfrmZELKMCA::ShowReport(const roi::TReportDocument& doc, const std::filesystem::path& startFolder) {
  if (displayGone_)
    return;
  const QString folder = QString::fromStdString(startFolder.string());
  // reportShower_, when set, replaces the default report window.
  if (reportShower_)
    reportShower_(doc, folder);
  else
    roi::ui::ShowReport(this, doc, folder);
}

void TfrmZELKMCA::RoiResultsChanged() {
  if (displayGone_)
    return;
  RefreshRoiResults();
}

// "Eff x" and its factor are offered while the markers are on and an ROI efficiency calibration is loaded.
void TfrmZELKMCA::RefreshEffXChoice() {
  const bool offered = btnShowLines->isChecked() && ctl_.RoiSet().EfficiencyLoaded;
  rdoEffX->setEnabled(offered);
  spnEffMult->setEnabled(offered);
  // A choice that is no longer offered cannot stay selected, so Yield takes over.
  if (!offered && rdoEffX->isChecked())
    rdoYield->setChecked(true);
}

void TfrmZELKMCA::RefreshRoiResults() {
  const int n = ctl_.CurrentRoi();
  pnlRoiEfficiency->Show(ctl_.RoiSet(), ctl_.RoiEfficiencies(), n, ctl_.ActivityUnit(), ctl_.Library());
  pnlRoiBased->Show(ctl_.RoiActivities(), n, ctl_.RoiAnalysisDone(), ctl_.RoiAnalysisOptions(), ctl_.ReportUnits(),
                    ctl_.ActivityUnit());
  RefreshEffXChoice();
  RefreshIsotopeMarkers();
}

void TfrmZELKMCA::Busy(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TfrmZELKMCA::RefreshPeaks() {
  const auto& peaks = ctl_.Peaks();
  pnlPeaks->ShowPeaks(peaks, ctl_.SelectedPeak(), ctl_.PeaksFound(), ctl_.DoubleClickAddsPeak());
  // Markers and fits appear only while the Peak-Based view is shown; otherwise empty lists are
  // sent, which clears them.
  const bool shown = pnlLower->isVisible() && pnlLower->currentIndex() == kViewPeaks;
  std::vector<TSpectrumChart::TLineMarker> markers;
  const auto& spectrum = ws_.Slot(1).Spectrum;
  if (shown) {
    for (const auto& peak : peaks) {
      QString label = ToQString(peak.Isotope).trimmed();
      label.replace('\r', '\n');
      // The centroid is clamped only for the count lookup, and the marker stays at the real
      // centroid. For example, with 1024 channels a centroid of 1030 reads Counts[1023].
      const int c = std::clamp(peak.CentroidChn, 0, spectrum.ChannelCount - 1);
      markers.push_back({static_cast<double>(peak.CentroidChn), spectrum.Counts[static_cast<std::size_t>(c)], label});
    }
  }
  charts[0]->SetPeakMarkers(markers, pnlPeaks->ShowLabels(), shown ? ctl_.SelectedPeak() : -1);
  // The fitted Gaussians, alternating colours from peak to peak, their sum and the baseline lines.
  const bool fits = shown && pnlPeaks->ShowGaussFit() && !peaks.empty();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> odd, even, sum, baseline;
  if (fits) {
    // Each overlay has one value per channel, with NaN where there is no value.
    odd.assign(static_cast<std::size_t>(spectrum.ChannelCount), nan);
    even = odd;
    baseline = odd;
    sum = odd;
    for (std::size_t k = 0; k < peaks.size(); ++k) {
      const auto curve = analysis::GaussFitCurve(peaks[k], spectrum.ChannelCount, 1.0);
      // Fits alternate between the odd and even series so neighbouring peaks get different
      // colours; peak 0 goes to the odd series.
      auto& target = k % 2 == 0 ? odd : even;
      for (std::size_t i = 0; i < curve.Channels.size(); ++i) {
        const auto c = static_cast<std::size_t>(curve.Channels[i]);
        if (c >= target.size())
          continue;
        target[c] = curve.Fit[i];
        baseline[c] = curve.Baseline[i];
        // Where fits overlap, the sum keeps the first baseline and adds each peak's height above
        // its own baseline. For example, a baseline of 10 with fits of 30 and 25 over baselines 10
        // and 12 gives 10 + 20 + 13 = 43. The baseline series keeps the last curve's value.
        sum[c] = (std::isnan(sum[c]) ? curve.Baseline[i] : sum[c]) + (curve.Fit[i] - curve.Baseline[i]);
      }
    }
  }
  charts[0]->SetOverlay("OddGaussian", odd, QColor(255, 64, 64));
  charts[0]->SetOverlay("EvenGaussian", even, QColor(64, 200, 64));
  charts[0]->SetOverlay("Series15 SumGaussian", sum, QColor(255, 255, 255));
  // While the view is shown without fits, the baseline overlay is left alone, so one drawn by
  // ShowAnalysisSeries stays. Leaving the view sends an empty baseline, which clears it.
  if (fits || !shown)
    charts[0]->SetOverlay("Series5 (baseline)", baseline, QColor(0, 200, 255));
  const bool expanded = shown && pnlPeaks->ShowExpanded() && !ctl_.PeakAnalysis().Expanded.empty();
  charts[0]->SetOverlay("Series13 Expanded", expanded ? ctl_.PeakAnalysis().Expanded : std::vector<double>{},
                        QColor(200, 120, 255));
}

void TfrmZELKMCA::LibraryAnalysisChanged() {
  if (displayGone_)
    return;
  RefreshLibrary();
}

// The compact table, and in developer mode the model curve and correlations of the nuclide chosen in the
// nuclide list over chart 1 while the "Lib-Based" view is shown.
void TfrmZELKMCA::RefreshLibrary() {
  const auto& table = ctl_.LibraryCompactTable();
  pnlLibrary->ShowCompactTable(table.Cells, table.TextList);
  const bool shown = pnlLower->isVisible() && pnlLower->currentIndex() == kViewLibrary;
  // The developer curve uses the same SumGaussian overlay as RefreshPeaks. ViewButtonClick calls
  // RefreshPeaks first, so in the Lib-Based view this curve replaces the empty one that
  // RefreshPeaks set, and outside that view RefreshPeaks clears it.
  const std::string nuclide = FromQString(cmbNuclides->currentText());
  pnlLibrary->ShowDeveloperText(shown ? ctl_.LibraryDeveloperCorrelations(nuclide) : std::string());
  if (shown)
    charts[0]->SetOverlay("Series15 SumGaussian", ctl_.LibraryDeveloperCurve(nuclide), QColor(255, 200, 0));
}

void TfrmZELKMCA::RoiSetChanged() {
  if (displayGone_)
    return;
  RefreshRois();
}

void TfrmZELKMCA::ShowRoiPanel() {
  if (displayGone_)
    return;
  ViewButtonClick(kViewRoi);
}

void TfrmZELKMCA::RefreshRois() {
  const auto& set = ctl_.RoiSet();
  pnlRoi->Show(set, ctl_.CurrentRoi());
  if (pnlLower->currentIndex() == kViewRoiEfficiency || pnlLower->currentIndex() == kViewRoiBased)
    RefreshRoiResults(); // the ROI shown there follows the selection
  mnuShowRois->setChecked(display_.ShowRois);
  std::vector<TSpectrumChart::TRoiBand> bands;
  const int lower = pnlLower->currentIndex();
  // Bands appear when ROIs are switched on in the display, and always in the three ROI views.
  if (display_.ShowRois || lower == kViewRoi || lower == kViewRoiEfficiency || lower == kViewRoiBased) {
    for (int n = 1; n <= roi::kMaxRois; ++n) {
      // Only ROIs with a channel range become bands. ROIs are numbered from 1, and the current one
      // is flagged for highlighting.
      const auto range = roi::ChannelRangeOf(set.Rois[static_cast<std::size_t>(n - 1)]);
      if (range)
        bands.push_back({range->Start, range->End, n == ctl_.CurrentRoi()});
    }
  }
  for (auto* chart : charts)
    chart->SetRois(bands);
}

void TfrmZELKMCA::ShowRoiReadout(int chart, int channel) {
  const auto readout = ctl_.RoiReadoutAt(chart, channel);
  // Chart numbers are 1-based.
  auto* target = charts[static_cast<std::size_t>(chart - 1)];
  target->SetReadoutText(core::ui::TReadoutField::RoiName, readout ? ToQString(readout->Name) : QString());
  target->SetReadoutText(core::ui::TReadoutField::RoiCounts, readout ? ToQString(readout->Counts) : QString());
  if (chart == 1) {
    statusBar()->showMessage(ToQString(ctl_.RoiAtCursor(channel)));
    const bool peaksShown = pnlLower->isVisible() && pnlLower->currentIndex() == kViewPeaks;
    // Peak read-outs appear only while the Peak-Based view is shown; otherwise both fields are
    // emptied.
    const auto peak = peaksShown ? ctl_.PeakReadoutAt(channel) : std::nullopt;
    target->SetReadoutText(core::ui::TReadoutField::PeakNumber, peak ? ToQString(peak->Number) : QString());
    target->SetReadoutText(core::ui::TReadoutField::PeakCounts, peak ? ToQString(peak->Counts) : QString());
  }
}

void TfrmZELKMCA::SampleInfoChanged() {
  TSampleInfo sample;
  sample.Description = FromQString(edtSampleDescription->text());
  sample.Quantity = FromQString(edtSampleQuantity->text());
  sample.Units = FromQString(cmbSampleUnits->currentText());
  sample.UseQuantity = chkUseQuantity->isChecked();
  ctl_.SetSampleInfo(sample);
  // The enabled state follows the sample as the controller stored it, not the check box.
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
  // The grid choices need the axes, so they are disabled while the axes are hidden.
  mnuGridAndLabels->setEnabled(display_.AxesShown);
  mnuJustLabels->setEnabled(display_.AxesShown);
  mnuStyleLine->setChecked(display_.MainStyle == TSpectrumStyle::Line);
  mnuStyleBars->setChecked(display_.MainStyle == TSpectrumStyle::Bars);
  mnuStylePixels->setChecked(display_.MainStyle == TSpectrumStyle::Pixels);
  for (std::size_t i = 0; i < smoothButtons_.size(); ++i)
    smoothButtons_[i]->setChecked(kSmoothingFactors[i] == display_.SmoothingFactor);
  mnuSqrtXAxis->setChecked(display_.XScale == TXAxisScale::Sqrt);
  mnuQuadraticXAxis->setChecked(display_.XScale == TXAxisScale::Quadratic);
  {
    const QSignalBlocker block(chkLogRight);
    chkLogRight->setChecked(display_.LogRightAxis);
  }
  for (int i = 0; i < 4; ++i) {
    charts[static_cast<std::size_t>(i)]->ApplyColours(ChartLook(i + 1));
    charts[static_cast<std::size_t>(i)]->ApplyStyle(ChartLook(i + 1));
  }
  Redraw();
}

void TfrmZELKMCA::ChangeDisplay(const std::function<void(TDisplayState&)>& change) {
  ctl_.ChangeDisplay(change);
}

// The member pointer picks which display colour to edit. The dialog works in RGB while the state
// keeps BGR, hence the conversions both ways. A cancelled dialog returns an invalid colour, and
// nothing changes.
void TfrmZELKMCA::ChooseColour(TColour TDisplayColours::*colour, const QString& title) {
  const TColour bgr = display_.Colours.*colour;
  const QColor chosen = QColorDialog::getColor(core::ui::FromBgr(bgr), this, title);
  if (!chosen.isValid())
    return;
  ctl_.ChangeColours([&](TDisplayState& d) { d.Colours.*colour = core::ui::ToBgr(chosen); });
}

void TfrmZELKMCA::DoubleClickDispatch(int chart, double channel) {
  // While the FWHM window is shown a double click on the main display picks its peak.
  if (chart == 1 && ctl_.FwhmCalibrationShown() && frmFwhm && frmFwhm->isVisible()) {
    ctl_.PickFwhmPeak(channel);
    return;
  }
  // While the shape and efficiency window is shown a double click on the main display picks its peak.
  if (chart == 1 && ctl_.ShapeCalibrationShown() && frmShapeEff && frmShapeEff->isVisible()) {
    ctl_.PickShapePeak(channel);
    return;
  }
  // The ROI panel's chosen edge, unless the energy calibration is picking its points.
  if (chart == 1 && pnlLower->isVisible() && pnlLower->currentIndex() == kViewRoi && !ctl_.EnergyCalibrationMode())
    ctl_.SetRoiEdgeAtChannel(channel);
  // While the energy calibration window is open a double click on the spectrum sets its selected point's
  // channel; the other picking actions come with their windows.
  if (chart == 1 && ctl_.EnergyCalibrationMode() && frmEnergyCalibration && frmEnergyCalibration->isVisible()) {
    // The channel is rounded to the nearest whole channel.
    frmEnergyCalibration->SetSelectedChannel(static_cast<int>(std::lround(channel)));
    return;
  }
  // Setting an ROI edge and adding a peak both continue to the redraw below. No redraw happens
  // here while the acquisition timer runs.
  if (chart == 1 && pnlLower->isVisible() && pnlLower->currentIndex() == kViewPeaks && ctl_.DoubleClickAddsPeak())
    ctl_.AddPeakAt(channel);
  if (!acq_.TimerRunning)
    Redraw();
}

void TfrmZELKMCA::ShowAnalysisSeries(bool baseline) {
  // Turning the analysis off clears both the baseline overlay and the second-derivative overlay.
  if (!baseline) {
    charts[0]->SetOverlay("Series5 (baseline)", {}, {});
    charts[0]->SetOverlay("2nd derivative", {}, {});
    return;
  }
  const auto& analysis = ctl_.PrepareSpectrumAnalysis();
  charts[0]->SetOverlay("Series5 (baseline)", analysis.Baseline, QColor(0, 200, 255));
  // The second derivative is shown when it is asked for, and always in developer mode. It is
  // scaled by -10, so the negative curvature at a peak is drawn upward.
  if (showSecondDerivative_ || ws_.DeveloperMode) {
    std::vector<double> scaled(analysis.SecondDerivative.size());
    for (std::size_t c = 0; c < scaled.size(); ++c)
      scaled[c] = -10 * analysis.SecondDerivative[c];
    charts[0]->SetOverlay("2nd derivative", scaled, QColor(255, 160, 0));
  } else {
    charts[0]->SetOverlay("2nd derivative", {}, {});
  }
}

void TfrmZELKMCA::ShowIsotopeLines(bool on) {
  // The height and label options only matter while lines are shown, so they are enabled together
  // with them.
  btnShowLines->setText(on ? "Hide" : "Show");
  for (QWidget* w : {static_cast<QWidget*>(rdoYield), static_cast<QWidget*>(rdoFull),
                     static_cast<QWidget*>(chkLabels), static_cast<QWidget*>(chkLogRight)})
    w->setEnabled(on);
  RefreshEffXChoice();
  RefreshIsotopeMarkers();
}

void TfrmZELKMCA::ShowNuclideData(bool on) {
  btnNuclideData->setText(on ? "Hide..." : "Data...");
  // The window is made once and kept. Its Hidden signal unchecks the button with signals blocked,
  // so the button's handlers do not run.
  if (!frmNuclideData) {
    frmNuclideData = new analysis::ui::TfrmNuclideData(this);
    connect(frmNuclideData, &analysis::ui::TfrmNuclideData::Hidden, this, [this] {
      const QSignalBlocker block(btnNuclideData);
      btnNuclideData->setChecked(false);
      btnNuclideData->setText("Data...");
    });
  }
  if (!on) {
    frmNuclideData->hide();
    return;
  }
  frmNuclideData->show();
  RefreshIsotopeMarkers();
}

void TfrmZELKMCA::RefreshIsotopeMarkers() {
  if (ws_.StartingUp || displayGone_)
    return; // nothing is drawn while the program starts
  const std::string nuclide = FromQString(cmbNuclides->currentText());
  if (frmNuclideData && frmNuclideData->isVisible())
    frmNuclideData->ShowNuclide(analysis::NuclideDataOf(ctl_.Library(), nuclide));
  std::vector<TSpectrumChart::TLineMarker> shown;
  if (btnShowLines->isChecked()) {
    const auto& slot = ws_.Slot(1);
    analysis::TMarkerHeightRule height;
    height.Mode = rdoFull->isChecked() ? analysis::TMarkerHeight::Full : analysis::TMarkerHeight::Yield;
    // The efficiency-times mode needs a loaded ROI efficiency; without one, the Yield/Full choice
    // stands. The efficiency is looked up per channel through the controller, with the factor
    // taken from spnEffMult.
    if (rdoEffX->isChecked() && ctl_.RoiSet().EfficiencyLoaded) {
      height.Mode = analysis::TMarkerHeight::EfficiencyTimes;
      height.EfficiencyAtChannel = [this](double channel) { return ctl_.RoiEfficiencyAtChannel(channel); };
      height.Factor = spnEffMult->value();
    }
    const auto markers =
        analysis::IsotopeMarkers(ctl_.Library(), nuclide, ws_.EnergyCalibration, slot.Spectrum.ChannelCount, height);
    for (const auto& marker : markers)
      shown.push_back({marker.Channel, marker.Height, ToQString(marker.Label)});
  }
  // The same nuclide lines are drawn on every chart.
  for (auto* chart : charts)
    chart->SetLineMarkers(shown, chkLabels->isChecked());
}

void TfrmZELKMCA::OpenEnergyCalibrationClick() {
  if (frmEnergyCalibration && frmEnergyCalibration->isVisible()) {
    frmEnergyCalibration->raise();
    return;
  }
  // The window is made once with its callbacks, and later opens reuse it. The calibrate and
  // fit-order callbacks refresh the fit window after the controller has acted.
  if (!frmEnergyCalibration) {
    const auto ended = [this] {
      mnuEnergyCalibrate->setEnabled(true);
      RefreshEnergyFit();
    };
    frmEnergyCalibration = new analysis::ui::TfrmEnergyCalibration(
        {[this](const analysis::TCalibrationSlots& points, bool quadratic) {
           auto stored = ctl_.PerformEnergyCalibration(points, quadratic);
           RefreshEnergyFit();
           return stored;
         },
         [this](bool quadratic) {
           ctl_.SetEnergyFitOrder(quadratic);
           RefreshEnergyFit();
         },
         [this, ended](const analysis::TCalibrationSlots& shown) {
           ctl_.EndEnergyCalibration(shown);
           ended();
         },
         [this, ended](const analysis::TCalibrationSlots& shown) {
           // The controller may refuse the close; then false is returned and the menu entry stays
           // disabled.
           if (!ctl_.CloseEnergyCalibrationBox(shown))
             return false;
           ended();
           return true;
         },
         [this](int channel) { charts[0]->SetMarker(channel); }, [this] { ShowEnergyFitClick(); }},
        this);
  }
  // A refused start leaves the window hidden and the menu entry enabled.
  const auto start = ctl_.OpenEnergyCalibration();
  if (start.Refused)
    return; // the FWHM window is shown (said)
  mnuEnergyCalibrate->setEnabled(false);
  // At the right edge of the screen, 90 pixels from the top.
  frmEnergyCalibration->adjustSize();
  if (const QScreen* screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    // The window's right edge is placed on the screen's right edge by subtracting its frame width.
    frmEnergyCalibration->move(area.right() - frmEnergyCalibration->frameGeometry().width(), area.top() + 90);
  }
  frmEnergyCalibration->show();
  frmEnergyCalibration->Start(start.Slots, start.Quadratic, start.CalibrateAtOnce);
}

void TfrmZELKMCA::OpenFwhmCalibrationClick() {
  if (frmFwhm && frmFwhm->isVisible()) {
    frmFwhm->raise();
    return;
  }
  // The controller is asked before the window is made, so a refusal creates nothing.
  if (!ctl_.OpenFwhmCalibration())
    return; // refused (said)
  if (!frmFwhm) {
    frmFwhm = new analysis::ui::TfrmFwhmCalibration(
        {[this] { ctl_.MeasureFwhmPeak(); }, [this] { ctl_.RefreshFwhm(); },
         [this](const std::string& text) { ctl_.SetFwhmPeakWidthText(text); },
         [this](const std::string& text) { ctl_.SetFwhmSqrtText(text); },
         [this](int delta) { ctl_.StepFwhmPeakWidth(delta); }, [this] { ctl_.StoreFwhmCalibration(); },
         [this](const analysis::TFwhmReportSettings& settings) { ctl_.SetFwhmReportSettings(settings); },
         [this] { ctl_.HideFwhmCalibration(); }},
        this);
  }
  RefreshIsotopeMarkers();
  frmFwhm->show();
  FwhmChanged();
}

void TfrmZELKMCA::FwhmChanged() {
  if (displayGone_)
    return;
  const auto markers = ctl_.FwhmMarkers();
  std::vector<TSpectrumChart::TLineMarker> bars;
  for (const auto& [channel, height] : markers.Bars)
    bars.push_back({static_cast<double>(channel), height, {}});
  charts[0]->SetBars("FWHM marks", bars, QColor(0, 170, 0));
  charts[0]->SetOverlay("FWHM region", markers.Region, QColor(230, 0, 0));
  if (!frmFwhm)
    return;
  const auto& state = ctl_.FwhmWindow();
  // The controller can hide the window: when its state says it is not shown, the window is hidden
  // here.
  if (!state.Shown) {
    if (frmFwhm->isVisible())
      frmFwhm->hide();
    return;
  }
  const auto [from, to] = charts[0]->ShownChannels();
  analysis::ui::TFwhmPicture picture;
  // Only the TFwhmPictureData base of picture is assigned from the controller, for the channels
  // chart 1 shows; the rest of picture keeps its defaults.
  static_cast<analysis::TFwhmPictureData&>(picture) = ctl_.FwhmPicture(from, to);
  frmFwhm->ShowState(state, ctl_.FwhmReportLines(), picture);
}

void TfrmZELKMCA::OpenShapeEffCalibrationClick() {
  if (frmShapeEff && frmShapeEff->isVisible()) {
    frmShapeEff->raise();
    return;
  }
  if (!ctl_.OpenShapeCalibration())
    return; // refused (said)
  if (!frmShapeEff) {
    analysis::ui::TfrmShapeEffCalibration::Services services;
    services.SelectSlot = [this](int k) { ctl_.SelectShapeSlot(k); };
    services.NuclideChanged = [this](int k, const std::string& text) { ctl_.SetShapeSlotNuclide(k, text); };
    services.LineChanged = [this](int k, const std::string& text) { ctl_.SetShapeSlotLine(k, text); };
    services.CertifiedChanged = [this](int k, const std::string& text) { ctl_.SetShapeSlotCertifiedActivity(k, text); };
    services.DecayChanged = [this](int k, bool on) { ctl_.SetShapeSlotDecayCorrected(k, on); };
    services.DateChanged = [this](int k, const std::string& text) { ctl_.SetShapeSlotCertDate(k, text); };
    services.UnitChanged = [this](int index) { ctl_.SetShapeUnit(index); };
    services.ShapeCal = [this] { ctl_.PerformShapeCalibration(); };
    services.ClearAll = [this] { ctl_.ClearAllShapeSlots(); };
    services.ClearSelected = [this] { ctl_.ClearSelectedShapeSlot(); };
    services.Cancel = [this] { ctl_.CancelShapeCalibration(); };
    services.Report = [this] { ctl_.ShowShapeReport(); };
    services.ViewChanged = [this](analysis::TShapeChartView view) { ctl_.SetShapeChartView(view); };
    services.ToggleDiagnostics = [this] { ctl_.ToggleShapeDiagnostics(); };
    services.SaveTestTable = [this] { ctl_.SaveShapeTestTable(); };
    services.Invalidate = [this] { ctl_.InvalidateShapeCalibration(); };
    services.LoadFile = [this] { ctl_.LoadShapeCalibrationIntoWindow(); };
    services.Hidden = [this] { ctl_.HideShapeCalibration(); };
    frmShapeEff = new analysis::ui::TfrmShapeEffCalibration(std::move(services), this);
  }
  RefreshIsotopeMarkers();
  frmShapeEff->show();
  ShapeChanged();
}

void TfrmZELKMCA::ShapeChanged() {
  if (displayGone_)
    return;
  // The selected slot's peak on the main display: the centroid bar, the baseline and the fitted Gaussian.
  const auto markers = ctl_.ShapeMarkers();
  std::vector<TSpectrumChart::TLineMarker> bars;
  for (const auto& [channel, height] : markers.Bar)
    bars.push_back({channel, height, {}});
  charts[0]->SetBars("Shape centroid", bars, QColor(0, 170, 0));
  // n is at least 1, so the per-channel vectors have at least one entry whenever there are points.
  const int n = std::max(ws_.Slot(1).Spectrum.ChannelCount, 1);
  const auto perChannel = [n](const std::vector<std::pair<double, double>>& points, bool line) {
    std::vector<double> values;
    if (points.empty())
      return values;
    values.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    const auto put = [&](double x, double y) {
      const long c = std::lround(x);
      if (c >= 0 && c < n)
        values[static_cast<std::size_t>(c)] = y;
    };
    // With exactly two points, a value is drawn at each whole channel from ceil(x0) up to x1
    // (capped at n), interpolated along the line. For example, (10.4, 5) to (13, 8) fills channels
    // 11, 12 and 13 with about 5.7, 6.8 and 8. When x1 is not above x0, the value stays y0.
    if (line && points.size() == 2) { // a straight line between its two ends
      const auto [x0, y0] = points[0];
      const auto [x1, y1] = points[1];
      for (double x = std::ceil(x0); x <= std::min(x1, static_cast<double>(n)); ++x)
        put(x, x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y0);
    } else {
      // Any other points go to their rounded channel; those outside 0..n-1 are dropped.
      for (const auto& [x, y] : points)
        put(x, y);
    }
    return values;
  };
  charts[0]->SetOverlay("Shape baseline", perChannel(markers.Baseline, true), QColor(0, 0, 230));
  charts[0]->SetOverlay("Shape Gaussian", perChannel(markers.Gaussian, false), QColor(230, 0, 0));
  if (!frmShapeEff)
    return;
  const auto& state = ctl_.ShapeWindow();
  if (!state.Shown) {
    if (frmShapeEff->isVisible())
      frmShapeEff->hide();
    return;
  }
  frmShapeEff->ShowState(state, ctl_.ShapeWindowCalibration().Table, ctl_.ShapeChart());
}

void TfrmZELKMCA::ShowEnergyFitClick() {
  // The fit window is made once and reused.
  if (!frmEnergyFit)
    frmEnergyFit = new analysis::ui::TfrmEnergyCalibrationFit(this);
  frmEnergyFit->show();
  frmEnergyFit->raise();
  RefreshEnergyFit();
}

void TfrmZELKMCA::RefreshEnergyFit() {
  // Nothing is computed while the fit window is hidden.
  if (!frmEnergyFit || !frmEnergyFit->isVisible())
    return;
  const core::TDetector* row = ctl_.CalibrationDetector();
  // Without a calibration detector, an empty TDetector is passed.
  frmEnergyFit->Refresh(row ? *row : core::TDetector{}, ws_.EnergyCalibration, ws_.Slot(1).Spectrum.ChannelCount);
}

void TfrmZELKMCA::ToggleDeveloperMode() {
  const bool on = ctl_.ToggleDeveloperMode();
  // The debug memo is shown in developer or debug mode, and the Developer button in developer mode
  // or on a service station. If the button goes while its view is shown, full screen takes over.
  memMess->setVisible(on || ws_.Settings.Options.DebugMode);
  viewButtons_[kViewDeveloper]->setVisible(on || ctl_.IsServiceStation());
  if (!viewButtons_[kViewDeveloper]->isVisible() && pnlLower->currentIndex() == kViewDeveloper)
    ViewButtonClick(kViewFullScreen);
  // The library view's developer text and curve depend on the mode, so they are redrawn.
  RefreshLibrary();
}

bool TfrmZELKMCA::eventFilter(QObject* watched, QEvent* event) {
  // Hidden controls are toggled by Ctrl+Alt+Shift plus a letter typed in the elapsed-time field.
  // Only those three modifiers are compared, and returning true swallows the key.
  if (watched == pnlAcquisition->edtElapsed && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
      switch (key->key()) {
      case Qt::Key_T: // the minimum-offset field and its "Set Offset" button
        pnlHardware->ToggleOffsetControls();
        return true;
      case Qt::Key_P: // the compact table of the library analysis
        pnlLibrary->ToggleCompactTable();
        return true;
      case Qt::Key_S: // the "QTV Stuff" button
        viewButtons_[kViewService]->setVisible(viewButtons_[kViewService]->isHidden());
        return true;
      case Qt::Key_Q: // the square-root and square scales of the horizontal axis
        // The square-root and square entries are always shown and hidden together.
        mnuSqrtXAxis->setVisible(!mnuSqrtXAxis->isVisible());
        mnuQuadraticXAxis->setVisible(mnuSqrtXAxis->isVisible());
        return true;
      case Qt::Key_D: // the "Developer" button
        viewButtons_[kViewDeveloper]->setVisible(viewButtons_[kViewDeveloper]->isHidden());
        if (viewButtons_[kViewDeveloper]->isHidden() && pnlLower->currentIndex() == kViewDeveloper)
          ViewButtonClick(kViewFullScreen);
        return true;
      default:
        break;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmZELKMCA::keyPressEvent(QKeyEvent* event) {
  // Service key: Ctrl+Alt+Z toggles the developer mode.
  const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  // Exactly Ctrl+Alt with no Shift, so Ctrl+Alt+Shift+Z does not toggle the mode.
  if (mods == (Qt::ControlModifier | Qt::AltModifier) && event->key() == Qt::Key_Z) {
    ToggleDeveloperMode();
    return;
  }
  QMainWindow::keyPressEvent(event);
}


void TfrmZELKMCA::ShowServiceControls() {
  if (!ctl_.IsServiceStation())
    return;
  grpQuickSettings->setVisible(true);
  pnlService->Refresh();
  viewButtons_[kViewService]->setVisible(true);
  viewButtons_[kViewDeveloper]->setVisible(true);
  // Switches to the hardware view unless the service view is already shown.
  if (pnlLower->currentIndex() != kViewService)
    ViewButtonClick(kViewHardware);
}

void TfrmZELKMCA::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // On a service station, each activation after start-up shows the service controls again.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !ws_.StartingUp)
    ShowServiceControls();
}

bool TfrmZELKMCA::FormCreate(const std::string& applicationTitle, const std::vector<std::string>& args,
                             const std::filesystem::path& dataRoot) {
  // A false from any step makes FormCreate return false at once, leaving the later steps undone.
  if (!ctl_.ChooseEdition(applicationTitle))
    return false;
  ApplyEditionTexts();
  ctl_.ApplyCommandLine(args);
  const auto& options = ws_.Settings.Options;
  // Entries are hidden by the simplified, four-analyser and RadNet modes given by the options and
  // the command line.
  entries_.Hide(HiddenEntries(options.SimplifiedMode, options.QuadMode, options.RadNetMode));
  memMess->setVisible(options.DebugMode);
  if (ws_.Edition.IsMonitoring) {
    pnlAcquisition->ApplyMonitoringLayout();
    mnuMetPort->setVisible(true);
    mnuShowMet->setVisible(true);
  }
  if (options.RadNetMode) {
    pnlAcquisition->edtElapsed->setStyleSheet("background: yellow;");
    lblRadNetRate->setVisible(true);
    edtRadNetRate->setVisible(true);
    lblRadNetRefresh->setVisible(true);
    cmbRadNetRefresh->setVisible(true);
  }

  // The welcome window stays up while StartUp loads, and showEvent releases it when the main
  // window first appears.
  welcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  welcome_->show();
  const auto documents =
      std::filesystem::path(FromQString(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
  if (!ctl_.StartUp(dataRoot, documents))
    return false;
  // The window's settings widgets are filled only after StartUp has read the settings.
  ApplySettingsToWindow();
  ScriptStateChanged(); // "Run Last Script (<name>)" from the settings
  FillNuclideSelector();
  if (ws_.Offline())
    ApplyOfflineMode();
  pnlHardware->ShowSlot(1);
  ApplyFormGeometry();
  ApplyDisplayState(); // the display state read with the settings; the energy axis only with a calibration
  ShowState(ctl_.ViewState());
  StartCommandServer();
  // A file named on the command line is opened last, after the display and command server are set
  // up.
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
  // A separate welcome window reports the opening of an analyser, apart from the start-up one.
  openWelcome_ = std::make_unique<TfrmWelcome>(ToQString(ws_.Edition.WelcomeCaption), ToQString(WelcomeVersionLine()));
  openWelcome_->setWindowFlag(Qt::WindowCloseButtonHint, true); // it stays until the operator closes it
  openWelcome_->SetFeedback("Loading Application Settings");
  openWelcome_->show();
  ctl_.OpenAnalyserSlot(n);
}

// terminating_ makes CloseWindow also leave any nested event loops.
void TfrmZELKMCA::Terminate() {
  terminating_ = true;
  if (ctl_.RequestClose(TCloseMode::WithoutQuestions))
    CloseWindow();
}

// From here on, the view methods that check displayGone_ do nothing, and the controller closes
// without a display.
void TfrmZELKMCA::DisplayLost() {
  displayGone_ = true;
  ctl_.CloseWithoutDisplay();
}

// ---- the view

void TfrmZELKMCA::ShowState(const TMainViewState& state) {
  if (displayGone_)
    return;
  SetIndicator(IndicatorText(state.Indicator), IndicatorColour(state.Indicator));
  lblNotSaved->setVisible(state.NotSaved);
  lblBackground->setText(ToQString(state.BackgroundIndicator));
  lblBackground->setVisible(!state.BackgroundIndicator.empty());
  mnuShowBackgroundSubtracted->setEnabled(state.BackgroundLoaded);
  mnuShowBackgroundSubtracted->setChecked(state.BackgroundSubtracted);
  mnuShowStatic->setChecked(state.StaticShown);
  lblSpectrumFile->setText(ToQString(state.SpectrumFile));
  lblCounts->setText(ToQString(state.Counts));
  lblRate->setText(ToQString(state.Rate));
  if (ws_.Settings.Options.RadNetMode) { // RadNet: the rate of the last download and the refresh list
    lblRadNetRate->setText(ToQString(state.RadNetLargeRate));
    edtRadNetRate->setText(ToQString(state.RadNetRate));
    edtRadNetRate->setCursorPosition(0); // the dose rate first when the field is narrower than the text
    edtRadNetRate->setToolTip(ToQString(state.RadNetRate));
    const QSignalBlocker blocker(cmbRadNetRefresh);
    // findData returns -1 when the interval is not in the list, which leaves no item selected.
    cmbRadNetRefresh->setCurrentIndex(cmbRadNetRefresh->findData(ctl_.RadNetSettings().RefreshInterval));
  }
  pnlAcquisition->fltedtSerialFactor1->setText(ToQString(state.DeadTimeFactor));
  pnlAcquisition->ShowSlotFields(state.SlotFactors, state.ErrorCounts, state.SlotOpen);
  pnlDeveloper->Show(state);
  pnlAcquisition->ShowElapsed(state.ElapsedSec);
  // Status[0] fills the main status labels; Status[1] fills the second analyser's labels, which
  // are shown only in dual mode.
  const auto& first = state.Status[0];
  lblSerialNumber->setText(ToQString(first.Serial));
  lblHvStatus->setText(ToQString(first.HvStatus));
  lblHvText->setText(ToQString(first.HvText));
  lblPower->setText(ToQString(first.Power));
  lblDeadTime->setText(ToQString(first.DeadTime));
  lblDetSerial->setText(ToQString(first.DetectorSerial));
  lblDetDescription->setText(ToQString(first.DetectorDescription));
  lblBatteryWarning->setText(ToQString(first.Battery.Text));
  const QString batteryStyle = first.Battery.Colour == device::TBatteryColour::Red      ? "background: red; color: white;"
                               : first.Battery.Colour == device::TBatteryColour::Yellow ? "background: yellow;"
                                                                                        : "";
  // As in SetIndicator, the style sheet is set only when it changes.
  if (lblBatteryWarning->styleSheet() != batteryStyle)
    lblBatteryWarning->setStyleSheet(batteryStyle);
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
    // PanelChoice is 1-based and the combo is 0-based.
    cmbPanelChoice->setCurrentIndex(ctl_.PanelChoice() - 1);
    cmbDisplayChoice->setCurrentIndex(ctl_.DisplayChoice());
  }
  mnuEnableHv->setText(ToQString(state.HvMenuCaption));
  if (cmbAnalyserChooser->currentIndex() != state.Chooser)
    cmbAnalyserChooser->setCurrentIndex(state.Chooser); // marks the chart and loads the panel
  const bool acquiring = state.Acquiring;
  const bool offline = state.Offline;
  ShowAcquisitionButtons();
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
  // SetOffline runs only when the combined offline state changes.
  if (panelOff != panelOffline_) {
    panelOffline_ = panelOff;
    pnlHardware->SetOffline(panelOff);
  }
}

void TfrmZELKMCA::Redraw() {
  if (displayGone_)
    return;
  if (ws_.StartingUp && !isVisible() && welcome_)
    return; // no redraws before the window shows
  for (int i = 0; i < 4; ++i) {
    // Charts 2 to 4 are drawn only while visible, except in the four-analyser layout, where all
    // four are drawn.
    if (i > 0 && !pnlCharts[static_cast<std::size_t>(i)]->isVisible() && !ws_.Settings.Options.QuadMode)
      continue;
    const auto& slot = ws_.Slots[static_cast<std::size_t>(i)];
    if (i == 0 && ws_.DualMcaMode) {
      // Dual-analyser mode: chart 1 shows MCA #1, MCA #2 or their channel-by-channel sum.
      const auto view = DualView(slot, ws_.Slot(2), ctl_.DisplayChoice());
      // The cursor read-out gives slot 1's counts whichever spectrum is shown.
      charts[0]->Draw(ctl_.DisplayedSpectrum(1, view.Spectrum), ws_.EnergyCalibration, ChartLook(1), view.TotalCounts,
                      view.CountRateCpm, &slot.Spectrum);
      continue;
    }
    // Chart 1 shows the total of its spectrum's counts; the other charts show the slot's weighted
    // total.
    const double total = i == 0 ? TotalCounts(slot.Spectrum) : static_cast<double>(slot.WeightedTotal);
    charts[static_cast<std::size_t>(i)]->Draw(ctl_.DisplayedSpectrum(i + 1, slot.Spectrum), ws_.EnergyCalibration,
                                              ChartLook(i + 1), total, slot.CountRateCpm);
  }
  ShowStaticCurve();
}

void TfrmZELKMCA::ShowStaticCurve() {
  // The static curve is drawn over chart 1 while shown and no acquisition runs, smoothed as the display is.
  const auto& staticSpectrum = ctl_.StaticSpectrum();
  const bool shown = ctl_.Display().ShowStatic && !ctl_.ViewState().Acquiring && staticSpectrum.Length > 0;
  std::vector<double> curve;
  if (shown)
    curve = SmoothForDisplay(std::span<const double>(staticSpectrum.Counts.data(), staticSpectrum.Counts.size()),
                             staticSpectrum.Length, ctl_.Display().SmoothingFactor);
  // Nothing is sent when the curve was not shown and still is not. A shown curve is sent on every
  // call, so it follows changes in smoothing.
  if (shown == staticShown_ && !shown)
    return;
  staticShown_ = shown;
  // The colour is kept as BGR: the low byte is red, the next byte green and the third blue.
  charts[0]->SetOverlay("Static", curve, QColor(static_cast<int>(ctl_.Display().Colours.StaticSpectrum & 0xFF), static_cast<int>(ctl_.Display().Colours.StaticSpectrum >> 8 & 0xFF), static_cast<int>(ctl_.Display().Colours.StaticSpectrum >> 16 & 0xFF)));
}

void TfrmZELKMCA::ShowMetPanel(bool on) {
  pnlMet->setVisible(on);
  pnlHardwareStatus->setVisible(!on);
  pnlHardwareStatus2->setVisible(!on && ctl_.ViewState().DualMode);
  lblHint->setVisible(!on && ws_.Settings.Values.ShowNewUserHintsChecked);
  MetChanged();
}

void TfrmZELKMCA::MetChanged() {
  if (displayGone_)
    return;
  mnuMetPort->setText(ToQString(ctl_.MetPortCaption()));
  // The port caption is always updated; the readings only while the panel is visible.
  if (!pnlMet->isVisible())
    return;
  const auto& receiver = ctl_.MetReceiver();
  pnlMet->ShowReadings(receiver.Readings());
  pnlMet->ShowRawData(receiver.RawGpsData(), receiver.RawMetData());
  pnlMet->ShowPendingText(receiver.Buffer().Pending());
}

void TfrmZELKMCA::CopyToClipboard(const std::string& text) {
  QGuiApplication::clipboard()->setText(ToQString(text));
}

void TfrmZELKMCA::OpenWithDesktop(const std::filesystem::path& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path.string())));
}

void TfrmZELKMCA::DisplayChanged() {
  if (displayGone_)
    return;
  ApplyDisplayState();
  RefreshIsotopeMarkers(); // a new calibration moves them
  RefreshRois();
}

void TfrmZELKMCA::ShowPanel(int slot) {
  if (displayGone_)
    return;
  pnlHardware->ShowSlot(slot);
  pnlService->Refresh();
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

void TfrmZELKMCA::ShowApplicationTitle(const std::string& title) {
  QApplication::setApplicationDisplayName(ToQString(title));
  // Only the Qt prompts have a title to set; other prompt types are left as they are.
  if (auto* prompts = dynamic_cast<platform::QtPrompts*>(&platform_.Prompts))
    prompts->SetApplicationTitle(title); // the message boxes' title
}

void TfrmZELKMCA::ShowOpeningCaption(const std::string& caption) {
  if (openWelcome_)
    openWelcome_->setWindowTitle(ToQString(caption));
}

void TfrmZELKMCA::ShowFeedback(const std::string& text) {
  // Feedback goes to the opening window while it is visible, otherwise to the start-up welcome if
  // it still exists, and is dropped when neither is there.
  if (openWelcome_ && openWelcome_->isVisible())
    openWelcome_->SetFeedback(ToQString(text));
  else if (welcome_)
    welcome_->SetFeedback(ToQString(text));
}

void TfrmZELKMCA::Debug(const std::string& line) {
  if (displayGone_)
    return;
  memMess->appendPlainText(ToQString(line));
}

void TfrmZELKMCA::ClearDebug() {
  memMess->clear();
}

std::string TfrmZELKMCA::ShowHvRamp(int slot, const std::string&, const script::THvRampPlan& plan, bool showCancel) {
  // The read-back callback is bound to the slot. The window's read-back text is returned after the
  // dialog closes.
  script::ui::TfrmHvRamp window(plan, showCancel, [this, slot] { return ctl_.ReadBackHv(slot); }, this);
  window.exec();
  return FromQString(window.ReadBackText());
}

TDetectorChoice TfrmZELKMCA::ChooseDetector(int slot, TDetectorWindowMode mode) {
  switch (mode) {
  // At start-up the dialog sits over the welcome window and can end the program. Opening and
  // Change report Cancelled when the dialog is not accepted, and Change also disables adding
  // detectors.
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
  // During start-up the port dialog belongs to the welcome window while it exists.
  return device::ui::ChoosePort(ports, last, ws_.StartingUp && welcome_ ? static_cast<QWidget*>(welcome_.get()) : this);
}

std::optional<std::string> TfrmZELKMCA::EnterData(const std::string& prompt, const std::string& current) {
  return script::ui::EnterData("Enter Data", prompt, current, this);
}

std::optional<std::string> TfrmZELKMCA::EnterDataEntry(const TDataEntry& entry) {
  return script::ui::EnterData(entry.Caption, entry.Label, entry.Text, this);
}

std::optional<std::array<std::string, 4>> TfrmZELKMCA::ScanBarCodes(const std::array<bool, 4>& open) {
  return script::ui::ScanBarCodes(open, this);
}

// The script entries: "Run Last Script (<name>)" when one is remembered; none while a script runs.
void TfrmZELKMCA::ScriptStateChanged() {
  const QString caption = ToQString(ctl_.LastScriptCaption());
  const bool idle = !ctl_.ScriptRunning();
  mnuRunLastScript->setText(caption);
  mnuRunLastScript->setEnabled(idle && ctl_.LastScriptAvailable());
  btnLastScript->setEnabled(idle && ctl_.LastScriptAvailable());
  btnLastScript->setToolTip(caption);
  mnuRunScript->setEnabled(idle);
}

void TfrmZELKMCA::SequenceChanged() {
  const auto& view = ctl_.Sequence();
  // The window is made when the controller first reports a shown series. The lower panel switches
  // to full screen and the main window is locked before the window appears.
  if (view.Shown && !frmSequence_) {
    acquisition::ui::TfrmSequence::TActions actions;
    actions.LockAndLoad = [this](const acquisition::TSequenceSettings& s) { (void)ctl_.LockSequence(s); };
    actions.Go = [this] { ctl_.GoSequence(); };
    actions.Stop = [this] { ctl_.StopSequenceRun(); };
    actions.Closed = [this](const acquisition::TSequenceSettings& s) { ctl_.CloseSequenceWindow(s); };
    frmSequence_ = new acquisition::ui::TfrmSequence(std::move(actions), this);
    frmSequence_->LoadSettings(view.Settings);
    ViewButtonClick(kViewFullScreen);
    LockForSequence(true);
    frmSequence_->show();
  }
  if (!frmSequence_)
    return;
  if (view.Shown) {
    frmSequence_->ShowSequence(view);
    return;
  }
  // When the controller no longer shows the series, LockForSequence(false) restores the controls
  // and clears frmSequence_, then the window is hidden and deleted later.
  auto* window = frmSequence_;
  LockForSequence(false);
  window->hide();
  window->deleteLater(); // it may be closing itself right now
}

// While a series may run, the operator cannot start, stop or clear from the main window, nor open what would
// compete with it; closing its window gives every control back as it was.
void TfrmZELKMCA::LockForSequence(bool lock) {
  const auto setEnabled = [](QObject* o, bool on) {
    if (auto* w = qobject_cast<QWidget*>(o))
      w->setEnabled(on);
    else if (auto* a = qobject_cast<QAction*>(o))
      a->setEnabled(on);
  };
  // Each saved state is restored and null entries are skipped. The preset fields become editable
  // again, and the acquisition buttons are set from the current state.
  if (!lock) {
    for (const auto& [object, enabled] : sequenceLocked_)
      if (object)
        setEnabled(object, enabled);
    sequenceLocked_.clear();
    pnlAcquisition->intedtPresetTime->setReadOnly(false);
    pnlAcquisition->intedtPresetCounts->setReadOnly(false);
    frmSequence_ = nullptr;
    ShowAcquisitionButtons(); // the buttons as the acquisition now stands
    return;
  }
  std::vector<QObject*> locked;
  // Top-level menus are picked by their caption text.
  for (QAction* menu : menuBar()->actions())
    if (const QString t = menu->text(); t == "&File" || t == "&Library" || t == "&Help" || t == "&Alarms" ||
                                        t == "&Utility" || t == "Transfer")
      locked.push_back(menu);
  for (QObject* o : std::initializer_list<QObject*>{
           mnuStart, mnuStop, mnuClear, mnuClearRestart, mnuRunScript, mnuRunLastScript, btnLastScript, mnuSequence, mnuMcs, btnMcs,
           pnlAcquisition->btbtnGo, pnlAcquisition->btbtnStop, pnlAcquisition->btbtnClear,
           pnlAcquisition->btbtnClearGo, pnlAcquisition->chkPresetTime, pnlAcquisition->chkPresetCounts})
    locked.push_back(o);
  // The Developer and Service views are not in this list and stay reachable while a series runs.
  for (int v : {kViewFullScreen, kViewHardware, kViewSampleInfo, kViewRoi, kViewPeaks, kViewRoiBased,
                kViewRoiEfficiency, kViewLibrary})
    locked.push_back(viewButtons_[static_cast<std::size_t>(v)]);
  for (QObject* o : locked) {
    if (!o)
      continue;
    // Each object's state before locking is saved, so a control that was already disabled is
    // disabled again when unlocked.
    const bool enabled = qobject_cast<QWidget*>(o) ? qobject_cast<QWidget*>(o)->isEnabled()
                                                   : qobject_cast<QAction*>(o)->isEnabled();
    sequenceLocked_.emplace_back(o, enabled);
    setEnabled(o, false);
  }
  pnlAcquisition->intedtPresetTime->setReadOnly(true);
  pnlAcquisition->intedtPresetCounts->setReadOnly(true);
}

void TfrmZELKMCA::PresetsChanged() {
  pnlAcquisition->SetPresets(acq_.Presets);
}

void TfrmZELKMCA::RingUntilAcknowledged() {
  // Shown and left: it beeps every second until acknowledged while the end of the acquisition goes on.
  if (!frmDone) {
    // The window beeps through the platform sound. It is deleted once finished, and its
    // destruction clears frmDone, so the next ring makes a new window.
    frmDone = new acquisition::ui::TfrmDone([this] { platform_.Sound.Beep(); }, this);
    frmDone->setWindowFlag(Qt::WindowStaysOnTopHint);
    frmDone->setAttribute(Qt::WA_DeleteOnClose);
    connect(frmDone, &QDialog::finished, frmDone, &QObject::deleteLater); // its beeping ends with it
    connect(frmDone, &QObject::destroyed, this, [this] { frmDone = nullptr; });
  }
  frmDone->show();
  frmDone->raise();
}

void TfrmZELKMCA::CloseWindow() {
  // Set before close() so that closeEvent accepts without asking the operator.
  closeAccepted_ = true;
  if (commandServer_)
    commandServer_->Close();
  close();
  // A termination ends the program even with a modal window open: every running event loop is left.
  if (terminating_ && QThread::currentThread()->loopLevel() > 0)
    QCoreApplication::exit(0);
}

std::optional<usf::TPanelShown> TfrmZELKMCA::PanelShown() {
  // The HV, coarse gain index and threshold currently shown on the hardware panel.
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
  // The first show during start-up drops the welcome window and tells the controller that start-up
  // has finished.
  if (ws_.StartingUp) {
    welcome_.reset();
    ctl_.StartUpFinished(); // what start-up loaded (a file named on the command line) shows now
    ShowServiceControls();
  }
}

void TfrmZELKMCA::closeEvent(QCloseEvent* event) {
  // The close is accepted when CloseWindow has already agreed to it, when the controller is
  // closed, or when the operator agrees in the interactive request. Otherwise the window stays
  // open.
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
