// The shape and efficiency calibration window in the main window, offline: "Advanced Shape and Eff
// Calibrate..." from the Calibrate menu on a searched spectrum, double clicks on chart 1 picking peaks into
// slots, the entries forwarded, "Shape Cal", the two chart views and the service key's diagnostics.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>

#include "analysis/ui/shape_eff_window.h"
#include "core/ui/spectrum_chart.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

using analysis::ui::TfrmShapeEffCalibration;
using core::ui::TSpectrumChart;
namespace scol = analysis::shape_column;

class ShapeEffWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.resize(1200, 800);
    window.show();
  }
  // 0.5 keV per channel, a named detector, Cs-137 and Co-60 lines counted for 600 s, searched.
  void Prepare() {
    analysis::TCalibrationSlots points{};
    points[0] = {"100", "200"};
    points[1] = {"1000", "2000"};
    auto& ctl = window.Controller();
    ctl.OpenEnergyCalibration();
    ASSERT_TRUE(ctl.PerformEnergyCalibration(points, false));
    ctl.EndEnergyCalibration(points);
    auto& slot = window.Workstation().Slot(1);
    ASSERT_FALSE(slot.Detectors.empty());
    core::TDetector& row = slot.Detectors[static_cast<std::size_t>(std::max(slot.SelectedDetector, 0))];
    for (const auto& [column, text] :
         std::vector<std::pair<int, std::string>>{{0, "NaI"}, {1, "UI-1"}, {2, "3x3"}, {12, "4096"}})
      row.SetText(column, text);
    auto& spectrum = slot.Spectrum;
    for (int c = 0; c < spectrum.ChannelCount; ++c) {
      double counts = 20;
      for (const auto& [centre, area] :
           std::vector<std::pair<double, double>>{{1323.3, 60000}, {2346.5, 30000}, {2665, 27000}})
        counts += area / (8 * std::sqrt(2 * M_PI)) * std::exp(-(c - centre) * (c - centre) / (2 * 64.0));
      spectrum.Counts[static_cast<std::size_t>(c)] = std::round(counts);
    }
    spectrum.RealTimeSec = 600;
    spectrum.StartedText = "2025-06-01 10:00:00";
    ctl.FindPeaks();
    ASSERT_EQ(ctl.Peaks().size(), 3u);
    window.Redraw();
  }
  void DoubleClick(TSpectrumChart* chart, double x) {
    auto* plot = chart->Plot();
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(x) + 0.5), plot->axisRect()->rect().center().y());
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
  }
  // Slot k (1-based) gets the nuclide, the certified activity and the decay correction through its controls.
  void Enter(TfrmShapeEffCalibration& form, int k, const QString& nuclide, const QString& activity) {
    const auto i = static_cast<std::size_t>(k - 1);
    form.rbSlot[i]->click();
    form.cmbNuclide[i]->setCurrentText(nuclide);
    form.edtCertified[i]->setText(activity);
    emit form.edtCertified[i]->textEdited(activity);
  }
  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
};

TEST_F(ShapeEffWindowTest, PeaksPickedFromTheMainDisplayAreCalibratedAndBothChartViewsDrawn) {
  auto* open = testing::ActionNamed(window, "Advanced Shape and Eff Calibrate...");
  ASSERT_NE(open, nullptr);
  open->trigger();
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalWithoutEnergyCalMessage)});
  EXPECT_EQ(window.findChild<TfrmShapeEffCalibration*>("frmShapeEffCalibration"), nullptr);

  Prepare();
  fake.prompts.shown.clear();
  open->trigger();
  auto* form = window.findChild<TfrmShapeEffCalibration*>("frmShapeEffCalibration");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "Shape and Efficiency Calibration");
  EXPECT_FALSE(form->btnShapeCal->isEnabled());
  EXPECT_TRUE(form->rbSlot[0]->isChecked());
  EXPECT_TRUE(form->cmbNuclide[0]->isEnabled());
  EXPECT_FALSE(form->cmbNuclide[1]->isEnabled()) << "only the selected slot's entries";
  EXPECT_GT(form->cmbNuclide[0]->findText("Cs-137"), -1);
  EXPECT_EQ(form->cmbUnits->count(), 8);
  EXPECT_EQ(form->lblCentroid->text(), "Centroid energy = (no data)");
  TSpectrumChart* chart1 = testing::ChartOf(window, 1);
  ASSERT_NE(chart1, nullptr);
  EXPECT_TRUE(chart1->Plot()->xAxis->label().contains("Channel")) << "the main display shows channels";

  // Co-60 1332 keV into slot 1 and Cs-137 into slot 2: picked by double clicks inside their areas.
  form->rbSlot[0]->click();
  DoubleClick(chart1, 2662);
  const auto& table = window.Controller().ShapeWindowCalibration().Table;
  ASSERT_FALSE(table.Cell(scol::kCentroidChn, 1).empty()) << (fake.prompts.shown.empty() ? "" : fake.prompts.Texts().back());
  EXPECT_TRUE(form->btnShapeCal->isEnabled());
  EXPECT_TRUE(form->btnCancel->isEnabled());
  EXPECT_TRUE(form->lblCentroid->text().startsWith("Centroid energy = 133")) << form->lblCentroid->text().toStdString();
  EXPECT_TRUE(chart1->HasOverlay("Shape centroid"));
  EXPECT_TRUE(chart1->HasOverlay("Shape Gaussian"));
  Enter(*form, 1, "Co-60", "2000");
  form->cmbLine[0]->setCurrentIndex(1);
  form->cmbUnits->setCurrentIndex(4); // Bq
  form->rbSlot[1]->click();
  DoubleClick(chart1, 1325);
  Enter(*form, 2, "Cs-137", "1500");
  form->chkDecay[1]->click();
  EXPECT_TRUE(form->dteCertDate[1]->isEnabled());
  const auto& slot2 = window.Controller().ShapeWindow().Slots[1];
  EXPECT_FALSE(slot2.HalfLifeDays.empty());
  EXPECT_EQ(form->edtCorrected[1]->text().toStdString(), slot2.CorrectedActivity);

  fake.prompts.shown.clear();
  form->btnShapeCal->click();
  EXPECT_TRUE(fake.prompts.shown.empty()) << fake.prompts.Texts().front();
  EXPECT_TRUE(window.Controller().ShapeCalibration().ShapeCalValid);
  EXPECT_EQ(form->cmbNuclide[0]->currentText(), "Cs-137") << "reloaded in channel order";
  EXPECT_EQ(form->cmbNuclide[1]->currentText(), "Co-60");
  EXPECT_TRUE(form->chkDecay[0]->isChecked());
  EXPECT_FALSE(form->btnCancel->isEnabled());
  EXPECT_TRUE(std::filesystem::exists(window.Controller().ShapeCalibrationFile()));

  // The FWHM view: two points and both models; then the efficiency view.
  auto* plot = form->chtCalibration;
  ASSERT_EQ(plot->graphCount(), 3);
  EXPECT_EQ(plot->graph(2)->dataCount(), 2);
  EXPECT_GT(plot->graph(0)->dataCount(), 1000);
  EXPECT_EQ(plot->xAxis->label(), "Channel");
  testing::SaveScreenshotIfAsked(*form, "shape_eff_fwhm_view");
  form->rbEff->click();
  EXPECT_EQ(window.Controller().ShapeWindow().View, analysis::TShapeChartView::Efficiency);
  EXPECT_EQ(plot->xAxis->label(), "Energy (keV)");
  EXPECT_EQ(plot->graph(2)->dataCount(), 2);
  EXPECT_GT(plot->graph(0)->dataCount(), 100) << "the power curve above the first point";
  testing::SaveScreenshotIfAsked(*form, "shape_eff_efficiency_view");
  testing::SaveScreenshotIfAsked(window, "shape_eff_main_window");

  // The service key in the unit list shows the table and the diagnostic buttons.
  EXPECT_FALSE(form->btnLoadShapeCal->isVisible());
  QKeyEvent key(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  QApplication::sendEvent(form->cmbUnits, &key);
  EXPECT_TRUE(form->btnLoadShapeCal->isVisible());
  EXPECT_TRUE(form->grdTable->isVisible());
  EXPECT_EQ(form->grdTable->item(0, 0)->text(), "Centroid chn");

  // "Close": the window and its markers go; a double click picks nothing.
  form->btnClose->click();
  EXPECT_FALSE(window.Controller().ShapeCalibrationShown());
  EXPECT_FALSE(chart1->HasOverlay("Shape Gaussian"));
  window.close();
}

// "Clear All" asks through the workstation's question box and empties the slots; the main window closes with the
// shape window still open (the window hides while the workstation it calls still exists).
TEST_F(ShapeEffWindowTest, ClearAllAsksAndTheMainWindowClosesWithTheWindowOpen) {
  Prepare();
  testing::ActionNamed(window, "Advanced Shape and Eff Calibrate...")->trigger();
  auto* form = window.findChild<TfrmShapeEffCalibration*>("frmShapeEffCalibration");
  ASSERT_NE(form, nullptr);
  DoubleClick(testing::ChartOf(window, 1), 1325);
  Enter(*form, 1, "Cs-137", "1000");
  ASSERT_EQ(form->cmbNuclide[0]->currentText(), "Cs-137");
  fake.prompts.answers = {platform::PromptAnswer::Yes};
  fake.prompts.shown.clear();
  form->btnClearAll->click();
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{std::string(analysis::kClearAllShapeCalQuestion)});
  EXPECT_EQ(form->cmbNuclide[0]->currentIndex(), -1);
  EXPECT_TRUE(form->edtCertified[0]->text().isEmpty());
  EXPECT_EQ(form->lblCentroid->text(), "Centroid energy = (no data)");
  EXPECT_TRUE(form->btnCancel->isEnabled());
  EXPECT_TRUE(form->isVisible());
  window.close();
}

} // namespace
} // namespace zelk::workstation::ui
