// Gain stabilisation and fine tuning in the main window against the simulator: the menu option follows and
// switches "AutoStab", the "Fine" tool button opens the "Fine Tuning" window on Cs-137's 661.7 keV line with
// the main window blocked, and "&Cancel" closes it. With ZELK_SCREENSHOTS set, both are saved.
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "monitor/ui/stabilisation_windows.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

TEST(StabilisationWindowTest, MenuSwitchesAutoStabAndTheFineButtonOpensFineTuning) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::LinkedSim sim(home.Path(), 1, {"--steady", "--single-line", "662", "--rate", "100"});
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No}; // "Enable High Voltage to ... volts?"
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  auto& ctl = window.Controller();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";

  QAction* apply = testing::ActionNamed(window, "Apply Auto Background Gain Stabilization");
  ASSERT_NE(apply, nullptr);
  EXPECT_FALSE(apply->isChecked());
  apply->trigger();
  EXPECT_TRUE(ctl.GainStabSettings().AutoStab);
  EXPECT_TRUE(apply->isChecked());
  ASSERT_NE(testing::ActionNamed(window, "Auto Background Gain Stablization Setup..."), nullptr);

  QAction* debug = testing::ActionNamed(window, "Show auto gain stabilization messages (debug)");
  ASSERT_NE(debug, nullptr);
  debug->trigger();
  EXPECT_TRUE(ctl.StabDebugShown());

  auto* fine = window.findChild<QPushButton*>("btnFine");
  ASSERT_NE(fine, nullptr);
  EXPECT_TRUE(fine->isEnabled());
  fine->click();
  testing::Serve(100);
  auto* tune = window.FineTuneWindow();
  ASSERT_TRUE(tune->isVisible());
  EXPECT_TRUE(ctl.FineTuningActive());
  EXPECT_EQ(tune->windowModality(), Qt::ApplicationModal) << "the main window is blocked while it exists";
  EXPECT_EQ(tune->findChild<QListWidget*>("lstNuclides")->currentItem()->text(), "Cs-137");
  EXPECT_EQ(tune->findChild<QListWidget*>("lstLines")->currentItem()->text(), "661.7");
  testing::SaveScreenshotIfAsked(window, "main_window_fine");
  testing::SaveScreenshotIfAsked(*tune, "fine_tuning_window");
  tune->findChild<QPushButton*>("btnCancel")->click();
  testing::Serve(100);
  EXPECT_FALSE(tune->isVisible());
  EXPECT_FALSE(ctl.FineTuningActive());
}

} // namespace
} // namespace zelk
