// The peak search and the ROI set as the panels, the menu and start-up run them: the controller with fake
// analysers, the dialogs answered by script, the set's file read back from the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "controller_rig.h"
#include "files/atomic_file.h"

namespace zelk::workstation {
namespace {

namespace fs = std::filesystem;
using platform::PromptAnswer;
using roi::TRoiEdge;

// 2 keV per channel from the selected detector row, as a calibration stores it.
void Calibrate(Rig& rig, const std::vector<std::pair<std::string, std::string>>& points) {
  analysis::TCalibrationSlots slots{};
  for (size_t i = 0; i < points.size(); ++i)
    slots[i] = {points[i].first, points[i].second};
  rig.ctl->OpenEnergyCalibration();
  ASSERT_TRUE(rig.ctl->PerformEnergyCalibration(slots, false));
  rig.ctl->EndEnergyCalibration(slots);
}

TEST(RoiSequenceTest, ASetEditedOnThePanelIsSavedWhileCountingAndLosesNoCount) {
  Rig rig;
  Calibrate(rig, {{"200", "100"}, {"1000", "500"}});
  auto& ctl = *rig.ctl;
  ctl.SetRoiDoubleClickEdge(TRoiEdge::Start);
  ctl.SetRoiEdgeAtChannel(300.4);
  ctl.SetRoiDoubleClickEdge(TRoiEdge::End);
  ctl.SetRoiEdgeAtChannel(340);
  ctl.MoveRoiEdge(TRoiEdge::End, +10);
  ctl.EditRoiName("Cs-137");
  EXPECT_FALSE(ctl.RoiSet().Saved);
  EXPECT_TRUE(rig.ws().RoiSetNotSaved);
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartKeV, "600");
  EXPECT_EQ(ctl.RoiSet().Rois[0].EndChannel, "350");

  ASSERT_TRUE(ctl.Start());
  rig.Analyser(1).Stream(Events(25, 320));
  rig.Second();
  rig.Analyser(1).Stream(Events(5, 320)); // still on the line when "Save ROI Set" is pressed
  const fs::path path = rig.ws().Paths.CalFiles / "cs.roi";
  rig.p.prompts.files = {path.string()};
  ASSERT_TRUE(ctl.SaveRoiSet());
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Title, "Save ROI Set");
  EXPECT_EQ(rig.p.prompts.fileRequests.back().Filter, "ROI Set (*.roi)");
  EXPECT_TRUE(ctl.Acquisition().TimerRunning) << "the acquisition goes on after the save";
  EXPECT_EQ(core::TotalCounts(rig.ws().Slot(1).Spectrum), 30);
  EXPECT_TRUE(ctl.RoiSet().Saved);
  EXPECT_FALSE(rig.ws().RoiSetNotSaved);
  EXPECT_EQ(ctl.RoiSet().FileName, "cs.roi");
  EXPECT_EQ(rig.ws().Settings.Values.LastROISet, "cs.roi");
  EXPECT_EQ(ctl.CalibrationDetector()->Text(core::detector_column::kRoiFile), "cs.roi");

  const auto back = roi::ReadRoiSetFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back.Value().Rois[0].Name, "Cs-137");
  EXPECT_EQ(back.Value().Rois[0].CentreChannel, "325");
  EXPECT_EQ(ctl.RoiAtCursor(320), "") << "ROIs not shown: no read-out";
  ctl.ChangeDisplay([](core::TDisplayState& d) { d.ShowRois = true; });
  EXPECT_EQ(ctl.RoiAtCursor(320), "ROI 1 Cs-137: 30 cnts");
}

TEST(RoiSequenceTest, AFailedLoadChangesNothingAndARecalibrationMovesTheChannelEdges) {
  Rig rig;
  Calibrate(rig, {{"200", "100"}, {"1000", "500"}});
  auto& ctl = *rig.ctl;
  ctl.DragRoiTo(400, 300);
  const fs::path path = rig.ws().Paths.CalFiles / "two.roi";
  ASSERT_TRUE(ctl.SaveRoiSetTo(path));
  const roi::TRoiSet before = ctl.RoiSet();
  EXPECT_EQ(before.Rois[0].StartKeV, "600");

  // Neither a missing file nor a cancelled dialog touches the set.
  EXPECT_FALSE(ctl.LoadRoiSetFrom(rig.ws().Paths.CalFiles / "gone.roi", true));
  rig.p.prompts.files = {std::nullopt};
  EXPECT_FALSE(ctl.LoadRoiSet());
  rig.p.prompts.files = {(rig.ws().Paths.CalFiles / "gone.roi").string()};
  EXPECT_FALSE(ctl.LoadRoiSet());
  EXPECT_EQ(ctl.RoiSet().Rois, before.Rois);
  EXPECT_EQ(ctl.RoiSet().FileName, "two.roi");
  ASSERT_FALSE(rig.p.prompts.shown.empty());
  EXPECT_NE(rig.p.prompts.shown.back().text.find("gone.roi"), std::string::npos);

  // A new calibration (4 keV per channel): the keV edges stay, the channels follow.
  Calibrate(rig, {{"400", "100"}, {"2000", "500"}});
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartKeV, "600");
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, "150");
  EXPECT_EQ(ctl.RoiSet().Rois[0].EndChannel, "200");
  // Loading the file saved with the old calibration gives the new channels as well.
  ASSERT_TRUE(ctl.LoadRoiSetFrom(path, true));
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, "150");

  // "Cancel" reads the file again; "Kill ROI" on an empty place says so.
  ctl.MoveRoiEdge(TRoiEdge::Start, -10);
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, "140");
  ctl.CancelRoiEdits();
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, "150");
  EXPECT_TRUE(ctl.RoiSet().Saved);
  ctl.SelectRoi(2);
  ctl.KillRoi();
  EXPECT_EQ(rig.p.prompts.shown.back().text, "No ROI to delete!");
}

TEST(RoiSequenceTest, TheLastSetIsLoadedAtStartUpAndTheMenuNeedsACalibration) {
  Rig rig(1, {}, {}, "ZELK-II MCA", "LastROISet=C:\\Sets\\start.roi\n", [](const fs::path& home) {
    fs::create_directories(home / "CalFiles");
    roi::TRoiSet set;
    set.Rois[0].Name = "K-40";
    set.Rois[0].StartChannel = "2100";
    set.Rois[0].EndChannel = "2300";
    ASSERT_TRUE(roi::WriteRoiSetFile(home / "CalFiles" / "start.roi", set));
  });
  EXPECT_EQ(rig.ctl->RoiSet().FileName, "start.roi");
  EXPECT_EQ(rig.ctl->RoiSet().Rois[0].Name, "K-40");
  EXPECT_TRUE(rig.ctl->RoiSet().Saved);

  EXPECT_FALSE(rig.ctl->LoadRoiSetFromMenu()) << "no energy calibration yet";
  EXPECT_EQ(rig.p.prompts.shown.back().text,
            "Energy Calibration must be performed before using Regions of Interest.");

  // Saving a spectrum names the set in the file.
  const fs::path spectrum = rig.home.Path() / "Spectra" / "s.usf";
  fs::create_directories(spectrum.parent_path());
  ASSERT_TRUE(rig.ctl->SaveSpectrumTo(1, spectrum));
  const auto bytes = files::ReadWholeFile(spectrum);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes.Value().find("start.roi"), std::string::npos);
}

// Gaussian lines (channel, area) of sigma 8 channels on a flat continuum of 20 counts, counted for 600 s.
void PutLines(Rig& rig, const std::vector<std::pair<double, double>>& lines) {
  auto& spectrum = rig.ws().Slot(1).Spectrum;
  for (int c = 0; c < spectrum.ChannelCount; ++c) {
    double counts = 20;
    for (const auto& [centre, area] : lines)
      counts += area / (8 * std::sqrt(2 * M_PI)) * std::exp(-(c - centre) * (c - centre) / (2 * 64.0));
    spectrum.Counts[static_cast<size_t>(c)] = std::round(counts);
  }
  spectrum.RealTimeSec = 600;
}

TEST(PeakSequenceTest, FindPeaksLabelsFromTheLibraryAndMakeRoiNamesTheNewSet) {
  Rig rig;
  auto& ctl = *rig.ctl;
  EXPECT_FALSE(ctl.PeakPanelAllowed());
  EXPECT_EQ(rig.p.prompts.shown.back().text,
            "Energy Calibration must be performed before using Peak Search and Identify.");
  Calibrate(rig, {{"200", "400"}, {"1000", "2000"}}); // 0.5 keV per channel
  EXPECT_TRUE(ctl.PeakPanelAllowed());
  PutLines(rig, {{1323.3, 60000}, {2346.5, 30000}, {2665, 27000}}); // Cs-137, Co-60
  ctl.FindPeaks();
  ASSERT_TRUE(ctl.PeaksFound());
  const auto& peaks = ctl.Peaks();
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_NEAR(peaks[0].CentroidKeV, 661.657, 1.5);
  EXPECT_NE(peaks[0].Isotope.find("Cs-137\r"), std::string::npos) << peaks[0].Isotope;
  EXPECT_NE(peaks[2].Isotope.find("Co-60\r"), std::string::npos) << peaks[2].Isotope;
  EXPECT_EQ(ctl.SelectedPeak(), 0);

  // "within area": the windows become the peaks' edges without a new search.
  auto settings = ctl.PeakSearchSettings();
  settings.IdMode = analysis::TIdMode::Area;
  ctl.SetPeakSearchSettings(settings);
  EXPECT_TRUE(rig.ws().Settings.Values.SearchByArea);
  EXPECT_DOUBLE_EQ(ctl.Peaks()[1].IdStartKeV, ctl.Peaks()[1].AreaStartKeV);
  EXPECT_EQ(ctl.Peaks().size(), 3u);

  // "Make ROI": one ROI per peak, then the save dialog names the set.
  const fs::path path = rig.ws().Paths.CalFiles / "peaks.roi";
  rig.p.prompts.files = {path.string()};
  ctl.MakeRoisFromPeaks();
  EXPECT_EQ(rig.p.prompts.Texts().back(), "You should now name the new ROI set.");
  EXPECT_EQ(roi::RoisInUse(ctl.RoiSet()), 3);
  EXPECT_EQ(ctl.RoiSet().FileName, "peaks.roi");
  EXPECT_TRUE(ctl.RoiSet().Saved);
  EXPECT_EQ(ctl.RoiSet().Rois[2].Name, "Peak #3");
  EXPECT_EQ(ctl.RoiSet().Rois[0].StartChannel, std::to_string(ctl.Peaks()[0].ChnStart));
  EXPECT_TRUE(fs::exists(path));

  ctl.ClearPeaks();
  EXPECT_FALSE(ctl.PeaksFound());
  EXPECT_TRUE(ctl.Peaks().empty());
}

TEST(PeakSequenceTest, ThePeakReportFollowsTheSearchAndFillsTheWidthModel) {
  Rig rig;
  auto& ctl = *rig.ctl;
  EXPECT_FALSE(ctl.PeakReport()) << "no report before a search";
  Calibrate(rig, {{"200", "400"}, {"1000", "2000"}}); // 0.5 keV per channel
  PutLines(rig, {{1323.3, 60000}, {2346.5, 30000}, {2665, 27000}}); // Cs-137, Co-60
  rig.ws().Slot(1).Spectrum.RealTimeSec = 600.4;
  ctl.FindPeaks();
  ASSERT_TRUE(ctl.PeaksFound());
  auto& slot = rig.ws().Slot(1);
  ASSERT_GE(slot.SelectedDetector, 0);
  auto& row = slot.Detectors[static_cast<std::size_t>(slot.SelectedDetector)];
  row.SetText(core::detector_column::kSqrtToFwhm, "");
  row.SetText(core::detector_column::kFwhmToPeak, "");

  const auto doc = ctl.PeakReport();
  ASSERT_TRUE(doc);
  ASSERT_EQ(rig.view.reports.size(), 1u) << "shown in the report window";
  EXPECT_EQ(row.Text(core::detector_column::kSqrtToFwhm), "1");
  EXPECT_EQ(row.Text(core::detector_column::kFwhmToPeak), "2.35");
  const auto has = [&](const std::string& text) {
    return std::any_of(doc->Paragraphs.begin(), doc->Paragraphs.end(), [&](const auto& p) { return p.Text == text; });
  };
  EXPECT_TRUE(has("There were 3 peaks found"));
  EXPECT_TRUE(has("Acquisition Time = 600 seconds = 10.01 minutes")) << "the elapsed time as the window shows it";
  EXPECT_TRUE(has("Peak identified if library energy within \u00b125 keV"));
  EXPECT_TRUE(has("Confirmatory peak corresponding to 1173.228 keV"));
  // Without a shape or ROI efficiency calibration the nuclides come without efficiencies.
  EXPECT_FALSE(std::any_of(doc->Paragraphs.begin(), doc->Paragraphs.end(),
                           [](const auto& p) { return p.Text.rfind("Absolute Efficiency", 0) == 0; }));

  ctl.ClearPeaks();
  EXPECT_FALSE(ctl.PeakReport());
  EXPECT_EQ(rig.view.reports.size(), 1u);
}

TEST(PeakSequenceTest, ADoubleClickAddsAPeakOnlyInsideTheSpectrumAndAboveZeroEnergy) {
  Rig rig;
  auto& ctl = *rig.ctl;
  Calibrate(rig, {{"100", "300"}, {"900", "1900"}}); // zero energy at channel 100
  PutLines(rig, {{1323.3, 60000}});
  ctl.SetDoubleClickAddsPeak(true);
  EXPECT_FALSE(ctl.AddPeakAt(5000));
  EXPECT_EQ(rig.p.prompts.shown.back().text, "Peak must be within spectrum!");
  EXPECT_FALSE(ctl.AddPeakAt(40)) << "below the calibration's zero energy";
  EXPECT_TRUE(ctl.Peaks().empty());
  ASSERT_TRUE(ctl.AddPeakAt(1323));
  ASSERT_EQ(ctl.Peaks().size(), 1u);
  EXPECT_GT(ctl.Peaks()[0].NetCnts, 0);
  ctl.KillPeak();
  EXPECT_TRUE(ctl.Peaks().empty());

  // Opening the energy calibration takes the double click away from the peaks.
  ctl.OpenEnergyCalibration();
  EXPECT_FALSE(ctl.DoubleClickAddsPeak());
}

} // namespace
} // namespace zelk::workstation
