// The analyser link against the real simulator program on a pseudo-terminal: the port search, the
// identification, the bytes each setting puts on the line, the status poll, and the first analyser as
// start-up finds and configures it. Every wait is bounded.
#include <QLabel>
#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>

#include "workstation/ui/main_window.h"
#include "device/analyser_discovery.h"
#include "device/analyser_protocol.h"
#include "device/port_catalogue.h"
#include "online_window.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using testing::FindBytes;
using testing::LinkedSim;
using testing::RealLink;

std::vector<device::TPortEntry> Catalogue(const fs::path& root) {
  return device::BuildPortCatalogue(root, core::TIniFile{}, {});
}

TEST(AnalyserLinkTest, IdentificationSettingsAndBatteryOverThePseudoTerminal) {
  testing::TestApplication();
  testing::TempFolder root;
  LinkedSim sim(root.Path(), 2, {"--serial", "204711"});
  RealLink real;

  device::TFindRequest request;
  auto found = device::FindAnalyser(real.ctx, Catalogue(root.Path()), request);
  ASSERT_TRUE(found) << found.Message();
  EXPECT_EQ(found.Value().Name, "COM2");
  ASSERT_TRUE(real.link.IsOpen());

  auto identity = device::ReadIdentity(real.ctx, {});
  ASSERT_TRUE(identity) << identity.Message();
  EXPECT_EQ(identity.Value().SerialNumber, "204711");
  EXPECT_EQ(identity.Value().FirmwareVersion, "1.08");
  EXPECT_TRUE(identity.Value().PolarityAnswered);
  EXPECT_FALSE(identity.Value().NegativeHv);
  EXPECT_TRUE(identity.Value().HvUnitAnswered);
  EXPECT_EQ(identity.Value().HvUnit, 2000);

  ASSERT_TRUE(device::SetHighVoltage(real.ctx, 1000, identity.Value().HvUnit));
  ASSERT_TRUE(device::SetThreshold(real.ctx, 30, 60));
  ASSERT_TRUE(device::SetCoarseGain(real.ctx, 5));
  ASSERT_TRUE(device::SetFineGain(real.ctx, 200));
  auto status = device::PollStatus(real.ctx, 1);
  ASSERT_TRUE(status) << status.Message();
  ASSERT_TRUE(status.Value().Shown);
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d$").match(QString::fromStdString(status.Value().VoltsText)).hasMatch())
      << status.Value().VoltsText;
  EXPECT_NEAR(status.Value().Volts, status.Value().Word / 1024.0 * 12, 1e-9);

  const std::string hex = sim.ReceivedHex();
  const auto hv = FindBytes(hex, "568000");
  const auto threshold = FindBytes(hex, "5403C078");
  const auto coarse = FindBytes(hex, "4335");
  const auto fine = FindBytes(hex, "46C8");
  EXPECT_NE(hv, std::string::npos) << hex;
  EXPECT_NE(threshold, std::string::npos) << hex;
  EXPECT_NE(coarse, std::string::npos) << hex;
  EXPECT_NE(fine, std::string::npos) << hex;
  EXPECT_LT(hv, threshold);
  EXPECT_LT(threshold, coarse);
  EXPECT_LT(coarse, fine);
}

TEST(AnalyserLinkTest, SilentGarbageAndVanishedAnalysersAreSkippedWithinBoundedTime) {
  testing::TestApplication();
  testing::TempFolder root;
  LinkedSim gone(root.Path(), 1);
  // Asked while it disappears: it delays its answer and drops the line after a second.
  LinkedSim vanishing(root.Path(), 2, {"--slow-reply", "3000", "--disconnect-after", "1"});
  LinkedSim silent(root.Path(), 3, {"--silent"});
  // A device that sends nothing but junk (an analyser behind a noisy line is found: its identity still
  // comes through).
  LinkedSim garbage(root.Path(), 4, {"--wrong-id", "ZELK1", "--garbage", "20000"});
  LinkedSim wrongId(root.Path(), 5, {"--wrong-id", "ZELK1"});
  LinkedSim real(root.Path(), 6);
  gone.process.Kill(); // its port link is left behind, pointing at nothing (killed last: no terminal reuses it)
  RealLink link;

  const auto started = std::chrono::steady_clock::now();
  auto found = device::FindAnalyser(link.ctx, Catalogue(root.Path()), {});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(found) << found.Message();
  EXPECT_EQ(found.Value().Name, "COM6");
  EXPECT_LT(seconds, 20.0);
  // The skipped ports were asked: each received the identify command.
  for (const LinkedSim* skipped : {&silent, &garbage, &wrongId})
    EXPECT_NE(FindBytes(skipped->ReceivedHex(), "55"), std::string::npos);
}

TEST(AnalyserLinkTest, OnlySilentAnalysersEndTheSearchNotFound) {
  testing::TestApplication();
  testing::TempFolder root;
  LinkedSim silent(root.Path(), 1, {"--silent"});
  RealLink link;

  const auto started = std::chrono::steady_clock::now();
  auto found = device::FindAnalyser(link.ctx, Catalogue(root.Path()), {});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.Message(), "ZELK-II Not Found.");
  EXPECT_FALSE(link.link.IsOpen());
  EXPECT_LT(seconds, 10.0);
}

// The main window's start-up against a simulator in its data folder.
using StartUp = testing::OnlineWindow;

QString LabelText(QWidget& window, const char* name) {
  auto* label = window.findChild<QLabel*>(name);
  return label ? label->text() : QString("<no %1>").arg(name);
}

TEST(AnalyserLinkTest, StartUpFindsConfiguresAndAsksAboutTheHighVoltage) {
  testing::TestApplication();
  testing::TempFolder home;
  LinkedSim sim(home.Path(), 1, {"--serial", "200007"});
  StartUp run;
  run.prompts.answers = {platform::PromptAnswer::No};

  ASSERT_TRUE(run.window.FormCreate("ZELK-II MCA", {}, home.Path()));
  // No detector file yet: a detector must be entered (the add window's generic preset), then used.
  EXPECT_EQ(run.prompts.shown.front().text, "A detector must be entered before MCA can be opened.");
  EXPECT_EQ(run.operatorAtTheWindows.additions, 1);
  EXPECT_EQ(run.operatorAtTheWindows.selections, 1);
  EXPECT_EQ(run.prompts.shown.back().text, "ZELK-II # 200007 Found on COM 1.\nEnable High Voltage to 600 volts?");
  EXPECT_FALSE(run.window.Workstation().Offline());
  EXPECT_EQ(LabelText(run.window, "lblSerialNumber"), "200007");
  EXPECT_EQ(LabelText(run.window, "lblHvStatus"), "Off");
  EXPECT_EQ(LabelText(run.window, "lblHvText"), "0 V");

  // Alarm outputs off, then input, shaping time, coarse gain, fine gain and threshold of the generic
  // detector in this order; "No" sends no HV.
  const std::string hex = sim.ReceivedHex();
  std::size_t at = 0;
  // The confirmed detector's ADC resolution (4096 channels) and correction bits come first.
  for (const char* bytes : {"4D31", "5834", "7A", "77", "4930", "5332", "4330", "4680", "540640C8"}) {
    const auto next = FindBytes(hex, bytes, at);
    ASSERT_NE(next, std::string::npos) << bytes << " after " << at << " in " << hex;
    at = next + 1;
  }
  EXPECT_EQ(FindBytes(hex, "56"), std::string::npos) << hex;

  run.window.StatusTimerTimer();
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d\\d V$").match(LabelText(run.window, "lblPower")).hasMatch())
      << LabelText(run.window, "lblPower").toStdString();

  // The close (confirmed) writes the table; the next start reads it back and preselects the same detector.
  run.prompts.answers = {platform::PromptAnswer::Yes};
  run.window.close();
  run.operatorAtTheWindows.Stop();
  ASSERT_TRUE(std::filesystem::exists(home.Path() / "CalFiles" / "200007Dets.dat"));
  StartUp again;
  again.prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(again.window.FormCreate("ZELK-II MCA", {}, home.Path()));
  EXPECT_EQ(again.operatorAtTheWindows.additions, 0);
  EXPECT_EQ(again.operatorAtTheWindows.selections, 1) << ::testing::PrintToString(again.prompts.Texts());
  const auto& slot = again.window.Workstation().Slot(1);
  EXPECT_EQ(slot.Detectors.at(static_cast<std::size_t>(slot.SelectedDetector)).Text(core::detector_column::kDetector),
            "Generic");
  EXPECT_EQ(again.prompts.shown.back().text, "ZELK-II # 200007 Found on COM 1.\nEnable High Voltage to 600 volts?");
}

TEST(AnalyserLinkTest, StartUpWithNoAnalyserLeftAsksToGoOffline) {
  testing::TestApplication();
  testing::TempFolder home;
  LinkedSim gone(home.Path(), 1);
  LinkedSim silent(home.Path(), 2, {"--silent"});
  LinkedSim garbage(home.Path(), 3, {"--wrong-id", "ZELK1", "--garbage", "20000"});
  gone.process.Kill();
  StartUp run;
  run.prompts.answers = {platform::PromptAnswer::Yes};

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run.window.FormCreate("ZELK-II MCA", {}, home.Path()));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_FALSE(run.prompts.shown.empty());
  EXPECT_EQ(run.prompts.shown.back().text, "ZELK-II Not Found.  Open in Offline Mode?");
  EXPECT_TRUE(run.window.Workstation().Offline());
  EXPECT_EQ(LabelText(run.window, "lblPower"), "Offline");
  EXPECT_LT(seconds, 25.0);
}

} // namespace
} // namespace zelk

namespace zelk {
namespace {

TEST(AnalyserLinkTest, BaudSwitchReopensThePortAndTheAnalyserStillAnswers) {
  testing::TestApplication();
  testing::TempFolder root;
  LinkedSim sim(root.Path(), 5);
  RealLink real;
  ASSERT_TRUE(real.link.Open((root.Path() / "ports/COM5").string(), device::kNormalBaud));

  const Status fast = device::SwitchToFastBaud(real.ctx);
  ASSERT_TRUE(fast) << fast.Message;
  EXPECT_TRUE(real.link.IsOpen());
  EXPECT_TRUE(device::ProbeAnalyser(real.ctx, device::TProbeKind::StartupChosenPort));
  const Status normal = device::SwitchToNormalBaud(real.ctx);
  ASSERT_TRUE(normal) << normal.Message;
  EXPECT_TRUE(device::ProbeAnalyser(real.ctx, device::TProbeKind::StartupChosenPort));

  const std::string hex = sim.ReceivedHex();
  const auto h = FindBytes(hex, "48");
  ASSERT_NE(h, std::string::npos) << hex;
  EXPECT_NE(FindBytes(hex, "4C", h), std::string::npos) << hex;
}

} // namespace
} // namespace zelk
