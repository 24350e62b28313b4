#pragma once
// The position and weather panel of the monitoring edition ("Show GPS/Meteorological"): the GPS lines,
// a barometer, a humidity gauge and a wind compass with a needle for the true and one for the magnetic
// direction, and the raw-data boxes. It shows what monitor::MetPanelView made of the readings.
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "monitor/nmea.h"

namespace zelk::monitor::ui {

// A painted half-circle dial from Minimum to Maximum with one needle and a caption beneath.
class TMetDial : public QWidget {
  Q_OBJECT
public:
  explicit TMetDial(const QString& name, QWidget* parent = nullptr);
  void Show(double value, double minimum, double maximum, const QString& caption);
  double Value() const { return value_; }
  QString Caption() const { return caption_; }
  QSize sizeHint() const override { return {180, 130}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double value_ = 0, minimum_ = 0, maximum_ = 1;
  QString caption_;
};

// A painted compass rose: the true wind direction as the main needle, the magnetic one as the second.
class TMetCompass : public QWidget {
  Q_OBJECT
public:
  explicit TMetCompass(QWidget* parent = nullptr);
  void Show(double trueDegrees, double magneticDegrees, const QString& caption);
  double TrueDirection() const { return true_; }
  double MagneticDirection() const { return magnetic_; }
  QString Caption() const { return caption_; }
  QSize sizeHint() const override { return {150, 150}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double true_ = 0, magnetic_ = 0;
  QString caption_;
};

class TMetPanel : public QWidget {
  Q_OBJECT
public:
  explicit TMetPanel(QWidget* parent = nullptr);
  // Shows the readings as the options ask (bars or inches of mercury, knots or m/s).
  void ShowReadings(const TMetReadings& readings, const TMetPanelOptions& options = {});
  void ShowRawData(const std::string& rawGps, const std::string& rawMet);
  // The hidden raw-data box: received text that holds no sentence start.
  void ShowPendingText(const std::string& text);

private:
  QLabel* lblUtc_;
  QLabel* lblLatitude_;
  QLabel* lblLongitude_;
  QLabel* lblQuality_;
  QLabel* lblSatellites_;
  QLabel* lblHdop_;
  QLabel* lblAltitude_;
  QLineEdit* edtRawGps_;
  QLineEdit* edtRawMet_;
  QLineEdit* edtRawData_;
  TMetDial* gauBarometer_;
  TMetDial* gauHumidity_;
  TMetCompass* cmpWind_;
};

} // namespace zelk::monitor::ui
