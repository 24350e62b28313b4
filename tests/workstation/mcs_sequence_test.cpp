// The multichannel scaling mode as its window, its keys and its menu run it on the controller: opening and
// closing around the main acquisition and the status poll, the run on its own record, the time preset, saves
// while acquiring and the settings written at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "controller_rig.h"
#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "mcs/mcs_files.h"

namespace zelk::workstation {
namespace {

using platform::PromptAnswer;

// Counts the controller's McsChanged calls so a test can check how often the window is told to
// redraw.
struct McsWindow final : TMcsView {
  int changes = 0;
  void McsChanged() override { ++changes; }
};

// Builds n three-byte records: a 0xFF byte, 0x10 ORed with the channel's high bits, then its low
// byte; channel 1000 (0x3E8) gives FF 13 E8 for each event.
std::string Events(int n, int channel = 1000) {
  std::string bytes;
  for (int k = 0; k < n; ++k)
    bytes += std::string{'\xFF', static_cast<char>(0x10 | (channel >> 8)), static_cast<char>(channel & 0xFF)};
  return bytes;
}

// Adds the MCS window and a fake step timer to the ordinary rig; both are handed to OpenMcs, which
// drives the run through that timer.
struct McsRig : Rig {
  McsWindow window;
  testing::FakeTimer stepTimer;
  // The prepare callback receives the home folder before the controller starts, so a test can put
  // a file where the MCS folder should go.
  explicit McsRig(std::string values = {}, const std::function<void(const std::filesystem::path&)>& prepare = {})
      : Rig(1, {}, {}, "ZELK-II MCA", std::move(values), prepare) {}

  // n events, then the 10-ms step timer until the run sees the next second.
  void McsSecond(int n) {
    Analyser(1).Stream(Events(n));
    // The loop waits for ElapsedSec to move past this value before it stops.
    const long long before = ctl->McsRun().ElapsedSec;
    // The loop ends when the timer goes off (preset met or run killed), when the second changes,
    // or after 200 ticks of 10 ms; the guard keeps a stalled run from looping forever.
    for (int guard = 0; stepTimer.Active() && ctl->McsRun().ElapsedSec == before && guard < 200; ++guard) {
      p.clock.Advance(10);
      stepTimer.Fire();
    }
  }
};

TEST(McsSequenceTest, OpeningStopsTheAcquisitionAndTheStatusPollAndClosingAsksAndWritesTheSettings) {
  McsRig rig;
  auto& ctl = *rig.ctl;
  ASSERT_TRUE(ctl.Start());
  rig.Second();
  ASSERT_TRUE(ctl.Acquisition().TimerRunning);
  // Written in lower case, yet the read below finds it, replaces the zero dwell by 1 and raises
  // the one prompt that names DwellTime.
  rig.ws().Ini.WriteString("mcsvalues", "dwelltime", "0"); // a dwell that would divide by zero
  rig.ws().Ini.WriteString("MCSValues", "ResponseTime", "8");
  ASSERT_TRUE(ctl.OpenMcs(rig.window, rig.stepTimer));
  EXPECT_FALSE(ctl.Acquisition().TimerRunning);
  EXPECT_EQ(rig.view.state.Indicator, TIndicator::AcquisitionStopped);
  EXPECT_FALSE(rig.p.statusTimer.Active());
  EXPECT_TRUE(std::filesystem::is_directory(rig.home.Path() / "MCS Files"));
  EXPECT_EQ(ctl.McsCaption(), "ZELK-II MCS");
  EXPECT_EQ(ctl.McsSettings().DwellTime, 1);
  EXPECT_EQ(ctl.McsSettings().ResponseTime, 8);
  // One prompt only, so the ResponseTime of 8 was accepted without a complaint.
  ASSERT_EQ(rig.p.prompts.Texts().size(), 1u);
  EXPECT_NE(rig.p.prompts.Texts()[0].find("DwellTime"), std::string::npos);
  EXPECT_EQ(ctl.McsRun().Indicator, mcs::TMcsIndicator::ChartClear);

  ctl.ChangeMcsSettings([](mcs::TMcsSettings& s) { s.DwellTime = 5; });
  ASSERT_TRUE(ctl.McsGo());
  rig.p.prompts.shown.clear();
  // "No" must leave the window shown and the step timer running.
  rig.p.prompts.answers = {PromptAnswer::No};
  EXPECT_FALSE(ctl.CloseMcs());
  EXPECT_EQ(rig.p.prompts.Texts(), std::vector<std::string>{"Are you sure you want to close ZELK-II MCS?"});
  EXPECT_TRUE(ctl.McsShown());
  EXPECT_TRUE(rig.stepTimer.Active());

  rig.p.prompts.answers = {PromptAnswer::Yes};
  // Clears the recorded bytes so that the check below sees only what closing sends.
  rig.ForgetWire(1);
  EXPECT_TRUE(ctl.CloseMcs());
  EXPECT_FALSE(ctl.McsShown());
  EXPECT_FALSE(rig.stepTimer.Active());
  EXPECT_EQ(rig.Wire(1), "R");
  EXPECT_TRUE(rig.p.statusTimer.Active());
  const auto ini = core::TIniFile::Load(rig.home.Path() / "ZELK_II.ini").Value();
  EXPECT_EQ(ini.ReadInteger("MCSValues", "DwellTime", 0), 5);
  EXPECT_EQ(ini.ReadInteger("MCSValues", "ResponseTime", 0), 8);
  // Closing writes this key even though the test never set it.
  EXPECT_TRUE(ini.HasKey("MCSValues", "NewUserStatusbar"));
}

TEST(McsSequenceTest, WhileTheWindowIsShownNeitherTheAcquisitionNorTheStatusPollReadsTheStream) {
  McsRig rig;
  auto& ctl = *rig.ctl;
  ASSERT_TRUE(ctl.OpenMcs(rig.window, rig.stepTimer));
  ASSERT_TRUE(ctl.McsGo());
  rig.McsSecond(10);
  rig.ForgetWire(1);
  // Each command is posted and then run from the queue. While MCS is shown, none of them may
  // restart the main acquisition or the status poll.
  for (const char* command : {"G", "C", "R"}) {
    ctl.ExternalCommand(command);
    rig.p.queue.RunPosted();
    EXPECT_FALSE(ctl.Acquisition().TimerRunning) << command;
    EXPECT_FALSE(rig.p.statusTimer.Active()) << command;
  }
  EXPECT_EQ(rig.Wire(1), ""); // no "G" of the main acquisition, no status request
  // Start reports kMcsOpenMessage instead of a plain failure.
  const Status refused = ctl.Start();
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Message, TWorkstationController::kMcsOpenMessage);
  rig.McsSecond(10);
  // 20 means both bursts of 10 events went to the MCS run and none were taken by the main path.
  EXPECT_EQ(ctl.McsRun().Total, 20);
  EXPECT_TRUE(rig.stepTimer.Active());
}

TEST(McsSequenceTest, AFolderThatCannotBeMadeRefusesTheOpeningByName) {
  // A file named like the folder makes create_directories fail.
  McsRig rig({}, [](const std::filesystem::path& home) { std::ofstream(home / "MCS Files") << "a file in the way"; });
  EXPECT_FALSE(rig.ctl->OpenMcs(rig.window, rig.stepTimer));
  EXPECT_FALSE(rig.ctl->McsShown());
  ASSERT_EQ(rig.p.prompts.Texts().size(), 1u);
  EXPECT_NE(rig.p.prompts.Texts()[0].find((rig.home.Path() / "MCS Files").string()), std::string::npos);
  EXPECT_TRUE(rig.p.statusTimer.Active());
}

TEST(McsSequenceTest, TheRunCountsOnItsOwnRecordAndSavesWhileAcquiringWithoutStopping) {
  McsRig rig;
  auto& ctl = *rig.ctl;
  ASSERT_TRUE(ctl.OpenMcs(rig.window, rig.stepTimer));
  ctl.ChangeMcsSettings([](mcs::TMcsSettings& s) {
    s.DwellTime = 5;
    s.DataUnit = mcs::TDataUnit::Counts;
  });
  // A copy taken before Go, compared after the run to show slot 1 was untouched.
  const auto slot1 = rig.ws().Slot(1);
  rig.ForgetWire(1);
  ASSERT_TRUE(ctl.McsGo());
  EXPECT_EQ(rig.Wire(1), "G");
  EXPECT_EQ(rig.stepTimer.Interval(), 10);
  for (int s = 0; s < 12; ++s)
    rig.McsSecond(10);
  // 12 seconds of 10 events give 120. A 5 s dwell gives 2 trace points, because 12 / 5 has 2 whole
  // dwells.
  EXPECT_EQ(ctl.McsRun().Total, 120);
  EXPECT_EQ(ctl.McsRun().Trace.size(), 2u);
  // Slot 1's totals, rate history and dead-time figures are not the MCS run's.
  EXPECT_EQ(rig.ws().Slot(1).WeightedTotal, slot1.WeightedTotal);
  EXPECT_EQ(rig.ws().Slot(1).EventsTotal, slot1.EventsTotal);
  EXPECT_EQ(rig.ws().Slot(1).RateHistory, slot1.RateHistory);

  // The unit stays from Go until Kill.
  ctl.ChangeMcsSettings([](mcs::TMcsSettings& s) { s.DataUnit = mcs::TDataUnit::Cpm; });
  // The change is ignored while a run holds the unit.
  EXPECT_EQ(ctl.McsSettings().DataUnit, mcs::TDataUnit::Counts);

  // A save while acquiring: the file as it stands ("Saved: "), nothing sent, the run goes on.
  rig.p.prompts.files = {(rig.home.Path() / "MCS Files" / "now.csv").string()};
  ASSERT_TRUE(ctl.SaveMcsChart(false));
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Folder, (rig.home.Path() / "MCS Files").string());
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Filter, "MCS Data File (*.csv)");
  // Still "G": the save sent nothing to the analyser.
  EXPECT_EQ(rig.Wire(1), "G");
  EXPECT_TRUE(rig.stepTimer.Active());
  const auto saved = files::ReadGridFile(rig.home.Path() / "MCS Files" / "now.csv").Value();
  ASSERT_EQ(saved.RowCount(), 3);
  EXPECT_EQ(saved.Cell(2, 1), "10");
  EXPECT_EQ(saved.Cell(2, 2), "Saved: ");
  const int shown = rig.window.changes;
  rig.McsSecond(10);
  EXPECT_EQ(ctl.McsRun().Total, 130);
  // About a hundred 10-ms ticks fired, but McsChanged came only once.
  EXPECT_EQ(rig.window.changes, shown + 1); // the window is told once a second, not at every tick

  // Kill frees the unit; the next start counts from 0.
  ctl.McsKill();
  // Kill stops the step timer and frees the unit, so the change below now takes effect.
  EXPECT_FALSE(rig.stepTimer.Active());
  ctl.ChangeMcsSettings([](mcs::TMcsSettings& s) { s.DataUnit = mcs::TDataUnit::Cpm; });
  EXPECT_EQ(ctl.McsSettings().DataUnit, mcs::TDataUnit::Cpm);
  EXPECT_EQ(ctl.McsRun().Indicator, mcs::TMcsIndicator::ChartClear);
}

TEST(McsSequenceTest, TheTimePresetStopsTheTimerAndAStartBeyondItIsRefusedWithABeep) {
  McsRig rig;
  auto& ctl = *rig.ctl;
  ASSERT_TRUE(ctl.OpenMcs(rig.window, rig.stepTimer));
  ctl.ChangeMcsSettings([](mcs::TMcsSettings& s) {
    s.TimeChecked = true;
    s.TimePreset = 5;
  });
  // Time preset of 5 s. In the sixth call the timer is already off, so its 10 events are never
  // counted and the total stays at 50.
  ASSERT_TRUE(ctl.McsClearAndRestart());
  for (int s = 0; s < 6; ++s)
    rig.McsSecond(10);
  EXPECT_FALSE(rig.stepTimer.Active());
  EXPECT_EQ(ctl.McsRun().Total, 50);
  EXPECT_EQ(ctl.McsRun().Indicator, mcs::TMcsIndicator::Stopped);
  const int beeps = rig.p.sound.beeps;
  // Going past a met preset beeps once, shows kMcsPresetMetMessage and leaves the timer off.
  EXPECT_FALSE(ctl.McsGo());
  EXPECT_EQ(rig.p.sound.beeps, beeps + 1);
  EXPECT_EQ(rig.p.prompts.Texts().back(), mcs::kMcsPresetMetMessage);
  EXPECT_FALSE(rig.stepTimer.Active());
}

TEST(McsSequenceTest, TheBatteryReadingOfTheRunIsShownInTheWindowsStatusLine) {
  McsRig rig;
  auto& ctl = *rig.ctl;
  rig.Analyser(1).Current().StatusWord = 700; // 8.20 V
  ASSERT_TRUE(ctl.OpenMcs(rig.window, rig.stepTimer));
  // No battery text before a run has started.
  EXPECT_EQ(ctl.McsBatteryText(), "");
  ASSERT_TRUE(ctl.McsGo());
  // Sixty-two seconds with one event each: the text is checked only after this many seconds, and
  // the total must match the event count.
  for (int s = 0; s < 62; ++s)
    rig.McsSecond(1);
  EXPECT_EQ(ctl.McsBatteryText(), "8.20 V");
  EXPECT_EQ(ctl.McsRun().Total, 62);
}

} // namespace
} // namespace zelk::workstation
