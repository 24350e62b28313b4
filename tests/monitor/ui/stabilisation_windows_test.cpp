// The gain stabilisation setup window and the fine tuning window, offscreen: what they show, what they hand
// back, and when "Cancel" is enabled. Set ZELK_SCREENSHOT_DIR to keep a picture of each.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <cstdlib>
#include <gtest/gtest.h>

#include "monitor/ui/stabilisation_windows.h"

namespace {

using namespace zelk::monitor;
using zelk::monitor::ui::TfrmFineTune;
using zelk::monitor::ui::TfrmGainStabSetup;

// Returns the one QApplication of the process. argc and argv are static because QApplication keeps
// references to them for its whole life, and the application made here is never deleted.
QApplication& StabApp() {
  static int argc = 1;
  static char name[] = "zelk_monitor_ui_tests";
  static char* argv[] = {name, nullptr};
  // The platform has to be chosen before the first QApplication is built; a value already in the
  // environment is left as it is.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt allows one application per process, so one made earlier by another test is reused.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
    return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Does nothing unless ZELK_SCREENSHOT_DIR is set; a failed save is then a non-fatal test failure.
void Shot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("ZELK_SCREENSHOT_DIR")) {
    EXPECT_TRUE(w.grab().save(QString(dir) + "/" + name));
  }
}

TEST(StabilisationWindowsTest, SetupShowsTheSettingsAndEnablesCancelOnlyAfterAChange) {
  StabApp();
  std::vector<bool> shown;
  // Records each state passed to the callback, so the test can check that only the "show target"
  // box reaches it.
  TfrmGainStabSetup setup([&](bool on) { shown.push_back(on); });
  setup.Load({false, 2554, 50, 5000, 2}, false);
  setup.show();
  EXPECT_EQ(setup.windowTitle(), "Gain Stabilization Setup");
  // Load resets the changed state, so Cancel starts disabled.
  EXPECT_FALSE(setup.CancelEnabled()) << "nothing changed yet";
  Shot(setup, "gain_stab_setup.png");
  auto* target = setup.findChild<QSpinBox*>("intedtGSTargetChn");
  auto* autoStab = setup.findChild<QCheckBox*>("chkAutoStab");
  ASSERT_TRUE(target && autoStab);
  EXPECT_EQ(target->value(), 2554);
  EXPECT_EQ(target->maximum(), 4095) << "the target stays inside the largest spectrum";
  target->setValue(1200);
  autoStab->setChecked(true);
  EXPECT_TRUE(setup.CancelEnabled());
  // The first field follows chkAutoStab and the second intedtGSTargetChn; the last three come back
  // exactly as loaded.
  EXPECT_EQ(setup.Settings(), (TGainStabSettings{true, 1200, 50, 5000, 2}));
  setup.findChild<QCheckBox*>("chkShowTarget")->setChecked(true);
  // One entry only: setting the target and the auto box did not call the callback.
  EXPECT_EQ(shown, std::vector<bool>{true});
  // A second Load with other values disables Cancel again.
  setup.Load({true, 10, 0, 0, 0}, true);
  EXPECT_FALSE(setup.CancelEnabled()) << "a new load starts unchanged";
}

TEST(StabilisationWindowsTest, FineTuneWindowShowsItsListsAndForwardsTheChoices) {
  StabApp();
  std::vector<std::string> calls;
  // Each service pushes a tag into calls, so both the order and the absence of calls can be
  // checked.
  TfrmFineTune::Services s;
  s.SelectNuclide = [&](const std::string& n) { calls.push_back("nuclide " + n); };
  s.SelectLine = [&](const std::string& l) { calls.push_back("line " + l); };
  s.FineTune = [&] { calls.push_back("tune"); };
  s.Cancel = [&] { calls.push_back("cancel"); };
  s.Closed = [&] { calls.push_back("closed"); };
  TfrmFineTune window(s);
  window.Show({{"Co-60", "Cs-137", "K-40"}, {"661.7"}, "Cs-137", "661.7",
               "Select isotope and energy to perform fine tuning with.", true});
  window.show();
  EXPECT_EQ(window.windowTitle(), "Fine Tuning");
  // Selecting the given nuclide and line while showing does not reach SelectNuclide or SelectLine.
  EXPECT_TRUE(calls.empty()) << "showing forwards nothing";
  Shot(window, "fine_tuning.png");
  auto* nuclides = window.findChild<QListWidget*>("lstNuclides");
  auto* lines = window.findChild<QListWidget*>("lstLines");
  auto* tune = window.findChild<QPushButton*>("btnFineTune");
  ASSERT_TRUE(nuclides && lines && tune);
  EXPECT_EQ(tune->text(), "&Fine Tune");
  EXPECT_EQ(nuclides->currentItem()->text(), "Cs-137");
  EXPECT_EQ(lines->currentItem()->text(), "661.7");
  // A row change made in code is forwarded as "nuclide Co-60"; no "line" entry follows it.
  nuclides->setCurrentRow(0);
  tune->click();
  window.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_EQ(calls, (std::vector<std::string>{"nuclide Co-60", "tune", "cancel"}));
  // An empty line list with a false last field disables the tune button and replaces the
  // instruction text.
  window.Show({{"Co-60"}, {}, "Co-60", "", "Fine tuning in progress.  Please wait...", false});
  EXPECT_FALSE(tune->isEnabled());
  EXPECT_EQ(window.findChild<QLabel*>("lblInstruction")->text(), "Fine tuning in progress.  Please wait...");
  window.close();
  EXPECT_EQ(calls.back(), "closed");
}

} // namespace
