// The simulator's gain schedule: its text form, the factor it gives at a time, and the factor acting on the
// pulse heights together with the fine gain the workstation sends.
#include <gtest/gtest.h>

#include <string>

#include "sim_analyser.h"

namespace zelk::sim {
namespace {

TEST(SimGainSchedule, ParsedAndInterpolatedLinearlyBetweenItsPoints) {
  const auto schedule = ParseGainSchedule("0:1,300:1.03,600:1.03");
  ASSERT_TRUE(schedule) << schedule.Message();
  const std::pair<double, double> cases[] = {{-5, 1}, {0, 1}, {150, 1.015}, {300, 1.03}, {450, 1.03}, {9000, 1.03}};
  for (const auto& [t, factor] : cases)
    EXPECT_NEAR(GainFactorAt(schedule.Value(), t), factor, 1e-12) << t;
  EXPECT_EQ(GainFactorAt({}, 100), 1.0);
  for (const char* bad : {"", "0:1,0:2", "10:1,5:2", "0:0", "0:1,x:2", "0:1;300:2", "0:1e300"})
    EXPECT_FALSE(ParseGainSchedule(bad)) << bad;
}

TEST(SimGainSchedule, TheFactorAndTheFineGainBothMoveTheChannel) {
  TSimConfig config;
  config.Seed = 3;
  config.GainSchedule = ParseGainSchedule("0:1,100:1.02").Value();
  TAnalyser analyser(config);
  const double start = analyser.ChannelOf(661.657);
  ASSERT_GT(start, 0);
  analyser.Advance(100);
  EXPECT_NEAR(analyser.ChannelOf(661.657) / start, 1.02, 1e-3);
  EXPECT_NE(analyser.StateText().find("gain_factor=1.0200\n"), std::string::npos);
  // One fine-gain step down (127 -> 126) takes back 1/128 of it.
  analyser.Receive(std::string("F") + static_cast<char>(126));
  EXPECT_NEAR(analyser.ChannelOf(661.657) / start, 1.02 * 127 / 128, 1e-3);
}

} // namespace
} // namespace zelk::sim
