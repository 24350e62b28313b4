// RadNet operation through the controller against a fake analyser that holds its own spectrum: the downloads
// of the acquisition timer and of every stop, the rate display, the saves of the acquisition modes and what
// happens when a save cannot be made.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "controller_rig.h"
#include "monitor/radnet_frame.h"

namespace zelk::workstation {
namespace {

using testing::RadNetFrame;
using testing::TFrameFields;

TFrameFields Held() {
  TFrameFields f;
  f.Counts = {{100, 7}, {2000, 1500}};
  f.CountingTimeMs = 59000;
  f.BetaTimeMs = 58000;
  f.BetaCounts = 1234;
  f.DoseRate = 85;
  f.Sensitivity = 3;
  f.MeasuredHv = 801;
  return f;
}

struct RadNetRig : Rig {
  explicit RadNetRig(const std::string& mode = "-RNCA", int refresh = 10)
      : Rig(1, {"-RNMODE", mode, "60", "-RNFP", "st1", "-DEBUG"}, {}, "ZELK-II MCA", {},
            [refresh](const std::filesystem::path& root) {
              std::ofstream(root / "RadNet.ini") << "[Values]\nRefreshInterval=" << refresh << "\n";
            }) {
    SetFrame(RadNetFrame(Held()));
    p.queue.RunPosted(); // the start 200 ms after the clear of start-up
  }
  void SetFrame(const std::string& frame) { Analyser(1).boxes[Device(1).string()].SpectrumFrame = frame; }
  std::filesystem::path Folder(const char* name) { return home.Path() / name; }
  std::vector<std::string> Files(const char* folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Acquisition updates while `more` holds (at most 300); the elapsed seconds of the updates that sent "Q"
  // outside a stop. A download's waits move the clock on, so the update after one counts more than a second.
  std::vector<int> Run(const std::function<bool()>& more) {
    std::vector<int> downloads;
    for (int i = 0; i < 300 && more(); ++i) {
      ForgetWire(1);
      Second();
      tickWire = Wire(1);
      stopped = tickWire.find("RRQ") != std::string::npos;
      if (!stopped && tickWire.find('Q') != std::string::npos)
        downloads.push_back(static_cast<int>(acquisition::DisplayedElapsedSeconds(ws())));
      wire += tickWire;
    }
    return downloads;
  }
  std::vector<int> UntilElapsed(long long seconds) {
    return Run([&] { return ctl->Acquisition().TimerRunning && acquisition::DisplayedElapsedSeconds(ws()) < seconds; });
  }
  // Until the update whose stop downloaded (the preset end).
  std::vector<int> UntilPresetEnd() {
    stopped = false;
    return Run([&] { return !stopped; });
  }
  std::string tickWire; // what the last update sent
  std::string wire;     // everything the updates sent
  bool stopped = false;
  bool Shown(std::string_view text) const {
    for (const auto& s : p.prompts.shown)
      if (s.text == text)
        return true;
    return false;
  }
  bool Logged(std::string_view line) const {
    return std::find(view.debug.begin(), view.debug.end(), line) != view.debug.end();
  }
};

TEST(RadNetSequence, DownloadsEveryIntervalThenAtTheStopSavesAndStartsTheNext) {
  RadNetRig rig;
  ASSERT_TRUE(rig.ctl->Acquisition().TimerRunning);
  ASSERT_TRUE(rig.ctl->Acquisition().Presets.TimeChecked);
  EXPECT_EQ(rig.UntilElapsed(10), std::vector<int>{10});
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.Counts[2000], 1500);
  EXPECT_EQ(rig.view.state.RadNetRate, "85 nSv/h,1234 S2N, HV = 801V");
  EXPECT_EQ(rig.view.state.RadNetLargeRate, "85 nSv/h");
  EXPECT_EQ(rig.view.state.Counts, "1,507 cnts");

  // The analyser counts on; the stop at 60 s sends "R" once more, downloads and saves, then clears ("Y") and
  // starts the next acquisition.
  TFrameFields later = Held();
  later.Counts[2000] = 9000;
  rig.SetFrame(RadNetFrame(later));
  EXPECT_EQ(rig.UntilPresetEnd(), (std::vector<int>{20, 30, 40, 50}));
  ASSERT_TRUE(rig.stopped);
  const std::string& wireAtStop = rig.tickWire;
  const auto stop = wireAtStop.find("RRQ");
  const auto clear = wireAtStop.find('Y', stop);
  ASSERT_NE(clear, std::string::npos) << testing::FakeAnalyser::Hex(wireAtStop);
  EXPECT_NE(wireAtStop.find('G', clear), std::string::npos) << "the next acquisition starts";
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);

  const auto files = rig.Files("RadNet_Gxxx");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(st1\d{12}\.U001)"))) << files[0];
  // The file holds the spectrum of the stop's download and the readings of the RadNet lines.
  core::TWorkstation target;
  target.Settings.Options.OfflineMode = true;
  auto loaded = usf::PrepareSpectrumLoad(target, 1, rig.Folder("RadNet_Gxxx") / files[0], {});
  ASSERT_TRUE(loaded) << loaded.Message();
  EXPECT_EQ(loaded.Value().Spectrum.Counts[2000], 9000);
  EXPECT_EQ(loaded.Value().Spectrum.Counts[100], 7);
  std::ifstream in(rig.Folder("RadNet_Gxxx") / files[0]);
  std::string mastLine;
  for (std::string line; std::getline(in, line);)
    if (line.find("Mast nSv/h") != std::string::npos)
      mastLine = line;
  EXPECT_NE(mastLine.find("85"), std::string::npos) << "the mast dose rate of the download: " << mastLine;

  // The next preset end takes the next free number.
  rig.UntilPresetEnd();
  EXPECT_EQ(rig.Files("RadNet_Gxxx").size(), 2u);
  EXPECT_TRUE(rig.p.prompts.shown.empty());
}

TEST(RadNetSequence, ASaveThatCannotBeMadeKeepsTheSpectrumAndDoesNotRestart) {
  const struct {
    const char* what;
    std::function<void(RadNetRig&)> prepare;
    std::string message; // empty: the write's own failure message
  } cases[] = {
      {"all 999 numbers taken",
       [](RadNetRig& rig) {
         for (int n = 1; n <= 999; ++n) {
           char name[16];
           std::snprintf(name, sizeof name, "g.U%03d", n);
           std::ofstream(rig.Folder("RadNet_Gxxx") / name) << "x";
         }
       },
       "Maximum quantity of Gxxx spectra has been reached; file cannot be automatically saved!"},
      {"the folder is gone and a file stands in its place",
       [](RadNetRig& rig) {
         std::filesystem::remove_all(rig.Folder("RadNet_Gxxx"));
         std::ofstream(rig.Folder("RadNet_Gxxx")) << "not a folder";
       },
       ""},
  };
  for (const auto& c : cases) {
    RadNetRig rig;
    c.prepare(rig);
    const auto filesBefore = std::distance(std::filesystem::directory_iterator(rig.home.Path()), {});
    rig.UntilPresetEnd();
    const std::string& wire = rig.wire;
    EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning) << c.what;
    EXPECT_EQ(wire.find('Y'), std::string::npos) << c.what << ": the analyser's spectrum was cleared";
    EXPECT_EQ(rig.ws().Slot(1).Spectrum.Counts[2000], 1500) << c.what;
    ASSERT_EQ(rig.p.prompts.shown.size(), 1u) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(rig.p.prompts.shown[0].text, c.message);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.home.Path()), {}), filesBefore) << c.what;
    if (c.message.empty())
      continue;
    EXPECT_EQ(rig.Files("RadNet_Gxxx").size(), 999u);
  }
}

TEST(RadNetSequence, AMalformedOrMissingReplyKeepsTheSpectrumAndIsLogged) {
  RadNetRig rig("-RNCA", 5);
  rig.UntilElapsed(5);
  ASSERT_EQ(rig.ws().Slot(1).Spectrum.Counts[2000], 1500);
  TFrameFields more = Held();
  more.Counts[2000] = 4000;
  rig.SetFrame(RadNetFrame(more) + "x");
  rig.UntilElapsed(10);
  EXPECT_TRUE(rig.Logged("Wrong spectrum size, 12317 vs. 12316"));
  rig.Analyser(1).boxes[rig.Device(1).string()].Unanswered = "Q";
  rig.UntilElapsed(15);
  EXPECT_TRUE(rig.Logged("Error: the analyser sent 0 of 12316 bytes within 5 seconds"));
  EXPECT_EQ(rig.ws().Slot(1).Spectrum.Counts[2000], 1500);
  EXPECT_EQ(rig.ws().Slot(1).WeightedTotal, 1507);
  EXPECT_TRUE(rig.ctl->Acquisition().TimerRunning);
}

TEST(RadNetSequence, SingleModeSavesWithItsMessageAndStaysStopped) {
  RadNetRig rig("-RNSA");
  rig.UntilPresetEnd();
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  const auto files = rig.Files("RadNet_GCAL");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(st1\d{12}\.UCAL)"))) << files[0];
  EXPECT_TRUE(rig.Shown("RadNet Single Acquisition has completed and been saved.  The application remains in "
                        "\"Single Acquisiton (GCAL)\" mode."));
}

TEST(RadNetSequence, TheExternalSaveStopsAndSavesWithoutRestarting) {
  RadNetRig rig;
  rig.UntilElapsed(3);
  rig.ForgetWire(1);
  EXPECT_EQ(rig.ctl->ExternalCommand("T"), 'T');
  rig.p.queue.RunPosted();
  EXPECT_FALSE(rig.ctl->Acquisition().TimerRunning);
  EXPECT_EQ(rig.Files("RadNet_Gxxx").size(), 1u);
  EXPECT_EQ(rig.Wire(1).find('Y'), std::string::npos);
  EXPECT_EQ(rig.Wire(1).find('G'), std::string::npos);
}

TEST(RadNetSequence, TheRefreshRateChoiceIsWrittenAtOnce) {
  RadNetRig rig;
  rig.ctl->SetRadNetRefreshInterval(30);
  std::ifstream in(rig.home.Path() / "RadNet.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("RefreshInterval=30"), std::string::npos) << text;
  // Downloads now every 30 s only.
  EXPECT_EQ(rig.UntilElapsed(40), std::vector<int>{30});
}

} // namespace
} // namespace zelk::workstation
