// Start-up and close sequences without windows: the decisions they take and what they write.
#include "core/startup.h"

#include <fstream>
#include <gtest/gtest.h>

#include "support/fakes.h"

namespace zelk::core {
namespace {

using platform::PromptAnswer;

class StartupTest : public ::testing::Test {
protected:
  // Every test starts with the ZELK-II MCA edition chosen and its working folders made under a
  // fresh temporary root, so ws.Paths points at real folders.
  void SetUp() override {
    char pattern[] = "/tmp/zelk-core-XXXXXX";
    root = mkdtemp(pattern);
    ASSERT_TRUE(ChooseEdition(ws, "ZELK-II MCA", prompts));
    ASSERT_TRUE(CreateWorkingDirectories(ws, root).Ok);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // An analyser open in slot 1 with one detector row selected.
  void OpenSlot(int index, const std::string& serial) {
    // The high-voltage cell is set to 700 so the close test can tell a table written with the
    // stored cell from one written with the slot's operating voltage.
    auto& slot = ws.Slot(index);
    slot.IsOpen = true;
    slot.SerialNumber = serial;
    slot.Detectors.resize(1);
    slot.Detectors[0].SetText(detector_column::kHighVoltage, "700");
  }

  std::filesystem::path root;
  TWorkstation ws;
  testing::ScriptedPrompts prompts;
  // clock is declared before pacer, which is built from it; members are initialised in declaration
  // order.
  testing::FakeClock clock;
  testing::FakePacer pacer{clock};
};

// A regular file stands where the data root should be, and the failed status carries that path as
// its message.
TEST_F(StartupTest, WorkingFolderThatCannotBeCreatedNamesTheFolder) {
  std::ofstream(root / "blocker") << "x";
  const Status made = CreateWorkingDirectories(ws, root / "blocker");
  EXPECT_FALSE(made.Ok);
  EXPECT_EQ(made.Message, (root / "blocker").string());
}

// The KOVA KOPTA edition keeps spectra, calibration files and monitoring data in named folders of
// the documents folder. Its library folder is created too, while its settings file stays in the
// home folder.
TEST_F(StartupTest, TheMonitoringEditionKeepsItsDataInTheDocumentsFolder) {
  TWorkstation monitoring;
  ASSERT_TRUE(ChooseEdition(monitoring, "KOVA KOPTA", prompts));
  const auto documents = root / "Documents";
  ASSERT_TRUE(CreateWorkingDirectories(monitoring, root / "home", documents).Ok);
  EXPECT_EQ(monitoring.Paths.Spectra, documents / "KOPTA Spectra");
  EXPECT_EQ(monitoring.Paths.CalFiles, documents / "KOPTA CalFiles");
  EXPECT_EQ(monitoring.Paths.MonitoringData, documents / "KOPTA Data");
  for (const auto& dir : {monitoring.Paths.Spectra, monitoring.Paths.CalFiles, monitoring.Paths.MonitoringData,
                          monitoring.Paths.Library})
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
  EXPECT_EQ(monitoring.Paths.SettingsFile, root / "home" / "ZELK_II.ini");
  // The other editions keep everything below the data root.
  EXPECT_EQ(ws.Paths.Spectra, root / "Spectra");
  EXPECT_TRUE(ws.Paths.MonitoringData.empty());
  // A documents folder that cannot hold them names the folder.
  std::ofstream(root / "NoDocuments") << "x";
  const Status made = CreateWorkingDirectories(monitoring, root / "home", root / "NoDocuments");
  EXPECT_FALSE(made.Ok);
  EXPECT_EQ(made.Message, (root / "NoDocuments" / "KOPTA Spectra").string());
}

// Three stages follow. With both the remembered library and the default missing, the result is an
// empty path and a closing message. With only the default present, the default is returned. With
// the remembered file present, it is taken without any prompt.
TEST_F(StartupTest, LibraryChoiceFallsBackToTheDefaultAndEndsWhenThatIsMissingToo) {
  ws.Settings.Values.LastLibrary = "Mine.lib";
  EXPECT_TRUE(ChooseStartupLibrary(ws, prompts).empty());
  EXPECT_EQ(prompts.Texts().back(),
            "ZELK-II Library File Missing!  Default library (ZELKLib.lib) is missing. Application will now close.");
  std::ofstream(ws.Paths.Library / "ZELKLib.lib") << "Nuclide\r\n";
  EXPECT_EQ(ChooseStartupLibrary(ws, prompts), ws.Paths.Library / "ZELKLib.lib");
  std::ofstream(ws.Paths.Library / "Mine.lib") << "Nuclide\r\n";
  prompts.shown.clear();
  EXPECT_EQ(ChooseStartupLibrary(ws, prompts), ws.Paths.Library / "Mine.lib");
  EXPECT_TRUE(prompts.shown.empty());
}

// An unreadable DTCounterMax falls back to 15 and SmoothFactor 7 becomes 1, with one message for
// the whole file. The valid HVUnit still reaches slot 1's settings.
TEST_F(StartupTest, UnreadableSettingsTakeDefaultsWithTheirMessagesAndStartUpGoesOn) {
  std::ofstream(ws.Paths.SettingsFile) << "[Values]\r\nDTCounterMax=lots\r\nSmoothFactor=7\r\nHVUnit=2500\r\n";
  LoadSettings(ws, prompts);
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Exception at location A"});
  EXPECT_EQ(ws.Settings.Values.DTCounterMax, 15);
  EXPECT_EQ(ws.Settings.Values.SmoothFactor, 1);
  EXPECT_EQ(ws.Slot(1).Settings.HvUnit, 2500);
}

// Answering No to the confirmation returns false before anything is written or shut down, and
// Closing stays false.
TEST_F(StartupTest, OnlineCloseAsksAndNoCancels) {
  OpenSlot(1, "200123");
  int shutdowns = 0;
  TCloseHooks hooks;
  hooks.ShutdownAnalysers = [&](TWorkstation&, platform::Pacer&) { ++shutdowns; };
  prompts.answers = {PromptAnswer::No};
  EXPECT_FALSE(RunCloseSequence(ws, prompts, pacer, hooks));
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{"Are you sure you want to close ZELK-II?"});
  EXPECT_FALSE(std::filesystem::exists(ws.Paths.SettingsFile));
  EXPECT_EQ(shutdowns, 0);
  EXPECT_FALSE(ws.Closing);
}

// With the spectrum unsaved and acquisition running, the expected order is: the save question, the
// close question, the spectrum save, the stop, and one table per open slot. The settings file is
// written before the analysers are shut down. Slot 1 stores its operating 850 V in the table, slot
// 3 keeps 700, and one 150 ms pause is taken.
TEST_F(StartupTest, OnlineCloseStopsStoresOperatingHvSavesTablesAndSettingsThenShutsDown) {
  OpenSlot(1, "200123");
  OpenSlot(3, "200456");
  auto& slot1 = ws.Slot(1);
  slot1.OperatingHv = 850;
  ws.HvEnabled = false;
  ws.SpectrumNotSaved = true;

  std::vector<std::string> calls;
  TCloseHooks hooks;
  hooks.Acquiring = [] { return true; };
  hooks.StopAcquisition = [&] { calls.push_back("stop"); };
  hooks.SaveSpectrum = [&] {
    calls.push_back("save spectrum");
    return true;
  };
  hooks.SaveDetectorTable = [&](const TMcaSlot& slot) {
    calls.push_back("table " + slot.SerialNumber + " HV " + slot.Detectors[0].Text(detector_column::kHighVoltage));
    return Status::Success();
  };
  hooks.ShutdownAnalysers = [&](TWorkstation&, platform::Pacer&) {
    calls.push_back(std::filesystem::exists(ws.Paths.SettingsFile) ? "shutdown after settings" : "shutdown first");
  };
  prompts.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  ASSERT_TRUE(RunCloseSequence(ws, prompts, pacer, hooks));
  EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"Current spectrum has not been saved.  Save now?",
                                                       "Are you sure you want to close ZELK-II?"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"save spectrum", "stop", "table 200123 HV 850", "table 200456 HV 700",
                                             "shutdown after settings"}));
  EXPECT_EQ(pacer.waits, std::vector<int>{150});
  EXPECT_TRUE(ws.Closing);
}

// Offline, no close confirmation is asked. Both save questions are answered No; no detector table
// is written, but the settings file still is.
TEST_F(StartupTest, OfflineCloseAsksOnlyTheSaveQuestionsAndSkipsTheClosedSlot) {
  EnterOfflineMode(ws);
  ws.SpectrumNotSaved = true;
  ws.RoiSetNotSaved = true;
  int tables = 0;
  TCloseHooks hooks;
  hooks.SaveDetectorTable = [&](const TMcaSlot&) {
    ++tables;
    return Status::Success();
  };
  prompts.answers = {PromptAnswer::No, PromptAnswer::No};
  ASSERT_TRUE(RunCloseSequence(ws, prompts, pacer, hooks));
  EXPECT_EQ(prompts.Texts(), (std::vector<std::string>{"Current spectrum has not been saved.  Save now?",
                                                       "ROI set has not been saved.  Save now?"}));
  EXPECT_EQ(tables, 0);
  EXPECT_TRUE(std::filesystem::exists(ws.Paths.SettingsFile));
}

// A folder at the settings path makes the write fail. The sequence still completes, but shows one
// error prompt naming the file; the empty hooks object leaves every hook unset.
TEST_F(StartupTest, FailedSettingsWriteIsReportedNotTakenForSuccess) {
  EnterOfflineMode(ws);
  std::filesystem::create_directory(ws.Paths.SettingsFile);  // a folder where the file should go
  ASSERT_TRUE(RunCloseSequence(ws, prompts, pacer, {}));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].icon, platform::PromptIcon::Error);
  EXPECT_NE(prompts.shown[0].text.find("ZELK_II.ini"), std::string::npos) << prompts.shown[0].text;
}

}  // namespace
}  // namespace zelk::core
