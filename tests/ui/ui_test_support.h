#pragma once
// A QApplication for window tests (offscreen) and a fresh data folder per test.
#include <QAction>
#include <QApplication>
#include <QWidget>
#include <cstdlib>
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
// The window's menu or tool-bar action of this text; nullptr when it has none.
inline QAction* ActionNamed(QWidget& window, const QString& text) {
  for (auto* action : window.findChildren<QAction*>())
    if (action->text() == text)
      return action;
  return nullptr;
}

inline core::ui::TSpectrumChart* ChartOf(QWidget& window, int n) {
  for (auto* chart : window.findChildren<core::ui::TSpectrumChart*>())
    if (chart->Plot()->objectName() == QString("chtSpectrum%1").arg(n))
      return chart;
  return nullptr;
}

// With ZELK_SCREENSHOTS=DIR set, saves what the widget shows as DIR/<name>.png, for looking at a window
// that the tests open; otherwise does nothing.
inline void SaveScreenshotIfAsked(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("ZELK_SCREENSHOTS");
  if (dir == nullptr || *dir == 0)
    return;
  QApplication::processEvents();
  const auto path = std::filesystem::path(dir) / (name + ".png");
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(path.string()))) << path;
}

}  // namespace zelk::testing
