#pragma once
// RadNet remote operation: the spectrum the analyser holds is downloaded ("Q") into slot 1, the mast probe's
// readings are kept for the rate display and the spectrum file, and each preset acquisition is saved under
// the name its acquisition mode prescribes. Plain logic: the controller does the talking and the showing.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/measurement_record.h"
#include "core/radnet_settings.h"
#include "platform/result.h"

namespace zelk::monitor {

// The values of the last good download besides the counts.
struct TRadNetReadings {
  double AnalyserCountingSec = 0; // counting time, s
  double BetaAcqSec = 0;          // beta acquisition time, s
  long long BetaCounts = 0;
  long long MastDoseRate = 0;     // nSv/h
  double MastSensitivity = 0;
  long long MeasuredHv = 0;       // V
};

inline constexpr std::string_view kRadNetMaxFilesMessage =
    "Maximum quantity of Gxxx spectra has been reached; file cannot be automatically saved!";
inline constexpr std::string_view kRadNetGCalDoneMessage =
    "RadNet Single Acquisition has completed and been saved.  The application remains in \"Single Acquisiton "
    "(GCAL)\" mode.";
inline constexpr std::string_view kRadNetRCalDoneMessage =
    "RadNet Single Acquisition has completed and been saved.  The application remains in \"Single Acquisiton "
    "(RCAL)\" mode.";

struct TRadNetDownload {
  bool Applied = false;                // the counts and readings were taken over
  std::vector<std::string> DebugLines; // for the debug list, in order
  double Total = 0;                    // the downloaded total (when applied)
  std::string RateText;                // "85 nSv/h,1234 S2N, HV = 801V"
  std::string LargeRateText;           // "85 nSv/h"
};

// Takes a downloaded text into slot 1: a text of exactly one "SPEC" frame replaces the counts of the slot's
// channels, adds each channel's increase to StabCounts (a count below the one held adds nothing), makes the
// total the slot's weighted total and fills the readings. Any other text changes nothing.
TRadNetDownload ProcessRadNetDownload(std::string_view text, core::TMcaSlot& slot, TRadNetReadings& readings);

// The rate field's text and the large label's text of a set of readings.
std::string RadNetRateText(const TRadNetReadings& readings);
std::string RadNetLargeRateText(const TRadNetReadings& readings);

// Whether the display update at this elapsed time downloads: every whole multiple of the refresh interval,
// and with a checked real-time preset only up to preset - interval (the stop at the preset downloads the
// final spectrum).
bool RadNetDownloadDue(long long elapsedSec, int refreshSec, bool timePresetChecked, long long presetSec);

// The smallest number 1..999 that no file in the folder uses as its extension ".U" + three digits; nothing
// when all are taken. A folder that does not exist has all of them free.
std::optional<int> FreeGFileNumber(const std::filesystem::path& folder);

struct TRadNetSaveTarget {
  std::filesystem::path Path;
  std::string DoneMessage; // shown after the write (the single modes)
  bool Restart = false;    // continuous: clear and start the next acquisition
};

// Where the preset end of the given acquisition mode saves slot 1: "GFiles" + P + T + ".U" + NNN,
// "GCALFiles" + P + T + ".UCAL" or "RCALFiles" + P + T + ".RCAL" (T = local "yyyymmddhhnn"). Fails with the
// operator's message when all 999 numbers are taken, or when there is no acquisition mode. The prefix is
// cleaned of path separators, ".." and control characters.
Result<TRadNetSaveTarget> RadNetSaveTarget(const core::TRadNetSettings& settings, core::TRadNetAcqMode mode,
                                           const std::string& prefix, std::chrono::system_clock::time_point now);

} // namespace zelk::monitor
