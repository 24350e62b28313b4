#pragma once
// Answers the detector windows that start-up shows modally, as an operator would: the add window adds
// its preset detector, the selection window uses the preselected (or first) detector.
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "device/ui/detector_windows.h"

namespace zelk::testing {

class DetectorWindowDriver {
public:
  DetectorWindowDriver() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
  }
  void Stop() { timer_.stop(); }
  int selections = 0;
  int additions = 0;

private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* add = qobject_cast<device::ui::TfrmAddDetector*>(modal)) {
      ++additions;
      add->btnAdd->click();
    } else if (auto* select = qobject_cast<device::ui::TfrmSelectDetector*>(modal)) {
      if (select->lstDetectors->currentRow() < 0 && select->lstDetectors->count() > 0)
        select->lstDetectors->setCurrentRow(0);
      if (select->btnUse->isEnabled()) {
        ++selections;
        select->btnUse->click();
      }
    }
  }
  QTimer timer_;
};

} // namespace zelk::testing
