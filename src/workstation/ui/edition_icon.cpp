/*
 * Draws each edition's application icon in code. LookOf picks a tile colour and a letter from the
 * edition. Draw paints one square pixmap of a given side. EditionIcon collects pixmaps at five
 * sizes into one QIcon, from which Qt takes the size nearest to what is needed.
 */
#include "workstation/ui/edition_icon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace zelk::workstation::ui {

namespace {

struct TLook {
  QColor Tile;
  QString Letter;
};

TLook LookOf(const core::TEdition& edition) {
  // The monitoring flag is checked before the edition code, so a monitoring edition gets this look
  // whatever its code is.
  if (edition.IsMonitoring)
    return {QColor(0x1b, 0x7a, 0x3d), "K"}; // monitoring: green
  switch (edition.EditionCode) {
  case 1:
    return {QColor(0xb3, 0x4a, 0x12), "B"};
  case 2:
    return {QColor(0x5a, 0x2d, 0x8c), "K"};
  // Any edition code other than 1 or 2 gets this look.
  default:
    return {QColor(0x12, 0x4a, 0x9c), "Z"};
  }
}

QPixmap Draw(const TLook& look, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.Tile);
  // The corner radius is 18 % of the side.
  painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
  // A falling continuum with one photopeak, in white.
  QPainterPath curve;
  const double base = s * 0.86;
  curve.moveTo(s * 0.1, base - s * 0.38);
  // Plots 41 points from x = 0.1 s to 0.9 s: an exponentially falling continuum plus a Gaussian
  // centred at t = 0.62 with width 0.06, both measured upward from the base line at 0.86 s. At t =
  // 0.62 the height is about 0.34·e^-1.61 + 0.5 ≈ 0.57 of the side.
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    const double continuum = 0.34 * std::exp(-2.6 * t);
    const double peak = 0.5 * std::exp(-std::pow((t - 0.62) / 0.06, 2));
    curve.lineTo(s * (0.1 + 0.8 * t), base - s * (continuum + peak));
  }
  // The pen width grows with the side but is never below one pixel, so the 16-pixel icon still
  // shows the curve.
  painter.setPen(QPen(Qt::white, std::max(1.0, s / 20)));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(curve);
  QFont font;
  font.setBold(true);
  font.setPixelSize(static_cast<int>(s * 0.34));
  painter.setFont(font);
  painter.drawText(QRectF(s * 0.08, s * 0.04, s * 0.5, s * 0.4), Qt::AlignLeft | Qt::AlignTop, look.Letter);
  return pixmap;
}

} // namespace

QIcon EditionIcon(const core::TEdition& edition) {
  const TLook look = LookOf(edition);
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128})
    icon.addPixmap(Draw(look, size));
  return icon;
}

} // namespace zelk::workstation::ui
