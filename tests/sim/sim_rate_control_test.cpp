// Rates that change while the analyser counts: a schedule over acquisition seconds, evenly spaced pulses of
// a single line, a control pipe that sets the rate at once, and the history of the two alarm outputs.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "frame_reader.h"
#include "sim_analyser.h"
#include "sim_process.h"

namespace zelk::sim {
namespace {

// Events per whole acquisition second over `seconds`, advancing in uneven steps.
std::vector<uint64_t> EventsPerSecond(TAnalyser& analyser, int seconds) {
  // Each second is split into 73 steps, so pulses fall across many step boundaries; each second's
  // bytes are decoded on their own.
  std::vector<uint64_t> perSecond;
  for (int s = 0; s < seconds; ++s) {
    std::string stream;
    for (int i = 0; i < 73; ++i)
      stream += analyser.Advance(1.0 / 73);
    perSecond.push_back(test::DecodeThreeByte(stream).Events);
  }
  return perSecond;
}

// Evenly spaced pulses of one line, so each second's count is set by the rate alone.
TSimConfig SteadyLine(std::vector<TRatePoint> schedule) {
  TSimConfig config;
  config.Source = SingleLineSource(TDetectorKind::NaI, 661.657);
  config.Steady = true;
  config.RateSchedule = std::move(schedule);
  config.Seed = 5;
  return config;
}

TEST(SimRateControl, ScheduleParsesOrIsRefused) {
  const auto good = ParseRateSchedule("0:100,30:400,60.5:0");
  ASSERT_TRUE(good) << good.Message();
  ASSERT_EQ(good.Value().size(), 3u);
  EXPECT_EQ(good.Value()[1].FromSec, 30);
  EXPECT_EQ(good.Value()[1].Cps, 400);
  EXPECT_EQ(good.Value()[2].FromSec, 60.5);
  // Refused: empty text, a point without a rate, times going back or repeated, a negative time or
  // rate, 1e9 cps, non-numbers and a trailing comma, while a rate of 0 and a fractional time pass.
  for (const char* bad : {"", "0:100,30", "30:100,10:5", "0:100,0:200", "-1:5", "0:-3", "0:1e9", "a:b", "0:100,"})
    EXPECT_FALSE(ParseRateSchedule(bad)) << bad;
}

TEST(SimRateControl, SteadyPulsesOfOneLineFollowTheScheduleSecondBySecond) {
  // Rate 10 from 0 s, 100 from 3 s, none from 5 s, and 10 again from 6 s.
  TAnalyser analyser(SteadyLine({{0, 10}, {3, 100}, {5, 0}, {6, 10}}));
  analyser.Receive("G");
  const auto first = EventsPerSecond(analyser, 4);
  // A pause does not move the schedule: it runs on acquisition seconds.
  analyser.Receive("R");
  // While stopped, five seconds pass with no bytes sent and the schedule clock stands still, so
  // the second run starts at acquisition second 4.
  EXPECT_EQ(analyser.Advance(5.0), "");
  analyser.Receive("G");
  const auto second = EventsPerSecond(analyser, 4);
  // Seconds 0 to 3 come from the first run and 4 to 7 from the second; the one-event margin lets a
  // pulse fall on either side of a second's boundary.
  const std::vector<uint64_t> expected = {10, 10, 10, 100, 100, 0, 10, 10};
  std::vector<uint64_t> got = first;
  got.insert(got.end(), second.begin(), second.end());
  ASSERT_EQ(got.size(), expected.size());
  for (size_t s = 0; s < got.size(); ++s)
    EXPECT_NEAR(static_cast<double>(got[s]), static_cast<double>(expected[s]), 1.0) << "second " << s;
  EXPECT_EQ(analyser.Tally().EventsTotal, analyser.Tally().PulsesTotal) << "evenly spaced: no pile-up";
  EXPECT_EQ(analyser.Tally().EventsTotal, std::accumulate(got.begin(), got.end(), uint64_t{0}));
  // Every event is the line's photopeak: one narrow group of channels.
  const double channel = analyser.ChannelOf(661.657);
  for (int c = 0; c < 4096; ++c)
    if (analyser.Tally().Events[c] > 0)
      EXPECT_NEAR(c, channel, 0.2 * channel) << "channel " << c;
}

TEST(SimRateControl, SetRateHoldsUntilTheScheduleMovesOn) {
  // 20 cps until 4 s, then 50.
  TAnalyser analyser(SteadyLine({{0, 20}, {4, 50}}));
  analyser.Receive("G");
  EventsPerSecond(analyser, 1);
  // Set at acquisition second 1, 200 cps takes over at once; counts[0..3] cover seconds 1 to 4,
  // and at 4 the schedule's next point replaces it.
  analyser.SetRate(200);
  EXPECT_EQ(analyser.RateCps(), 200);
  const auto counts = EventsPerSecond(analyser, 4);
  EXPECT_NEAR(static_cast<double>(counts[0]), 200, 1);
  EXPECT_NEAR(static_cast<double>(counts[2]), 200, 1);
  EXPECT_NEAR(static_cast<double>(counts[3]), 50, 1) << "the schedule's point at 4 s takes over";
}

TEST(SimRateControl, OutputChangesAreCountedWithTheirAcquisitionTimes) {
  TAnalyser analyser(SteadyLine({{0, 1}}));
  analyser.Receive("G");
  analyser.Advance(2.5);
  analyser.Receive("ZZ"); // a repeat changes nothing
  analyser.Advance(1.0);
  // At 3.5 s z turns alarm0 off and W turns alarm1 on, giving alarm0 two changes and alarm1 one.
  analyser.Receive("zW");
  const auto& out0 = analyser.OutputHistory(0);
  EXPECT_EQ(out0.On, 1u);
  EXPECT_EQ(out0.Off, 1u);
  ASSERT_EQ(out0.Changes.size(), 2u);
  EXPECT_NEAR(out0.Changes[0].first, 2.5, 1e-9);
  EXPECT_TRUE(out0.Changes[0].second);
  EXPECT_NEAR(out0.Changes[1].first, 3.5, 1e-9);
  EXPECT_EQ(analyser.OutputHistory(1).On, 1u);
  const std::string state = analyser.StateText();
  // Changes are written as time:state pairs joined by ';'.
  EXPECT_NE(state.find("alarm0_on=1\nalarm0_off=1\nalarm0_changes=2.5:1;3.5:0\n"), std::string::npos) << state;
  EXPECT_NE(state.find("alarm1_on=1\nalarm1_off=0\nalarm1_changes=3.5:1\n"), std::string::npos) << state;
}

TEST(SimRateControl, ProgramTakesRatesFromItsControlPipe) {
  namespace fs = std::filesystem;
  const fs::path dir = test::FreshDir("zelk_sim_control");
  const fs::path pipe = dir / "control";
  test::TSimProcess sim;
  // The schedule starts at 5 cps, so rate_cps=300 can only come from the control pipe.
  test::Start(sim, {"--seed", "2", "--speed", "20", "--steady", "--single-line", "661.657", "--rate-schedule", "0:5",
                    "--control", pipe.string(), "--state", (dir / "state.txt").string()});
  const std::string device = test::DevicePath(sim);
  ASSERT_FALSE(device.empty());
  const int fd = test::OpenDevice(device);
  ASSERT_GE(fd, 0);
  // The pipe is checked only after the device path has been printed.
  ASSERT_TRUE(fs::exists(pipe));
  {
    std::ofstream control(pipe);
    control << "rate 300\n";
  }
  // Polls the state file every 10 ms for up to 10 s until the new rate shows.
  const auto deadline = test::Clock::now() + std::chrono::seconds(10);
  while (test::ReadFile(dir / "state.txt").find("rate_cps=300\n") == std::string::npos && test::Clock::now() < deadline)
    usleep(10000);
  EXPECT_NE(test::ReadFile(dir / "state.txt").find("rate_cps=300\n"), std::string::npos);
  close(fd);
  // Kill sends SIGKILL, reaps the child and closes its output pipe.
  sim.Kill();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

} // namespace
} // namespace zelk::sim
