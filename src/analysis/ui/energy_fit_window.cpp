/*
 * Draws the energy calibration fit: the detector row's points as red circles, the straight line
 * and the parabola fitted through them sampled at every channel, and their equations and fit
 * qualities below. Graph 0 holds the points, graph 1 the line and graph 2 the parabola, and
 * Refresh relies on that order. The Lin and Log buttons switch only the energy axis.
 */
#include "analysis/ui/energy_fit_window.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <qcustomplot.h>

#include "analysis/energy_calibration.h"

namespace zelk::analysis::ui {

namespace {

QString General(double value) {
  // General format with 4 significant digits: 0.123456 gives 0.1235.
  return QString::number(value, 'g', 4);
}

QString Signed(double value) {
  // The sign becomes a spaced operator followed by the magnitude, so an intercept of −10 gives " -
  // 10" rather than " + -10".
  return (value < 0 ? " - " : " + ") + General(std::fabs(value));
}

} // namespace

QString LinearEquationText(double slope, double intercept) {
  return "y = " + General(slope) + "x" + Signed(intercept);
}

QString QuadraticEquationText(double a0, double a1, double a2) {
  // Highest power first: a0 = 10, a1 = 0.4, a2 = 0.0001 gives y = 0.0001x² + 0.4x + 10.
  return "y = " + General(a2) + QString::fromUtf8("x\u00B2") + Signed(a1) + "x" + Signed(a0);
}

TfrmEnergyCalibrationFit::TfrmEnergyCalibrationFit(QWidget* parent) : QDialog(parent) {
  setObjectName("frmEnergyCalibrationFit");
  setWindowTitle("Energy Calibration Fit");
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);
  chtFit = new QCustomPlot(this);
  chtFit->setObjectName("chtFit");
  chtFit->setMinimumHeight(300);
  // A new top row above the axis rect holds the title.
  chtFit->plotLayout()->insertRow(0);
  chtFit->plotLayout()->addElement(0, 0, new QCPTextElement(chtFit, "Channel vs. Energy"));
  chtFit->xAxis->setLabel("Channel");
  chtFit->yAxis->setLabel("Energy (keV)");
  chtFit->legend->setVisible(true);
  auto* raw = chtFit->addGraph();
  raw->setName("Raw Data");
  raw->setLineStyle(QCPGraph::lsNone);
  raw->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::red, Qt::red, 7));
  chtFit->addGraph()->setName("Linear");
  chtFit->graph(1)->setPen(QPen(Qt::blue));
  chtFit->addGraph()->setName("Quadratic");
  chtFit->graph(2)->setPen(QPen(QColor(0, 128, 0), 1, Qt::DashLine));
  layout->addWidget(chtFit, 1);

  auto* equations = new QGridLayout();
  lblLinear = new QLabel(this);
  lblLinearFit = new QLabel(this);
  lblQuadratic = new QLabel(this);
  lblQuadraticFit = new QLabel(this);
  equations->addWidget(new QLabel("Linear:", this), 0, 0);
  equations->addWidget(lblLinear, 0, 1);
  equations->addWidget(lblLinearFit, 1, 1);
  equations->addWidget(new QLabel("Quadratic:", this), 0, 2);
  equations->addWidget(lblQuadratic, 0, 3);
  equations->addWidget(lblQuadraticFit, 1, 3);
  layout->addLayout(equations);

  auto* buttons = new QHBoxLayout();
  auto* linear = new QPushButton("Lin Y-Axis", this);
  auto* log = new QPushButton("Log Y-Axis", this);
  auto* copy = new QPushButton("Copy to Clipboard", this);
  auto* close = new QPushButton("Close", this);
  for (auto* b : {linear, log, copy, close}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  connect(linear, &QPushButton::clicked, this, [this] {
    chtFit->yAxis->setScaleType(QCPAxis::stLinear);
    chtFit->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    chtFit->replot();
  });
  connect(log, &QPushButton::clicked, this, [this] {
    chtFit->yAxis->setScaleType(QCPAxis::stLogarithmic);
    chtFit->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTickerLog));
    // A log axis cannot start at or below 0, so the lower bound is raised to 1.
    if (chtFit->yAxis->range().lower <= 0)
      chtFit->yAxis->setRangeLower(1);
    chtFit->replot();
  });
  connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setPixmap(chtFit->toPixmap()); });
  connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

void TfrmEnergyCalibrationFit::Refresh(const core::TDetector& row, const core::TEnergyCalibration& calibration,
                                       int channelCount) {
  TCurveFit fit;
  core::TEnergyCalibration points;
  // Fills the fit and the point list from the detector row and returns how many points it added;
  // only that many are plotted.
  const int count = AddCalibrationPoints(row, fit, &points);
  QVector<double> px, py;
  for (int k = 0; k < count; ++k) {
    px.push_back(points.Points[static_cast<std::size_t>(k)].Channel);
    py.push_back(points.Points[static_cast<std::size_t>(k)].KeV);
  }
  chtFit->graph(0)->setData(px, py);
  const TLinearFit linear = fit.LinearFit();
  const TQuadraticFit quadratic = fit.QuadraticFit();
  lblLinear->setText(LinearEquationText(linear.Slope, linear.Intercept));
  lblLinearFit->setText("Fit = " + QString::number(linear.Quality, 'g'));
  lblQuadratic->setText(QuadraticEquationText(quadratic.A0, quadratic.A1, quadratic.A2));
  lblQuadraticFit->setText("Fit = " + QString::number(quadratic.Quality, 'g'));
  // Uses at least two channels so each fitted curve has a segment, and at most the array size.
  const int n = std::clamp(channelCount, 2, core::kMaxChannels);
  QVector<double> cx(n), ly(n), qy(n);
  for (int c = 0; c < n; ++c) {
    cx[c] = c;
    ly[c] = linear.Slope * c + linear.Intercept;
    qy[c] = quadratic.A0 + quadratic.A1 * c + quadratic.A2 * c * c;
  }
  // The channels ascend, so the data is passed as already sorted.
  chtFit->graph(1)->setData(cx, ly, true);
  chtFit->graph(2)->setData(cx, qy, true);
  chtFit->xAxis->setRange(0, n);
  // The top of the energy axis is the calibration's energy at channel n when that is finite and
  // above 1; otherwise it is the linear fit at n, but at least 1. With slope 0.5, intercept 10 and
  // n = 1024, the fallback is 522.
  const double top = core::ChannelToKeV(calibration, n);
  // A log axis starts at 1, a linear one at 0.
  chtFit->yAxis->setRange(chtFit->yAxis->scaleType() == QCPAxis::stLogarithmic ? 1 : 0,
                          std::isfinite(top) && top > 1 ? top : std::max(1.0, linear.Slope * n + linear.Intercept));
  chtFit->replot();
}

} // namespace zelk::analysis::ui
