#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::files {

// The comma-separated grid dialect in which every table file of the suite is written and read.
// Files are Windows-1252 with CR LF after every line; cells in memory are UTF-8.
// The separator is an ASCII character (',' unless told otherwise; ';', '#', TAB and '|' occur in
// libraries); a double quote, CR, LF, NUL or a non-ASCII byte cannot separate and means ','.

// One cell as written: empty -> "" ; a cell with the separator, a double quote, CR or LF is enclosed
// in double quotes with its inner quotes doubled, and each line break in it (CR LF, CR or LF) becomes
// one blank; any other cell unchanged.
std::string QuoteGridCell(const std::string& cell, char separator = ',');

// The whole table as file bytes (Windows-1252, CR LF after every row including the last).
std::string WriteGridText(const TextTable& table, char separator = ',');

// Splits one line (without its line end, already UTF-8) into cells by the dialect's reading rules:
// a cell opening with a quote runs to the next quote that is not one of a pair, pairs read as one
// quote, and the rest up to the next separator is skipped (no closing quote: the cell is empty and
// reading goes on after the next separator; no separator after the closing quote: that cell is the
// last of the line). The last cell loses one leading and one trailing quote and its pairs read as one.
// A line feed inside a cell reads as CR LF. A line always gives at least one cell.
std::vector<std::string> SplitGridLine(std::string_view line, char separator = ',');
// The same, appending the cells to `cells` (a reader of many lines reserves one row at a time).
void SplitGridLineInto(std::string_view line, std::vector<std::string>& cells, char separator = ',');

// Reads file bytes into the table: row count = number of lines (a final line end adds no row);
// column count = at least the largest number of cells of any line (a table that already has more
// columns keeps them; all cells are replaced). Lines end with CR LF; in such a file a bare LF is a
// line feed inside a cell. A file without any CR LF has its lines end at LF.
void ReadGridText(std::string_view bytes, TextTable& table, char separator = ',');
TextTable ReadGridText(std::string_view bytes, char separator = ',');

// Path forms: writing goes through a temporary and a rename; failures carry the operator's message
// ("Cannot create file <path>", "Cannot open file <path>").
Status WriteGridFile(const std::filesystem::path& path, const TextTable& table, char separator = ',');
Result<TextTable> ReadGridFile(const std::filesystem::path& path, char separator = ',');

} // namespace zelk::files
