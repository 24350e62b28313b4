#pragma once
// The MCS window's ratemeter: a painted dial from 0 to the meter's maximum with its needle; the face turns red
// while the alarm holds.
#include <QWidget>

namespace zelk::mcs::ui {

class TRatemeterGauge : public QWidget {
  Q_OBJECT
public:
  explicit TRatemeterGauge(QWidget* parent = nullptr);
  void Show(double value, double maximum, bool alarm);
  double Value() const { return value_; }
  double Maximum() const { return maximum_; }
  bool Alarm() const { return alarm_; }
  QSize sizeHint() const override { return {260, 170}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  double value_ = 0;
  double maximum_ = 1;
  bool alarm_ = false;
};

} // namespace zelk::mcs::ui
