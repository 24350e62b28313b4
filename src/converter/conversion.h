#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "converter/n42_reading.h"
#include "converter/usf_export.h"
#include "platform/result.h"

namespace zelk::converter {

// Which spectra of a file to write: one (1-based) or all of them; neither is enough for a file of one.
struct TSpectrumChoice {
  std::optional<int> Spectrum;
  bool All = false;
};

// One USF file written.
struct TConverted {
  std::filesystem::path Output;
  int Channels = 0;
  std::vector<std::string> Notes;
  TUsfLines Lines; // what was written, for the output pane
};

// The output name of a spectrum: the input name + ".usf", or + ".K.usf" for spectrum K of --all.
std::filesystem::path UsfPathFor(const std::filesystem::path& base, std::optional<int> spectrumNumber);

// Writes the chosen spectra of a read file as USF files named from base (the input path, or the output
// folder joined with its file name). A file of several spectra without a choice, or a choice past the
// last spectrum, fails with the operator's message and writes nothing.
Result<std::vector<TConverted>> WriteUsfFiles(const TN42File& file, const std::filesystem::path& base,
                                              const TSpectrumChoice& choice, const std::string& savedAt);

// Reads an N42 file and writes the chosen spectra beside it (the file name + ".usf"); nothing is written
// when reading or building any of them fails.
Result<std::vector<TConverted>> ConvertBeside(const std::filesystem::path& file, const TSpectrumChoice& choice,
                                              const std::string& savedAt);

// The command line of the converter.
struct TCommandLine {
  enum class Kind { Window, Convert, Switch, Batch, Usage };
  Kind Mode = Kind::Window;
  std::string File; // Convert: the first file named
  TSpectrumChoice Choice;
  std::filesystem::path OutDir;   // Batch
  std::vector<std::string> Files; // Batch
  std::string Message;            // Switch, Usage: what to tell the operator
};
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The note for a name without the N42 ending, or "" (the file is read all the same).
std::string FileTypeNote(const std::string& fileName);

// Batch conversion into a folder, no window: one line per written file on out (output path, channels,
// notes), one "file: message" line per failure on err. Returns 0 when all converted, 1 when any failed.
int RunBatch(const TCommandLine& commandLine, std::ostream& out, std::ostream& err, const std::string& savedAt);

inline constexpr const char* kUsage = "usage: Nuxport [file.n42 [--spectrum K | --all]]\n"
                                      "       Nuxport --out DIR [--spectrum K | --all] files...";

} // namespace zelk::converter
