#pragma once
// A batch run: the inputs gathered from the paths, analysed by a fixed pool of workers (one workstation
// each), every output written whole through the atomic-file helper, one summary for all inputs.
#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "batch/batch_worker.h"

namespace zelk::batch {

// One spectrum file to analyse and the name of its outputs (its path below the output folder, without the
// extension of the outputs). Texts only: a run keeps one of these for every file it was given.
struct TInput {
  std::string Path;
  std::string OutputName; // "folder/sub/file.usf" -> outputs "folder/sub/file.usf.peaks.rtf", ...
};

// Files named directly, and the files of folders (recursively) whose name matches the glob, in a stable
// order (sorted within each folder). A path that does not exist is an error of its own, and so is a file whose
// outputs would have the name of an earlier one's.
struct TGathered {
  std::vector<TInput> Inputs;
  std::vector<std::string> Errors; // "path: reason"
};
TGathered GatherInputs(const TBatchOptions& options);
// The order of paths (component by component) on their texts: the separator comes before every other character.
bool PathTextBefore(const std::string& a, const std::string& b);

// The summary's CSV header line (the activity columns named with the unit), and one row in CSV and as a JSON
// object of the "rows" array.
std::string SummaryCsvHeader(std::string_view unit);
std::string SummaryCsvRow(const TSummaryRow& row);
std::string SummaryJsonRow(const TSummaryRow& row);

// The picture of a spectrum (given by the program when it can draw): drawing runs on the thread of the window
// system and gives back the step that encodes the picture and writes the PNG file, which the file's worker runs.
using TPictureWrite = std::function<Status()>;
using TPlotter = std::function<TPictureWrite(const TPlotData&, const std::filesystem::path&)>;

struct TRunEnv {
  std::ostream& Out;               // progress
  std::ostream& Err;               // one line per failed file
  bool Terminal = false;           // Out is a terminal: a progress bar instead of a line per file
  const std::atomic<bool>* Stop = nullptr; // set by an interrupt: no new file starts, no output is begun
  TPlotter Plotter;
};

// Runs the whole batch; the exit status (0 all analysed, 1 any failure or an interrupt, 2 bad usage).
int RunBatch(const TBatchOptions& options, TRunEnv& env);

// The command line as the program runs it: parse, --help, usage errors, then RunBatch.
int RunBatchCommand(const std::vector<std::string>& args, TRunEnv& env, int defaultJobs);

} // namespace zelk::batch
