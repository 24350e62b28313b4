// External commands against the running workstation: the real zelk-send client, the main window online
// with a simulated analyser. G starts, R stops, E clears, C clears and restarts, "g" is refused with its
// message and answered 103, X closes through the close sequence.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSpinBox>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "acquisition/ui/acquisition_bar.h"
#include "workstation/ui/main_window.h"
#include "online_window.h"
#include "send_support.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

QString Indicator(QWidget& window) {
  return window.findChild<QLabel*>("lblIndicator")->text();
}

TEST(ExternalCommandTest, ZelkSendDrivesTheRunningWorkstation) {
  testing::TestApplication();
  testing::TempFolder home;
  const auto socket = home.Path() / "commands";
  ::chmod(home.Path().c_str(), 0700);
  ::setenv("ZELK_COMMAND_SOCKET", socket.c_str(), 1);
  testing::LinkedSim sim(home.Path(), 1, {"--serial", "200009", "--rate", "3000"});
  testing::OnlineWindow online;
  auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
  prompts.answers = {platform::PromptAnswer::No}; // no high voltage needed for counting
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  ::unsetenv("ZELK_COMMAND_SOCKET");
  prompts.shown.clear();

  const auto g = testing::RunSend(socket, "G");
  EXPECT_EQ(g.out, "71\n") << g.err;
  EXPECT_TRUE(window.Acquisition().TimerRunning);
  EXPECT_EQ(Indicator(window), "Acquiring");
  testing::Serve(2500);
  EXPECT_GT(window.Workstation().Slot(1).WeightedTotal, 0);

  EXPECT_EQ(testing::RunSend(socket, "R").out, "82\n");
  EXPECT_FALSE(window.Acquisition().TimerRunning);
  EXPECT_EQ(Indicator(window), "Acquisition Stopped");
  const double counted = core::TotalCounts(window.Workstation().Slot(1).Spectrum);
  EXPECT_GT(counted, 0);

  EXPECT_EQ(testing::RunSend(socket, "E").out, "69\n");
  EXPECT_EQ(core::TotalCounts(window.Workstation().Slot(1).Spectrum), 0);
  EXPECT_EQ(Indicator(window), "Spectrum Clear");

  EXPECT_EQ(testing::RunSend(socket, "C").out, "67\n");
  EXPECT_TRUE(window.Acquisition().TimerRunning);
  EXPECT_EQ(Indicator(window), "Acquiring");

  EXPECT_EQ(testing::RunSend(socket, "g").out, "103\n");
  testing::Serve(200);
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"External command \"g\" is not supported!"});

  prompts.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes}; // not saved: don't save; close: yes
  EXPECT_EQ(testing::RunSend(socket, "X").out, "88\n");
  testing::Serve(3000);
  EXPECT_FALSE(window.isVisible()) << "X closes the workstation";
  EXPECT_TRUE(window.Workstation().Closing);
  EXPECT_TRUE(std::filesystem::exists(home.Path() / "ZELK_II.ini"));
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the workstation";
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

// The presets end an acquisition at the first update that meets them; save on end writes the spectrum
// into the Spectra folder named by the stop time.
TEST(PresetEndTest, TimeAndCountPresetsEndTheAcquisitionAndSaveOnEndWritesTheFile) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::LinkedSim sim(home.Path(), 1, {"--serial", "200010", "--rate", "3000"});
  testing::OnlineWindow online;
  auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
  prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  auto* bar = window.AcquisitionBar();

  // Real time: 3 s.
  bar->intedtPresetTime->setValue(3);
  bar->chkPresetTime->setChecked(true);
  window.StartClick();
  ASSERT_TRUE(window.Acquisition().TimerRunning);
  testing::Serve(6000);
  EXPECT_FALSE(window.Acquisition().TimerRunning);
  const long long elapsed = acquisition::DisplayedElapsedSeconds(window.Workstation());
  EXPECT_GE(elapsed, 3);
  EXPECT_LE(elapsed, 4) << "the first update past the preset ends it";
  EXPECT_EQ(sound.beeps, 1) << "Ring Once is the default end sound";

  // Start again with the time preset met: refused, nothing starts.
  prompts.shown.clear();
  window.StartClick();
  EXPECT_FALSE(window.Acquisition().TimerRunning);
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{std::string(acquisition::kPresetMetMessage)});

  // Total counts, with save on end: clear, then 2000 counts.
  window.ClearClick();
  bar->chkPresetTime->setChecked(false);
  bar->intedtPresetCounts->setValue(2000);
  bar->chkPresetCounts->setChecked(true);
  for (QAction* action : window.findChildren<QAction*>())
    if (action->text() == "Save Complete Spectrum on End of Acquisition")
      action->setChecked(true);
  window.StartClick();
  testing::Serve(5000);
  EXPECT_FALSE(window.Acquisition().TimerRunning);
  const auto total = window.Workstation().Slot(1).WeightedTotal;
  EXPECT_GE(total, 2000);
  EXPECT_LT(total, 2000 + 3000 * 2) << "ended at the first update that met the count";
  std::vector<std::string> saved;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path() / "Spectra"))
    saved.push_back(entry.path().filename().string());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(QRegularExpression("^\\d{4} \\d\\d \\d\\d \\d\\d-\\d\\d-\\d\\d\\.usf$")
                  .match(QString::fromStdString(saved[0]))
                  .hasMatch())
      << saved[0];
  prompts.answers = {platform::PromptAnswer::Yes};
  window.close();
}

} // namespace
} // namespace zelk
