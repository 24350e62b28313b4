/*
 * Reads comma- and semicolon-separated library files into rows of cells and writes them back,
 * checking that the text comes out byte for byte the same. Rows the editor cannot use are listed
 * by line number with a reason, yet they stay in Rows so that writing loses nothing. The message
 * about them names at most twenty lines. A missing file and a folder both fail with the same
 * "Cannot open file" message. Inputs come from the test data folder, and output goes to a
 * temporary folder.
 */
#include "isoforge/library_rows.h"

#include <gtest/gtest.h>

#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::isoforge {
namespace {

namespace fs = std::filesystem;
const fs::path kLibraryData = fs::path(ZELK_TEST_DATA_DIR) / "library";

// Calls Value() without checking, so each test compares these bytes only for files it has already
// read or written.
std::string FileBytes(const fs::path& path) { return files::ReadWholeFile(path).Value(); }

TEST(LibraryRowsTest, CommaLibrarySavesByteForByteAndSemicolonLibraryWithTheSameCells) {
  testing::TempFolder folder;
  const auto comma = ReadLibraryRowsFile(kLibraryData / "basic.lib");
  ASSERT_TRUE(comma.Ok());
  ASSERT_EQ(comma.Value().Rows.size(), 17u);
  // The comma inside this cell shows that a quoted field is read as one cell rather than split at
  // the separator.
  EXPECT_EQ(comma.Value().Rows[13][2], "Ba-137m, in equilibrium");
  ASSERT_TRUE(WriteLibraryRowsFile(folder.Path() / "out.lib", comma.Value().Rows));
  EXPECT_EQ(FileBytes(folder.Path() / "out.lib"), FileBytes(kLibraryData / "basic.lib"));

  // The shipped library too.
  const fs::path shipped = fs::path(ZELK_SOURCE_DIR) / "data/Library/ZELKLib.lib";
  EXPECT_EQ(LibraryRowsText(ReadLibraryRowsFile(shipped).Value().Rows), FileBytes(shipped));

  const auto semicolon = ReadLibraryRowsFile(kLibraryData / "semicolon.lib");
  ASSERT_TRUE(semicolon.Ok());
  // The separator is not part of the rows: the semicolon file gives the same cells.
  EXPECT_EQ(semicolon.Value().Rows, comma.Value().Rows);
  // Writing always uses commas, so the semicolon file's rows produce the comma file's bytes.
  EXPECT_EQ(LibraryRowsText(semicolon.Value().Rows), FileBytes(kLibraryData / "basic.lib"));
}

// Rows the editor cannot use open, are named with their line numbers and go back to the file as they came.
TEST(LibraryRowsTest, BadRowsAreListedAndWrittenBackUnchanged) {
  const std::string bytes = "Nuclide,Use,Comments,Energy,yield,Primary,Secondary\r\n"
                            "Co-60,11,5.27,years,Cobalt,0,0\r\n"
                            "Co-60,1,short\r\n"
                            "Co-60,2,\"\",1173.2,99.85,1,0\r\n"
                            "Co-60,1,\"\",abc,99.85,1,0\r\n"
                            "Co-60,1,\"\",1332.5,9x,0,1\r\n"
                            "Co-60,1,\"\",1400,1.5,0,0,extra\r\n"
                            "\r\n";
  const TLibraryRows rows = ParseLibraryRows(bytes);
  const std::vector<TBadRow> expected = {{3, "only 3 of 7 fields"},
                                         {4, "field 2 is \"2\""},
                                         {5, "the energy \"abc\" is not a number"},
                                         {6, "the yield \"9x\" is not a number"},
                                         {8, "only 1 of 7 fields"}};
  EXPECT_EQ(rows.BadRows, expected);
  // Bad rows stay in Rows, so the whole input comes back unchanged.
  EXPECT_EQ(LibraryRowsText(rows.Rows), bytes);

  const auto basic = ReadLibraryRowsFile(kLibraryData / "basic.lib").Value();
  ASSERT_EQ(basic.BadRows.size(), 2u);
  EXPECT_EQ(basic.BadRows[0].LineNumber, 13); // Cs-137 with "7"
  EXPECT_EQ(basic.BadRows[1].LineNumber, 17); // a yield with blanks around it
}

TEST(LibraryRowsTest, BadRowsMessageNamesAtMostTwentyLines) {
  std::vector<TBadRow> bad;
  for (int i = 0; i < 25; ++i)
    bad.push_back({i + 2, "field 2 is \"x\""});
  const std::string text = BadRowsMessage("/lib/a.lib", bad);
  EXPECT_NE(text.find("/lib/a.lib has 25 lines"), std::string::npos);
  EXPECT_NE(text.find("\nline 21: "), std::string::npos);
  EXPECT_EQ(text.find("\nline 22: "), std::string::npos);
  EXPECT_NE(text.find("... and 5 more."), std::string::npos);
  EXPECT_EQ(BadRowsMessage("/lib/a.lib", {}), "");
}

TEST(LibraryRowsTest, MissingFileOrFolderIsCannotOpen) {
  testing::TempFolder folder;
  // An existing folder fails the same way as a file that is not there.
  for (const fs::path& path : {folder.Path() / "none.lib", folder.Path()}) {
    const auto read = ReadLibraryRowsFile(path);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Message(), "Cannot open file " + path.string());
  }
}

} // namespace
} // namespace zelk::isoforge
