/*
 * Checks AnalyseRois, which turns an ROI set, the spectrum S, the smoothed net spectrum P, a real
 * time, an optional background and an efficiency table into the text rows of a TRoiActivityTable.
 * The Fixture builds one 1024-channel spectrum with a five-channel peak, places ROI 1 over it and
 * analyses with stripping on and compensation off. Each test changes one input and reads cells as
 * text. Divisions by zero must give "n/a", failures must leave the previous table as it was, and
 * RoiPanelTexts and ConvertedActivityText format one analysed row for display.
 */
#include "roi/roi_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelk::roi {
namespace {

// 1024 channels of 10 counts, 110 in channels 100 .. 104.
std::vector<double> PeakSpectrum() {
  std::vector<double> counts(1024, 10.0);
  for (int i = 100; i <= 104; ++i)
    counts[static_cast<size_t>(i)] = 110.0;
  return counts;
}

// Places count from 1, so ROI n sits at index n − 1. The keV edges are start × 3 and end × 3,
// which is why ROI 1 over 100 to 104 shows "300 to 312".
void PlaceRoi(TRoiSet& set, int n, int start, int end, std::string name = "Peak") {
  TRoi& roi = set.Rois[static_cast<size_t>(n - 1)];
  roi.Name = std::move(name);
  roi.StartChannel = std::to_string(start);
  roi.EndChannel = std::to_string(end);
  roi.StartKeV = std::to_string(start * 3); // a calibration of 3 keV per channel
  roi.EndKeV = std::to_string(end * 3);
}

struct Fixture {
  TRoiSet Set;
  std::vector<double> Counts = PeakSpectrum();
  std::vector<double> Smoothed = std::vector<double>(1024, 0.0);
  files::TextTable Efficiencies;
  TRoiAnalysisInput Input;

  Fixture() {
    PlaceRoi(Set, 1, 100, 104);
    Input.Set = &Set;
    Input.Counts = Counts;
    Input.SmoothedNet = Smoothed;
    Input.RealTimeSec = 120;
    Input.Efficiencies = &Efficiencies;
    Input.Options.Compensated = false;
    Input.Options.StripCompton = true;
  }
  // Each run starts from an empty table and fails the test, with the analysis message, unless the
  // outcome is Analysed.
  TRoiActivityTable Run() {
    TRoiActivityTable table = EmptyActivityTable();
    const auto result = AnalyseRois(Input, table);
    EXPECT_EQ(result.Outcome, TRoiAnalysisOutcome::Analysed) << result.Message;
    return table;
  }
};

// Reads the cells of one row from first to last, both ends included.
std::vector<std::string> Columns(const TRoiActivityTable& table, int row, int first, int last) {
  std::vector<std::string> cells;
  for (int c = first; c <= last; ++c)
    cells.push_back(table.Cell(c, row));
  return cells;
}

TEST(RoiAnalysisTest, StrippedUncompensatedRoiWithoutBackgroundOrEfficiency) {
  Fixture f;
  // In the row, column 8 is the efficiency in percent: 100 when the table holds none, so activity
  // (9) equals the net rate 255. Column 10 is the MDA, 0 without a background.
  const auto table = f.Run();
  ASSERT_EQ(table.Texts().RowCount(), 51);
  ASSERT_EQ(table.Texts().ColCount(), 12);
  // G 550, L = R = 50, C = (104 − 100) / 10 × 100 = 40, N = (550 − 40) / 2 min, σ = √550 / 2.
  EXPECT_EQ(Columns(table, 1, 0, 11), (std::vector<std::string>{"Peak", "", "300 to 312", "550", "120", "0", "40",
                                                                "255", "100", "255", "0", "11.726"}));
  for (int c = 0; c < 12; ++c)
    EXPECT_EQ(table.Cell(c, 0), "") << "row 0 stays empty";
}

TEST(RoiAnalysisTest, MdaWithEqualCountingTimes) {
  Fixture f;
  // t = tb = 60 s, so the background is taken as counted: 5 × 20 = 100. With stripping off, C = 0
  // and N = (550 − 100) / 1 min = 450.
  f.Input.RealTimeSec = 60;
  std::vector<double> background(1024, 0.0);
  for (int i = 100; i <= 104; ++i)
    background[static_cast<size_t>(i)] = 20.0; // 100 counts in the ROI
  f.Input.Background = TRoiBackground{background, 60};
  f.Input.Options.StripCompton = false;
  f.Efficiencies.SetCell(kEffNuclide, 1, "Cs-137");
  f.Efficiencies.SetCell(kEffLine, 1, "661.7 keV @ 85.1%");
  // With stripping off the efficiency comes from the unstripped column, and "1" shows as 100 %.
  f.Efficiencies.SetCell(kEffUnstripped, 1, "1");
  const auto table = f.Run();
  // Rb = 100 cpm, tm = tbm = 1: (3.2897 √200 + 2.7055315225) / 1.
  EXPECT_EQ(table.Cell(kActMda, 1), "49.2289");
  // The nuclide and line texts are joined with a comma and a space.
  EXPECT_EQ(table.Cell(kActNuclide, 1), "Cs-137, 661.7 keV @ 85.1%");
  EXPECT_EQ(Columns(table, 1, kActGross, kActActivity),
            (std::vector<std::string>{"550", "60", "100", "0", "450", "100", "450"}));
}

// The options decide where G and C come from.
TEST(RoiAnalysisTest, OptionsChooseGrossAndComptonSources) {
  // By the case descriptions, the first options value turns Compton stripping on, the third
  // chooses compensation and the fourth dual analysers.
  struct Case {
    const char* What;
    TRoiAnalysisOptions Options;
    std::vector<std::string> Expected; // columns 3 .. 7
  };
  // P = 60 in 100 .. 104; S as in PeakSpectrum.
  const Case cases[] = {
      {"compensated: G from P, C = (P[a] + P[b]) / 2 × (b − a)",
       {true, false, true, false},
       {"300", "120", "0", "240", "30"}},
      {"compensated without stripping: C = 0", {false, false, true, false}, {"300", "120", "0", "0", "150"}},
      {"dual analysers: G from S and side sums even when compensated",
       {true, false, true, true},
       {"550", "120", "0", "40", "255"}},
      {"uncompensated, not stripped", {false, false, false, false}, {"550", "120", "0", "0", "275"}},
  };
  // With P = 60 in each ROI channel: G = 300, C = (60 + 60) / 2 × 4 = 240, N = (300 − 240) / 2 =
  // 30. Unstripped, N = 300 / 2 = 150. From S, N = (550 − 40) / 2 = 255 or 550 / 2 = 275.
  for (const Case& c : cases) {
    Fixture f;
    for (int i = 100; i <= 104; ++i)
      f.Smoothed[static_cast<size_t>(i)] = 60.0;
    f.Input.Options = c.Options;
    const auto table = f.Run();
    EXPECT_EQ(Columns(table, 1, kActGross, kActNetRate), c.Expected) << c.What;
  }
}

TEST(RoiAnalysisTest, NegativeActivityIsZeroOnlyWhenAsked) {
  for (const bool asZero : {false, true}) {
    Fixture f;
    f.Input.Options.Compensated = true;
    for (int i = 100; i <= 104; ++i)
      f.Smoothed[static_cast<size_t>(i)] = -12.0;
    // NegativeAsZero changes only the activity cell. The net rate is reported as −6 either way.
    f.Input.Options.NegativeAsZero = asZero;
    const auto table = f.Run();
    // G = −60, C = −12 × 4 = −48: N = −6 cpm; σ from max(G, 0).
    EXPECT_EQ(table.Cell(kActNetRate, 1), "-6");
    EXPECT_EQ(table.Cell(kActActivity, 1), asZero ? "0" : "-6");
    EXPECT_EQ(table.Cell(kActUncertainty, 1), "0");
  }
}

// Side sums take only the channels that exist; a one-channel ROI has no Compton counts.
TEST(RoiAnalysisTest, SideSumsAtBothEndsAndOneChannelRois) {
  Fixture f;
  f.Counts.assign(1024, 10.0);
  f.Counts[0] = 1000; // a first channel that a five-channel side sum of ROI 1 must include
  f.Input.Counts = f.Counts;
  PlaceRoi(f.Set, 1, 2, 4);
  // ROI 2 ends at the last channel, 1023, so it has no right side channels. ROIs 3 and 4 are
  // single channels at the two ends of the spectrum.
  PlaceRoi(f.Set, 2, 1020, 1023);
  PlaceRoi(f.Set, 3, 0, 0);
  PlaceRoi(f.Set, 4, 1023, 1023);
  const auto table = f.Run();
  // ROI 1: L = S[0] + S[1] = 1010, R = 50: C = 2 / 10 × 1060.
  EXPECT_EQ(table.Cell(kActCompton, 1), "212");
  // ROI 2: L = 50, R = 0: C = 3 / 10 × 50.
  EXPECT_EQ(table.Cell(kActCompton, 2), "15");
  EXPECT_EQ(table.Cell(kActGross, 2), "40");
  EXPECT_EQ(table.Cell(kActCompton, 3), "0");
  EXPECT_EQ(table.Cell(kActCompton, 4), "0");
  // The gross count of ROI 3 is channel 0 alone.
  EXPECT_EQ(table.Cell(kActGross, 3), "1000");
}

// Divisions by zero give "n/a", never INF or NaN.
TEST(RoiAnalysisTest, ValuesWithoutANumberAreNotAvailable) {
  const std::string na(kNotAvailableText);
  std::vector<double> background(1024, 1.0);
  struct Case {
    const char* What;
    double T;
    double Tb; // < 0: no background spectrum
    const char* Efficiency;
    std::vector<std::string> Expected; // columns 5 .. 11
  };
  // With Tb = T = 120 and 1 count a channel, the background is 5 counts in the ROI and each side
  // sum loses 5. C = 4 / 10 × (45 + 45) = 36 and N = (550 − 5 − 36) / 2 = 254.5. With Tb = 0 the
  // background, C and N are "n/a", yet σ = √550 / 2 is still a number.
  const Case cases[] = {
      {"t = 0", 0, -1, "", {"0", "40", na, "100", na, "0", na}},
      {"t = 0 with a background", 0, 60, "", {"0", "40", na, "100", na, na, na}},
      {"tb = 0", 120, 0, "", {na, na, na, "100", na, na, "11.726"}},
      {"efficiency 0", 120, -1, "0", {"0", "40", "255", "0", na, "0", na}},
      {"negative efficiency with a background", 120, 120, "-0.5", {"5", "36", "254.5", "-50", na, na, na}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Input.RealTimeSec = c.T;
    if (c.Tb >= 0)
      f.Input.Background = TRoiBackground{background, c.Tb};
    f.Efficiencies.SetCell(kEffStripped, 1, c.Efficiency);
    const auto table = f.Run();
    EXPECT_EQ(Columns(table, 1, kActBackground, kActUncertainty), c.Expected) << c.What;
  }
}

// The efficiency column follows the stripping. Stripped 0.5 gives 50 % and 255 / 0.5 = 510.
// Unstripped 0.25 gives 25 % and 275 / 0.25 = 1100.
TEST(RoiAnalysisTest, EfficiencyColumnFollowsStripCompton) {
  Fixture f;
  f.Efficiencies.SetCell(kEffStripped, 1, "0.5");
  f.Efficiencies.SetCell(kEffUnstripped, 1, "0.25");
  EXPECT_EQ(f.Run().Cell(kActEfficiency, 1), "50");
  EXPECT_EQ(f.Run().Cell(kActActivity, 1), "510");
  f.Input.Options.StripCompton = false;
  EXPECT_EQ(f.Run().Cell(kActEfficiency, 1), "25");
  EXPECT_EQ(f.Run().Cell(kActActivity, 1), "1100");
}

// The copy taken before each failing run must still equal the table afterwards, so no part of a
// failed run may reach it.
TEST(RoiAnalysisTest, FailuresLeaveTheOldTable) {
  Fixture f;
  TRoiActivityTable table = f.Run();
  const TRoiActivityTable before = table;

  std::vector<double> empty(1024, 0.0);
  f.Input.Counts = empty;
  auto result = AnalyseRois(f.Input, table);
  EXPECT_EQ(result.Outcome, TRoiAnalysisOutcome::EmptySpectrum);
  EXPECT_EQ(result.Message, "Spectrum must contain data to perform ROI-based quantitative analysis!");
  EXPECT_EQ(table, before);

  f.Input.Counts = f.Counts;
  // A percent sign makes the cell no number to the parser. The outcome is ConversionError, with
  // the cell text quoted in the message.
  f.Efficiencies.SetCell(kEffStripped, 1, "12%");
  result = AnalyseRois(f.Input, table);
  EXPECT_EQ(result.Outcome, TRoiAnalysisOutcome::ConversionError);
  EXPECT_EQ(result.Message, "'12%' is not a valid floating point value");
  EXPECT_EQ(table, before);
}

// Emptying ROI 2 and analysing again must blank every cell of row 2, while ROI 1's row is filled
// again.
TEST(RoiAnalysisTest, EveryAnalysisRefillsTheTable) {
  Fixture f;
  PlaceRoi(f.Set, 2, 200, 210);
  TRoiActivityTable table = f.Run();
  ASSERT_EQ(table.Cell(kActName, 2), "Peak");
  f.Set.Rois[1] = TRoi{};
  ASSERT_EQ(AnalyseRois(f.Input, table).Outcome, TRoiAnalysisOutcome::Analysed);
  for (int c = 0; c < kActivityTableColumns; ++c)
    EXPECT_EQ(table.Cell(c, 2), "") << "column " << c;
  EXPECT_EQ(table.Cell(kActGross, 1), "550");
}

TEST(RoiAnalysisTest, PreparedAnalysisTakesPFromTheSpectrumPreparation) {
  core::TSpectrum spectrum;
  spectrum.ChannelCount = 1024;
  const auto counts = PeakSpectrum();
  std::copy(counts.begin(), counts.end(), spectrum.Counts.begin());
  analysis::TSpectrumAnalysisInput preparation;
  preparation.Slot1 = &spectrum;
  preparation.RealTimeSec = 120;

  // PrepareAndAnalyseRois takes P from the preparation of its first argument. The test repeats
  // that preparation by hand, copies its first 1024 smoothed channels into the fixture and expects
  // the same table.
  Fixture f;
  f.Input.Options.Compensated = true;
  analysis::TSpectrumAnalysis work;
  TRoiActivityTable prepared = EmptyActivityTable();
  ASSERT_EQ(PrepareAndAnalyseRois(preparation, f.Input, work, prepared).Outcome, TRoiAnalysisOutcome::Analysed);

  const auto expected = analysis::PrepareSpectrumAnalysis(preparation);
  f.Smoothed.assign(expected.SmoothedNet.begin(), expected.SmoothedNet.begin() + 1024);
  f.Input.SmoothedNet = f.Smoothed;
  EXPECT_EQ(prepared, f.Run());
  // With compensation on, G comes from P. A nonzero gross count shows the prepared P carries the
  // peak, so the equality above is not between empty rows.
  EXPECT_NE(prepared.Cell(kActGross, 1), "0");
}

TEST(RoiPanelTest, RowTextsAndConvertedActivity) {
  TRoiActivityTable table = EmptyActivityTable();
  TRoiActivityRow& row = table.Row(3);
  row.Analysed = true;
  row.Name = "Cs";
  row.Nuclide = "Cs-137, 661.7 keV @ 85.1%";
  row.StartKeV = "650.0";
  row.EndKeV = "675";
  row.NetRate = 123.456789;
  row.HasEfficiency = true;
  row.EfficiencyPercent = 1.23456789;
  row.Activity = 4440000;
  const TRoiPanelTexts texts = RoiPanelTexts(table, 3);
  EXPECT_EQ(texts.Name, "Cs");
  EXPECT_EQ(texts.Range, "650 to 675");
  EXPECT_EQ(texts.NetRate, "123.5");
  EXPECT_EQ(texts.Nuclide, "Cs-137, 661.7 keV @ 85.1%");
  EXPECT_EQ(texts.Efficiency, "1.23457");
  EXPECT_EQ(texts.Activity, "4.44E6");
  // The activity is in dpm: 4.44E6 / 2.22E6 = 2 µCi and 4.44E6 / 60 = 74000 Bq. Empty and "n/a"
  // texts pass through unchanged.
  EXPECT_EQ(ConvertedActivityText(table.Cell(kActActivity, 3), TActivityUnit::MicroCi), "2");
  EXPECT_EQ(ConvertedActivityText(table.Cell(kActActivity, 3), TActivityUnit::Bq), "74000");
  EXPECT_EQ(ConvertedActivityText("", TActivityUnit::Bq), "");
  EXPECT_EQ(ConvertedActivityText("n/a", TActivityUnit::Bq), "n/a");
  // Row 4 was never analysed, so its net rate text is empty.
  EXPECT_EQ(RoiPanelTexts(table, 4).NetRate, "");
}

} // namespace
} // namespace zelk::roi
