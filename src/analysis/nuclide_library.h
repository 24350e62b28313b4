#pragma once
// The nuclide library: the ".lib" file of nuclides and their photon lines, read into the workstation's
// library with the views the analyses use.
//
// File: a grid file (files/grid_file.h) of 7 fields per row. Line 1 is a header; then one block per
// nuclide: a nuclide row (name, "11" enabled / "10" disabled, half-life, unit, element, "0", "0")
// followed by its line rows (name, "1" enabled / "0" disabled, comment, energy keV, yield %,
// primary "1"/"0", secondary "1"/"0").
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::analysis {

inline constexpr int kLibraryFieldCount = 7;

// One row of the file with its seven fields (field k of the description is index k - 1).
using TLibraryRow = std::array<std::string, kLibraryFieldCount>;

// One entry of SearchTable. Energies are kept as the file's text (identification compares them as
// text); yields are numbers and stay empty when the nuclide has no usable primary line.
struct TSearchEntry {
  std::string Name;
  std::string PrimaryEnergy;   // field 4 of the enabled line marked primary, "" when none
  std::string SecondaryEnergy; // field 4 of the enabled line marked secondary, "" when none
  std::optional<double> PrimaryYieldPct;
  std::optional<double> PrimaryYieldFraction; // PrimaryYieldPct / 100

  bool operator==(const TSearchEntry&) const = default;
};

struct TNuclideLibrary {
  std::string LibraryFileName;              // file name without directory
  std::vector<std::string> HeaderLine;      // cells of line 1, as read
  files::TextTable Rows;                    // lines 2.. of the file, as read; at least 7 columns
  std::vector<std::string> EnabledNuclides; // names of nuclide rows with field 2 "11", in file order
  std::vector<TLibraryRow> ActiveLines;     // per enabled nuclide: its nuclide row, then its enabled lines
  std::vector<TSearchEntry> SearchTable;    // one entry per enabled nuclide, in file order

  bool Empty() const { return Rows.RowCount() == 0; }
  // Field (1..7) of a row of Rows; "" outside the table.
  const std::string& Field(int row, int field) const { return Rows.Cell(field - 1, row); }
};

// What a load gives back: the new library and the messages for the operator, in order. The caller
// decides whether to take the library; its own library is never touched by a load.
struct TLibraryLoad {
  bool Opened = false;               // false: the file could not be opened; Library is empty
  TNuclideLibrary Library;           // LibraryFileName is set even when the file could not be opened
  std::vector<std::string> Messages; // "Cannot open file ...", yield conversion messages
};

// The separator of a library file from its first two lines: of ",", ";", "#", TAB and "|" (in this
// order), the one that occurs equally often (and at least once) in both lines and more often than any
// earlier qualifying one. Nothing when none qualifies (every line is then read as one cell).
std::optional<char> DetectLibrarySeparator(std::string_view line1, std::string_view line2);

// The byte that separates the cells of a library file: the detected separator of its first two lines, else a
// byte that does not occur in the file, so that every line reads as one cell.
char LibraryCellSeparator(std::string_view bytes);

// The file bytes (Windows-1252) as a table of UTF-8 cells, one row per line, the header included,
// read with the detected separator.
files::TextTable ReadLibraryTable(std::string_view bytes);

// Builds the library and its views from file bytes. The messages are those of reading the yields.
TLibraryLoad ParseNuclideLibrary(std::string_view bytes, std::string libraryFileName = {});

// Builds the views from a table of the whole file (header in row 0), as read or as edited.
TLibraryLoad MakeNuclideLibrary(const files::TextTable& fileTable, std::string libraryFileName = {});

// Start-up and "Refresh Library": a name with no '\' and no '/' is taken from libraryFolder, any other
// name is opened as given. LibraryFileName is the part of the name after its last '\' or '/'.
TLibraryLoad LoadNuclideLibrary(const std::filesystem::path& libraryFolder, const std::string& name);

// A library chosen by the operator anywhere: loaded from that path; LibraryFileName keeps only the
// file name, so a later refresh looks for it in the library folder.
TLibraryLoad LoadNuclideLibraryFile(const std::filesystem::path& path);

// Parsed view of the blocks, for the windows that show a nuclide's data.
struct TNuclideLine {
  double EnergyKeV = 0;
  double YieldPct = 0;
  bool Enabled = false;
  bool Primary = false;
  bool Secondary = false;
  std::string Comment;
};

struct TNuclide {
  std::string Name;
  bool Enabled = false;
  std::string HalfLife; // as written in the file
  std::string HalfLifeUnit;
  std::string Element;
  std::vector<TNuclideLine> Lines; // in file order
};

// Every nuclide row ("11" or "10") with the rows that follow it carrying the same name and a field 2
// of "1" or "0". An energy or yield that is not a number fails with a conversion message.
Result<std::vector<TNuclide>> NuclideBlocks(const TNuclideLibrary& library);

} // namespace zelk::analysis
