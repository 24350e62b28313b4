#pragma once
// The command line of zelk-analyse: which files, which calibrations and settings, which analyses, where the
// outputs go.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "roi/activity_unit.h"

namespace zelk::batch {

struct TAnalysisChoice {
  bool Peaks = false;
  bool Library = false;
  bool Roi = false;
};

struct TBatchOptions {
  std::vector<std::filesystem::path> Paths; // files and folders, as given
  std::optional<std::filesystem::path> Library;
  std::optional<std::filesystem::path> RoiSet;
  std::optional<std::filesystem::path> Shape;       // ".ush"
  std::optional<double> FwhmMultiplier;             // the detector's Sqrt-to-FWHM multiplier
  std::optional<std::filesystem::path> EnergyCalFrom;
  std::optional<std::filesystem::path> Background;
  // Nothing: every analysis the given calibrations allow, skipped quietly for a spectrum that lacks one.
  // Chosen: a chosen analysis that cannot run is that file's error.
  std::optional<TAnalysisChoice> Analyses;
  roi::TActivityUnit Unit = roi::TActivityUnit::Dpm;
  int Jobs = 1;
  std::filesystem::path OutDir = ".";
  std::string Glob = "*.usf;*.n42"; // file names taken from folders, ';'-separated patterns
  bool Plot = false;
  bool Help = false;
};

// Parses the arguments (without the program name). A failure is bad usage; its message names the fault.
Result<TBatchOptions> ParseBatchOptions(const std::vector<std::string>& args, int defaultJobs);

// The text of --help.
std::string BatchHelpText();

// Case-insensitive '*' and '?' match of a file name against one pattern.
bool GlobMatches(std::string_view pattern, std::string_view name);

} // namespace zelk::batch
