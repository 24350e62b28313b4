// The multichannel scaling mode against the real simulator on its serial link: steady pulses of one line, 10
// per second, 100 per second from 45 s of acquisition, quiet from 88 s; dwell 5 s, time preset 90 s. The MCS
// seconds can follow the simulator's speed through the platform clock (SimSpeedClock), but the run is kept at
// speed 1: a second's counts are what the 10-ms step timer reads at its first tick past the second, so one tick
// late at speed S moves S pulses of 100 per second from one point to the next, and points at speed 2 and 4 were
// found 2 off on a busy machine. At speed 1 a point is within one pulse, as the figures below ask.
#include <QCoreApplication>

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller_rig.h"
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

constexpr double kSpeed = 1;

// The system clock with its steady count running kSpeed times faster (as fast as the simulator's seconds).
class SimSpeedClock final : public platform::Clock {
public:
  std::chrono::system_clock::time_point Now() const override { return real_.Now(); }
  long long SteadyMs() const override { return static_cast<long long>(static_cast<double>(real_.SteadyMs()) * kSpeed); }

private:
  platform::SystemClock real_;
};

// What the window would show at each new second.
struct RecordingWindow final : workstation::TMcsView {
  const workstation::TWorkstationController* ctl = nullptr;
  std::map<long long, double> meterCpm; // elapsed second -> meter
  void McsChanged() override {
    if (ctl)
      meterCpm[ctl->McsRun().ElapsedSec] = ctl->McsRun().Meter.Cpm;
  }
};

class McsOnSimTest : public ::testing::Test {
protected:
  void SetUp() override {
    testing::TestApplication();
    tally = home.Path() / "tally.csv";
    sim = std::make_unique<testing::LinkedSim>(
        home.Path(), 1,
        std::vector<std::string>{"--detector", "nai", "--single-line", "661.657", "--steady", "--rate-schedule",
                                 "0:10,45:100,88:0,95:100", "--speed", files::FormatShortest(kSpeed), "--tally",
                                 tally.string()});
    ctl = std::make_unique<workstation::TWorkstationController>(
        workstation::TControllerPlatform{prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
                                         [] { return std::make_unique<platform::QtSerialLink>(); },
                                         [] { return std::vector<std::filesystem::path>{}; }, programs},
        view);
    ASSERT_TRUE(ctl->ChooseEdition("ZELK-II MCA"));
    ctl->ApplyCommandLine({});
    prompts.answers = {platform::PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
    ASSERT_TRUE(ctl->StartUp(home.Path(), home.Path()));
    ctl->StartUpFinished();
    ASSERT_NE(ctl->LinkFor(1), nullptr) << "the simulator was not found";
    testing::SetSourceGain(*ctl);
    testing::Serve(1000);
    window.ctl = ctl.get();
  }
  void TearDown() override {
    if (ctl) {
      ctl->CloseMcs(false);
      ctl->RequestClose(workstation::TCloseMode::WithoutQuestions);
    }
    ctl.reset();
    sim.reset();
  }
  // Runs until the time preset has stopped the run (bounded).
  void RunToPreset(long long presetSec) {
    ASSERT_TRUE(ctl->McsGo());
    const int limitMs = static_cast<int>(presetSec * 1000 / kSpeed) + 8000;
    for (int waited = 0; ctl->McsRun().Acquiring && waited < limitMs; waited += 100)
      testing::Serve(100);
    ASSERT_FALSE(ctl->McsRun().Acquiring) << "the time preset did not stop the run";
  }

  testing::TempFolder home;
  std::filesystem::path tally;
  std::unique_ptr<testing::LinkedSim> sim;
  testing::ScriptedPrompts prompts;
  platform::QtPacer pacer;
  testing::SilentSound sound;
  testing::FakeProgramRunner programs;
  SimSpeedClock clock;
  platform::QtTimer acquisitionTimer;
  platform::QtTimer statusTimer;
  platform::QtEventQueue queue;
  testing::FakeView view;
  std::unique_ptr<workstation::TWorkstationController> ctl;
  RecordingWindow window;
  platform::QtTimer stepTimer;
};

TEST_F(McsOnSimTest, PointsFollowTheRateStepTheMeterFollowsWithinItsResponseAndTheTotalsMatchTheTally) {
  ASSERT_TRUE(ctl->OpenMcs(window, stepTimer));
  ctl->ChangeMcsSettings([](mcs::TMcsSettings& s) {
    s.DwellTime = 5;
    s.DataUnit = mcs::TDataUnit::Counts;
    s.ResponseTime = 4;
    s.TimeChecked = true;
    s.TimePreset = 90;
    s.UseRegion = false;
  });
  RunToPreset(90);
  const auto& run = ctl->McsRun();
  EXPECT_EQ(run.ElapsedSec, 90);
  std::vector<long long> xs;
  for (const auto& point : run.Trace) {
    xs.push_back(point.X);
    if (point.X <= 40) {
      EXPECT_NEAR(point.Counts, 50, 1) << "at " << point.X << " s";
    } else if (point.X >= 50 && point.X <= 85) {
      EXPECT_NEAR(point.Counts, 500, 1) << "at " << point.X << " s";
    }
    // 45 s holds the step, 90 s the quiet: aside.
  }
  std::vector<long long> every5;
  for (long long x = 5; x <= 90; x += 5)
    every5.push_back(x);
  EXPECT_EQ(xs, every5);
  // The meter (R = 4) shows the new rate R + 1 seconds after the step: 400 counts in 4 s (one count = 15 cpm).
  ASSERT_TRUE(window.meterCpm.count(50));
  EXPECT_NEAR(window.meterCpm[50], 6000, 15);
  // The battery came through the event stream after the request of the first minute.
  EXPECT_FALSE(ctl->McsBatteryText().empty());
  const auto sent = testing::RequestTally(*sim, tally);
  EXPECT_EQ(run.Total, sent.pulses);
  EXPECT_EQ(run.Record.ErrorCount, 0);

  // A region below the line's centre: the counts of its channels, the quiet of the schedule from 88 s to 95 s
  // of acquisition first.
  const int centre = static_cast<int>(std::lround(661.657 * testing::SimChannelsPerKeV(*ctl)));
  ASSERT_GT(centre, 100);
  ASSERT_LT(centre, 4000);
  ctl->McsKill();
  ctl->ChangeMcsSettings([&](mcs::TMcsSettings& s) {
    s.UseRegion = true;
    s.ChnLo = 0;
    s.ChnHi = centre;
    s.TimePreset = 16;
  });
  RunToPreset(16);
  const auto after = testing::RequestTally(*sim, tally);
  std::int64_t inRegion = 0, outside = 0;
  for (const auto& [channel, counts] : after.channels) {
    const auto before = sent.channels.count(channel) ? sent.channels.at(channel).second : 0;
    (channel <= centre ? inRegion : outside) += counts.second - before;
  }
  EXPECT_GT(inRegion, 200);
  EXPECT_GT(outside, 200); // the region cuts the line
  EXPECT_EQ(ctl->McsRun().Total, inRegion);
}

} // namespace
} // namespace zelk
