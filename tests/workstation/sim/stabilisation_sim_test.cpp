// Background gain stabilisation against the real simulator, whose gain rises by 2 % over 600 simulated
// seconds (120 s at five times real speed): with "AutoStab" and the target on the peak as it stood at the
// start, the fine gain the workstation steps must keep (position + 1) x the simulator's gain factor within 1 %
// of its start at every test, while the simulator's own factor drifts the full 2 %.
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "controller_rig.h"
#include "files/number_format.h"
#include "online_window.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "sim_workstation.h"
#include "sim_source_support.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk {
namespace {

std::map<std::string, std::string> ReadState(const std::filesystem::path& path) {
  std::map<std::string, std::string> state;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (const auto eq = line.find('='); eq != std::string::npos)
      state[line.substr(0, eq)] = line.substr(eq + 1);
  return state;
}

double StateNumber(const std::map<std::string, std::string>& state, const char* key) {
  const auto it = state.find(key);
  return it == state.end() ? -1 : files::ParseReal(it->second).value_or(-1);
}

TEST(StabilisationSimTest, AutoStabKeepsTheCs137PeakWithinOnePercentWhileTheGainDriftsTwo) {
  testing::TestApplication();
  testing::TempFolder home;
  const auto statePath = home.Path() / "sim-state.txt";
  testing::LinkedSim sim(home.Path(), 1,
                         {"--detector", "nai", "--single-line", "661.657", "--rate", "2000", "--gain-schedule",
                          "0:1,600:1.02", "--speed", "5", "--state", statePath.string()});
  testing::QtController qt;
  auto& ctl = qt.ctl;
  auto& prompts = qt.prompts;
  ASSERT_TRUE(ctl.ChooseEdition("ZELK-II MCA"));
  ctl.ApplyCommandLine({});
  prompts.answers = {platform::PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
  ASSERT_TRUE(ctl.StartUp(home.Path(), home.Path()));
  ctl.StartUpFinished();
  ASSERT_NE(ctl.LinkFor(1), nullptr) << "the simulator was not found";
  // Coarse gain 125 at fine 127: the line well inside the spectrum, one fine step 0.8 %.
  auto values = device::PanelValuesOf(ctl.Workstation().Slot(1).Settings);
  values.CoarseGainCode = 4;
  values.FineGainPosition = 127;
  values.Pending.CoarseGain = true;
  ASSERT_TRUE(ctl.RunHardwareOperation(device::THardwareOperation::SetCoarseGain, values));
  testing::Serve(1500); // the HV settles

  // Where the peak is now: a short count.
  ASSERT_TRUE(ctl.Clear());
  ASSERT_TRUE(ctl.Start());
  testing::Serve(4000);
  ASSERT_TRUE(ctl.Stop());
  const auto& spectrum = ctl.Workstation().Slot(1).Spectrum;
  const auto top = std::max_element(spectrum.Counts.begin(), spectrum.Counts.begin() + spectrum.ChannelCount);
  // The peak is wide (7 % FWHM, some 150 channels): its centroid over +-150 channels of the highest channel, not
  // the highest channel itself, which the noise of a short count moves by several channels.
  const int highest = static_cast<int>(top - spectrum.Counts.begin());
  double sum = 0, moment = 0;
  for (int c = std::max(0, highest - 150); c <= std::min(spectrum.ChannelCount - 1, highest + 150); ++c) {
    sum += spectrum.Counts[static_cast<std::size_t>(c)];
    moment += c * spectrum.Counts[static_cast<std::size_t>(c)];
  }
  ASSERT_GT(sum, 0);
  const double target = moment / sum;
  ASSERT_GT(target, 500);
  ASSERT_LT(target, 3900);
  auto start = ReadState(statePath);
  const double startProduct = (StateNumber(start, "fine_gain") + 1) * StateNumber(start, "gain_factor");
  ASSERT_GT(startProduct, 0);

  ASSERT_TRUE(ctl.SetGainStabSettings({true, static_cast<int>(std::lround(target)), 50, 5000, 2}));
  ASSERT_TRUE(ctl.Clear());
  ASSERT_TRUE(ctl.Start());
  long long tests = 0;
  double worst = 0, lastFactor = 0;
  for (int waited = 0; waited < 150000 && lastFactor < 1.0199; waited += 100) {
    testing::Serve(100);
    if (ctl.StabStats().TestCount == tests)
      continue;
    tests = ctl.StabStats().TestCount;
    testing::Serve(300); // the state file follows the fine gain sent
    auto state = ReadState(statePath);
    lastFactor = StateNumber(state, "gain_factor");
    const double product = (StateNumber(state, "fine_gain") + 1) * lastFactor;
    worst = std::max(worst, std::abs(product / startProduct - 1));
    std::printf("  test %lld: fine %s, factor %s, off %.3f %%\n", tests, state["fine_gain"].c_str(),
                state["gain_factor"].c_str(), (product / startProduct - 1) * 100);
  }
  ASSERT_TRUE(ctl.Stop());
  EXPECT_GE(lastFactor, 1.0199) << "the simulator's gain rose the full 2 %";
  EXPECT_GE(tests, 10);
  EXPECT_GE(ctl.StabStats().AdjustmentCount, 2) << "two steps of 0.8 % make up the 2 %";
  EXPECT_LT(worst, 0.01);
  ASSERT_TRUE(ctl.RequestClose(workstation::TCloseMode::WithoutQuestions));
}

} // namespace
} // namespace zelk
