#pragma once
#include <string>
#include <vector>

namespace zelk::files {

// A rectangular table of text cells addressed by (column, row), both from 0. Cells hold UTF-8 text;
// files hold Windows-1252 and are converted at the grid reader and writer. An unset cell is empty.
class TextTable {
public:
  TextTable() = default;
  TextTable(int colCount, int rowCount);

  int ColCount() const { return colCount_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Grows or shrinks; new cells are empty.
  void SetSize(int colCount, int rowCount);
  void SetColCount(int colCount) { SetSize(colCount, RowCount()); }
  void SetRowCount(int rowCount) { SetSize(ColCount(), rowCount); }

  // Reading outside the table gives the empty text; writing outside it grows the table.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

  const std::vector<std::string>& Row(int row) const { return rows_.at(row); }
  // Appends a row; a longer row widens the table, a shorter one is padded with empty cells.
  void AppendRow(std::vector<std::string> cells);
  // Takes the rows as they are: column count = the longest row or minColCount, shorter rows are padded.
  static TextTable FromRows(std::vector<std::vector<std::string>> rows, int minColCount = 0);
  void Clear() { SetSize(0, 0); }

  bool operator==(const TextTable&) const = default;

private:
  int colCount_ = 0;
  std::vector<std::vector<std::string>> rows_; // each row has exactly colCount_ cells
};

} // namespace zelk::files
