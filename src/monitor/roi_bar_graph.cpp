/*
 * Computes the five bars of the ROI bar graph. PreselectBars sets each bar's default list entry.
 * UpdateBarGraph maps each bar's entry to a channel range, takes its rate from the alarm history
 * and its rate in the background spectrum, and updates the red state that TBarGraphState keeps
 * between calls. ResetBarAlarm clears the latched red of one bar.
 */
#include "monitor/roi_bar_graph.h"

#include <algorithm>

namespace zelk::monitor {

std::vector<std::string> BarChoices(const std::vector<std::string>& roiNames) {
  auto choices = roiNames;
  choices.emplace_back(kNoBar);
  return choices;
}

void PreselectBars(TBarGraphSettings& settings, const std::vector<std::string>& roiNames) {
  // roiNames.size() is the index that BarChoices gives "None". With three names, bars 1 to 5 get
  // entries 0, 1, 2, 3, 3, so bars 4 and 5 start empty.
  const int last = static_cast<int>(roiNames.size()); // "None" is the last entry
  for (int k = 1; k <= kBars; ++k)
    settings.Bars[static_cast<std::size_t>(k - 1)].Choice = std::min(k - 1, last);
}

std::array<TBarView, kBars> UpdateBarGraph(const TBarGraphSettings& settings, TBarGraphState& state,
                                           const TBarGraphInput& input, bool* beep) {
  std::array<TBarView, kBars> bars{};
  bool anyRed = false;
  const int channels = std::clamp(input.ChannelCount, 1, core::kMaxChannels);
  // Without a name list, only entry 0 (the whole spectrum) is valid.
  const int names = input.RoiNames ? static_cast<int>(input.RoiNames->size()) : 1;
  for (int k = 0; k < kBars; ++k) {
    const auto i = static_cast<std::size_t>(k);
    TBarView& bar = bars[i];
    const int choice = settings.Bars[i].Choice;
    if (choice < 0 || choice >= names) {
      bar.None = true;
      bar.Name = kNoBar;
      state.Red[i] = false;
      continue;
    }
    bar.Name = input.RoiNames ? (*input.RoiNames)[static_cast<std::size_t>(choice)] : std::string(kOverall);
    int start = 0;
    int end = channels - 1;
    // Entry 0 covers the whole spectrum; entry n > 0 uses ROI n - 1 of the set, with both ends
    // clamped into the channel count.
    if (choice > 0) {
      const auto range = input.Set ? roi::ChannelRangeOf(input.Set->Rois[static_cast<std::size_t>(choice - 1)])
                                   : std::nullopt;
      if (!range) {
        bar.None = true;
        state.Red[i] = false;
        continue;
      }
      start = std::clamp(range->Start, 0, channels - 1);
      end = std::clamp(range->End, 0, channels - 1);
    }
    if (input.Alarms)
      bar.RateCpm = end >= start ? HistoryRate(*input.Alarms, settings.ResponseUpdates, start, end) : 0;
    if (input.BackgroundSeconds > 0 && !input.Background.empty()) {
      double counts = 0;
      const int last = std::min(end, static_cast<int>(input.Background.size()) - 1);
      for (int c = start; c <= last; ++c)
        counts += input.Background[static_cast<std::size_t>(c)];
      // For example, 500 background counts over 300 s give 100 cpm.
      bar.BackgroundCpm = counts * 60.0 / input.BackgroundSeconds;
    }
    // With a factor of 2 and a background of 100 cpm, a rate of 250 cpm turns red and 200 does
    // not; without a background rate, a bar is never newly red.
    const bool above = bar.BackgroundCpm > 0 && bar.RateCpm > settings.Bars[i].AlarmFactor * bar.BackgroundCpm;
    state.Red[i] = above || (settings.Latch && state.Red[i]);
    bar.Red = state.Red[i];
    anyRed = anyRed || bar.Red;
  }
  if (beep)
    *beep = anyRed && settings.Audible;
  return bars;
}

void ResetBarAlarm(TBarGraphState& state, int bar) {
  if (bar >= 1 && bar <= kBars)
    state.Red[static_cast<std::size_t>(bar - 1)] = false;
}

} // namespace zelk::monitor
