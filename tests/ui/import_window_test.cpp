// "Import N42 File..." from the main window with the real converter beside the workstation: the chosen file is
// converted by Nuxport and its spectrum, with the calibration points of the file, lands in MCA #1.
#include <QAction>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numeric>
#include <sstream>

#include "platform/data_root.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk::workstation::ui {
namespace {

namespace fs = std::filesystem;
namespace col = core::detector_column;

QAction* ImportEntry(QWidget& window) {
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text() == "Import N42 File...")
      return a;
  return nullptr;
}

// The processes this test program started (the converter while the workstation waits for it).
std::vector<pid_t> Children() {
  std::vector<pid_t> pids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;)
      pids.push_back(pid);
  }
  return pids;
}

// Field 1 of each line of a USF file: the channel counts.
std::vector<double> CountsOf(const fs::path& usf) {
  std::ifstream in(usf, std::ios::binary);
  std::vector<double> counts;
  for (std::string line; std::getline(in, line);)
    counts.push_back(std::stod(line.substr(0, line.find(','))));
  return counts;
}

TEST(ImportWindowTest, TheConverterBesideTheWorkstationTurnsTheChosenFileIntoTheFirstAnalysersSpectrum) {
  testing::TestApplication();
  if (!fs::exists(platform::ProgramDirectory() / "Nuxport"))
    GTEST_SKIP() << "Nuxport is not built beside the tests";
  testing::TempFolder home;
  testing::FakePlatform fake;
  auto window = std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));

  // A name with blanks and a quote, as operators name their files.
  const fs::path n42 = home.Path() / "Spectra" / "site 4 'north'.n42";
  fs::copy_file(fs::path(ZELK_TEST_DATA_DIR) / "n42" / "handheld_1024.n42", n42);
  fake.prompts.files = {n42.string()};
  QAction* import = ImportEntry(*window);
  ASSERT_NE(import, nullptr);
  import->trigger();

  for (const auto& shown : fake.prompts.shown)
    ADD_FAILURE() << "message: " << shown.text;
  const fs::path usf = n42.string() + ".usf";
  ASSERT_TRUE(fs::exists(usf));
  const std::vector<double> written = CountsOf(usf);
  const core::TMcaSlot& slot = window->Workstation().Slot(1);
  ASSERT_EQ(slot.Spectrum.ChannelCount, 1024);
  ASSERT_EQ(written.size(), 1024u);
  for (int c = 1; c < 1024; ++c)
    ASSERT_EQ(slot.Spectrum.Counts[c], written[c]) << "channel " << c;
  EXPECT_GT(std::accumulate(written.begin(), written.end(), 0.0), 0);
  const core::TDetector* detector = core::DetectorRowOf(slot);
  ASSERT_NE(detector, nullptr);
  EXPECT_EQ(detector->Text(col::kFirstCalibrationChannel), "50");
  EXPECT_EQ(detector->Text(col::kFirstCalibrationChannel + 1), "150");
  EXPECT_EQ(detector->Text(col::kFirstCalibrationChannel + 2), "250");
  EXPECT_TRUE(import->isEnabled()) << "the entry is back once the converter has ended";
}

// A file the converter cannot read: its window stays open with the reason until its operator closes it (here the
// converter is ended instead); the workstation then says so and loads nothing, not even an older output beside it.
TEST(ImportWindowTest, AFileTheConverterCannotReadLoadsNothingNotEvenAnOlderOutput) {
  testing::TestApplication();
  if (!fs::exists(platform::ProgramDirectory() / "Nuxport"))
    GTEST_SKIP() << "Nuxport is not built beside the tests";
  testing::TempFolder home;
  testing::FakePlatform fake;
  auto window = std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));

  const fs::path n42 = home.Path() / "a.n42";
  std::ofstream(n42) << "<N42InstrumentData><Measurement><Spectrum>";
  const fs::path old = home.Path() / "a.n42.usf";
  fs::copy_file(fs::path(ZELK_TEST_DATA_DIR) / "usf" / "converter_1024.usf", old);
  const auto oldTime = fs::last_write_time(old);
  fake.prompts.files = {n42.string()};

  int ended = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (pid_t pid : Children())
      if (::kill(pid, SIGTERM) == 0)
        ++ended;
  });
  closer.start(1500);
  ImportEntry(*window)->trigger();
  closer.stop();

  ASSERT_EQ(fake.prompts.shown.size(), 1u);
  EXPECT_EQ(fake.prompts.shown[0].text, "Unable to complete the conversion");
  EXPECT_EQ(fs::last_write_time(old), oldTime) << "the converter wrote nothing";
  const core::TMcaSlot& slot = window->Workstation().Slot(1);
  EXPECT_EQ(std::accumulate(slot.Spectrum.Counts.begin(), slot.Spectrum.Counts.end(), 0.0), 0);
  EXPECT_GE(ended, 1) << "the converter was still open, showing why";
}

} // namespace
} // namespace zelk::workstation::ui
