#pragma once
// A spreadsheet workbook (".xls", the binary BIFF8 format in a compound file) of one sheet, written
// here: the form "Save as 512 chn XLS..." writes and spreadsheet programs open.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::files {

// Limits of the format (rows x columns of a sheet) and of a text cell kept here.
inline constexpr int kXlsMaxRows = 65536;
inline constexpr int kXlsMaxCols = 256;
inline constexpr int kXlsMaxCellChars = 4000; // longer texts are cut

// How a cell is stored: a plain decimal text ("-12", "0.5000"; no grouping, no exponent, no leading
// zero such as "007", at most 15 significant digits) becomes a number shown with the same number of
// decimals ("0.0000" stays 0.0000 on screen); any other non-empty text stays text; empty cells are
// left out. Returns the decimals of a number, nothing for a text.
struct TXlsNumber {
  double Value = 0;
  int Decimals = 0;
};
std::optional<TXlsNumber> XlsNumberOf(std::string_view text);

// The workbook's bytes: one sheet named sheetName (at most 31 characters; '/', '\', '?', '*', ':', '[',
// ']' become '_') holding the table, cell (col, row) at the sheet's column col, row row.
// Refuses a table larger than kXlsMaxRows x kXlsMaxCols.
Result<std::string> BuildXlsWorkbook(const TextTable& table, std::string_view sheetName);

// Builds and writes it through a temporary and a rename ("Cannot create file " + path on failure; the
// old file stays).
Status WriteXlsWorkbook(const std::filesystem::path& path, const TextTable& table, std::string_view sheetName);

} // namespace zelk::files
