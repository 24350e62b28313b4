#pragma once
// The high-voltage change that the "High Voltage Ramp" window announces and counts down.
#include <string>

namespace zelk::script {

struct THvRampPlan {
  int DurationSec = 4;  // D: the seconds the change takes
  std::string Message;  // the sentence the window shows
};

// fromV: the HV last set on the slot; toText: the new HV as typed in the HV field; rampValue: seconds
// per 100 V (used only when rampHv). D = |rampValue x (to - from)| / 100 rounded half to even, else 4.
THvRampPlan PlanHvRamp(double fromV, const std::string& toText, bool rampHv, int rampValue);

// The time line while counting: (D - progress) + " seconds to go", never below 0 (a zero-second change shows
// "0 seconds to go" until its first tick; "COMPLETE!" follows a second after the last tick).
std::string RampTimeLine(int durationSec, int progress);

}  // namespace zelk::script
