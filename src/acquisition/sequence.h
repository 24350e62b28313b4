#pragma once
// Multiple sequential spectra: a series of timed acquisitions of slot 1, each saved under a common base name
// and a sequence number or letter. The settings, the texts the window shows and the names of the files live
// here; the workstation runs the series.
#include <optional>
#include <string>
#include <string_view>

#include "core/ini_file.h"

namespace zelk::acquisition {

enum class TSequenceSave { SpectrumFile, SimpleRoiReport, Both };

struct TSequenceSettings {
  int Count = 3;          // "NumCounts"
  int Seconds = 60;       // "MSSCountTime": the real-time preset of every spectrum
  bool UseGap = false;    // "UseGap"
  int GapSeconds = 30;    // "MSSGapTime"
  std::string Description; // "MSSSampDescr"
  std::string BaseName = "Saved"; // "MSSFileName"
  bool UseLetters = false; // "Letters" ("Numbers" is its opposite)
  bool Continuous = false; // not stored
  TSequenceSave SaveWhat = TSequenceSave::SpectrumFile; // not stored
};

inline constexpr std::string_view kSequenceSection = "MSSValues";

TSequenceSettings ReadSequenceSettings(const core::TIniFile& ini);
void WriteSequenceSettings(core::TIniFile& ini, const TSequenceSettings& settings);

// The suffix of spectrum k (1-based): its number, or with letters "A" .. "Z", then "AA", "AB", ...
std::string SequenceSuffix(int k, bool letters);

// Why a set-up cannot be locked (a base name that would leave the Spectra and Reports folders, an empty one,
// a spectrum time below a second, a negative count or gap); nothing when it can.
std::optional<std::string> SequenceSetupProblem(const TSequenceSettings& settings);

// The run panel's texts.
std::string SequenceReadyText(const TSequenceSettings& settings);    // after "Lock 'n' Load"
std::string SequencePreparingText(const TSequenceSettings& settings, int index);
std::string SequencePerformingText(const TSequenceSettings& settings, int index);
std::string SequenceFinishedText(const TSequenceSettings& settings);

inline constexpr std::string_view kSequenceRemainingLabel = "seconds remaining in this acquisition";
inline constexpr std::string_view kSequenceGapLabel = "seconds until next acquisition";

// What the window shows of a series.
struct TSequenceView {
  bool Shown = false;   // the window is shown: the main window's acquisition controls are disabled
  bool Loaded = false;  // "Lock 'n' Load" was pressed: the run panel shows
  bool Running = false; // a series runs (from "Go!" until it finishes, stops or fails)
  int Index = 1;        // the number of the acquisition started next
  std::string Message;
  bool GoVisible = false, StopVisible = false, CloseVisible = true, TimeVisible = false;
  int TimeLeft = 0;
  std::string TimeLabel = std::string(kSequenceRemainingLabel);
  TSequenceSettings Settings;
};

} // namespace zelk::acquisition
