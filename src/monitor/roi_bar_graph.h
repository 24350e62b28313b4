#pragma once
// The "ROI Bar Graph": five bars, each the rate of its ROI as the alarms compute it (over the graph's own
// response time) beside that ROI's rate in the loaded background spectrum. A bar above "Alarm at" n times its
// background turns red; with "Latch" it stays red until its "Reset Alarm"; with "Audible" a red bar beeps at
// every update.
#include <array>
#include <span>
#include <string>
#include <vector>

#include "monitor/alarms.h"
#include "roi/roi_set.h"

namespace zelk::monitor {

inline constexpr int kBars = 5;
inline constexpr char kNoBar[] = "None";

struct TBarSettings {
  int Choice = 0;          // entry of the bar's list: "Overall", the ROI names, "None" last
  double AlarmFactor = 2;  // "Alarm at" n "x bkgd"
};
struct TBarGraphSettings {
  std::array<TBarSettings, kBars> Bars{};
  int ResponseUpdates = 4;
  bool Audible = false;
  bool Latch = false;
  bool FullDisplay = true; // "Full Display" (462 x 452), else "Mini Display" (310 x 152)
};
struct TBarGraphState {
  std::array<bool, kBars> Red{};
};
struct TBarView {
  std::string Name;
  bool None = false; // "None" chosen: the bar is empty
  double RateCpm = 0;
  double BackgroundCpm = 0; // "Background ="
  bool Red = false;         // its texts red, its "Reset Alarm" shown
};

// The bars' list: the alarm ROI list and "None".
std::vector<std::string> BarChoices(const std::vector<std::string>& roiNames);
// Bar k preselects entry k - 1 (the last when the list is shorter).
void PreselectBars(TBarGraphSettings& settings, const std::vector<std::string>& roiNames);

struct TBarGraphInput {
  const TAlarmState* Alarms = nullptr;
  int ChannelCount = core::kMaxChannels;
  const roi::TRoiSet* Set = nullptr;
  const std::vector<std::string>* RoiNames = nullptr;
  std::span<const double> Background;  // counts of the loaded background spectrum
  double BackgroundSeconds = 0;        // its counting time; none or 0: no background rate, no alarm
};
// The bars now; a bar above its alarm level turns (and with Latch stays) red. beep: a red bar and "Audible".
std::array<TBarView, kBars> UpdateBarGraph(const TBarGraphSettings& settings, TBarGraphState& state,
                                           const TBarGraphInput& input, bool* beep);
// "Reset Alarm" of bar k (1..5).
void ResetBarAlarm(TBarGraphState& state, int bar);

} // namespace zelk::monitor
