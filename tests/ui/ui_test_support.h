#pragma once
// A QApplication for window tests (offscreen) and a fresh data folder per test.
#include <QApplication>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include <qcustomplot.h>

#include "core/ui/spectrum_chart.h"
#include "support/fakes.h"

namespace zelk::testing {

inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "zelk_ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The fakes a window needs: scripted prompts, a fake clock with its pacer, a silent sound.
struct FakePlatform {
  ScriptedPrompts prompts;
  FakeClock clock;
  FakePacer pacer{clock};
  SilentSound sound;
};

// Chart n (1..4) of a window: the chart whose plot is "chtSpectrum<n>"; null when there is none.
inline core::ui::TSpectrumChart* ChartOf(QWidget& window, int n) {
  for (auto* chart : window.findChildren<core::ui::TSpectrumChart*>())
    if (chart->Plot()->objectName() == QString("chtSpectrum%1").arg(n))
      return chart;
  return nullptr;
}

}  // namespace zelk::testing
