// Spectrum files through the main window, offline, driven like an operator: a file loaded from the
// file dialog and from the command line, saved again, a refused file that changes nothing, and the
// refusal to save an empty spectrum.
#include <QAction>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "workstation/ui/main_window.h"
#include "ui_test_support.h"

namespace zelk::workstation::ui {
using namespace core;
using core::ui::TSpectrumChart;
namespace {

// The spectrum files these tests load, taken from the test data folder.
const std::filesystem::path kFixtures = std::filesystem::path(ZELK_TEST_DATA_DIR) / "usf";

// Each test starts its own main window in a temporary home folder, with scripted prompts answering
// every message and file dialog.
class SpectrumFileWindowTest : public ::testing::Test {
protected:
  void SetUp() override { testing::TestApplication(); }
  // EXPECT rather than ASSERT lets the window be returned even if start-up fails, so the test goes
  // on and reports what follows.
  std::unique_ptr<TfrmZELKMCA> Start(std::vector<std::string> args = {"-Offline"}) {
    auto window = std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
    EXPECT_TRUE(window->FormCreate("ZELK-II MCA", args, home.Path()));
    return window;
  }
  static QString Label(QWidget& window, const char* name) {
    auto* label = window.findChild<QLabel*>(name);
    return label ? label->text() : QString("<none>");
  }

  testing::TempFolder home;
  testing::FakePlatform fake;
};

// The axis entries follow the calibration a loaded file brings: the energy units become available and the
// operator can go to channels and back.
TEST_F(SpectrumFileWindowTest, ACalibratedFileOpensTheEnergyAxisBothWays) {
  auto window = Start();
  // Finds a menu action by its exact text; a missing action is reported as a failure and returned
  // as null, which the assertion below stops at.
  const auto action = [&](const char* text) {
    for (QAction* a : window->findChildren<QAction*>())
      if (a->text() == text)
        return a;
    ADD_FAILURE() << text;
    return static_cast<QAction*>(nullptr);
  };
  QAction* channels = action("Show X Axis as Channels");
  QAction* keV = action("Show X Axis as Energy (keV)");
  ASSERT_TRUE(channels && keV);
  EXPECT_FALSE(keV->isEnabled()) << "no calibration yet";
  EXPECT_TRUE(channels->isChecked());

  // Loading a file with its own calibration into slot 1 is what enables the energy entries.
  ASSERT_TRUE(window->LoadSpectrumInto(1, kFixtures / "converter_1024.usf"));
  EXPECT_TRUE(keV->isEnabled()) << "the file's calibration opens the energy axis";
  channels->trigger();
  EXPECT_TRUE(channels->isChecked());
  EXPECT_TRUE(keV->isEnabled()) << "and the way back";
  keV->trigger();
  EXPECT_TRUE(keV->isChecked());
  EXPECT_FALSE(channels->isChecked());
}

TEST_F(SpectrumFileWindowTest, LoadFromTheDialogThenSaveWritesTheSameCounts) {
  auto window = Start();
  const auto source = kFixtures / "converter_1024.usf";
  // The queued path is the scripted answer to the file dialog that the load opens.
  fake.prompts.files = {source.string()};
  window->LoadSpectrumClick(1);
  ASSERT_EQ(fake.prompts.fileRequests.size(), 1u);
  EXPECT_EQ(fake.prompts.fileRequests[0].Title, "Load Spectrum to Live");
  EXPECT_FALSE(fake.prompts.fileRequests[0].Save);
  EXPECT_TRUE(fake.prompts.shown.empty()) << fake.prompts.shown.front().text;
  EXPECT_EQ(Label(*window, "lblIndicator"), "Spectrum Loaded");
  EXPECT_EQ(Label(*window, "lblSpectrumFile").toStdString(), source.string());
  const auto& slot = window->Workstation().Slot(1);
  EXPECT_EQ(slot.Spectrum.ChannelCount, 1024);
  EXPECT_EQ(slot.Spectrum.Counts[0], 0) << "channel 0 is never read";
  EXPECT_GT(TotalCounts(slot.Spectrum), 0);

  // The save goes into the Spectra folder under the temporary home.
  const auto saved = home.Path() / "Spectra" / "again.usf";
  fake.prompts.files = {saved.string()};
  EXPECT_TRUE(window->SaveSpectrumClick());
  EXPECT_EQ(fake.prompts.fileRequests.back().Title, "Save Spectrum");
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(window->SpectrumFiles().CurrentFile, saved.string());

  // The saved file loads back to the same counts.
  const std::vector<double> before(slot.Spectrum.Counts.begin(), slot.Spectrum.Counts.end());
  fake.prompts.files = {saved.string()};
  window->LoadSpectrumClick(1);
  EXPECT_EQ(std::vector<double>(slot.Spectrum.Counts.begin(), slot.Spectrum.Counts.end()), before);
  window->close();
}

TEST_F(SpectrumFileWindowTest, ARefusedFileChangesNothing) {
  auto window = Start();
  // A good 256-channel file is loaded first, so there are counts and a file name that the refused
  // load must leave alone.
  fake.prompts.files = {(kFixtures / "golden_256_labelled.usf").string()};
  window->LoadSpectrumClick(1);
  const auto& slot = window->Workstation().Slot(1);
  const std::vector<double> before(slot.Spectrum.Counts.begin(), slot.Spectrum.Counts.end());
  const QString fileBefore = Label(*window, "lblSpectrumFile");

  // The same file claiming 8192 channels.
  std::ifstream in(kFixtures / "golden_256_labelled.usf", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  const std::string line = ",Number of Channels:,256\r\n";
  const auto at = bytes.find(line);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, line.size(), ",Number of Channels:,8192\r\n");
  const auto bad = home.Path() / "bad.usf";
  std::ofstream(bad, std::ios::binary) << bytes;

  fake.prompts.shown.clear();
  fake.prompts.files = {bad.string()};
  window->LoadSpectrumClick(1);
  // The refusal shows exactly one message, and that message names the bad channel count.
  ASSERT_EQ(fake.prompts.shown.size(), 1u);
  EXPECT_NE(fake.prompts.shown[0].text.find("8192"), std::string::npos) << fake.prompts.shown[0].text;
  EXPECT_EQ(std::vector<double>(slot.Spectrum.Counts.begin(), slot.Spectrum.Counts.end()), before);
  EXPECT_EQ(Label(*window, "lblSpectrumFile"), fileBefore);
  window->close();
}

TEST_F(SpectrumFileWindowTest, AFileOnTheCommandLineIsLoadedOfflineAtStartUp) {
  const auto source = kFixtures / "converter_1024.usf";
  // The only argument is the file, with no "-Offline", yet the workstation still comes up offline
  // and loads it.
  auto window = Start({source.string()});
  EXPECT_TRUE(window->Workstation().Offline());
  EXPECT_EQ(Label(*window, "lblIndicator"), "Spectrum Loaded");
  EXPECT_EQ(window->SpectrumFiles().CurrentFile, source.string());
  window->close();
}

TEST_F(SpectrumFileWindowTest, AnEmptySpectrumIsNotSaved) {
  auto window = Start();
  // A fresh window's spectrum is empty, so the save is refused with a message before any file
  // dialog opens.
  EXPECT_FALSE(window->SaveSpectrumClick());
  EXPECT_EQ(fake.prompts.Texts(), std::vector<std::string>{"Cannot save spectrum unless it contains data!"});
  EXPECT_TRUE(fake.prompts.fileRequests.empty());
  window->close();
}

} // namespace
} // namespace zelk::workstation::ui
