// The ROI set as the ROI panel, the menu and start-up run it: the controller with fake analysers, the
// dialogs answered by script, the set's file read back from the disk.
#include <gtest/gtest.h>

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

std::string Events(int count, int channel) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += '\xFF';
    bytes += static_cast<char>(1 << 4 | channel >> 8);
    bytes += static_cast<char>(channel & 0xFF);
  }
  return bytes;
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

} // namespace
} // namespace zelk::workstation
