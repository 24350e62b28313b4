#pragma once
// The main window run against simulated analysers as an operator would run it: the detector windows are
// answered, the message boxes scripted, the paced waits real.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "workstation/ui/main_window.h"
#include "modal_driver.h"
#include "platform/qt/qt_platform.h"
#include "ui_test_support.h"

namespace zelk::testing {

// Lets the window work (timers, port reads, redraws) for a while.
inline void Serve(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct OnlineWindow {
  DetectorWindowDriver operatorAtTheWindows;
  ScriptedPrompts prompts;
  platform::QtPacer pacer;
  SilentSound sound;
  workstation::ui::TfrmZELKMCA window{{prompts, pacer, sound}};
};

} // namespace zelk::testing
