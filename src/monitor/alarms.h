#pragma once
// Rate and delta alarms on slot 1's counts. Once per display update of slot 1 the counts of that update join
// an eight-update history; each alarm's ROI rate (cpm) is taken over the newest 2, 4 or 8 updates, weighted
// by their lengths (at one second per update: the sum times 30, 15 or 7.5). Gross alarms watch a rate above a
// threshold, delta alarms a rise within N updates. Alarms append to the alarm log and switch the analyser's
// two outputs; the caller sends the switches (to MCA 1) in the order given.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "monitor/alarm_settings.h"
#include "roi/roi_set.h"

namespace zelk::monitor {

inline constexpr int kUpdateHistory = 8;
inline constexpr int kDeltaHistory = 9;
inline constexpr int kEvaluationCountMax = 10;
// Delta alarms need this many evaluations since start or since an edit before they may fire.
inline constexpr int kDeltaWarmUp = 8;
inline constexpr char kOverall[] = "Overall";

// The ROI an alarm row watches, resolved against the loaded ROI set.
struct TAlarmRoi {
  bool Usable = true;    // false: its entry names no ROI of the loaded set, or the ROI has no numeric channels
  bool Overall = true;   // every channel
  int Start = 0, End = 0; // inclusive channels when not Overall
  std::string_view Name = kOverall; // for the log; must outlive the evaluation
};
using TAlarmRois = std::array<TAlarmRoi, kAlarmRows>;

// The ROI list of the settings window: "Overall", then the names of the set's ROIs (at most 49; an ROI
// without a name is listed as "ROI n").
std::vector<std::string> AlarmRoiList(const roi::TRoiSet& set);
// Each row's ROI after the list was rebuilt: a row keeps its choice while the entry it named is still listed;
// otherwise row k takes entry k - 1, or the last entry when the list is shorter. previousNames: the list the
// choices were made in (empty the first time).
std::array<int, kAlarmRows> RebuildRoiChoices(const std::array<int, kAlarmRows>& choices,
                                              const std::vector<std::string>& previousNames,
                                              const std::vector<std::string>& names, bool keepChoices);
// Resolves each row's choice against the set: entry i > 0 is the set's place i. names: the list shown.
TAlarmRois ResolveAlarmRois(const TAlarmSettings& settings, const std::vector<std::string>& names,
                            const roi::TRoiSet& set);

// One switch of an analyser output; the caller sends them in order.
struct TOutputSwitch {
  int Output = 0;
  bool On = false;
};
struct TOutputSwitches {
  std::array<TOutputSwitch, 4 * kAlarmRows> Items{};
  int Count = 0;
  void Add(int output, bool on) {
    if (Count < static_cast<int>(Items.size()))
      Items[static_cast<std::size_t>(Count++)] = {output, on};
  }
  std::span<const TOutputSwitch> View() const { return {Items.data(), static_cast<std::size_t>(Count)}; }
};

struct TAlarmState {
  // The last eight per-update count arrays of slot 1 in a ring (UpdateAt gives them newest first) and each
  // update's length in seconds; entries not yet filled count as one second of nothing. The ring keeps one
  // entry more, the one that has just left an eight-update window.
  std::array<std::array<double, core::kMaxChannels>, kUpdateHistory + 1> UpdateHistory{};
  std::array<double, kUpdateHistory + 1> UpdateSeconds{1, 1, 1, 1, 1, 1, 1, 1, 1};
  int NewestIndex = 0;
  long long Pushes = 0;
  std::array<double, core::kMaxChannels> WindowCounts{}; // counts per channel over the response time
  std::array<double, core::kMaxChannels> ChannelRate{};  // cpm per channel over the response time
  // WindowCounts summed up to each channel (WindowSums[c] = channels 0..c-1): ROI rates from it are exact
  // sums of whole counts.
  std::array<double, core::kMaxChannels + 1> WindowSums{};
  double WindowSeconds = 4;
  // What WindowCounts was last computed for: it follows each single push by adding the newest entry and
  // taking away the one that left, and is summed afresh after any other change.
  int WindowUpdates = 0;
  int WindowChannels = 0;
  long long WindowPushes = -1;
  std::array<bool, kGrossAlarms> GrossActive{};
  std::array<bool, kDeltaAlarms> DeltaActive{};
  bool AnyActive = false;
  std::array<std::array<long long, kDeltaHistory>, kDeltaAlarms> DeltaHistory{}; // newest first
  int EvaluationCount = 0;
  std::array<bool, kAlarmRows> RoiUnusableLogged{}; // "skipped" said once until the ROI is usable again
  std::vector<std::string> Log;

  const std::array<double, core::kMaxChannels>& UpdateAt(int age) const; // 0 = newest
  double SecondsAt(int age) const;
};
std::unique_ptr<TAlarmState> NewAlarmState();

// Slot 1's counts of one display update (an update without counts is an entry of zeros) and its length.
void PushUpdate(TAlarmState& state, std::span<const double> counts, double seconds);
// The rate (cpm) over the newest `updates` entries of channels start..end (inclusive), without changing the
// state's own response-time sums (the ROI bar graph's own response time).
double HistoryRate(const TAlarmState& state, int updates, int start, int end);

struct TAlarmInput {
  const TAlarmRois* Rois = nullptr;
  int ChannelCount = core::kMaxChannels;
  bool StartingUp = false;
  bool Silenced = false;                   // "Silence Alarm"
  std::function<std::string()> Now;        // the date-time text of a log line; called only for a new line
};
struct TAlarmOutcome {
  TOutputSwitches Switches;
  bool LogChanged = false;
  bool Beep = false;       // any alarm active, "Visual and Audible Alarms" and not silenced
  bool ShowWindow = false; // any alarm active: the alarm window shows, red
};
// One evaluation on the history as it stands (PushUpdate first): rates, gross alarms, delta alarms. Changes
// nothing it does not report, allocates nothing unless a log line is written.
TAlarmOutcome EvaluateAlarms(TAlarmState& state, const TAlarmSettings& settings, const TAlarmInput& input);
// The rate of a resolved ROI over the response time the last evaluation used.
double RoiRate(const TAlarmState& state, const TAlarmRoi& roi, int channelCount);

// "&Acknowledge": delta alarms cleared; each output off, then on again when in use and attached to an active
// gross alarm; the log line.
TOutputSwitches AcknowledgeAlarms(TAlarmState& state, const TAlarmSettings& settings, const std::string& nowText);
// "Clear": every active flag and the log cleared; the outputs in use switched off.
TOutputSwitches ClearAlarms(TAlarmState& state, const TAlarmSettings& settings);

// Changes from the settings window; each gives the switches it needs.
// Gross (row 1..5) or delta (row 6..10) alarm on or off: off clears its flag and switches off every output
// attached to it; on switches on the attached outputs in use while it is active. A delta alarm switched on
// starts its warm-up again.
TOutputSwitches SetAlarmEnabled(TAlarmState& state, TAlarmSettings& settings, int row, bool on);
// An output's use box or its alarm row: the output off, then on when in use and its alarm is active.
TOutputSwitches SetOutputInUse(TAlarmState& state, TAlarmSettings& settings, int output, bool inUse);
TOutputSwitches SetOutputRow(TAlarmState& state, TAlarmSettings& settings, int output, int row);
// A delta threshold edit, "Enable Alarms" switched on, or another ROI for a delta alarm: delta alarms wait
// for eight evaluations again.
void RestartDeltaWarmUp(TAlarmState& state);
// Whether a row's alarm is active.
bool RowActive(const TAlarmState& state, int row);

} // namespace zelk::monitor
