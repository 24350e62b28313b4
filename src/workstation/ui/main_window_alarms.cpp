// The main window's alarm part: the "&Alarms" menu, the "Alarm Settings" window, the "Alarm Window" and the
// "ROI Bar Graph", each forwarding to the controller and showing what it gives back.
#include <QAction>
#include <QMenuBar>

#include "acquisition/ui/acquisition_bar.h"
#include "monitor/ui/alarm_windows.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {

// Built once, while the menus are made: each of the three windows gets a Services struct of
// callbacks and reaches the controller only through them. Each window is parented to the main
// window, so Qt deletes it with the main window. ShowAlarmSettings uses frmAlarmSettings without a
// null check, so this must run before the controller can ask for the settings window.
void TfrmZELKMCA::BuildAlarmMenu() {
  monitor::ui::TfrmAlarmSettings::Services settings;
  settings.SetAlarmsEnabled = [this](bool on) { ctl_.SetAlarmsEnabled(on); };
  settings.SetResponseTime = [this](int updates) { ctl_.SetAlarmResponseTime(updates); };
  settings.SetVisualAndAudible = [this](bool both) { ctl_.SetAlarmVisualAndAudible(both); };
  settings.SetAlarmEnabled = [this](int row, bool on) { ctl_.SetAlarmEnabled(row, on); };
  settings.SetGrossThreshold = [this](int k, long long cpm) { ctl_.SetGrossThreshold(k, cpm); };
  settings.SetDeltaThreshold = [this](int k, double cpm) { ctl_.SetDeltaThreshold(k, cpm); };
  settings.SetDeltaInterval = [this](int k, int n) { ctl_.SetDeltaInterval(k, n); };
  settings.SetAlarmRoi = [this](int row, int entry) { ctl_.SetAlarmRoi(row, entry); };
  settings.SetOutputInUse = [this](int output, bool on) { ctl_.SetAlarmOutputInUse(output, on); };
  settings.SetOutputRow = [this](int output, int row) { ctl_.SetAlarmOutputRow(output, row); };
  settings.TestSound = [this] { ctl_.TestAlarmSound(); };
  settings.Closed = [this] { ctl_.CloseAlarmSettings(); };
  frmAlarmSettings = new monitor::ui::TfrmAlarmSettings(std::move(settings), this);

  monitor::ui::TfrmAlarms::Services window;
  window.Silence = [this](bool on) { ctl_.SetAlarmSilenced(on); };
  window.Acknowledge = [this] { ctl_.AcknowledgeAlarms(); };
  window.Close = [this] { ctl_.ShowAlarmWindow(false); };
  window.Clear = [this] { ctl_.ClearAlarms(); };
  window.Save = [this] { ctl_.SaveAlarmLog(); };
  frmAlarms = new monitor::ui::TfrmAlarms(std::move(window), this);

  monitor::ui::TfrmRoiBarGraph::Services bars;
  // Bars are numbered from 1 in the window and from 0 in the settings array: bar 1 writes Bars[0],
  // bar 4 writes Bars[3]. These setters write into the controller's settings by reference and do
  // not redraw.
  bars.ChooseRoi = [this](int bar, int entry) { ctl_.RoiBarGraphSettings().Bars[static_cast<std::size_t>(bar - 1)].Choice = entry; };
  bars.AlarmAt = [this](int bar, double n) { ctl_.RoiBarGraphSettings().Bars[static_cast<std::size_t>(bar - 1)].AlarmFactor = n; };
  bars.ResetAlarm = [this](int bar) { ctl_.ResetRoiBarAlarm(bar); };
  bars.ResponseTime = [this](int updates) { ctl_.RoiBarGraphSettings().ResponseUpdates = updates; };
  bars.Audible = [this](bool on) { ctl_.RoiBarGraphSettings().Audible = on; };
  bars.Latch = [this](bool on) { ctl_.RoiBarGraphSettings().Latch = on; };
  // Only the display choice redraws at once, because switching between the full and the short
  // layout changes what the window has to show.
  bars.Display = [this](bool full) {
    ctl_.RoiBarGraphSettings().FullDisplay = full;
    RoiBarGraphChanged();
  };
  // CloseRoiBarGraph is called only while the controller still reports the graph as shown, so a
  // close the controller already knows about is not sent again.
  bars.Closed = [this] {
    if (ctl_.RoiBarGraphShown())
      ctl_.CloseRoiBarGraph();
  };
  frmRoiBarGraph = new monitor::ui::TfrmRoiBarGraph(std::move(bars), this);

  auto* mnuAlarms = menuBar()->addMenu("&Alarms");
  mnuAlarms->addAction("Alarms Settings...", this, [this] { ctl_.ShowAlarmSettings(); });
  mnuAlarms->addAction("Show Alarm Window...", this, [this] { ctl_.ShowAlarmWindow(true); });
  mnuRoiBarGraph = mnuAlarms->addAction("Show ROI Activity Bar Graph");
  mnuRoiBarGraph->setCheckable(true);
  // The tick is read back from the controller after the toggle instead of trusting the action's
  // own checked state, so the menu shows what the controller decided.
  connect(mnuRoiBarGraph, &QAction::triggered, this, [this] {
    ctl_.ToggleRoiBarGraph();
    mnuRoiBarGraph->setChecked(ctl_.RoiBarGraphShown());
  });
}

// Called before BuildAlarmMenu has run, this does nothing. Otherwise the log and the red, silenced
// and silence-enabled flags are pushed on every call, and the window is then shown or hidden to
// match the controller's Shown flag; the visibility tests keep an open window from being shown
// again.
void TfrmZELKMCA::AlarmsChanged() {
  if (!frmAlarms)
    return;
  const auto& w = ctl_.AlarmWindow();
  frmAlarms->Show(ctl_.AlarmState().Log, w.Red, w.Silenced, w.SilenceEnabled);
  if (w.Shown && !frmAlarms->isVisible())
    frmAlarms->show();
  else if (!w.Shown && frmAlarms->isVisible())
    frmAlarms->hide();
}

// The window is refilled with the current settings and ROI names before it appears. raise() brings
// it to the front when it is already open behind the main window.
void TfrmZELKMCA::ShowAlarmSettings() {
  frmAlarmSettings->Show(ctl_.AlarmSettings(), ctl_.AlarmRoiNames());
  frmAlarmSettings->show();
  frmAlarmSettings->raise();
}

// The menu tick follows the controller first, so it is right on both paths below. When the graph
// is not shown, nothing is refilled; the window is only hidden.
void TfrmZELKMCA::RoiBarGraphChanged() {
  if (!frmRoiBarGraph)
    return;
  const bool shown = ctl_.RoiBarGraphShown();
  mnuRoiBarGraph->setChecked(shown);
  if (!shown) {
    if (frmRoiBarGraph->isVisible())
      frmRoiBarGraph->hide();
    return;
  }
  frmRoiBarGraph->Show(ctl_.RoiBarGraphChoices(), ctl_.RoiBarGraphSettings(), ctl_.RoiBarGraphView());
  if (!frmRoiBarGraph->isVisible())
    frmRoiBarGraph->show();
}

} // namespace zelk::workstation::ui
