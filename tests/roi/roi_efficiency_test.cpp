// The ROI efficiency calibration: the sums and efficiencies of a measured source, the compaction of the set,
// the validation that refuses without changing anything, the unknown ROIs and the two curves, the ".EfR"
// file and its names, the efficiency report.
#include "roi/roi_efficiency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"
#include "support/fakes.h"

namespace zelk::roi {
namespace {

namespace fs = std::filesystem;
namespace ec = efficiency_column;

// The side-sum cases rely on 1023 being the last channel.
constexpr int kChannels = 1024;
constexpr const char* kCsLine = "661.7 keV @ 85.1%";

// Edges are given in channels, with keV texts at 3.3 keV a channel and four significant digits.
// The centre channel is left for the calibration to fill.
TRoi RoiBetween(int start, int end, std::string name = {}) {
  TRoi roi;
  roi.Name = std::move(name);
  roi.StartChannel = std::to_string(start);
  roi.EndChannel = std::to_string(end);
  roi.StartKeV = files::FormatGeneral(start * 3.3, 4);
  roi.EndKeV = files::FormatGeneral(end * 3.3, 4);
  return roi;
}

// Adds a known source to row n: nuclide, line, the activity entered in a unit.
void Known(files::TextTable& table, int n, const std::string& nuclide, const std::string& line,
           std::string_view activity, TActivityUnit unit) {
  // The line goes into both kLine and kLineCopy. StoreRoiActivity then stores the entered text,
  // its value in dpm and the unit index; for 1 µCi these are "2.22E6" and "2", as the first
  // calibration test asserts.
  table.SetCell(ec::kNuclide, n, nuclide);
  table.SetCell(ec::kLine, n, line);
  table.SetCell(ec::kLineCopy, n, line);
  StoreRoiActivity(table, n, activity, static_cast<int>(unit));
}

// An unknown ROI has a nuclide and line but no activity. kUnknown "1" makes the calibration fill
// its efficiencies from the curve of the known ROIs.
void Unknown(files::TextTable& table, int n, const std::string& nuclide, const std::string& line) {
  table.SetCell(ec::kNuclide, n, nuclide);
  table.SetCell(ec::kLine, n, line);
  table.SetCell(ec::kUnknown, n, "1");
}

// A peak over channels [a, b] of `perChannel` counts, `left` counts in each of the five channels before it and
// `right` in each of the five after it.
void AddPeak(std::vector<double>& counts, int a, int b, double perChannel, double left, double right) {
  // Counts are added, not set, so peaks may share side channels. Indexing is unchecked, so a must
  // be at least 5 and b + 5 below the vector size.
  for (int i = a; i <= b; ++i)
    counts[i] += perChannel;
  for (int i = a - 5; i < a; ++i)
    counts[i] += left;
  for (int i = b + 1; i <= b + 5; ++i)
    counts[i] += right;
}

// Every field is fixed, the time of the calibration included, so the report bytes can be compared
// with a golden file.
TRoiEfficiencyReportInput FixedReport() {
  TRoiEfficiencyReportInput report;
  report.PerformedAt = "2026-12-13 15:30:00";
  TCommonHeaderFields& f = report.Header;
  f.AnalyserSerial = "10231";
  f.DetectorSerial = "1234";
  f.DetectorName = "NaI";
  f.DetectorDescription = "2x2";
  f.CableLength = "3";
  f.CableLengthUnits = "m";
  f.DetectorHighVoltage = "800";
  f.DetectorThreshold = "50";
  f.CoarseGain = "8";
  f.FineGain = 1.25;
  f.CountingTime = "300";
  f.CountingTimeSec = 300;
  return report;
}

// The reference measurement: ROI 1 over channels 200..209 holding G = 1000 counts with side sums L = 50 and
// Rt = 30, counted for 300 s, of 1 µCi of Cs-137 (661.7 keV @ 85.1%).
struct CsSource {
  TRoiSet set;
  files::TextTable table = MakeEfficiencyTable();
  std::vector<double> counts = std::vector<double>(kChannels, 0.0);

  CsSource() {
    set.FileName = "Cs set.roi";
    set.Rois[0] = RoiBetween(200, 209, "Cs-137 peak");
    AddPeak(counts, 200, 209, 100, 10, 6);
    Known(table, 1, "Cs-137", kCsLine, "1", TActivityUnit::MicroCi);
  }
  // Each call builds a new input from the current counts, so a test may change counts after
  // construction. The counting-time text is the shortest form of the seconds.
  TRoiEfficiencyInput Input(double seconds = 300) const {
    TRoiEfficiencyInput input;
    input.Counts = counts;
    input.ChannelCount = kChannels;
    input.CountingTimeSec = seconds;
    input.CountingTimeText = files::FormatShortest(seconds);
    return input;
  }
};

std::vector<std::string> Texts(const TReportDocument& doc) {
  std::vector<std::string> texts;
  for (const auto& p : doc.Paragraphs)
    texts.push_back(p.Text);
  return texts;
}

bool HasLine(const TReportDocument& doc, const std::string& text) {
  const auto texts = Texts(doc);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Compares bytes with a golden file; on a difference the bytes made are left beside the test's temporary
// files so that they can be inspected.
void ExpectGolden(const std::string& bytes, const std::string& name) {
  // A missing or unreadable golden file counts as a difference too. A first run therefore fails
  // and leaves the bytes it made beside the temporary files.
  const auto golden = files::ReadWholeFile(fs::path(ZELK_TEST_DATA_DIR) / "roi" / name);
  const bool same = golden.Ok() && golden.Value() == bytes;
  if (!same) {
    const fs::path made = fs::path(::testing::TempDir()) / name;
    std::ofstream(made, std::ios::binary) << bytes;
    ADD_FAILURE() << name << " differs from the golden file; the bytes made are in " << made;
  }
}

// ---- the calibration ----

TEST(RoiEfficiencyCalibration, TheReferenceSourceGivesTheExactValues) {
  CsSource cs;
  ASSERT_EQ(cs.table.Cell(ec::kActivityDpm, 1), "2.22E6");
  ASSERT_EQ(cs.table.Cell(ec::kUnitIndex, 1), "2");
  // With t = 300 s = 5 min, N = 1000 − 72 = 928 counts or 185.6 cpm. The ROI efficiency is 185.6 /
  // 2.22E6 = 8.36036E-5 counts per disintegration. The absolute efficiency divides that by the
  // yield 0.851, giving 9.82416E-5. The unstripped pair uses 200 cpm instead: 9.009E-5 and
  // 1.05864E-4.
  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  const files::TextTable& t = cs.table;

  const struct {
    int column;
    const char* text;
  } expected[] = {
      {ec::kActivityDpm, "2.22E6"},
      {ec::kGrossCounts, "1000"},
      {ec::kCountingTime, "300"},
      {ec::kBackgroundRate, "0"},
      {ec::kBackgroundTime, "0"},
      {ec::kComptonCounts, "72"}, // (209 - 200) / 10 x (50 + 30)
      {ec::kNetRate, "185.6"},    // (1000 - 0 - 72) / 5
      {ec::kRoiEfficiency, "8.36036036036036E-5"},
      {ec::kCentreChannel, "204"}, // 204.5 rounded to the even neighbour
      {ec::kAbsoluteEfficiency, "9.82416023544108E-5"},
      {ec::kNetRatePerActivity, "8.36036036036036E-5"},
      {ec::kActivityEntered, "1"},
      {ec::kUnitIndex, "2"},
      {ec::kRoiEfficiencyNotStripped, "9.00900900900901E-5"}, // 1000 / 300 x 60 / 2.22E6
      {ec::kAbsoluteEfficiencyNotStripped, "0.000105863795640529"},
      {ec::kGrossRatePerActivity, "9.00900900900901E-5"},
      {ec::kLineCopy, kCsLine},
      {ec::kGross, "1000"},
      {ec::kGrossRate, "200"},
      {ec::kBackgroundCounts, "0"},
      {ec::kBackgroundCountsRate, "0"},
      {ec::kCompton, "72"},
      {ec::kComptonRate, "14.4"},
      {ec::kNetCounts, "928"},
      {ec::kNetCountsRate, "185.6"},
  };
  for (const auto& e : expected)
    EXPECT_EQ(t.Cell(e.column, 1), e.text) << "column " << e.column;
  // The calibration writes the centre channel back into the ROI set as well as into the table.
  EXPECT_EQ(cs.set.Rois[0].CentreChannel, "204");
  EXPECT_EQ(outcome.Value().RoiCount, 1);
  EXPECT_TRUE(outcome.Value().EfficiencyLoaded);
  // RoiEfficiencyText shows the ROI efficiency in percent at six significant digits: 8.36036E-5 ×
  // 100.
  EXPECT_EQ(RoiEfficiencyText(t, 1), "0.00836036%");

  const TReportDocument& doc = outcome.Value().Report;
  EXPECT_TRUE(HasLine(doc, "Absolute efficiency (compton stripped) = 0.00982416%"));
  EXPECT_TRUE(HasLine(doc, "Input activity = 1 \u00b5Ci = 2.22E6 dpm"));
  EXPECT_TRUE(HasLine(doc, "ROI Net counts = 928 counts = 185.6 cpm"));
}

TEST(RoiEfficiencyCalibration, SideSumsCountOnlyChannelsThatExistAndSubtractTheBackground) {
  const struct {
    const char* name;
    int a, b;
    bool background;
    const char *compton, *net, *backgroundRate;
  } cases[] = {
      // Flat spectrum of 1 count a channel: L and Rt are the number of side channels that exist.
      {"inside", 100, 110, false, "10", "1", "0"},               // 1.0 x (5 + 5)
      {"at the start", 2, 5, false, "2.1", "1.9", "0"},          // 0.3 x (2 + 5); channels -3..-1 do not exist
      {"at the end", 1021, 1023, false, "1", "2", "0"},          // 0.2 x (5 + 0)
      {"beyond the end", 1020, 2000, false, "490", "-486", "0"}, // G over 1020..1023 only; 98 x (5 + 0)
      {"one channel", 300, 300, false, "0", "1", "0"},           // a = b: no Compton counts
      // With a background of 1/1024 counts/s a channel, t R = 0.29296875 counts a channel (exact in binary).
      // Bg = 11 t R = 3.22265625; C = 1.0 x 2 x 5 x (1 - t R) = 7.0703125; Net = 11 - Bg - C.
      {"background", 100, 110, true, "7.0703125", "0.70703125", "0.64453125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRoiSet set;
    set.Rois[0] = RoiBetween(c.a, c.b);
    files::TextTable table = MakeEfficiencyTable();
    Known(table, 1, "Cs-137", kCsLine, "1000", TActivityUnit::Dpm);
    // A flat spectrum of 1 count a channel makes each side sum equal the number of side channels
    // that exist. Only the 300 s counting time turns the background rate into counts; the
    // background's 600 s only reaches kBackgroundTime.
    const std::vector<double> counts(kChannels, 1.0);
    const std::vector<double> rate(kChannels, 1.0 / 1024);
    TRoiEfficiencyInput input;
    input.Counts = counts;
    input.ChannelCount = kChannels;
    input.CountingTimeSec = 300;
    if (c.background)
      input.Background = TRoiEfficiencyBackground{rate, 600};
    const auto outcome = CalibrateRoiEfficiencies(set, table, input, FixedReport());
    ASSERT_TRUE(outcome.Ok()) << outcome.Message();
    EXPECT_EQ(table.Cell(ec::kComptonCounts, 1), c.compton);
    EXPECT_EQ(table.Cell(ec::kNetCounts, 1), c.net);
    // The background rate column is Bg per minute: 3.22265625 / 5 = 0.64453125.
    EXPECT_EQ(table.Cell(ec::kBackgroundRate, 1), c.backgroundRate);
    EXPECT_EQ(table.Cell(ec::kBackgroundTime, 1), c.background ? "600" : "0");
  }
}

TEST(RoiEfficiencyCalibration, PlacesWithoutEdgesCloseUpAndTheEfficiencyRowsMoveWithTheirRois) {
  CsSource cs;
  cs.set.Rois[1] = RoiBetween(400, 409, "second");
  cs.set.Rois[3] = RoiBetween(600, 609, "fourth");
  cs.set.Rois[3].Label = "4";
  AddPeak(cs.counts, 400, 409, 50, 0, 0);
  AddPeak(cs.counts, 600, 609, 20, 0, 0);
  Known(cs.table, 2, "Cs-137", kCsLine, "1", TActivityUnit::MicroCi);
  cs.table.SetCell(ec::kNuclide, 3, "left over"); // the row of the empty place 3 goes with it
  Known(cs.table, 4, "Co-60", "1332 keV @ 99.98%", "2", TActivityUnit::KBq);
  // Row 50 has no ROI behind it, and compaction must empty it.
  cs.table.SetCell(ec::kNuclide, 50, "stale");

  // ROIs in places 1, 2 and 4 close up to places 1 to 3. The ROI of place 4 moves to place 3 with
  // its efficiency row, and the row of the empty place 3 is dropped.
  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(outcome.Value().RoiCount, 3);
  EXPECT_EQ(cs.set.Rois[2].Name, "fourth");
  EXPECT_EQ(cs.set.Rois[2].StartChannel, "600");
  EXPECT_EQ(cs.set.Rois[2].CentreChannel, "604");
  EXPECT_EQ(cs.set.Rois[2].Label, "") << "labels stay in place, as with Kill ROI";
  TRoi emptied;
  emptied.Label = "4";
  EXPECT_EQ(cs.set.Rois[3], emptied);
  EXPECT_EQ(cs.table.Cell(ec::kNuclide, 3), "Co-60");
  EXPECT_EQ(cs.table.Cell(ec::kActivityDpm, 3), "120000"); // 2 kBq
  EXPECT_EQ(cs.table.Cell(ec::kCentreChannel, 3), "604");
  EXPECT_EQ(cs.table.Cell(ec::kGrossCounts, 3), "200");
  // Rows past the last ROI are emptied, the stale row 50 with them, while the table keeps its full
  // row count.
  for (const int row : {4, 50})
    for (int c = 0; c < kEfficiencyColumns; ++c)
      EXPECT_EQ(cs.table.Cell(c, row), "") << "row " << row << " column " << c;
  EXPECT_EQ(cs.table.RowCount(), kEfficiencyRows);
  EXPECT_TRUE(HasLine(outcome.Value().Report, "ROI #3 fourth"));
}

// The workstation asks its questions between preparing and computing: the preparation works on copies, so an
// operator who answers No leaves the set and table as they were; computing the copies gives what the
// one-call calibration gives.
TEST(RoiEfficiencyCalibration, ThePreparationCompactsCopiesAndTheComputationFollowsOnThem) {
  CsSource cs;
  cs.set.Rois[2] = RoiBetween(400, 409, "third");
  Known(cs.table, 3, "Cs-137", kCsLine, "3", TActivityUnit::MicroCi);
  const TRoiSet setBefore = cs.set;
  const files::TextTable tableBefore = cs.table;

  // The ROI of place 3 is place 2 in the copies: 3 µCi = 6.66E6 dpm, and the centre (400 + 409) /
  // 2 = 404.5 goes to 404.
  auto prepared = PrepareRoiEfficiencyCalibration(cs.set, cs.table, cs.Input());
  ASSERT_TRUE(prepared.Ok()) << prepared.Message();
  EXPECT_EQ(cs.set.Rois, setBefore.Rois);
  EXPECT_EQ(cs.table, tableBefore);
  EXPECT_EQ(prepared.Value().RoiCount, 2);
  EXPECT_EQ(prepared.Value().Set.Rois[1].Name, "third");
  EXPECT_EQ(prepared.Value().Table.Cell(ec::kActivityDpm, 2), "6.66E6");
  EXPECT_EQ(prepared.Value().Table.Cell(ec::kCentreChannel, 2), "404");

  const auto computed = ComputeRoiEfficiencies(prepared.Value().Set, prepared.Value().Table, cs.Input(), FixedReport());
  ASSERT_TRUE(computed.Ok()) << computed.Message();
  const auto whole = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
  ASSERT_TRUE(whole.Ok()) << whole.Message();
  // After the one-call run, the original set and table equal the copies. Preparing and then
  // computing does the same work as one call.
  EXPECT_EQ(prepared.Value().Table, cs.table);
  EXPECT_EQ(prepared.Value().Set.Rois, cs.set.Rois);
  EXPECT_EQ(computed.Value().Report.Paragraphs, whole.Value().Report.Paragraphs);
}

// Every fault of the entered data is refused with the ROI named, and the refusal leaves the set (gaps
// included) and the table exactly as they were.
TEST(RoiEfficiencyCalibration, IncompleteDataOfAnyRoiIsRefusedAndChangesNothing) {
  const struct {
    const char* name;
    // Each case spoils one cell of row 4. The message numbers the ROI by its place before
    // compaction, so it reads #4 even though that ROI would move to place 3.
    int column; // in the row of the ROI in place 4 (no name, behind the gap of place 3)
    const char* text;
    const char* detail;
  } cases[] = {
      {"no nuclide", ec::kNuclide, "", "(ROI #4: no associated nuclide)"},
      {"no yield", ec::kLine, "1332 keV", "(ROI #4: no associated line with a yield above 0)"},
      {"yield 0", ec::kLine, "1332 keV @ 0%", "(ROI #4: no associated line with a yield above 0)"},
      {"activity 0", ec::kActivityDpm, "0", "(ROI #4: no activity above 0)"},
      {"activity no number", ec::kActivityDpm, "1,2,3", "(ROI #4: no activity above 0)"},
      {"activity negative", ec::kActivityDpm, "-5", "(ROI #4: no activity above 0)"},
      {"no unit", ec::kUnitIndex, "", "(ROI #4: no activity unit)"},
      {"unit out of range", ec::kUnitIndex, "8", "(ROI #4: no activity unit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsSource cs;
    cs.set.Rois[1] = RoiBetween(400, 409, "second");
    cs.set.Rois[3] = RoiBetween(600, 609); // unnamed: still checked
    Known(cs.table, 2, "Cs-137", kCsLine, "1", TActivityUnit::MicroCi);
    Known(cs.table, 4, "Co-60", "1332 keV @ 99.98%", "2", TActivityUnit::KBq);
    cs.table.SetCell(c.column, 4, c.text);
    const TRoiSet setBefore = cs.set;
    const files::TextTable tableBefore = cs.table;

    const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Message(), std::string(kIncompleteDataMessage) + "  " + c.detail);
    EXPECT_EQ(cs.set.Rois, setBefore.Rois);
    EXPECT_EQ(cs.table, tableBefore);
  }
}

// A set whose only ROI is unknown has no known activity and is refused. So is an ROI from 209 down
// to 200, and a set with no ROI at all.
TEST(RoiEfficiencyCalibration, ASetWithoutKnownRoisOrWithABackwardRoiIsRefused) {
  CsSource allUnknown;
  allUnknown.table.SetCell(ec::kUnknown, 1, "1");
  const auto unknown = CalibrateRoiEfficiencies(allUnknown.set, allUnknown.table, allUnknown.Input(), FixedReport());
  ASSERT_FALSE(unknown.Ok());
  EXPECT_EQ(unknown.Message(), std::string(kIncompleteDataMessage) + "  (no ROI has a known activity)");

  CsSource backward;
  backward.set.Rois[0] = RoiBetween(209, 200);
  const auto refused = CalibrateRoiEfficiencies(backward.set, backward.table, backward.Input(), FixedReport());
  ASSERT_FALSE(refused.Ok());
  EXPECT_EQ(refused.Message(),
            std::string(kIncompleteDataMessage) + "  (ROI #1: its start edge lies above its end edge)");

  CsSource empty;
  empty.set.Rois[0] = {};
  EXPECT_FALSE(CalibrateRoiEfficiencies(empty.set, empty.table, empty.Input(), FixedReport()).Ok());
}

TEST(RoiEfficiencyCalibration, AnEmptySpectrumOrNoCountingTimeIsRefusedAndChangesNothing) {
  const struct {
    const char* name;
    bool emptySpectrum;
    double seconds;
    std::string_view message;
  } cases[] = {
      {"empty spectrum", true, 300, kNoDataMessage},
      {"no counting time", false, 0, kNoCountingTimeMessage},
      {"negative counting time", false, -1, kNoCountingTimeMessage},
  };
  // A counting time of 0 or below and a spectrum of zeros are refused. The set, with its gap at
  // place 2, and the table stay exactly as they were.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CsSource cs;
    cs.set.Rois[2] = RoiBetween(700, 709, "after a gap");
    Known(cs.table, 3, "Cs-137", kCsLine, "1", TActivityUnit::MicroCi);
    if (c.emptySpectrum)
      std::fill(cs.counts.begin(), cs.counts.end(), 0.0);
    const TRoiSet setBefore = cs.set;
    const files::TextTable tableBefore = cs.table;
    const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(c.seconds), FixedReport());
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Message(), c.message);
    EXPECT_EQ(cs.set.Rois, setBefore.Rois);
    EXPECT_EQ(cs.table, tableBefore);
  }
}

TEST(RoiEfficiencyCalibration, ANetRateBelowZeroIsStoredAsComputedAndTheCurveNeverGivesIt) {
  CsSource cs;
  // G = 100 on side sums L = Rt = 500: C = 0.9 x 1000 = 900, more than the gross counts.
  std::fill(cs.counts.begin() + 195, cs.counts.begin() + 200, 100.0);
  std::fill(cs.counts.begin() + 210, cs.counts.begin() + 215, 100.0);
  std::fill(cs.counts.begin() + 200, cs.counts.begin() + 210, 10.0);
  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  // N = 100 − 900 = −800 is stored as computed, and so is the negative absolute efficiency. The
  // stripped curve gives kNoRoiEfficiency instead of a negative value.
  EXPECT_EQ(cs.table.Cell(ec::kNetCounts, 1), "-800");
  const auto stored = files::ParseReal(cs.table.Cell(ec::kAbsoluteEfficiency, 1));
  ASSERT_TRUE(stored);
  EXPECT_LT(*stored, 0);
  EXPECT_EQ(RoiEfficiencyAtChannel(cs.table, 204), kNoRoiEfficiency);
  EXPECT_GT(RoiEfficiencyNotStrippedAtChannel(cs.table, 204), 0) << "not stripped, G - Bg is still above 0";
}

TEST(RoiEfficiencyCalibration, NumbersThatOverflowAreStoredEmptyAndReportedNotApplicable) {
  CsSource cs;
  // 1000 counts in 1e-308 s is 1000 × 60 / 1e-308 = 6e312 per minute, beyond the largest double
  // near 1.8e308. The cell stays empty and the report line shows "n/a".
  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(1e-308), FixedReport());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  EXPECT_EQ(cs.table.Cell(ec::kGrossRate, 1), "") << "1000 counts in 1E-308 s overflow";
  for (int c = 0; c < kEfficiencyColumns; ++c) {
    EXPECT_EQ(cs.table.Cell(c, 1).find("INF"), std::string::npos) << c;
    EXPECT_EQ(cs.table.Cell(c, 1).find("NAN"), std::string::npos) << c;
  }
  for (const auto& text : Texts(outcome.Value().Report)) {
    EXPECT_EQ(text.find("INF"), std::string::npos) << text;
    EXPECT_EQ(text.find("NAN"), std::string::npos) << text;
  }
  EXPECT_TRUE(HasLine(outcome.Value().Report, "ROI Gross counts = 1000 counts = n/a cpm"));
}

// ---- unknown ROIs and the curves ----

TEST(RoiEfficiencyCalibration, UnknownRoisTakeTheCurveBetweenTheKnownOnes) {
  CsSource cs;                                      // ROI 1 known at centre 204
  cs.set.Rois[1] = RoiBetween(50, 60, "below");     // mid 55, below the first known centre
  cs.set.Rois[2] = RoiBetween(600, 610, "known");   // centre 605
  cs.set.Rois[3] = RoiBetween(400, 411, "between"); // mid 405.5
  cs.set.Rois[4] = RoiBetween(800, 810, "no yield");
  AddPeak(cs.counts, 600, 610, 40, 0, 0);
  Unknown(cs.table, 2, "Am-241", "59.54 keV @ 35.9%");
  Known(cs.table, 3, "Co-60", "1173 keV @ 99.85%", "10", TActivityUnit::KBq);
  Unknown(cs.table, 4, "I-131", "364.5 keV @ 81.5%");
  Unknown(cs.table, 5, "X", "no yield here");
  cs.table.SetCell(ec::kRoiEfficiency, 5, "0.5"); // stale from an earlier calibration

  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, cs.Input(), FixedReport());
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();
  const files::TextTable& t = cs.table;
  // e1 and e3 are the stored absolute efficiencies of the known ROIs at centres 204 and 605. The
  // comparisons through FormatGeneral(…, 6) show that unknown rows store curve values at six
  // significant digits.
  const double e1 = *files::ParseReal(t.Cell(ec::kAbsoluteEfficiency, 1));
  const double e3 = *files::ParseReal(t.Cell(ec::kAbsoluteEfficiency, 3));
  EXPECT_EQ(t.Cell(ec::kAbsoluteEfficiency, 2), files::FormatGeneral(e1, 6)) << "below the first known centre";
  // Per disintegration: the stored absolute efficiency times the line's yield of 35.9 %.
  EXPECT_NEAR(*files::ParseReal(t.Cell(ec::kRoiEfficiency, 2)), *files::ParseReal(files::FormatGeneral(e1, 6)) * 0.359,
              1e-12 * e1);
  // Between centres 204 and 605 the line is taken at round(405.5 - 1) = 404 (half to even).
  const double between = e1 + (e3 - e1) / (605 - 204) * (404 - 204);
  EXPECT_EQ(t.Cell(ec::kAbsoluteEfficiency, 4), files::FormatGeneral(between, 6));
  // Without a yield the per-disintegration efficiencies stay empty (the stale value is gone).
  EXPECT_EQ(t.Cell(ec::kRoiEfficiency, 5), "");
  EXPECT_TRUE(HasLine(outcome.Value().Report, "ROI Efficiency (compton stripped) = n/a%"));
  // The report marks each unknown ROI as such.
  EXPECT_TRUE(HasLine(outcome.Value().Report, "ROI is an unknown"));
}

// A table of points as columns 10, 11, 15 and 17 would hold them.
struct Row {
  const char* centre;
  const char* stripped;
  const char* unknown = "";
  const char* notStripped = "";
};
// Point k goes into row k from 1. Row 0 and all later rows stay empty.
files::TextTable Points(std::initializer_list<Row> rows) {
  files::TextTable table = MakeEfficiencyTable();
  int r = 1;
  for (const Row& row : rows) {
    table.SetCell(ec::kCentreChannel, r, row.centre);
    table.SetCell(ec::kAbsoluteEfficiency, r, row.stripped);
    table.SetCell(ec::kUnknown, r, row.unknown);
    table.SetCell(ec::kAbsoluteEfficiencyNotStripped, r, row.notStripped);
    ++r;
  }
  return table;
}

TEST(RoiEfficiencyCurve, InterpolatesBetweenTheKnownRowsAsSpecifiedByTheCases) {
  const files::TextTable two = Points({{"100", "0.02"}, {"200", "0.01"}});
  const struct {
    const char* name;
    files::TextTable table;
    double channel;
    double expected;
  } cases[] = {
      {"no points", MakeEfficiencyTable(), 150, kNoRoiEfficiency},
      {"one point", Points({{"100", "0.03"}}), 900, 0.03},
      {"below the first", two, 50, 0.02},
      {"at the first", two, 100, 0.02},
      {"beyond the last", two, 250, 0.01},
      {"between, at round(x - 1)", two, 152.5, 0.02 - 0.0001 * 52},        // round(151.5) = 152
      {"halves go to the even neighbour", two, 151.5, 0.02 - 0.0001 * 50}, // round(150.5) = 150
      {"unknown rows are left out", Points({{"100", "0.02"}, {"150", "0.9", "1"}, {"200", "0.01"}}), 151, 0.015},
      {"an unknown row without efficiency does not end the points",
       Points({{"50", "", "1"}, {"100", "0.02"}, {"200", "0.01"}}), 201, 0.01},
      {"the first empty efficiency ends the points", Points({{"100", "0.02"}, {"150", ""}, {"200", "0.01"}}), 300,
       0.02},
      {"an unreadable efficiency ends the points", Points({{"100", "0.02"}, {"150", "x"}, {"200", "0.01"}}), 300, 0.02},
      {"rows out of channel order", Points({{"200", "0.01"}, {"100", "0.02"}}), 50, 0.02},
      // Slope -1/128 keeps these exact: round(193 - 1) = 192 gives 0, round(225 - 1) = 224 gives -0.25.
      {"a result of 0", Points({{"128", "0.5"}, {"256", "-0.5"}}), 193, kNoRoiEfficiency},
      {"a negative result", Points({{"128", "0.5"}, {"256", "-0.5"}}), 225, kNoRoiEfficiency},
  };
  // Each lookup takes round(x − 1), halves to even, and interpolates linearly between the known
  // points around it in channel order. Below the first or beyond the last point the end value
  // holds, and a result of 0 or below gives kNoRoiEfficiency. Between (100, 0.02) and (200, 0.01)
  // the slope is −0.0001 a channel, so x = 151 reads channel 150 and gives 0.015.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(RoiEfficiencyAtChannel(c.table, c.channel), c.expected, 1e-12 * c.expected);
  }
}

TEST(RoiEfficiencyCurve, TheNotStrippedCurveUsesColumn17AndReplacesOnlyNegativeResults) {
  // Column 17 holds the points (128, 0.5) and (256, −0.5), slope −1/128, and the third row,
  // without efficiency, ends the points. x = 193 reads channel 192, exactly 0, which is returned
  // as it is. x = 225 reads channel 224, −0.25, which is replaced.
  const files::TextTable table = Points({{"128", "0.25", "", "0.5"}, {"256", "0.25", "", "-0.5"}, {"300", "", "", ""}});
  EXPECT_EQ(RoiEfficiencyNotStrippedAtChannel(table, 150), 0.5 - 21.0 / 128); // at round(149)
  EXPECT_EQ(RoiEfficiencyNotStrippedAtChannel(table, 193), 0.0) << "0 is no negative result";
  EXPECT_EQ(RoiEfficiencyNotStrippedAtChannel(table, 225), kNegativeRoiEfficiencyNotStripped);
  EXPECT_EQ(RoiEfficiencyNotStrippedAtChannel(MakeEfficiencyTable(), 10), kNoRoiEfficiency);
  EXPECT_EQ(RoiEfficiencyAtChannel(table, 225), 0.25) << "the stripped curve reads column 11";
}

// ---- entering activities, killing ROIs ----

TEST(RoiEfficiencyEditing, AUnitChangeRewritesEveryRowWithBothActivities) {
  // ApplyActivityUnit keeps each entered number and recomputes its dpm value in the new unit. 1
  // µCi is 2.22E6 dpm, 2.5 µCi is 5.55E6, and later 2.5 Bq is 2.5 × 60 = 150. Row 3 has an entered
  // text but no dpm value, so it is skipped. Unit index 8 is no unit and changes nothing.
  files::TextTable table = MakeEfficiencyTable();
  StoreRoiActivity(table, 1, "1", static_cast<int>(TActivityUnit::Dpm));
  StoreRoiActivity(table, 2, "2.5", static_cast<int>(TActivityUnit::Dpm));
  table.SetCell(ec::kActivityEntered, 3, "7"); // no dpm activity: not rewritten
  ApplyActivityUnit(table, static_cast<int>(TActivityUnit::MicroCi));
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 1), "2.22E6");
  EXPECT_EQ(table.Cell(ec::kUnitIndex, 1), "2");
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 2), "5.55E6");
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 3), "");
  EXPECT_EQ(table.Cell(ec::kUnitIndex, 3), "");
  ApplyActivityUnit(table, 8); // no such unit
  EXPECT_EQ(table.Cell(ec::kUnitIndex, 1), "2");
  ApplyActivityUnit(table, static_cast<int>(TActivityUnit::Bq));
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 2), "150");
  // An activity beyond every number in dpm is no activity: nothing infinite reaches the calibration.
  StoreRoiActivity(table, 4, "1e300", static_cast<int>(TActivityUnit::GBq));
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 4), "");
  StoreRoiActivity(table, 4, "1e300", static_cast<int>(TActivityUnit::Dpm));
  ApplyActivityUnit(table, static_cast<int>(TActivityUnit::GBq));
  // 1e300 GBq is 6e310 dpm, beyond a double. The dpm cell stays empty both when the activity is
  // stored and when a unit change reaches it.
  EXPECT_EQ(table.Cell(ec::kActivityDpm, 4), "");
}

// KillRoi moves the ROIs after place 3 down one place. KillEfficiencyRow does the same to rows 4
// to 50 and empties row 50. Rows 0 and 51 lie outside the ROI rows and change nothing.
TEST(RoiEfficiencyEditing, KillingRoiThreeOfFiveMovesTheEfficiencyRowsWithTheRois) {
  TRoiSet set;
  files::TextTable table = MakeEfficiencyTable();
  for (int n = 1; n <= 5; ++n) {
    set.Rois[n - 1] = RoiBetween(100 * n, 100 * n + 9, "ROI " + std::to_string(n));
    table.SetCell(ec::kNuclide, n, "N" + std::to_string(n));
  }
  table.SetCell(ec::kNuclide, 50, "last");
  ASSERT_TRUE(KillRoi(set, 3));
  KillEfficiencyRow(table, 3);
  EXPECT_EQ(set.Rois[2].Name, "ROI 4");
  EXPECT_EQ(table.Cell(ec::kNuclide, 3), "N4");
  EXPECT_EQ(table.Cell(ec::kNuclide, 4), "N5");
  EXPECT_EQ(table.Cell(ec::kNuclide, 5), "");
  EXPECT_EQ(table.Cell(ec::kNuclide, 49), "last");
  EXPECT_EQ(table.Cell(ec::kNuclide, 50), "");
  const files::TextTable before = table;
  KillEfficiencyRow(table, 0);
  KillEfficiencyRow(table, 51);
  EXPECT_EQ(table, before);
}

// The yield is a percent turned into a fraction. It is read between the final "%" and the "@"
// nearest before it, as the fourth case shows. Text lacking either sign, with them in the other
// order, or with an empty, unreadable or infinite number has no yield.
TEST(RoiEfficiencyEditing, TheYieldIsTheNumberBetweenTheAtAndTheFinalPercent) {
  const struct {
    const char* text;
    std::optional<double> yield;
  } cases[] = {
      {"661.7 keV @ 85.1%", 0.851},
      {"1173 keV @ 99.85 %", 0.9985},
      {"59.54 keV @ 1E2%", 1.0},
      {"100 keV @ 50% (was @ 40%)", 0.4}, // the final "%"
      {"661.7 keV", std::nullopt},
      {"661.7 keV @ 85.1", std::nullopt},
      {"661.7 keV 85.1%", std::nullopt},
      {"661.7 keV @ %", std::nullopt},
      {"661.7 keV @ abc%", std::nullopt},
      {"661.7 keV @ inf%", std::nullopt},
      {"", std::nullopt},
      {"%@", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto yield = LineYield(c.text);
    ASSERT_EQ(yield.has_value(), c.yield.has_value());
    if (yield) {
      EXPECT_DOUBLE_EQ(*yield, *c.yield);
    }
  }
}

// ---- files and names ----

core::TDetector Detector(const std::string& name = "NaI", const std::string& serial = "1234") {
  // The texts are, in order, the name, serial, description, cable length and units that the file
  // names expect. The ADC column "2" is the code the names end with.
  core::TDetector detector;
  detector.SetText(0, name);
  detector.SetText(1, serial);
  detector.SetText(2, "2x2");
  detector.SetText(3, "3");
  detector.SetText(4, "m");
  detector.SetText(core::detector_column::kAdcChannels, "2");
  return detector;
}

TEST(RoiEfficiencyNames, FilesAreNamedAfterTheSetTheDetectorAndItsAdcCode) {
  const fs::path cal = "/data/CalFiles";
  // A name is the set's stem followed by the detector texts and the ADC code: "Cs set" + "NaI" +
  // "1234" + "2x2" + "3" + "m" + "2" + ".EfR". The fallback ends in code 0, and the report takes
  // ".rtf". Archive names add a space and the date, with slashes and colons turned into hyphens.
  EXPECT_EQ(RoiEfficiencyFilePath(cal, "Cs set.roi", Detector()), cal / "Cs setNaI12342x23m2.EfR");
  EXPECT_EQ(RoiEfficiencyFallbackFilePath(cal, "Cs set.roi", Detector()), cal / "Cs setNaI12342x23m0.EfR");
  EXPECT_EQ(RoiEfficiencyReportPath(cal, "Cs set.roi", Detector()), cal / "Cs setNaI12342x23m2.rtf");
  EXPECT_EQ(RoiSetArchivePath(cal, "Cs set.roi", "12/13/2026 3:04:05 PM"),
            cal / "Archive" / "Cs set 12-13-2026 3-04-05 PM.roi");
  EXPECT_EQ(RoiSetArchivePath(cal, "Cs set.roi", ""), cal / "Archive" / "Cs set .roi");
  // Only a real extension is cut: a short name or one without extension keeps all its characters.
  EXPECT_EQ(RoiEfficiencyFilePath(cal, "ab", Detector()), cal / "abNaI12342x23m2.EfR");
  EXPECT_EQ(RoiEfficiencyFilePath(cal, "my.set.txt", Detector()), cal / "my.setNaI12342x23m2.EfR");
  // Backslash folders are cut as well as slashes, so this path keeps only "Cs".
  EXPECT_EQ(RoiEfficiencyFilePath(cal, "C:\\old\\sets\\Cs.roi", Detector()), cal / "CsNaI12342x23m2.EfR");
}

TEST(RoiEfficiencyNames, NamesFromFilesAndOperatorsNeverLeaveTheirFolder) {
  const fs::path cal = "/data/CalFiles";
  // Set names, detector texts and dates full of dots, slashes, backslashes or control characters
  // must still give paths directly inside the calibration folder or its Archive folder. This holds
  // both as built and after lexical normalisation.
  const struct {
    const char* setName;
    const char* detectorName;
    const char* date;
  } cases[] = {
      {"../../etc/passwd.roi", "NaI", "1/2/2026 1:02"},
      {"..\\..\\x.roi", "NaI", ""},
      {"set.roi", "../../../tmp/x", "../.."},
      {"set.roi", "..\\..", "\\..\\..\\"},
      {"set.roi", "/", "/"},
      {"a..b.roi", "\n\r\t", "..:..:.."},
      {"set.roi", "..", "/etc/passwd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setName);
    const auto detector = Detector(c.detectorName, "..");
    for (const auto& path :
         {RoiEfficiencyFilePath(cal, c.setName, detector), RoiEfficiencyFallbackFilePath(cal, c.setName, detector),
          RoiEfficiencyReportPath(cal, c.setName, detector)}) {
      ASSERT_TRUE(path);
      EXPECT_EQ(path->parent_path(), cal) << *path;
      EXPECT_EQ(path->lexically_normal().parent_path(), cal) << *path;
    }
    const auto archive = RoiSetArchivePath(cal, c.setName, c.date);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->parent_path(), cal / "Archive") << *archive;
    EXPECT_EQ(archive->lexically_normal().parent_path(), cal / "Archive") << *archive;
  }
  // Names left with no usable stem give no path at all.
  for (const char* unusable : {"", ".roi", "..", "...", "...roi", "/", "dir/", ". .roi"}) {
    SCOPED_TRACE(unusable);
    EXPECT_FALSE(RoiEfficiencyFilePath(cal, unusable, Detector()));
    EXPECT_FALSE(RoiSetArchivePath(cal, unusable, ""));
  }
}

TEST(RoiEfficiencyNames, TheArchiveCarriesTheDateOfTheEfficiencyFileItReplaces) {
  testing::TempFolder dir;
  const fs::path efr = dir.Path() / "Cs setNaI12342x23m2.EfR";
  // LastModifiedText gives an empty text when the file is missing. Otherwise it passes the file's
  // last write time to the formatter, which here yields a text that does not depend on the local
  // clock. The colon in that text becomes a hyphen in the archive name.
  const TDateTimeFormatter format = [](std::chrono::system_clock::time_point at) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count()) + " 12:34";
  };
  EXPECT_EQ(LastModifiedText(efr, format), "") << "no previous file";
  ASSERT_TRUE(WriteRoiEfficiencyFile(efr, MakeEfficiencyTable()));
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
  fs::last_write_time(efr, std::chrono::file_clock::from_sys(at));
  const std::string text = LastModifiedText(efr, format);
  EXPECT_EQ(text, "1800000000 12:34");
  EXPECT_EQ(RoiSetArchivePath(dir.Path(), "Cs set.roi", text), dir.Path() / "Archive" / "Cs set 1800000000 12-34.roi");
}

TEST(RoiEfficiencyFile, AFileOfAnotherShapeOrNoneIsRefused) {
  testing::TempFolder dir;
  files::TextTable table = MakeEfficiencyTable();
  table.SetCell(ec::kNuclide, 1, "Cs-137");
  const fs::path path = dir.Path() / "set.EfR";
  ASSERT_TRUE(WriteRoiEfficiencyFile(path, table));
  const auto back = ReadRoiEfficiencyFile(path);
  ASSERT_TRUE(back.Ok()) << back.Message();
  EXPECT_EQ(back.Value(), table);

  // Only 30 fields on each of 51 lines read back. Any other column or line count is refused with
  // the path in the message, and a missing file gives "Cannot open file" with its path.
  const struct {
    const char* name;
    int columns, rows;
  } shapes[] = {{"50 lines", 30, 50}, {"52 lines", 30, 52}, {"29 fields", 29, 51}, {"31 fields", 31, 51}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(files::WriteGridFile(path, files::TextTable(s.columns, s.rows)));
    const auto refused = ReadRoiEfficiencyFile(path);
    ASSERT_FALSE(refused.Ok());
    EXPECT_NE(refused.Message().find(path.string()), std::string::npos) << refused.Message();
  }
  const auto missing = ReadRoiEfficiencyFile(dir.Path() / "none.EfR");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.Message(), "Cannot open file " + (dir.Path() / "none.EfR").string());
}

TEST(RoiEfficiencyFile, TheLoadTakesTheDetectorsAdcCodeFirstThenCodeZero) {
  testing::TempFolder dir;
  const auto detector = Detector();
  // The file for the detector's ADC code is tried first, and the code-0 file only when that one
  // does not exist. The result carries the path it was read from.
  EXPECT_FALSE(LoadRoiEfficiencies(dir.Path(), "Cs set.roi", detector));

  files::TextTable zero = MakeEfficiencyTable();
  zero.SetCell(ec::kNuclide, 1, "from code 0");
  ASSERT_TRUE(WriteRoiEfficiencyFile(*RoiEfficiencyFallbackFilePath(dir.Path(), "Cs set.roi", detector), zero));
  auto loaded = LoadRoiEfficiencies(dir.Path(), "Cs set.roi", detector);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Table.Cell(ec::kNuclide, 1), "from code 0");
  EXPECT_EQ(loaded->Path, *RoiEfficiencyFallbackFilePath(dir.Path(), "Cs set.roi", detector));

  files::TextTable own = MakeEfficiencyTable();
  own.SetCell(ec::kNuclide, 1, "from code 2");
  ASSERT_TRUE(WriteRoiEfficiencyFile(*RoiEfficiencyFilePath(dir.Path(), "Cs set.roi", detector), own));
  loaded = LoadRoiEfficiencies(dir.Path(), "Cs set.roi", detector);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Table.Cell(ec::kNuclide, 1), "from code 2");

  // A broken file for the detector's code is no efficiency file; the code-0 file does not stand in for it.
  ASSERT_TRUE(files::WriteFileAtomically(*RoiEfficiencyFilePath(dir.Path(), "Cs set.roi", detector), "broken\r\n"));
  EXPECT_FALSE(LoadRoiEfficiencies(dir.Path(), "Cs set.roi", detector));
}

// A known and an unknown ROI calibrated, written as the ".EfR" file and the rich-text report, byte for byte.
TEST(RoiEfficiencyFile, TheCalibrationWritesTheGoldenFileAndReport) {
  CsSource cs;
  cs.set.Rois[1] = RoiBetween(100, 110, "unknown");
  Unknown(cs.table, 2, "Ba-133", "356 keV @ 62.05%");
  TRoiEfficiencyReportInput report = FixedReport();
  report.Header.BackgroundFileName = "/data/Spectra/room background.usf";
  report.Header.BackgroundFileSaved = "2026-12-12 08:00:00";
  TRoiEfficiencyInput input = cs.Input();
  const std::vector<double> rate(kChannels, 1.0 / 1024); // 0.29296875 counts a channel in 300 s
  input.Background = TRoiEfficiencyBackground{rate, 600};
  // The background is given as a rate per channel per second and applied over the 300 s counting
  // time. The unknown ROI takes its value from the single known point.
  const auto outcome = CalibrateRoiEfficiencies(cs.set, cs.table, input, report);
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();

  testing::TempFolder dir;
  const fs::path path = dir.Path() / "golden.EfR";
  ASSERT_TRUE(WriteRoiEfficiencyFile(path, cs.table));
  const auto written = files::ReadWholeFile(path);
  ASSERT_TRUE(written.Ok());
  ExpectGolden(written.Value(), "efficiency_two_rois.EfR");
  ExpectGolden(WriteRtf(outcome.Value().Report), "efficiency_two_rois.rtf");

  // 51 lines of 30 fields, each ended by CR LF, read back as the table.
  size_t lines = 0;
  for (size_t at = written.Value().find("\r\n"); at != std::string::npos; at = written.Value().find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 51u);
  // ReadRoiEfficiencyText parses the bytes without a file and gives back a table equal to the one
  // written.
  const auto back = ReadRoiEfficiencyText(written.Value());
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(back.Value(), cs.table);
  const auto rtf = ReadRtf(WriteRtf(outcome.Value().Report));
  ASSERT_TRUE(rtf.Ok());
  EXPECT_EQ(rtf.Value().Paragraphs, outcome.Value().Report.Paragraphs);
}

} // namespace
} // namespace zelk::roi
