/*
 * Turns a requested high-voltage change into the seconds it takes and the sentence the ramp window
 * shows, and formats the countdown line.
 */
#include "script/hv_ramp.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::script {

THvRampPlan PlanHvRamp(double fromV, const std::string& toText, bool rampHv, int rampValue) {
  // A target that does not parse counts as 0 V for the direction and the duration, while the
  // message still quotes toText as typed.
  const double toV = files::ParseReal(toText).value_or(0.0);
  const double delta = toV - fromV;
  THvRampPlan plan;
  const std::string direction = toV < fromV ? "V down to " : "V to ";
  const std::string from = files::FormatGeneral(fromV, 4);
  if (rampHv) {
    // For example, rampValue 10 and a change from 0 to 1000 V give |10 × 1000| / 100 = 100 s;
    // nearbyint rounds in the current rounding mode, which by default sends 2.5 to 2.
    plan.DurationSec = static_cast<int>(std::nearbyint(std::fabs(rampValue * delta) / 100.0));
    plan.Message = "Ramping high voltage from " + from + direction + toText + "V at " + std::to_string(rampValue) +
                   " seconds per 100 volts. This will take approximately " + std::to_string(plan.DurationSec) +
                   " seconds to complete.";
  } else {
    plan.DurationSec = 4;
    plan.Message = "Changing high voltage from " + from + direction + toText +
                   "V. This will take approximately 4 seconds to complete.";
  }
  return plan;
}

std::string RampTimeLine(int durationSec, int progress) {
  // The result is clamped at zero, so a progress past D still reads "0 seconds to go".
  return std::to_string(std::max(durationSec - progress, 0)) + " seconds to go";
}

}  // namespace zelk::script
