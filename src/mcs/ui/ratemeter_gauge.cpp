/*
 * Paints the ratemeter dial. Show stores the reading, the scale's maximum and the alarm flag, then
 * asks for a repaint. paintEvent draws from those three values: the face, a half-circle scale with
 * eleven ticks, and a needle at the reading's share of the maximum.
 */
#include "mcs/ui/ratemeter_gauge.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace zelk::mcs::ui {

TRatemeterGauge::TRatemeterGauge(QWidget* parent) : QWidget(parent) {
  setObjectName("gauRatemeter");
  setMinimumSize(200, 130);
}

void TRatemeterGauge::Show(double value, double maximum, bool alarm) {
  value_ = value;
  // A maximum of zero or below is held at 1, so paintEvent never divides the reading by it.
  maximum_ = maximum > 0 ? maximum : 1;
  alarm_ = alarm;
  update();
}

void TRatemeterGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect().adjusted(6, 6, -6, -6);
  painter.setPen(QPen(Qt::darkGray, 2));
  painter.setBrush(alarm_ ? QColor(230, 40, 40) : Qt::white);
  painter.drawRoundedRect(area, 8, 8);
  // The dial: a half circle from 180 degrees (0) to 0 degrees (the maximum).
  const double radius = std::min(area.width() / 2 - 12, area.height() - 34);
  const QPointF centre(area.center().x(), area.bottom() - 14);
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(Qt::NoBrush);
  // Qt takes arc angles in sixteenths of a degree, so 0 to 180*16 draws the upper half circle.
  painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), 0, 180 * 16);
  QFont font = painter.font();
  font.setPointSizeF(7);
  painter.setFont(font);
  for (int k = 0; k <= 10; ++k) {
    // k = 0 is the left end and k = 10 the right end. The sine is subtracted because screen y
    // grows downward. Ticks 0, 5 and 10 are long and labelled, e.g. 0, 500 and 1000 for a maximum
    // of 1000.
    const double angle = M_PI * (1.0 - k / 10.0);
    const QPointF outer(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
    const double inner = k % 5 == 0 ? radius - 12 : radius - 6;
    painter.drawLine(QPointF(centre.x() + inner * std::cos(angle), centre.y() - inner * std::sin(angle)), outer);
    if (k % 5 == 0) {
      const QString label = QString::number(maximum_ * k / 10.0, 'g', 6);
      const QPointF at(centre.x() + (radius - 24) * std::cos(angle), centre.y() - (radius - 24) * std::sin(angle));
      painter.drawText(QRectF(at.x() - 40, at.y() - 8, 80, 16), Qt::AlignCenter, label);
    }
  }
  // A reading outside 0..maximum pins the needle at an end. For example, 250 of 1000 gives 0.25,
  // an angle of 0.75π, 135 degrees.
  const double fraction = std::clamp(value_ / maximum_, 0.0, 1.0);
  const double angle = M_PI * (1.0 - fraction);
  painter.setPen(QPen(QColor(0, 0, 160), 3));
  painter.drawLine(centre,
                   QPointF(centre.x() + (radius - 4) * std::cos(angle), centre.y() - (radius - 4) * std::sin(angle)));
  painter.setBrush(Qt::black);
  painter.drawEllipse(centre, 4, 4);
}

} // namespace zelk::mcs::ui
