#pragma once
// Finding the first analyser and setting it up at start-up: the search over the port catalogue (or
// the port named with -COM / chosen in the port dialog), identification, alias, detector row, the
// settings sent in order and the question whether to enable the high voltage.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/workstation.h"
#include "device/analyser_protocol.h"
#include "device/detector_table.h"
#include "device/port_catalogue.h"
#include "platform/prompts.h"

namespace zelk::device {

inline constexpr int kStartupLastCom = 399;
inline constexpr int kOpenSlotLastCom = 199;
inline constexpr int kSecondLastCom = 99;
// The whole search ends after this long even when every port answers slowly.
inline constexpr int kDefaultSearchTimeLimitMs = 10 * 60 * 1000;

struct TFindRequest {
  TProbeKind Kind = TProbeKind::StartupSearch;
  // "COMn" or a device path to probe alone (-COM, or the port dialog); empty = search the catalogue.
  std::string DirectPort;
  int FirstCom = 1;
  int LastCom = kStartupLastCom;
  int SearchTimeLimitMs = kDefaultSearchTimeLimitMs;
  std::function<void(int comNumber)> Feedback; // before each probe: "Looking for ZELK-II on COM" + n
};

// Probes the ports in COM order (or the one direct port): opens at 115200, "R", up to five "U". A port that
// cannot be opened, answers nothing or answers something else is closed and skipped. On success the link
// stays open on the port found and the entry is returned; else "<analyser> Not Found." and the link is closed.
Result<TPortEntry> FindAnalyser(TLinkContext& ctx, const std::vector<TPortEntry>& catalogue,
                                const TFindRequest& request, std::string_view analyserName = "ZELK-II");
namespace steps {
// FindAnalyser without taking the busy flag, for a sequence that already holds it.
Result<TPortEntry> Find(TLinkContext& ctx, const std::vector<TPortEntry>& catalogue, const TFindRequest& request,
                        std::string_view analyserName = "ZELK-II");
} // namespace steps

// The pause before each setting at start-up: five times 50 ms, then 100 ms.
void StartupSettingPause(platform::Pacer& pacer);

// What an opening sends from the slot's selected detector row (the generic row when the selection lies
// outside the table).
struct TSlotSettingsPlan {
  core::THardwareSettings Settings; // the slot's settings with input, shaping, gains, threshold, offset, NTEV
  std::string HvText;               // column 6 as entered ("0" when empty): the HV the question names
  double Hv = 0;                    // what Yes sends: column 6 limited to 0..min(NTEV, HV unit)
  std::string SentHvText;           // what the status line shows once the HV is on
  std::optional<int> AdcCode;       // column 12 when it names a resolution (0..4)
};
TSlotSettingsPlan PlanSlotSettings(const core::TMcaSlot& slot, const std::function<void(const std::string&)>& debug);

// What the window shows after the first analyser was set up.
struct TFirstAnalyserOutcome {
  bool Found = false;      // false: start-up asks whether to go offline (or ends silently in RadNet mode)
  bool EndProgram = false; // the operator answered Abort
  bool HvOn = false;
  std::string HvText;       // column 6 of the selected row, as asked
  std::string HvStatus;     // "On" / "Off"
  std::string HvStatusText; // HvText + " V" / "0 V"
  std::string HvMenuCaption; // "Disable High &Voltage" / "Enable High &Voltage"
  std::string Question;      // the question asked (empty when not asked)
};

// The question text: analyser + " # " + serial + alias part + " Found on COM " + port + "." + "\n" +
// "Enable High Voltage to " + hv + " volts?", alias part " (" + alias + ") " or empty. port is the port's
// number, or the device path of a port without one.
std::string EnableHvQuestion(std::string_view analyserName, const core::TMcaSlot& slot, std::string_view hvText);

struct TFirstAnalyserEnv {
  TLinkContext& Link;
  platform::Prompts& Prompts;
  std::vector<TPortEntry> Ports;                       // the port catalogue
  std::function<void(const std::string&)> Feedback;    // the welcome window's feedback line
  std::function<void(const std::string&)> Debug;       // the debug list
  // The port dialog when "SpecifyCOMPort" is set: the chosen "COMn", or nothing for Cancel.
  std::function<std::optional<std::string>()> ChoosePort;
  // The detector selection window: may change slot.SelectedDetector; false ends the program.
  std::function<bool(core::TMcaSlot&)> ChooseDetector;
  // The "High Voltage Ramp" window after the HV was sent (from the HV last set, to the HV text).
  std::function<void(double fromV, const std::string& toText)> ShowHvRamp;
  int SearchTimeLimitMs = kDefaultSearchTimeLimitMs;
};

// Loads the slot's detector table from "<CalFiles>/<serial>Dets.dat" into the slot (one empty row when the
// file is missing or unreadable; Debug says which) and sets SelectedDetector from column 42 of row 0.
void LoadSlotDetectors(core::TMcaSlot& slot, const std::filesystem::path& calFiles,
                       const std::function<void(const std::string&)>& debug);

// Start-up with the analyser found and identified in slot 1: both alarm outputs off, then input, shaping
// time, coarse gain, fine gain and threshold of the selected row, each after StartupSettingPause; then the
// question (Yes sends the HV; No leaves 0 V; Abort ends the program; a RadNet acquisition mode answers Yes).
// Holds the busy flag throughout; the slot's settings change only after the sends succeeded.
Result<TFirstAnalyserOutcome> ConfigureFirstAnalyser(core::TWorkstation& ws, TFirstAnalyserEnv& env);

// Start-up step 12 up to the question: find (directly on -COM, through the port dialog, or COM1 upwards),
// identify, alias, detector table and choice (without a selection window, or when the table stays empty,
// the generic detector row), ConfigureFirstAnalyser. Not found -> Found false. A failure
// after the analyser was found (serial number refused, write error) is returned with its message.
Result<TFirstAnalyserOutcome> StartFirstAnalyser(core::TWorkstation& ws, TFirstAnalyserEnv& env);

} // namespace zelk::device
