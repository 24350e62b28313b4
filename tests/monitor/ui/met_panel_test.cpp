// The position and weather panel, offscreen: what it shows of the readings, and which way the compass
// needles point. Set ZELK_SCREENSHOT_DIR to keep a picture of the panel.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>
#include <gtest/gtest.h>

#include "monitor/nmea.h"
#include "monitor/ui/met_panel.h"

namespace {

using namespace zelk::monitor;
using zelk::monitor::ui::TMetCompass;
using zelk::monitor::ui::TMetDial;
using zelk::monitor::ui::TMetPanel;

// The offscreen platform is chosen before QApplication is constructed, unless the environment
// already names a platform. Static argc and argv outlive the application.
QApplication& App() {
  static int argc = 1;
  static char name[] = "zelk_monitor_ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Looks a child up by object name, first as a label and then as a line edit. Returns "<missing>"
// so a renamed widget shows up as a readable mismatch.
QString Text(const QWidget& panel, const char* name) {
  if (auto* label = panel.findChild<QLabel*>(name))
    return label->text();
  if (auto* edit = panel.findChild<QLineEdit*>(name))
    return edit->text();
  return "<missing>";
}

TEST(MetPanel, ShowsTheReadingsOfTheSentences) {
  App();
  TMetReceiver receiver;
  receiver.Receive("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
                   "$WIMDA,29.7544,I,1.0076,B,35.5,C,,C,42.1,,20.6,C,116.4,T,107.7,M,1.2,N,0.6,M*25\r\n");
  TMetPanel panel;
  panel.ShowReadings(receiver.Readings());
  panel.ShowRawData(receiver.RawGpsData(), receiver.RawMetData());
  panel.resize(760, 230);
  // Each label shows the same text that MetPanelView gives for these readings.
  EXPECT_EQ(Text(panel, "lblUTC"), "12:35:19");
  EXPECT_EQ(Text(panel, "lblLatitude"), "4807.038 N");
  EXPECT_EQ(Text(panel, "lblLongitude"), "1131 E");
  EXPECT_EQ(Text(panel, "lblQuality"), "1");
  EXPECT_EQ(Text(panel, "lblSatellites"), "8");
  EXPECT_EQ(Text(panel, "lblHDOP"), "0.9");
  EXPECT_EQ(Text(panel, "lblAltitude"), "545.4 meters");
  EXPECT_EQ(Text(panel, "edtRawMetData").toStdString(), receiver.RawMetData());
  auto* barometer = panel.findChild<TMetDial*>("gauBarometer");
  auto* humidity = panel.findChild<TMetDial*>("gauHumidity");
  auto* compass = panel.findChild<TMetCompass*>("cmpWind");
  ASSERT_TRUE(barometer && humidity && compass);
  EXPECT_EQ(barometer->Caption(), "29.7544 In. Hg");
  EXPECT_EQ(humidity->Caption(), "42.1 %");
  EXPECT_DOUBLE_EQ(compass->TrueDirection(), 116.4);
  EXPECT_DOUBLE_EQ(compass->MagneticDirection(), 107.7);
  EXPECT_EQ(compass->Caption(), "0.6 m/s");
  if (const char* dir = std::getenv("ZELK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(panel.grab().save(QString(dir) + "/met_panel.png"));
  }

  // Only the bar pressure changes. Below 1 it shows as 1 on both the needle and the caption, while
  // the wind caption switches to knots.
  TMetReadings low = receiver.Readings();
  low.PressureBar = 0.98;
  panel.ShowReadings(low, {.PressureInBars = true, .WindInKnots = true});
  EXPECT_DOUBLE_EQ(barometer->Value(), 1);
  EXPECT_EQ(barometer->Caption(), "1 Bar");
  EXPECT_EQ(compass->Caption(), "1.2 Knots");
  if (const char* dir = std::getenv("ZELK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(panel.grab().save(QString(dir) + "/met_panel_bars.png"));
  }
}

TEST(MetPanel, CompassBearingsRunClockwiseFromNorth) {
  App();
  TMetCompass compass;
  compass.resize(150, 176); // the rose is centred near (75, 79); the caption below
  // The true needle points to 90 and the magnetic needle to 180, with no caption.
  compass.Show(90, 180, "");
  const QImage image = compass.grab().toImage();
  if (const char* dir = std::getenv("ZELK_SCREENSHOT_DIR")) {
    image.save(QString(dir) + "/met_compass.png");
  }
  // The needle's colour somewhere across a short line through `at` (the line runs across the needle).
  const auto needleAt = [&](QPoint at, QPoint across, auto isNeedle) {
    for (int k = -4; k <= 4; ++k)
      if (isNeedle(image.pixelColor(at + k * across)))
        return true;
    return false;
  };
  // The true needle is the blue one and the magnetic needle the green one. The thresholds keep the
  // rose and any anti-aliased edges out.
  const auto isTrue = [](QColor c) { return c.blue() > 140 && c.red() < 40 && c.green() < 40; };
  const auto isMagnetic = [](QColor c) { return c.green() > 90 && c.red() < 40 && c.blue() < 40; };
  const QPoint centre(75, 79);
  // 35 px right of the centre is east. Screen y grows downward, so 35 px below the centre is
  // south.
  EXPECT_TRUE(needleAt(centre + QPoint(35, 0), QPoint(0, 1), isTrue));      // 90: east
  EXPECT_TRUE(needleAt(centre + QPoint(0, 35), QPoint(1, 0), isMagnetic));  // 180: south
  EXPECT_FALSE(needleAt(centre - QPoint(35, 0), QPoint(0, 1), isTrue));     // not west
  EXPECT_FALSE(needleAt(centre - QPoint(0, 35), QPoint(1, 0), isMagnetic)); // not north
  // With no needle pointing west, that point shows the white background.
  const QColor west = image.pixelColor(centre - QPoint(35, 0));
  EXPECT_EQ(west, QColor(Qt::white));
}

} // namespace
