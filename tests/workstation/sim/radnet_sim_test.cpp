// RadNet continuous acquisition against the real simulator in its RadNet mode: the analyser keeps the
// spectrum, the workstation downloads it at every stop and saves one file per preset acquisition, numbered in
// a row. Each file must hold exactly what the simulator held when it answered that stop's download.
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <map>
#include <regex>

#include "controller_rig.h"
#include "files/usf/usf_file.h"
#include "online_window.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "sim_workstation.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk {
namespace {

// The simulator's tally lines "held,<download>,<channel>,<count>".
std::map<int, std::map<int, double>> HeldDownloads(const std::filesystem::path& tally) {
  std::map<int, std::map<int, double>> held;
  std::ifstream in(tally);
  static const std::regex kLine(R"(held,(\d+),(\d+),(\d+))");
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, kLine))
      held[std::stoi(m[1])][std::stoi(m[2])] = std::stod(m[3]);
  return held;
}

TEST(RadNetSimTest, ContinuousAcquisitionsAreSavedInARowEachAsTheAnalyserHeldIt) {
  testing::TestApplication();
  testing::TempFolder home;
  const auto tally = home.Path() / "sim-tally.txt";
  testing::LinkedSim sim(home.Path(), 1,
                         {"--radnet", "--beta-counts", "1234", "--mast-dose", "85", "--mast-sensitivity", "3",
                          "--rate", "400", "--tally", tally.string(),
                          // Above the threshold at the start-up settings of a fresh data folder (600 V, coarse code 0).
                          "--single-line", "3000"});
  testing::QtController qt;
  auto& ctl = qt.ctl;
  auto& prompts = qt.prompts;
  auto& view = qt.view;
  ASSERT_TRUE(ctl.ChooseEdition("ZELK-II MCA"));
  // Three-second acquisitions: the default refresh interval (5 s) leaves the downloads to the stops.
  ctl.ApplyCommandLine({"-RNMODE", "-RNCA", "3", "-RNFP", "st1"});
  ASSERT_TRUE(ctl.StartUp(home.Path(), home.Path()));
  ctl.StartUpFinished();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";
  EXPECT_EQ(ctl.Workstation().Slot(1).SerialNumber, "RadNet");

  const auto folder = home.Path() / "RadNet_Gxxx";
  const auto saved = [&] {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.extension().string() < b.extension().string(); });
    return files;
  };
  for (int waited = 0; waited < 40000 && saved().size() < 3; waited += 250)
    testing::Serve(250);
  ASSERT_TRUE(ctl.RequestClose(workstation::TCloseMode::WithoutQuestions));
  // The tally is written when the simulator ends.
  kill(sim.process.Pid, SIGTERM);
  int status = 0;
  ASSERT_TRUE(sim::test::WaitExit(sim.process.Pid, std::chrono::milliseconds(5000), status));
  sim.process.Pid = -1;

  const auto files = saved();
  ASSERT_GE(files.size(), 3u);
  const auto held = HeldDownloads(tally);
  ASSERT_GE(held.size(), 3u) << "the simulator answered fewer downloads than files were saved; its tally:\n"
                             << sim::test::ReadFile(tally).substr(0, 400) << "\ndebug lines: " << view.debug.size();
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string name = files[k].filename().string();
    char number[8];
    std::snprintf(number, sizeof number, ".U%03zu", k + 1);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(st1\d{12})" + std::string("\\") + number))) << name;
    core::TWorkstation target;
    target.Settings.Options.OfflineMode = true;
    auto loaded = usf::PrepareSpectrumLoad(target, 1, files[k], {});
    ASSERT_TRUE(loaded) << loaded.Message();
    const auto& counts = loaded.Value().Spectrum.Counts;
    const auto& expected = held.at(static_cast<int>(k) + 1);
    double total = 0;
    int differing = 0;
    for (int c = 0; c < 4096; ++c) {
      const auto it = expected.find(c);
      const double want = it == expected.end() ? 0.0 : it->second;
      differing += counts[static_cast<std::size_t>(c)] != want ? 1 : 0;
      total += counts[static_cast<std::size_t>(c)];
    }
    EXPECT_EQ(differing, 0) << name << " differs from download " << k + 1;
    EXPECT_GT(total, 100) << name << ": the simulator counted into its held spectrum";
  }
  EXPECT_TRUE(prompts.shown.empty());
}

} // namespace
} // namespace zelk
