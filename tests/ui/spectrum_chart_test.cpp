// The spectrum chart offscreen: what a draw puts into the plot, the read-out after the mouse moves,
// box zoom in both directions, panning with the logarithmic floor, Undo Zoom and the double click.
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <cmath>
#include <qcustomplot.h>

#include "support/calibrations.h"
#include "core/ui/spectrum_chart.h"
#include "ui_test_support.h"

namespace zelk::core::ui {
namespace {


// Each test draws a flat spectrum of 3 counts per channel with one channel raised to 12.5, on a
// linear calibration of 0.5003 keV per channel, and drives the chart with synthetic mouse events
// sent straight to its plot.
class SpectrumChartTest : public ::testing::Test {
protected:
  // The chart is shown and events are processed before any test runs, so the plot has been laid
  // out before coordinates are turned into pixels.
  SpectrumChartTest() {
    chart.resize(900, 500);
    chart.show();
    QApplication::processEvents();
    spectrum.Counts.fill(3);
    // Channel 1323 is the only peak: it sets the vertical top of 12.5 and, at 0.5003 keV per
    // channel, sits at 661.9 keV in the read-out.
    spectrum.Counts[1323] = 12.5;
  }

  QCustomPlot* Plot() { return chart.Plot(); }
  QCPRange XRange() { return Plot()->xAxis->range(); }
  QCPRange YRange() { return Plot()->yAxis->range(); }
  // The two numbers are the total and the rate, which the read-out formats with thousands
  // separators as "1,234,567 cnts" and "5,678 cpm".
  void Draw() { chart.Draw(spectrum, calibration, state, 1234567, 5678); }

  // A pixel position inside the plotting area at a horizontal coordinate.
  QPoint At(double x, double yFraction = 0.5) {
    // The horizontal pixel is rounded to the nearest whole pixel; the vertical one is a fraction
    // of the plotting area's height measured from its top.
    const QRect area = Plot()->axisRect()->rect();
    return {static_cast<int>(Plot()->xAxis->coordToPixel(x) + 0.5),
            area.top() + static_cast<int>(area.height() * yFraction)};
  }
  void Mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(Plot()->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(Plot(), &event);
  }
  // A drag is press, a move to the midpoint, a move to the end and release, with the button held
  // on both moves so the plot sees a drag rather than hovering.
  void Drag(QPoint from, QPoint to, Qt::MouseButton button) {
    Mouse(QEvent::MouseButtonPress, from, button, button);
    Mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
    Mouse(QEvent::MouseMove, to, Qt::NoButton, button);
    Mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
  }

  QApplication& app = zelk::testing::TestApplication();
  TSpectrumChart chart{1};
  TSpectrum spectrum;
  TEnergyCalibration calibration = testing::LinearCalibration(0.5003);
  TDisplayState state;
};

TEST_F(SpectrumChartTest, DrawPutsTheSeriesAndRangesIntoThePlot) {
  state.DigitalThreshold = 100;
  Draw();
  auto* graph = Plot()->graph(0);
  EXPECT_EQ(Plot()->objectName(), "chtSpectrum1");
  // The default spectrum draws 4095 points, keys 0 to 4094.
  ASSERT_EQ(graph->data()->size(), 4095);
  EXPECT_EQ((graph->data()->constEnd() - 1)->key, 4094);
  // With a digital threshold of 100, channels below it are drawn as 0 and channel 100 keeps its 3
  // counts.
  EXPECT_EQ(graph->data()->at(99)->value, 0);
  EXPECT_EQ(graph->data()->at(100)->value, 3);
  EXPECT_EQ(XRange().lower, 0);
  EXPECT_EQ(XRange().upper, 4094);
  EXPECT_EQ(YRange().lower, 0);
  EXPECT_EQ(YRange().upper, 50); // quick grow over a top of 12.5
  EXPECT_EQ(Plot()->xAxis->label(), "Channel");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Total), "1,234,567 cnts");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Rate), "5,678 cpm");

  // A second draw with a smaller spectrum replaces every point.
  spectrum.ChannelCount = 512;
  state.XAxis = TXAxisUnit::KeV;
  Draw();
  EXPECT_EQ(graph->data()->size(), 512);
  EXPECT_EQ(Plot()->xAxis->label(), "Energy (keV)");
  // The upper end on the keV axis is the last of 512 channels times 0.5003, about 255.65 keV.
  EXPECT_DOUBLE_EQ(XRange().upper, 511 * 0.5003);
  EXPECT_DOUBLE_EQ(graph->data()->at(200)->key, 200 * 0.5003);
}

TEST_F(SpectrumChartTest, LogarithmicAxisOfAnEmptySpectrumStartsAtTenthAndPanningKeepsIt) {
  spectrum.Counts.fill(0);
  state.LogYAxis = true;
  state.QuickGrow = false;
  Draw();
  EXPECT_EQ(Plot()->yAxis->scaleType(), QCPAxis::stLogarithmic);
  EXPECT_DOUBLE_EQ(YRange().lower, 0.1);
  EXPECT_GT(YRange().upper, 0.1);

  spectrum.Counts[1000] = 5000;
  Draw();
  // A down-right box zooms first, because a right-drag pans only while zoomed.
  Drag(At(500, 0.1), At(1500, 0.6), Qt::LeftButton);
  ASSERT_TRUE(chart.IsZoomed());
  // Dragging the content upwards would show values below 0.1.
  Drag(At(1000, 0.3), At(1000, 0.05), Qt::RightButton);
  // The small tolerance allows for floating-point rounding at the 0.1 floor.
  EXPECT_GE(YRange().lower, 0.1 - 1e-12);
  // Dragging the content downwards must not break the floor either.
  Drag(At(1000, 0.1), At(1000, 0.9), Qt::RightButton);
  EXPECT_GE(YRange().lower, 0.1 - 1e-12);

  state.LogYAxis = false;
  chart.ApplyStyle(state);
  EXPECT_EQ(Plot()->yAxis->scaleType(), QCPAxis::stLinear);
  // Back on the linear axis the lower end returns to 0.
  EXPECT_EQ(YRange().lower, 0);
}

TEST_F(SpectrumChartTest, MouseMoveOverThePlotShowsTheReadoutAndStopsOutside) {
  Draw();
  int moved = -1;
  QObject::connect(&chart, &TSpectrumChart::CursorMoved, [&](int channel) { moved = channel; });
  // Zoomed in, a pixel is a small part of a channel.
  Drag(At(1300, 0.1), At(1350, 0.9), Qt::LeftButton);
  Mouse(QEvent::MouseMove, At(1323), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moved, 1323);
  EXPECT_EQ(chart.ReadoutText(TReadoutField::ChnCaption), "Chn");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Channel), "1323");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Energy), "661.9 keV");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Counts), "12 cnts");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::RoiName), "");

  // Left of the plotting area (over the axis labels) the read-out keeps its last values.
  const QRect area = Plot()->axisRect()->rect();
  // Five pixels left of the plotting area is over the axis labels.
  Mouse(QEvent::MouseMove, QPoint(area.left() - 5, area.center().y()), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Channel), "1323");

  state.XAxis = TXAxisUnit::MeV;
  Draw();
  // On the MeV axis, channel 1000 is at 1000 × 0.5003 / 1000 = 0.5003 MeV, so the box from 0.49 to
  // 0.51 MeV holds it.
  Drag(At(0.49, 0.1), At(0.51, 0.9), Qt::LeftButton);
  Mouse(QEvent::MouseMove, At(1000 * 0.5003 / 1000), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Channel), "1000");
  EXPECT_EQ(chart.ReadoutText(TReadoutField::Energy), "0.5003 MeV");
}

TEST_F(SpectrumChartTest, BoxDownRightZoomsUpLeftUnzoomsToTheFullRange) {
  Draw();
  // Tolerances of 5 allow for the rounding of the drag's end points to whole pixels.
  Drag(At(1000, 0.2), At(2000, 0.8), Qt::LeftButton);
  ASSERT_TRUE(chart.IsZoomed());
  EXPECT_NEAR(XRange().lower, 1000, 5);
  EXPECT_NEAR(XRange().upper, 2000, 5);
  EXPECT_LT(YRange().upper, 50);
  EXPECT_GT(YRange().lower, 0);

  // A new draw keeps the zoom; a mixed-direction drag changes nothing.
  Draw();
  // This drag runs right but upwards, so it is neither a zoom nor an unzoom.
  Drag(At(1200, 0.8), At(1800, 0.2), Qt::LeftButton);
  EXPECT_TRUE(chart.IsZoomed());
  EXPECT_NEAR(XRange().lower, 1000, 5);

  // Right-drag pans while zoomed.
  Drag(At(1500), At(1400), Qt::RightButton);
  EXPECT_NEAR(XRange().lower, 1100, 5);

  // A drag up and to the left unzooms.
  Drag(At(1800, 0.8), At(1200, 0.2), Qt::LeftButton);
  EXPECT_FALSE(chart.IsZoomed());
  EXPECT_EQ(XRange().lower, 0);
  EXPECT_EQ(XRange().upper, 4095); // N - 1 after Undo Zoom
  EXPECT_EQ(YRange().lower, 0);
  EXPECT_EQ(YRange().upper, 50);

  // Not zoomed: right-drag does not pan.
  Drag(At(1500), At(1400), Qt::RightButton);
  EXPECT_EQ(XRange().lower, 0);
}

TEST_F(SpectrumChartTest, UndoZoomAndAChangeOfAxisUnit) {
  Draw();
  Drag(At(1000, 0.2), At(2000, 0.8), Qt::LeftButton);
  chart.UndoZoom();
  EXPECT_FALSE(chart.IsZoomed());
  EXPECT_EQ(XRange().upper, 4095);
  Draw();
  // A plain redraw after Undo Zoom keeps the upper end at 4095.
  EXPECT_EQ(XRange().upper, 4095);

  // Choosing the axis unit again starts from its own end.
  state.XAxis = TXAxisUnit::KeV;
  Draw();
  // On keV the end is 4095 × 0.5003, about 2048.73 keV.
  EXPECT_DOUBLE_EQ(XRange().upper, 4095 * 0.5003);
  state.XAxis = TXAxisUnit::Channels;
  Draw();
  // Choosing channels again gives 4094 rather than Undo Zoom's 4095.
  EXPECT_EQ(XRange().upper, 4094);
}

TEST_F(SpectrumChartTest, DoubleClickReportsTheChannelUnderTheCursor) {
  state.XAxis = TXAxisUnit::KeV;
  Draw();
  double clicked = -1;
  QObject::connect(&chart, &TSpectrumChart::DoubleClicked, [&](double channel) { clicked = channel; });
  // 2000 channels × 0.5003 is 1000.6 keV on the energy axis, so the signal should carry about
  // channel 2000.
  Mouse(QEvent::MouseButtonDblClick, At(2000 * 0.5003), Qt::LeftButton, Qt::LeftButton);
  // Within the channels of one pixel (the click lands on a whole pixel).
  const double channelsPerPixel = XRange().size() / 0.5003 / Plot()->axisRect()->width();
  EXPECT_NEAR(clicked, 2000, channelsPerPixel);
}

TEST_F(SpectrumChartTest, TheRightAxisFollowsTheLeftLinearOrLogarithmic) {
  Draw();
  // Going back to logarithmic after linear checks that the switch works in both directions.
  for (const bool log : {true, false, true}) {
    SCOPED_TRACE(log ? "Log" : "linear");
    state.LogRightAxis = log;
    chart.ApplyStyle(state);
    auto* right = Plot()->yAxis2;
    EXPECT_TRUE(right->visible());
    EXPECT_EQ(right->scaleType(), log ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    EXPECT_DOUBLE_EQ(right->range().upper, YRange().upper);
    // A logarithmic right axis starts at the same 0.1 floor as the left one.
    EXPECT_DOUBLE_EQ(right->range().lower, log ? 0.1 : YRange().lower);
    // A zoom of the left axis carries the right one with it.
    Drag(At(1000, 0.2), At(1500, 0.8), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(right->range().upper, YRange().upper);
    chart.UndoZoom();
  }
}

TEST_F(SpectrumChartTest, ASquareRootAxisLabelsRoundChannelsWhereTheyAreDrawnAndReadsThemBack) {
  state.XScale = TXAxisScale::Sqrt;
  Draw();
  // The replot fills in the tick positions and labels that are read next.
  Plot()->replot();
  const auto ticks = Plot()->xAxis->tickVector();
  const auto labels = Plot()->xAxis->tickVectorLabels();
  ASSERT_GE(ticks.size(), 3);
  for (qsizetype i = 0; i < ticks.size(); ++i) {
    const double channel = labels[i].toDouble();
    EXPECT_EQ(std::fmod(channel, 100), 0) << labels[i].toStdString() << ": a round value";
    // On the square-root scale channel c is drawn at √(c × 4094), so channel 4094 lands on 4094
    // and channel 1323 on about 2327.3.
    EXPECT_NEAR(ticks[i], std::sqrt(channel * 4094), 1e-6) << "drawn where that channel is";
  }
  int moved = -1;
  QObject::connect(&chart, &TSpectrumChart::CursorMoved, [&](int channel) { moved = channel; });
  Mouse(QEvent::MouseMove, At(std::sqrt(1323.0 * 4094)), Qt::NoButton, Qt::NoButton);
  // The cursor at channel 1323's drawn position reads back within 3 channels, allowing for
  // whole-pixel rounding on a compressed scale.
  EXPECT_NEAR(moved, 1323, 3);
}

TEST_F(SpectrumChartTest, StylesGridAndAxes) {
  // Each spectrum style maps to one plot line style and one scatter shape.
  const struct {
    TSpectrumStyle style;
    QCPGraph::LineStyle line;
    QCPScatterStyle::ScatterShape shape;
  } cases[] = {{TSpectrumStyle::Bars, QCPGraph::lsImpulse, QCPScatterStyle::ssNone},
               {TSpectrumStyle::Pixels, QCPGraph::lsNone, QCPScatterStyle::ssSquare},
               {TSpectrumStyle::Line, QCPGraph::lsLine, QCPScatterStyle::ssNone}};
  Draw();
  for (const auto& k : cases) {
    state.MainStyle = k.style;
    chart.ApplyStyle(state);
    EXPECT_EQ(Plot()->graph(0)->lineStyle(), k.line);
    EXPECT_EQ(Plot()->graph(0)->scatterStyle().shape(), k.shape);
  }
  // Every channel of a flat spectrum is a lit pixel, one per screen column of the plotting area.
  state.MainStyle = TSpectrumStyle::Pixels;
  chart.ApplyStyle(state);
  const QImage image = Plot()->toPixmap().toImage();
  // The three-pixel inset keeps the frame and axis lines out of the count of lit pixels.
  const QRect inside = Plot()->axisRect()->rect().adjusted(3, 3, -3, -3);
  int lit = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      lit += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
  EXPECT_GT(lit, inside.width() * 9 / 10);

  state.ShowGrid = false;
  chart.ApplyStyle(state);
  EXPECT_TRUE(Plot()->xAxis->visible());
  EXPECT_FALSE(Plot()->xAxis->grid()->visible());
  state.ShowGrid = true;
  state.AxesShown = false;
  // With the axes hidden, the grid stays hidden even though ShowGrid is set.
  Draw();
  EXPECT_FALSE(Plot()->yAxis->visible());
  EXPECT_FALSE(Plot()->yAxis->grid()->visible());

  state.Colours.MainSpectrum = 0x0000FF; // red in BGR
  state.Colours.Background = 0x800000;   // navy
  chart.ApplyColours(state);
  EXPECT_EQ(Plot()->graph(0)->pen().color(), QColor(255, 0, 0));
  // Pixel (1, 1) lies outside the plotting area, where only the background colour is drawn.
  EXPECT_EQ(Plot()->toPixmap().toImage().pixelColor(1, 1), QColor(0, 0, 128));
}

} // namespace
} // namespace zelk::core::ui
