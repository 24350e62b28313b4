/*
 * Checks the grid text format. ReadGridText turns Windows-1252 bytes into a table of UTF-8 cells
 * under fixed quoting and line rules, and QuoteGridCell and WriteGridText write tables back with
 * CR LF after each row. The file forms add messages for a missing or uncreatable file. Awkward
 * values must survive a write-then-read round trip under five separators, except that line breaks
 * inside cells come back as blanks.
 */
#include "files/grid_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/atomic_file.h"

namespace zelk::files {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Flattens a table into its rows so that whole tables can be compared with EXPECT_EQ.
Rows CellsOf(const TextTable& table) {
  Rows rows;
  for (int r = 0; r < table.RowCount(); ++r)
    rows.push_back(table.Row(r));
  return rows;
}

// Each case gives raw bytes, a separator and the expected cells, padded to the widest line, as
// {"c", ""} shows. A CR LF pair ends a line. A bare LF in a CR LF file becomes CR LF inside the
// cell, and a lone CR stays in the cell.
TEST(GridFileRead, LinesFollowTheReadingRules) {
  const struct {
    const char* name;
    std::string bytes;
    char separator;
    Rows expected; // rows padded to the widest line
  } cases[] = {
      {"plain cells", "a,b,c\r\n1,2,3\r\n", ',', {{"a", "b", "c"}, {"1", "2", "3"}}},
      {"empty cells written as \"\"", "\"\",x,\"\"\r\n", ',', {{"", "x", ""}}},
      {"quoted comma", "\"Energy, keV\",5\r\n", ',', {{"Energy, keV", "5"}}},
      {"doubled quotes in a middle cell", "\"NaI 3\"\"x3\"\"\",2\r\n", ',', {{"NaI 3\"x3\"", "2"}}},
      {"doubled quotes in the last cell", "1,\"NaI 3\"\"x3\"\"\"\r\n", ',', {{"1", "NaI 3\"x3\""}}},
      {"quote-only cells", "\"\"\"\",\"\"\"\"\r\n", ',', {{"\"", "\""}}},
      {"unclosed quote: empty cell, reading goes on after the next comma",
       "\"abc,def,ghi\r\n",
       ',',
       {{"", "def", "ghi"}}},
      {"old writer: undoubled quotes in a quoted cell end it early",
       "\"say \"hi\", you\",x\r\n",
       ',',
       {{"say ", " you\"", "x"}}},
      {"old writer: a quote inside an unquoted cell stays", "5\" NaI,x\r\n", ',', {{"5\" NaI", "x"}}},
      {"quoted last cell holding a comma gives no extra cell", "x,\"a,b\"\r\n", ',', {{"x", "a,b"}}},
      {"text after a closing quote is skipped", "\"a\"junk,b\r\n", ',', {{"a", "b"}}},
      {"blanks are kept", " a , b \r\n", ',', {{" a ", " b "}}},
      {"µ as byte 0xB5", "\xB5S,\x80\r\n", ',', {{"\xC2\xB5S", "\xE2\x82\xAC"}}},
      {"last line without line end", "a,b\r\nc", ',', {{"a", "b"}, {"c", ""}}},
      {"empty line is one empty cell", "a\r\n\r\nb\r\n", ',', {{"a"}, {""}, {"b"}}},
      {"LF-only file", "a,b\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
      {"bare LF inside a CR LF file is a line feed in the cell", "a\nb,c\r\nd\r\n", ',', {{"a\r\nb", "c"}, {"d", ""}}},
      {"CR alone stays in the cell", "a\rb,c\r\n", ',', {{"a\rb", "c"}}},
      {"';' separator", "a;\"b;c\";1,5\r\n", ';', {{"a", "b;c", "1,5"}}},
      {"TAB separator", "a\tb c\t\"\"\r\n", '\t', {{"a", "b c", ""}}},
      {"'|' separator", "Cs-137|661.66|\"x|y\"\r\n", '|', {{"Cs-137", "661.66", "x|y"}}},
      {"'\"' cannot separate and means ','", "a,b\r\n", '"', {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    const TextTable table = ReadGridText(c.bytes, c.separator);
    EXPECT_EQ(CellsOf(table), c.expected) << c.name;
  }
}

// An empty text gives no row, and a final CR LF ends the last row without starting another. The
// column count comes from the widest line, here 3 from "b,c,d".
TEST(GridFileRead, SizesTheTableByLinesAndWidestLine) {
  EXPECT_EQ(ReadGridText("").RowCount(), 0);
  EXPECT_EQ(ReadGridText("\r\n").RowCount(), 1);
  EXPECT_EQ(ReadGridText("a\r\nb").RowCount(), 2);
  EXPECT_EQ(ReadGridText("a\r\nb\r\n").RowCount(), 2); // a final CR LF adds no row
  const TextTable widest = ReadGridText("a\r\nb,c,d\r\ne,f\r\n");
  EXPECT_EQ(widest.ColCount(), 3);
  EXPECT_EQ(widest.Cell(2, 2), "");

  // A wider table keeps its columns, a longer one loses its extra rows; no old cell survives.
  TextTable existing(5, 10);
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 5; ++c)
      existing.SetCell(c, r, "old");
  // Reading into an existing table keeps its five columns, cuts it to the two rows read, and
  // clears every old cell.
  ReadGridText("1,2\r\n3\r\n", existing);
  EXPECT_EQ(existing.ColCount(), 5);
  EXPECT_EQ(CellsOf(existing), (Rows{{"1", "2", "", "", ""}, {"3", "", "", "", ""}}));

  TextTable narrow(1, 1);
  // A narrower table grows to the widest line read.
  ReadGridText("a,b,c\r\n", narrow);
  EXPECT_EQ(narrow.ColCount(), 3);
}

// Empty cells are written as "", and a cell holding the active separator or a quote is quoted,
// with its quotes doubled. Only the chosen separator counts, so "a;b" stays bare under ','. Each
// line break becomes one blank, and a CR LF pair counts as one break.
TEST(GridFileWrite, CellsAreQuotedOnlyWhenNeeded) {
  const struct {
    std::string cell;
    char separator;
    std::string written;
  } cases[] = {
      {"", ',', "\"\""},
      {"abc", ',', "abc"},
      {" x ", ',', " x "},
      {"a,b", ',', "\"a,b\""},
      {"NaI 3\"x3\"", ',', "\"NaI 3\"\"x3\"\"\""},
      {"\"", ',', "\"\"\"\""},
      {"a\r\nb", ',', "\"a b\""},
      {"a\nb\rc", ',', "\"a b c\""},
      {"a;b", ',', "a;b"},
      {"a;b", ';', "\"a;b\""},
      {"a,b", ';', "a,b"},
      {"a\tb", '\t', "\"a\tb\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuoteGridCell(c.cell, c.separator), c.written) << c.cell;
}

TEST(GridFileWrite, WritesWindows1252WithCrLfAfterEveryRow) {
  TextTable table;
  table.AppendRow({"Units", "\xC2\xB5S", ""});
  table.AppendRow({"Sign", "\xE2\x82\xAC", "\xE4\xB8\xAD"}); // the euro exists in the code page, 中 does not
  table.AppendRow({"Detector", "NaI 3\"x3\"", "a,b"});
  // Without a separator argument, ',' is used. µ and the euro become single code page bytes, 中
  // becomes '?', and the last row also ends with CR LF.
  EXPECT_EQ(WriteGridText(table), "Units,\xB5S,\"\"\r\n"
                                  "Sign,\x80,?\r\n"
                                  "Detector,\"NaI 3\"\"x3\"\"\",\"a,b\"\r\n");
  // An empty table writes nothing at all.
  EXPECT_EQ(WriteGridText(TextTable()), "");
}

TEST(GridFileRoundTrip, AwkwardCellsSurviveInEveryColumn) {
  const std::vector<std::string> awkward = {"",
                                            ",",
                                            ";",
                                            "\t",
                                            "|",
                                            "#",
                                            "\"",
                                            "\"\"",
                                            "\"a",
                                            "a\"",
                                            "a,\"b\",c",
                                            "\"a,b\"",
                                            " lead",
                                            "trail ",
                                            "\xC2\xB5S",
                                            "\xE2\x82\xAC \xE2\x80\xB0 \xC5\xB8",
                                            "NaI 3\"x3\"",
                                            "1.2345E-7",
                                            "\"\",\"\"",
                                            "x\"\",y"};
  // Each value is placed into each of the three columns in a row of its own, so the first, middle
  // and last positions are all tried under every separator.
  for (const char separator : {',', ';', '\t', '|', '#'}) {
    TextTable table;
    for (size_t i = 0; i < awkward.size(); ++i)
      for (int col = 0; col < 3; ++col) {
        std::vector<std::string> row = {"n", "n", "n"};
        row[static_cast<size_t>(col)] = awkward[i];
        table.AppendRow(row);
      }
    const TextTable back = ReadGridText(WriteGridText(table, separator), separator);
    EXPECT_EQ(CellsOf(back), CellsOf(table)) << "separator " << separator;
    // A width of 3 shows that no cell was split into two on reading.
    EXPECT_EQ(back.ColCount(), 3);
  }
}

TEST(GridFileRoundTrip, LineBreaksInCellsBecomeBlanks) {
  TextTable table;
  table.AppendRow({"two\r\nlines", "x"});
  table.AppendRow({"a\nb", "c\rd"});
  // Line breaks are written as blanks, so they do not come back: CR LF gives one blank, and so
  // does each lone LF or CR.
  const TextTable back = ReadGridText(WriteGridText(table));
  EXPECT_EQ(CellsOf(back), (Rows{{"two lines", "x"}, {"a b", "c d"}}));
}

TEST(GridFileRoundTrip, PathFormsAndTheirFailures) {
  const auto folder = std::filesystem::temp_directory_path() / ("zelk_grid_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto path = folder / "table.csv";
  TextTable table;
  table.AppendRow({"Detector", "NaI 3\"x3\"", ""});
  table.AppendRow({"\xC2\xB5Sv", "1,5"});
  // WriteGridFile is called a second time only to print its message if the first call failed.
  ASSERT_TRUE(WriteGridFile(path, table)) << WriteGridFile(path, table).Message;
  const auto read = ReadGridFile(path);
  ASSERT_TRUE(read.Ok()) << read.Message();
  // The file shows the two-cell second row with a third empty cell. The table therefore stores it
  // three wide, and the read-back table compares equal.
  EXPECT_EQ(read.Value(), table);
  EXPECT_EQ(ReadWholeFile(path).Value(), "Detector,\"NaI 3\"\"x3\"\"\",\"\"\r\n\xB5Sv,\"1,5\",\"\"\r\n");

  const auto missing = ReadGridFile(folder / "missing.csv");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Message(), "Cannot open file " + (folder / "missing.csv").string());
  // A path below a regular file cannot be created, and the message names the full path.
  const Status failed = WriteGridFile(path / "below_a_file.csv", table);
  EXPECT_FALSE(failed.Ok);
  EXPECT_EQ(failed.Message, "Cannot create file " + (path / "below_a_file.csv").string());
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace zelk::files
