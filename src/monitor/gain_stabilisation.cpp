/*
 * Keeps the gain-stabilisation settings within range, picks which acquisition-timer runs test, and
 * turns one slot's gathered counts into a fine-gain step of at most one position.
 * StabilisationGate counts the runs. StabilisationTest makes the decision. RecordStabTest adds
 * each decision to the statistics that ResetStabStats starts.
 */
#include "monitor/gain_stabilisation.h"

#include <algorithm>
#include <vector>

#include "core/measurement_record.h"
#include "files/number_format.h"

namespace zelk::monitor {
namespace {

struct TKey {
  const char* Name;
  int TGainStabSettings::*Member;
  int Max;
};

// Each entry pairs an integer setting with its upper bound, so one loop checks all four.
// TargetSum's bound is the largest int, so only a negative sum is ever replaced.
const TKey kKeys[] = {
    {"GSTartgetChn", &TGainStabSettings::TargetChannel, kMaxStabChannel},
    {"GSPlusMinus", &TGainStabSettings::PlusMinus, kMaxStabChannel},
    {"GSTargetSum", &TGainStabSettings::TargetSum, kMaxStabSum},
    {"GSImbal", &TGainStabSettings::ImbalancePct, kMaxStabImbalancePct},
};

bool InRange(int value, int max) {
  return value >= 0 && value <= max;
}

std::string Factor(int position) {
  return files::FormatFixed(core::FineGainFactor(position), 3);
}

} // namespace

TGainStabSettings GainStabSettingsOf(const core::TSettingsValues& values) {
  TGainStabSettings s;
  s.AutoStab = values.AutoStab;
  s.TargetChannel = values.GSTartgetChn;
  s.PlusMinus = values.GSPlusMinus;
  s.TargetSum = values.GSTargetSum;
  s.ImbalancePct = values.GSImbal;
  // A default-built object supplies each replacement; for example, a GSImbal of 150 becomes 2.
  const TGainStabSettings defaults;
  for (const TKey& key : kKeys)
    if (!InRange(s.*key.Member, key.Max))
      s.*key.Member = defaults.*key.Member;
  return s;
}

void StoreGainStabSettings(core::TSettingsValues& values, const TGainStabSettings& settings) {
  values.AutoStab = settings.AutoStab;
  values.GSTartgetChn = settings.TargetChannel;
  values.GSPlusMinus = settings.PlusMinus;
  values.GSTargetSum = settings.TargetSum;
  values.GSImbal = settings.ImbalancePct;
}

// Only the first value out of range is reported, in the order channel, width, sum, imbalance.
std::string CheckGainStabSettings(const TGainStabSettings& settings) {
  if (!InRange(settings.TargetChannel, kMaxStabChannel))
    return "The stabilization channel must be between 0 and " + std::to_string(kMaxStabChannel) + ".";
  if (!InRange(settings.PlusMinus, kMaxStabChannel))
    return "The number of channels compared must be between 0 and " + std::to_string(kMaxStabChannel) + ".";
  if (settings.TargetSum < 0)
    return "The sum that starts a check must not be negative.";
  if (!InRange(settings.ImbalancePct, kMaxStabImbalancePct))
    return "The imbalance must be between 0 and " + std::to_string(kMaxStabImbalancePct) + " %.";
  return {};
}

void ResetStabGate(TStabGate& gate) {
  gate.RunCounter = 1;
}

bool StabilisationGate(TStabGate& gate, bool autoStab, bool radNetMode, double elapsedSec, double realTimePresetSec) {
  // In RadNet mode AutoStab is ignored. Runs outside the time window return before the counter
  // changes.
  if (radNetMode) {
    if (!(elapsedSec > 0 && elapsedSec < realTimePresetSec - kRadNetStabMarginSec))
      return false;
  } else if (!autoStab) {
    return false;
  }
  // Starting from 1, nine runs raise the counter to 10. The tenth run then returns true and resets
  // it to 1.
  if (gate.RunCounter >= kStabRunsPerTest) {
    gate.RunCounter = 1;
    return true;
  }
  ++gate.RunCounter;
  return false;
}

TStabSums StabilisationSums(std::span<const std::int64_t> stabCounts, int channelCount, int target, int plusMinus) {
  // The span and the channel count both limit the last channel. A count of zero or less makes both
  // sums 0.
  const int last = std::min(channelCount, static_cast<int>(stabCounts.size())) - 1;
  const auto sum = [&](int from, int to) {
    std::int64_t total = 0;
    for (int c = std::max(from, 0); c <= std::min(to, last); ++c)
      total += stabCounts[static_cast<std::size_t>(c)];
    return total;
  };
  plusMinus = std::max(plusMinus, 0);
  // The target channel is in neither sum. Example: T = 2554 and W = 50 give channels 2503..2553
  // and 2555..2605, 51 each.
  return {sum(target - 1 - plusMinus, target - 1), sum(target + 1, target + 1 + plusMinus)};
}

TStabDecision StabilisationTest(int slotNumber, std::span<const std::int64_t> stabCounts, int channelCount,
                                int position, const TGainStabSettings& settings) {
  const std::string n = std::to_string(slotNumber);
  TStabDecision d;
  d.OldPosition = d.NewPosition = std::clamp(position, 0, 255);
  d.Sums = StabilisationSums(stabCounts, channelCount, settings.TargetChannel, settings.PlusMinus);
  d.SumsText = "SUMs" + n + " " + std::to_string(d.Sums.Low) + "\t" + std::to_string(d.Sums.High);
  const std::int64_t total = d.Sums.Low + d.Sums.High;
  // At or below S, Tested stays false and Step stays 0, and only SumsText is filled.
  if (total <= settings.TargetSum)
    return d;
  d.Tested = true;
  // Example: Low 3000 and High 2800 give -3.448 %, which is below -2, so Step is +1.
  d.ImbalancePct = static_cast<double>(d.Sums.High - d.Sums.Low) / static_cast<double>(total) * 100.0;
  d.ImbalanceText = files::FormatFixed(d.ImbalancePct, 3);
  if (d.ImbalancePct < -settings.ImbalancePct)
    d.Step = 1; // the peak sits below the target
  else if (d.ImbalancePct > settings.ImbalancePct)
    d.Step = -1;
  if (d.Step == 0) {
    d.ActionText = "FG" + n + " Stays put";
    return d;
  }
  // At 0 or 255, NewPosition equals OldPosition while Step stays non-zero, so ActionText still
  // reads Up or Down.
  d.NewPosition = std::clamp(d.OldPosition + d.Step, 0, 255);
  d.ActionText = "MCA" + n + (d.Step > 0 ? " Up, " : " Down, ") + Factor(d.OldPosition) + " to " +
                 Factor(d.NewPosition);
  return d;
}

void ResetStabStats(TStabStats& stats, int position) {
  stats.MinStabFactor = stats.MaxStabFactor = core::FineGainFactor(position);
  stats.AdjustmentCount = 0;
  stats.TestCount = 0;
}

void RecordStabTest(TStabStats& stats, const TStabDecision& decision) {
  // Every test is counted, whether or not it stepped.
  if (!decision.Tested)
    return;
  if (decision.Step != 0) {
    const double factor = core::FineGainFactor(decision.NewPosition);
    ++stats.AdjustmentCount;
    stats.MinStabFactor = std::min(stats.MinStabFactor, factor);
    stats.MaxStabFactor = std::max(stats.MaxStabFactor, factor);
  }
  ++stats.TestCount;
}

} // namespace zelk::monitor
