// The monitoring edition unattended: the weather station's port opened at start, its sentences read, and each
// preset end saving the spectrum with the position and weather at its start and end, then counting again.
#include <gtest/gtest.h>

#include <algorithm>

#include "controller_rig.h"
#include "files/atomic_file.h"
#include "files/usf/usf_file.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSentences =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
    "$WIMDA,29.7544,I,1.0076,B,35.5,C,,C,42.1,,20.6,C,116.4,T,107.7,M,1.2,N,0.6,M*25\r\n";

testing::FakeAnalyser* MetLink(Rig& rig) {
  for (auto* link : rig.analysers)
    if (std::find(link->opened.begin(), link->opened.end(), rig.Device(5).string()) != link->opened.end())
      return link;
  return nullptr;
}

struct MonitoringRig : Rig {
  MonitoringRig()
      : Rig(5, {}, {}, "KOVA KOPTA",
            "AutoConnectMet=1\nLastMetStationPortNum=COM5\nAutoStart=1\nPeakID1=1\nLibID1=0\nSaveSpec1=1\n"
            "SaveAlways1=1\n") {}
  // Three seconds of counting at a 3 s preset: the preset end runs the cycle.
  void CountToPresetEnd(int eventsPerSecond) {
    for (int s = 0; s < 3 && ctl->ViewState().Acquiring; ++s) {
      Analyser(1).Stream(Events(eventsPerSecond, 300));
      Second();
    }
  }
  std::vector<fs::path> Saved() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(const_cast<MonitoringRig*>(this)->ws().Paths.Spectra))
      if (e.path().extension() == ".usf")
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST(MonitoringCycleTest, EachPresetEndSavesBothWeatherCapturesAndCountsAgain) {
  MonitoringRig rig;
  ASSERT_TRUE(rig.ctl->MetPortOpen()) << ::testing::PrintToString(rig.p.prompts.Texts());
  EXPECT_EQ(rig.ctl->MetPortCaption(), "Close COM Port to Met Station");
  auto* met = MetLink(rig);
  ASSERT_NE(met, nullptr);
  EXPECT_EQ(met->baud, 4800);
  rig.ctl->SetPresets({true, 3, false, 1});
  rig.p.queue.RunPosted(1); // the automatic start
  ASSERT_TRUE(rig.ctl->ViewState().Acquiring);

  met->Stream(kSentences);
  rig.ctl->PollMetStation();
  EXPECT_EQ(rig.ctl->MetReceiver().Readings().UtcText, "123519");
  EXPECT_DOUBLE_EQ(rig.ctl->MetReceiver().Readings().AirTemperature, 35.5);

  rig.CountToPresetEnd(50);
  // Saved, cleared and counting again; the next acquisition starts where this one ended.
  ASSERT_EQ(rig.Saved().size(), 1u) << ::testing::PrintToString(rig.p.prompts.Texts());
  EXPECT_TRUE(rig.ctl->ViewState().Acquiring);
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 0);
  // The peak search's lines in the message list.
  const auto& debug = rig.view.debug;
  const auto time = std::find(debug.begin(), debug.end(), "Acquisition time = 3 sec");
  ASSERT_NE(time, debug.end());
  ASSERT_NE(time + 1, debug.end());
  EXPECT_EQ((time + 1)->rfind("Num peaks = ", 0), 0u) << *(time + 1);
  const auto& captures = rig.ctl->MetCaptures();
  EXPECT_EQ(captures.EndMetCapture[0], "123519");
  EXPECT_EQ(captures.StartMetCapture, captures.EndMetCapture);

  const auto bytes = files::ReadWholeFile(rig.Saved()[0]);
  ASSERT_TRUE(bytes.Ok());
  const files::TextTable table = usf::ReadSpectrumTable(bytes.Value());
  EXPECT_EQ(table.Cell(1, 86), "Start UTC");
  EXPECT_EQ(table.Cell(2, 86), "?"); // the automatic start came before the first sentence
  EXPECT_EQ(table.Cell(1, 104), "End UTC");
  for (int k = 0; k < usf::line::kWeatherBlockLength; ++k)
    EXPECT_EQ(table.Cell(2, 104 + k), captures.EndMetCapture[static_cast<std::size_t>(k)]) << k;
  EXPECT_EQ(table.Cell(0, 300), "150.0000"); // 3 s x 50 events, the counts of the saved acquisition

  // The second file starts with the first one's end.
  rig.p.clock.Advance(1000); // another second in the name
  rig.CountToPresetEnd(10);
  ASSERT_EQ(rig.Saved().size(), 2u);
  const files::TextTable second = usf::ReadSpectrumTable(files::ReadWholeFile(rig.Saved()[1]).Value());
  EXPECT_EQ(second.Cell(2, 86), "123519");
}

TEST(MonitoringCycleTest, AFailedSaveKeepsTheSpectrumAndDoesNotRestart) {
  MonitoringRig rig;
  rig.ctl->SetPresets({true, 3, false, 1});
  rig.p.queue.RunPosted(1);
  // The spectra folder cannot take the file.
  fs::remove_all(rig.ws().Paths.Spectra);
  std::ofstream(rig.ws().Paths.Spectra) << "not a folder";
  rig.CountToPresetEnd(40);
  EXPECT_FALSE(rig.ctl->ViewState().Acquiring);
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 120);
  const auto texts = rig.p.prompts.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("The acquisition was not restarted."), std::string::npos) << texts.back();
}

TEST(MonitoringCycleTest, APortThatCannotBeOpenedAtStartSaysSoAndByHandNamesThePort) {
  Rig rig(1, {}, {}, "KOVA KOPTA", "AutoConnectMet=1\nLastMetStationPortNum=COM7\n");
  EXPECT_FALSE(rig.ctl->MetPortOpen());
  rig.p.prompts.shown.clear();
  EXPECT_FALSE(rig.ctl->OpenMetStation("COM7", true));
  EXPECT_EQ(rig.p.prompts.Texts(),
            std::vector<std::string>{"Unable to automatically open Meterological Station. Please open manually."});
  rig.p.prompts.shown.clear();
  EXPECT_FALSE(rig.ctl->OpenMetStation("COM7", false));
  ASSERT_EQ(rig.p.prompts.Texts().size(), 1u);
  EXPECT_EQ(rig.p.prompts.Texts()[0].rfind("Unable to open Meterological Station on COM7", 0), 0u);
}

} // namespace
} // namespace zelk::workstation
