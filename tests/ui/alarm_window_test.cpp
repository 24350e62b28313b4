// The alarm windows in the main window against the simulator: a steady source above gross alarm 1's threshold
// turns the always-on-top "Alarm Window" red with its log line and switches output 0 on; the "Alarm Settings"
// window shows the settings and forwards a change (gross 1 off switches the output off, "&Close" writes the
// settings file); "Clear" calms the window; and the "Done!" window of a preset's end rings without holding up
// the end of the acquisition. With ZELK_SCREENSHOTS set, the red alarm window and the settings are saved.
#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <fstream>

#include "acquisition/ui/acquisition_bar.h"
#include "core/ini_file.h"
#include "monitor/ui/alarm_windows.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

bool IsRed(QWidget& widget) {
  return widget.palette().color(QPalette::Window) == QColor(Qt::red);
}

TEST(AlarmWindowTest, AnAlarmTurnsTheWindowRedAndTheSettingsWindowForwardsItsChanges) {
  testing::TestApplication();
  testing::TempFolder home;
  std::ofstream(home.Path() / "ZELK_II.ini") << "[Alarms]\nMasterEnable=1\nintedtGrossCpm1=3000\n2SecAlarmRT=1\n"
                                                "4SecAlarmRT=0\nchkAlarm0Checked=1\nrdoAlarm0_1=1\n";
  testing::LinkedSim sim(home.Path(), 1, {"--steady", "--single-line", "662", "--rate", "100"});
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No}; // "Enable High Voltage to ... volts?"
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  auto& ctl = window.Controller();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";
  auto* alarms = window.AlarmWindow();
  ASSERT_NE(alarms, nullptr);
  EXPECT_FALSE(alarms->isVisible());

  window.StartClick();
  for (int waited = 0; waited < 8000 && !alarms->isVisible(); waited += 100)
    testing::Serve(100);
  ASSERT_TRUE(alarms->isVisible()) << "6000 cpm against 3000: the alarm window shows itself";
  EXPECT_TRUE(alarms->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(IsRed(*alarms));
  EXPECT_TRUE(alarms->memAlarmLog->toPlainText().startsWith("Rate Alarm: Overall exceeded 3000 cpm at "))
      << alarms->memAlarmLog->toPlainText().toStdString();
  testing::Serve(300);
  EXPECT_NE(sim.ReceivedHex().find("5A"), std::string::npos) << "output 0 on (\"Z\")";
  testing::SaveScreenshotIfAsked(*alarms, "alarm-window-red");

  testing::ActionNamed(window, "Alarms Settings...")->trigger();
  auto* settings = window.AlarmSettingsWindow();
  ASSERT_TRUE(settings->isVisible());
  EXPECT_TRUE(settings->chkEnableAlarms->isChecked());
  EXPECT_EQ(settings->intedtGrossCpm[0]->value(), 3000);
  EXPECT_TRUE(settings->chkAlarm[0]->isChecked());
  testing::SaveScreenshotIfAsked(*settings, "alarm-settings");
  settings->chkGross[0]->setChecked(false); // gross 1 off: its flag cleared, its output off
  EXPECT_FALSE(ctl.AlarmSettings().GrossEnable[0]);
  EXPECT_FALSE(ctl.AlarmState().GrossActive[0]);
  EXPECT_EQ(ctl.ViewState().AlarmOutputs[0], 0);
  settings->btnClose->click();
  EXPECT_FALSE(settings->isVisible());
  auto ini = core::TIniFile::Load(home.Path() / "ZELK_II.ini");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini.Value().Find("Alarms", "GrossAlarm1Enable"), "0");

  alarms->btnClear->click();
  EXPECT_TRUE(alarms->memAlarmLog->toPlainText().isEmpty());
  EXPECT_FALSE(IsRed(*alarms));
  alarms->btnClose->click();
  EXPECT_FALSE(alarms->isVisible());

  // A time preset reached with "Ring Until Acknowledged": the acquisition ends while "Done!" rings on.
  ctl.SetEndSound(workstation::TEndSound::RingUntilAcknowledged);
  auto presets = ctl.Acquisition().Presets;
  presets.TimeChecked = true;
  presets.TimeSec = static_cast<long long>(ctl.Workstation().Slot(1).Spectrum.RealTimeSec) + 2;
  ctl.SetPresets(presets);
  const int beeps = op.sound.beeps;
  for (int waited = 0; waited < 6000 && ctl.Acquisition().TimerRunning; waited += 100)
    testing::Serve(100);
  EXPECT_FALSE(ctl.Acquisition().TimerRunning);
  ASSERT_NE(window.DoneWindow(), nullptr);
  EXPECT_TRUE(window.DoneWindow()->isVisible());
  testing::Serve(2200);
  EXPECT_GE(op.sound.beeps - beeps, 2) << "it beeps every second while the window goes on working";
  window.DoneWindow()->btnAcknowledged->click();
  testing::Serve(100);
  EXPECT_EQ(window.DoneWindow(), nullptr);
}

} // namespace
} // namespace zelk
