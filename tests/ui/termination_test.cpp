// A termination (SIGTERM, SIGHUP, SIGINT, the display gone) ends a workstation that is acquiring without a
// single question: the acquisition stops, the unsaved spectrum is kept in a file and the high voltage goes
// to zero, also while a message box is open.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "online_window.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

TEST(TerminationTest, AnAcquiringWorkstationKeepsItsSpectrumAndSwitchesTheHighVoltageOff) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::LinkedSim sim(home.Path(), 1, {"--serial", "200011", "--rate", "2000"});
  testing::OnlineWindow online;
  auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
  prompts.answers = {platform::PromptAnswer::No}; // the analyser keeps the HV it powered up with
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();

  window.StartClick();
  const std::string started = sim.ReceivedHex();
  ASSERT_TRUE(window.Acquisition().TimerRunning);
  testing::Serve(2500);
  ASSERT_GT(window.Workstation().Slot(1).WeightedTotal, 0);
  prompts.shown.clear();

  // An operator's message box is open when the signal arrives.
  QTimer::singleShot(0, [&] {
    window.Terminate();
    window.Terminate(); // a repeated signal changes nothing
  });
  QMessageBox box(QMessageBox::Information, "Busy", "An open message", QMessageBox::Ok, &window);
  QTimer::singleShot(8000, &box, &QDialog::accept); // bounded
  box.exec();

  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.Workstation().Closing);
  EXPECT_FALSE(window.Acquisition().TimerRunning);
  for (const auto& shown : prompts.shown)
    EXPECT_FALSE(shown.question) << "asked: " << shown.text;
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path() / "Spectra"))
    kept.push_back(entry.path());
  ASSERT_EQ(kept.size(), 1u) << "the unsaved spectrum is kept";
  EXPECT_EQ(kept[0].extension(), ".usf");
  const std::string wire = sim.ReceivedHex().substr(started.size());
  const auto hvOff = testing::FindBytes(wire, "560000");
  EXPECT_NE(hvOff, std::string::npos) << wire;
  EXPECT_LT(testing::FindBytes(wire, "52"), hvOff) << "stopped before the HV goes";
}

} // namespace
} // namespace zelk
