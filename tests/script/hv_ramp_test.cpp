/*
 * Checks that the high-voltage plan gives the expected duration and message for rising, falling
 * and unchanged voltages, with and without ramping, and that the countdown line never goes below
 * zero.
 */
#include "script/hv_ramp.h"

#include <gtest/gtest.h>

namespace zelk::script {
namespace {

// Each case holds the present voltage, the target as typed, whether to ramp, the seconds per 100
// V, and the expected duration and message; a null message checks the duration only.
TEST(HvRamp, DurationAndMessageFollowDirectionAndRamping) {
  const struct {
    double from;
    const char* to;
    bool ramp;
    int value;
    int duration;
    const char* message;
  } cases[] = {
      {500, "700", true, 10, 20,
       "Ramping high voltage from 500V to 700V at 10 seconds per 100 volts. This will take approximately 20 seconds "
       "to complete."},
      {700, "500", false, 10, 4,
       "Changing high voltage from 700V down to 500V. This will take approximately 4 seconds to complete."},
      {800, "800", true, 6, 0,
       "Ramping high voltage from 800V to 800V at 6 seconds per 100 volts. This will take approximately 0 seconds to "
       "complete."},
      // 6 x 25 / 100 = 1.5 rounds to the even 2; 6 x 75 / 100 = 4.5 rounds to the even 4.
      {0, "25", true, 6, 2, nullptr},
      {0, "75", true, 6, 4, nullptr},
      {1234.5678, "0", true, 219, 2704, nullptr},
  };
  // For example, 1234.5678 V to 0 at 219 s per 100 V gives 219 × 1234.5678 / 100 = 2703.7, rounded
  // to 2704.
  for (const auto& c : cases) {
    const auto plan = PlanHvRamp(c.from, c.to, c.ramp, c.value);
    EXPECT_EQ(plan.DurationSec, c.duration) << c.from << " -> " << c.to;
    if (c.message) {
      EXPECT_EQ(plan.Message, c.message);
    }
  }
  // The starting voltage is rounded in the message: 1234.5678 shows as 1235V.
  EXPECT_NE(PlanHvRamp(1234.5678, "0", true, 6).Message.find("from 1235V down to 0V"), std::string::npos);
}

TEST(HvRamp, TimeLineCountsDownToZero) {
  EXPECT_EQ(RampTimeLine(20, 0), "20 seconds to go");
  EXPECT_EQ(RampTimeLine(20, 1), "19 seconds to go");
  EXPECT_EQ(RampTimeLine(20, 20), "0 seconds to go") << "the last tick";
  EXPECT_EQ(RampTimeLine(0, 0), "0 seconds to go") << "a zero-second change when the window opens";
  // Time past the total still reads zero rather than a negative count.
  EXPECT_EQ(RampTimeLine(0, 1), "0 seconds to go");
}

}  // namespace
}  // namespace zelk::script
