// The command line as the program takes it at start-up: each problem reported in its own message,
// start-up going on, and the options taking effect.
#include <gtest/gtest.h>

#include "workstation/ui/main_window.h"
#include "support/fakes.h"
#include "ui_test_support.h"

namespace zelk::workstation::ui {
using namespace core;
using core::ui::TSpectrumChart;
namespace {

using platform::PromptAnswer;

TEST(CommandLineAtStartUp, EdgeCasesReportTheirMessagesAndStartUpGoesOn) {
  testing::TestApplication();
  const std::string notFound = "ZELK-II Not Found.  Open in Offline Mode?";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> messages;  // in order, the offline question included when asked
    std::string caption;
  } cases[] = {
      // A port that is not a number: reported, then the search runs (and finds nothing here).
      {{"-COM", "abc"}, {"Invalid Com Port number for -COM flag!", notFound}, "ZELK-II MCA (Offline)"},
      {{"-Offline", "-rnca", "600"}, {}, "ZELK-II MCA: Continuous Acquisition"},
      {{"-Offline", "-RNFP", "a/b"},
       {"Invalid Filename Prefix for -RNFP Flag (a/b).  Cannot contain characters ?|:*?\"<>|#."},
       "ZELK-II MCA (Offline)"},
      {{"-Offline", "-RNFP", "a\tb"}, {}, "ZELK-II MCA (Offline)"},
      // A file argument puts the program offline without asking for an analyser.
      {{"notes.txt"}, {"Unrecognized file type: \"\", notes.txt"}, "ZELK-II MCA (Offline)"},
      {{"-Offline", "-Bogus", "-SIZE", "800"},
       {"Unrecognized command line switch: \"-Bogus\"", "Error setting form size with -SIZE flag!"},
       "ZELK-II MCA (Offline)"},
      {{"-Offline", "-POS", "10", "x1"}, {"'x1' is not a valid integer value"}, "ZELK-II MCA (Offline)"},
  };
  for (const auto& c : cases) {
    testing::TempFolder home;
    testing::FakePlatform fake;
    auto& prompts = fake.prompts;
    prompts.answers = {PromptAnswer::Yes};
    TfrmZELKMCA window({prompts, fake.pacer, fake.sound});
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", c.args, home.Path())) << joined;
    EXPECT_EQ(prompts.Texts(), c.messages) << joined;
    EXPECT_EQ(window.windowTitle().toStdString(), c.caption) << joined;
    window.close();
  }
}

TEST(CommandLineAtStartUp, RadNetAcquisitionSwitchSetsAndChecksTheRealTimePreset) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::FakePlatform fake;
  TfrmZELKMCA window({fake.prompts, fake.pacer, fake.sound});
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline", "-RNSA", "1200", "-rnca", "600"}, home.Path()));
  const auto& ws = window.Workstation();
  EXPECT_EQ(ws.Settings.Options.RadNetAcqMode, TRadNetAcqMode::Continuous);
  EXPECT_EQ(ws.Settings.Values.PreSetRealTime, 600);
  EXPECT_TRUE(ws.Settings.Values.PreSetRealTimeChecked);
  window.close();
}

}  // namespace
}  // namespace zelk::workstation::ui
