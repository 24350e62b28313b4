/*
 * Runs a library analysis over a spectrum with Cs-137 and Co-60 peaks and checks the report text
 * that BuildLibraryReport makes from it. The Mixture rig fills a TLibraryReportInput that points
 * at its own analysis, and the tests switch FullReport and QualitativeOnly on that input to get
 * the short, full and qualitative forms. The compact tables of the terse and silent forms are
 * built from the same analysis. A random test feeds degenerate spectra and libraries through the
 * same path and checks that no paragraph prints INF or NAN. Golden files fix the exact text of
 * three forms.
 */
#include "roi/library_report.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "roi/report_fixtures.h"
#include "support/library_spectra.h"

namespace zelk::roi {
namespace {

using zelk::testing::ActiveLinesOf;
using zelk::testing::FlatWithPeaks;

// Cs-137 and Co-60 in the spectrum, Am-241 and a nuclide without enabled lines not.
struct Mixture : zelk::testing::TLibraryRig {
  analysis::TLibraryAnalysis Analysis;
  TLibraryReportInput Input;

  Mixture() {
    Net = FlatWithPeaks(30, {{661.657, 33.1, 60000}, {1173.228, 58.7, 40000}, {1332.492, 66.6, 40000}});
    Lines = ActiveLinesOf({{"Am-241", {{"59.5409", "35.9", true}}},
                           {"Cs-137", {{"661.657", "85.1", true}}},
                           {"Co-60", {{"1173.228", "99.85", false}, {"1332.492", "99.9826", true}}},
                           {"Empty", {}}});
    // A constructor cannot use ASSERT, so a failed analysis is recorded with its message instead.
    auto result = Analyse();
    EXPECT_TRUE(result) << result.Message();
    Analysis = result.Value();
    Input.Header = test::HeaderFields(*core::EditionFromTitle("ZELK-II MCA"), 600);
    Input.Header.SpectrumFileName = "/data/Spectra/mixture.usf";
    Input.Header.SpectrumFileSaved = "2026-12-13 09:30:00";
    Input.Header.SampleDescription = "Soil, field 4";
    Input.Header.UseSampleQuantity = true;
    Input.Header.SampleQuantity = "0.5";
    Input.Header.SampleQuantityUnit = "kg";
    // The input points into this object, so a Mixture must not be copied or moved while its Input
    // is used.
    Input.Analysis = &Analysis;
    Input.ClFactorText = "4";
    Input.CorrCoeffText = "55";
    Input.Units = {true, false, false, false, true, false, false, false}; // dpm and Bq
  }
};

TEST(LibraryReport, IdentifiedNuclidesWithActivitiesAndTheNotFoundList) {
  Mixture m;
  const TReportDocument doc = BuildLibraryReport(m.Input);
  EXPECT_EQ(doc.Caption, "ZELK-II MCA: Library-Based ID and Activity Report");
  EXPECT_EQ(doc.DefaultFileName, "Library Report");
  EXPECT_TRUE(test::HasLine(doc, "Cs-137: 1 hits out of 1 library energies; Correlation Coefficient = 100%"));
  EXPECT_TRUE(test::HasLine(doc, "Co-60: 2 hits out of 2 library energies; Correlation Coefficient = 100%"));
  EXPECT_TRUE(test::HasLine(doc, "Am-241, Empty"));
  // Per identified nuclide: dpm, dpm per kg, Bq, Bq per kg, in that order.
  EXPECT_EQ(test::CountStarting(doc, "Calculated Activity = "), 8);
  const auto texts = test::Texts(doc);
  const auto cs = std::find(texts.begin(), texts.end(),
                            "Cs-137: 1 hits out of 1 library energies; Correlation Coefficient = 100%");
  ASSERT_NE(cs, texts.end());
  // Nuclides[1] holds Cs-137's result here.
  const double dpm = *m.Analysis.Nuclides[1].ActivityDpm;
  EXPECT_EQ(cs[1], "Calculated Activity = " + files::FormatGeneral(dpm, 6) + " dpm");
  // Dividing by the 0.5 kg quantity doubles the value: 60 dpm gives 120 dpm/kg.
  EXPECT_EQ(cs[2], "Calculated Activity = " + files::FormatGeneral(dpm / 0.5, 6) + " dpm/kg");
  // 60 disintegrations per minute are one per second, so 60 dpm prints as 1 Bq.
  EXPECT_EQ(cs[3], "Calculated Activity = " + files::FormatGeneral(dpm / 60, 6) + " Bq");
  // The short header: no file dates, description or instrument lines; no parameters and no details.
  EXPECT_FALSE(test::HasLine(doc, "Spectrum File saved 2026-12-13 09:30:00"));
  EXPECT_EQ(test::CountStarting(doc, "Sample Description"), 0);
  EXPECT_EQ(test::CountStarting(doc, "Operating Voltage"), 0);
  EXPECT_TRUE(test::HasLine(doc, "Sample Quantity:  0.5 kg"));
  EXPECT_EQ(test::CountStarting(doc, "Checking "), 0);

  m.Input.FullReport = true;
  const TReportDocument full = BuildLibraryReport(m.Input);
  EXPECT_TRUE(test::HasLine(full, "Spectrum File saved 2026-12-13 09:30:00"));
  EXPECT_TRUE(test::HasLine(full, "Background File: (no background was subtracted)"));
  EXPECT_TRUE(test::HasLine(full, "Peak identified if net area counts exceed Critical Level x 4 and Correlation "
                                  "Coefficient exceeds 55%"));
  // One "Checking" line for each of the four library nuclides, Am-241 and Empty included.
  EXPECT_EQ(test::CountStarting(full, "Checking "), 4);
  EXPECT_TRUE(test::HasLine(full, "  Peak Correlation Coefficient = 0"));

  m.Input.QualitativeOnly = true;
  // QualitativeOnly removes every activity line, even in a full report.
  EXPECT_EQ(test::CountStarting(BuildLibraryReport(m.Input), "Calculated Activity"), 0);
}

TEST(LibraryReport, CompactTableOfTheTerseAndSilentForms) {
  Mixture m;
  TLibraryCompactTable terse;
  AddTerseResults(terse, m.Analysis, true, false);
  ASSERT_EQ(terse.RowCount(), 1);
  ASSERT_EQ(terse.ColumnCount(), 4);
  EXPECT_EQ(terse.Cells[0][0], "Isotope:");
  // With the table's single row the dpm value takes the cell of the name.
  EXPECT_EQ(terse.Cells[0][2], files::FormatGeneral(*m.Analysis.Nuclides[1].ActivityDpm, 6));
  TLibraryCompactTable names;
  // With false the cells hold the names of the identified nuclides instead of their dpm values.
  AddTerseResults(names, m.Analysis, false, false);
  EXPECT_EQ(names.Cells[0][2], "Cs-137");
  EXPECT_EQ(names.Cells[0][3], "Co-60");

  TLibraryCompactTable silent;
  AddSilentResults(silent, m.Analysis);
  ASSERT_EQ(silent.RowCount(), 3);
  EXPECT_EQ(silent.Cells[1][0], "Cs-137");
  // The net cpm is rounded to the nearest whole number before it is printed with 15 significant
  // digits.
  EXPECT_EQ(silent.Cells[1][1], files::FormatGeneral(std::nearbyint(m.Analysis.Nuclides[1].PrimaryNetCpm), 15));
  EXPECT_EQ(silent.Cells[2][0], "Co-60");
}

// Random spectra and libraries (yields of 0, nuclides without lines, lines outside the range, no counting
// time, no width) never print INF or NAN.
TEST(LibraryReport, RandomSpectraAndLibrariesNeverPrintANonNumber) {
  // A fixed seed makes the 200 trials the same in every run, so a failing trial number can be
  // traced again.
  std::mt19937 random(11);
  // Picks one of the given strings uniformly; the strings are converted with stoi or stod where
  // they are used.
  const auto pick = [&](std::initializer_list<std::string> values) {
    std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
    return *(values.begin() + index(random));
  };
  std::uniform_real_distribution<double> uniform(0, 1);
  for (int trial = 0; trial < 200; ++trial) {
    zelk::testing::TLibraryRig rig;
    // 3000 gives a channel count that is not a power of two.
    rig.Channels = std::stoi(pick({"256", "1024", "4096", "3000"}));
    rig.Time = std::stod(pick({"0", "1", "600"}));
    rig.Shape = zelk::testing::ProportionalShape(std::stod(pick({"0", "0.001", "0.05", "-0.02"})),
                                                 std::stod(pick({"0", "0.1", "1e-17"})));
    std::vector<zelk::testing::TTestPeak> peaks;
    for (int k = 0; k < 3; ++k)
      peaks.push_back({uniform(random) * rig.Channels, 1 + uniform(random) * 40, uniform(random) * 1e5});
    rig.Net = FlatWithPeaks(std::stod(pick({"0", "5", "-3"})), peaks, rig.Channels);
    std::vector<zelk::testing::TTestNuclide> nuclides;
    for (int k = 0; k < 4; ++k) {
      zelk::testing::TTestNuclide n{"N" + std::to_string(k), {}};
      const int lines = std::stoi(pick({"0", "1", "3"}));
      for (int l = 0; l < lines; ++l)
        n.Lines.push_back({pick({"0", "59.5", "661.657", "5000", "-10"}), pick({"0", "35.9", "100"}),
                           pick({"0", "1"}) == "1"});
      nuclides.push_back(n);
    }
    rig.Lines = ActiveLinesOf(nuclides);
    auto analysed = rig.Analyse({std::stod(pick({"0", "4"})), std::stod(pick({"0", "55"})), 0.2, 0.6,
                                 std::stoi(pick({"0", "1", "10"}))});
    ASSERT_TRUE(analysed) << analysed.Message();
    TLibraryReportInput input;
    // analysed lives until the end of the loop body, so the pointer stays valid while the report
    // is built.
    input.Analysis = &analysed.Value();
    input.FullReport = true;
    input.Units = {true, true, true, true, true, true, true, true};
    input.Header.UseSampleQuantity = true;
    // A quantity of "0" or "" must not lead to a division that prints a non-number.
    input.Header.SampleQuantity = pick({"0", "", "2.5"});
    for (const auto& p : BuildLibraryReport(input).Paragraphs) {
      ASSERT_EQ(p.Text.find("INF"), std::string::npos) << "trial " << trial << ": " << p.Text;
      ASSERT_EQ(p.Text.find("NAN"), std::string::npos) << "trial " << trial << ": " << p.Text;
    }
  }
}

// The golden reports: "Full Report", "Qualitative ID Only" and the short form a "Terse Report" run prints,
// with dpm and Bq and the sample quantity (rewritten with ZELK_WRITE_REPORT_GOLDENS=1, then read by eye).
TEST(LibraryReportGolden, FullQualitativeAndShortForms) {
  Mixture m;
  m.Input.FullReport = true;
  test::CompareWithGolden(BuildLibraryReport(m.Input), "library_report_full");
  m.Input.FullReport = false;
  m.Input.QualitativeOnly = true;
  test::CompareWithGolden(BuildLibraryReport(m.Input), "library_report_qualitative");
  // QualitativeOnly has to be reset here, or the short form would lose its activity lines.
  m.Input.QualitativeOnly = false;
  test::CompareWithGolden(BuildLibraryReport(m.Input), "library_report_short");
}

} // namespace
} // namespace zelk::roi
