#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::files {

// The comma-separated grid dialect in which every table file of the suite is written and read.
// Files are Windows-1252 with CR LF after every line; cells in memory are UTF-8.

// One cell as written: empty -> "" ; a cell with a comma, a double quote, CR or LF is enclosed in
// double quotes with its inner quotes doubled (CR and LF become a blank); any other cell unchanged.
std::string QuoteGridCell(const std::string& cell, char separator = ',');

// The whole table as file bytes (Windows-1252, CR LF after every row including the last).
std::string WriteGridText(const TextTable& table, char separator = ',');

// Splits one line (without its line end, already UTF-8) into cells by the dialect's reading rules.
std::vector<std::string> SplitGridLine(std::string_view line, char separator = ',');

// Reads file bytes into the table: row count = number of lines; column count = at least the largest
// number of cells of any line (a table that already has more columns keeps them).
void ReadGridText(std::string_view bytes, TextTable& table, char separator = ',');
TextTable ReadGridText(std::string_view bytes, char separator = ',');

// Path forms: writing goes through a temporary and a rename; failures carry the operator's message.
Status WriteGridFile(const std::filesystem::path& path, const TextTable& table, char separator = ',');
Result<TextTable> ReadGridFile(const std::filesystem::path& path, char separator = ',');

}  // namespace zelk::files
