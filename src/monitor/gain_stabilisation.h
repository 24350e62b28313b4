#pragma once
// Automatic background gain stabilisation: its five settings, the gate that decides on which runs of the
// acquisition timer the test runs, the test of one slot's gathered counts around the target channel, and the
// statistics of slot 1's adjustments that a RadNet spectrum file records.
#include <cstdint>
#include <span>
#include <string>

#include "core/app_settings.h"
#include "core/ini_file.h"

namespace zelk::monitor {

inline constexpr int kMaxStabChannel = 4095;
inline constexpr int kMaxStabSum = 2147483647;
inline constexpr int kMaxStabImbalancePct = 100;
inline constexpr int kStabRunsPerTest = 10;
// RadNet mode tests only while 0 < elapsed < real-time preset - this many seconds.
inline constexpr double kRadNetStabMarginSec = 11;

struct TGainStabSettings {
  bool AutoStab = false;     // "AutoStab"
  int TargetChannel = 2554;  // "GSTartgetChn", T: 0..4095
  int PlusMinus = 50;        // "GSPlusMinus", W: 0..4095
  int TargetSum = 5000;      // "GSTargetSum", S: 0..2^31-1
  int ImbalancePct = 2;      // "GSImbal", I: 0..100 percent
  bool operator==(const TGainStabSettings&) const = default;
};

// The settings as the workstation keeps them ("Values" keys AutoStab, GSTartgetChn, GSPlusMinus, GSTargetSum
// and GSImbal, read and written with the other keys); values out of range become their defaults.
TGainStabSettings GainStabSettingsOf(const core::TSettingsValues& values);
void StoreGainStabSettings(core::TSettingsValues& values, const TGainStabSettings& settings);
// The operator's message for a value out of range (the setup window refuses OK with it); empty when all fit.
std::string CheckGainStabSettings(const TGainStabSettings& settings);

// The run counter: 1 after a clear; every tenth run tests and sets it back to 1.
struct TStabGate {
  int RunCounter = 1;
};
void ResetStabGate(TStabGate& gate);
// One run of the acquisition timer: true when the tests are to run now. Outside RadNet mode only with
// "AutoStab"; in RadNet mode always, but only while 0 < elapsed < preset - 11 s (runs outside do not count).
bool StabilisationGate(TStabGate& gate, bool autoStab, bool radNetMode, double elapsedSec, double realTimePresetSec);

struct TStabSums {
  std::int64_t Low = 0;  // channels T-1-W .. T-1, clipped to the spectrum
  std::int64_t High = 0; // channels T+1 .. T+1+W, clipped to the spectrum
};
TStabSums StabilisationSums(std::span<const std::int64_t> stabCounts, int channelCount, int target, int plusMinus);

struct TStabDecision {
  TStabSums Sums;
  bool Tested = false;       // Low + High > S: a test was made (counted, the gathered counts cleared)
  double ImbalancePct = 0;   // (High - Low) / (Low + High) x 100
  int Step = 0;              // +1 up, -1 down, 0 stays put
  int OldPosition = 0;
  int NewPosition = 0;       // 0..255: a step at a limit leaves the position there
  std::string SumsText;      // "SUMs1 " + Low + TAB + High
  std::string ImbalanceText; // fixed, 3 decimals; empty when no test
  std::string ActionText;    // "MCA1 Up, 0.500 to 0.504", "MCA1 Down, ...", "FG1 Stays put"; empty when no test
};

// The test of one slot (slot 1 or 2 names the texts) on its gathered counts, from its remembered position.
TStabDecision StabilisationTest(int slotNumber, std::span<const std::int64_t> stabCounts, int channelCount,
                                int position, const TGainStabSettings& settings);

// Slot 1's adjustments since the last clear or the start-up.
struct TStabStats {
  double MinStabFactor = 0.5;
  double MaxStabFactor = 0.5;
  long long AdjustmentCount = 0;
  long long TestCount = 0;
  bool operator==(const TStabStats&) const = default;
};
// Both factors the fine-gain factor of the position, both counts 0.
void ResetStabStats(TStabStats& stats, int position);
// A test made on slot 1: counted, and when it stepped, the adjustment counted and the extremes widened.
void RecordStabTest(TStabStats& stats, const TStabDecision& decision);

} // namespace zelk::monitor
