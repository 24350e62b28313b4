// The four-analyser and dual-analyser parts of the main window, offline: the analyser chooser colours
// the charts and decides the hardware view, and "Combined" shows the channel sum of both analysers.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "workstation/ui/main_window.h"
#include "core/ui/spectrum_chart.h"
#include "device/detector_table.h"
#include "device/ui/hardware_panel.h"
#include "ui_test_support.h"

namespace zelk::workstation::ui {
using namespace core;
using core::ui::TSpectrumChart;
namespace {

// `Start` uses `EXPECT_TRUE` rather than `ASSERT_TRUE` because gtest's fatal assertions need a
// function that returns void.
class MultiAnalyserWindowTest : public ::testing::Test {
protected:
  void SetUp() override { testing::TestApplication(); }
  std::unique_ptr<TfrmZELKMCA> Start(std::vector<std::string> args) {
    auto window = std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
    EXPECT_TRUE(window->FormCreate("ZELK-II MCA", args, home.Path()));
    // The window is shown so that the charts render and the visibility checks hold.
    window->show();
    return window;
  }
  testing::TempFolder home;
  testing::FakePlatform fake;
};

// The chart is looked up by its object name, "chtSpectrum" followed by the chart number. A missing
// chart gives an invalid `QColor`, so the comparison fails instead of dereferencing null.
QColor ChartBackground(QWidget& window, int n) {
  auto* plot = window.findChild<QCustomPlot*>(QString("chtSpectrum%1").arg(n));
  // A corner of the rendered chart, outside the plotting area: the chart's background.
  return plot ? plot->toPixmap(200, 150).toImage().pixelColor(1, 1) : QColor();
}

TEST_F(MultiAnalyserWindowTest, TheChooserMarksItsChartAndDecidesTheHardwareView) {
  auto window = Start({"-Offline", "-Quad"});
  auto* chooser = window->findChild<QComboBox*>("cmbAnalyserChooser");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->itemText(0), "All ZELK-IIs");
  QPushButton* hardware = nullptr;
  for (auto* button : window->findChildren<QPushButton*>())
    if (button->text() == "Hardware")
      hardware = button;
  ASSERT_NE(hardware, nullptr);

  // Choosing analyser #3 paints its chart black and the other three navy, (0, 0, 128), and enables
  // "Hardware".
  chooser->setCurrentIndex(3); // "#3"
  EXPECT_EQ(ChartBackground(*window, 3), QColor(Qt::black));
  for (int n : {1, 2, 4})
    EXPECT_EQ(ChartBackground(*window, n), QColor(0, 0, 128)) << n;
  EXPECT_TRUE(hardware->isEnabled());
  // A redraw (here a smoothing change; during acquisition every update) keeps the marking.
  for (auto* button : window->findChildren<QPushButton*>())
    if (button->text() == "8")
      button->click();
  EXPECT_EQ(ChartBackground(*window, 3), QColor(Qt::black));
  EXPECT_EQ(ChartBackground(*window, 1), QColor(0, 0, 128));

  // "All ZELK-IIs" paints every chart black and disables "Hardware".
  chooser->setCurrentIndex(0); // "All ZELK-IIs"
  for (int n : {1, 2, 3, 4})
    EXPECT_EQ(ChartBackground(*window, n), QColor(Qt::black)) << n;
  EXPECT_FALSE(hardware->isEnabled());
  window->close();
}

TEST_F(MultiAnalyserWindowTest, TheChooserAndThePanelChoiceLoadThePanelOfTheirSlot) {
  auto window = Start({"-Offline", "-Quad"});
  auto& ws = window->Workstation();
  // Slot 2's only detector row is selected, with 650 V and coarse gain "4". Choosing #2 loads
  // those values into the panel.
  auto row = device::GenericDetectorRow(2000);
  row.SetText(core::detector_column::kHighVoltage, "650");
  row.SetText(core::detector_column::kCoarseGain, "4");
  ws.Slot(2).Detectors = {row};
  ws.Slot(2).SelectedDetector = 0;
  auto& panel = *window->HardwarePanel();
  auto* chooser = window->findChild<QComboBox*>("cmbAnalyserChooser");
  chooser->setCurrentIndex(2); // "#2": its selected detector row
  EXPECT_EQ(panel.fltedtHV->value(), 650);
  EXPECT_EQ(panel.cmbCoarseGain->currentIndex(), 4);
  // Slot 3 has no detector row, so the panel's high-voltage field is empty and the gain falls to
  // index 0.
  chooser->setCurrentIndex(3); // "#3": no detector row to read
  EXPECT_EQ(panel.fltedtHV->cleanText(), "");
  EXPECT_EQ(panel.cmbCoarseGain->currentIndex(), 0);
  window->close();

  // Dual-analyser mode: "MCA 1" / "MCA 2" show what each slot's panel memory holds.
  auto dual = Start({"-Offline"});
  auto& dws = dual->Workstation();
  // Dual mode is switched on directly. Choice 0 shows slot 1's panel memory, choice 1 slot 2's.
  dws.DualMcaMode = true;
  dws.Slot(1).PanelMemory.HighVoltageText = "700";
  dws.Slot(2).PanelMemory.HighVoltageText = "820";
  dws.Slot(2).PanelMemory.Settings.ThresholdMv = 55;
  auto* panelChoice = dual->findChild<QComboBox*>("cmbPanelChoice");
  panelChoice->setCurrentIndex(0);
  EXPECT_EQ(dual->HardwarePanel()->fltedtHV->value(), 700);
  panelChoice->setCurrentIndex(1);
  EXPECT_EQ(dual->HardwarePanel()->fltedtHV->value(), 820);
  EXPECT_EQ(dual->HardwarePanel()->intedtThreshold->value(), 55);
  dual->close();
}

TEST_F(MultiAnalyserWindowTest, CombinedShowsTheChannelSumOfBothAnalysers) {
  auto window = Start({"-Offline"});
  auto& ws = window->Workstation();
  ws.DualMcaMode = true;
  // Channels 90 to 110 hold 7 counts in slot 1 and 5 in slot 2. Only slot 2 has 3 counts in
  // channel 200.
  for (int c = 90; c <= 110; ++c) { // wide enough for a pixel of the unzoomed chart
    ws.Slot(1).Spectrum.Counts[c] = 7;
    ws.Slot(2).Spectrum.Counts[c] = 5;
  }
  ws.Slot(2).Spectrum.Counts[200] = 3;
  auto* display = window->findChild<QComboBox*>("cmbDisplayChoice");
  ASSERT_NE(display, nullptr);
  auto* plot = window->findChild<QCustomPlot*>("chtSpectrum1");
  // Returns the first plotted point at or after the channel, or −1 when the data ends before it.
  const auto valueAt = [&](double channel) {
    auto data = plot->graph(0)->data();
    auto it = data->findBegin(channel, false);
    return it == data->constEnd() ? -1.0 : it->value;
  };
  const struct {
    int choice;
    double at100, at200;
  } cases[] = {{2, 12, 3}, {1, 5, 3}, {0, 7, 0}};
  TSpectrumChart* chart1 = nullptr;
  for (auto* chart : window->findChildren<TSpectrumChart*>())
    if (chart->Plot() == plot)
      chart1 = chart;
  ASSERT_NE(chart1, nullptr);
  for (const auto& c : cases) {
    display->setCurrentIndex(c.choice);
    EXPECT_EQ(valueAt(100), c.at100) << display->currentText().toStdString();
    EXPECT_EQ(valueAt(200), c.at200) << display->currentText().toStdString();
    // The cursor read-out gives slot 1's count whichever spectrum chart 1 shows.
    const QPoint at(static_cast<int>(plot->xAxis->coordToPixel(100) + 0.5), plot->axisRect()->rect().center().y());
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(plot->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    // In all three cases the count read-out shows slot 1's 7 counts.
    EXPECT_EQ(chart1->ReadoutText(core::ui::TReadoutField::Counts), "7 cnts") << display->currentText().toStdString();
  }
  window->close();
}

} // namespace
} // namespace zelk::workstation::ui
