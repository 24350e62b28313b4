// Scripts and sequential spectra in the main window against real simulators: a script counts four analysers
// to their preset, saves, loads an ROI set and writes every analyser's report and count record, each equal to
// its simulator's tally; a stop by hand ends the wait with its message; a series of three spectra of a steady
// source gives three equal totals that add up to the simulator's tally, and "Stop!" or closing during its gap starts nothing.
#include <QCoreApplication>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "acquisition/ui/sequence_window.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "online_window.h"
#include "roi/roi_set.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using testing::LinkedSim;

// 0.5 keV per channel on slot 1; ROI 1 "Low" over 100 .. 500 keV (channels 200 .. 1000), ROI 2 "High" over
// 900 .. 1400 keV (channels 1800 .. 2800).
void CalibrateAndWriteRoiSet(workstation::TWorkstationController& ctl) {
  analysis::TCalibrationSlots points{};
  points[0] = {"100", "200"};
  points[1] = {"500", "1000"};
  ctl.OpenEnergyCalibration();
  ASSERT_TRUE(ctl.PerformEnergyCalibration(points, false));
  ctl.EndEnergyCalibration(points);
  roi::TRoiSet set;
  set.Rois[0].Name = "Low";
  set.Rois[0].StartKeV = "100";
  set.Rois[0].EndKeV = "500";
  set.Rois[1].Name = "High";
  set.Rois[1].StartKeV = "900";
  set.Rois[1].EndKeV = "1400";
  ASSERT_TRUE(roi::WriteRoiSetFile(ctl.Workstation().Paths.CalFiles / "sim.roi", set));
  auto options = ctl.RoiAnalysisOptions();
  options.Compensated = false;
  ctl.SetRoiAnalysisOptions(options);
}

std::int64_t TallyOver(const testing::Tally& tally, int from, int to) {
  std::int64_t sum = 0;
  for (const auto& [channel, counts] : tally.channels)
    if (channel >= from && channel <= to)
      sum += counts.second; // dead-time corrected: the pulses
  return sum;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ScriptSimTest, AScriptCountsFourAnalysersAndWritesTheirReportsAndRecords) {
  testing::TestApplication();
  testing::TempFolder home;
  std::vector<std::unique_ptr<LinkedSim>> sims;
  for (int k = 1; k <= 4; ++k)
    sims.push_back(std::make_unique<LinkedSim>(
        home.Path(), k,
        std::vector<std::string>{"--serial", "20060" + std::to_string(k), "--rate", "600", "--quiet-after-seconds",
                                 "8", "--tally", (home.Path() / ("tally" + std::to_string(k))).string()}));
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Quad"}, home.Path()));
  window.show();
  for (int n = 2; n <= 4; ++n) {
    op.prompts.answers = {platform::PromptAnswer::No};
    window.OpenAnalyserSlotClick(n);
    ASSERT_TRUE(window.Workstation().Slot(n).IsOpen) << n;
  }
  auto& ctl = window.Controller();
  CalibrateAndWriteRoiSet(ctl);
  const fs::path script = home.Path() / "Scripts" / "four.txt";
  ASSERT_TRUE(files::WriteFileAtomically(script, "CLEARSPECTRUM\r\n"
                                                 "SETACQUISITIONTIME 10   # seconds\r\n"
                                                 "BEGINACQUISITION\r\n"
                                                 "SPECTRUMSAVEPATH \"run\"\r\n"
                                                 "SAVESPECTRUM\r\n"
                                                 "LOADROIFILE \"CalFiles\\sim.roi\"\r\n"
                                                 "REPORTSAVEPATH \"out/\"\r\n"
                                                 "GENERATEROIREPORT\r\n"
                                                 "GENERATERTCAREPORT\r\n"));
  op.prompts.shown.clear();
  ASSERT_TRUE(ctl.RunScript(script)) << ::testing::PrintToString(op.prompts.Texts());
  EXPECT_TRUE(op.prompts.Texts().empty()) << ::testing::PrintToString(op.prompts.Texts());

  // The spectrum file holds slot 1's counts: every pulse its simulator counted.
  const auto saved = FilesIn(home.Path() / "run");
  ASSERT_EQ(saved.size(), 1u);
  const auto text = files::ReadWholeFile(saved[0]);
  ASSERT_TRUE(text);
  std::istringstream lines(text.Value());
  std::string line;
  double fileTotal = 0;
  for (int c = 0; c < window.Workstation().Slot(1).Spectrum.ChannelCount && std::getline(lines, line); ++c)
    fileTotal += files::ParseReal(line.substr(0, line.find(','))).value_or(0);
  EXPECT_DOUBLE_EQ(fileTotal, core::TotalCounts(window.Workstation().Slot(1).Spectrum));
  EXPECT_NEAR(fileTotal, TallyOver(testing::RequestTally(*sims[0], home.Path() / "tally1"), 0, 4095), 0.5);

  // One report and one record per analyser; each record's gross counts are its simulator's over the ROIs.
  std::vector<std::string> records;
  int reports = 0;
  for (const auto& file : FilesIn(home.Path() / "out")) {
    const std::string name = file.filename().string();
    if (name.rfind("MCA", 0) == 0) {
      ++reports;
      continue;
    }
    records.push_back(name);
  }
  EXPECT_EQ(reports, 4);
  ASSERT_EQ(records.size(), 4u) << "equal names of one second get the analyser's number";
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("MCA #" + std::to_string(k));
    const auto tally = testing::RequestTally(*sims[static_cast<std::size_t>(k - 1)], home.Path() / ("tally" + std::to_string(k)));
    ASSERT_GT(tally.events, 1000);
    std::string name;
    for (const auto& r : records)
      if ((k == 1) == (r.find("(MCA") == std::string::npos) && (k == 1 || r.find("(MCA " + std::to_string(k) + ")") != std::string::npos))
        name = r;
    ASSERT_FALSE(name.empty()) << ::testing::PrintToString(records);
    const auto record = files::ReadWholeFile(home.Path() / "out" / name);
    ASSERT_TRUE(record);
    const std::string expected = ",\"GROSS COUNT SAMPLE\"," + std::to_string(TallyOver(tally, 200, 1000)) + "," +
                                 std::to_string(TallyOver(tally, 1800, 2800)) + ",\"\"\r\n";
    EXPECT_NE(record.Value().find(expected), std::string::npos) << record.Value() << " expected " << expected;
  }

  // A stop by hand during the wait ends the run with its message; the line after it does not run.
  ASSERT_TRUE(files::WriteFileAtomically(script, "SETACQUISITIONTIME 100\r\nBEGINACQUISITION\r\nCLEARSPECTRUM\r\n"));
  op.prompts.shown.clear();
  QTimer::singleShot(2500, &window, [&] { window.StopClick(); });
  EXPECT_FALSE(ctl.RunScript(script));
  EXPECT_EQ(op.prompts.Texts(), std::vector<std::string>{"Script error on line 2. The acquisition did not reach its "
                                                         "preset: it was stopped before its preset"});
  op.operatorAtTheWindows.Stop();
  op.prompts.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes};
  window.close();
}

TEST(ScriptSimTest, ASeriesOfASteadySourceGivesEqualSpectraAndStopOrCloseInTheGapStartsNothing) {
  testing::TestApplication();
  testing::TempFolder home;
  LinkedSim sim(home.Path(), 1, {"--steady", "--single-line", "661.657", "--rate-schedule", "0:300", "--tally", (home.Path() / "tally").string()});
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  auto& ctl = window.Controller();
  ASSERT_TRUE(ctl.ShowSequenceWindow());
  acquisition::TSequenceSettings s;
  s.Count = 3;
  s.Seconds = 5;
  s.UseGap = true;
  s.GapSeconds = 2;
  ASSERT_TRUE(ctl.LockSequence(s));
  ctl.GoSequence();
  bool shot = false;
  for (int i = 0; i < 600 && ctl.Sequence().Message != acquisition::SequenceFinishedText(s); ++i) {
    testing::Serve(100);
    if (!shot && ctl.Sequence().Message.find("#2") != std::string::npos && ctl.Sequence().TimeLeft == 2 &&
        window.SequenceWindow()) {
      testing::SaveScreenshotIfAsked(window, "series_running_main");
      testing::SaveScreenshotIfAsked(*window.SequenceWindow(), "series_running_panel");
      shot = true;
    }
  }
  ASSERT_EQ(ctl.Sequence().Message, acquisition::SequenceFinishedText(s));
  std::vector<double> totals;
  for (int k = 1; k <= 3; ++k) {
    const auto text = files::ReadWholeFile(home.Path() / "Spectra" / ("Saved " + std::to_string(k) + ".usf"));
    ASSERT_TRUE(text) << k;
    std::istringstream lines(text.Value());
    std::string line;
    double total = 0;
    for (int c = 0; c < 4096 && std::getline(lines, line); ++c)
      total += files::ParseReal(line.substr(0, line.find(','))).value_or(0);
    totals.push_back(total);
  }
  // 300 pulses a second for 5 s each: the three agree within 1 %, none counted short of its preset (a clock
  // whose ticks drift ended acquisitions at 4.8 s) or far beyond it, and together they are every pulse the
  // simulator counted.
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(totals[static_cast<std::size_t>(k)] / totals[0], 1.0, 0.01) << ::testing::PrintToString(totals);
    EXPECT_GE(totals[static_cast<std::size_t>(k)], 1485) << ::testing::PrintToString(totals);
    EXPECT_LE(totals[static_cast<std::size_t>(k)], 1590) << ::testing::PrintToString(totals);
  }
  EXPECT_NEAR(totals[0] + totals[1] + totals[2], TallyOver(testing::RequestTally(sim, home.Path() / "tally"), 0, 4095), 0.5);

  // A continuous series stopped or closed during its gap: the analyser hears no further start.
  s.Continuous = true;
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closed in the gap" : "Stop! in the gap");
    if (closing) {
      ASSERT_TRUE(ctl.ShowSequenceWindow());
    }
    ASSERT_TRUE(ctl.LockSequence(s));
    ctl.GoSequence();
    for (int i = 0; i < 200 && ctl.Sequence().TimeLabel != acquisition::kSequenceGapLabel; ++i)
      testing::Serve(50);
    ASSERT_EQ(ctl.Sequence().TimeLabel, acquisition::kSequenceGapLabel);
    const std::string before = sim.ReceivedHex();
    if (closing)
      ctl.CloseSequenceWindow(s);
    else
      ctl.StopSequenceRun();
    testing::Serve(3500);
    EXPECT_EQ(testing::FindBytes(sim.ReceivedHex(), "47", before.size()), std::string::npos) << "no G follows";
    if (!closing)
      ctl.CloseSequenceWindow(s);
  }
  op.operatorAtTheWindows.Stop();
  op.prompts.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes};
  window.close();
}

} // namespace
} // namespace zelk
