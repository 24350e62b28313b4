// The ROI efficiency calibration, the ROI activity analysis and their reports as the panels, scripts and
// alarms run them: the controller with a fake analyser, the questions answered by script, the files read back
// from the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controller_rig.h"
#include "files/atomic_file.h"
#include "files/number_format.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
namespace ec = roi::efficiency_column;
using platform::PromptAnswer;
using roi::TRoiEdge;

double Number(const std::string& text) {
  const auto v = files::ParseReal(text);
  EXPECT_TRUE(v.has_value()) << "'" << text << "' is no number";
  return v.value_or(NAN);
}

bool HasLine(const roi::TReportDocument& doc, const std::string& text) {
  return std::any_of(doc.Paragraphs.begin(), doc.Paragraphs.end(),
                     [&](const roi::TReportParagraph& p) { return p.Text == text; });
}

// 2 keV per channel, a calibration source counted for 300 s: ROI 200..209 holds 1000 counts with 50 counts in
// the five channels below it and 30 in the five above (Cs-137, 1 µCi on its 661.7 keV line), and a second peak
// at 400..409 that is marked unknown. The set is saved with a gap at place 2.
struct CalibratedRig {
  Rig rig;
  TWorkstationController& ctl = *rig.ctl;
  fs::path setFile;

  CalibratedRig() {
    analysis::TCalibrationSlots slots{};
    slots[0] = {"200", "100"};
    slots[1] = {"1000", "500"};
    ctl.OpenEnergyCalibration();
    EXPECT_TRUE(ctl.PerformEnergyCalibration(slots, false));
    ctl.EndEnergyCalibration(slots);
    FillCalibrationSpectrum();
    SetRoi(1, 200, 209, "Cs-137 peak");
    SetRoi(3, 400, 409, "Eu-152 peak");
    setFile = rig.ws().Paths.CalFiles / "mixed.roi";
    rig.p.prompts.files = {setFile.string()};
    EXPECT_TRUE(ctl.SaveRoiSet());
    ctl.SetRoiNuclide(1, "Cs-137");
    ctl.SetRoiLine(1, "661.7 keV @ 85.1%");
    ctl.StoreRoiActivity(1, "1", 2); // 1 µCi
    ctl.SetRoiNuclide(3, "Eu-152");
    ctl.SetRoiLine(3, "344.3 keV @ 26.6%");
    ctl.SetRoiUnknown(3, true);
    ctl.SetActivityUnit(2);
  }
  void FillCalibrationSpectrum() {
    auto& s = rig.ws().Slot(1).Spectrum;
    s.Counts.fill(0);
    for (int c = 195; c <= 199; ++c) s.Counts[c] = 10;
    for (int c = 200; c <= 209; ++c) s.Counts[c] = 100;
    for (int c = 210; c <= 214; ++c) s.Counts[c] = 6;
    for (int c = 400; c <= 409; ++c) s.Counts[c] = 50;
    s.RealTimeSec = 300;
  }
  void SetRoi(int n, int a, int b, const std::string& name) {
    ctl.SelectRoi(n);
    ctl.EditRoiName(name);
    ctl.SetRoiDoubleClickEdge(TRoiEdge::Start);
    ctl.SetRoiEdgeAtChannel(a);
    ctl.SetRoiDoubleClickEdge(TRoiEdge::End);
    ctl.SetRoiEdgeAtChannel(b);
  }
  fs::path EfficiencyFile() const { return ctl.RoiEfficiencyFile().value(); }
};

TEST(RoiEfficiencySequenceTest, CalibrationCompactsArchivesWritesAndReloadsWithTheSet) {
  CalibratedRig r;
  auto& ctl = r.ctl;
  EXPECT_FALSE(ctl.RoiAnalysisPanelAllowed()) << "no efficiency calibration yet";
  EXPECT_EQ(r.rig.p.prompts.Texts().back(),
            "Energy and Efficiency Calibrations must be completed before performing Quantitative Analysis.");

  ASSERT_TRUE(ctl.CalibrateRoiEfficiencies()) << ::testing::PrintToString(r.rig.p.prompts.Texts());
  const auto& t = ctl.RoiEfficiencies();
  EXPECT_EQ(t.Cell(ec::kActivityDpm, 1), "2.22E6");
  EXPECT_EQ(t.Cell(ec::kUnitIndex, 1), "2");
  EXPECT_EQ(t.Cell(ec::kComptonCounts, 1), "72");
  EXPECT_EQ(t.Cell(ec::kNetRate, 1), "185.6");
  EXPECT_EQ(t.Cell(ec::kAbsoluteEfficiency, 1), "9.82416023544108E-5");
  // Place 3 moved up to place 2 with its row, and took ROI 1's efficiency (one known point).
  EXPECT_EQ(ctl.RoiSet().Rois[1].StartChannel, "400");
  EXPECT_TRUE(ctl.RoiSet().Rois[2].StartChannel.empty());
  EXPECT_EQ(t.Cell(ec::kNuclide, 2), "Eu-152");
  EXPECT_EQ(t.Cell(ec::kAbsoluteEfficiency, 2), "9.82416E-5") << "ROI 1's, in the report's six digits";
  EXPECT_TRUE(ctl.RoiSet().EfficiencyLoaded);
  EXPECT_FALSE(ctl.RoisChanged());

  // The files: the efficiency table, the report beside it, the set rewritten compacted and its archive copy.
  const fs::path efr = r.EfficiencyFile();
  EXPECT_EQ(efr.parent_path(), r.rig.ws().Paths.CalFiles);
  EXPECT_EQ(efr.extension(), ".EfR");
  const auto stored = roi::ReadRoiEfficiencyFile(efr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.Value(), t);
  const auto set = roi::ReadRoiSetFile(r.setFile);
  ASSERT_TRUE(set);
  EXPECT_EQ(set.Value().Rois[1].StartChannel, "400");
  int archived = 0;
  for (const auto& entry : fs::directory_iterator(r.rig.ws().Paths.CalFiles / "Archive"))
    archived += entry.path().extension() == ".roi" && entry.path().filename().string().rfind("mixed ", 0) == 0;
  EXPECT_EQ(archived, 1);

  // "Report..." shows the stored report again.
  ASSERT_TRUE(ctl.ShowRoiEfficiencyReport());
  ASSERT_EQ(r.rig.view.reports.size(), 1u);
  EXPECT_EQ(r.rig.view.reports[0].Caption, "ZELK-II MCA: Efficiency Report");
  EXPECT_TRUE(HasLine(r.rig.view.reports[0], "Absolute efficiency (compton stripped) = 0.00982416%"));

  // Another set forgets the efficiencies; loading this one again brings them back from the file.
  ctl.NewRoiSet(); // the save dialog is cancelled by the script
  EXPECT_FALSE(ctl.RoiSet().EfficiencyLoaded);
  EXPECT_TRUE(ctl.RoiEfficiencies().Cell(ec::kAbsoluteEfficiency, 1).empty());
  ASSERT_TRUE(ctl.LoadRoiSetFrom(r.setFile, true));
  EXPECT_TRUE(ctl.RoiSet().EfficiencyLoaded);
  EXPECT_EQ(ctl.RoiEfficiencies(), stored.Value());
}

TEST(RoiEfficiencySequenceTest, RefusalsAndNoAnswersChangeNeitherTheSetNorTheFiles) {
  CalibratedRig r;
  auto& ctl = r.ctl;
  ASSERT_TRUE(ctl.CalibrateRoiEfficiencies());
  const fs::path efr = r.EfficiencyFile();
  const auto efrBytes = files::ReadWholeFile(efr).Value();
  const auto setBytes = files::ReadWholeFile(r.setFile).Value();
  const auto set = ctl.RoiSet();
  const auto table = ctl.RoiEfficiencies();
  auto unchanged = [&](const char* what) {
    EXPECT_EQ(ctl.RoiSet().Rois, set.Rois) << what;
    EXPECT_EQ(ctl.RoiEfficiencies(), table) << what;
    EXPECT_EQ(files::ReadWholeFile(efr).Value(), efrBytes) << what;
    EXPECT_EQ(files::ReadWholeFile(r.setFile).Value(), setBytes) << what;
  };

  // No to "replace the current efficiency calibration".
  r.rig.p.prompts.answers = {PromptAnswer::No};
  EXPECT_FALSE(ctl.CalibrateRoiEfficiencies());
  EXPECT_EQ(r.rig.p.prompts.shown.back().text, "This will replace the current efficiency calibration!  Continue?");
  unchanged("replace answered No");

  // Yes to it, No to stopping the count.
  ASSERT_TRUE(ctl.Start());
  r.rig.p.prompts.answers = {PromptAnswer::Yes, PromptAnswer::No};
  EXPECT_FALSE(ctl.CalibrateRoiEfficiencies());
  EXPECT_TRUE(ctl.Acquisition().TimerRunning);
  unchanged("stop answered No");
  ASSERT_TRUE(ctl.Stop());
  r.FillCalibrationSpectrum();

  // An activity of "0.0" on a known ROI: refused with the ROI named, before any question.
  ctl.StoreRoiActivity(1, "0.0", 2);
  r.rig.p.prompts.shown.clear();
  EXPECT_FALSE(ctl.CalibrateRoiEfficiencies());
  ASSERT_FALSE(r.rig.p.prompts.shown.empty());
  EXPECT_EQ(r.rig.p.prompts.shown.back().text.rfind("Efficiency data is incomplete!  Efficiency calibration aborted!", 0),
            0u);
  EXPECT_NE(r.rig.p.prompts.shown.back().text.find("ROI #1"), std::string::npos);
  EXPECT_EQ(ctl.RoiSet().Rois, set.Rois);
  EXPECT_EQ(files::ReadWholeFile(efr).Value(), efrBytes);

  // An edited set must be saved first.
  ctl.StoreRoiActivity(1, "1", 2);
  ctl.MoveRoiEdge(TRoiEdge::End, +1);
  EXPECT_TRUE(ctl.RoisChanged());
  EXPECT_FALSE(ctl.CalibrateRoiEfficiencies());
  EXPECT_EQ(r.rig.p.prompts.shown.back().text,
            "You must save the ROI set before performing and efficiency calibration.");
}

TEST(RoiEfficiencySequenceTest, KillingAnRoiMovesItsEfficiencyRowWithIt) {
  CalibratedRig r;
  auto& ctl = r.ctl;
  ASSERT_TRUE(ctl.CalibrateRoiEfficiencies());
  ctl.SelectRoi(1);
  ctl.KillRoi();
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, "400");
  EXPECT_EQ(ctl.RoiEfficiencies().Cell(ec::kNuclide, 1), "Eu-152");
  EXPECT_EQ(ctl.RoiEfficiencies().Cell(ec::kUnknown, 1), "1");
  EXPECT_TRUE(ctl.RoiEfficiencies().Cell(ec::kNuclide, 2).empty());
  EXPECT_TRUE(ctl.RoisChanged());
}

TEST(RoiAnalysisSequenceTest, TheCalibrationSourceMeasuresItsOwnActivityAndTheReportsFollowTheTable) {
  CalibratedRig r;
  auto& ctl = r.ctl;
  ASSERT_TRUE(ctl.CalibrateRoiEfficiencies());
  ASSERT_TRUE(ctl.RoiAnalysisPanelAllowed());
  roi::TRoiAnalysisOptions options;
  options.StripCompton = true;
  options.Compensated = false; // the side sums, as the calibration takes them
  ctl.SetRoiAnalysisOptions(options);
  ASSERT_TRUE(ctl.AnalyseRois());
  const auto& a = ctl.RoiActivities();
  EXPECT_NEAR(Number(a.Cell(roi::kActActivity, 1)), 2.22e6, 2.22e6 * 1e-5) << "the source's own activity";
  EXPECT_EQ(a.Cell(roi::kActMda, 1), "0") << "no background spectrum";

  // An empty spectrum: the message, and the table keeps the last analysis.
  const auto before = ctl.RoiActivities();
  r.rig.ws().Slot(1).Spectrum.Counts.fill(0);
  EXPECT_FALSE(ctl.AnalyseRois());
  EXPECT_EQ(r.rig.p.prompts.shown.back().text,
            "Spectrum must contain data to perform ROI-based quantitative analysis!");
  EXPECT_EQ(ctl.RoiActivities(), before);
  EXPECT_FALSE(ctl.ActivityRoiReport()) << "no report of an analysis that did not run";
  EXPECT_TRUE(r.rig.view.reports.empty());
  r.FillCalibrationSpectrum();

  // Changed ROIs: No ends the analysis; Yes runs it, and the activity report still carries the warning.
  ctl.MoveRoiEdge(TRoiEdge::End, 0);
  ASSERT_TRUE(ctl.RoisChanged());
  r.rig.p.prompts.answers = {PromptAnswer::No};
  EXPECT_FALSE(ctl.AnalyseRois());
  EXPECT_TRUE(ctl.RoisChanged());
  r.rig.p.prompts.answers = {PromptAnswer::Yes};
  const auto report = ctl.ActivityRoiReport();
  ASSERT_TRUE(report);
  EXPECT_FALSE(ctl.RoisChanged());
  EXPECT_TRUE(HasLine(*report, "ROIs have been changed since the last efficiency calibration was performed.  "
                               "Results may be inaccurate."));
  EXPECT_TRUE(HasLine(*report, "No background spectrum subtracted; MDA not calculated"));
  ASSERT_EQ(r.rig.view.reports.size(), 1u);
  EXPECT_EQ(r.rig.view.reports[0].Caption, "ZELK-II ROI-Based Activity Report");

  // With a background of the same counting time, the MDA column is filled.
  TWorkstationController::TBackgroundSpectrum background;
  background.Counts.assign(4096, 1.0);
  background.CountingTimeSec = 300;
  background.FileName = "bkg.usf";
  ctl.SetBackgroundSpectrum(background);
  const auto simple = ctl.SimpleRoiReport();
  ASSERT_TRUE(simple);
  EXPECT_GT(Number(ctl.RoiActivities().Cell(roi::kActMda, 1)), 0);
  EXPECT_TRUE(HasLine(*simple, "ROI Background counts = 10 counts = 2 cpm"));
  const auto detailed = ctl.DetailedRoiReport();
  ASSERT_TRUE(detailed);
  EXPECT_TRUE(HasLine(*detailed, "Gross ROI Counts = 1000 counts"));
  EXPECT_EQ(r.rig.view.reports.size(), 3u);
}

TEST(RoiAnalysisSequenceTest, AnAnalysisDuringACountAsksToStopAndNoLeavesItRunning) {
  CalibratedRig r;
  auto& ctl = r.ctl;
  ASSERT_TRUE(ctl.CalibrateRoiEfficiencies());
  ASSERT_TRUE(ctl.Start());
  r.rig.p.prompts.answers = {PromptAnswer::No};
  EXPECT_FALSE(ctl.AnalyseRois());
  EXPECT_EQ(r.rig.p.prompts.shown.back().text, "Cannot perform this operation while spectrum is acquiring.  "
                                                "Stop the count and perform the ROI Analysis?");
  EXPECT_TRUE(ctl.Acquisition().TimerRunning);
  EXPECT_FALSE(ctl.RoiAnalysisDone());
  r.rig.p.prompts.answers = {PromptAnswer::Yes};
  EXPECT_TRUE(ctl.AnalyseRois());
  EXPECT_FALSE(ctl.Acquisition().TimerRunning);
  EXPECT_TRUE(ctl.RoiAnalysisDone());
}

} // namespace
} // namespace zelk::workstation
