/*
 * Checks TextTable, a grid of strings addressed as (column, row). Reads outside the grid return an
 * empty string, writes outside it grow every row, and negative coordinates are ignored. Resizing
 * drops what falls outside, appended rows are padded to the widest row, and FromRows takes a
 * minimum width.
 */
#include "files/text_table.h"

#include <gtest/gtest.h>

namespace zelk::files {
namespace {

TEST(TextTable, ReadingOutsideIsEmptyAndWritingOutsideGrows) {
  TextTable table(2, 1);
  EXPECT_EQ(table.Cell(5, 5), "");
  EXPECT_EQ(table.Cell(-1, 0), "");
  // Writing at column 3, row 2 grows a 2x1 table to 4 columns and 3 rows.
  table.SetCell(3, 2, "x");
  EXPECT_EQ(table.ColCount(), 4);
  EXPECT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.Cell(3, 2), "x");
  EXPECT_EQ(table.Row(0).size(), 4u); // every row widened
  // A negative column is neither written nor allowed to change the size.
  table.SetCell(-1, 0, "ignored");
  EXPECT_EQ(table.ColCount(), 4);
}

TEST(TextTable, ResizingKeepsCellsInsideAndClearsTheRest) {
  TextTable table(3, 3);
  table.SetCell(0, 0, "keep");
  table.SetCell(2, 2, "drop");
  // Shrinking to 2x2 discards (2,2); growing back shows it empty rather than restoring it.
  table.SetSize(2, 2);
  table.SetSize(3, 3);
  EXPECT_EQ(table.Cell(0, 0), "keep");
  EXPECT_EQ(table.Cell(2, 2), "");
  // Negative sizes leave an empty table equal to a default-constructed one.
  table.SetSize(-1, -4);
  EXPECT_EQ(table, TextTable());
}

TEST(TextTable, RowsArePaddedOrWidenTheTable) {
  TextTable table;
  table.AppendRow({"a", "b"});
  table.AppendRow({"c"});
  table.AppendRow({"d", "e", "f"});
  EXPECT_EQ(table.ColCount(), 3);
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(table.Row(r).size(), 3u);
  EXPECT_EQ(table.Cell(1, 1), "");
  // The 4 is a minimum column count: two rows of at most two cells still give a 4x2 table.
  EXPECT_EQ(TextTable::FromRows({{"a"}, {"b", "c"}}, 4), [] {
    TextTable t(4, 2);
    t.SetCell(0, 0, "a");
    t.SetCell(0, 1, "b");
    t.SetCell(1, 1, "c");
    return t;
  }());
}

} // namespace
} // namespace zelk::files
