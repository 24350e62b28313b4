#pragma once
// Opening further analysers from the menu: "Open MCA #1..." .. "OpenMCA #4..." in four-analyser mode and
// "Open Second MCA...", and the small texts around them (port information, battery warning, aliases).
//
// Each opening holds the busy flag of the port it opens from the search to the answer of the HV question.
// The 30-second status poll and every panel command on that port are refused meanwhile, so none of them
// can take a reply the opening is waiting for. Every reply loop ends at the link's ReplyTimeLimitMs.
//
// The window sets the hardware-command target override to the slot before the call (and, for "Open MCA
// #n...", resets it afterwards), shows what the outcome holds, and shows the "High Voltage Ramp" window
// when the outcome says it is due (after the call, when the port is free again for its read-back).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workstation.h"
#include "device/analyser_discovery.h"
#include "device/analyser_protocol.h"
#include "device/detector_database.h"
#include "device/port_catalogue.h"
#include "platform/prompts.h"
#include "platform/result.h"

namespace zelk::device {

inline constexpr std::string_view kSecondOfflineRefusal = "Cannot open port to second MCA while offline.";
inline constexpr std::string_view kSecondAcquiringRefusal = "Cannot open port to second MCA while acquiring.";
inline constexpr std::string_view kAliasNotOkMessage = "Result was not mrOK";
// Battery reads of "Open MCA #n...": at most 21, 50 ms apart; nothing non-zero in the first 20 is "not found".
inline constexpr int kOpenSlotBatteryReads = 21;
inline constexpr int kOpenSlotBatteryAnswerReads = 20;
// The second analyser's status word is shown above this value.
inline constexpr int kSecondBatteryShownAbove = 426;

// What the window needs for one opening. Link is the link of the slot being opened (for "Open Second
// MCA..." slot 2's): its busy flag is held for the whole sequence, and its port is (re)opened by the search.
struct TOpenAnalyserEnv {
  TLinkContext& Link;
  platform::Prompts& Prompts;
  std::vector<TPortEntry> Ports{};                    // the port catalogue
  std::function<void(const std::string&)> Feedback{}; // the welcome window's feedback line ("Open MCA #n...")
  std::function<void(const std::string&)> Debug{};    // the debug list
  std::function<void()> Beep{};
  // "Open Second MCA..." with "SpecifyCOMPort2": the port dialog; the chosen "COMn", or nothing for Cancel.
  std::function<std::optional<std::string>()> ChoosePort{};
  // The detector selection window for the slot, modal; false for "&Cancel/Close". It runs while the opening
  // holds the port, so its "Use this detector" must confirm WITHOUT a link (ConfirmDetector(ws, n, nullptr,
  // ...)): the opening itself sends the chosen row's ADC resolution and settings after the window closed.
  std::function<bool(core::TMcaSlot&)> ChooseDetector{};
  // The program's detector-change flag: set before the selection window is shown (no HV on confirmation).
  TDetectorSelectionState* Selection = nullptr;
  int SearchTimeLimitMs = kDefaultSearchTimeLimitMs;
};

// The HV question and what its answer leaves on screen.
struct THvAnswerOutcome {
  std::string Question;    // as asked; empty when a RadNet acquisition mode answered Yes without asking
  bool On = false;         // Yes: the HV was sent
  std::string HvText;      // column 6 of the selected row, as the question names it
  std::string Status;      // the hardware status line: "On" / "Off"
  std::string StatusText;  // the HV text + " V" / "0 V"
  std::string MenuCaption; // "Disable High &Voltage" / "Enable High &Voltage" ("Open MCA #n..." only)
  double OperatingHv = 0;  // V: the HV edit's value
  bool RampDue = false;    // show the "High Voltage Ramp" window from RampFromV to RampToText
  double RampFromV = 0;
  std::string RampToText;
};

// ---------------------------------------------------------------------------------------------
// "Open MCA #1..", "Open MCA #2...", "OpenMCA #3...", "OpenMCA #4..."

struct TOpenSlotOutcome {
  bool Opened = false;     // slot n is open with the analyser below
  bool EndProgram = false; // "No" to the offline question, or Abort to the HV question: the window ends the
                           // program through its close sequence
  // The analyser identified itself but its first 20 status reads brought nothing: the question asked
  // ("ZELK-II #n Not Found.  Open in Offline Mode?"). Yes (or a closed box) leaves the slot closed and offline
  // mode as it was, and clears "SpecifyCOMPort"; No ends the program.
  std::string OfflineQuestion;
  bool SpecifyComPortCleared = false; // ws.Settings and ws.Ini hold "SpecifyCOMPort" = 0: save the settings
  bool OfflineEnded = false;          // the program was offline and is online now (caption, controls)
  std::string Port;                   // "COMn"
  std::string SerialNumber;
  std::string Alias;
  std::string ChartTitle;     // "MCA " + n + ": " + alias; empty without an alias (the chart keeps its title)
  std::string WelcomeCaption; // "ZELK-II #" + serial + " (" + alias + ") ", or "ZELK-II #" + serial
  std::string FirmwareVersion;
  int HvUnit = core::kDefaultHvUnit; // also the upper bound of the HV and NTEV edits
  THvAnswerOutcome Hv;
};

// The sequence of "Open MCA #n..." for n = 1..4: the search over COM1..COM199 (ports of other open slots are
// not probed), the battery reading, "N", the serial number, alias, firmware, HV unit (2000 in four-analyser
// mode), the detector table and selection window, ADC resolution of a confirmed row, then input, shaping time,
// coarse gain, fine gain and threshold each after five 50 ms pauses and one of 100 ms, and the HV question.
// Failures carry the operator's message: a slot that is acquiring, the port busy, no analyser ("ZELK-II #" +
// n + " not found", also on the feedback line), a serial number or firmware that never came, a write error.
// Slot n is closed after every failure and after Yes to the offline question; its counts are cleared and its
// identity stored only once the analyser has sent its serial number and firmware revision.
Result<TOpenSlotOutcome> OpenAnalyserSlot(core::TWorkstation& ws, int n, TOpenAnalyserEnv& env);

// ---------------------------------------------------------------------------------------------
// "Open Second MCA..."

struct TSecondAnalyserOutcome {
  bool Opened = false;    // slot 2 is open and DualMcaMode is true
  bool Cancelled = false; // "&Cancel/Close" in the selection window: slot 2's port closed, DualMcaMode false
  bool Aborted = false;   // Abort to the HV question: the same
  std::string Port;       // "COMn"
  std::string SerialNumber;
  std::string StatusSerialText; // the second status line: the serial number, + "N" with a negative supply
  int BatteryRaw = 0;           // the status word (0: none within the time limit)
  bool BatteryShown = false;    // above 426: the power field shows PowerText
  std::string PowerText;        // volts with two decimals ("6.45")
  std::string FirmwareVersion;
  bool NegativeHv = false;
  int HvUnit = core::kDefaultHvUnit;
  std::string HvUnitText; // slot 2's HV-unit fields
  THvAnswerOutcome Hv;    // Status / StatusText belong to the second status line
  bool DualMcaMode = false;
};

// The sequence of "Open Second MCA...". Refused offline (kSecondOfflineRefusal) and while slot 1 acquires
// (kSecondAcquiringRefusal). The port chosen in the port dialog when "SpecifyCOMPort2" is set, else COM1..COM99
// (slot 1's port is never probed); none answering gives "ZELK-II Not Found." (after a beep). Then the status
// word, "N", the serial number (the whole text received, read every 200 ms), firmware, polarity and HV unit,
// the detector table, DualMcaMode, the selection window, input, shaping time, coarse gain, fine gain and
// threshold to slot 2 with their pauses, and the HV question.
Result<TSecondAnalyserOutcome> OpenSecondAnalyser(core::TWorkstation& ws, TOpenAnalyserEnv& env);

// ---------------------------------------------------------------------------------------------
// Texts

// "ZELK-II COM Port..." (second = false) and "2nd ZELK-II COM Port..." (second = true): "ZELK-II is currently
// Offline" / "ZELK-II #" + serial + " is currently using COM " + port, and the same with "2nd ". The offline
// form is also given when that analyser is not open.
std::string PortInformationText(const core::TWorkstation& ws, bool second);

// The serial number field of a status line: "------" while no analyser is there, else the serial number
// with a trailing "N" for a negative HV supply.
std::string StatusSerialText(const core::TMcaSlot& slot);

enum class TBatteryColour { None, Yellow, Red };
struct TBatteryWarning {
  std::string Text;
  TBatteryColour Colour = TBatteryColour::None;
  bool operator==(const TBatteryWarning&) const = default;
};
// The wide field of the first hardware status line, from slot 1's battery: "Batt. Voltage Low" on yellow from
// 6.0 V up to below 6.3 V, "Batt. Voltage Critical!  FAILURE IMMINENT!" on red below 6.0 V, nothing from
// 6.3 V. Nothing during start-up, offline, with slot 1 closed, or before a battery voltage has been read.
TBatteryWarning BatteryWarning(const core::TWorkstation& ws);

// "Enter alias to be used for ZELK-II #" + serial + ", currently on MCA #" + n + "."
std::string AliasPrompt(std::string_view serial, int n, std::string_view analyserName = "ZELK-II");

struct TAliasOutcome {
  std::string Confirmation; // "Alias for ZELK-II #" + serial + ", currently MCA #" + n + ", set to " + alias
  std::string ChartTitle;   // "MCA " + n + ": " + alias
};
// "Set Alias for MCA #n...". enterData is the "Enter Data" window (prompt, current alias): the text on OK,
// nothing otherwise. Refusals: slot n not open ("An ZELK-II must be connected to MCA #" + n + " in order to
// assign it an alias.", before the window), not OK (kAliasNotOkMessage), blank (kAliasBlankMessage), "/",
// "\" or control characters (kAliasCharactersMessage). The alias file is written (one line, through a
// temporary and a rename) before the slot takes the alias; a failed write changes nothing.
Result<TAliasOutcome> SetAlias(
    core::TWorkstation& ws, int n,
    const std::function<std::optional<std::string>(const std::string& prompt, const std::string& current)>& enterData);

} // namespace zelk::device
