#pragma once
// A multichannel scaling run: MCA 1's events counted second by second on the run's own decoding record,
// plotted per dwell interval against the seconds since the start, a ratemeter with its response time,
// autorange and alarm, low-activity rows, and the autosave. The seconds are whole seconds of a steady clock
// since the start instant (pauses included), so a change of the wall clock cannot stretch or repeat one.
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/event_decoder.h"
#include "core/measurement_record.h"
#include "device/analyser_protocol.h"
#include "mcs/mcs_settings.h"
#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/result.h"

namespace zelk::mcs {

inline constexpr std::string_view kMcsPresetMetMessage =
    "Cannot start acquisition when the Time preset has been been met or exceeded!";
inline constexpr std::string_view kMcsNoAnalyserMessage = "Offline: there is no analyser to acquire from.";

enum class TMcsIndicator { ChartClear, Acquiring, Stopped };
const char* McsIndicatorText(TMcsIndicator indicator);   // "Chart Clear", "Acquiring", "Acquisition Stopped"
const char* McsIndicatorColour(TMcsIndicator indicator); // "red", "lime", "yellow"

// One plotted point: x = elapsed seconds, y in the unit chosen, and what it covers: its own dwell and the
// counts of those seconds (so a point after a pause does not take the pause as its sample time).
struct TTracePoint {
  long long X = 0;
  double Y = 0;
  int Dwell = 1;
  long long Counts = 0;
};

struct TLowActivityRow {
  std::string DateTime;
  long long Counts = 0;
  long long SinceLast = 0; // whole seconds since the previous row (the first: since the start)
};

struct TRatemeter {
  long long Counts = 0; // S: the counts of the last R seconds
  double Cpm = 0;       // S / R x 60
  double Cps = 0;       // S / R
  double Value = 0;     // what the needle shows: cpm or cps
  bool Alarm = false;   // the face is red
};

struct TMcsRun {
  TMcsIndicator Indicator = TMcsIndicator::ChartClear;
  bool Acquiring = false;
  long long StartSteadyMs = 0;
  std::chrono::system_clock::time_point StartTime{}, StopTime{};
  std::string StartText, StopText;
  long long ElapsedSec = 0;                // "Time (sec)"
  std::array<long long, 61> LastSeconds{}; // [0] total since the clear, [1..60] the last seconds, newest in [1]
  long long Total = 0;                     // "Total Counts"
  std::vector<TTracePoint> Trace;
  double TraceMax = 0; // the largest y of the trace
  std::vector<TLowActivityRow> LowActivity;
  long long LastLowActivitySec = 0;
  int AutosaveIndex = 1;
  bool SkipNextPoint = false;
  bool UnitLocked = false; // "Display Data as:" is disabled from Go until Kill
  TRatemeter Meter;
  core::TMcaSlot Record;     // the run's own decoding record: slot 1's totals stay untouched
  bool BatteryAsked = false; // a battery request waits for its status frame
  double BatteryVolts = 0;   // the last reading, 0 before one came
};

// What a step needs of the workstation. Link is MCA 1's (null when it is closed).
struct TMcsEnv {
  device::TLinkContext* Link = nullptr;
  acquisition::TEventFormat Format = acquisition::TEventFormat::ThreeByte;
  int DeadTimeCap = 15;
  const platform::Clock& Clock;
  platform::Pacer& Pacer;
  std::filesystem::path Folder; // "MCS Files"
  std::function<std::string(std::chrono::system_clock::time_point)> DateTimeText;
};

struct TMcsStepResult {
  bool Advanced = false; // a new second: the fields follow
  bool PointAdded = false;
  bool Beep = false;         // the alarm sounds
  bool BatteryShown = false; // a battery reading came: BatteryVolts
  bool PresetStopped = false;
  std::vector<std::filesystem::path> Autosaved;
  std::vector<std::string> Failures; // autosave files that could not be written
};

// Go: refused with kMcsPresetMetMessage when the time preset is checked and met. The first start after a
// clear sets the start instant (right after "G" went out); a resume sets SkipNextPoint.
Status McsGo(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env);
// Stop: "R", 50 ms, the events sent before the stop counted into Total (nothing measured is thrown away),
// the rest of the input discarded.
Status McsStop(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env);
// Kill: Stop, then the trace, the tables, the second history, the time and the meter cleared.
void McsKill(TMcsRun& run, const TMcsSettings& settings, TMcsEnv& env);
// One tick of the step timer; nothing happens until the next whole second. Settings.Range follows the
// autorange.
TMcsStepResult McsStep(TMcsRun& run, TMcsSettings& settings, TMcsEnv& env);

// The counts of one second: the region's channels when "Use Region" is set and 0 <= Low < High <= 4095, else
// all 4096 channels.
long long RegionCounts(const std::array<std::int64_t, core::kMaxChannels>& pending, const TMcsSettings& settings);

// The meter from the second history: S over R entries, cpm, cps, the value in the meter's unit, the autorange
// step (up at or above 75 % of the meter's maximum, down only below 7.5 %, so a rate between 75 % of one
// range and 10 % of the next stays where it is) and the alarm.
void UpdateRatemeter(TRatemeter& meter, const std::array<long long, 61>& lastSeconds, TMcsSettings& settings);
double MeterMaximum(const TMcsSettings& settings); // ScaleMax x the range multiplier
// The meter's fields: "counts" S, cpm and cps with six significant digits, and the number display: the value
// in the meter's unit with its suffix (" cpm", " cps").
struct TMeterTexts {
  std::string Counts, Cpm, Cps, Display;
};
TMeterTexts MeterTexts(const TRatemeter& meter, const TMcsSettings& settings);

// The trace's axes: y from -0.1 to 10, or to 1.1 x the largest value above 10; x from 1 to the scroll width,
// and with scrolling the last scroll width seconds once the time has reached it.
struct TTraceAxes {
  double XMin = 1, XMax = 25, YMin = -0.1, YMax = 10;
};
TTraceAxes McsTraceAxes(const TMcsRun& run, const TMcsSettings& settings);

// A point's value in a unit: counts, counts / dwell x 60, counts / dwell.
double PointValue(long long counts, int dwell, TDataUnit unit);
// Adds a point and keeps the largest value.
void AddTracePoint(TMcsRun& run, long long x, long long counts, int dwell, TDataUnit unit);

} // namespace zelk::mcs
