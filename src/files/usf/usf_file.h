#pragma once
// The USF spectrum file: one line per channel, field 1 the count, fields 2 and 3 of the
// first lines labelled measurement data found by line number. Building and writing the table of a slot,
// reading a file back into a slot (live and offline paths), and "Load Cal Data from Spectrum File".
//
// Every operation here reads and checks into temporaries and commits only when it has succeeded: a
// refused or failed load or save leaves the workstation as it was. No windows: what the windows show
// comes back in the outcome.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workstation.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::usf {

// ---- line numbers of the layout (rows of the table) ----
namespace line {
inline constexpr int kSaved = 0;
inline constexpr int kFirstDetector = 1; // 1..5: detector columns 0..4
inline constexpr int kInputPolarity = 6;
inline constexpr int kHighVoltage = 7;
inline constexpr int kNotToExceed = 8;
inline constexpr int kCoarseGain = 9;
inline constexpr int kFineGain = 10;
inline constexpr int kOverallGain = 11;
inline constexpr int kShapingTime = 12;
inline constexpr int kThreshold = 13;
inline constexpr int kVersion = 14;
inline constexpr int kCountingTime = 15;
inline constexpr int kTotalCounts = 16;
inline constexpr int kSampleDescription = 17;
inline constexpr int kSampleQuantity = 18;
inline constexpr int kSampleUnits = 19;
inline constexpr int kStarted = 20;
inline constexpr int kStopped = 21;
inline constexpr int kSerialNumber = 22;
inline constexpr int kReserved = 23;
inline constexpr int kSqrtToFwhm = 24;
inline constexpr int kFwhmToPeak = 25;
inline constexpr int kDeadTime = 30;
inline constexpr int kDeadTimeCorrected = 31;
inline constexpr int kRampHv = 36;
inline constexpr int kHvRampValue = 37;
inline constexpr int kZeroHv = 38;
inline constexpr int kChannels = 39;
inline constexpr int kEnergyCalData = 40;
inline constexpr int kCalibrationHeader = 41;
inline constexpr int kFirstCalibrationPoint = 42; // 42..55: field 2 channel, field 3 keV
inline constexpr int kFactorsHeader = 56;
inline constexpr int kFirstFactor = 57; // 57..59
inline constexpr int kRoiFile = 60;
inline constexpr int kEffCalFile = 61;
inline constexpr int kFirstRadNet = 62;     // 62..70
inline constexpr int kLastLabelled = 70;    // "-SEC" drops the labels of lines 0..70
inline constexpr int kSecondSerial = 71;    // 71..84: the second analyser (dual-analyser mode)
inline constexpr int kFirstWeather = 86;    // 86..103 start block, 104..121 end block
inline constexpr int kWeatherBlockLength = 18;
} // namespace line

// Field (column) indexes of a line.
inline constexpr int kCountField = 0;
inline constexpr int kLabelField = 1;
inline constexpr int kValueField = 2;
inline constexpr int kFirstAnalyserField = 3;  // dual-analyser mode: slot 1's count
inline constexpr int kSecondAnalyserField = 4; // dual-analyser mode: slot 2's count

// ---- saving ----

// The RadNet values of lines 62..70, and the counting time of line 15 in RadNet mode.
struct TRadNetFileValues {
  double AnalyserCountingSec = 0; // line 15, shortest
  double BetaAcqSec = 0;          // "Beta Acq Time", fixed-2
  long long BetaCounts = 0;       // "Beta Counts"
  long long MastDoseRate = 0;     // "Mast nSv/h"
  double MastSensitivity = 0;     // "Mast Sensitivity", fixed-2
  double MinStabFineGain = 0;     // "Min Stab FG", fixed-3
  double MaxStabFineGain = 0;     // "Max Stab FG", fixed-3
  long long FineGainAdjustments = 0; // "Num FG Adjustments"
  long long FineGainTests = 0;       // "Num FG Tests"
  long long MeasuredHv = 0;          // "Measured HV", V
};

// The eighteen position and weather texts of one capture (a weather-station capture), in file order.
using TMetCaptureTexts = std::array<std::string, line::kWeatherBlockLength>;
struct TWeatherBlocks {
  TMetCaptureTexts Start; // lines 86..103
  TMetCaptureTexts End;   // lines 104..121
};

struct TSaveOptions {
  // The time of writing (line 0), shown in local time. Unset: the system clock now.
  std::optional<std::chrono::system_clock::time_point> SavedAt;
  // Line 14. Empty: UsfVersionText() of this program.
  std::string VersionText;
  std::string RoiFile;    // line 60: the ROI set file in use, as stored
  std::string EffCalFile; // line 61: the ROI efficiency file in use, as stored
  // Written (lines 62..70, and line 15) only when the workstation is in RadNet mode.
  TRadNetFileValues RadNet;
  // Lines 86..121, written only when given (weather station connected).
  std::optional<TWeatherBlocks> Weather;
  // Decimals of the channel counts (sequential spectra write 2).
  int CountDecimals = 4;
};

// The date-time text of files: local "yyyy-mm-dd hh:nn:ss" (no reader parses it).
std::string DateTimeText(std::chrono::system_clock::time_point time);
// Major, minor and release of this program joined by "." (line 14).
std::string UsfVersionText();

// The table of a slot (1..4) as SaveSpectrumFile writes it: 3 fields (5 in dual-analyser mode, where
// fields 4 and 5 are slots 1 and 2 and field 1 their sum) and one line per channel of the slot's
// spectrum. Does not change the workstation: empty detector columns 44/45 are written as "1"/"2.35".
files::TextTable BuildSpectrumTable(const core::TWorkstation& ws, int slot, const TSaveOptions& options);

// Builds the table and writes it through a temporary and a rename. On success stores "1"/"2.35" into
// empty columns 44/45 of the slot's selected detector entry and clears ws.SpectrumNotSaved. On failure
// ("Cannot create file " + path) the old file stays and nothing changes.
Status SaveSpectrumFile(core::TWorkstation& ws, int slot, const std::filesystem::path& path,
                        const TSaveOptions& options);

// Step 1 of "Save Spectrum as File...": refuses an empty displayed spectrum.
// "Cannot save spectrum unless it contains data!" when the total is 0.
Status CheckSpectrumHasData(double displayedTotal);
// Dialog titles: "Save Spectrum for MCA 2 (alias)" / "Save Spectrum for MCA 2" (four-analyser mode);
// "Load Spectrum to Live", "Load Spectrum2 to Live", ... for slots 1..4.
std::string QuadSaveDialogTitle(int slot, const std::string& alias);
std::string LoadDialogTitle(int slot);
// "Save Complete Spectrum on End of Acquisition": the stop time as "yyyy mm dd hh-nn-ss.usf" (local).
std::string AutoSaveFileName(std::chrono::system_clock::time_point stopTime);

// ---- loading ----

// What the hardware panel shows when a file is loaded live (the three warnings compare with it).
struct TPanelShown {
  double HighVoltage = 0; // V
  int CoarseGainCode = 0; // 0..5
  int ThresholdMv = 0;
};

struct TLoadContext {
  // The panel's values for the live-path warnings. Unset: the slot's current settings.
  std::optional<TPanelShown> Panel;
};

enum class TAxisUnit { Channels, KeV, MeV };

// Offline, slot 1: what the hardware panel shows after the load.
struct TPanelRestore {
  int InputPolarityCode = 0;
  double HighVoltage = 0;
  double NotToExceedVoltage = 0;
  int CoarseGainCode = 0;
  int FineGainPosition = core::kDefaultFineGainPosition;
  int ShapingTimeCode = 2;
  int ThresholdMv = 20;
  std::string FineGainText;    // "Fine Gain = 0.500"
  std::string OverallGainText; // "Overall Gain = 7.500"
};

struct TLoadOutcome {
  bool OfflinePath = false;          // which path ran (the workstation's offline mode)
  bool UsedLineReader = false;       // the first cell of row 100 was empty: read line by line
  files::TextTable FileTable;        // the table as read: keep it as the slot's file table
  std::vector<std::string> Warnings; // live path: "Warning:  Spectrum taken using different ...", in order
  std::string SpectrumFileLabel;     // the path, for the spectrum-file label and the current file name

  // Offline path.
  std::optional<TPanelRestore> Panel;   // slot 1 only
  bool DisableHardwareCommands = false; // slot 1: Set HV, Set Threshold, Set Input, Shaping Time, ...
  int ChannelAxisMax = -1;              // the channel axis ends at N - 2 (-1: unchanged)
  bool RememberSettingsAsSent = false;  // slot 1: the settings restored count as the last ones sent
  // Line 60 reduced to its base name (no folder, no "..": empty when nothing safe is left) and its place
  // in CalFiles; the ROI set itself is loaded by the caller when it exists.
  std::string RoiSetName;
  std::filesystem::path RoiSetPath;
  bool RoiSetExists = false;
  // The shape calibration "<columns 0,1,2,3,4,12>.ush" in CalFiles, name cleaned.
  std::filesystem::path ShapeCalibrationPath;
  bool ShapeCalibrationExists = false;

  // Common end.
  double CountingTimeSec = 0;     // real and live time
  std::int64_t TotalCounts = 0;   // rounded sum of the counts
  double CountRateCpm = 0;        // total / counting time x 60; 0 when the counting time is 0
  std::string CountsText;         // "1,234 cnts" when the counting time is above 0, else empty
  std::string RateText;           // "60 cpm"; "n/a" when the counting time is 0
  bool ShowSpectrumLoaded = false; // the indicator shows "Spectrum Loaded" on yellow (counting time > 0)
  bool EnergyAxisEnabled = false; // an energy calibration exists (slot 1)
  TAxisUnit AxisUnit = TAxisUnit::Channels;
};

inline constexpr const char* kSpectrumLoadedText = "Spectrum Loaded";
inline constexpr const char* kDifferentDetectorMessage =
    "Spectrum taken using different detector.  Cannot be loaded live.";
inline constexpr const char* kDifferentHvWarning = "Warning:  Spectrum taken using different high voltage.";
inline constexpr const char* kDifferentCoarseGainWarning = "Warning:  Spectrum taken using different coarse gain.";
inline constexpr const char* kDifferentThresholdWarning = "Warning:  Spectrum taken using different threshold.";

// A load checked and ready to commit: the values the slot, the sample and the calibration take. The
// window may stop a running acquisition between the two steps, so a refused file stops nothing; the
// commit assigns only these values (a slot's counters and acquisition state are never copied back).
struct TPreparedLoad {
  int Slot = 1;
  core::TSpectrum Spectrum; // counts, channel count, counting time, start/stop texts, dead-time data
  std::int64_t WeightedTotal = 0;
  core::TSampleInfo Sample;
  // Offline path only.
  std::optional<std::vector<core::TDetector>> Detectors; // the file's detector, the one selected row
  std::optional<core::THardwareSettings> Settings;
  std::optional<std::string> SerialNumber;
  std::optional<core::TEnergyCalibration> EnergyCalibration; // slot 1
  TLoadOutcome Outcome;
};

// Reads and checks a file for a slot (1..4) without changing anything. Refusals: "Cannot open file " +
// path; the detector mismatch of the live path; a channel count (line 39) other than 256, 512, 1024, 2048,
// 4096 or empty; a value that is not a number where one is needed (the conversion error); with an
// analyser attached, a count that is not a number.
Result<TPreparedLoad> PrepareSpectrumLoad(const core::TWorkstation& ws, int slot, const std::filesystem::path& path,
                                          const TLoadContext& context);
// Commits a prepared load into the workstation (cannot fail).
TLoadOutcome CommitSpectrumLoad(core::TWorkstation& ws, TPreparedLoad&& prepared);

// PrepareSpectrumLoad then CommitSpectrumLoad. The caller has stopped the acquisition.
Result<TLoadOutcome> LoadSpectrumFile(core::TWorkstation& ws, int slot, const std::filesystem::path& path,
                                      const TLoadContext& context);

// The file table as read: the grid dialect with at most 8 fields per line (a USF line has 3 or 5), then
// the line-by-line reading when the first cell of row 100 is empty. Exposed for tests and the fuzzer.
files::TextTable ReadSpectrumTable(std::string_view bytes, bool* usedLineReader = nullptr);

// What the main window keeps beside the workstation: the last file table
// of each slot, the current spectrum file and whether the current spectrum has a file.
struct TSpectrumFileState {
  std::array<files::TextTable, core::kSlotCount> FileTables;
  std::string CurrentFile;
  bool HasFile = false;
  // After a successful load: takes its table for the slot (the outcome's table is left empty) and makes its
  // path the current file.
  void RememberLoaded(int slot, TLoadOutcome& outcome);
  // After a successful save: the path becomes the current file.
  void RememberSaved(const std::filesystem::path& path);
};

// ---- "Load Cal Data from Spectrum File" ----

struct TCalibrationCopyOutcome {
  std::filesystem::path ArchivePath; // "<CalFiles>/<serial>ECal<cols 1..4>.dat", rewritten
  std::filesystem::path BackupPath;  // the same name with ".EFT": the archive as it was
};

// The energy calibration archive of slot 1's selected detector, found as ".dat" or ".DAT".
std::filesystem::path CalibrationArchivePath(const core::TWorkstation& ws);

// Copies the calibration points of rows 42..55 of the slot's last loaded file table (field 2 channel
// -> archive column 1, field 3 keV -> archive column 0, archive rows 0..13) into slot 1's archive after
// backing the archive up as ".EFT"; then recomputes the energy calibration. Refusals change nothing:
// "No spectrum file has been loaded." for an empty table, "Cannot open file " + path for a missing
// archive, "Cannot create file " + path for a failed write.
Result<TCalibrationCopyOutcome> CopyCalibrationFromSpectrumFile(core::TWorkstation& ws,
                                                                const files::TextTable& lastLoadedTable);

// ---- helpers shared with the tests ----

// The base name of a stored file name: text after the last '\' or '/', without control characters;
// empty when that leaves nothing usable ("", ".", "..").
std::string SafeBaseName(const std::string& stored);
// A text used as part of a file name with '/', '\', control characters and ".." removed.
std::string CleanFileNamePart(const std::string& text);

} // namespace zelk::usf
