// The " Lib-Based  " view in the main window, offline: refused without an energy calibration, the thresholds
// kept in the settings, "Library-Based Analysis" showing its report, the compact table of "Terse Report" and,
// in developer mode, the model curve of the nuclide chosen in the nuclide list over chart 1.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/shape_calibration.h"
#include "analysis/ui/library_panel.h"
#include "files/number_format.h"
#include "roi/ui/report_window.h"
#include "support/calibrations.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

namespace sc = analysis::shape_column;

class LibraryPanelWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.resize(1400, 900);
    window.show();
    window.SetReportShower([this](const roi::TReportDocument& doc, const QString&) { reports.push_back(doc); });
    // Cs-137 and Co-60 at 0.5 keV per channel, FWHM 0.6 √c channels, on a flat continuum, 600 s.
    auto& spectrum = window.Workstation().Slot(1).Spectrum;
    for (int c = 0; c < spectrum.ChannelCount; ++c) {
      double counts = 30;
      for (const auto& [keV, area] : {std::pair{661.657, 60000.0}, {1173.228, 40000.0}, {1332.492, 40000.0}}) {
        const double centre = 2 * keV;
        const double sigma = 0.6 * std::sqrt(centre) / 2.355;
        counts += area / (sigma * std::sqrt(2 * std::numbers::pi)) *
                  std::exp(-(c - centre) * (c - centre) / (2 * sigma * sigma));
      }
      spectrum.Counts[static_cast<size_t>(c)] = std::round(counts);
    }
    spectrum.RealTimeSec = 600;
    window.Redraw();
  }
  // The detector's ".ush": FWHM 0.6 √c channels and 5 % efficiency, read as a spectrum load does.
  void WriteShapeCalibration() {
    files::TextTable table = analysis::EmptyShapeCalTable();
    int row = 1;
    for (const double c : {200.0, 1300.0, 2700.0}) {
      table.SetCell(sc::kCentroidChn, row, files::FormatShortest(c));
      table.SetCell(sc::kFwhmDecimal, row, files::FormatShortest(0.6 / std::sqrt(c)));
      table.SetCell(sc::kAbsEff, row++, "0.05");
    }
    // Offline no detector is chosen: one as a loaded spectrum file brings it.
    auto& slot = window.Workstation().Slot(1);
    core::TDetector detector;
    for (const auto& [column, text] : {std::pair{0, "NaI"}, {1, "D-2207"}, {2, "3x3"}, {3, "10"}, {4, "ft"}})
      detector.SetText(column, text);
    slot.Detectors.assign(1, detector);
    slot.SelectedDetector = 0;
    window.Controller().ReloadShapeCalibration();
    const auto path = window.Controller().ShapeCalibrationFile();
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(analysis::SaveShapeCalibration(path, table));
    window.Controller().ReloadShapeCalibration();
    ASSERT_TRUE(window.Controller().ShapeCalibration().ShapeCalValid);
  }
  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
  std::vector<roi::TReportDocument> reports;
};

TEST_F(LibraryPanelWindowTest, AnalysisFromThePanelWithItsReportTableAndDeveloperCurve) {
  auto* button = window.findChild<QPushButton*>("btnLibBased");
  ASSERT_NE(button, nullptr);
  auto* panel = window.findChild<analysis::ui::TLibraryPanel*>("pnlLibBased");
  ASSERT_NE(panel, nullptr);
  button->click();
  EXPECT_FALSE(panel->isVisible());
  ASSERT_FALSE(fake.prompts.shown.empty());
  EXPECT_EQ(fake.prompts.shown.back().text,
            "Energy Calibration must be completed before performing Library-Directed Analysis.");

  window.Workstation().EnergyCalibration = testing::LinearCalibration(0.5);
  WriteShapeCalibration();
  button->click();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->edtCLFactor->text().toStdString(), "4");
  EXPECT_EQ(panel->edtCorrCoeff->text().toStdString(), "55");
  panel->edtCLFactor->setText("3");
  emit panel->edtCLFactor->editingFinished();
  EXPECT_EQ(window.Workstation().Settings.Values.CLFactor, "3");
  panel->chkFullReport->setChecked(true);
  panel->btnLibAnalysis->click();
  ASSERT_EQ(reports.size(), 1u);
  const auto has = [&](const std::string& text) {
    for (const auto& p : reports[0].Paragraphs)
      if (p.Text.rfind(text, 0) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(has("Cs-137: 1 hits out of 1 library energies"));
  EXPECT_TRUE(has("Co-60: 2 hits out of 2 library energies"));
  EXPECT_TRUE(has("Peak identified if net area counts exceed Critical Level x 3 and"));

  panel->chkTerse->setChecked(true);
  panel->btnLibAnalysis->click();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(panel->grdTerse->columnCount(), 4);
  EXPECT_EQ(panel->grdTerse->item(0, 0)->text().toStdString(), "Isotope:");
  EXPECT_EQ(panel->lstTerse->count(), 2);

  // Developer mode: the model of the chosen nuclide over chart 1 and its correlations.
  EXPECT_FALSE(panel->edtDeveloper->isVisible());
  window.Controller().ToggleDeveloperMode();
  window.findChild<QComboBox*>("cmbNuclides")->setCurrentText("Cs-137");
  window.LibraryAnalysisChanged();
  EXPECT_TRUE(panel->edtDeveloper->isVisible());
  EXPECT_NE(panel->edtDeveloper->text().toStdString().find("661.657 keV: r = "), std::string::npos);
  EXPECT_TRUE(testing::ChartOf(window, 1)->HasOverlay("Series15 SumGaussian"));
  testing::SaveScreenshotIfAsked(window, "library_panel");

  roi::ui::TfrmReport shown(reports[0], QString::fromStdString(home.Path().string()), roi::ui::TReportDialogs{});
  shown.resize(900, 800);
  shown.show();
  QApplication::processEvents();
  testing::SaveScreenshotIfAsked(shown, "library_report");
}

} // namespace
} // namespace zelk::workstation::ui
