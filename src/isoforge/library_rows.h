#pragma once
// The library file as the editor keeps it: every line of the file as one row of text cells, the header line
// included, each row with exactly the cells it had in the file. Rows the editor cannot use (too few cells, an
// unknown use mark, an energy or yield that is not a number) are kept as they are and written back unchanged.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zelk::isoforge {

inline constexpr int kFieldCount = 7;

using TRow = std::vector<std::string>;

// One row the editor cannot use: its line number in the file (from 1) and why.
struct TBadRow {
  int LineNumber = 0;
  std::string Reason;
  bool operator==(const TBadRow&) const = default;
};

struct TLibraryRows {
  std::vector<TRow> Rows; // row 0 is the header line
  std::vector<TBadRow> BadRows;
};

// Field 1..7 of a row; "" when the row has fewer cells.
const std::string& FieldOf(const TRow& row, int field);
// Sets field 1..7, growing a short row to that field.
void SetFieldOf(TRow& row, int field, std::string text);

// A plain number as the file must hold it: '.' as decimal separator, no blanks around it.
bool IsPlainNumber(std::string_view text);

// File bytes (Windows-1252) as rows of UTF-8 cells, read with the separator detected from the first two lines
// (as the workstation reads the library); the bad rows are listed.
TLibraryRows ParseLibraryRows(std::string_view bytes);
// The rows below the header the editor cannot use, in file order.
std::vector<TBadRow> FindBadRows(const std::vector<TRow>& rows);
// The operator's message listing the bad rows once (at most 20 lines named); "" when there are none.
std::string BadRowsMessage(const std::string& path, const std::vector<TBadRow>& badRows);

// The rows as file bytes in the comma-separated grid dialect (Windows-1252, CR LF after every row), every row
// with its own cells.
std::string LibraryRowsText(const std::vector<TRow>& rows);

// Reads a whole library file; a failure carries "Cannot open file " + path and nothing is read.
Result<TLibraryRows> ReadLibraryRowsFile(const std::filesystem::path& path);
// Writes through a temporary renamed over the file; a failure carries "Cannot create file " + path and leaves
// the old file in place.
Status WriteLibraryRowsFile(const std::filesystem::path& path, const std::vector<TRow>& rows);

} // namespace zelk::isoforge
