/*
 * Evaluates the rate alarms once per update. PushUpdate keeps each update's per-channel counts and
 * seconds in a ring. EvaluateAlarms sums the newest ResponseUpdates of them into a window of
 * per-channel totals and prefix sums, so each row's ROI rate in cpm is one subtraction. Gross rows
 * rise and fall with the rate against their threshold; delta rows latch on a rise over N
 * evaluations until acknowledged, cleared or disabled. Each change of state appends to the state's
 * log and returns on/off commands for the outputs attached to that row. AlarmRoiList,
 * RebuildRoiChoices and ResolveAlarmRois turn the ROI set into per-row channel ranges.
 */
#include "monitor/alarms.h"

#include <algorithm>
#include <cmath>

namespace zelk::monitor {

namespace {

std::size_t Index(int oneBased) {
  return static_cast<std::size_t>(oneBased - 1);
}

// Nearest integer, halves to the even neighbour; a value beyond the integers' range is held at its edge.
long long RoundHalfEven(double value) {
  if (!std::isfinite(value))
    return 0;
  constexpr double kLimit = 9.0e18;
  // An exact half goes to the even neighbour: 2.5 gives 2*round(1.25) = 2, 3.5 gives 4, -2.5 gives
  // -2; 2.6 gives 3. The 9.0e18 clamp stays below the largest long long, so the cast always
  // converts.
  const double rounded = value - std::floor(value) == 0.5 ? 2.0 * std::round(value / 2.0) : std::round(value);
  return static_cast<long long>(std::clamp(rounded, -kLimit, kLimit));
}

// Adds an on or off for each output attached to row; with inUseOnly, outputs not in use are left
// out.
void SwitchAttached(TOutputSwitches& switches, const TAlarmSettings& settings, int row, bool on, bool inUseOnly) {
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    if (settings.OutputRow[i] == row && (!inUseOnly || settings.OutputInUse[i]))
      switches.Add(o, on);
  }
}

std::string RowName(int row) {
  // Rows 1..5 name gross alarms and 6..10 delta alarms, e.g. row 7 gives "Delta Alarm 2".
  return row <= kGrossAlarms ? "Gross Alarm " + std::to_string(row) : "Delta Alarm " + std::to_string(row - kGrossAlarms);
}

// An unusable ROI skips its alarm; the log says so once, until the ROI can be used again.
bool RoiUsable(TAlarmState& state, const TAlarmInput& input, int row, TAlarmOutcome& outcome) {
  const TAlarmRoi& roi = (*input.Rois)[Index(row)];
  bool& logged = state.RoiUnusableLogged[Index(row)];
  if (roi.Usable) {
    // Clearing the flag once the ROI is usable lets a later loss be logged again.
    logged = false;
    return true;
  }
  if (!logged) {
    logged = true;
    state.Log.push_back(RowName(row) + " skipped: its ROI \"" + std::string(roi.Name) +
                        "\" has no channels in the loaded ROI set at " + input.Now());
    outcome.LogChanged = true;
  }
  return false;
}

// Sums whose every term is a whole count are exact in any order, so the window may follow the history by
// one addition and one subtraction per channel, and the running sums may run in two halves.
void ComputeWindow(TAlarmState& state, int updates, int channelCount) {
  // The ring keeps kUpdateHistory + 1 slots, so the update leaving an n-update window, at age n,
  // is still stored.
  const int n = std::clamp(updates, 1, kUpdateHistory);
  const int channels = std::clamp(channelCount, 0, core::kMaxChannels);
  double seconds = 0;
  for (int age = 0; age < n; ++age)
    seconds += state.SecondsAt(age);
  state.WindowSeconds = seconds;
  double* __restrict counts = state.WindowCounts.data();
  // Running totals are followed only when n and the channel count are unchanged and exactly one
  // push came since the last window. Every 256th push rebuilds from the history instead.
  const bool follows = state.WindowUpdates == n && state.WindowChannels == channels &&
                       state.WindowPushes + 1 == state.Pushes && state.Pushes % 256 != 0;
  if (follows) {
    // Adds the newest update and subtracts the one at age n that just left. With n = 4, ages 0..3
    // are in the window and age 4 leaves.
    const double* __restrict newest = state.UpdateAt(0).data();
    const double* __restrict leaving = state.UpdateAt(n).data();
    for (int c = 0; c < channels; ++c)
      counts[c] += newest[c] - leaving[c];
  } else if (state.WindowPushes != state.Pushes || state.WindowUpdates != n || state.WindowChannels != channels) {
    // Any other change rebuilds the totals from the n newest updates. With no push and no change,
    // the totals are kept as they are.
    const double* newest = state.UpdateAt(0).data();
    std::copy(newest, newest + channels, counts);
    for (int age = 1; age < n; ++age) {
      const double* __restrict entry = state.UpdateAt(age).data();
      for (int c = 0; c < channels; ++c)
        counts[c] += entry[c];
    }
    std::fill(counts + channels, counts + core::kMaxChannels, 0.0);
  }
  state.WindowUpdates = n;
  state.WindowChannels = channels;
  state.WindowPushes = state.Pushes;

  double* __restrict sums = state.WindowSums.data();
  // sums[c] is the total of channels 0..c-1, built as one running sum per half, then the first
  // half's total is added to the second. With 5 channels, half is 2 and sums[3] = c2 + (c0 + c1);
  // the odd last channel gives sums[5] = sums[4] + c4.
  const int half = channels / 2;
  double low = 0;
  double high = 0;
  sums[0] = 0;
  for (int c = 0; c < half; ++c) {
    low += counts[c];
    sums[c + 1] = low;
    high += counts[c + half];
    sums[c + half + 1] = high;
  }
  for (int c = half + 1; c <= 2 * half; ++c)
    sums[c] += low;
  if (channels % 2 != 0)
    sums[channels] = sums[channels - 1] + counts[channels - 1];
  // Entries past the channel count repeat the full total, so a range reaching beyond the channels
  // adds no counts.
  std::fill(sums + channels + 1, sums + core::kMaxChannels + 1, sums[channels]);
  // 300 counts over a 4-second window give 300 * 15 = 4500 cpm; a window without seconds gives 0.
  const double perMinute = seconds > 0 ? 60.0 / seconds : 0.0;
  double* __restrict rates = state.ChannelRate.data();
  for (int c = 0; c < core::kMaxChannels; ++c)
    rates[c] = counts[c] * perMinute;
}

} // namespace

const std::array<double, core::kMaxChannels>& TAlarmState::UpdateAt(int age) const {
  // Age 0 is NewestIndex; older updates sit at the following slots, wrapping.
  return UpdateHistory[static_cast<std::size_t>((NewestIndex + age) % (kUpdateHistory + 1))];
}

double TAlarmState::SecondsAt(int age) const {
  return UpdateSeconds[static_cast<std::size_t>((NewestIndex + age) % (kUpdateHistory + 1))];
}

std::unique_ptr<TAlarmState> NewAlarmState() {
  return std::make_unique<TAlarmState>();
}

std::vector<std::string> AlarmRoiList(const roi::TRoiSet& set) {
  std::vector<std::string> names{kOverall};
  // kOverall comes first, then at most 49 ROI names, so list index p stands for ROI place p.
  const int places = std::min(roi::RoisInUse(set), 49);
  for (int p = 1; p <= places; ++p) {
    const auto& name = set.Rois[Index(p)].Name;
    names.push_back(name.empty() ? "ROI " + std::to_string(p) : name);
  }
  return names;
}

std::array<int, kAlarmRows> RebuildRoiChoices(const std::array<int, kAlarmRows>& choices,
                                              const std::vector<std::string>& previousNames,
                                              const std::vector<std::string>& names, bool keepChoices) {
  std::array<int, kAlarmRows> rebuilt{};
  const int last = std::max(0, static_cast<int>(names.size()) - 1);
  for (int row = 1; row <= kAlarmRows; ++row) {
    const int alarm = row <= kGrossAlarms ? row : row - kGrossAlarms;
    // A row without a kept choice takes its alarm number minus one, held to the list. Alarm 1 gets
    // index 0 and alarm 3 index 2; the gross and delta rows of one number share it.
    int choice = std::min(alarm - 1, last);
    const int old = choices[Index(row)];
    // A kept choice follows its name: the same index if it still holds that name, else the name's
    // first index. Previous {Overall, A, B} with choice 2 and new {Overall, B} gives 1.
    if (keepChoices && old >= 0 && old < static_cast<int>(previousNames.size())) {
      const auto& name = previousNames[static_cast<std::size_t>(old)];
      if (old < static_cast<int>(names.size()) && names[static_cast<std::size_t>(old)] == name)
        choice = old;
      else if (const auto at = std::find(names.begin(), names.end(), name); at != names.end())
        choice = static_cast<int>(at - names.begin());
    }
    rebuilt[Index(row)] = choice;
  }
  return rebuilt;
}

TAlarmRois ResolveAlarmRois(const TAlarmSettings& settings, const std::vector<std::string>& names,
                            const roi::TRoiSet& set) {
  TAlarmRois rois{};
  const int inUse = roi::RoisInUse(set);
  for (int row = 1; row <= kAlarmRows; ++row) {
    TAlarmRoi& r = rois[Index(row)];
    const int choice = settings.RoiChoice[Index(row)];
    if (choice >= 0 && choice < static_cast<int>(names.size()))
      r.Name = names[static_cast<std::size_t>(choice)];
    // Choice 0 leaves the entry value-initialised apart from its name.
    if (choice == 0)
      continue;
    r.Overall = false;
    r.Usable = false;
    // Other choices stay unusable unless the index is listed, names an ROI in use within kMaxRois,
    // and ChannelRangeOf gives a range.
    if (choice < 0 || choice >= static_cast<int>(names.size()) || choice > inUse || choice > roi::kMaxRois)
      continue;
    if (const auto range = roi::ChannelRangeOf(set.Rois[Index(choice)])) {
      r.Usable = true;
      r.Start = range->Start;
      r.End = range->End;
    }
  }
  return rois;
}

void PushUpdate(TAlarmState& state, std::span<const double> counts, double seconds) {
  // Adding kUpdateHistory modulo kUpdateHistory + 1 steps back one slot, onto the oldest update,
  // which is overwritten.
  state.NewestIndex = (state.NewestIndex + kUpdateHistory) % (kUpdateHistory + 1);
  ++state.Pushes;
  auto& entry = state.UpdateHistory[static_cast<std::size_t>(state.NewestIndex)];
  const std::size_t n = std::min(counts.size(), entry.size());
  std::copy(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(n), entry.begin());
  std::fill(entry.begin() + static_cast<std::ptrdiff_t>(n), entry.end(), 0.0);
  // Non-positive or non-finite seconds are stored as 0, and channels past the given counts as 0.
  state.UpdateSeconds[static_cast<std::size_t>(state.NewestIndex)] = seconds > 0 && std::isfinite(seconds) ? seconds : 0;
}

// Sums straight from the n newest updates, not from ComputeWindow's window. A start past the end
// gives 0.
double HistoryRate(const TAlarmState& state, int updates, int start, int end) {
  const int n = std::clamp(updates, 1, kUpdateHistory);
  start = std::max(start, 0);
  end = std::min(end, core::kMaxChannels - 1);
  double counts = 0;
  double seconds = 0;
  for (int age = 0; age < n; ++age) {
    seconds += state.SecondsAt(age);
    const auto& entry = state.UpdateAt(age);
    for (int c = start; c <= end; ++c)
      counts += entry[static_cast<std::size_t>(c)];
  }
  return seconds > 0 ? counts * 60.0 / seconds : 0.0;
}

double RoiRate(const TAlarmState& state, const TAlarmRoi& roi, int channelCount) {
  const int channels = std::clamp(channelCount, 0, core::kMaxChannels);
  if (channels == 0 || !(state.WindowSeconds > 0))
    return 0;
  int start = 0;
  int end = channels - 1;
  if (!roi.Overall) {
    start = std::clamp(roi.Start, 0, channels - 1);
    end = std::clamp(roi.End, 0, channels - 1);
    if (end < start)
      return 0;
  }
  // Uses the last ComputeWindow's sums: channels 10..19 are sums[20] - sums[10].
  const double counts = state.WindowSums[static_cast<std::size_t>(end + 1)] - state.WindowSums[static_cast<std::size_t>(start)];
  return counts * 60.0 / state.WindowSeconds;
}

bool RowActive(const TAlarmState& state, int row) {
  if (row >= 1 && row <= kGrossAlarms)
    return state.GrossActive[Index(row)];
  if (row > kGrossAlarms && row <= kAlarmRows)
    return state.DeltaActive[Index(row - kGrossAlarms)];
  return false;
}

TAlarmOutcome EvaluateAlarms(TAlarmState& state, const TAlarmSettings& settings, const TAlarmInput& input) {
  TAlarmOutcome outcome;
  // While starting up, the rates come from the window of the last evaluation that computed one.
  if (!input.StartingUp)
    ComputeWindow(state, settings.ResponseUpdates, input.ChannelCount);

  for (int k = 1; k <= kGrossAlarms; ++k) {
    if (!settings.GrossEnable[Index(k)] || !RoiUsable(state, input, k, outcome))
      continue;
    const TAlarmRoi& roi = (*input.Rois)[Index(k)];
    const double rate = RoiRate(state, roi, input.ChannelCount);
    const double threshold = static_cast<double>(settings.GrossCpm[Index(k)]);
    bool& active = state.GrossActive[Index(k)];
    // A rate exactly at the threshold counts as below. Each crossing is logged once and switches
    // the in-use outputs attached to the row. A disabled or unusable row keeps its flag.
    if (rate > threshold && !active) {
      state.Log.push_back("Rate Alarm: " + std::string(roi.Name) + " exceeded " + GrossThresholdText(settings, k) +
                          " cpm at " + input.Now());
      active = true;
      SwitchAttached(outcome.Switches, settings, k, true, true);
      outcome.LogChanged = true;
    } else if (rate <= threshold && active) {
      state.Log.push_back("Rate Alarm Ended: " + std::string(roi.Name) + " dropped below " +
                          GrossThresholdText(settings, k) + " cpm at " + input.Now());
      active = false;
      SwitchAttached(outcome.Switches, settings, k, false, true);
      outcome.LogChanged = true;
    }
  }

  state.EvaluationCount = std::min(state.EvaluationCount + 1, kEvaluationCountMax);

  for (int k = 1; k <= kDeltaAlarms; ++k) {
    const int row = kGrossAlarms + k;
    bool& active = state.DeltaActive[Index(k)];
    // A disabled delta row is cleared and its in-use outputs switched off on every evaluation.
    if (!settings.DeltaEnable[Index(k)]) {
      active = false;
      SwitchAttached(outcome.Switches, settings, row, false, true);
      continue;
    }
    // An unusable ROI skips the row before its history shifts.
    if (!RoiUsable(state, input, row, outcome))
      continue;
    const TAlarmRoi& roi = (*input.Rois)[Index(row)];
    auto& history = state.DeltaHistory[Index(k)];
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history[0] = RoundHalfEven(RoiRate(state, roi, input.ChannelCount));
    const int n = std::clamp(settings.DeltaSec[Index(k)], kMinDeltaSec, kMaxDeltaSec);
    const long long older = history[static_cast<std::size_t>(n)];
    const double increase = static_cast<double>(history[0]) - static_cast<double>(older);
    // With DeltaSec 5, 1000 cpm five evaluations ago and 7000 now, the increase of 6000 exceeds
    // 5000 and the row latches once past warm-up. Nothing here clears a delta row.
    if (state.EvaluationCount > kDeltaWarmUp && increase > settings.DeltaCpm[Index(k)] && !active) {
      state.Log.push_back("Delta Alarm: " + std::string(roi.Name) + " increased " + DeltaThresholdText(settings, k) +
                          " cpm in " + std::to_string(n) + " sec at " + input.Now());
      state.Log.push_back("   from " + std::to_string(older) + " cpm to " + std::to_string(history[0]) + " cpm");
      active = true;
      SwitchAttached(outcome.Switches, settings, row, true, true);
      outcome.LogChanged = true;
    }
  }

  state.AnyActive = std::find(state.GrossActive.begin(), state.GrossActive.end(), true) != state.GrossActive.end() ||
                    std::find(state.DeltaActive.begin(), state.DeltaActive.end(), true) != state.DeltaActive.end();
  outcome.ShowWindow = state.AnyActive;
  // Beep needs an active alarm, both visual and audible alarms, and no silencing.
  outcome.Beep = state.AnyActive && settings.AlarmBoth && !input.Silenced;
  return outcome;
}

TOutputSwitches AcknowledgeAlarms(TAlarmState& state, const TAlarmSettings& settings, const std::string& nowText) {
  TOutputSwitches switches;
  // Only delta rows clear. Each output gets an off, then an on when it is in use and attached to a
  // still active gross row.
  state.DeltaActive.fill(false);
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    switches.Add(o, false);
    const int row = settings.OutputRow[i];
    if (settings.OutputInUse[i] && row <= kGrossAlarms && RowActive(state, row))
      switches.Add(o, true);
  }
  state.Log.push_back("Alarms acknowledged at " + nowText);
  state.AnyActive = std::find(state.GrossActive.begin(), state.GrossActive.end(), true) != state.GrossActive.end();
  return switches;
}

TOutputSwitches ClearAlarms(TAlarmState& state, const TAlarmSettings& settings) {
  TOutputSwitches switches;
  state.GrossActive.fill(false);
  state.DeltaActive.fill(false);
  state.AnyActive = false;
  // Forgetting the unusable-ROI messages lets them be logged again; only outputs in use are
  // switched off.
  state.Log.clear();
  state.RoiUnusableLogged.fill(false);
  for (int o = 0; o < kAlarmOutputs; ++o)
    if (settings.OutputInUse[static_cast<std::size_t>(o)])
      switches.Add(o, false);
  return switches;
}

TOutputSwitches SetAlarmEnabled(TAlarmState& state, TAlarmSettings& settings, int row, bool on) {
  TOutputSwitches switches;
  if (row < 1 || row > kAlarmRows)
    return switches;
  const bool gross = row <= kGrossAlarms;
  const std::size_t i = gross ? Index(row) : Index(row - kGrossAlarms);
  (gross ? settings.GrossEnable : settings.DeltaEnable)[i] = on;
  // Disabling switches off every attached output, in use or not. Enabling switches on in-use
  // outputs only if the row is already active, and restarts the delta warm-up.
  if (!on) {
    (gross ? state.GrossActive : state.DeltaActive)[i] = false;
    SwitchAttached(switches, settings, row, false, false);
  } else {
    if (RowActive(state, row))
      SwitchAttached(switches, settings, row, true, true);
    if (!gross)
      RestartDeltaWarmUp(state);
  }
  state.AnyActive = std::find(state.GrossActive.begin(), state.GrossActive.end(), true) != state.GrossActive.end() ||
                    std::find(state.DeltaActive.begin(), state.DeltaActive.end(), true) != state.DeltaActive.end();
  return switches;
}

namespace {
TOutputSwitches Reattach(const TAlarmState& state, const TAlarmSettings& settings, int output) {
  TOutputSwitches switches;
  const auto i = static_cast<std::size_t>(output);
  switches.Add(output, false);
  if (settings.OutputInUse[i] && RowActive(state, settings.OutputRow[i]))
    switches.Add(output, true);
  return switches;
}
} // namespace

TOutputSwitches SetOutputInUse(TAlarmState& state, TAlarmSettings& settings, int output, bool inUse) {
  if (output < 0 || output >= kAlarmOutputs)
    return {};
  settings.OutputInUse[static_cast<std::size_t>(output)] = inUse;
  return Reattach(state, settings, output);
}

TOutputSwitches SetOutputRow(TAlarmState& state, TAlarmSettings& settings, int output, int row) {
  // An output or row out of range changes nothing and returns no switches.
  if (output < 0 || output >= kAlarmOutputs || row < 1 || row > kAlarmRows)
    return {};
  settings.OutputRow[static_cast<std::size_t>(output)] = row;
  return Reattach(state, settings, output);
}

void RestartDeltaWarmUp(TAlarmState& state) {
  // Delta rows compare again only once EvaluationCount has risen past kDeltaWarmUp.
  state.EvaluationCount = 0;
}

} // namespace zelk::monitor
