/*
 * Builds the position and weather panel and paints its two gauges. TMetDial and TMetCompass only
 * store what their Show receives and call update(), so all drawing happens later in paintEvent
 * from the stored values. TMetPanel builds the labels, the two dials, the compass and the
 * read-only raw boxes. ShowReadings passes each reading set through MetPanelView and spreads the
 * resulting texts and numbers across those controls, choosing the barometer's scale from the
 * options. The raw-data setters read received bytes as Latin-1, so each byte becomes exactly one
 * character.
 */
#include "monitor/ui/met_panel.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace zelk::monitor::ui {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The barometer's scales: inches of mercury around sea-level pressure, bars from 1 (the bar reading is
// never shown below 1).
constexpr double kInHgMin = 28, kInHgMax = 32;
constexpr double kBarMin = 1, kBarMax = 1.1;

} // namespace

TMetDial::TMetDial(const QString& name, QWidget* parent) : QWidget(parent) {
  setObjectName(name);
  setMinimumSize(150, 110);
}

void TMetDial::Show(double value, double minimum, double maximum, const QString& caption) {
  value_ = value;
  minimum_ = minimum;
  // A maximum at or below the minimum is replaced by minimum + 1, so the span used as a divisor in
  // paintEvent is never zero or negative; Show(5, 5, 5) draws a 5 to 6 scale.
  maximum_ = maximum > minimum ? maximum : minimum + 1;
  caption_ = caption;
  update();
}

void TMetDial::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect().adjusted(4, 4, -4, -4);
  painter.setPen(QPen(Qt::darkGray, 1.5));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(area, 6, 6);
  // Half the width less 10, or the height less 40 to leave room for the caption, whichever is
  // smaller, but never under 10; a 172 x 122 area gives min(76, 82) = 76.
  const double radius = std::max(10.0, std::min(area.width() / 2 - 10, area.height() - 40));
  // The centre sits radius + 10 below the top, so the top of the arc is 10 px inside the frame; Qt
  // measures arc angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half.
  const QPointF centre(area.center().x(), area.top() + 10 + radius);
  painter.setPen(QPen(Qt::black, 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0, 180 * 16);
  QFont font = painter.font();
  font.setPointSizeF(7);
  painter.setFont(font);
  // Five ticks, k = 0 at the left (angle pi, the minimum) to k = 4 at the right (angle 0, the
  // maximum), each labelled with the linearly interpolated value; a 28 to 32 scale reads 28, 29,
  // 30, 31 and 32.
  for (int k = 0; k <= 4; ++k) {
    const double angle = M_PI * (1.0 - k / 4.0);
    // The sine is subtracted because screen y grows downward, which keeps the ticks on the upper
    // half.
    const QPointF outer(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
    const QPointF inner(centre.x() + (radius - 7) * std::cos(angle), centre.y() - (radius - 7) * std::sin(angle));
    painter.drawLine(inner, outer);
    const QPointF at(centre.x() + (radius - 18) * std::cos(angle), centre.y() - (radius - 18) * std::sin(angle));
    painter.drawText(QRectF(at.x() - 24, at.y() - 7, 48, 14), Qt::AlignCenter,
                     QString::number(minimum_ + (maximum_ - minimum_) * k / 4.0, 'g', 4));
  }
  // Values outside the scale are pinned to its ends. For example, 30 on 28 to 32 gives 0.5, an
  // angle of pi / 2, and the needle points straight up.
  const double fraction = std::clamp((value_ - minimum_) / (maximum_ - minimum_), 0.0, 1.0);
  const double angle = M_PI * (1.0 - fraction);
  painter.setPen(QPen(QColor(180, 0, 0), 2.5));
  painter.drawLine(centre, QPointF(centre.x() + (radius - 4) * std::cos(angle), centre.y() - (radius - 4) * std::sin(angle)));
  painter.setBrush(Qt::black);
  painter.drawEllipse(centre, 3, 3);
  font.setPointSizeF(9);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The caption fills the band between just below the centre and the bottom of the frame.
  painter.drawText(QRectF(area.left(), centre.y() + 4, area.width(), area.bottom() - centre.y() - 4),
                   Qt::AlignCenter, caption_);
}

TMetCompass::TMetCompass(QWidget* parent) : QWidget(parent) {
  setObjectName("cmpWind");
  setMinimumSize(130, 130);
}

void TMetCompass::Show(double trueDegrees, double magneticDegrees, const QString& caption) {
  true_ = trueDegrees;
  magnetic_ = magneticDegrees;
  caption_ = caption;
  update();
}

void TMetCompass::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The bottom 22 px are kept free of the rose for the caption drawn at the end.
  const QRectF area = rect().adjusted(4, 4, -4, -22);
  const double radius = std::max(10.0, std::min(area.width(), area.height()) / 2 - 2);
  const QPointF centre = area.center();
  painter.setPen(QPen(Qt::darkGray, 1.5));
  painter.setBrush(Qt::white);
  painter.drawEllipse(centre, radius, radius);
  QFont font = painter.font();
  font.setPointSizeF(8);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const char* points[] = {"N", "E", "S", "W"};
  for (int k = 0; k < 4; ++k) {
    // Using sin for x and minus cos for y puts 0 degrees at the top and turns clockwise, so k = 1
    // (90 degrees) puts "E" on the right.
    const double a = qDegreesToRadians(90.0 * k);
    const QPointF at(centre.x() + (radius - 9) * std::sin(a), centre.y() - (radius - 9) * std::cos(a));
    painter.drawText(QRectF(at.x() - 8, at.y() - 8, 16, 16), Qt::AlignCenter, points[k]);
  }
  // Compass bearings run clockwise from north.
  const auto needle = [&](double degrees, const QColor& colour, double length, double width) {
    const double a = qDegreesToRadians(degrees);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, QPointF(centre.x() + length * std::sin(a), centre.y() - length * std::cos(a)));
  };
  // The magnetic needle is drawn first, shorter and thinner, so the true needle lies on top of it
  // where they overlap.
  needle(magnetic_, QColor(0, 120, 0), radius - 22, 2);
  needle(true_, QColor(0, 0, 170), radius - 14, 3);
  painter.setBrush(Qt::black);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(centre, 3, 3);
  font.setPointSizeF(9);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QRectF(0, rect().bottom() - 20, width(), 18), Qt::AlignCenter, caption_);
}

TMetPanel::TMetPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("pnlMetStation");
  // Every value label is parented to the panel, named for lookup and given a minimum width of 90
  // px.
  const auto value = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setMinimumWidth(90);
    return label;
  };
  lblUtc_ = value("lblUTC");
  lblLatitude_ = value("lblLatitude");
  lblLongitude_ = value("lblLongitude");
  lblQuality_ = value("lblQuality");
  lblSatellites_ = value("lblSatellites");
  lblHdop_ = value("lblHDOP");
  lblAltitude_ = value("lblAltitude");
  auto* gps = new QFormLayout;
  gps->addRow("UTC", lblUtc_);
  gps->addRow("Latitude", lblLatitude_);
  gps->addRow("Longitude", lblLongitude_);
  gps->addRow("Quality", lblQuality_);
  gps->addRow("Satellites", lblSatellites_);
  gps->addRow("HDOP", lblHdop_);
  gps->addRow("Altitude", lblAltitude_);

  gauBarometer_ = new TMetDial("gauBarometer", this);
  gauHumidity_ = new TMetDial("gauHumidity", this);
  cmpWind_ = new TMetCompass(this);
  auto* gauges = new QHBoxLayout;
  gauges->addLayout(gps);
  gauges->addWidget(gauBarometer_);
  gauges->addWidget(gauHumidity_);
  gauges->addWidget(cmpWind_);

  // The raw boxes are read-only and only display what ShowRawData and ShowPendingText set.
  const auto raw = [this](const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
  };
  edtRawGps_ = raw("edtRawGPSData");
  edtRawMet_ = raw("edtRawMetData");
  edtRawData_ = raw("edtRawData");
  edtRawData_->hide(); // the hidden raw-data box
  auto* raws = new QFormLayout;
  raws->addRow("Raw GPS Data", edtRawGps_);
  raws->addRow("Raw Meterological Data", edtRawMet_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(gauges);
  layout->addLayout(raws);
  // Added below both forms, so it takes space only if it is shown.
  layout->addWidget(edtRawData_);
  // Fills every control from default readings and default options, so nothing starts blank.
  ShowReadings(TMetReadings{});
}

void TMetPanel::ShowReadings(const TMetReadings& readings, const TMetPanelOptions& options) {
  const TMetPanelView v = MetPanelView(readings, options);
  lblUtc_->setText(Q(v.Utc));
  lblLatitude_->setText(Q(v.Latitude));
  lblLongitude_->setText(Q(v.Longitude));
  lblQuality_->setText(Q(v.Quality));
  lblSatellites_->setText(Q(v.Satellites));
  lblHdop_->setText(Q(v.Hdop));
  lblAltitude_->setText(Q(v.Altitude));
  // PressureInBars selects the 1 to 1.1 bar scale; otherwise the dial uses 28 to 32 inHg. A
  // reading outside the chosen scale still shows its full text in the caption, while the needle
  // stops at the end.
  if (options.PressureInBars)
    gauBarometer_->Show(v.Barometer, kBarMin, kBarMax, Q(v.BarometerText));
  else
    gauBarometer_->Show(v.Barometer, kInHgMin, kInHgMax, Q(v.BarometerText));
  // Humidity always uses a fixed 0 to 100 scale.
  gauHumidity_->Show(v.Humidity, 0, 100, Q(v.HumidityText));
  cmpWind_->Show(v.CompassTrue, v.CompassMagnetic, Q(v.CompassCaption));
}

void TMetPanel::ShowRawData(const std::string& rawGps, const std::string& rawMet) {
  // Latin-1 maps every byte to one character, so received bytes that are not valid UTF-8 still
  // appear one for one; the length is passed explicitly, so embedded zero bytes do not cut the
  // text short.
  edtRawGps_->setText(QString::fromLatin1(rawGps.data(), static_cast<int>(rawGps.size())));
  edtRawMet_->setText(QString::fromLatin1(rawMet.data(), static_cast<int>(rawMet.size())));
}

void TMetPanel::ShowPendingText(const std::string& text) {
  edtRawData_->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
}

} // namespace zelk::monitor::ui
