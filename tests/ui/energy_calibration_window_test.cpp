// The energy calibration window in the main window, offline: opened from the Calibrate menu with the first
// two energies preset, a double click on the spectrum giving the selected point its channel, "Enrgy Cal!"
// calibrating the keV axis, the fit window's equations, and the close box bringing the old points back.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QTableWidget>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "analysis/energy_calibration.h"
#include "analysis/isotope_markers.h"
#include "analysis/ui/nuclide_data_window.h"
#include "analysis/ui/energy_calibration_window.h"
#include "analysis/ui/energy_fit_window.h"
#include "core/ui/spectrum_chart.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

using analysis::ui::TfrmEnergyCalibration;
using core::ui::TSpectrumChart;

// The main window started offline on a fresh data folder.
class OfflineWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
    window.show();
  }
  QApplication& app = testing::TestApplication(); // before any widget
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window{{fake.prompts, fake.pacer, fake.sound}};
};

TEST_F(OfflineWindowTest, EnergyCalibrationDoubleClicksSetTheChannelsAndEnrgyCalCalibratesTheAxis) {
  auto* open = testing::ActionNamed(window, "E&nergy Calibrate...");
  ASSERT_NE(open, nullptr);
  open->trigger();
  auto* form = window.findChild<TfrmEnergyCalibration*>("frmEnergyCalibration");
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(open->isEnabled());
  EXPECT_EQ(form->edtEnergy[0]->text(), "32.89");
  EXPECT_EQ(form->edtEnergy[1]->text(), "661.7");

  // A double click on chart 1 gives the selected point the channel under the cursor.
  TSpectrumChart* chart1 = testing::ChartOf(window, 1);
  ASSERT_NE(chart1, nullptr);
  auto* plot = chart1->Plot();
  const auto doubleClick = [&](double channel) {
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(channel) + 0.5), plot->axisRect()->rect().center().y());
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &event);
  };
  const double channelsPerPixel = plot->xAxis->range().size() / plot->axisRect()->width();
  doubleClick(66);
  EXPECT_NEAR(form->spnChannel[0]->value(), 66, channelsPerPixel + 1);
  EXPECT_NEAR(chart1->Marker(), form->spnChannel[0]->value(), 1e-9) << "the selected point is marked";
  form->SelectSlot(1);
  doubleClick(1323);
  EXPECT_NEAR(form->spnChannel[1]->value(), 1323, channelsPerPixel + 1);
  // Exact channels for the arithmetic below.
  form->spnChannel[0]->setValue(66);
  form->spnChannel[1]->setValue(1323);

  form->btnCalibrate->click();
  EXPECT_EQ(form->btnCancel->text(), "&Close");
  const auto& calibration = window.Workstation().EnergyCalibration;
  ASSERT_TRUE(analysis::HasEnergyCalibration(calibration));
  EXPECT_NEAR(core::ChannelToKeV(calibration, 1323), 661.7, 1e-9);
  EXPECT_EQ(plot->xAxis->label(), "Energy (keV)") << "the axis follows the new calibration";

  // The fit window shows the line through the points.
  testing::ActionNamed(window, "ECal Fit...")->trigger();
  auto* fit = window.findChild<analysis::ui::TfrmEnergyCalibrationFit*>();
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(fit->isVisible());
  const double slope = (661.7 - 32.89) / (1323 - 66);
  EXPECT_EQ(fit->lblLinear->text(),
            analysis::ui::LinearEquationText(slope, 32.89 - slope * 66));
  EXPECT_EQ(fit->chtFit->graph(0)->dataCount(), 2);

  // The close box: No keeps the window; Yes brings back the points of the opening (none) in memory.
  fake.prompts.answers = {platform::PromptAnswer::No};
  form->close();
  EXPECT_TRUE(form->isVisible());
  fake.prompts.answers = {platform::PromptAnswer::Yes};
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(open->isEnabled());
  EXPECT_FALSE(analysis::HasEnergyCalibration(window.Workstation().EnergyCalibration));
  EXPECT_EQ(chart1->Marker(), 0) << "the marker goes with the window";
  window.close();
}

TEST(EnergyFitWindow, EquationsInFourSignificantDigitsWithTheirSigns) {
  EXPECT_EQ(analysis::ui::LinearEquationText(0.44, 6.66666666666667), "y = 0.44x + 6.667");
  EXPECT_EQ(analysis::ui::LinearEquationText(0.5, -2.25), "y = 0.5x - 2.25");
  EXPECT_EQ(analysis::ui::QuadraticEquationText(10, 0.4, 1e-4), QString::fromUtf8("y = 0.0001x\u00B2 + 0.4x + 10"));
  EXPECT_EQ(analysis::ui::QuadraticEquationText(-3, -0.4, -1e-5), QString::fromUtf8("y = -1e-05x\u00B2 - 0.4x - 3"));
}

// On a calibrated spectrum the chosen nuclide's lines are marked on every chart at their energies.
TEST_F(OfflineWindowTest, IsotopeMarkersOfTheChosenNuclidesLinesAreMarkedAtTheirEnergies) {
  analysis::TCalibrationSlots points;
  points[0] = {"121.7817", "243"};
  points[1] = {"1408.006", "2816"};
  window.Controller().OpenEnergyCalibration();
  ASSERT_TRUE(window.Controller().PerformEnergyCalibration(points, false));
  auto* nuclides = window.findChild<QComboBox*>("cmbNuclides");
  ASSERT_NE(nuclides, nullptr);
  nuclides->setCurrentText("Eu-152");
  ASSERT_EQ(nuclides->currentText(), "Eu-152");
  auto* show = window.findChild<QPushButton*>("btnShowLines");
  auto* log = window.findChild<QCheckBox*>("chkLogRight");
  EXPECT_FALSE(log->isEnabled()) << "the Log box goes with the markers";
  show->click();
  EXPECT_EQ(show->text(), "Hide");
  EXPECT_TRUE(log->isEnabled());

  const auto expected = analysis::IsotopeMarkers(window.Controller().Library(), "Eu-152",
                                                 window.Workstation().EnergyCalibration, 4096,
                                                 analysis::TMarkerHeight::Yield);
  ASSERT_GE(expected.size(), 5u);
  TSpectrumChart* chart1 = testing::ChartOf(window, 1);
  ASSERT_NE(chart1, nullptr);
  EXPECT_EQ(chart1->LineMarkerCount(), static_cast<int>(expected.size()));
  QCPGraph* bars = nullptr;
  for (int g = 0; g < chart1->Plot()->graphCount(); ++g)
    if (chart1->Plot()->graph(g)->name() == "Isotope lines")
      bars = chart1->Plot()->graph(g);
  ASSERT_NE(bars, nullptr);
  ASSERT_EQ(bars->dataCount(), static_cast<int>(expected.size()));
  // The axis shows keV: each bar stands at its line's energy, as high as its yield.
  std::vector<std::pair<double, double>> drawn;
  for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
    drawn.emplace_back(it->key, it->value);
  for (const auto& marker : expected) {
    const bool found = std::any_of(drawn.begin(), drawn.end(), [&](const auto& bar) {
      return std::abs(bar.first - marker.KeV) < 1e-6 && bar.second == marker.Height;
    });
    EXPECT_TRUE(found) << marker.KeV << " keV";
  }
  for (auto* radio : window.findChildren<QRadioButton*>())
    if (radio->text() == "Full")
      radio->click();
  for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it)
    EXPECT_EQ(it->value, 100);

  // "Data...": the half-life and the enabled lines with their marks.
  auto* data = window.findChild<QPushButton*>("btnNuclideData");
  data->click();
  auto* form = window.findChild<analysis::ui::TfrmNuclideData*>();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->lblNuclide->text(), "Nuclide: Eu-152");
  EXPECT_EQ(form->lblHalfLife->text(), QString::fromUtf8("T\u00BD: 13.522 years"));
  EXPECT_EQ(form->grdLines->rowCount(), static_cast<int>(expected.size()));
  form->hide();
  EXPECT_EQ(data->text(), "Data...");

  show->click();
  EXPECT_EQ(chart1->LineMarkerCount(), 0);
  EXPECT_FALSE(log->isEnabled());
  window.close();
}

} // namespace
} // namespace zelk::workstation::ui
