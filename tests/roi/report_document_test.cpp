// The report document: the common header word for word, the rich-text and text files byte for byte against
// golden files, the rich-text reader on what the writer wrote and on rich text of other writers, saving.
#include "roi/report_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "support/fakes.h"

namespace zelk::roi {
namespace {

namespace fs = std::filesystem;
using Paragraphs = std::vector<TReportParagraph>;

// The braces follow TReportParagraph's member order: text, bold flag, point size. The size is
// kTextPointSize when none is given.
TReportParagraph Plain(std::string text, int size = kTextPointSize) {
  return {std::move(text), false, size};
}
TReportParagraph Bold(std::string text, int size = kTextPointSize) {
  return {std::move(text), true, size};
}

// A report made before any save: no spectrum or background file, no sample quantity.
TCommonHeaderFields UnsavedFields(std::string_view editionTitle) {
  // Leaves the spectrum and background file names empty and UseSampleQuantity unset. The first
  // test expects these to print as "(spectrum not saved)", "(no background was subtracted)" and
  // "Sample Quantity:  None", even though a quantity of 250 g is filled in.
  TCommonHeaderFields f;
  f.Edition = core::EditionFromTitle(editionTitle).value();
  f.SampleDescription = "Soil sample 7";
  f.SampleQuantity = "250"; // entered, but "Us&e Sample Quantity" is not checked
  f.SampleQuantityUnit = "g";
  f.AnalyserSerial = "10231";
  f.DetectorSerial = "2K-114";
  f.DetectorName = "NaI";
  f.DetectorDescription = "3x3 well";
  f.CableLength = "10";
  f.CableLengthUnits = "ft.";
  f.DetectorHighVoltage = "1000";
  f.DetectorThreshold = "50";
  f.CoarseGain = "15";
  // The overall gain is coarse times fine, 15 × 0.5 = 7.5, printed "7.500". The fine gain itself
  // prints with three decimals as "0.500".
  f.FineGain = 0.5;
  // The CountingTime text is copied into the acquisition line as it stands. The minutes come from
  // CountingTimeSec alone: 600 / 60 = 10.
  f.CountingTime = "600";
  f.CountingTimeSec = 600;
  return f;
}

// Keeps only the wording, so comparing these lists ignores bold and point size. The tests check
// style separately where it matters.
std::vector<std::string> Texts(const TReportDocument& doc) {
  std::vector<std::string> texts;
  for (const auto& p : doc.Paragraphs)
    texts.push_back(p.Text);
  return texts;
}

// Before any save the header has fifteen lines: the title, a blank, two file lines, description,
// quantity, a blank and eight instrument lines.
TEST(CommonHeader, BeforeAnySaveWordForWordWithTheTitleAloneBoldTwelvePoint) {
  TReportDocument doc = OpenReport("Simple ROI Count Report", "ROI Report.rtf");
  // The title is passed whole. The edition inside the fields only chooses the analyser label of
  // the serial line.
  AddCommonHeader(doc, "ZELK-II MCA:  Simple ROI Count Report", UnsavedFields("ZELK-II MCA"));
  const std::vector<std::string> expected = {
      "ZELK-II MCA:  Simple ROI Count Report",
      "",
      "Spectrum File: (spectrum not saved)",
      "Background File: (no background was subtracted)",
      "Sample Description:  Soil sample 7",
      "Sample Quantity:  None",
      "",
      "ZELK-II s/n 10231",
      "Detector s/n 2K-114, NaI 3x3 well, 10 ft. cable",
      "Operating Voltage = 1000V",
      "Coarse Gain = 15",
      "Fine Gain = 0.500",
      "Overall Gain = 7.500",
      "Threshold = 50 mV",
      "Acquisition Time = 600 seconds = 10 minutes",
  };
  EXPECT_EQ(Texts(doc), expected);
  ASSERT_EQ(doc.Paragraphs.size(), expected.size());
  // The title paragraph is compared whole, so its bold flag and 12 point size are checked. Every
  // later line, blanks included, must be plain 10 point.
  EXPECT_EQ(doc.Paragraphs[0], Bold(expected[0], 12));
  for (size_t i = 1; i < doc.Paragraphs.size(); ++i) {
    EXPECT_FALSE(doc.Paragraphs[i].Bold) << i;
    EXPECT_EQ(doc.Paragraphs[i].PointSize, 10) << i;
  }
  EXPECT_EQ(doc.Caption, "Simple ROI Count Report");
  EXPECT_EQ(doc.DefaultFileName, "ROI Report.rtf");
}

TEST(CommonHeader, SavedFilesSampleQuantityAndEmptyDescription) {
  // A saved spectrum and a loaded background each add a second line with the save time. Everything
  // after them moves down by two, for example the description from index 4 to 6.
  TCommonHeaderFields f = UnsavedFields("ZELK-II MCA");
  f.SpectrumFileName = "/data/Spectra/Soil 7.usf";
  f.SpectrumFileSaved = "12.05.2026 14:03:10";
  f.BackgroundFileName = "/data/Spectra/Bkgd.usf";
  f.BackgroundFileSaved = "11.05.2026 09:00:00";
  // An empty description prints as "None". With UseSampleQuantity set, the quantity and its unit
  // are joined by one space.
  f.SampleDescription.clear();
  f.UseSampleQuantity = true;
  TReportDocument doc;
  AddCommonHeader(doc, "Title", f);
  const std::vector<std::string> texts = Texts(doc);
  ASSERT_EQ(texts.size(), 17u) << "two lines each for a saved spectrum and a loaded background";
  EXPECT_EQ(texts[2], "Spectrum File: /data/Spectra/Soil 7.usf");
  EXPECT_EQ(texts[3], "Spectrum File saved 12.05.2026 14:03:10");
  EXPECT_EQ(texts[4], "Background File: /data/Spectra/Bkgd.usf");
  EXPECT_EQ(texts[5], "Background File saved 11.05.2026 09:00:00");
  EXPECT_EQ(texts[6], "Sample Description:  None");
  EXPECT_EQ(texts[7], "Sample Quantity:  250 g");
  EXPECT_EQ(texts[8], "");
  EXPECT_EQ(texts[9], "ZELK-II s/n 10231");
}

TEST(CommonHeader, SerialLabelGainsAndMinutesFollowTheirForms) {
  // The overall gain uses the fine gain before rounding: 35 × 0.123456 = 4.32096 gives "4.321",
  // whereas the printed 0.123 would give 4.305. Minutes are seconds / 60: 100 gives 1.667, 45
  // gives 0.75, 1e6 gives 16666.7 printed "1.667E4", 0.3 gives 0.005.
  const struct {
    std::string editionTitle; // empty: no edition chosen
    std::string coarse;
    double fine;
    double seconds;
    std::string serialLine, fineLine, overallLine, minutes;
  } cases[] = {
      {"ZELK-II MCA", "15", 0.5, 600, "ZELK-II s/n 10231", "Fine Gain = 0.500", "Overall Gain = 7.500", "10"},
      {"BRIX MCA", "250", 1.0, 100, "Model 615 s/n 10231", "Fine Gain = 1.000", "Overall Gain = 250.000", "1.667"},
      {"KOVA MCA", "2", 0.00390625, 45, "KOVA s/n 10231", "Fine Gain = 0.004", "Overall Gain = 0.008", "0.75"},
      {"KOVA KOPTA", "4", 0.75, 1e6, "KOVA s/n 10231", "Fine Gain = 0.750", "Overall Gain = 3.000", "1.667E4"},
      {"", "35", 0.123456, 0.3, "ZELK-II s/n 10231", "Fine Gain = 0.123", "Overall Gain = 4.321", "0.005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editionTitle);
    TCommonHeaderFields f = UnsavedFields("ZELK-II MCA");
    // An empty title stands for no edition chosen and is passed as a default TEdition. Its serial
    // line reads like the first edition's. Both titles of the fourth and third cases give the same
    // label.
    f.Edition = c.editionTitle.empty() ? core::TEdition{} : core::EditionFromTitle(c.editionTitle).value();
    f.CoarseGain = c.coarse;
    f.FineGain = c.fine;
    // A counting-time text that is no number shows that the text is only copied. The minutes are
    // taken from CountingTimeSec.
    f.CountingTime = "as shown";
    f.CountingTimeSec = c.seconds;
    TReportDocument doc;
    AddCommonHeader(doc, "Title", f);
    const std::vector<std::string> texts = Texts(doc);
    // Nothing is saved here, so the header keeps the fifteen-line layout of the first test.
    // Indices 7 and 10 to 14 are the serial, coarse, fine, overall and acquisition lines.
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[7], c.serialLine);
    EXPECT_EQ(texts[10], "Coarse Gain = " + c.coarse);
    EXPECT_EQ(texts[11], c.fineLine);
    EXPECT_EQ(texts[12], c.overallLine);
    EXPECT_EQ(texts[14], "Acquisition Time = as shown seconds = " + c.minutes + " minutes");
  }
}

// The golden files' document: the header before any save and a body of the characters that need escaping.
TReportDocument GoldenDocument(std::string_view editionTitle, std::string_view productName) {
  // The header is the unsaved one, so the golden bytes depend only on the edition and product name
  // passed in.
  TReportDocument doc = OpenReport("Simple ROI Count Report", "ROI Report");
  AddCommonHeader(doc, std::string(productName) + ":  Simple ROI Count Report", UnsavedFields(editionTitle));
  // The body lines cover code-page characters, a tab, the rich-text specials brace and backslash,
  // and a character with no code-page byte. They appear in plain, bold, small and title sizes.
  AddLine(doc, "Activity = 5.2 \u00b5Ci \u00b1 0.3 in 2\u00b2 m");
  AddLine(doc, "Peak\t662 keV");
  AddLine(doc, "Set {A} and C:\\Reports\\", true);
  AddLine(doc, "Omega \u03a9 is not in the code page", false, kSmallPointSize);
  AddBlank(doc);
  AddLine(doc, "End of Report", true, kTitlePointSize);
  return doc;
}

// Each edition has its own pair of golden files, and the comparison is exact. Any change to
// escaping, paragraph markup or line ends fails until the golden files are remade.
TEST(ReportFiles, RichTextAndTextMatchTheGoldenFilesByteForByte) {
  const struct {
    const char* editionTitle;
    const char* productName;
    const char* file;
  } cases[] = {{"ZELK-II MCA", "ZELK-II MCA", "header_zelk"}, {"BRIX MCA", "BRIX MCA", "header_brix"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TReportDocument doc = GoldenDocument(c.editionTitle, c.productName);
    const fs::path base = fs::path(ZELK_TEST_DATA_DIR) / "reports" / c.file;
    const auto rtf = files::ReadWholeFile(base.string() + ".rtf");
    const auto text = files::ReadWholeFile(base.string() + ".txt");
    ASSERT_TRUE(rtf.Ok() && text.Ok());
    EXPECT_EQ(WriteRtf(doc), rtf.Value());
    EXPECT_EQ(WriteText(doc), text.Value());
    // Writing twice must give equal bytes, so the output may hold nothing that varies from call to
    // call.
    EXPECT_EQ(WriteRtf(doc), WriteRtf(doc)) << "the same document gives the same bytes";

    // The golden rich text reads back as the document, the character outside the code page included.
    const auto back = ReadRtf(rtf.Value());
    ASSERT_TRUE(back.Ok()) << back.Message();
    // Whole paragraphs are compared, so the reader must restore bold and point size from the
    // writer's markup, not only the text.
    EXPECT_EQ(back.Value().Paragraphs, doc.Paragraphs);
  }
}

TEST(RtfReader, GivesBackEveryParagraphTheWriterWasGiven) {
  const Paragraphs tricky = {
      Plain(""),
      Bold(""), // an empty bold line between plain ones keeps its style
      Plain(" leading and trailing blanks  "),
      Plain("  two blanks first"),
      Plain("123 digits first"),
      Plain("-5 a sign first"),
      Plain("\tTab first, tab last\t"),
      Plain("\t\t"),
      Plain("\\par \\b text that looks like control words \\'b5 \\u937?"),
      Plain("{\\rtf1 a group}"),
      Plain("}{ unbalanced {{"),
      Plain("? and ?? after nothing"),
      Plain("\u03a9? and \u03a9\u03a9 outside the code page"),
      Plain("\u20ac \u2019 \u201c \u2022 \u2014 from the upper half"),
      Plain("\u00b5 \u00b1 \u00b2 \u00e9 \u00ff \u00a0 Latin-1"),
      Plain("\xc2\x81 \xc2\x8d \xc2\x8f \xc2\x90 \xc2\x9d undefined code page bytes"),
      Plain(std::string("controls \x01 \x7f \n \r and a NUL ") + '\0' + " here"),
      Plain("\U0001F600 beyond the basic plane"),
      Plain("\uffff \u8000 \u7fff edges of the \\u number"),
      Bold("title", 12),
      Plain("small print", 8),
      Bold("bold small", 8),
      Plain("after bold"),
      Plain("x", 1),
      Plain("huge", 1638),
  };
  TReportDocument doc;
  doc.Paragraphs = tricky;
  const auto back = ReadRtf(WriteRtf(doc));
  ASSERT_TRUE(back.Ok()) << back.Message();
  // Asserted first because the loop below indexes the read paragraphs by the positions of the
  // written ones.
  ASSERT_EQ(back.Value().Paragraphs.size(), tricky.size());
  for (size_t i = 0; i < tricky.size(); ++i)
    EXPECT_EQ(back.Value().Paragraphs[i], tricky[i]) << i << ": " << tricky[i].Text;

  // A document with no paragraphs must read back with none, not with one empty paragraph.
  TReportDocument empty;
  const auto none = ReadRtf(WriteRtf(empty));
  ASSERT_TRUE(none.Ok());
  EXPECT_TRUE(none.Value().Paragraphs.empty());
}

// By these cases, a paragraph takes the bold and size in force at its first character. In the
// third case x is bold at 10 point, so "xy" is bold although \plain comes before y. The paragraph
// after \line starts plain at 12. Without any \fs the size is 12, and \fs counts half points, so
// \fs24 gives 12. Groups keep their formatting to themselves, and \* destinations are skipped.
TEST(RtfReader, ReadsRichTextOfOtherWritersSkippingWhatItDoesNotKnow) {
  const struct {
    const char* name;
    std::string rtf;
    Paragraphs expected;
  } cases[] = {
      {"a word processor's file: tables, generator, info, paragraph settings, a final line without \\par",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
       "{\\colortbl ;\\red255\\green0\\blue0;}{\\*\\generator Text Editor 2.1;}"
       "{\\info{\\title Report}{\\author lab}}\\viewkind4\\uc1\r\n"
       "\\pard\\sa200\\sl276\\slmult1\\b\\f0\\fs24\\lang9 Title\\b0\\par\r\n"
       "\\fs20 caf\\'e9 \\u8364? \\cf1 red\\cf0\\par\r\n"
       "last line}",
       {Bold("Title", 12), Plain("caf\u00e9 \u20ac red"), Plain("last line")}},
      {"unknown destinations and control words, groups that keep their formatting to themselves",
       "{\\rtf1{\\*\\unknowndest hidden {nested} text}\\qz\\xyz123 a{\\b b}c{\\fs16 d}\\par}",
       {Plain("abcd", 12)}},
      {"\\plain, \\b1, \\line, \\tab, the symbols and named characters",
       "{\\rtf1\\b1\\fs20 x\\plain y\\line \\tab\\~\\_\\-\\{\\}\\\\\\emdash\\endash\\bullet"
       "\\lquote\\rquote\\ldblquote\\rdblquote\\par}",
       {Bold("xy", 10), Plain("\t\u00a0\u2011{}\\\u2014\u2013\u2022\u2018\u2019\u201c\u201d", 12)}},
      {"\\uc2 with a two-character fallback, \\uc0, a surrogate pair and a lone surrogate",
       "{\\rtf1\\uc2 A\\u937\\'3f\\'3fB{\\uc0\\u937 C}\\uc1\\u-10179?\\u-8704?\\u-9216?D\\par}",
       {Plain("A\u03a9B\u03a9C\U0001F600\ufffdD", 12)}},
      {"\\bin data is skipped whole, braces inside it included", "{\\rtf1 a\\bin4 {}\\xb\\par}", {Plain("ab", 12)}},
      {"raw Windows-1252 bytes, raw line ends and text after the last brace",
       "{\\rtf1 \xb5g\r\n/ml\\par}trailing {\\b ignored",
       {Plain("\u00b5g/ml", 12)}},
      {"half-point sizes and \\fs0", "{\\rtf1\\fs21 a\\par\\fs0 b\\par}", {Plain("a", 10), Plain("b", 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = ReadRtf(c.rtf);
    ASSERT_TRUE(doc.Ok()) << doc.Message();
    EXPECT_EQ(doc.Value().Paragraphs, c.expected);
  }
}

// Input that does not begin with {\rtf is refused, a byte order mark included. A group left open,
// even one cut inside a \' escape, gives the incomplete message. 100000 open braces give the
// nesting message.
TEST(RtfReader, GarbageTruncationAndDeepNestingGiveClearErrors) {
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "The file is not a rich text file."},
      {"plain text", "Spectrum File: (spectrum not saved)\r\n", "The file is not a rich text file."},
      {"a group that is not rich text", "{\\rt1 x}", "The file is not a rich text file."},
      {"a byte order mark first", "\xef\xbb\xbf{\\rtf1 x\\par}", "The file is not a rich text file."},
      {"truncated", "{\\rtf1\\ansi\\pard\\fs20 half a line",
       "The rich text file is incomplete: a group is not closed."},
      {"truncated inside an escape", "{\\rtf1 a\\'", "The rich text file is incomplete: a group is not closed."},
      {"deep nesting", "{\\rtf1" + std::string(100000, '{'), "The rich text file nests its groups too deeply."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = ReadRtf(c.bytes);
    ASSERT_FALSE(doc.Ok());
    EXPECT_EQ(doc.Message(), c.message);
  }
  // Nesting as deep as a word processor's files is read.
  const auto nested = ReadRtf("{\\rtf1" + std::string(100, '{') + "deep\\par" + std::string(101, '}'));
  ASSERT_TRUE(nested.Ok()) << nested.Message();
  EXPECT_EQ(nested.Value().Paragraphs, Paragraphs{Plain("deep", 12)});
}

// A .rtf or .txt ending, in any letter case, wins over the filter. Any other ending, such as
// ".doc" or the ".5" of "Soil 12.5", is part of the name and gets the filter's extension appended.
// A dot in a folder name is no extension.
TEST(ReportFiles, TheExtensionDecidesTheFormAndANameWithoutOneGetsTheFilters) {
  using enum TReportFormat;
  const struct {
    const char* path;
    TReportFormat filter;
    const char* expectedPath;
    TReportFormat expectedFormat;
  } cases[] = {
      {"/r/Report.rtf", Text, "/r/Report.rtf", RichText},       {"/r/Report.RTF", Text, "/r/Report.RTF", RichText},
      {"/r/Report.txt", RichText, "/r/Report.txt", Text},       {"/r/Report.Txt", RichText, "/r/Report.Txt", Text},
      {"/r/Report", RichText, "/r/Report.rtf", RichText},       {"/r/Report", Text, "/r/Report.txt", Text},
      {"/r/Soil 12.5", RichText, "/r/Soil 12.5.rtf", RichText}, {"/r/Report.doc", Text, "/r/Report.doc.txt", Text},
      {"/r.d/Report", Text, "/r.d/Report.txt", Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TReportTarget target = ReportFormatForPath(c.path, c.filter);
    EXPECT_EQ(target.Path, fs::path(c.expectedPath));
    EXPECT_EQ(target.Format, c.expectedFormat);
  }
}

TEST(ReportFiles, SaveWritesTheChosenFormAndReportsAFileErrorWithItsName) {
  testing::TempFolder folder;
  const TReportDocument doc = GoldenDocument("ZELK-II MCA", "ZELK-II MCA");
  const fs::path rtf = folder.Path() / "Report.rtf";
  const fs::path text = folder.Path() / "Report.txt";
  // Both forms go through SaveReport and must hold exactly what WriteRtf and WriteText give.
  ASSERT_TRUE(SaveReport(doc, rtf, TReportFormat::RichText));
  ASSERT_TRUE(SaveReport(doc, text, TReportFormat::Text));
  EXPECT_EQ(files::ReadWholeFile(rtf).Value(), WriteRtf(doc));
  EXPECT_EQ(files::ReadWholeFile(text).Value(), WriteText(doc));

  // A folder that cannot hold files: a plain file stands where the folder should be.
  const fs::path blocked = text / "Report.rtf";
  // The failed Status names the exact path it could not create. The text file standing in the way
  // must keep its bytes.
  const Status failed = SaveReport(doc, blocked, TReportFormat::RichText);
  EXPECT_FALSE(failed.Ok);
  EXPECT_EQ(failed.Message, "Cannot create file " + blocked.string());
  EXPECT_EQ(files::ReadWholeFile(text).Value(), WriteText(doc)) << "nothing else was touched";
}

} // namespace
} // namespace zelk::roi
