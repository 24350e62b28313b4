// The "Peak-Based ID and Activity Report" of a matched peak table: the unidentified peak, a nuclide whose
// primary line is its secondary one, a secondary match without a block of its own, a confirmatory line, two
// primaries sharing a peak, and the efficiency and activity lines with their units and the sample quantity.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/edition.h"
#include "report_fixtures.h"
#include "roi/peak_report.h"

namespace zelk::roi {
namespace {

using test::CountStarting;
using test::HasLine;

analysis::TPeak Peak(double keV, int channel, std::string isotope, double netCpm) {
  analysis::TPeak p;
  p.CentroidKeV = keV;
  p.CentroidChn = channel;
  p.Isotope = std::move(isotope);
  p.AreaStartKeV = keV - 12.3456;
  p.AreaEndKeV = keV + 12.3456;
  p.Fwhm = 7.25;
  p.GrossCnt = 9000;
  p.GrossCpm = 900;
  p.CmptnCnts = 2000;
  p.CmptnCpm = 200;
  p.BkCnts = 1000;
  p.BkCpm = 100;
  p.NetCnts = 6000;
  p.NetCpm = netCpm;
  return p;
}

struct MatchedTable {
  // Cs-137 with one line that is both primary and secondary, Co-60 with 1332.492 primary and 1173.228
  // secondary, two nuclides A and B whose primaries share the peak at 800 keV, and a 500 keV nuclide without
  // a secondary line, which therefore never labels a peak.
  std::vector<analysis::TSearchEntry> Search = {{"Cs-137", "661.657", "661.657", 85.1, 0.851},
                                                {"Co-60", "1332.492", "1173.228", 99.98, 0.9998},
                                                {"A", "800", "900", 50, 0.5},
                                                {"B", "801", "1000", 25, 0.25},
                                                {"Single", "500", "", 100, 1}};
  std::vector<analysis::TPeak> Peaks = {Peak(500, 1000, "500 keV\r", 60), Peak(661.7, 1323, "Cs-137\r", 600),
                                        Peak(800, 1600, "A\rB\r", 300), Peak(1173.2, 2346, "Co-60\xC2\xB2\r", 120),
                                        Peak(1332.5, 2665, "Co-60\r", 120)};
  TPeakReportInput Input;

  MatchedTable() {
    Input.Header.Edition = *core::EditionFromTitle("ZELK-II MCA");
    Input.Header.CountingTime = "600";
    Input.Header.CountingTimeSec = 600;
    Input.Peaks = Peaks;
    Input.SearchTable = &Search;
    Input.KeVWindow = "25";
    Input.EfficiencyAtChannel = [](double) { return 0.01; };
    Input.Units = {true, false, false, false, true, false, false, false}; // dpm and Bq
  }
};

TEST(PeakReport, PeakDataAndIdentifiedNuclidesOfAMatchedTable) {
  MatchedTable t;
  const TReportDocument doc = BuildPeakReport(t.Input);
  EXPECT_EQ(doc.Caption, "ZELK-II MCA: Peak-Based ID and Activity Report");
  EXPECT_EQ(doc.DefaultFileName, "Peak Report");
  EXPECT_EQ(doc.Paragraphs.front().Text, "ZELK-II MCA: Peak-Based ID and Activity Report");
  EXPECT_TRUE(HasLine(doc, "FWHM = sqrt(centroid keV) * 1"));
  EXPECT_TRUE(HasLine(doc, "Full peak width = FWHM * 2.35"));
  EXPECT_TRUE(HasLine(doc, "Peak identified if library energy within \u00b125 keV"));
  EXPECT_TRUE(HasLine(doc, "There were 5 peaks found"));

  EXPECT_TRUE(HasLine(doc, "Peak #1\tCentroid energy = 500 keV"));
  EXPECT_TRUE(HasLine(doc, "UNIDENTIFIED"));
  EXPECT_TRUE(HasLine(doc, "A, B"));
  EXPECT_TRUE(HasLine(doc, "Co-60\xC2\xB2"));
  EXPECT_TRUE(HasLine(doc, "Peak ranges from 649.354 keV to 674.046 keV, FWHM = 7.25%"));
  EXPECT_TRUE(HasLine(doc, "Compton counts = 2000 counts = 200 cpm"));
  EXPECT_EQ(CountStarting(doc, "Associated nuclide(s):  "), 5);

  // Blocks: Cs-137, A and B on one peak, Co-60; none for the secondary match or the unidentified peak.
  EXPECT_EQ(CountStarting(doc, "The peak at "), 4);
  EXPECT_TRUE(HasLine(doc, "The peak at 800 keV is probably A"));
  EXPECT_TRUE(HasLine(doc, "The peak at 800 keV is probably B"));
  EXPECT_FALSE(HasLine(doc, "The peak at 1173.2 keV is probably Co-60\xC2\xB2"));
  EXPECT_EQ(CountStarting(doc, "Confirmatory peak corresponding to "), 3) << "Co-60, A and B; not Cs-137";
  EXPECT_TRUE(HasLine(doc, "Confirmatory peak corresponding to 1173.228 keV"));
  EXPECT_TRUE(HasLine(doc, "The yield for Cs-137 at 661.7 keV is 85.1%"));
  EXPECT_TRUE(HasLine(doc, "Net peak counts = 6000 counts  = 600 cpm"));
  // 600 cpm / (0.851 × 0.01) = 70505.3 dpm = 1175.09 Bq.
  EXPECT_TRUE(HasLine(doc, "Absolute Efficiency = 1%"));
  EXPECT_TRUE(HasLine(doc, "Applied Efficiency = 0.851%"));
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 70505.3 dpm"));
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 1175.09 Bq"));
  EXPECT_EQ(CountStarting(doc, "Calculated Activity = "), 8) << "two units for each of four blocks";
}

TEST(PeakReport, QuantityModesAndMissingEfficienciesOrYields) {
  MatchedTable t;
  t.Input.Header.UseSampleQuantity = true;
  t.Input.Header.SampleQuantity = "0.5";
  t.Input.Header.SampleQuantityUnit = "kg";
  t.Input.Units = {false, false, false, false, true, false, false, false};
  auto doc = BuildPeakReport(t.Input);
  EXPECT_TRUE(HasLine(doc, "Calculated Activity = 2350.18 Bq/kg"));

  t.Input.IdMode = analysis::TIdMode::Fwhm;
  t.Input.QualitativeOnly = true;
  doc = BuildPeakReport(t.Input);
  EXPECT_TRUE(HasLine(doc, "Peak identified if library energy within peak FWHM"));
  EXPECT_EQ(CountStarting(doc, "Absolute Efficiency"), 0);
  EXPECT_EQ(CountStarting(doc, "Calculated Activity"), 0);
  EXPECT_EQ(CountStarting(doc, "The peak at "), 4) << "the identification stays";

  // Without an efficiency calibration no efficiency lines; a nuclide the library no longer holds, or whose
  // primary line has no yield, is named without an activity.
  t.Input.QualitativeOnly = false;
  t.Input.EfficiencyAtChannel = nullptr;
  EXPECT_EQ(CountStarting(BuildPeakReport(t.Input), "Absolute Efficiency"), 0);
  t.Input.EfficiencyAtChannel = [](double) { return 0.01; };
  t.Search[0].PrimaryYieldPct = 0;
  t.Search.erase(t.Search.begin() + 2); // A
  doc = BuildPeakReport(t.Input);
  EXPECT_TRUE(HasLine(doc, "The yield for Cs-137 is not known: the library in use gives no yield for its primary line."));
  EXPECT_TRUE(HasLine(doc, "The yield for A is not known: the library in use gives no yield for its primary line."));
  EXPECT_EQ(CountStarting(doc, "Absolute Efficiency"), 2) << "B and Co-60";
  for (const auto& p : doc.Paragraphs) {
    EXPECT_EQ(p.Text.find("INF"), std::string::npos) << p.Text;
    EXPECT_EQ(p.Text.find("NAN"), std::string::npos) << p.Text;
  }

  t.Input.Header.Edition = *core::EditionFromTitle("BRIX MCA");
  doc = BuildPeakReport(t.Input);
  EXPECT_EQ(doc.Caption, "BRIX MCA:  Peak-Based ID and Activity Report");
  EXPECT_EQ(doc.Paragraphs.front().Text, "BRIX MCA: Peak-Based ID and Activity Report");
}

// Random peak tables, libraries and efficiencies (yields of 0 or none, names the library no longer holds,
// efficiencies of 0, the smallest efficiency, not a number, times and rates of 0) never print INF or NAN.
TEST(PeakReport, RandomTablesNeverPrintANonNumber) {
  std::mt19937 random(5);
  const auto pick = [&](std::initializer_list<double> values) {
    std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
    return *(values.begin() + index(random));
  };
  const std::vector<std::string> names = {"Cs-137", "Co-60", "Am-241", "Gone"};
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<analysis::TSearchEntry> search;
    for (int i = 0; i < 3; ++i) {
      analysis::TSearchEntry e{names[static_cast<std::size_t>(i)], "100", pick({100, 200}) == 100 ? "100" : "200",
                               std::nullopt, std::nullopt};
      const double yield = pick({0, 35.9, 100, -1});
      if (yield >= 0)
        e.PrimaryYieldPct = yield;
      search.push_back(e);
    }
    std::vector<analysis::TPeak> peaks;
    const int count = static_cast<int>(pick({0, 1, 4}));
    for (int i = 0; i < count; ++i) {
      std::string isotope;
      const int kind = static_cast<int>(pick({0, 1, 2, 3}));
      if (kind == 0)
        isotope = "123.4 keV\r";
      else if (kind == 1)
        isotope = names[static_cast<std::size_t>(pick({0, 1, 2, 3}))] + "\r" + names[0] + "\xC2\xB2\r";
      else if (kind == 2)
        isotope = names[static_cast<std::size_t>(pick({0, 1, 2, 3}))] + "\r";
      peaks.push_back(Peak(pick({0, 59.5, 1460.8}), static_cast<int>(pick({0, 100, 4095})), isotope,
                           pick({0, -3, 1e-9, 250})));
    }
    TPeakReportInput input;
    input.Header.CountingTime = "0";
    input.Peaks = peaks;
    input.SearchTable = &search;
    const double eps = pick({0, 1e-17, 0.02, -0.5, std::numeric_limits<double>::quiet_NaN()});
    if (pick({0, 1}) == 1)
      input.EfficiencyAtChannel = [eps](double) { return eps; };
    input.Units = {true, true, true, true, true, true, true, true};
    input.Header.UseSampleQuantity = pick({0, 1}) == 1;
    input.Header.SampleQuantity = pick({0, 1}) == 1 ? "0" : "2.5";
    for (const auto& p : BuildPeakReport(input).Paragraphs) {
      ASSERT_EQ(p.Text.find("INF"), std::string::npos) << "trial " << trial << ": " << p.Text;
      ASSERT_EQ(p.Text.find("NAN"), std::string::npos) << "trial " << trial << ": " << p.Text;
    }
  }
}

// The golden reports of the matched table with a sample quantity, in two editions (rewritten with
// ZELK_WRITE_REPORT_GOLDENS=1, then read by eye).
TEST(PeakReportGolden, MatchedTableInTwoEditions) {
  for (const auto& [title, suffix] : {std::pair{"ZELK-II MCA", "zelk"}, std::pair{"BRIX MCA", "brix"}}) {
    MatchedTable t;
    t.Input.Header = test::HeaderFields(*core::EditionFromTitle(title), 600);
    t.Input.Header.UseSampleQuantity = true;
    t.Input.Header.SampleQuantity = "0.5";
    t.Input.Header.SampleQuantityUnit = "kg";
    t.Input.SqrtToFwhm = "1.8";
    test::CompareWithGolden(BuildPeakReport(t.Input), std::string("peak_report_") + suffix);
  }
}

} // namespace
} // namespace zelk::roi
