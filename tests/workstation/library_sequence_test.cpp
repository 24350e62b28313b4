// The "Lib-Based" panel's analysis as its button and the monitoring cycle run it: the controller with a fake
// analyser, the default library, the shape calibration read from its ".ush" file and the messages answered by
// script.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis/shape_calibration.h"
#include "controller_rig.h"
#include "files/number_format.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
namespace sc = analysis::shape_column;

// keV = 0.5 × channel from the selected detector row.
void Calibrate(Rig& rig) {
  analysis::TCalibrationSlots slots{};
  slots[0] = {"200", "400"};
  slots[1] = {"1000", "2000"};
  rig.ctl->OpenEnergyCalibration();
  ASSERT_TRUE(rig.ctl->PerformEnergyCalibration(slots, false));
  rig.ctl->EndEnergyCalibration(slots);
}

constexpr double kWidthPerRootChannel = 0.6; // FWHM = 0.6 √c channels
constexpr double kEfficiency = 0.05;

// The detector's ".ush": FWHM 0.6 √c channels, a flat efficiency of 5 %; then read as a spectrum load does.
void WriteShapeCalibration(Rig& rig) {
  files::TextTable table = analysis::EmptyShapeCalTable();
  int row = 1;
  for (const double c : {200.0, 1300.0, 2700.0}) {
    table.SetCell(sc::kCentroidChn, row, files::FormatShortest(c));
    table.SetCell(sc::kFwhmDecimal, row, files::FormatShortest(kWidthPerRootChannel / std::sqrt(c)));
    table.SetCell(sc::kAbsEff, row, files::FormatShortest(kEfficiency));
    ++row;
  }
  const auto& slot = rig.ws().Slot(1);
  const auto path = analysis::ShapeCalibrationPath(rig.ws().Paths.CalFiles,
                                                   slot.Detectors[static_cast<std::size_t>(slot.SelectedDetector)]);
  ASSERT_TRUE(path);
  fs::create_directories(path->parent_path());
  ASSERT_TRUE(analysis::SaveShapeCalibration(*path, table));
  rig.ctl->ReloadShapeCalibration();
  ASSERT_TRUE(rig.ctl->ShapeCalibration().ShapeCalValid);
}

// Lines (keV, counts in the peak) of the model's width on a flat continuum of 20 counts, 600 s.
void PutLines(Rig& rig, const std::vector<std::pair<double, double>>& lines) {
  auto& spectrum = rig.ws().Slot(1).Spectrum;
  for (int c = 0; c < spectrum.ChannelCount; ++c) {
    double counts = 20;
    for (const auto& [keV, area] : lines) {
      const double centre = keV * 2;
      const double sigma = kWidthPerRootChannel * std::sqrt(centre) / 2.355;
      counts += area / (sigma * std::sqrt(2 * std::numbers::pi)) *
                std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
    }
    spectrum.Counts[static_cast<std::size_t>(c)] = std::round(counts);
  }
  spectrum.RealTimeSec = 600;
}

const analysis::TLibraryNuclideResult* Nuclide(const TWorkstationController& ctl, const std::string& name) {
  for (const auto& n : ctl.LibraryAnalysisResult()->Nuclides)
    if (n.Name == name)
      return &n;
  return nullptr;
}

TEST(LibrarySequenceTest, CalibrationsAndCountsAreCheckedInOrderAndSilentlyInTheSilentForm) {
  Rig rig;
  auto& ctl = *rig.ctl;
  EXPECT_FALSE(ctl.LibraryPanelAllowed());
  EXPECT_EQ(rig.p.prompts.Texts().back(),
            "Energy Calibration must be completed before performing Library-Directed Analysis.");

  const std::vector<std::string> messages = {
      "Energy Calibration and Shape Calibration must be performed before performing Library-based analysis.",
      "Energy Calibration must be performed before performing Library-based analysis.",
      "Shape Calibration must be performed before performing Library-based analysis.",
      "Spectrum must contain data to perform Library-based quantitative analysis!"};
  rig.p.prompts.shown.clear();
  EXPECT_FALSE(ctl.RunLibraryAnalysis(true));
  EXPECT_TRUE(rig.p.prompts.shown.empty()) << "the silent form says nothing";
  EXPECT_FALSE(ctl.RunLibraryAnalysis(false));
  Calibrate(rig); // the energy calibration without the shape calibration
  EXPECT_FALSE(ctl.RunLibraryAnalysis(false));
  WriteShapeCalibration(rig);
  rig.ws().EnergyCalibration.HasLinear = false; // the shape calibration without the energy calibration
  EXPECT_FALSE(ctl.RunLibraryAnalysis(false));
  rig.ws().EnergyCalibration.HasLinear = true;
  EXPECT_TRUE(ctl.LibraryPanelAllowed());
  EXPECT_FALSE(ctl.RunLibraryAnalysis(false)); // nothing counted
  EXPECT_EQ(rig.p.prompts.Texts(), (std::vector<std::string>{messages[0], messages[2], messages[1], messages[3]}));
  // "Terse Report" runs on an empty spectrum.
  auto options = ctl.LibraryAnalysisOptions();
  options.TerseReport = true;
  ctl.SetLibraryAnalysisOptions(options);
  EXPECT_TRUE(ctl.RunLibraryAnalysis(false));
  EXPECT_EQ(rig.view.reports.size(), 1u);
  EXPECT_FALSE(ctl.SpectrumInteresting());
}

TEST(LibrarySequenceTest, IdentifiesTheNuclidesOfAMixtureWithTheirActivities) {
  Rig rig;
  auto& ctl = *rig.ctl;
  Calibrate(rig);
  WriteShapeCalibration(rig);
  // Cs-137 6000 cpm and Co-60 4000 cpm in each line, through 5 % efficiency.
  PutLines(rig, {{661.657, 60000}, {1173.228, 40000}, {1332.492, 40000}});
  auto options = ctl.LibraryAnalysisOptions();
  EXPECT_EQ(options.ClFactorText, "4");
  EXPECT_EQ(options.CorrCoeffText, "55");
  options.FullReport = true;
  options.ClFactorText = "3";
  options.CorrCoeffText = "abc"; // refused: the setting keeps its value
  ctl.SetLibraryAnalysisOptions(options);
  EXPECT_EQ(rig.ws().Settings.Values.CLFactor, "3");
  EXPECT_EQ(rig.ws().Settings.Values.CorrCoeff, "55");
  ctl.SetReportUnits({true, false, false, false, true, false, false, false});

  const auto doc = ctl.RunLibraryAnalysis(false);
  ASSERT_TRUE(doc);
  ASSERT_EQ(rig.view.reports.size(), 1u);
  EXPECT_EQ(rig.view.reports[0].Caption, "ZELK-II MCA: Library-Based ID and Activity Report");
  const auto* cs = Nuclide(ctl, "Cs-137");
  const auto* co = Nuclide(ctl, "Co-60");
  ASSERT_TRUE(cs && co);
  EXPECT_TRUE(cs->Identified);
  EXPECT_TRUE(co->Identified);
  EXPECT_NEAR(*cs->ActivityDpm, 6000 / (kEfficiency * 0.851), 0.1 * 6000 / (kEfficiency * 0.851));
  EXPECT_NEAR(*co->ActivityDpm, 4000 / (kEfficiency * 0.999826), 0.1 * 4000 / (kEfficiency * 0.999826));
  int identified = 0;
  for (const auto& n : ctl.LibraryAnalysisResult()->Nuclides)
    identified += n.Identified ? 1 : 0;
  EXPECT_EQ(identified, 2) << "nothing else in a spectrum of two nuclides";
  bool parameters = false;
  for (const auto& p : doc->Paragraphs)
    parameters = parameters || p.Text == "Peak identified if net area counts exceed Critical Level x 3 and "
                                         "Correlation Coefficient exceeds 55%";
  EXPECT_TRUE(parameters);
  EXPECT_EQ(ctl.LibraryCompactTable().ColumnCount(), 2) << "the table is the terse and silent forms' only";

  // "Terse Report" with "Supress Report": the table, no window.
  options = ctl.LibraryAnalysisOptions();
  options.TerseReport = true;
  options.SuppressReport = true;
  ctl.SetLibraryAnalysisOptions(options);
  ASSERT_TRUE(ctl.RunLibraryAnalysis(false));
  EXPECT_EQ(rig.view.reports.size(), 1u);
  const auto& terse = ctl.LibraryCompactTable();
  ASSERT_EQ(terse.ColumnCount(), 4);
  EXPECT_EQ(terse.TextList.at(0), "ZELK-II MCA: Library-Based ID and Activity Report");
  EXPECT_EQ(terse.TextList.at(1), "Spectrum File: (spectrum not saved)");

  // The silent form: no report, a row per identified nuclide, the spectrum marked interesting.
  const std::size_t prompts = rig.p.prompts.shown.size();
  EXPECT_FALSE(ctl.RunLibraryAnalysis(true));
  EXPECT_EQ(rig.p.prompts.shown.size(), prompts);
  EXPECT_EQ(ctl.LibraryCompactTable().RowCount(), 3);
  EXPECT_TRUE(ctl.SpectrumInteresting());

  // The developer curve of a nuclide: only in developer mode, values over its lines' windows only.
  EXPECT_TRUE(ctl.LibraryDeveloperCurve("Cs-137").empty());
  ASSERT_TRUE(ctl.ToggleDeveloperMode());
  const auto curve = ctl.LibraryDeveloperCurve("Cs-137");
  ASSERT_EQ(curve.size(), static_cast<std::size_t>(rig.ws().Slot(1).Spectrum.ChannelCount));
  EXPECT_FALSE(std::isnan(curve[1323]));
  EXPECT_NEAR(curve[1323], rig.ws().Slot(1).Spectrum.Counts[1323], 0.1 * rig.ws().Slot(1).Spectrum.Counts[1323]);
  EXPECT_TRUE(std::isnan(curve[1000]));
  EXPECT_NE(ctl.LibraryDeveloperCorrelations("Cs-137").find("661.657 keV: r = "), std::string::npos);
}

} // namespace
} // namespace zelk::workstation
