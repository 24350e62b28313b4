/*
 * Tests the spreadsheet export helpers. SpectrumColumnText writes one value per line for the first
 * N channels. BuildKeVSpreadsheetTable puts an energy column and a count column in front of a
 * labelled table and blanks some of its lines unless dual counts are given. WriteSpreadsheetView
 * writes comma-separated text with CRLF line ends whatever the file's extension. UsfTable builds
 * the labelled three-column input that the view builder merges.
 */
#include "files/spreadsheet_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "files/atomic_file.h"
#include "files/grid_file.h"

namespace zelk::files {
namespace {

namespace fs = std::filesystem;

TEST(SpectrumColumnText, OneLineFeedEndedLinePerChannelInShortestForm) {
  // 4096 counts but only 512 channels are asked for, so the value at index 512 must not appear and
  // exactly 512 line feeds are expected.
  std::vector<double> counts(4096, 0.0);
  counts[0] = 12;
  counts[1] = 0.5;
  counts[511] = 1.0 / 3;
  counts[512] = 99; // beyond the spectrum's 512 channels
  const std::string text = SpectrumColumnText(counts, 512);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 512);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Shortest form: 12 prints as "12" and 0.5 as "0.5", with no trailing zeros; the first nine
  // characters cover channels 0 to 2.
  EXPECT_EQ(text.substr(0, 9), "12\n0.5\n0\n");
  // The last 21 characters are channel 510 (0) and channel 511, where 1/3 prints with 15
  // significant digits.
  EXPECT_EQ(text.substr(text.size() - 21), "\n0\n0.333333333333333\n");
  // Zero channels gives empty text, not a lone line feed.
  EXPECT_EQ(SpectrumColumnText(counts, 0), "");
}

// The spectrum file's table of a slot with the labelled lines filled in (values "v<line>").
TextTable UsfTable(int lines) {
  // Columns first, then rows: three columns, a constant first column, a label and a value per row,
  // so the test can tell which labelled lines the view keeps.
  TextTable t(3, lines);
  for (int r = 0; r < lines; ++r) {
    t.SetCell(0, r, "1.0000");
    t.SetCell(1, r, "label " + std::to_string(r));
    t.SetCell(2, r, "v" + std::to_string(r));
  }
  return t;
}

TEST(KeVSpreadsheetView, EnergyColumnInFrontAndNoRadNetOrWeatherLines) {
  std::vector<double> counts(1024);
  for (int c = 0; c < 1024; ++c)
    counts[c] = c * 2;
  // Linear energy calibration; row 61 gives 1.5 * 61 - 2 = 89.5, shown with one decimal, and its
  // count 61 * 2 = 122 with four.
  const auto keV = [](double ch) { return 1.5 * ch - 2; };
  // No dual counts: the result has four columns (energy, count and the two labelled columns), and
  // rows 62, 75 and 90 lose their labels.
  const TextTable t = BuildKeVSpreadsheetTable(counts, 1024, keV, UsfTable(1024), std::nullopt);
  ASSERT_EQ(t.RowCount(), 1024);
  ASSERT_EQ(t.ColCount(), 4);
  EXPECT_EQ(t.Row(0), (std::vector<std::string>{"-2.0", "0.0000", "label 0", "v0"}));
  EXPECT_EQ(t.Row(61), (std::vector<std::string>{"89.5", "122.0000", "label 61", "v61"}));
  EXPECT_EQ(t.Row(62), (std::vector<std::string>{"91.0", "124.0000", "", ""}));  // RadNet
  EXPECT_EQ(t.Row(75), (std::vector<std::string>{"110.5", "150.0000", "", ""})); // second analyser: single mode
  EXPECT_EQ(t.Row(90), (std::vector<std::string>{"133.0", "180.0000", "", ""})); // weather

  std::vector<double> first(1024, 1.0), second(1024, 2.5);
  // With dual counts, two more columns carry the first and second counts with four decimals, and
  // row 75's label is kept while row 70's is still blanked.
  const TextTable dual = BuildKeVSpreadsheetTable(counts, 1024, keV, UsfTable(1024), TDualCounts{first, second});
  ASSERT_EQ(dual.ColCount(), 6);
  EXPECT_EQ(dual.Row(75), (std::vector<std::string>{"110.5", "150.0000", "label 75", "v75", "1.0000", "2.5000"}));
  EXPECT_EQ(dual.Row(70), (std::vector<std::string>{"103.0", "140.0000", "", "", "1.0000", "2.5000"}));
}

TEST(SpreadsheetView, XlsNameStillGetsCommaSeparatedText) {
  // The process id in the folder name keeps concurrent test runs from sharing files.
  const fs::path folder = fs::temp_directory_path() / ("zelk_sheet_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  TextTable t(2, 2);
  t.SetCell(0, 0, "1.0000");
  t.SetCell(1, 0, "Counting Time (sec):");
  t.SetCell(0, 1, "2.0000");
  for (const char* name : {"Spectrum.csv", "Spectrum.xls"}) {
    ASSERT_TRUE(WriteSpreadsheetView(folder / name, t).Ok) << name;
    const auto bytes = ReadWholeFile(folder / name);
    ASSERT_TRUE(bytes.Ok());
    // The .xls name still gets text, not a binary workbook; the empty cell (1,1) is written as a
    // quoted empty string, and every line ends in CRLF.
    EXPECT_EQ(bytes.Value(), "1.0000,Counting Time (sec):\r\n2.0000,\"\"\r\n") << name;
  }
  fs::remove_all(folder);
}

} // namespace
} // namespace zelk::files
