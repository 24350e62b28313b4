// The ROI bar graph: each bar's rate from the alarm history over the graph's own response time, its
// background from the loaded background spectrum, and its alarm with and without "Latch".
#include <gtest/gtest.h>

#include "monitor/roi_bar_graph.h"

namespace zelk::monitor {
namespace {

TEST(RoiBarGraphTest, BarsShowRatesAgainstTheirBackgroundAndLatchTheirAlarm) {
  auto alarms = NewAlarmState();
  roi::TRoiSet set;
  set.Rois[0] = {"1", "Cs-137", "10", "19", "", "", "", ""};
  const std::vector<std::string> names = AlarmRoiList(set);
  TBarGraphSettings settings;
  PreselectBars(settings, names);
  EXPECT_EQ(settings.Bars[0].Choice, 0);
  EXPECT_EQ(settings.Bars[1].Choice, 1);
  EXPECT_EQ(settings.Bars[2].Choice, 2) << "\"None\" once the list runs out";
  settings.ResponseUpdates = 2;
  settings.Bars[1].AlarmFactor = 3;
  // Background: 1 count per channel in 60 s: Cs-137 (10 channels) 10 cpm, overall 4096 cpm.
  std::vector<double> background(core::kMaxChannels, 1.0);
  TBarGraphInput input{alarms.get(), core::kMaxChannels, &set, &names, background, 60};
  std::array<double, core::kMaxChannels> counts{};
  const auto update = [&](double inRoi) {
    counts.fill(0);
    counts[15] = inRoi;
    PushUpdate(*alarms, counts, 1);
  };
  TBarGraphState state;
  bool beep = true;

  update(0.5);
  update(0.5); // 30 cpm in Cs-137: exactly 3 x 10, not above
  auto bars = UpdateBarGraph(settings, state, input, &beep);
  EXPECT_EQ(bars[1].Name, "Cs-137");
  EXPECT_DOUBLE_EQ(bars[1].RateCpm, 30);
  EXPECT_DOUBLE_EQ(bars[1].BackgroundCpm, 10);
  EXPECT_DOUBLE_EQ(bars[0].BackgroundCpm, 4096);
  EXPECT_FALSE(bars[1].Red);
  EXPECT_TRUE(bars[2].None);
  EXPECT_FALSE(beep);

  settings.Audible = true;
  update(2); // (0.5 + 2) x 30 = 75 cpm
  bars = UpdateBarGraph(settings, state, input, &beep);
  EXPECT_TRUE(bars[1].Red);
  EXPECT_TRUE(beep);
  update(0);
  update(0);
  EXPECT_FALSE(UpdateBarGraph(settings, state, input, &beep)[1].Red) << "without Latch the bar follows the rate";

  settings.Latch = true;
  update(5);
  EXPECT_TRUE(UpdateBarGraph(settings, state, input, &beep)[1].Red);
  update(0);
  update(0);
  EXPECT_TRUE(UpdateBarGraph(settings, state, input, &beep)[1].Red) << "held by Latch";
  ResetBarAlarm(state, 2);
  EXPECT_FALSE(UpdateBarGraph(settings, state, input, &beep)[1].Red);

  // A background without a counting time gives no background rate and no alarm (never a division by 0).
  input.BackgroundSeconds = 0;
  update(50);
  bars = UpdateBarGraph(settings, state, input, &beep);
  EXPECT_EQ(bars[1].BackgroundCpm, 0);
  EXPECT_FALSE(bars[1].Red);
}

} // namespace
} // namespace zelk::monitor
