// The FWHM and shape calibration window in the main window, offline: "Shape Calibrate..." from the Calibrate
// menu with its refusals, a double click on a Gaussian peak of chart 1 measuring it, the width buttons, the
// markers on the main display, the report picture with its lines and the copy buttons, "Shape Cal" with the
// offline message, and the markers and settings going with the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <cmath>

#include "analysis/fwhm_calibration.h"
#include "analysis/ui/energy_calibration_window.h"
#include "analysis/ui/fwhm_window.h"
#include "core/ui/spectrum_chart.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

using analysis::ui::TfrmFwhmCalibration;
using core::ui::TSpectrumChart;
namespace col = core::detector_column;

class FwhmWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.resize(1200, 800);
    window.show();
  }
  // 0.5 keV per channel through the energy calibration, as "Enrgy Cal!" stores it.
  void Calibrate() {
    analysis::TCalibrationSlots points{};
    points[0] = {"100", "200"};
    points[1] = {"1000", "2000"};
    window.Controller().OpenEnergyCalibration();
    ASSERT_TRUE(window.Controller().PerformEnergyCalibration(points, false));
    window.Controller().EndEnergyCalibration(points);
  }
  // A Cs-137-like peak: 662 keV (channel 1324), FWHM 46 keV (92 channels), on a falling background.
  void PutPeak() {
    auto& spectrum = window.Workstation().Slot(1).Spectrum;
    const double sigma = 92 / (2 * std::sqrt(2 * std::log(2.0)));
    for (int c = 0; c < spectrum.ChannelCount; ++c)
      spectrum.Counts[c] = std::max(0.0, 900 * std::exp(-c / 900.0)) +
                           2500 * std::exp(-(c - 1324.0) * (c - 1324.0) / (2 * sigma * sigma));
    spectrum.RealTimeSec = 600;
    window.Redraw();
  }
  void DoubleClick(TSpectrumChart* chart, double x) {
    auto* plot = chart->Plot();
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(x) + 0.5), plot->axisRect()->rect().center().y());
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
  }
  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
};

TEST_F(FwhmWindowTest, ADoubleClickedPeakIsMeasuredWidenedMarkedReportedAndStored) {
  auto* open = testing::ActionNamed(window, "Shape Calibrate...");
  ASSERT_NE(open, nullptr);
  // Without an energy calibration the command refuses.
  open->trigger();
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalWithoutEnergyCalMessage)});
  EXPECT_EQ(window.findChild<TfrmFwhmCalibration*>("frmFwhmCalibration"), nullptr);

  Calibrate();
  PutPeak();
  fake.prompts.shown.clear();
  open->trigger();
  auto* form = window.findChild<TfrmFwhmCalibration*>("frmFwhmCalibration");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), "FWHM and Shape Calibration");
  EXPECT_TRUE(form->lblInstructions->text().startsWith(
      "Double click on a well defined peak, then use the four grouped buttons below"));
  EXPECT_FALSE(form->btnShapeCal->isEnabled()) << "everything but the report settings waits for a peak";
  EXPECT_FALSE(form->btnWiderSmall->isEnabled());
  EXPECT_FALSE(form->btnCopyText->isEnabled());
  EXPECT_TRUE(form->chkNet->isEnabled());
  EXPECT_TRUE(form->chkComment->isChecked());
  EXPECT_EQ(form->memComment->toPlainText(), "Howdy");
  EXPECT_EQ(form->fltedtSqrtToFwhm->text(), "1") << "loaded from column 44";

  // The energy calibration refuses while this window is shown.
  testing::ActionNamed(window, "E&nergy Calibrate...")->trigger();
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{std::string(analysis::kEnergyCalWhileShapeCalMessage)});
  auto* energy = window.findChild<analysis::ui::TfrmEnergyCalibration*>("frmEnergyCalibration");
  EXPECT_TRUE(energy == nullptr || !energy->isVisible());

  // A double click on the peak's flank of chart 1 (axis in keV or channels).
  TSpectrumChart* chart1 = testing::ChartOf(window, 1);
  ASSERT_NE(chart1, nullptr);
  const bool keV = chart1->Plot()->xAxis->label().contains("keV");
  DoubleClick(chart1, keV ? 650 : 1300);
  ASSERT_TRUE(window.Controller().FwhmWindow().Measured);
  const auto& m = window.Controller().FwhmMeasurement();
  EXPECT_NEAR(m.CentroidChannel, 1324, 1);
  EXPECT_NEAR(m.FwhmKeV, 46, 0.05 * 46);
  EXPECT_EQ(form->lblCentroid->text().toStdString(), analysis::CentroidLabel(m));
  EXPECT_TRUE(form->lblResolution->text().startsWith("Resolution = "));
  EXPECT_TRUE(form->btnShapeCal->isEnabled());
  EXPECT_TRUE(chart1->HasOverlay("FWHM marks"));
  EXPECT_TRUE(chart1->HasOverlay("FWHM region"));

  // Three "Wider, small steps" from 3.5 (column 45 is empty on a fresh offline detector).
  form->fltedtFwhmToPeak->setText("3.5");
  window.Controller().SetFwhmPeakWidthText("3.5");
  const int width = m.RegionRight - m.RegionLeft;
  for (int k = 0; k < 3; ++k)
    form->btnWiderSmall->click();
  EXPECT_EQ(form->fltedtFwhmToPeak->text(), "3.53");
  EXPECT_GE(m.RegionRight - m.RegionLeft, width);
  EXPECT_EQ(form->fltedtSqrtToFwhm->text().toStdString(), window.Controller().FwhmWindow().SqrtText);

  // The report picture: its lines, its height, and the copies.
  const auto lines = window.Controller().FwhmReportLines();
  EXPECT_EQ(lines.Title.front(), "ZELK-II Resolution Report");
  EXPECT_EQ(form->chtReport->height(), lines.Height);
  EXPECT_EQ(form->chtReport->graph(2)->dataCount(), 3) << "centroid and half-maximum bars";
  form->btnCopyText->click();
  const QStringList copied = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(copied.size(), static_cast<int>(lines.Title.size() + lines.Footer.size()));
  EXPECT_EQ(copied.front(), "ZELK-II Resolution Report");
  EXPECT_EQ(copied.back(), "Howdy");
  EXPECT_TRUE(copied.contains(QString::fromStdString(lines.Footer.front())));
  EXPECT_EQ(QApplication::clipboard()->text().count("\tOperating Voltage = "), 1);
  form->btnCopyReport->click();
  EXPECT_EQ(QApplication::clipboard()->image().height(), lines.Height);
  form->btnCopySpectrum->click();
  EXPECT_EQ(QApplication::clipboard()->image().height(), 400);
  EXPECT_EQ(form->chtReport->height(), lines.Height) << "the picture is rebuilt after the copy";

  // Report settings: a click rebuilds the lines.
  form->chkZELKHardware->click();
  EXPECT_FALSE(window.Controller().FwhmWindow().Report.Hardware);
  EXPECT_LT(form->chtReport->height(), lines.Height);
  testing::SaveScreenshotIfAsked(*form, "fwhm_window");
  testing::SaveScreenshotIfAsked(window, "fwhm_main_window");

  // "Shape Cal" offline: the message first, then the two columns.
  fake.prompts.shown.clear();
  form->btnShapeCal->click();
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{std::string(analysis::kShapeCalOfflineMessage)});
  const core::TDetector* row = window.Controller().CalibrationDetector();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Text(col::kFwhmToPeak), "3.53");
  EXPECT_EQ(row->Text(col::kSqrtToFwhm), window.Controller().FwhmWindow().SqrtText);

  // Closing: the markers go, the settings are written.
  form->close();
  EXPECT_FALSE(window.Controller().FwhmCalibrationShown());
  EXPECT_FALSE(chart1->HasOverlay("FWHM marks"));
  EXPECT_FALSE(chart1->HasOverlay("FWHM region"));
  EXPECT_EQ(window.Workstation().Ini.ReadString("Values", "chkZELKHardware", ""), "0");
  // A double click now picks nothing.
  const int centroid = m.CentroidChannel;
  DoubleClick(chart1, keV ? 300 : 600);
  EXPECT_EQ(window.Controller().FwhmMeasurement().CentroidChannel, centroid);
  window.close();
}

} // namespace
} // namespace zelk::workstation::ui
