/*
 * Tests the three ROI report builders (simple, activity and detailed), along with the file naming
 * and writing used for sequence reports. Most tests build a spectrum and an ROI set by hand and
 * run AnalyseRois to fill a TRoiActivityTable. They then build a report from that table and look
 * for exact text lines. The activity report also writes the uncertainty column back into the
 * table, so tests check the table both before and after a build. Golden files pin whole documents
 * in two editions, and a seeded random test checks that no INF or NaN text ever appears.
 */
#include "roi/roi_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/edition.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "report_fixtures.h"

namespace zelk::roi {
namespace {

namespace fs = std::filesystem;
using test::CompareWithGolden;
using test::CountStarting;
using test::HasLine;
using test::HeaderFields;
using test::Texts;

// Fills ROI place n, which counts from 1, so n = 1 writes Rois[0]. The keV ends are the channels
// times keVPerChannel, so channels 100 .. 104 at 3 keV per channel give 300 and 312 keV.
void PlaceRoi(TRoiSet& set, int n, int start, int end, std::string name, double keVPerChannel = 3) {
  TRoi& roi = set.Rois[static_cast<size_t>(n - 1)];
  roi.Name = std::move(name);
  roi.StartChannel = std::to_string(start);
  roi.EndChannel = std::to_string(end);
  // The keV text goes through FormatGeneral with precision 4, the same path a real set's text
  // would take, so the reports parse it back as they would any stored value.
  roi.StartKeV = files::FormatGeneral(start * keVPerChannel, 4);
  roi.EndKeV = files::FormatGeneral(end * keVPerChannel, 4);
}



// The exact case: 1024 channels of 10 counts, 110 in 100 .. 104, t = 120 s, ROI 100 .. 104, "Strip Compton"
// on, "Compensated" off, no background, no efficiency.
struct ExactCase {
  TRoiSet Set;
  // Every channel starts at 10 counts, so the channels next to the ROI give a flat level for the
  // Compton estimate.
  std::vector<double> Counts = std::vector<double>(1024, 10.0);
  std::vector<double> Smoothed = std::vector<double>(1024, 0.0);
  files::TextTable Efficiencies;
  TRoiActivityTable Table = EmptyActivityTable();
  TRoiReportInput Report;

  // Runs the analysis once, so each test starts from a filled table and a report input whose
  // Analysis outcome is that of a real run.
  ExactCase() {
    for (int i = 100; i <= 104; ++i)
      Counts[static_cast<size_t>(i)] = 110;
    PlaceRoi(Set, 1, 100, 104, "Cs");
    Set.EfficiencyLoaded = true;
    TRoiAnalysisInput in;
    in.Set = &Set;
    in.Counts = Counts;
    in.SmoothedNet = Smoothed;
    in.RealTimeSec = 120;
    in.Efficiencies = &Efficiencies;
    in.Options = {true, false, false, false};
    // Only the outcome is kept in Report; the numbers themselves live in Table, and the report
    // builders read them from there.
    Report.Analysis = AnalyseRois(in, Table).Outcome;
    Report.Set = &Set;
    Report.Efficiencies = &Efficiencies;
    // The counting time in the header is the same 120 s as RealTimeSec, so header cpm and table
    // cpm agree.
    Report.Header = HeaderFields(*core::EditionFromTitle("ZELK-II MCA"), 120);
    Report.Options = in.Options;
  }
};

// Worked case: gross 5 × 110 = 550 counts over 2 min = 275 cpm, with ±√550 = 23.4521 counts and
// 11.726 cpm.
TEST(RoiActivityReportTest, ExactCaseLinesAndUncertaintyColumn) {
  ExactCase c;
  // After the analysis alone, the uncertainty column holds the gross cpm uncertainty, √550 / 2 =
  // 11.726.
  ASSERT_EQ(c.Table.Cell(kActUncertainty, 1), "11.726");
  const TRoiReport report = BuildActivityRoiReport(c.Report, c.Table);
  ASSERT_EQ(report.Outcome, TRoiReportOutcome::Built) << report.Message;
  const auto& doc = report.Document;
  EXPECT_EQ(doc.Caption, "ZELK-II ROI-Based Activity Report");
  EXPECT_EQ(doc.DefaultFileName, "ROI Report");
  EXPECT_EQ(doc.Paragraphs.front().Text, "ZELK-II MCA:  ROI-Based Activity Report");
  EXPECT_TRUE(HasLine(doc, "ROI Gross counts = 550 \u00b123.4521 counts = 275 \u00b111.726 cpm"));
  EXPECT_TRUE(HasLine(doc, "ROI Compton background counts = 40 counts = 20 cpm \u00b13.16228 cpm"));
  EXPECT_TRUE(HasLine(doc, "ROI Net counts = 510 counts = 255 cpm"));
  EXPECT_TRUE(HasLine(doc, "ROI efficiency = 100%"));
  // σ = (√550 + √40) / 2 min / 1.
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 255 dpm \u00b114.8883"));
  EXPECT_EQ(c.Table.Cell(kActUncertainty, 1), "14.8883");
  // With no background spectrum there is no MDA, and no MDA line is written at all.
  EXPECT_TRUE(HasLine(doc, "No background spectrum subtracted; MDA not calculated"));
  EXPECT_FALSE(HasLine(doc, "Negative values are reported as zero"));
  EXPECT_EQ(CountStarting(doc, "MDA for this ROI"), 0) << "the MDA column is 0 without a background";
}

// Eight units turned on give two activity lines each, one plain and one per sample quantity, which
// makes 16. There is one MDA line per unit, which makes 8.
TEST(RoiActivityReportTest, UnitsQuantityAndFlagsChooseTheLines) {
  ExactCase c;
  c.Report.Units = {true, true, true, true, true, true, true, true};
  c.Report.Header.UseSampleQuantity = true;
  c.Report.Header.SampleQuantity = "0.5";
  c.Report.Header.SampleQuantityUnit = "kg";
  c.Report.RoisChanged = true;
  c.Report.Options.NegativeAsZero = true;
  // An MDA of 120 dpm set by hand, so the unit conversion of MDA can be checked: 120 / 60 = 2 Bq.
  c.Table.Row(1).Mda = 120;
  const auto doc = BuildActivityRoiReport(c.Report, c.Table).Document;
  EXPECT_EQ(CountStarting(doc, "Calculated Activity = "), 16);
  EXPECT_EQ(CountStarting(doc, "MDA for this ROI = "), 8);
  // 255 dpm / 60 = 4.25 Bq and 14.8883 / 60 = 0.248139 Bq. Per 0.5 kg this gives 8.5 Bq/kg.
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 4.25 Bq \u00b10.248139"));
  EXPECT_TRUE(HasLine(doc, "MDA for this ROI = 2 Bq"));
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 8.5 Bq/kg"));
  // 255 dpm / 2.22E6 dpm per µCi = 0.000114865 µCi.
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 0.000114865 \u00b5Ci \u00b16.70645E-6"));
  EXPECT_TRUE(HasLine(doc, "Negative values are reported as zero"));
  EXPECT_TRUE(HasLine(doc, std::string(kRoisChangedReportText)));

  // Without the efficiency file no activity lines; a quantity of 0 counts as 1.
  c.Set.EfficiencyLoaded = false;
  EXPECT_EQ(CountStarting(BuildActivityRoiReport(c.Report, c.Table).Document, "Calculated Activity"), 0);
  c.Set.EfficiencyLoaded = true;
  c.Report.Header.SampleQuantity = "0";
  c.Report.Units = kDefaultReportUnits;
  // With SampleQuantity "0" the per-quantity line divides by 1, so it shows the same 255 as the
  // plain dpm line.
  EXPECT_EQ(CountStarting(BuildActivityRoiReport(c.Report, c.Table).Document, "Calculated Activity = 255 dpm/kg"), 1);
}

// A negative Compton sum has no square root, and a zero counting time has no rate. Both show as
// "n/a" rather than as a number.
TEST(RoiActivityReportTest, NegativeComptonAndZeroTimeGiveNotAvailable) {
  ExactCase c;
  c.Table.Row(1).Compton = -40;
  auto doc = BuildActivityRoiReport(c.Report, c.Table).Document;
  EXPECT_TRUE(HasLine(doc, "ROI Compton background counts = -40 counts = -20 cpm \u00b1n/a cpm"));
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 255 dpm \u00b1n/a"));
  // The n/a also reaches the table cell, not just the report text.
  EXPECT_EQ(c.Table.Cell(kActUncertainty, 1), "n/a");

  c.Report.Header.CountingTimeSec = 0;
  doc = BuildActivityRoiReport(c.Report, c.Table).Document;
  EXPECT_TRUE(HasLine(doc, "ROI Gross counts = 550 \u00b123.4521 counts = n/a \u00b1n/a cpm"));
}

// A report is built only after a successful analysis, and only when every number it parses is
// valid.
TEST(RoiReportTest, NoReportWithoutTheAnalysisOrWithACellThatIsNoNumber) {
  ExactCase c;
  const TRoiActivityTable before = c.Table;
  c.Report.Analysis = TRoiAnalysisOutcome::EmptySpectrum;
  EXPECT_EQ(BuildSimpleRoiReport(c.Report, c.Table).Outcome, TRoiReportOutcome::AnalysisNotRun);
  EXPECT_EQ(BuildActivityRoiReport(c.Report, c.Table).Outcome, TRoiReportOutcome::AnalysisNotRun);
  EXPECT_TRUE(BuildSimpleRoiReport(c.Report, c.Table).Document.Paragraphs.empty());
  // A refused report leaves the table exactly as it was.
  EXPECT_EQ(c.Table, before);

  c.Report.Analysis = TRoiAnalysisOutcome::Analysed;
  // A keV end that is no number stops the report with ConversionError, and the message quotes the
  // bad text.
  c.Set.Rois[0].StartKeV = "5x";
  const TRoiReport simple = BuildSimpleRoiReport(c.Report, c.Table);
  EXPECT_EQ(simple.Outcome, TRoiReportOutcome::ConversionError);
  EXPECT_EQ(simple.Message, "'5x' is not a valid floating point value");
  const TRoiActivityTable bad = c.Table;
  EXPECT_EQ(BuildActivityRoiReport(c.Report, c.Table).Outcome, TRoiReportOutcome::ConversionError);
  // The activity report writes its uncertainty column only on Built, so a failed build leaves the
  // earlier values in place.
  EXPECT_EQ(c.Table, bad) << "the uncertainty column changes only with a built report";
}

// Row 2 has a name in the table but no analysed values, so the simple report lists just ROI 1.
TEST(RoiSimpleReportTest, RoisWithoutNameOrActivityAreLeftOut) {
  ExactCase c;
  c.Table.Row(2).Name = "No activity"; // a row not analysed
  PlaceRoi(c.Set, 2, 10, 12, "No activity");
  const auto doc = BuildSimpleRoiReport(c.Report, c.Table).Document;
  EXPECT_EQ(doc.Caption, "ZELK-II Simple ROI Count Report");
  EXPECT_EQ(CountStarting(doc, "ROI #"), 1);
  EXPECT_TRUE(HasLine(doc, "ROI spans from 300 keV to 312 keV (chn 100 to chn 104)"));
  // Without a background the simple report still writes the MDA line, as 0 dpm, which differs from
  // the activity report.
  EXPECT_TRUE(HasLine(doc, "MDA = 0 dpm"));
  EXPECT_EQ(CountStarting(doc, "Associated"), 0);
  EXPECT_EQ(CountStarting(doc, "ROI Background"), 0);
}

// Each test gets its own Reports folder under the temp folder, named with the process id. TearDown
// removes the folder above it as well, so no files are left behind.
class SequenceReportTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("roi_reports_test_" + std::to_string(::getpid())) / "Reports";
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_.parent_path()); }
  fs::path dir_;
};

// Each case maps a sample name and number to the file name expected inside the Reports folder.
// Path separators, dots and characters that are not allowed in file names change to underscores. A
// name of ".." or an empty name becomes "Sequence".
TEST_F(SequenceReportTest, NamesStayInsideTheReportsFolder) {
  const struct {
    const char* Name;
    const char* Number;
    const char* File;
  } cases[] = {
      {"Soil", "3", "Soil 3.rtf"},
      {"../../etc/passwd", "1", "_._.._etc_passwd 1.rtf"},
      {"C:\\Windows\\x", "b", "C__Windows_x b.rtf"},
      {"..", "2", "Sequence 2.rtf"},
      {"", "/..", "Sequence _.rtf"},
      {"a*b?\"<>|\r", "7", "a_b______ 7.rtf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SequenceReportFileName(c.Name, c.Number), c.File) << c.Name;

  ExactCase c;
  // Writes the report for the name "../up". The resulting path must sit directly in dir_, here as
  // "_._up 1.rtf".
  const auto written = WriteSequenceRoiReport(c.Report, c.Table, dir_, "../up", "1");
  ASSERT_TRUE(written) << written.Message();
  EXPECT_EQ(written.Value().parent_path(), dir_);
  EXPECT_EQ(written.Value().filename(), "_._up 1.rtf");
  const auto bytes = files::ReadWholeFile(written.Value());
  ASSERT_TRUE(bytes);
  const auto back = ReadRtf(bytes.Value());
  ASSERT_TRUE(back) << back.Message();
  // The file read back must match the simple report built with its third argument false. That
  // report has no MDA lines and no ± on the gross counts.
  EXPECT_EQ(Texts(back.Value()), Texts(BuildSimpleRoiReport(c.Report, c.Table, false).Document));
  EXPECT_EQ(CountStarting(back.Value(), "MDA = "), 0);
  EXPECT_TRUE(HasLine(back.Value(), "ROI Gross counts = 550 counts = 275 cpm"));

  // When the analysis did not run, the write fails and no file is created.
  c.Report.Analysis = TRoiAnalysisOutcome::EmptySpectrum;
  EXPECT_FALSE(WriteSequenceRoiReport(c.Report, c.Table, dir_, "Soil", "2"));
  EXPECT_FALSE(fs::exists(dir_ / "Soil 2.rtf"));
}

TEST_F(SequenceReportTest, FileInfoOfExistingAndMissingFiles) {
  const fs::path file = dir_ / "set.roi";
  ASSERT_TRUE(files::WriteFileAtomically(file, "x"));
  // A fixed time formatter makes the "Saved" text the same on every run, whatever the file's real
  // time stamp.
  const TFileTimeText fixedTime = [](fs::file_time_type) { return std::string("12/13/2026 4:05:06 PM"); };
  const TReportFileInfo present = ReportFileInfo(file, fixedTime);
  EXPECT_TRUE(present.Exists);
  EXPECT_EQ(present.FullName, file.string());
  EXPECT_EQ(present.Saved, "12/13/2026 4:05:06 PM");
  const TReportFileInfo missing = ReportFileInfo(dir_ / "none.EfR", fixedTime);
  EXPECT_FALSE(missing.Exists);
  EXPECT_EQ(missing.Saved, "");
  // A folder that exists still gives Exists false.
  EXPECT_FALSE(ReportFileInfo(dir_, fixedTime).Exists) << "a folder is no file";
}

// Worked case for the detailed report. The counting time is 30 s (0.5 min) and the background time
// is 60 s, so background channels are scaled by 30 / 60 = 0.5.
TEST(RoiDetailedReportTest, ComptonLineOfTheNetSpectrumAndOneChannelRois) {
  TRoiSet set;
  PlaceRoi(set, 1, 10, 14, "Wide");
  PlaceRoi(set, 2, 20, 20, "One");
  std::vector<double> counts(64, 5.0), net(64, 0.0), background(64, 1.0);
  // Net spectrum: a line from 4 at channel 10 to 8 at channel 14 with 10 more in channel 12.
  for (int i = 10; i <= 14; ++i)
    net[static_cast<size_t>(i)] = static_cast<double>(i) - 6.0;
  net[12] += 10;
  net[20] = 7;
  TDetailedRoiReportInput in;
  in.Set = &set;
  in.Header = HeaderFields(*core::EditionFromTitle("ZELK-II MCA"), 30);
  in.Counts = counts;
  in.Net = net;
  in.BackgroundSmoothed = background;
  // With a background of 1 per channel over 5 channels, the ROI background is 2.5 counts, which
  // shows as 2, and 2.5 / 0.5 min = 5 cpm.
  in.BackgroundTimeSec = 60; // f = 0.5
  in.PanelThreshold = "48";
  in.RoiFile = {"/opt/zelk/CalFiles/set.roi", true, "12/13/2026 4:05:06 PM"};
  const TRoiReport report = BuildDetailedRoiReport(in);
  ASSERT_EQ(report.Outcome, TRoiReportOutcome::Built);
  const auto& doc = report.Document;
  EXPECT_EQ(doc.Caption, "ZELK-II Detailed ROI Count Report");
  EXPECT_EQ(doc.DefaultFileName, "New ROI Report");
  EXPECT_TRUE(HasLine(doc, "Eff Calibration File: none"));
  EXPECT_TRUE(HasLine(doc, "ROI File: /opt/zelk/CalFiles/set.roi"));
  EXPECT_TRUE(HasLine(doc, "ROI File Saved: 12/13/2026 4:05:06 PM"));
  EXPECT_TRUE(HasLine(doc, "Threshold = 48 mV"));
  EXPECT_TRUE(HasLine(doc, "Counting Time = 30 seconds = 0.5 minutes"));
  // This edition's header has no Coarse Gain line.
  EXPECT_EQ(CountStarting(doc, "Coarse Gain"), 0);
  // ROI 1: Compton = 4 + 5 + 6 + 7 + 8 = 30, net sum 40, background 5 × 0.5 = 2.5 (rounded to even: 2).
  const std::vector<std::string> wide = {"Gross ROI Counts = 25 counts",     "Gross ROI cpm = 50 gcpm",
                                         "ROI Background Counts = 2 counts", "ROI Background cpm = 5 cpm",
                                         "ROI Compton Counts = 30 counts",   "ROI Compton cpm = 60 cpm",
                                         "Net ROI Counts = 10 counts",       "Net ROI cpm = 20 ncpm"};
  const auto texts = Texts(doc);
  // The eight count lines must directly follow ROI 1's span line, in the order given in wide.
  // Gross is 5 × 5 = 25 counts, and net is 40 − 30 = 10 counts, 20 ncpm.
  const auto at = std::find(texts.begin(), texts.end(), "ROI spans from 30 keV to 42 keV (chn 10 to chn 14)");
  ASSERT_NE(at, texts.end());
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 9), wide);
  // ROI 2 of one channel: no Compton counts, the net is the net spectrum's channel.
  EXPECT_TRUE(HasLine(doc, "ROI Compton Counts = 0 counts"));
  EXPECT_TRUE(HasLine(doc, "Net ROI Counts = 7 counts"));

  // A zero counting time turns the net cpm into n/a instead of a division by zero.
  in.Header.CountingTimeSec = 0;
  EXPECT_TRUE(HasLine(BuildDetailedRoiReport(in).Document, "Net ROI cpm = n/a ncpm"));
}

// ---- the golden reports: one fixture with a background in two editions

struct GoldenFixture {
  TRoiSet Set;
  std::vector<double> Counts = std::vector<double>(1024, 0.0);
  std::vector<double> Background = std::vector<double>(1024, 0.0);
  std::vector<double> Net = std::vector<double>(1024, 0.0);
  std::vector<double> Smoothed = std::vector<double>(1024, 0.0);
  files::TextTable Efficiencies;
  TRoiActivityTable Table = EmptyActivityTable();
  TRoiReportInput Report;
  TDetailedRoiReportInput Detailed;

  // Builds one realistic spectrum with a background and three ROIs. It is used for the golden
  // simple, detailed and activity reports of a given edition.
  explicit GoldenFixture(const core::TEdition& edition) {
    const double t = 600, tb = 1200;
    // The ripple of i % 7 and i % 3 keeps the continuum from being flat. Channel 1023 is left at
    // 0.
    for (int i = 0; i < 1023; ++i) {
      Counts[static_cast<size_t>(i)] = 40.0 + (i % 7);
      Background[static_cast<size_t>(i)] = 30.0 + (i % 3);
    }
    // Adds two peaks of 9 channels each, shaped as parabolas centred at channels 220 and 584. For
    // example, the first rises from 400 − 20 × 16 = 80 at its ends to 400 at its centre.
    for (int i = 0; i < 9; ++i) {
      Counts[static_cast<size_t>(216 + i)] += 400.0 - 20.0 * std::abs(i - 4) * std::abs(i - 4);
      Counts[static_cast<size_t>(580 + i)] += 150.0 - 9.0 * std::abs(i - 4) * std::abs(i - 4);
    }
    // Net is counts minus the background scaled by t / tb = 600 / 1200 = 0.5.
    for (int i = 0; i < 1024; ++i)
      Net[static_cast<size_t>(i)] = Counts[static_cast<size_t>(i)] - Background[static_cast<size_t>(i)] / tb * t;
    PlaceRoi(Set, 1, 216, 224, "Cs-137 peak", 3.06);
    PlaceRoi(Set, 2, 580, 588, "Co-60 peak", 2.0284);
    // ROI 3 covers the continuum only and has no efficiency row, so the reports show a region
    // without a peak or an efficiency.
    PlaceRoi(Set, 3, 900, 905, "Empty region", 2.0284);
    Set.FileName = "soil.roi";
    Set.EfficiencyLoaded = true;
    Efficiencies.SetCell(kEffNuclide, 1, "Cs-137");
    Efficiencies.SetCell(kEffLine, 1, "661.7 keV @ 85.1%");
    Efficiencies.SetCell(kEffStripped, 1, "0.0421");
    Efficiencies.SetCell(kEffUnstripped, 1, "0.0512");
    Efficiencies.SetCell(kEffNuclide, 2, "Co-60");
    Efficiencies.SetCell(kEffLine, 2, "1173 keV @ 99.85%");
    Efficiencies.SetCell(kEffStripped, 2, "0.0187");
    Efficiencies.SetCell(kEffUnknown, 2, "1");

    TRoiAnalysisInput in;
    in.Set = &Set;
    in.Counts = Counts;
    in.SmoothedNet = Smoothed;
    in.Background = TRoiBackground{Background, tb};
    in.RealTimeSec = t;
    in.Efficiencies = &Efficiencies;
    in.Options = {true, false, false, false};
    Report.Analysis = AnalyseRois(in, Table).Outcome;
    Report.Set = &Set;
    Report.Efficiencies = &Efficiencies;
    Report.Header = HeaderFields(edition, t);
    Report.Header.SpectrumFileName = "/opt/zelk/Spectra/soil 7.usf";
    Report.Header.SpectrumFileSaved = "12/13/2026 3:10:00 PM";
    Report.Header.BackgroundFileName = "/opt/zelk/Spectra/background.usf";
    Report.Header.BackgroundFileSaved = "12/12/2026 9:00:00 AM";
    Report.Header.SampleDescription = "Soil sample 7";
    Report.Header.UseSampleQuantity = true;
    Report.Header.SampleQuantity = "250";
    Report.Header.SampleQuantityUnit = "g";
    Report.BackgroundLoaded = true;
    Report.Options = in.Options;
    Report.Units = {true, true, false, false, true, false, false, false};

    Detailed.Set = &Set;
    Detailed.Efficiencies = &Efficiencies;
    Detailed.Header = Report.Header;
    Detailed.PanelThreshold = "50";
    Detailed.EfficiencyFile = {"/opt/zelk/CalFiles/soilNaI2K-1143x310ft.4.EfR", true, "12/01/2026 11:00:00 AM"};
    Detailed.RoiFile = {"/opt/zelk/CalFiles/soil.roi", true, "12/01/2026 10:58:00 AM"};
    // The library file is marked missing, so the detailed report's handling of an absent file is
    // fixed in the golden text too.
    Detailed.LibraryFile = {"/opt/zelk/Library/ZELKLib.lib", false, ""};
    Detailed.Counts = Counts;
    Detailed.Net = Net;
    Detailed.BackgroundSmoothed = Background;
    Detailed.BackgroundTimeSec = tb;
  }
};

TEST(RoiReportGoldenTest, ThreeReportsInTwoEditions) {
  // The same fixture in two editions, so the golden files pin the text that changes with the
  // edition title.
  for (const auto& [title, suffix] : {std::pair{"ZELK-II MCA", "zelk"}, std::pair{"BRIX MCA", "brix"}}) {
    GoldenFixture f(*core::EditionFromTitle(title));
    // The analysis must succeed first, otherwise every report would be refused and the golden
    // comparison would test nothing.
    ASSERT_EQ(f.Report.Analysis, TRoiAnalysisOutcome::Analysed);
    const TRoiReport simple = BuildSimpleRoiReport(f.Report, f.Table);
    ASSERT_EQ(simple.Outcome, TRoiReportOutcome::Built) << simple.Message;
    CompareWithGolden(simple.Document, std::string("roi_simple_") + suffix);
    const TRoiReport detailed = BuildDetailedRoiReport(f.Detailed);
    ASSERT_EQ(detailed.Outcome, TRoiReportOutcome::Built) << detailed.Message;
    CompareWithGolden(detailed.Document, std::string("roi_detailed_") + suffix);
    const TRoiReport activity = BuildActivityRoiReport(f.Report, f.Table);
    ASSERT_EQ(activity.Outcome, TRoiReportOutcome::Built) << activity.Message;
    CompareWithGolden(activity.Document, std::string("roi_activity_") + suffix);
  }
}

// ---- no value ever shows as INF or NaN

bool HasNonFiniteText(const std::string& text) {
  // Covers the upper, lower and mixed case spellings of infinity and NaN that a number formatter
  // may print.
  for (const char* bad : {"INF", "NAN", "inf", "nan", "Inf", "NaN"})
    if (text.find(bad) != std::string::npos)
      return true;
  return false;
}

// 300 random trials mix spectra, ROI sets, efficiencies, times and options. Each trial builds all
// three reports and checks that no table cell or paragraph shows INF or NaN.
TEST(RoiReportPropertyTest, RandomSpectraSetsAndOptionsShowNoInfiniteOrNaNValue) {
  // A fixed seed makes every failing trial repeatable from its number.
  std::mt19937 rng(20261213);
  const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  // The efficiencies include empty, zero, negative and very tiny values, so every division by an
  // efficiency meets its edge cases.
  const char* efficiencies[] = {"", "0", "-0.2", "0.05", "1", "1E-300"};
  const int channelCounts[] = {256, 1024, 4096};
  for (int trial = 0; trial < 300; ++trial) {
    const int n = channelCounts[trial % 3];
    std::vector<double> counts(static_cast<size_t>(n)), smoothed(static_cast<size_t>(n)),
        background(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // About 30% of the channels are zero. A tenth of the trials then zero the whole spectrum.
      counts[static_cast<size_t>(i)] = chance(0.3) ? 0.0 : std::floor(uniform(0, 500));
      smoothed[static_cast<size_t>(i)] = uniform(-200, 400);
      background[static_cast<size_t>(i)] = std::floor(uniform(0, 100));
    }
    if (chance(0.1))
      std::fill(counts.begin(), counts.end(), 0.0);
    TRoiSet set;
    files::TextTable eff;
    // Every ROI place from 1 to kMaxRois is tried, and about 30% of them are left empty.
    for (int r = 1; r <= kMaxRois; ++r) {
      if (chance(0.3))
        continue; // an empty place
      int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
      int b = std::min(n - 1, a + std::uniform_int_distribution<int>(0, 12)(rng));
      // The ends are sometimes forced to the first or last channel, so ROIs that touch the
      // spectrum's edges are tested.
      if (chance(0.1))
        a = 0;
      if (chance(0.1))
        b = n - 1;
      // A swap gives a start above the end in about 5% of the ROIs.
      if (chance(0.05))
        std::swap(a, b);
      PlaceRoi(set, r, a, b, chance(0.9) ? "R" + std::to_string(r) : "");
      eff.SetCell(kEffStripped, r, efficiencies[std::uniform_int_distribution<int>(0, 5)(rng)]);
      eff.SetCell(kEffUnstripped, r, efficiencies[std::uniform_int_distribution<int>(0, 5)(rng)]);
      if (chance(0.5)) {
        eff.SetCell(kEffNuclide, r, "Cs-137");
        eff.SetCell(kEffLine, r, "661.7 keV @ 85.1%");
      }
    }
    set.EfficiencyLoaded = chance(0.8);
    // About 20% of the trials use a zero counting time or a zero background time.
    const double t = chance(0.2) ? 0.0 : uniform(0.5, 3600);
    const double tb = chance(0.2) ? 0.0 : uniform(0.5, 7200);
    const bool withBackground = chance(0.6);
    TRoiAnalysisInput in;
    in.Set = &set;
    in.Counts = counts;
    in.SmoothedNet = smoothed;
    if (withBackground)
      in.Background = TRoiBackground{background, tb};
    in.RealTimeSec = t;
    in.Efficiencies = &eff;
    in.Options = {chance(0.5), chance(0.5), chance(0.5), chance(0.3)};
    TRoiActivityTable table = EmptyActivityTable();
    const auto result = AnalyseRois(in, table);

    TRoiReportInput report;
    report.Analysis = result.Outcome;
    report.Set = &set;
    report.Efficiencies = &eff;
    report.Header = HeaderFields(*core::EditionFromTitle("ZELK-II MCA"), t);
    report.Header.UseSampleQuantity = chance(0.5);
    report.Header.SampleQuantity = chance(0.5) ? "0" : "12.5";
    report.Header.SampleQuantityUnit = "g";
    report.BackgroundLoaded = withBackground;
    report.Options = in.Options;
    report.RoisChanged = chance(0.5);
    report.Units = {true, true, true, true, true, true, true, true};
    TDetailedRoiReportInput detailed;
    detailed.Set = &set;
    detailed.Efficiencies = &eff;
    detailed.Header = report.Header;
    detailed.Counts = counts;
    // The random smoothed spectrum, negative values included, also serves as the detailed report's
    // net spectrum.
    detailed.Net = smoothed;
    if (withBackground)
      detailed.BackgroundSmoothed = background;
    detailed.BackgroundTimeSec = tb;

    std::vector<TReportDocument> docs;
    docs.push_back(BuildSimpleRoiReport(report, table).Document);
    docs.push_back(BuildActivityRoiReport(report, table).Document);
    docs.push_back(BuildDetailedRoiReport(detailed).Document);
    // The table is checked after all three builds, since the activity report writes its
    // uncertainty column back into it.
    const files::TextTable texts = table.Texts();
    for (int r = 0; r < texts.RowCount(); ++r)
      for (int c = 0; c < texts.ColCount(); ++c)
        ASSERT_FALSE(HasNonFiniteText(texts.Cell(c, r)))
            << "trial " << trial << " cell " << c << "," << r << ": " << texts.Cell(c, r);
    for (const auto& doc : docs)
      for (const auto& p : doc.Paragraphs)
        ASSERT_FALSE(HasNonFiniteText(p.Text)) << "trial " << trial << ": " << p.Text;
    // An analysed run must give an activity report with text in it, even with these edge-case
    // inputs.
    if (result.Outcome == TRoiAnalysisOutcome::Analysed) {
      ASSERT_FALSE(docs[1].Paragraphs.empty());
    }
  }
}

} // namespace
} // namespace zelk::roi
