#pragma once
// The detector database of an analyser slot: the detectors of its table, their list captions and identity,
// adding and removing detectors, the selected row kept in column 42, the detector file, and the two
// hardware sequences of a detector change (confirming a detector, switching the HV off before a change).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "core/workstation.h"
#include "device/analyser_protocol.h"
#include "device/hardware_operations.h"
#include "platform/result.h"

namespace zelk::device {

// ---- texts shown to the operator ----
inline constexpr std::string_view kDetectorNotUniqueMessage = "Detector information must be unique.";
inline constexpr std::string_view kDetectorFieldsMissingMessage =
    "Unable to add this detector! Check that all fields have been filled in.";
inline constexpr std::string_view kOperatingAboveNtevMessage =
    "Operating voltage must be less than \"not to exceed\" voltage";
inline constexpr std::string_view kRefusedCharactersMessage =
    "The detector, serial number and description cannot hold any of the characters \" # * / : < > ? \\ | or "
    "control characters.";
inline constexpr std::string_view kDeleteDetectorQuestion =
    "Are you sure you want to completely remove this detector? This action cannot be undone.";
inline constexpr std::string_view kDeleteActiveDetectorMessage = "Cannot delete active detector!";
inline constexpr std::string_view kDetectorDeletedMessage = "Detector deleted.";
inline constexpr std::string_view kSafeToChangeDetectorsMessage = "High voltage disabled.  Safe to change detectors...";
inline constexpr std::string_view kAddDetectorNote =
    "(*) Note:  These values CANNOT be changed once the detector has been added!";

// The field ranges of the add window.
inline constexpr double kAddMaxHighVoltage = 2000; // V
// The threshold a row can carry: the analyser's threshold word holds 2 x threshold in 12 bits.
inline constexpr int kAddMaxThresholdMv = 2047;
inline constexpr int kMinRampValue = 6;
inline constexpr int kMaxRampValue = 219;

// "A detector must be entered before MCA can be opened." (slot 1), "... before second MCA ..." (2),
// "third" (3), "fourth" (4).
std::string DetectorMustBeEnteredMessage(int slot);

// "Select Detector for" + " " / " 2nd " / " 3rd " / " 4th " + analyser name + " #" + serial + alias part
// (" (" + alias + ") " or nothing).
std::string SelectDetectorCaption(std::string_view analyserName, const core::TMcaSlot& slot);

// ---- the detectors of a table ----

// The rows from row 0 down to the first row whose column 0 is empty.
int DetectorCount(const std::vector<core::TDetector>& table);
bool IsDetectorTableEmpty(const std::vector<core::TDetector>& table);

// Column 0 + " #" + column 1 + ", " + column 2 + ", " + column 3 + " " + column 4 + " cable, " + channels
// text + " channel" (selection window).
std::string SelectionCaption(const core::TDetector& row);
// Column 0 + " #" + column 1 + ", " + column 2 + ", " + column 3 + " " + column 4 + " cable" + ", " +
// channels text + " channels" (add and delete windows).
std::string AddDeleteCaption(const core::TDetector& row);
std::vector<std::string> SelectionCaptions(const std::vector<core::TDetector>& table);
std::vector<std::string> AddDeleteCaptions(const std::vector<core::TDetector>& table);

// Columns 0..4 followed by the ADC channels text: no two detectors of a table share it.
std::string DetectorIdentity(const core::TDetector& row);

// Columns 0, 1, 2, 3, 4 and 12 run together: the stem of the detector's calibration file names. Nothing when
// one of them holds a refused character (such a row is never used to name a file).
std::optional<std::string> DetectorFileStem(const core::TDetector& row);

// ---- adding ----

// What the add window's fields hold. Texts are as typed; codes are list indexes.
struct TNewDetector {
  std::string Detector; // manufacturer and model
  std::string SerialNumber;
  std::string Description;
  std::string CableLength;
  std::string CableUnits;
  int InputCode = 0;
  std::string HighVoltage; // V
  std::string NotToExceed; // V
  int CoarseGainCode = 0;
  int FineGainPosition = 128;
  int ShapingTimeCode = 2;
  std::string Threshold; // mV
  int AdcCode = 0;
  bool RampHv = false;
  int RampValue = kMinRampValue;
  bool ZeroHv = false;
};

// The presets of the add window for an empty table: "Generic", "xxxx", "Generic", 36 in., input 0,
// 600 V, NTEV 1000 V, coarse code 0, fine 128, shaping code 2, 50 mV, no ramp (value 6), no zero HV, 4096.
TNewDetector GenericNewDetector();
// The fields filled from a row (columns 0..12, ramp flag 46, ramp value 47, zero-HV flag 48); codes out of
// range become the first entry, refused characters are left out of the texts.
TNewDetector NewDetectorFromRow(const core::TDetector& row);

// The table the add window puts a detector into: the slot it serves.
int AddTargetSlot(int servedSlot);

// Checks in order: the identity is already in the table (kDetectorNotUniqueMessage); a text field empty
// (kDetectorFieldsMissingMessage); a refused character in detector, serial number or description; a number
// that cannot be read or lies outside its field's range; HV not below NTEV (kOperatingAboveNtevMessage).
// Then the detector goes into the first row whose column 0 is empty (a row is appended when there is none):
// that row is cleared except its column 42 and receives columns 0..12, 44 "1", 45 "2.35", 46, 47 and 48.
// Returns the row; the table is unchanged on failure.
Result<int> AddDetector(std::vector<core::TDetector>& table, const TNewDetector& detector);

// ---- the selected row ----

// Makes row the slot's selected detector and writes it into row 0, column 42 (choosing a list entry).
void ChooseDetectorRow(core::TMcaSlot& slot, int row);
// Writes the slot's selected row (negative counts as 0) into column 42 of every row (closing the selection
// window), and sets SelectedDetector to it.
void StoreSelectedRow(core::TMcaSlot& slot, int row);

// ---- removing ----

// Removes a detector that is not the slot's selected one (kDeleteActiveDetectorMessage otherwise). A row
// above the selected one moves the selection up by one; the selection is written into column 42 of every
// row at once, so every hardware operation keeps addressing the same detector. Returns the new selected row.
Result<int> DeleteDetector(core::TMcaSlot& slot, int row);

// ---- the detector file ----

// Writes the table to "<calFiles>/<serial>Dets.dat" through a temporary and a rename. A serial number that
// cannot name a file is refused.
Status WriteDetectorTable(const std::filesystem::path& calFiles, std::string_view serial,
                          const std::vector<core::TDetector>& table);

// ---- selecting a detector ----

// The program-wide flag of a detector change: confirming sends every setting but the HV and clears it. Set
// by "Select/Change..." and by opening an analyser from the menu, before the selection window is shown.
struct TDetectorSelectionState {
  bool NoHvOnSelection = false;
};

// What confirming a detector loaded, for the hardware panel and the windows that depend on the detector.
struct TConfirmOutcome {
  core::THardwareSettings Settings; // as loaded into the slot
  std::string HvText;               // column 6, shown in the HV edit (its Set HV button disabled)
  std::string NtevText;             // column 7, the NTEV field and the HV edit's upper bound
  double HvUpperBound = 0;          // the NTEV, at most the HV unit
  int ChannelCount = core::kMaxChannels;
  bool AdcSent = false;  // column 12 named a resolution: "M" and "X" went out
  double SqrtToFwhm = 1; // columns 44 and 45 (the FWHM window takes them outside RadNet acquisition)
  double FwhmToPeak = 2.35;
  bool SettingsSent = false; // input, gains, shaping time and threshold went out
  bool HvSent = false;
  THardwareOutcome HvOutcome; // when HvSent: the ramp window is due (from HvFrom to HvOutcome.HvText)
  double HvFrom = 0;
  // Slot 1 only: the first status line shows the detector's serial number and description; the energy and
  // efficiency calibration states are cleared and the ROI display emptied; outside start-up the energy
  // calibration is reloaded from the row and an open status window refreshed.
  bool PrimarySlot = false;
  std::string StatusSerial;
  std::string StatusDescription;
  bool ReloadEnergyCalibration = false;
};

// Confirms the slot's selected row ("Use this detector"). Every numeric cell is read first: one that cannot
// be read, or a code out of range, stops with its message before anything is sent or changed. Then: the ADC
// resolution and its correction bits for a column 12 code 0..4 (other values: 4096 channels, nothing sent);
// columns 44/45 take "1"/"2.35" when empty; "Ramp HV at" cleared, "Zero HV when inactive" unless column 48
// is "0"; outside start-up "I", "C", "F", "S", "T" in this order, then Set HV unless
// state.NoHvOnSelection (which is cleared). link may be null (no analyser): nothing is sent.
Result<TConfirmOutcome> ConfirmDetector(core::TWorkstation& ws, int slot, TLinkContext* link,
                                        TDetectorSelectionState& state);

// What the hardware panel shows when the analyser chooser picks a slot: its selected detector row
// (an empty selection cell of row 0 is first set to "0"): input, HV text, HV bound and NTEV, coarse gain,
// fine gain, shaping time and threshold; ramp cleared; "Zero HV when inactive" unless column 48 is "0".
// Nothing when the row is missing or one of its numbers cannot be read. The slot's panel memory takes it.
std::optional<core::TPanelMemory> PanelMemoryFromSelectedRow(core::TMcaSlot& slot);

// The hardware part of "Select/Change...": "p", 50 ms, "V", 50 ms, 0x00, 50 ms, 0x00, 200 ms on slot 1; the
// slot's last HV becomes 0, the HV is marked off and state.NoHvOnSelection is set.
struct TChangeDetectorOutcome {
  double HvFrom = 0; // the HV before: the ramp window's "from"
  std::string HvStatus = "Off";
  std::string HvStatusText = "0 V";
  std::string HvMenuCaption = "Enable High &Voltage";
  std::string Message{kSafeToChangeDetectorsMessage};
};
Result<TChangeDetectorOutcome> ChangeDetector(core::TWorkstation& ws, TLinkContext& link,
                                              TDetectorSelectionState& state);

// ---- the status window ----

// What the status window reports that lives outside the detector table.
struct TDetectorStatusInputs {
  std::string RoiSetPath; // empty: no ROI set loaded or never saved
  std::string LibraryFile;
  bool EnergyCalibrated = false;
  bool EfficiencyCalibrated = false;
  std::string LiveFile;       // the last saved spectrum file, or empty
  std::string BackgroundFile; // or empty
  std::string StaticFile;     // when the static spectrum is shown, or empty
};
// The lines in order: the detector of slot 1 (or of slots 1 and 2 in dual-analyser mode), the ROI set, the
// library, the ROI set's unsaved mark (the workstation's RoiSetNotSaved), the calibration states and files.
std::vector<std::string> DetectorStatusLines(const core::TWorkstation& ws, const TDetectorStatusInputs& inputs);

} // namespace zelk::device
