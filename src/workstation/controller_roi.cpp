// The controller's ROI set: loading, saving, making, killing and editing slot 1's regions of interest, with
// the channel edges following every change of the energy calibration.
#include <algorithm>
#include <cmath>
#include <span>

#include "analysis/energy_calibration.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

constexpr const char* kRoiFilter = "ROI Set (*.roi)";
constexpr const char* kNotSavedQuestion = "Current ROI set has not been saved.  Would you like to save it?";
constexpr const char* kNameTheSet = "You should now name the new ROI set.";
constexpr const char* kNeedsCalibration = "Energy Calibration must be performed before using Regions of Interest.";

int ChannelCountOf(const core::TWorkstation& ws) { return ws.Slot(1).Spectrum.ChannelCount; }

bool SameCalibration(const core::TEnergyCalibration& a, const core::TEnergyCalibration& b) {
  return a.LinearSlope == b.LinearSlope && a.LinearIntercept == b.LinearIntercept &&
         a.LinearFitQuality == b.LinearFitQuality && a.QuadA == b.QuadA && a.QuadB == b.QuadB && a.QuadC == b.QuadC &&
         a.HasLinear == b.HasLinear && a.HasQuadratic == b.HasQuadratic && a.UseLinear == b.UseLinear &&
         a.PointCount == b.PointCount;
}

} // namespace

// Called after every change to the set, so the editors see it. The unsaved flag on the workstation
// mirrors the set's own flag. Recording the current calibration makes FollowCalibrationWithRois
// treat these edges as already computed under it.
void TWorkstationController::RoiSetEdited() {
  ws_.RoiSetNotSaved = !roiSet_.Saved;
  roiCalibration_ = ws_.EnergyCalibration;
  view_.RoiSetChanged();
}

// The keV edges are the lasting definition of a set: whatever changed the calibration (a calibration, a fit
// order, a loaded spectrum, "Load Cal Data", another detector), the channel edges are computed again.
void TWorkstationController::FollowCalibrationWithRois() {
  // The comparison is exact, field by field. Any change to a coefficient, a flag or the point
  // count makes the edges be recomputed.
  if (SameCalibration(roiCalibration_, ws_.EnergyCalibration))
    return;
  // The calibration is recorded even when no ROI is in use, so a later call with the same
  // calibration returns at once.
  roiCalibration_ = ws_.EnergyCalibration;
  if (roi::RoisInUse(roiSet_) == 0)
    return;
  roi::RecomputeChannelEdges(roiSet_, ws_.EnergyCalibration, ChannelCountOf(ws_));
  roi::UpdateCentres(roiSet_, ws_.EnergyCalibration);
  view_.RoiSetChanged();
}

void TWorkstationController::SelectRoi(int n) {
  // For example, 0 selects ROI 1, and anything above kMaxRois selects the last place.
  currentRoi_ = std::clamp(n, 1, roi::kMaxRois);
  view_.RoiSetChanged();
}

bool TWorkstationController::SaveRoiSet() {
  platform::FileDialogRequest request;
  request.Save = true;
  request.Title = "Save ROI Set";
  request.Filter = kRoiFilter;
  request.DefaultSuffix = "roi";
  request.Folder = ws_.Paths.CalFiles.string();
  const auto chosen = P().ChooseFile(request);
  // A cancelled dialog returns false without a message. Only a failed write is reported here.
  if (!chosen)
    return false;
  if (Status saved = SaveRoiSetTo(*chosen); !saved) {
    P().Message(saved.Message, PromptIcon::Error);
    return false;
  }
  return true;
}

Status TWorkstationController::SaveRoiSetTo(const std::filesystem::path& path) {
  // Remembered before pausing, so only an acquisition that was running is resumed afterwards.
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused)
    return paused;
  // The write works on a copy: a failed write leaves the current set, its name and its unsaved
  // flag as they were.
  roi::TRoiSet saving = roiSet_;
  if (const core::TDetector* row = CalibrationDetector())
    saving.DetectorDescriptor = roi::DetectorDescriptor(*row);
  const std::string name = roi::FileNameOnly(path.string());
  // A set saved under another name is another set: the efficiency file of the old name is not its own.
  if (name != roiSet_.FileName)
    saving.EfficiencyLoaded = false;
  const Status written = roi::WriteRoiSetFile(path, saving);
  // Only a successful write renames the set, marks it saved, records it on the selected detector
  // row and makes it the last set to load at start-up.
  if (written) {
    saving.FileName = name;
    saving.Saved = true;
    roiSet_ = std::move(saving);
    if (core::TDetector* row = SelectedDetectorRow())
      row->SetText(core::detector_column::kRoiFile, name);
    ws_.Settings.Values.LastROISet = name;
    RoiSetEdited();
  }
  // The resume and the publish run whether or not the write succeeded. A pause that failed has
  // already returned above.
  if (wasAcquiring)
    ResumeAfterCommand();
  Publish();
  return written;
}

bool TWorkstationController::LoadRoiSetFromMenu() {
  if (!analysis::HasEnergyCalibration(ws_.EnergyCalibration)) {
    P().Message(kNeedsCalibration, PromptIcon::Information);
    return false;
  }
  return LoadRoiSet();
}

bool TWorkstationController::LoadRoiSet() {
  // Declining the question, or cancelling the save dialog it opens, still goes on to the load
  // dialog.
  if (!roiSet_.Saved &&
      P().Ask(kNotSavedQuestion, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
    SaveRoiSet();
  platform::FileDialogRequest request;
  request.Title = "Load ROI Set";
  request.Filter = kRoiFilter;
  request.DefaultSuffix = "roi";
  request.Folder = ws_.Paths.CalFiles.string();
  const auto chosen = P().ChooseFile(request);
  if (!chosen)
    return false;
  if (Status loaded = LoadRoiSetFrom(*chosen, false); !loaded) {
    P().Message(loaded.Message, PromptIcon::Error);
    return false;
  }
  return true;
}

Status TWorkstationController::LoadRoiSetFrom(const std::filesystem::path& path, bool scriptDriven) {
  (void)scriptDriven; // the questions belong to the callers; a script-driven load reports its own failure
  const bool wasAcquiring = acq_.TimerRunning;
  if (Status paused = PauseForCommand(); !paused)
    return paused;
  // Read into a set of its own first: a file that cannot be read leaves the current set as it was.
  auto file = roi::ReadRoiSetFile(path);
  if (file) {
    roi::TRoiSet loaded;
    loaded.Rois = file.Value().Rois;
    loaded.FileName = roi::FileNameOnly(path.string());
    if (core::TDetector* row = SelectedDetectorRow()) {
      row->SetText(core::detector_column::kRoiFile, loaded.FileName);
      loaded.DetectorDescriptor = roi::DetectorDescriptor(*row); // the file's descriptor is informational
    }
    // The file's channel edges are not trusted: they are computed again from the keV edges under
    // the present calibration and slot 1's channel count.
    roi::RecomputeChannelEdges(loaded, ws_.EnergyCalibration, ChannelCountOf(ws_));
    roi::UpdateCentres(loaded, ws_.EnergyCalibration);
    loaded.Saved = true;
    roiSet_ = std::move(loaded);
    // The new set replaces the old one whole, so the selection goes back to its first ROI and the
    // old analysis results are dropped.
    currentRoi_ = 1;
    LoadRoiEfficienciesOfSet(); // the set's efficiencies for slot 1's detector, when calibrated
    ClearRoiResults();
    ws_.Settings.Values.LastROISet = roiSet_.FileName;
    RoiSetEdited();
  }
  if (wasAcquiring)
    ResumeAfterCommand();
  Publish();
  return file ? Status::Success() : Status::Failure(file.Message());
}

void TWorkstationController::ResetRoiSet() {
  // The saved flag is left alone: each caller sets it to suit what the emptied set means.
  roiSet_.Rois = {};
  roiSet_.DetectorDescriptor.clear();
  roiSet_.FileName.clear();
  roiSet_.EfficiencyLoaded = false;
  currentRoi_ = 1;
  // A fresh efficiency table, so no efficiency of the old set stays attached to the empty one.
  roiEfficiency_ = roi::MakeEfficiencyTable();
  ClearRoiResults();
}

void TWorkstationController::NewRoiSet() {
  if (!roiSet_.Saved &&
      P().Ask(kNotSavedQuestion, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes)
    SaveRoiSet();
  P().Message(kNameTheSet, PromptIcon::Information);
  // The old set is asked about before it is emptied. The save dialog then names the new, still
  // unsaved set; cancelling it leaves the set unnamed and unsaved.
  ResetRoiSet();
  roiSet_.Saved = false;
  RoiSetEdited();
  SaveRoiSet();
  Publish();
}

void TWorkstationController::MakeRoisFromPeaks() {
  if (!roiSet_.Saved &&
      P().Ask("ROI set has not been saved.  Save now?", PromptButtons::YesNo, PromptIcon::Question) ==
          PromptAnswer::Yes)
    SaveRoiSet();
  // The name of the current set is put back after the peaks have built the ROIs, so the save
  // dialog below can offer it.
  const std::string keepName = roiSet_.FileName;
  roi::MakeRoisFromPeaks(roiSet_, Peaks(), ws_.EnergyCalibration, ChannelCountOf(ws_));
  roiSet_.FileName = keepName;
  roiSet_.EfficiencyLoaded = false; // a new set: its ROIs have no efficiencies yet
  roiEfficiency_ = roi::MakeEfficiencyTable();
  ClearRoiResults();
  currentRoi_ = 1;
  RoiSetEdited();
  P().Message(kNameTheSet, PromptIcon::Information);
  SaveRoiSet();
  view_.ShowRoiPanel();
  Publish();
}

void TWorkstationController::KillRoi() {
  // Returns false when the selected place holds no ROI, and the message is shown instead.
  if (!roi::KillRoi(roiSet_, currentRoi_)) {
    P().Message("No ROI to delete!", PromptIcon::Information);
    return;
  }
  // Marked as changed so that the next analysis asks whether to go on with efficiencies calibrated
  // for other ROIs.
  roi::KillEfficiencyRow(roiEfficiency_, currentRoi_); // each ROI keeps its own efficiency row
  roisChanged_ = true;
  RoiSetEdited();
  view_.RoiResultsChanged();
}

void TWorkstationController::CancelRoiEdits() {
  if (roiSet_.FileName.empty()) {
    // A set never saved has no file to go back to: it is emptied.
    ResetRoiSet();
    roiSet_.Saved = true;
    RoiSetEdited();
    return;
  }
  const auto path = ws_.Paths.CalFiles / roiSet_.FileName;
  // Loads with the script-driven flag, so the load itself asks nothing. Any failure is reported
  // here, and the edited set then stays in memory.
  if (Status loaded = LoadRoiSetFrom(path, true); !loaded)
    P().Message(loaded.Message, PromptIcon::Error);
}

void TWorkstationController::MoveRoiEdge(roi::TRoiEdge edge, int delta) {
  // The edge is remembered, so a later click in the spectrum (SetRoiEdgeAtChannel) moves the same
  // edge.
  roiClickEdge_ = edge;
  roi::MoveRoiEdge(roiSet_, currentRoi_, edge, delta, ws_.EnergyCalibration, ChannelCountOf(ws_));
  roisChanged_ = true;
  RoiSetEdited();
}

void TWorkstationController::SetRoiEdgeAtChannel(double channel) {
  // A non-finite channel is ignored, because converting it to int is undefined.
  if (!std::isfinite(channel))
    return;
  // Rounded to the nearest channel under the default rounding mode. For example, 411.6 becomes
  // 412, and 412.5 rounds to the even 412.
  roi::SetRoiEdgeChannel(roiSet_, currentRoi_, roiClickEdge_, static_cast<int>(std::nearbyint(channel)),
                         ws_.EnergyCalibration, ChannelCountOf(ws_));
  roisChanged_ = true;
  RoiSetEdited();
}

void TWorkstationController::DragRoiTo(double startChannel, double endChannel) {
  if (!std::isfinite(startChannel) || !std::isfinite(endChannel))
    return;
  const int n = ChannelCountOf(ws_);
  // The start edge is placed first, then the range is stretched to the end channel, both on the
  // selected ROI.
  roi::SetRoiEdgeChannel(roiSet_, currentRoi_, roi::TRoiEdge::Start, static_cast<int>(std::nearbyint(startChannel)),
                         ws_.EnergyCalibration, n);
  roi::SetRoiRange(roiSet_, currentRoi_, static_cast<int>(std::nearbyint(endChannel)), ws_.EnergyCalibration, n);
  roisChanged_ = true;
  RoiSetEdited();
}

void TWorkstationController::EditRoiKeV(roi::TRoiEdge edge, const std::string& text) {
  roi::SetRoiEdgeKeV(roiSet_, currentRoi_, edge, text, ws_.EnergyCalibration, ChannelCountOf(ws_));
  roisChanged_ = true;
  RoiSetEdited();
}

void TWorkstationController::EditRoiChannel(roi::TRoiEdge edge, const std::string& text) {
  roi::SetRoiEdgeChannelText(roiSet_, currentRoi_, edge, text, ws_.EnergyCalibration, ChannelCountOf(ws_));
  roisChanged_ = true;
  RoiSetEdited();
}

void TWorkstationController::EditRoiName(const std::string& text) {
  // Only the name changes, not the edges, so roisChanged_ is not set: the efficiencies still fit
  // the ROIs.
  roi::SetRoiName(roiSet_, currentRoi_, text);
  RoiSetEdited();
}

std::string TWorkstationController::RoiAtCursor(int channel) const {
  // With ROIs hidden the cursor shows no ROI text at all.
  if (!display_.ShowRois)
    return {};
  const auto& spectrum = ws_.Slot(1).Spectrum;
  // The counts passed in are limited to the spectrum's channel count.
  const auto at = roi::RoiAtChannel(
      roiSet_, channel, std::span<const double>(spectrum.Counts.data(), static_cast<std::size_t>(spectrum.ChannelCount)));
  return at ? roi::RoiAtCursorText(roiSet_, *at) : std::string();
}

std::optional<roi::TRoiReadout> TWorkstationController::RoiReadoutAt(int slot, int channel) const {
  // The slot must lie in 1..kSlotCount. Every slot is looked up against the one shared ROI set.
  if (!display_.ShowRois || slot < 1 || slot > core::kSlotCount)
    return std::nullopt;
  const auto& spectrum = ws_.Slot(slot).Spectrum;
  const auto at = roi::RoiAtChannel(
      roiSet_, channel, std::span<const double>(spectrum.Counts.data(), static_cast<std::size_t>(spectrum.ChannelCount)));
  if (!at)
    return std::nullopt;
  return roi::RoiReadout(roiSet_, *at);
}

void TWorkstationController::LoadLastRoiSet() {
  const std::string& name = ws_.Settings.Values.LastROISet;
  if (name.empty())
    return;
  // Only the file name is kept, so the set is always looked for in the calibration folder.
  const auto path = ws_.Paths.CalFiles / roi::FileNameOnly(name);
  std::error_code ec;
  // The error_code overload keeps a missing or unreadable path from throwing. A set that is not
  // there is skipped without a message.
  if (!std::filesystem::is_regular_file(path, ec))
    return;
  if (Status loaded = LoadRoiSetFrom(path, true); !loaded)
    P().Message(loaded.Message, PromptIcon::Warning);
}

void TWorkstationController::LoadRoiSetOfSpectrumFile(const std::filesystem::path& path) {
  // Unlike the menu load, nothing is asked and no dialog opens. A failure is only a warning.
  if (Status loaded = LoadRoiSetFrom(path, true); !loaded)
    P().Message(loaded.Message, PromptIcon::Warning);
}

} // namespace zelk::workstation
