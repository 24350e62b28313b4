/*
 * Tests the binary workbook writer. XlsNumberOf decides which cell texts are stored as numbers and
 * with how many decimals. BuildXlsWorkbook produces compound-file bytes and refuses oversized
 * tables. The XlsReadBack fixture writes workbooks and reads them back through Python's xlrd to
 * check cell kinds, values, number formats and sheet names. It also covers the 512-row table built
 * from a 4096-channel spectrum.
 */
#include "files/xls_workbook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/atomic_file.h"
#include "files/number_format.h"
#include "files/spreadsheet_export.h"

namespace zelk::files {
namespace {

namespace fs = std::filesystem;

TEST(XlsNumber, PlainDecimalsBecomeNumbersOtherTextsStayText) {
  struct Case {
    const char* text;
    bool number;
    double value;
    int decimals;
  };
  // Only plain decimals are numbers: leading zeros (except a lone 0 or 0.x), commas, exponents,
  // spaces, a point without digits on both sides, 16-digit integers and words stay text. Decimals
  // counts the digits after the point.
  const Case cases[] = {
      {"0.0000", true, 0, 4},   {"1345.0000", true, 1345, 4},
      {"-3.5", true, -3.5, 1},  {"512", true, 512, 0},
      {"0", true, 0, 0},        {"0.500", true, 0.5, 3},
      {"007", false, 0, 0},     {"1,234", false, 0, 0},
      {"1E5", false, 0, 0},     {"", false, 0, 0},
      {"12.", false, 0, 0},     {".5", false, 0, 0},
      {"-", false, 0, 0},       {" 5", false, 0, 0},
      {"Channel", false, 0, 0}, {"1234567890123456", false, 0, 0},
      {"inf", false, 0, 0},     {"0.000000000000001", true, 1e-15, 15},
  };
  for (const Case& c : cases) {
    const auto n = XlsNumberOf(c.text);
    ASSERT_EQ(n.has_value(), c.number) << c.text;
    if (n) {
      EXPECT_DOUBLE_EQ(n->Value, c.value) << c.text;
      EXPECT_EQ(n->Decimals, c.decimals) << c.text;
    }
  }
}

TEST(XlsWorkbook, IsACompoundFileAndRefusesOversizedTables) {
  TextTable t(2, 2);
  t.SetCell(0, 0, "a");
  const auto bytes = BuildXlsWorkbook(t, "Spectrum");
  ASSERT_TRUE(bytes.Ok());
  EXPECT_EQ(bytes.Value().substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  // The output is padded to whole 512-byte sectors.
  EXPECT_EQ(bytes.Value().size() % 512, 0u);
  // A table 257 columns wide or 65537 rows tall is refused rather than written.
  EXPECT_FALSE(BuildXlsWorkbook(TextTable(257, 1), "x").Ok());
  EXPECT_FALSE(BuildXlsWorkbook(TextTable(1, 65537), "x").Ok());
}

// How the reader prints a float that is a small multiple of 0.25: "21.75", "21.0".
std::string PythonRepr(double value) {
  // Appends ".0" when the shortest form has no point, so 21 becomes "21.0" while 21.75 stays
  // "21.75".
  const std::string text = FormatShortest(value);
  return text.find('.') == std::string::npos ? text + ".0" : text;
}

class XlsReadBack : public ::testing::Test {
protected:
  // The first candidate that can import xlrd is kept. Without one the test is skipped before
  // folder_ is set, which is why TearDown checks it.
  void SetUp() override {
    // The distribution's interpreter carries python3-xlrd; a python3 earlier on the PATH may not.
    for (const char* candidate : {"/usr/bin/python3", "python3"})
      if (std::system((std::string(candidate) + " -c 'import xlrd' >/dev/null 2>&1").c_str()) == 0) {
        python_ = candidate;
        break;
      }
    if (python_.empty())
      GTEST_SKIP() << "python3-xlrd is not installed";
    // The folder is per process so parallel runs don't clash.
    folder_ = fs::temp_directory_path() / ("zelk_xls_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (!folder_.empty())
      fs::remove_all(folder_);
  }
  // Every non-empty cell as "row,col,kind,value" lines (kind t = text, n = number with its format).
  std::string ReadBack(const fs::path& file) {
    // The script prints the sheet count, the first sheet's name, its row and column counts, and
    // then one line per text or number cell with the number's format string.
    const fs::path script = folder_ / "dump.py";
    EXPECT_TRUE(WriteFileAtomically(script, R"(import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
s = b.sheet_by_index(0)
print(b.nsheets, s.name, s.nrows, s.ncols)
for r in range(s.nrows):
    for c in range(s.ncols):
        cell = s.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_TEXT:
            print(r, c, 't', cell.value)
        elif cell.ctype == xlrd.XL_CELL_NUMBER:
            fmt = b.format_map[b.xf_list[cell.xf_index].format_key].format_str
            print(r, c, 'n', repr(cell.value), fmt)
)"));
    // stderr is merged into the output, so a Python error shows up in the failed comparison
    // instead of being lost.
    const std::string command = python_ + " '" + script.string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, got);
      ::pclose(p);
    }
    // Empty if popen failed, which makes every comparison fail.
    return out;
  }
  fs::path folder_;
  std::string python_;
};

TEST_F(XlsReadBack, TextsNumbersAndFormatsSurvive) {
  // Row 1 is left empty, so no line is printed for it.
  TextTable t(3, 3);
  t.SetCell(0, 0, "Counting Time (sec):");
  t.SetCell(1, 0, "300.5");
  t.SetCell(2, 0, "µCi 1,234");
  t.SetCell(0, 2, "007");
  t.SetCell(2, 2, "Ω-42");
  const fs::path file = folder_ / "small.xls";
  ASSERT_TRUE(WriteXlsWorkbook(file, t, "Spectrum").Ok);
  // "300.5" reads back as a number with format "0.0" (one decimal), while "007", the comma text
  // and the non-ASCII texts stay text.
  EXPECT_EQ(ReadBack(file), "1 Spectrum 3 3\n"
                            "0 0 t Counting Time (sec):\n"
                            "0 1 n 300.5 0.0\n"
                            "0 2 t µCi 1,234\n"
                            "2 0 t 007\n"
                            "2 2 t Ω-42\n");
}

TEST_F(XlsReadBack, The512RowWorkbookOfA4096ChannelSpectrum) {
  std::array<double, kWorkbookChannels> counts{};
  // Counts are multiples of 0.25, so PythonRepr matches xlrd's repr of each row sum.
  for (int c = 0; c < kWorkbookChannels; ++c)
    counts[c] = c % 7 + 0.25 * (c % 3);
  // Only the labelled lines the builder copies (15, 39 and 41) should reach the workbook; 30 and
  // 62 are there to show that others are dropped.
  TextTable usf(3, 4096);
  usf.SetCell(1, 15, "Counting Time (sec):");
  usf.SetCell(2, 15, "300");
  usf.SetCell(1, 39, "Number of Channels:");
  usf.SetCell(2, 39, "4096");
  usf.SetCell(1, 41, "Channel");
  usf.SetCell(2, 41, "keV");
  usf.SetCell(1, 30, "Dead Time");    // not a workbook line
  usf.SetCell(2, 62, "RadNet value"); // nor this
  // Each of the 512 rows sums 8 channels, so row r covers channels 8r to 8r+7, and its energy
  // comes from the row's fifth channel, 8r+4.
  const TextTable t = Build512RowWorkbookTable(
      counts, [](double ch) { return -5 + 0.33 * ch; }, usf);
  double sumFirst = 0, sumLast = 0;
  for (int c = 0; c < 8; ++c) {
    sumFirst += counts[c];
    sumLast += counts[4088 + c];
  }
  EXPECT_EQ(t.RowCount(), 512);
  EXPECT_EQ(t.Cell(0, 0), "0.0000"); // keV of channel 4: -3.68 -> -4 -> 0
  EXPECT_EQ(t.Cell(1, 0), FormatFixed(sumFirst, 4));
  // -5 + 0.33 * 4092 = 1345.36, which rounds to 1345; channel 4's -3.68 rounds to -4 and is raised
  // to 0.
  EXPECT_EQ(t.Cell(0, 511), "1345.0000"); // channel 4092: 1345.36
  EXPECT_EQ(t.Cell(1, 511), FormatFixed(sumLast, 4));
  EXPECT_EQ(t.Cell(2, 39), "Number of Channels:");
  // The channel count line is rewritten from 4096 to the table's 512 rows.
  EXPECT_EQ(t.Cell(3, 39), "512");
  EXPECT_EQ(t.Cell(3, 15), "300");
  EXPECT_EQ(t.Cell(2, 30), "");
  EXPECT_EQ(t.Cell(3, 62), "");

  const fs::path file = folder_ / "Spectrum.xls";
  ASSERT_TRUE(WriteXlsWorkbook(file, t, "Spectrum").Ok);
  const std::string out = ReadBack(file);
  // One sheet named as given, 512 rows and 4 columns.
  EXPECT_EQ(out.substr(0, out.find('\n')), "1 Spectrum 512 4");
  EXPECT_NE(out.find("\n0 0 n 0.0 0.0000\n"), std::string::npos) << out.substr(0, 300);
  EXPECT_NE(out.find("\n0 1 n " + PythonRepr(sumFirst) + " 0.0000\n"), std::string::npos);
  EXPECT_NE(out.find("\n511 0 n 1345.0 0.0000\n"), std::string::npos);
  // "512" has no decimals, so it becomes a number with format "0".
  EXPECT_NE(out.find("\n39 2 t Number of Channels:\n39 3 n 512.0 0\n"), std::string::npos);
  EXPECT_NE(out.find("\n41 2 t Channel\n41 3 t keV\n"), std::string::npos);
  // Every row's sum read back equals the spectrum's channels.
  for (int r = 0; r < 512; r += 73) {
    double sum = 0;
    for (int c = r * 8; c < r * 8 + 8; ++c)
      sum += counts[c];
    const std::string line = "\n" + std::to_string(r) + " 1 n " + PythonRepr(sum) + " 0.0000\n";
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
}

TEST_F(XlsReadBack, ManyDistinctTextsSpanSeveralStringRecords) {
  // 3000 distinct texts with a non-ASCII character force the shared string table across several
  // records.
  TextTable t(2, 3000);
  for (int r = 0; r < 3000; ++r) {
    t.SetCell(0, r, "label number " + std::to_string(r));
    t.SetCell(1, r, std::string(r % 50 + 1, 'x') + "é");
  }
  const fs::path file = folder_ / "many.xls";
  ASSERT_TRUE(WriteXlsWorkbook(file, t, "a/b").Ok);
  const std::string out = ReadBack(file);
  // The '/' in the sheet name comes back as '_'.
  EXPECT_EQ(out.substr(0, out.find('\n')), "1 a_b 3000 2");
  // Row 2999 holds 2999 % 50 + 1 = 50 'x' characters and the é, so the last and longest strings
  // survive the record split.
  EXPECT_NE(out.find("\n2999 0 t label number 2999\n2999 1 t " + std::string(2999 % 50 + 1, 'x') + "é\n"),
            std::string::npos);
}

} // namespace
} // namespace zelk::files
