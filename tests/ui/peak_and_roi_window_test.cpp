// The "ROI Panel" and "Peak-Based" views in the main window, offline: ROI edges set by double clicks and by a
// drag, the ROI under the cursor in the read-out bar and the status line, and a peak search drawing its
// markers on chart 1.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>
#include <vector>

#include "support/calibrations.h"
#include "analysis/ui/peak_panel.h"
#include "core/ui/spectrum_chart.h"
#include "roi/ui/roi_panel.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

using core::ui::TReadoutField;
using core::ui::TSpectrumChart;

class PeakAndRoiWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.resize(1400, 900);
    window.show();
    // 0.5 keV per channel and a Cs-137 line on a flat continuum, as if loaded from a file.
    window.Workstation().EnergyCalibration = testing::LinearCalibration(0.5);
    auto& spectrum = window.Workstation().Slot(1).Spectrum;
    for (int c = 0; c < spectrum.ChannelCount; ++c)
      spectrum.Counts[static_cast<size_t>(c)] =
          std::round(10 + 3000 * std::exp(-(c - 1323.3) * (c - 1323.3) / (2 * 64.0)));
    spectrum.RealTimeSec = 600;
    window.Redraw();
    chart = testing::ChartOf(window, 1);
    ASSERT_NE(chart, nullptr);
  }
  QPoint At(double channel) const {
    auto* plot = chart->Plot();
    return {static_cast<int>(plot->xAxis->coordToPixel(channel) + 0.5), plot->axisRect()->rect().center().y()};
  }
  void Mouse(QEvent::Type type, double channel, Qt::MouseButton button, Qt::MouseButtons buttons) {
    auto* plot = chart->Plot();
    const QPoint at = At(channel);
    QMouseEvent event(type, QPointF(at), QPointF(plot->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
  }
  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
  TSpectrumChart* chart = nullptr;
};

TEST_F(PeakAndRoiWindowTest, RoiEdgesByDoubleClickAndDragAndTheRoiUnderTheCursor) {
  window.findChild<QPushButton*>("btnRoiPanel")->click();
  auto* panel = window.findChild<roi::ui::TRoiPanel*>("pnlRoi");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  const double tolerance = chart->Plot()->xAxis->range().size() / chart->Plot()->axisRect()->width() + 1;

  // Chart 1 shows keV: a double click sets the chosen edge at the channel under the cursor.
  Mouse(QEvent::MouseButtonDblClick, 650, Qt::LeftButton, Qt::LeftButton); // 650 keV: channel 1300
  panel->rdoDblClickRight->click();
  Mouse(QEvent::MouseButtonDblClick, 675, Qt::LeftButton, Qt::LeftButton);
  const auto& set = window.Controller().RoiSet();
  EXPECT_NEAR(std::stod(set.Rois[0].StartChannel), 1300, 2 * tolerance);
  EXPECT_NEAR(std::stod(set.Rois[0].EndChannel), 1350, 2 * tolerance);
  EXPECT_EQ(panel->edtStartChannel->text().toStdString(), set.Rois[0].StartChannel);
  EXPECT_TRUE(panel->lblNotSaved->isVisible());
  EXPECT_EQ(chart->RoiCount(), 1) << "the ROI panel shows the ROIs";

  // "Set ROI": a drag from right to left sets the range in order and returns to zooming.
  window.Controller().SelectRoi(2);
  panel->rdoSetRoi->click();
  Mouse(QEvent::MouseButtonPress, 700, Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, 690, Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, 680, Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(std::stod(set.Rois[1].StartChannel), 1360, 2 * tolerance);
  EXPECT_NEAR(std::stod(set.Rois[1].EndChannel), 1400, 2 * tolerance);
  EXPECT_TRUE(panel->rdoZoom->isChecked());
  EXPECT_FALSE(chart->RangeSelect());
  EXPECT_EQ(chart->RoiCount(), 2);

  // With "Show ROIs" the cursor over ROI 1 names it with the sum of its counts.
  auto* show = window.findChild<QAction*>("mnuShowRois");
  ASSERT_NE(show, nullptr);
  show->trigger();
  Mouse(QEvent::MouseMove, 662, Qt::NoButton, Qt::NoButton);
  const auto range = roi::ChannelRangeOf(set.Rois[0]);
  ASSERT_TRUE(range);
  double sum = 0;
  for (int c = range->Start; c <= range->End; ++c)
    sum += window.Workstation().Slot(1).Spectrum.Counts[static_cast<size_t>(c)];
  const QString counts = QString::number(static_cast<long long>(std::nearbyint(sum))) + " cnts";
  EXPECT_EQ(chart->ReadoutText(TReadoutField::RoiName), "ROI 1");
  EXPECT_EQ(chart->ReadoutText(TReadoutField::RoiCounts), counts);
  EXPECT_EQ(window.statusBar()->currentMessage(), "ROI 1: " + counts);
  zelk::testing::SaveScreenshotIfAsked(window, "roi_panel");
  Mouse(QEvent::MouseMove, 300, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(chart->ReadoutText(TReadoutField::RoiName), "");
}

TEST_F(PeakAndRoiWindowTest, FindPeaksDrawsItsMarkersAndLeavingThePanelHidesThem) {
  window.findChild<QPushButton*>("btnPeakBased")->click();
  auto* panel = window.findChild<analysis::ui::TPeakPanel*>("pnlPeakBased");
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->btnMakeRoi->isEnabled());
  panel->btnFindPeaks->click();
  ASSERT_EQ(window.Controller().Peaks().size(), 1u);
  EXPECT_EQ(chart->PeakMarkerCount(), 1);
  EXPECT_EQ(panel->tblPeaks->rowCount(), 1);
  EXPECT_TRUE(panel->btnMakeRoi->isEnabled());
  panel->chkShowGaussFit->setChecked(true);
  EXPECT_TRUE(chart->HasOverlay("OddGaussian"));
  zelk::testing::SaveScreenshotIfAsked(window, "peak_based_gauss_fit");
  // "&Report..." shows the peak report of the found peak; "Qualitative ID Only" leaves out the activities.
  std::vector<roi::TReportDocument> reports;
  window.SetReportShower([&](const roi::TReportDocument& doc, const QString&) { reports.push_back(doc); });
  ASSERT_TRUE(panel->btnReport->isEnabled());
  panel->chkQualitative->setChecked(true);
  panel->btnReport->click();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].Caption, "ZELK-II MCA: Peak-Based ID and Activity Report");
  EXPECT_TRUE(window.Controller().QualitativeIdOnly());
  window.findChild<QPushButton*>("btnRoiPanel")->click();
  EXPECT_EQ(chart->PeakMarkerCount(), 0);
  EXPECT_FALSE(chart->HasOverlay("OddGaussian"));
}

TEST(PeakPanelSteps, SensitivityAndSignificanceStepByTheirRanges) {
  const struct {
    double value;
    bool up;
    double sensitivity, significance;
  } cases[] = {{0.05, true, 0.01, 0.1}, {0.1, false, 0.01, 0.1}, {0.1, true, 0.1, 0.1},
               {0.5, true, 0.1, 0.1},   {1, true, 1, 1},         {1, false, 0.1, 0.1},
               {5, false, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(analysis::ui::SensitivityStep(c.value, c.up), c.sensitivity) << c.value << " " << c.up;
    EXPECT_DOUBLE_EQ(analysis::ui::SignificanceStep(c.value, c.up), c.significance) << c.value << " " << c.up;
  }
}

} // namespace
} // namespace zelk::workstation::ui
