// The "ROI Efficiency" and "ROI-Based" views in the main window, offline: both refuse without their
// calibrations; an efficiency calibration made on the panel opens the ROI-based analysis, whose report and the
// menu's ROI reports reach the report window; "Eff x" is offered once efficiencies are loaded.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cmath>

#include "support/calibrations.h"
#include "roi/ui/roi_analysis_panel.h"
#include "roi/ui/roi_efficiency_panel.h"
#include "roi/ui/report_window.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

class RoiQuantitativeWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.resize(1400, 900);
    window.show();
    window.SetReportShower([this](const roi::TReportDocument& doc, const QString&) { reports.push_back(doc); });
    // 0.5 keV per channel and a Cs-137 line on a flat continuum, counted for 600 s.
    window.Workstation().EnergyCalibration = testing::LinearCalibration(0.5);
    auto& spectrum = window.Workstation().Slot(1).Spectrum;
    for (int c = 0; c < spectrum.ChannelCount; ++c)
      spectrum.Counts[static_cast<size_t>(c)] =
          std::round(10 + 3000 * std::exp(-(c - 1323.3) * (c - 1323.3) / (2 * 64.0)));
    spectrum.RealTimeSec = 600;
    window.Redraw();
  }
  QPushButton* Button(const char* name) { return window.findChild<QPushButton*>(name); }
  std::string LastMessage() const { return fake.prompts.shown.empty() ? "" : fake.prompts.shown.back().text; }

  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
  std::vector<roi::TReportDocument> reports;
};

TEST_F(RoiQuantitativeWindowTest, CalibrateOnThePanelThenAnalyseAndReport) {
  auto& ctl = window.Controller();
  Button("btnRoiEfficiency")->click();
  EXPECT_EQ(LastMessage(),
            "Energy Calibration must be completed and and ROI set loaded before performing Efficiency Calibration.");
  Button("btnRoiBased")->click();
  EXPECT_EQ(LastMessage(),
            "Energy and Efficiency Calibrations must be completed before performing Quantitative Analysis.");
  auto* efficiencyPanel = window.findChild<roi::ui::TRoiEfficiencyPanel*>("pnlRoiEfficiency");
  auto* analysisPanel = window.findChild<roi::ui::TRoiAnalysisPanel*>("pnlRoiBased");
  ASSERT_NE(efficiencyPanel, nullptr);
  ASSERT_NE(analysisPanel, nullptr);
  EXPECT_FALSE(efficiencyPanel->isVisible());
  EXPECT_FALSE(analysisPanel->isVisible());

  // One named ROI over the Cs-137 peak, saved.
  ctl.SelectRoi(1);
  ctl.EditRoiName("Cs-137");
  ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::Start);
  ctl.SetRoiEdgeAtChannel(1300);
  ctl.SetRoiDoubleClickEdge(roi::TRoiEdge::End);
  ctl.SetRoiEdgeAtChannel(1347);
  ASSERT_TRUE(ctl.SaveRoiSetTo(window.Workstation().Paths.CalFiles / "cs.roi"));

  // The efficiency panel: Cs-137, its 661.7 keV line, 2 µCi.
  Button("btnRoiEfficiency")->click();
  ASSERT_TRUE(efficiencyPanel->isVisible());
  efficiencyPanel->chkAllowEdit->setChecked(true);
  const int cs = efficiencyPanel->cmbNuclide->findText("Cs-137");
  ASSERT_GE(cs, 0);
  efficiencyPanel->cmbNuclide->setCurrentIndex(cs);
  emit efficiencyPanel->cmbNuclide->activated(cs);
  const int line = efficiencyPanel->cmbLine->findText("661.7 keV @ 85.1%");
  ASSERT_GE(line, 0) << "the line list shows energy and yield in four digits";
  efficiencyPanel->cmbLine->setCurrentIndex(line);
  emit efficiencyPanel->cmbLine->activated(line);
  const int microCurie = efficiencyPanel->cmbUnit->findText(QString::fromUtf8("\u00b5Ci"));
  ASSERT_GE(microCurie, 0);
  efficiencyPanel->cmbUnit->setCurrentIndex(microCurie);
  emit efficiencyPanel->cmbUnit->activated(microCurie);
  efficiencyPanel->edtActivity->setText("2");
  efficiencyPanel->edtActivity->setModified(true);
  testing::SaveScreenshotIfAsked(window, "roi_efficiency_panel");
  efficiencyPanel->btnCalibrate->click();
  ASSERT_TRUE(ctl.RoiSet().EfficiencyLoaded) << LastMessage();
  EXPECT_EQ(ctl.RoiEfficiencies().Cell(roi::efficiency_column::kActivityDpm, 1), "4.44E6");
  EXPECT_FALSE(efficiencyPanel->edtEfficiency->text().isEmpty());

  // "Eff x" is offered with the isotope markers now that efficiencies are loaded.
  auto* show = window.findChild<QPushButton*>("btnShowLines");
  ASSERT_NE(show, nullptr);
  show->click();
  EXPECT_TRUE(window.findChild<QRadioButton*>("rdoEffX")->isEnabled());

  // The ROI-based analysis measures the calibration source back; its report reaches the report window.
  Button("btnRoiBased")->click();
  ASSERT_TRUE(analysisPanel->isVisible());
  EXPECT_FALSE(analysisPanel->btnReport->isEnabled());
  analysisPanel->btnAnalyse->click();
  ASSERT_TRUE(ctl.RoiAnalysisDone());
  EXPECT_TRUE(analysisPanel->btnReport->isEnabled());
  testing::SaveScreenshotIfAsked(window, "roi_based_panel");
  analysisPanel->btnReport->click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Caption, "ZELK-II ROI-Based Activity Report");
  EXPECT_TRUE(analysisPanel->btnReport->isEnabled()) << "enabled again after the report";
  {
    // The report window pages the activity report (header, options, one ROI in dpm).
    roi::ui::TfrmReport shown(reports[0], QString::fromStdString(home.Path().string()), roi::ui::TReportDialogs{});
    shown.resize(900, 800);
    shown.show();
    QApplication::processEvents();
    EXPECT_EQ(shown.windowTitle(), "ZELK-II ROI-Based Activity Report");
    EXPECT_GE(shown.PageCount(), 1);
    testing::SaveScreenshotIfAsked(shown, "roi_activity_report");
  }

  for (const char* menu : {"mnuSimpleRoiReport", "mnuNewRoiReport"}) {
    auto* action = window.findChild<QAction*>(menu);
    ASSERT_NE(action, nullptr) << menu;
    action->trigger();
  }
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[1].Caption, "ZELK-II Simple ROI Count Report");
  EXPECT_EQ(reports[2].Caption, "ZELK-II Detailed ROI Count Report");
}

} // namespace
} // namespace zelk::workstation::ui
