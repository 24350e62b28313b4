/*
 * Turns N42 files into USF files, either one file written beside itself or a batch written into a
 * folder. ParseCommandLine picks the mode: an --out anywhere makes a batch, whose errors give a
 * usage message, while without it a bad switch only opens the window. WriteUsfFiles picks spectra
 * from the choice and builds every USF text through BuildUsfLines before saving any of them, so a
 * build failure writes nothing. ConvertBeside and RunBatch both read with ReadN42File and then
 * call WriteUsfFiles; RunBatch first refuses inputs whose file names would collide in the output
 * folder.
 */
#include "converter/conversion.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "files/number_format.h"

namespace zelk::converter {

// Appends to the whole path string and keeps the input's extension: base "a/x.n42" with number 2
// gives "a/x.n42.2.usf", and without a number gives "a/x.n42.usf".
std::filesystem::path UsfPathFor(const std::filesystem::path& base, std::optional<int> spectrumNumber) {
  std::string name = base.string();
  if (spectrumNumber)
    name += "." + std::to_string(*spectrumNumber);
  return name + ".usf";
}

Result<std::vector<TConverted>> WriteUsfFiles(const TN42File& file, const std::filesystem::path& base,
                                              const TSpectrumChoice& choice, const std::string& savedAt) {
  using R = Result<std::vector<TConverted>>;
  const int count = static_cast<int>(file.Spectra.size());
  if (count == 0)
    return R::Failure("The file holds no spectrum");
  std::vector<std::pair<int, std::optional<int>>> chosen; // index, number in the output name
  // With --all, a file of three spectra gives names ending .1.usf, .2.usf and .3.usf. --spectrum 3
  // picks index 2 and writes it under the plain name, as does a file of one spectrum with no
  // choice.
  if (choice.All) {
    for (int k = 0; k < count; ++k)
      chosen.emplace_back(k, k + 1);
  } else if (choice.Spectrum) {
    // K is 1-based, so the valid range is 1 to count, and it is checked before the 0-based index
    // is formed.
    if (*choice.Spectrum < 1 || *choice.Spectrum > count)
      return R::Failure("The file holds " + std::to_string(count) + " spectra: there is no spectrum " +
                        std::to_string(*choice.Spectrum));
    chosen.emplace_back(*choice.Spectrum - 1, std::nullopt);
  } else if (count == 1) {
    chosen.emplace_back(0, std::nullopt);
  } else {
    return R::Failure("The file holds " + std::to_string(count) +
                      " spectra: choose one with --spectrum K or write all with --all");
  }
  // Build every text first, so that a failure writes nothing.
  std::vector<TConverted> results;
  for (const auto& [index, number] : chosen) {
    const auto& spectrum = file.Spectra[static_cast<size_t>(index)];
    auto text = BuildUsfLines(spectrum.Reading, savedAt);
    if (!text)
      return R::Failure(text.Message());
    TConverted c;
    c.Output = UsfPathFor(base, number);
    c.Channels = text.Value().Channels;
    c.Notes = spectrum.Notes;
    // The spectrum's own reading notes come first, then the notes from building the text.
    c.Notes.insert(c.Notes.end(), text.Value().Notes.begin(), text.Value().Notes.end());
    c.Lines = std::move(text.Value().Lines);
    results.push_back(std::move(c));
  }
  // Saving starts only after every text has been built; the first save that fails ends the call
  // with its message.
  for (const auto& c : results)
    if (const Status saved = SaveUSFFile(c.Output, c.Lines); !saved)
      return R::Failure(saved.Message);
  return results;
}

// The input path itself is the base, so the outputs land in the input's folder.
Result<std::vector<TConverted>> ConvertBeside(const std::filesystem::path& file, const TSpectrumChoice& choice,
                                              const std::string& savedAt) {
  auto read = ReadN42File(file);
  if (!read)
    return Result<std::vector<TConverted>>::Failure(read.Message());
  return WriteUsfFiles(read.Value(), file, choice, savedAt);
}

namespace {

// Accepts 1 to 1000000 only; zero, negatives and non-numbers give nullopt, which ParseCommandLine
// counts as an unknown switch.
std::optional<int> SpectrumNumber(const std::string& text) {
  const auto n = files::ParseInteger(text);
  if (!n || *n < 1 || *n > 1000000)
    return std::nullopt;
  return static_cast<int>(*n);
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  // No arguments keep the default Window mode.
  if (args.empty())
    return cl;
  // Sets Usage mode, puts kUsage on its own line after the message, and returns a copy of cl.
  auto usage = [&](std::string message) {
    cl.Mode = TCommandLine::Kind::Usage;
    cl.Message = std::move(message) + "\n" + kUsage;
    return cl;
  };
  // Batch mode is decided before the scan, so errors found during the scan are reported the batch
  // way whenever --out is present.
  const bool batch = std::find(args.begin(), args.end(), "--out") != args.end();
  bool known = true;
  std::string firstUnknown;
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--", and for an empty argument or any word not starting with '-', the argument is a
    // file name. A lone "-" falls through to the unknown-switch branch.
    if (optionsEnded || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--out" || a == "--spectrum") {
      // A value switch at the very end: in batch mode this gives a usage message, otherwise it is
      // reported as unrecognized and the window opens.
      if (i + 1 >= args.size())
        return batch ? usage(a + " needs a value")
                     : (cl.Mode = TCommandLine::Kind::Switch,
                        cl.Message = "Unrecognized command line switch: \"" + a + "\"", cl);
      const std::string& value = args[++i];
      if (a == "--out") {
        cl.OutDir = value;
      } else if (auto k = SpectrumNumber(value)) {
        cl.Choice.Spectrum = k;
      } else {
        known = false;
        if (firstUnknown.empty())
          firstUnknown = a + " " + value;
      }
    } else if (a == "--all") {
      cl.Choice.All = true;
    } else {
      known = false;
      if (firstUnknown.empty())
        firstUnknown = a;
    }
  }
  // Both choices together count as unknown; an unknown switch met earlier keeps first place in the
  // message.
  if (cl.Choice.All && cl.Choice.Spectrum)
    known = false, firstUnknown = firstUnknown.empty() ? "--all with --spectrum" : firstUnknown;
  if (batch) {
    if (!known)
      return usage("Unrecognized command line switch: \"" + firstUnknown + "\"");
    if (files.empty())
      return usage("No file to convert");
    cl.Mode = TCommandLine::Kind::Batch;
    cl.Files = std::move(files);
    return cl;
  }
  // A switch the program does not know: nothing is converted, the window opens for interactive use.
  if (!known || args[0] == "-" || files.empty()) {
    cl.Mode = TCommandLine::Kind::Switch;
    cl.Message = "Unrecognized command line switch: \"" + (firstUnknown.empty() ? args[0] : firstUnknown) + "\"";
    return cl;
  }
  cl.Mode = TCommandLine::Kind::Convert;
  // Only the first file named is converted in this mode; further names are not used.
  cl.File = files.front();
  return cl;
}

std::string FileTypeNote(const std::string& fileName) {
  // Only the all-upper ".N42" or all-lower ".n42" ending counts: "x.N42" gives "", while "x.xml"
  // gives the note.
  const size_t upper = fileName.find(".N42"), lower = fileName.find(".n42");
  if (fileName.size() >= 4 && (upper == fileName.size() - 4 || lower == fileName.size() - 4))
    return {};
  return "Unrecognized file type: " + fileName;
}

int RunBatch(const TCommandLine& cl, std::ostream& out, std::ostream& err, const std::string& savedAt) {
  std::error_code ec;
  // The folder must already exist and is not created; an error during the check counts as missing.
  if (!std::filesystem::is_directory(cl.OutDir, ec)) {
    err << cl.OutDir.string() << ": no such folder\n";
    return 1;
  }
  // Output names are decided before anything is written, so two inputs of the same name are both refused.
  std::set<std::string> seen, twice;
  // First pass: a name met a second time goes into twice. The second loop then skips every input
  // of that name, the first one included.
  for (const auto& f : cl.Files) {
    const std::string name = std::filesystem::path(f).filename().string();
    if (!seen.insert(name).second)
      twice.insert(name);
  }
  bool anyFailed = false;
  for (const auto& f : cl.Files) {
    const std::string name = std::filesystem::path(f).filename().string();
    if (twice.count(name)) {
      err << f << ": the output name " << name << ".usf is met twice\n";
      anyFailed = true;
      continue;
    }
    // Each file fails on its own: its error goes to err, anyFailed is set, and the remaining files
    // still run.
    auto read = ReadN42File(f);
    if (!read) {
      err << f << ": " << read.Message() << "\n";
      anyFailed = true;
      continue;
    }
    // The base is the output folder joined with the input's file name, so "d/x.n42" writes
    // "DIR/x.n42.usf".
    auto written = WriteUsfFiles(read.Value(), cl.OutDir / name, cl.Choice, savedAt);
    if (!written) {
      err << f << ": " << written.Message() << "\n";
      anyFailed = true;
      continue;
    }
    for (const auto& c : written.Value()) {
      // Tab-separated fields: the output path, the channel count, then each note.
      out << c.Output.string() << "\t" << c.Channels << " channels";
      for (const auto& note : c.Notes)
        out << "\t" << note;
      out << "\n";
    }
  }
  return anyFailed ? 1 : 0;
}

} // namespace zelk::converter
