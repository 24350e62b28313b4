// The alarms against the real simulator: a steady single-line source whose rate rises fourfold for a while.
// The simulator runs at twice real speed with half the rates, so the workstation (which counts real seconds)
// sees 100 cps, then 400 cps from the 15th to the 30th second of acquisition (the simulator's 30 to 60 s).
// Gross alarm 1 ("Overall", 12000 cpm) drives output 0 and delta alarm 1 (5000 cpm in 5) output 1: both
// must be raised within three updates of the rise, the gross alarm ended within four of the fall, and the
// simulator's own count of each output's changes must match the alarm log.
#include <QCoreApplication>

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

#include "controller_rig.h"
#include "files/number_format.h"
#include "online_window.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "sim_source_support.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk {
namespace {

constexpr double kSpeed = 2;        // simulated seconds per real second
constexpr double kUpdateSimSec = 2; // one display update of the workstation in the simulator's seconds

std::map<std::string, std::string> ReadState(const std::filesystem::path& path) {
  std::map<std::string, std::string> state;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (const auto eq = line.find('='); eq != std::string::npos)
      state[line.substr(0, eq)] = line.substr(eq + 1);
  return state;
}

// "31.2:1;62.0:0" -> {{31.2, true}, {62.0, false}}
std::vector<std::pair<double, bool>> Changes(const std::string& text) {
  std::vector<std::pair<double, bool>> changes;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ';');) {
    const auto colon = item.find(':');
    if (colon == std::string::npos)
      continue;
    changes.emplace_back(files::ParseReal(item.substr(0, colon)).value_or(-1), item.substr(colon + 1) == "1");
  }
  return changes;
}

int LinesStartingWith(const std::vector<std::string>& log, const std::string& start) {
  int n = 0;
  for (const auto& line : log)
    n += line.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

TEST(AlarmSimTest, ARiseRaisesGrossAndDeltaAlarmsOnTheOutputsAndTheFallEndsTheGrossAlarm) {
  testing::TestApplication();
  testing::TempFolder home;
  std::ofstream(home.Path() / "ZELK_II.ini")
      << "[Alarms]\nMasterEnable=1\nintedtGrossCpm1=12000\nfltedtDeltaPercent1=5000\nintedtDeltaSec1=5\n"
         "chkAlarm0Checked=1\nchkAlarm1Checked=1\nrdoAlarm0_1=1\nrdoAlarm1_6=1\n";
  const auto statePath = home.Path() / "sim-state.txt";
  testing::LinkedSim sim(home.Path(), 1,
                         {"--steady", "--single-line", "662", "--rate-schedule", "0:50,30:200,60:50", "--speed",
                          files::FormatShortest(kSpeed), "--state", statePath.string()});
  testing::ScriptedPrompts prompts;
  platform::QtPacer pacer;
  testing::SilentSound sound;
  testing::FakeProgramRunner programs;
  platform::SystemClock clock;
  platform::QtTimer acquisitionTimer, statusTimer;
  platform::QtEventQueue queue;
  testing::FakeView view;
  workstation::TWorkstationController ctl(
      {prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
       [] { return std::make_unique<platform::QtSerialLink>(); }, [] { return std::vector<std::filesystem::path>{}; }, programs},
      view);
  ASSERT_TRUE(ctl.ChooseEdition("ZELK-II MCA"));
  ctl.ApplyCommandLine({});
  prompts.answers = {platform::PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
  ASSERT_TRUE(ctl.StartUp(home.Path(), home.Path()));
  ctl.StartUpFinished();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";
  testing::SetSourceGain(ctl);
  ASSERT_TRUE(ctl.AlarmSettings().MasterEnable);

  ASSERT_TRUE(ctl.Start());
  // Until past the fall (the workstation's 30th second) and a few more updates.
  for (int waited = 0; waited < 60000 && ctl.Workstation().Slot(1).Spectrum.RealTimeSec < 35.5; waited += 250)
    testing::Serve(250);
  ASSERT_TRUE(ctl.Stop());
  const auto& log = ctl.AlarmState().Log;
  for (const auto& line : log)
    std::printf("  log: %s\n", line.c_str());
  const auto state = ReadState(statePath);
  for (const auto& [key, value] : state)
    if (key.rfind("alarm", 0) == 0)
      std::printf("  sim: %s=%s\n", key.c_str(), value.c_str());

  // The log: one gross alarm and its end, one delta alarm; nothing before the rise.
  EXPECT_EQ(LinesStartingWith(log, "Rate Alarm: Overall exceeded 12000 cpm at "), 1);
  EXPECT_EQ(LinesStartingWith(log, "Rate Alarm Ended: Overall dropped below 12000 cpm at "), 1);
  EXPECT_EQ(LinesStartingWith(log, "Delta Alarm: Overall increased 5000 cpm in 5 sec at "), 1);
  EXPECT_FALSE(ctl.AlarmState().GrossActive[0]);
  EXPECT_TRUE(ctl.AlarmState().DeltaActive[0]) << "a delta alarm lasts until acknowledged";

  // The simulator's outputs match the log, each change in time.
  EXPECT_EQ(state.count("alarm0_on") ? state.at("alarm0_on") : "", "1");
  EXPECT_EQ(state.count("alarm0_off") ? state.at("alarm0_off") : "", "1");
  EXPECT_EQ(state.count("alarm1_on") ? state.at("alarm1_on") : "", "1");
  EXPECT_EQ(state.count("alarm1_off") ? state.at("alarm1_off") : "", "0");
  const auto output0 = Changes(state.count("alarm0_changes") ? state.at("alarm0_changes") : "");
  const auto output1 = Changes(state.count("alarm1_changes") ? state.at("alarm1_changes") : "");
  ASSERT_EQ(output0.size(), 2u);
  ASSERT_EQ(output1.size(), 1u);
  EXPECT_TRUE(output0[0].second);
  EXPECT_GT(output0[0].first, 30.0);
  EXPECT_LE(output0[0].first, 30.0 + 3 * kUpdateSimSec + 0.5) << "gross alarm within three updates of the rise";
  EXPECT_TRUE(output1[0].second);
  EXPECT_GT(output1[0].first, 30.0);
  EXPECT_LE(output1[0].first, 30.0 + 3 * kUpdateSimSec + 0.5) << "delta alarm within three updates of the rise";
  EXPECT_FALSE(output0[1].second);
  EXPECT_GT(output0[1].first, 60.0);
  EXPECT_LE(output0[1].first, 60.0 + 4 * kUpdateSimSec + 0.5) << "gross alarm ended within four updates of the fall";
  EXPECT_EQ(view.state.AlarmOutputs, (std::array<int, 2>{0, 1}));

  ASSERT_TRUE(ctl.RequestClose(workstation::TCloseMode::WithoutQuestions));
}

} // namespace
} // namespace zelk
