/*
 * Implements TextTable as a vector of rows, each resized to the column count, so all rows have the
 * same width. Reads outside the table return one shared empty string. Writes outside the table
 * first grow both dimensions as far as needed.
 */
#include "files/text_table.h"

#include <algorithm>
#include <utility>

namespace zelk::files {

namespace {
// Returned by reference for each out-of-range read; it lives for the whole program, so the
// reference never dangles.
const std::string kEmptyCell;
}

TextTable::TextTable(int colCount, int rowCount) {
  SetSize(colCount, rowCount);
}

void TextTable::SetSize(int colCount, int rowCount) {
  // Negative sizes become 0, so the vector resizes never see a huge size_t.
  colCount = std::max(colCount, 0);
  rowCount = std::max(rowCount, 0);
  rows_.resize(static_cast<size_t>(rowCount));
  for (auto& row : rows_)
    row.resize(static_cast<size_t>(colCount));
  colCount_ = colCount;
}

const std::string& TextTable::Cell(int col, int row) const {
  if (col < 0 || row < 0 || col >= colCount_ || row >= RowCount())
    return kEmptyCell;
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void TextTable::SetCell(int col, int row, std::string text) {
  if (col < 0 || row < 0)
    return;
  // Writing (5, 2) into a 3-by-2 table first grows it to 6 columns and 3 rows, then stores the
  // text.
  if (col >= colCount_ || row >= RowCount())
    SetSize(std::max(colCount_, col + 1), std::max(RowCount(), row + 1));
  rows_[static_cast<size_t>(row)][static_cast<size_t>(col)] = std::move(text);
}

void TextTable::AppendRow(std::vector<std::string> cells) {
  const int width = static_cast<int>(cells.size());
  // Widening pads every existing row first; this row is then padded to the (possibly new) width.
  if (width > colCount_)
    SetColCount(width);
  cells.resize(static_cast<size_t>(colCount_));
  rows_.push_back(std::move(cells));
}

TextTable TextTable::FromRows(std::vector<std::vector<std::string>> rows, int minColCount) {
  TextTable table;
  // The width starts at minColCount (negative counts as 0) and grows to the longest row.
  size_t width = static_cast<size_t>(std::max(minColCount, 0));
  for (const auto& row : rows)
    width = std::max(width, row.size());
  for (auto& row : rows)
    row.resize(width);
  table.colCount_ = static_cast<int>(width);
  table.rows_ = std::move(rows);
  return table;
}

} // namespace zelk::files
