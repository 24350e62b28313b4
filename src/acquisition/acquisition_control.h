#pragma once
// Starting, stopping and clearing acquisitions on every open analyser, the presets that end them, the
// once-a-second acquisition tick, and the external command texts. Every sequence holds the acquisition's
// busy flag and the busy flags of the ports it uses, so a second Start, a timer or an external command
// that arrives during its paced waits is refused instead of interleaving.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "acquisition/acquisition_update.h"
#include "acquisition/event_decoder.h"
#include "core/workstation.h"
#include "device/analyser_protocol.h"
#include "platform/clock.h"
#include "platform/pacer.h"

namespace zelk::acquisition {

inline constexpr std::string_view kPresetMetMessage =
    "Cannot start acquisition when either the Time or Total Counts preset has been been met or exceeded!";

struct TPresets {
  bool TimeChecked = false;
  long long TimeSec = 1; // 1 .. 2147483647
  bool CountsChecked = false;
  long long Counts = 1; // 1 .. 2147483647
};

// Start is refused when at least one preset is checked and every checked preset is met.
bool EveryCheckedPresetMet(const TPresets& presets, long long elapsedSec, std::int64_t weightedTotal);
// The update ends the acquisition: (time checked, or the monitoring edition) and elapsed >= time preset, or
// counts checked and the total >= the counts preset.
bool PresetReached(const TPresets& presets, long long elapsedSec, std::int64_t weightedTotal, bool monitoringEdition);

// The program-wide acquisition state the main window owns.
struct TAcquisition {
  TPresets Presets;
  bool TimerRunning = false;      // the acquisition timer (1000 ms) runs
  bool DeadTimeCorrection = true; // "Disable Dead-Time Corrections" unchecked
  TEventFormat Slot1Format = TEventFormat::ThreeByte;
  TListModeChannels* ListMode = nullptr; // slot 1's list mode while "File" is checked
  platform::BusyFlag Busy;               // held by Start, Stop and Clear for their whole length
  // Per slot: when a status request ("B") went out that no status frame has answered yet (-1: none).
  std::array<long long, core::kSlotCount> StatusAskedAtMs{-1, -1, -1, -1};
  // Per slot: when bytes last came from the analyser (steady clock).
  std::array<long long, core::kSlotCount> LastHeardMs{};
};

// A line quiet for this long while acquiring gets a status request: a live analyser answers it.
inline constexpr long long kQuietLineMs = 10000;

// An analyser that answers no status request for this long while acquiring is taken as gone: it is asked
// again at every run of the timer meanwhile, so stray bytes that spoil one answer do not count.
inline constexpr long long kStatusAnswerLimitMs = 5000;

// The links of the four slots; null where a slot is closed.
using TSlotLinks = std::array<device::TLinkContext*, core::kSlotCount>;

// Elapsed time as displayed: RealTimeSec of slot 1 rounded to whole seconds.
long long DisplayedElapsedSeconds(const core::TWorkstation& ws);

// Start: the preset test (refused with kPresetMetMessage, nothing changed); 150 ms; "G" to every open slot;
// 15 ms; the timer runs; slot 1's rate history cleared; StartedText set on the first start after a clear;
// StartTime and LastTick = now; every started slot is acquiring. nowText: the local date-time text.
Status StartAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                        const platform::Clock& clock, const std::string& nowText);

// Stop: the timer stops; "R" to every open slot; 100 ms; what each stopped slot sent before it stopped is
// decoded, the rest of its input discarded; not acquiring; 100 ms; the carried bytes dropped; the stopped
// slots' pending counts go into their spectra; StoppedText = nowText. No count sent before the stop is lost.
Status StopAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                       const std::string& nowText);

// Stop and clear: Stop when acquiring, then every slot's counts, pending counts, totals, rate history,
// elapsed time and start/stop texts cleared.
Status ClearAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                        const std::string& nowText);

// Clear and restart: Stop and clear, 300 ms, Start — one sequence.
Status ClearAndRestart(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                       const platform::Clock& clock, const std::string& nowText);

// "Disable Dead-Time Corrections": refused while acquiring. Sets every slot's DeadTimeCap (1, or the
// settings' DTCounterMax) and DeadTimeCorrected.
Status SetDeadTimeCorrection(core::TWorkstation& ws, TAcquisition& acq, bool correct);

struct TTickResult {
  bool Updated = false; // dt reached 0.9 s: the display update ran
  double Dt = 0;
  std::array<TSlotUpdate, core::kSlotCount> Slots{};
  std::array<bool, core::kSlotCount> BatteryShown{};
  bool AskBattery = false;    // the elapsed time is a multiple of 123 s: "B" was sent
  // Slots whose analyser is gone: its device failed, or it answered no status request within
  // kStatusAnswerLimitMs. Their counts up to now are decoded; the caller ends their acquisition.
  std::array<bool, core::kSlotCount> Lost{};
  // For a slot lost because it fell silent: when it was last heard (its counting ended there); -1 when its
  // device failed (it counted until now).
  std::array<long long, core::kSlotCount> LostSilentSinceMs{-1, -1, -1, -1};
  bool PresetReached = false; // the caller stops and runs the end-of-acquisition actions
};

// One run of the acquisition timer: decode every open slot (a slot whose port is busy waits for the next
// run; a status frame that is not confirmed yet is asked for again; a slot whose analyser is gone is
// reported), and when at least 0.9 s have passed since the last update: elapsed time, battery request every
// 123 s, pending counts into the spectra, rates, and the preset check.
TTickResult AcquisitionTick(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links,
                            const platform::Clock& clock, bool monitoringEdition);

// External commands.
enum class TExternalAction { Start, Stop, Clear, ClearAndRestart, StopAndSave, Close, Unsupported };
struct TExternalCommand {
  TExternalAction Action = TExternalAction::Unsupported;
  int Reply = 0;       // the code of the text's first character (0 for an empty text)
  std::string Message; // for an unsupported text: "External command \"...\" is not supported!"
};
// The text is compared exactly. A text longer than 256 bytes or not plain printable ASCII is refused; the
// text shown is cut to 40 characters.
TExternalCommand ParseExternalCommand(std::string_view text);

} // namespace zelk::acquisition
