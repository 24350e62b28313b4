// Background gain stabilisation: the sums either side of the target channel, the decision and its debug
// texts, the every-tenth-run gate, the statistics, and the settings' bounds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "core/ini_file.h"
#include "monitor/gain_stabilisation.h"

namespace zelk::monitor {
namespace {

using Counts = std::array<std::int64_t, 4096>;

// `low` counts spread over the W+1 channels below T, `high` over the W+1 above; T itself gets a large count
// that must be in neither sum.
Counts Around(int target, int plusMinus, std::int64_t low, std::int64_t high) {
  Counts c{};
  const int n = plusMinus + 1;
  for (int i = 0; i < n; ++i) {
    c[static_cast<std::size_t>(target - 1 - i)] = low / n + (i < low % n ? 1 : 0);
    c[static_cast<std::size_t>(target + 1 + i)] = high / n + (i < high % n ? 1 : 0);
  }
  c[static_cast<std::size_t>(target)] = 1000000;
  return c;
}

TEST(GainStabilisationTest, SumsCoverTheWPlusOneChannelsEitherSideAndNotTheTarget) {
  Counts c{};
  for (int ch = 0; ch < 4096; ++ch)
    c[static_cast<std::size_t>(ch)] = ch; // a count that names its channel
  const TStabSums s = StabilisationSums(c, 4096, 2554, 50);
  std::int64_t low = 0, high = 0;
  for (int ch = 2503; ch <= 2553; ++ch)
    low += ch;
  for (int ch = 2555; ch <= 2605; ++ch)
    high += ch;
  EXPECT_EQ(s.Low, low);
  EXPECT_EQ(s.High, high);
}

TEST(GainStabilisationTest, SumsAreClippedToTheSpectrumsChannels) {
  Counts c{};
  c.fill(1);
  // The default target 2554 lies beyond a 1024-channel spectrum: nothing of the stale upper channels counts.
  EXPECT_EQ(StabilisationSums(c, 1024, 2554, 50).Low, 0);
  EXPECT_EQ(StabilisationSums(c, 1024, 2554, 50).High, 0);
  // Near either end only the channels that exist count.
  EXPECT_EQ(StabilisationSums(c, 1024, 1020, 50).High, 3);  // 1021..1023
  EXPECT_EQ(StabilisationSums(c, 1024, 3, 50).Low, 3);      // 0..2
}

TEST(GainStabilisationTest, DecisionsAndTheirTexts) {
  struct Case {
    std::int64_t low, high;
    bool tested;
    int step;
    const char* imbalance;
    const char* action;
  };
  const Case cases[] = {
      {2500, 2600, true, 0, "1.961", "FG1 Stays put"},
      {2500, 2500, false, 0, "", ""}, // a sum of exactly S makes no test
      {2400, 2700, true, -1, "5.882", "MCA1 Down, 0.500 to 0.496"},
      {2700, 2400, true, 1, "-5.882", "MCA1 Up, 0.500 to 0.504"},
  };
  const TGainStabSettings settings; // T 2554, W 50, S 5000, I 2
  for (const Case& k : cases) {
    const Counts c = Around(2554, 50, k.low, k.high);
    const TStabDecision d = StabilisationTest(1, c, 4096, 127, settings);
    SCOPED_TRACE(std::to_string(k.low) + "/" + std::to_string(k.high));
    EXPECT_EQ(d.SumsText, "SUMs1 " + std::to_string(k.low) + "\t" + std::to_string(k.high));
    EXPECT_EQ(d.Tested, k.tested);
    EXPECT_EQ(d.Step, k.step);
    EXPECT_EQ(d.NewPosition, 127 + k.step);
    EXPECT_EQ(d.ImbalanceText, k.imbalance);
    EXPECT_EQ(d.ActionText, k.action);
  }
}

TEST(GainStabilisationTest, SlotTwoTextsAndStepsAtTheLimitsStayInRange) {
  const TGainStabSettings settings;
  const TStabDecision up = StabilisationTest(2, Around(2554, 50, 4000, 1100), 4096, 255, settings);
  EXPECT_EQ(up.SumsText, "SUMs2 4000\t1100");
  EXPECT_EQ(up.ActionText, "MCA2 Up, 1.000 to 1.000");
  EXPECT_EQ(up.NewPosition, 255);
  const TStabDecision down = StabilisationTest(2, Around(2554, 50, 1100, 4000), 4096, 0, settings);
  EXPECT_EQ(down.ActionText, "MCA2 Down, 0.004 to 0.004");
  EXPECT_EQ(down.NewPosition, 0);
  EXPECT_EQ(StabilisationTest(2, Around(2554, 50, 2550, 2550), 4096, 9, settings).ActionText, "FG2 Stays put");
}

TEST(GainStabilisationTest, StatisticsCountTestsAndWidenByAdjustmentsOnly) {
  TStabStats stats;
  ResetStabStats(stats, 127);
  EXPECT_EQ(stats, (TStabStats{0.5, 0.5, 0, 0}));
  const TGainStabSettings settings;
  RecordStabTest(stats, StabilisationTest(1, Around(2554, 50, 2500, 2500), 4096, 127, settings)); // no test
  RecordStabTest(stats, StabilisationTest(1, Around(2554, 50, 2500, 2600), 4096, 127, settings)); // stays
  RecordStabTest(stats, StabilisationTest(1, Around(2554, 50, 2400, 2700), 4096, 127, settings)); // down
  RecordStabTest(stats, StabilisationTest(1, Around(2554, 50, 2700, 2400), 4096, 130, settings)); // up
  EXPECT_EQ(stats.TestCount, 3);
  EXPECT_EQ(stats.AdjustmentCount, 2);
  EXPECT_DOUBLE_EQ(stats.MinStabFactor, 127.0 / 256);
  EXPECT_DOUBLE_EQ(stats.MaxStabFactor, 132.0 / 256);
}

TEST(GainStabilisationTest, GateTestsOnTheTenthRunAfterAClearAndEveryTenthAfter) {
  TStabGate gate;
  std::vector<int> tested;
  for (int run = 1; run <= 30; ++run) {
    if (run == 15)
      ResetStabGate(gate); // a clear between runs 14 and 15
    if (StabilisationGate(gate, true, false, run, 0))
      tested.push_back(run);
  }
  EXPECT_EQ(tested, (std::vector<int>{10, 24}));

  TStabGate off;
  for (int run = 1; run <= 20; ++run)
    EXPECT_FALSE(StabilisationGate(off, false, false, run, 0)) << "without AutoStab";
}

TEST(GainStabilisationTest, RadNetGateIgnoresAutoStabAndRunsOnlyInsideTheWindow) {
  // Preset 60: runs count only while 0 < elapsed < 49.
  TStabGate gate;
  std::vector<int> tested;
  for (int elapsed = 0; elapsed <= 60; ++elapsed)
    if (StabilisationGate(gate, false, true, elapsed, 60))
      tested.push_back(elapsed);
  EXPECT_EQ(tested, (std::vector<int>{10, 20, 30, 40}));
}

TEST(GainStabilisationTest, SettingsOutOfRangeTakeTheirDefaultsAndAreRefusedByTheSetup) {
  core::TSettingsValues values;
  values.GSTartgetChn = 5000;
  values.GSImbal = -1;
  EXPECT_EQ(GainStabSettingsOf(values), TGainStabSettings{});
  EXPECT_FALSE(CheckGainStabSettings({false, 4096, 50, 5000, 2}).empty());
  EXPECT_FALSE(CheckGainStabSettings({false, 10, 50, -1, 2}).empty());
  EXPECT_TRUE(CheckGainStabSettings({false, 0, 0, 0, 0}).empty());
}

} // namespace
} // namespace zelk::monitor
