// The rate and delta alarms through the controller, as the acquisition timer, the settings window and the
// alarm window drive them: MCA 1's wire, the alarm log, the window's colour, and the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "controller_rig.h"
#include "core/ini_file.h"
#include "device/fake_analyser.h"

namespace zelk::workstation {
namespace {

// Only the alarm output commands of a wire.
std::string OutputBytes(const std::string& wire) {
  std::string bytes;
  for (const char c : wire)
    if (c == 'Z' || c == 'z' || c == 'W' || c == 'w')
      bytes += c;
  return bytes;
}

// Alarms on; gross 1 at 6000 cpm on output 0, delta 1 (5000 cpm in 5) on output 1, "4 sec".
const char* const kAlarms = "[Alarms]\nMasterEnable=1\nintedtGrossCpm1=6000\nchkAlarm0Checked=1\nchkAlarm1Checked=1\n"
                            "rdoAlarm0_1=1\nrdoAlarm1_6=1\n";

struct AlarmRig : Rig {
  explicit AlarmRig(const std::string& alarms = kAlarms)
      : Rig(1, {}, {}, "ZELK-II MCA", {}, [alarms](const std::filesystem::path& root) {
          std::ofstream(root / "ZELK_II.ini", std::ios::app) << alarms;
        }) {}
  // Seconds of `perSecond` events each.
  void Seconds(int count, int perSecond) {
    for (int i = 0; i < count; ++i) {
      if (perSecond > 0)
        Analyser(1).Stream(Events(perSecond, 300));
      Second();
    }
  }
  const std::vector<std::string>& Log() { return ctl->AlarmState().Log; }
};

TEST(AlarmSequenceTest, ARiseRaisesBothAlarmsOnTheOutputsAndAVanishedSourceEndsTheGrossAlarm) {
  AlarmRig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1);
  rig.Seconds(10, 100); // 6000 cpm: not above the threshold
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "");
  EXPECT_TRUE(rig.Log().empty());
  EXPECT_FALSE(rig.ctl->AlarmWindow().Shown);

  rig.Seconds(1, 200); // 7500 cpm
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "Z");
  ASSERT_EQ(rig.Log().size(), 1u);
  EXPECT_EQ(rig.Log()[0].rfind("Rate Alarm: Overall exceeded 6000 cpm at ", 0), 0u) << rig.Log()[0];
  EXPECT_TRUE(rig.ctl->AlarmWindow().Shown);
  EXPECT_TRUE(rig.ctl->AlarmWindow().Red);
  EXPECT_EQ(rig.view.state.AlarmOutputs[0], 1) << "the developer panel shows the output on";
  const int beeps = rig.p.sound.beeps;
  EXPECT_GE(beeps, 1);

  rig.Seconds(3, 200); // 12000 cpm, 6000 more than five updates back
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "ZW");
  EXPECT_EQ(rig.Log().back(), "   from 6000 cpm to 12000 cpm");

  // The source vanishes: updates without counts are updates of zeros.
  rig.Seconds(4, 0);
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "ZWz");
  EXPECT_EQ(rig.Log().back().rfind("Rate Alarm Ended: Overall dropped below 6000 cpm at ", 0), 0u);
  EXPECT_TRUE(rig.ctl->AlarmWindow().Red) << "the delta alarm stays until acknowledged";
  EXPECT_GT(rig.p.sound.beeps, beeps);
}

TEST(AlarmSequenceTest, AlarmsAreEvaluatedOncePerUpdateNotPerTimerRun) {
  AlarmRig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Second();
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 1);
  // Runs of the timer that come too soon for an update (a late event loop catching up) evaluate nothing.
  for (int i = 0; i < 3; ++i) {
    rig.p.clock.Advance(200);
    rig.p.acquisitionTimer.Fire();
  }
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 1);
  rig.Second();
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 2);
}

TEST(AlarmSequenceTest, AcknowledgeAndClearSwitchTheOutputsAndABusyPortGetsThemLater) {
  AlarmRig rig;
  ASSERT_TRUE(rig.ctl->Start());
  rig.ForgetWire(1); // the opening switched both outputs off
  rig.Seconds(10, 100);
  rig.Seconds(4, 200); // gross 1 and delta 1 active
  ASSERT_EQ(OutputBytes(rig.Wire(1)), "ZW");
  rig.ForgetWire(1);

  {
    // A Set holds the port: the switches wait for it, in order.
    platform::BusyGuard hardwareSequence(rig.ctl->LinkFor(1)->Busy);
    rig.ctl->AcknowledgeAlarms();
    EXPECT_EQ(OutputBytes(rig.Wire(1)), "");
    EXPECT_EQ(rig.ctl->PendingAlarmSwitches(), 3u);
  }
  rig.p.queue.RunPosted();
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "zZw");
  EXPECT_EQ(rig.ctl->PendingAlarmSwitches(), 0u);
  EXPECT_EQ(rig.Log().back().rfind("Alarms acknowledged at ", 0), 0u);
  EXPECT_TRUE(rig.ctl->AlarmWindow().Red) << "gross 1 is still active";

  rig.ForgetWire(1);
  rig.ctl->ClearAlarms();
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "zw") << "a calm window leaves no output on";
  EXPECT_TRUE(rig.Log().empty());
  EXPECT_FALSE(rig.ctl->AlarmWindow().Red);
  EXPECT_EQ(rig.view.state.AlarmOutputs, (std::array<int, 2>{0, 0}));

  const auto saved = rig.home.Path() / "Reports" / "log.txt";
  rig.ctl->SetAlarmEnabled(3, true);
  rig.Seconds(1, 200); // gross 1 and 3 raised again, and delta 1 (cleared) on the rise since five updates back
  ASSERT_EQ(rig.Log().size(), 4u) << ::testing::PrintToString(rig.Log());
  EXPECT_EQ(rig.Log()[1].rfind("Rate Alarm: Overall exceeded 10000 cpm at ", 0), 0u);
  rig.p.prompts.files = {saved.string()};
  ASSERT_TRUE(rig.ctl->SaveAlarmLog());
  ASSERT_FALSE(rig.p.prompts.fileRequests.empty());
  const auto& request = rig.p.prompts.fileRequests.back();
  EXPECT_TRUE(request.Save);
  EXPECT_EQ(request.Title, "Save Spectrum");
  EXPECT_EQ(request.Filter, "text (*.txt)");
  EXPECT_EQ(request.DefaultSuffix, "txt");
  EXPECT_EQ(request.Folder, (rig.ws().Paths.Reports / "Alarms.txt").string());
  std::ifstream in(saved, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string expected;
  for (const auto& line : rig.Log())
    expected += line + "\r\n";
  EXPECT_EQ(text.str(), expected);

  // Gross 3 off touches only gross 3 (it drives no output).
  rig.ForgetWire(1);
  rig.ctl->SetAlarmEnabled(3, false);
  EXPECT_EQ(OutputBytes(rig.Wire(1)), "");
  EXPECT_TRUE(rig.ctl->AlarmState().GrossActive[0]);
  EXPECT_FALSE(rig.ctl->AlarmState().GrossActive[2]);
}

TEST(AlarmSequenceTest, SettingsAreReadAtStartAndWrittenWhenTheWindowCloses) {
  AlarmRig rig("[Alarms]\nintedtDeltaSec2=12\nintedtGrossCpm3=750\n");
  EXPECT_EQ(rig.ctl->AlarmSettings().DeltaSec[1], 5) << "outside 2..8: the default";
  EXPECT_EQ(rig.ctl->AlarmSettings().GrossCpm[2], 750);
  rig.ctl->SetGrossThreshold(2, 2500);
  rig.ctl->SetDeltaInterval(4, 8);
  rig.ctl->SetAlarmResponseTime(2);
  rig.ctl->CloseAlarmSettings();
  auto ini = core::TIniFile::Load(rig.home.Path() / "ZELK_II.ini");
  ASSERT_TRUE(ini);
  const auto read = monitor::ReadAlarmSettings(ini.Value());
  EXPECT_EQ(read.Settings.GrossCpm[1], 2500);
  EXPECT_EQ(read.Settings.DeltaSec[3], 8);
  EXPECT_EQ(read.Settings.DeltaSec[1], 5);
  EXPECT_EQ(read.Settings.ResponseUpdates, 2);
  EXPECT_TRUE(read.Message.empty());
}

TEST(AlarmSequenceTest, TheSettingsWindowKeepsAnRoiChoiceAndANewRoiRestartsTheDeltaWarmUp) {
  AlarmRig rig;
  roi::TRoiSet set;
  set.Rois[0] = {"1", "Cs-137", "280", "320", "", "", "", ""};
  set.Rois[1] = {"2", "K-40", "900", "950", "", "", "", ""};
  const auto file = rig.home.Path() / "CalFiles" / "Two.roi";
  ASSERT_TRUE(roi::WriteRoiSetFile(file, set));
  ASSERT_TRUE(rig.ctl->LoadRoiSetFrom(file, true));
  rig.ctl->ShowAlarmSettings();
  EXPECT_EQ(rig.ctl->AlarmRoiNames(), (std::vector<std::string>{"Overall", "Cs-137", "K-40"}));
  EXPECT_EQ(rig.ctl->AlarmSettings().RoiChoice[1], 1) << "gross 2 preselects entry 1";
  rig.ctl->SetAlarmRoi(1, 2); // gross 1 watches K-40

  ASSERT_TRUE(rig.ctl->Start());
  rig.Seconds(12, 100);
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 10);
  rig.ctl->ShowAlarmSettings(); // shown again: the choices stay
  EXPECT_EQ(rig.ctl->AlarmSettings().RoiChoice[0], 2);
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 10) << "no delta alarm changed its ROI";

  rig.ctl->SetAlarmRoi(6, 1); // delta 1 to Cs-137: its rates so far are of another ROI
  EXPECT_EQ(rig.ctl->AlarmState().EvaluationCount, 0);
  // The counts at channel 300 are Cs-137's: 12000 cpm there and overall, none in K-40 (gross 1's ROI).
  rig.Seconds(4, 200);
  EXPECT_DOUBLE_EQ(monitor::RoiRate(rig.ctl->AlarmState(), {true, false, 280, 320, "Cs-137"}, 1024), 12000);
  EXPECT_FALSE(rig.ctl->AlarmState().GrossActive[0]);
  EXPECT_TRUE(rig.Log().empty());
}

TEST(AlarmSequenceTest, TheRoiBarGraphNeedsAnRoiSetAndABackgroundAndShowsTheAlarmsRates) {
  AlarmRig rig;
  rig.p.prompts.answers = {platform::PromptAnswer::No};
  EXPECT_FALSE(rig.ctl->ToggleRoiBarGraph());
  EXPECT_EQ(rig.p.prompts.Texts().back(),
            "ROI Set must be loaded to use this function..  Would you like to load an ROI set now?");

  roi::TRoiSet set;
  set.Rois[0] = {"1", "Cs-137", "290", "309", "", "", "", ""};
  const auto file = rig.home.Path() / "CalFiles" / "One.roi";
  ASSERT_TRUE(roi::WriteRoiSetFile(file, set));
  ASSERT_TRUE(rig.ctl->LoadRoiSetFrom(file, true));
  rig.p.prompts.answers = {platform::PromptAnswer::No};
  EXPECT_FALSE(rig.ctl->ToggleRoiBarGraph());
  EXPECT_EQ(rig.p.prompts.Texts().back(), "Background spectrum must be loaded to use this function..  Would you "
                                          "like to load a background spectrum now?");
  EXPECT_FALSE(rig.ctl->RoiBarGraphShown());

  // A background of 1 count per channel in 20 s: Cs-137's 20 channels are 60 cpm.
  TWorkstationController::TBackgroundSpectrum background;
  background.Counts.assign(1024, 1.0);
  background.CountingTimeSec = 20;
  rig.ctl->SetBackgroundSpectrum(background);
  ASSERT_TRUE(rig.ctl->ToggleRoiBarGraph());
  rig.ctl->RoiBarGraphSettings().Bars[1].AlarmFactor = 50;
  ASSERT_TRUE(rig.ctl->Start());
  rig.Seconds(4, 50); // 3000 cpm in Cs-137: exactly 50 x background, not above
  auto bars = rig.ctl->RoiBarGraphView();
  EXPECT_EQ(bars[1].Name, "Cs-137");
  EXPECT_DOUBLE_EQ(bars[1].RateCpm, 3000);
  EXPECT_DOUBLE_EQ(bars[1].BackgroundCpm, 60);
  EXPECT_FALSE(bars[1].Red);
  rig.Seconds(1, 60);
  EXPECT_TRUE(rig.ctl->RoiBarGraphView()[1].Red);
  EXPECT_FALSE(rig.ctl->ToggleRoiBarGraph()) << "a second choice closes it";
  EXPECT_FALSE(rig.ctl->RoiBarGraphShown());
}

} // namespace
} // namespace zelk::workstation
