// Four simulated analysers in the four-analyser layout: MCA #1 at start-up, MCA #3 opened from the menu
// finds the third simulator (the search passes the ports of open slots), and Set HV with the chooser on
// "#3" reaches only that simulator.
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

#include "workstation/ui/main_window.h"
#include "core/ui/welcome_window.h"
#include "device/ui/hardware_panel.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

TEST(QuadAnalysersTest, OpenMca3FromTheMenuAndSetItsHighVoltageAlone) {
  testing::TestApplication();
  testing::TempFolder home;
  std::vector<std::unique_ptr<testing::LinkedSim>> sims;
  for (int k = 1; k <= 4; ++k)
    sims.push_back(std::make_unique<testing::LinkedSim>(
        home.Path(), k, std::vector<std::string>{"--serial", "20030" + std::to_string(k)}));
  testing::OnlineWindow online;
  auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
  prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Quad"}, home.Path()));
  ASSERT_EQ(window.Workstation().Slot(1).SerialNumber, "200301");

  prompts.answers = {platform::PromptAnswer::No};
  window.OpenAnalyserSlotClick(3);
  const auto& third = window.Workstation().Slot(3);
  ASSERT_TRUE(third.IsOpen) << ::testing::PrintToString(prompts.Texts());
  EXPECT_EQ(third.SerialNumber, "200302") << "the first free port after MCA #1's is COM2";
  EXPECT_EQ(third.Port, "COM2");
  // The opening's welcome window stays until the operator closes it: it must offer a close button.
  int welcomes = 0;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* welcome = qobject_cast<core::ui::TfrmWelcome*>(top);
        welcome && welcome->isVisible() && welcome->windowTitle().startsWith("ZELK-II #200302")) {
      ++welcomes;
      EXPECT_TRUE(welcome->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    }
  EXPECT_EQ(welcomes, 1) << "the opening's welcome window is captioned with its analyser";

  window.findChild<QComboBox*>("cmbAnalyserChooser")->setCurrentIndex(3); // "#3"
  auto set = window.HardwarePanel()->SetHvTo(1000);
  ASSERT_TRUE(set) << set.Message();
  EXPECT_NE(testing::FindBytes(sims[1]->ReceivedHex(), "568000"), std::string::npos) << "MCA #3 is on COM2";
  for (int k : {1, 3, 4})
    EXPECT_EQ(testing::FindBytes(sims[k - 1]->ReceivedHex(), "56"), std::string::npos) << "no HV for COM" << k;
  operatorAtTheWindows.Stop();
}

} // namespace
} // namespace zelk
