/*
 * Turns a library file into a nuclide library and its lookup views. LoadNuclideLibrary and
 * LoadNuclideLibraryFile pick a path and pass it to LoadFrom, which reads the bytes and calls
 * ParseNuclideLibrary. ParseNuclideLibrary splits the bytes into cells using a separator detected
 * from the first two lines, and MakeNuclideLibrary builds EnabledNuclides, ActiveLines and
 * SearchTable from those rows. Operator messages (open failures, odd yields, a file without
 * nuclide rows) collect in TLibraryLoad.Messages in the order they arise. NuclideBlocks separately
 * turns an already built library into typed nuclides and their lines, and fails on the first
 * non-numeric energy or yield.
 */
#include "analysis/nuclide_library.h"

#include <algorithm>
#include <system_error>

#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"
#include "platform/data_root.h"

namespace zelk::analysis {
namespace {

// Use marks in field 2 are compared as exact text, so a mark with blanks around it matches none of
// these.
constexpr std::string_view kNuclideEnabled = "11";
constexpr std::string_view kNuclideDisabled = "10";
constexpr std::string_view kLineEnabled = "1";
constexpr std::string_view kLineDisabled = "0";

// The text of line `index` (0-based) of the bytes without its line end; nothing when the file has
// fewer lines.
std::optional<std::string_view> LineOf(std::string_view bytes, int index) {
  // Skips `index` line ends. For bytes "a\nb", index 1 starts at 2 and runs to the end, giving
  // "b". A start at or past the end, as after a final line end, gives nothing.
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos)
      return std::nullopt;
    start = nl + 1;
  }
  if (start >= bytes.size())
    return std::nullopt;
  size_t end = bytes.find('\n', start);
  if (end == std::string_view::npos)
    end = bytes.size();
  std::string_view line = bytes.substr(start, end - start);
  // Drops the CR of a CRLF line end, so that line counts in the separator check match for Windows
  // files.
  if (!line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

// A byte that does not occur in the file, so that every line reads as one cell.
char AbsentByte(std::string_view bytes) {
  // Tries the control bytes from 0x1F down to 0x01, leaving out tab, LF and CR. If every candidate
  // occurs in the file, 0x1F is returned anyway.
  for (char c = '\x1f'; c > '\0'; --c) {
    if (c == '\t' || c == '\n' || c == '\r')
      continue;
    if (bytes.find(c) == std::string_view::npos)
      return c;
  }
  return '\x1f';
}

// Every byte up to and including the space counts as blank, control bytes included. The cast to
// unsigned char keeps bytes of 0x80 and above as text.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
    text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
    text.remove_suffix(1);
  return text;
}

// Copies the first seven columns of one table row. Any extra columns of the file are not part of a
// TLibraryRow.
TLibraryRow RowOf(const files::TextTable& rows, int row) {
  TLibraryRow out;
  for (int f = 0; f < kLibraryFieldCount; ++f)
    out[f] = rows.Cell(f, row);
  return out;
}

// Reads a primary yield. A text that is not a plain number is reported and read again without its
// surrounding blanks; when that fails too the yield stays empty.
std::optional<double> ReadYield(const std::string& text, std::vector<std::string>& messages) {
  // The first parse is tried only when the text has no surrounding blanks. Any other case adds a
  // message with the raw text. For " 85.1", the message is added and 85.1 is returned. A text with
  // no blanks that still fails gives the message and an empty result.
  const std::string_view trimmed = TrimBlanks(text);
  if (trimmed.size() == text.size()) {
    if (auto value = files::ParseReal(text))
      return value;
  }
  messages.push_back("advstrgrdRadiations.Cells[4,j] = \"" + text + "\"");
  return files::ParseReal(trimmed);
}

// Opened stays false, so the caller can tell a failed open from a file that parsed into nothing.
TLibraryLoad FailedOpen(const std::filesystem::path& path, std::string libraryFileName) {
  TLibraryLoad load;
  load.Library.LibraryFileName = std::move(libraryFileName);
  load.Messages.push_back("Cannot open file " + path.string());
  return load;
}

TLibraryLoad LoadFrom(const std::filesystem::path& path, std::string libraryFileName) {
  std::error_code ec;
  // Only a regular file is a library; a folder or a device would read as nonsense or block.
  if (!std::filesystem::is_regular_file(path, ec))
    return FailedOpen(path, std::move(libraryFileName));
  auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return FailedOpen(path, std::move(libraryFileName));
  TLibraryLoad load = ParseNuclideLibrary(bytes.Value(), std::move(libraryFileName));
  // A file of anything else (a spectrum, a binary file, a truncated copy) loads as an empty library: say so
  // instead of leaving the operator with empty selectors and no reason.
  const auto& lib = load.Library;
  // The scan stops at the first row whose field 2 is a nuclide mark. Line marks alone do not
  // count.
  bool anyNuclide = false;
  for (int r = 0; r < lib.Rows.RowCount() && !anyNuclide; ++r)
    anyNuclide = lib.Field(r, 2) == kNuclideEnabled || lib.Field(r, 2) == kNuclideDisabled;
  if (!anyNuclide)
    load.Messages.push_back("The file " + path.string() +
                            " is not a nuclide library: none of its lines names a nuclide (a name followed by 11 "
                            "or 10). The library is empty.");
  return load;
}

} // namespace

// A strict > keeps the earlier candidate on a tie. For "a,b;c" over "d,e;f", the comma and the
// semicolon both count 1 in each line, so the comma wins. Counts that differ between the two lines
// rule a candidate out.
std::optional<char> DetectLibrarySeparator(std::string_view line1, std::string_view line2) {
  std::optional<char> best;
  long bestCount = 0;
  for (char candidate : {',', ';', '#', '\t', '|'}) {
    const long count1 = std::count(line1.begin(), line1.end(), candidate);
    const long count2 = std::count(line2.begin(), line2.end(), candidate);
    if (count1 == count2 && count1 > bestCount) {
      best = candidate;
      bestCount = count1;
    }
  }
  return best;
}

char LibraryCellSeparator(std::string_view bytes) {
  std::optional<char> separator;
  // A file with fewer than two lines (header only, or empty) has no detected separator and falls
  // back to the absent byte.
  if (auto line1 = LineOf(bytes, 0)) {
    if (auto line2 = LineOf(bytes, 1))
      separator = DetectLibrarySeparator(*line1, *line2);
  }
  return separator ? *separator : AbsentByte(bytes);
}

files::TextTable ReadLibraryTable(std::string_view bytes) {
  return files::ReadGridText(bytes, LibraryCellSeparator(bytes));
}

TLibraryLoad ParseNuclideLibrary(std::string_view bytes, std::string libraryFileName) {
  return MakeNuclideLibrary(ReadLibraryTable(bytes), std::move(libraryFileName));
}

// Row 0 of the table is taken as the header; each later row r + 1 is stored as row r of Rows. The
// width is at least seven, so Field(r, 7) is defined even for narrow files, and wider files keep
// their extra columns.
TLibraryLoad MakeNuclideLibrary(const files::TextTable& fileTable, std::string libraryFileName) {
  TLibraryLoad load;
  load.Opened = true;
  TNuclideLibrary& lib = load.Library;
  lib.LibraryFileName = std::move(libraryFileName);
  if (fileTable.RowCount() > 0)
    lib.HeaderLine = fileTable.Row(0);

  const int rowCount = std::max(0, fileTable.RowCount() - 1);
  lib.Rows.SetSize(std::max(kLibraryFieldCount, fileTable.ColCount()), rowCount);
  for (int r = 0; r < rowCount; ++r) {
    for (int c = 0; c < fileTable.ColCount(); ++c)
      lib.Rows.SetCell(c, r, fileTable.Cell(c, r + 1));
  }

  // Only nuclide rows marked "11" produce entries, so EnabledNuclides, SearchTable and the nuclide
  // rows in ActiveLines stay in step, one per enabled nuclide in file order.
  for (int r = 0; r < rowCount; ++r) {
    if (lib.Field(r, 2) != kNuclideEnabled)
      continue;
    const std::string& name = lib.Field(r, 1);
    lib.EnabledNuclides.push_back(name);

    // The nuclide's active lines run to the next nuclide row or row without a use mark.
    lib.ActiveLines.push_back(RowOf(lib.Rows, r));
    // This walk does not check names. It stops at the next nuclide row or an empty mark, and skips
    // "0" rows and rows with any other mark.
    for (int k = r + 1; k < rowCount; ++k) {
      const std::string& use = lib.Field(k, 2);
      if (use == kNuclideEnabled || use == kNuclideDisabled || use.empty())
        break;
      if (use == kLineEnabled)
        lib.ActiveLines.push_back(RowOf(lib.Rows, k));
    }

    // Its identification lines are the enabled rows carrying its name; the last marked one counts.
    TSearchEntry entry;
    entry.Name = name;
    // Unlike the walk above, this one stops at the first row with another name. If several lines
    // are marked primary, each one read overwrites the entry, so the last one wins. The reset
    // keeps the fraction empty when that last yield cannot be read.
    for (int k = r + 1; k < rowCount && lib.Field(k, 1) == name; ++k) {
      if (lib.Field(k, 2) != kLineEnabled)
        continue;
      if (lib.Field(k, 6) == "1") {
        entry.PrimaryEnergy = lib.Field(k, 4);
        entry.PrimaryYieldPct = ReadYield(lib.Field(k, 5), load.Messages);
        entry.PrimaryYieldFraction.reset();
        if (entry.PrimaryYieldPct)
          entry.PrimaryYieldFraction = *entry.PrimaryYieldPct / 100.0;
      }
      if (lib.Field(k, 7) == "1")
        entry.SecondaryEnergy = lib.Field(k, 4);
    }
    lib.SearchTable.push_back(std::move(entry));
  }
  return load;
}

TLibraryLoad LoadNuclideLibrary(const std::filesystem::path& libraryFolder, const std::string& name) {
  // A name with no separator of either kind is looked up in libraryFolder. Any other name is
  // opened as given, so a relative one resolves against the working directory.
  const bool bareName = name.find('\\') == std::string::npos && name.find('/') == std::string::npos;
  const std::filesystem::path path = bareName ? libraryFolder / name : std::filesystem::path(name);
  return LoadFrom(path, platform::BaseNameOfStoredPath(name));
}

TLibraryLoad LoadNuclideLibraryFile(const std::filesystem::path& path) {
  return LoadFrom(path, path.filename().string());
}

// Disabled nuclides ("10") are included here, unlike in the views of MakeNuclideLibrary. A block
// ends at a row with another name or at another nuclide row. Rows whose mark is neither "1" nor
// "0" are skipped. A single bad number fails the whole result, not just its nuclide.
Result<std::vector<TNuclide>> NuclideBlocks(const TNuclideLibrary& library) {
  std::vector<TNuclide> nuclides;
  const int rowCount = library.Rows.RowCount();
  for (int r = 0; r < rowCount; ++r) {
    const std::string& use = library.Field(r, 2);
    if (use != kNuclideEnabled && use != kNuclideDisabled)
      continue;
    TNuclide nuclide;
    nuclide.Name = library.Field(r, 1);
    nuclide.Enabled = use == kNuclideEnabled;
    nuclide.HalfLife = library.Field(r, 3);
    nuclide.HalfLifeUnit = library.Field(r, 4);
    nuclide.Element = library.Field(r, 5);
    for (int k = r + 1; k < rowCount && library.Field(k, 1) == nuclide.Name; ++k) {
      const std::string& lineUse = library.Field(k, 2);
      if (lineUse == kNuclideEnabled || lineUse == kNuclideDisabled)
        break;
      if (lineUse != kLineEnabled && lineUse != kLineDisabled)
        continue;
      TNuclideLine line;
      // The energy (field 4) is checked before the yield (field 5), so when both are bad the
      // message quotes the energy.
      for (int field : {4, 5}) {
        const auto value = files::ParseReal(library.Field(k, field));
        if (!value) {
          return Result<std::vector<TNuclide>>::Failure("'" + library.Field(k, field) +
                                                        "' is not a valid floating point value");
        }
        (field == 4 ? line.EnergyKeV : line.YieldPct) = *value;
      }
      line.Enabled = lineUse == kLineEnabled;
      line.Primary = library.Field(k, 6) == "1";
      line.Secondary = library.Field(k, 7) == "1";
      line.Comment = library.Field(k, 3);
      nuclide.Lines.push_back(std::move(line));
    }
    nuclides.push_back(std::move(nuclide));
  }
  return nuclides;
}

} // namespace zelk::analysis
