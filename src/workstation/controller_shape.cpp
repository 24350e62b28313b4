// The shape and efficiency calibration window's operations: the window shows what ShapeWindow() holds and
// forwards the operator's actions here; the table work is analysis/shape_window, the file
// analysis/shape_calibration and the report roi/shape_report.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analysis/fwhm_calibration.h"
#include "analysis/shape_window.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "roi/activity_unit.h"
#include "roi/shape_report.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

namespace {

// Point slots run from 1 to kShapeCalPointCount, matching table rows 1..N below the header row.
bool ValidSlot(int slot) {
  return slot >= 1 && slot <= analysis::kShapeCalPointCount;
}

// Slot k is element k-1. There is no range check here, so callers pass a valid slot.
analysis::TShapeSlotControls& SlotOf(analysis::TShapeWindowState& state, int slot) {
  return state.Slots[static_cast<std::size_t>(slot - 1)];
}

// Rows 1..9 of `from` into `to`; row 0 (the headers) stays.
void CopyPointRows(const files::TextTable& from, files::TextTable& to) {
  // `to` only grows, to at least the calibration's rows and columns. A cell missing from `from` is
  // written as empty.
  if (to.RowCount() < analysis::kShapeCalRowCount || to.ColCount() < analysis::kShapeCalColumnCount)
    to.SetSize(std::max(to.ColCount(), analysis::kShapeCalColumnCount),
               std::max(to.RowCount(), analysis::kShapeCalRowCount));
  for (int r = 1; r <= analysis::kShapeCalPointCount; ++r)
    for (int c = 0; c < to.ColCount(); ++c)
      to.SetCell(c, r, r < from.RowCount() && c < from.ColCount() ? from.Cell(c, r) : std::string());
}

void EmptyRow(files::TextTable& table, int row) {
  // A row beyond the table is ignored.
  if (row < table.RowCount())
    for (int c = 0; c < table.ColCount(); ++c)
      table.SetCell(c, row, {});
}

} // namespace

std::vector<analysis::TNuclide> TWorkstationController::ShapeNuclides() const {
  // When the library's nuclide blocks cannot be read, the list is empty, and every slot then gets
  // an empty line list.
  auto blocks = analysis::NuclideBlocks(library_);
  return blocks ? std::move(blocks.Value()) : std::vector<analysis::TNuclide>{};
}

std::string TWorkstationController::TodayText() const {
  return NowText();
}

// Opening again while shown changes nothing. Opening is refused in energy calibration mode,
// without a linear energy calibration, or with no peaks found. The x axis is switched to channels
// because peaks are picked by channel.
bool TWorkstationController::OpenShapeCalibration() {
  if (shapeWindow_.Shown)
    return true;
  if (energyCalibrationMode_) {
    P().Message(std::string(analysis::kShapeCalWhileEnergyCalMessage), PromptIcon::Warning);
    return false;
  }
  if (!ws_.EnergyCalibration.HasLinear) {
    P().Message(std::string(analysis::kShapeCalWithoutEnergyCalMessage), PromptIcon::Warning);
    return false;
  }
  if (Peaks().empty()) {
    P().Message(std::string(analysis::kShapeCalWithoutPeakSearchMessage), PromptIcon::Warning);
    return false;
  }
  if (display_.XAxis != core::TXAxisUnit::Channels)
    ChangeDisplay([](core::TDisplayState& d) { d.XAxis = core::TXAxisUnit::Channels; });

  // The window edits a working copy built from the workstation calibration's point rows. shape_
  // changes only through a save or a Cancel.
  shapeTable_ = analysis::EmptyShapeCalibration();
  CopyPointRows(shape_.Table, shapeTable_.Table);
  analysis::BuildShapeModels(shapeTable_);
  // The selected slot and the diagnostics setting survive the reset; a slot outside 1..N falls
  // back to 1.
  const int selected = ValidSlot(shapeWindow_.SelectedSlot) ? shapeWindow_.SelectedSlot : 1;
  const auto previous = shapeWindow_.Slots;
  const bool diagnostics = shapeWindow_.Diagnostics;
  shapeWindow_ = {};
  shapeWindow_.Shown = true;
  shapeWindow_.Diagnostics = diagnostics;
  shapeWindow_.Nuclides = library_.EnabledNuclides;
  shapeWindow_.SelectedSlot = selected;
  // Certificate dates are kept from the previous opening; an empty one becomes today's.
  for (int k = 1; k <= analysis::kShapeCalPointCount; ++k)
    SlotOf(shapeWindow_, k).CertDate =
        previous[static_cast<std::size_t>(k - 1)].CertDate.empty() ? TodayText() : previous[static_cast<std::size_t>(k - 1)].CertDate;
  // These rows, taken as the window opens, are what Cancel restores.
  shapeBackup_ = analysis::EmptyShapeCalTable();
  CopyPointRows(shapeTable_.Table, shapeBackup_);
  LoadShapeSlotsFromTable();
  view_.Redraw();
  SelectShapeSlot(selected);
  return true;
}

// Every slot is rebuilt from its table row. The slot's current certificate date, or today's when
// empty, is passed in as the date to keep. Each line list is refilled from the library.
void TWorkstationController::LoadShapeSlotsFromTable() {
  const auto nuclides = ShapeNuclides();
  for (int k = 1; k <= analysis::kShapeCalPointCount; ++k) {
    auto& slot = SlotOf(shapeWindow_, k);
    std::string keepDate = slot.CertDate.empty() ? TodayText() : slot.CertDate;
    slot = analysis::ShapeSlotFromRow(shapeTable_.Table, k, keepDate);
    slot.Lines = analysis::ShapeLineList(nuclides, slot.Nuclide);
  }
  // The unit list from row 1's "Units"; the first entry when it names none.
  const std::string units =
      shapeTable_.Table.RowCount() > 1 ? shapeTable_.Table.Cell(analysis::shape_column::kUnits, 1) : std::string();
  shapeWindow_.UnitIndex = 0;
  // When several units share the text, the last one wins. When none matches, index 0 stays.
  for (int u = 0; u < roi::kActivityUnitCount; ++u)
    if (roi::kActivityUnits[static_cast<std::size_t>(u)].Text == units)
      shapeWindow_.UnitIndex = u;
}

void TWorkstationController::SelectShapeSlot(int slot) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  // The centroid and FWHM labels are read from the slot's table row, so they show what was picked
  // there.
  shapeWindow_.SelectedSlot = slot;
  const auto [centroid, fwhm] = analysis::ShapeSlotLabels(shapeTable_.Table, slot);
  shapeWindow_.CentroidLabel = centroid;
  shapeWindow_.FwhmLabel = fwhm;
  view_.ShapeChanged();
}

bool TWorkstationController::PickShapePeak(double channel) {
  if (!shapeWindow_.Shown)
    return false;
  const int slot = shapeWindow_.SelectedSlot;
  const auto& smoothed = peakSearch_.Analysis.SmoothedNet;
  // The span is never longer than the smoothed data. With 4096 channels and 2048 smoothed values,
  // n is 2048; a negative count gives 0.
  const int n = std::clamp(ws_.Slot(1).Spectrum.ChannelCount, 0, static_cast<int>(smoothed.size()));
  const Status picked = analysis::PickCalibrationPeak(shapeTable_.Table, slot, Peaks(), channel,
                                                      std::span<const double>(smoothed.data(), static_cast<std::size_t>(n)),
                                                      ws_.EnergyCalibration);
  if (!picked) {
    P().Message(picked.Message, PromptIcon::Warning);
    return false;
  }
  // Only a successful pick enables Shape Cal, the labels and Cancel.
  shapeWindow_.ShapeCalEnabled = true;
  shapeWindow_.LabelsEnabled = true;
  shapeWindow_.CancelEnabled = true;
  view_.Debug("Shape and Eff: peak at channel " + shapeTable_.Table.Cell(analysis::shape_column::kCentroidChn, slot) +
              " picked into slot " + std::to_string(slot));
  SelectShapeSlot(slot);
  return true;
}

void TWorkstationController::ShapeEntryChanged(int slot) {
  // The slot's corrected activity is recomputed from its entries, the nuclides and the spectrum's
  // start text. There is no slot check here; each caller checks first.
  analysis::CorrectSlotActivity(SlotOf(shapeWindow_, slot), ShapeNuclides(), ws_.Slot(1).Spectrum.StartedText);
  shapeWindow_.CancelEnabled = true;
  view_.ShapeChanged();
}

void TWorkstationController::SetShapeSlotNuclide(int slot, const std::string& nuclide) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  auto& s = SlotOf(shapeWindow_, slot);
  s.Nuclide = nuclide;
  s.Lines = analysis::ShapeLineList(ShapeNuclides(), nuclide);
  // A new nuclide resets the line to the first of its lines, or to empty when it has none.
  s.Line = s.Lines.empty() ? std::string() : s.Lines.front();
  ShapeEntryChanged(slot);
}

void TWorkstationController::SetShapeSlotLine(int slot, const std::string& line) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  // Unlike the nuclide, activity, decay and date setters, a line change does not recompute the
  // corrected activity.
  SlotOf(shapeWindow_, slot).Line = line;
  shapeWindow_.CancelEnabled = true;
  view_.ShapeChanged();
}

void TWorkstationController::SetShapeSlotCertifiedActivity(int slot, const std::string& text) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  SlotOf(shapeWindow_, slot).CertifiedActivity = text;
  ShapeEntryChanged(slot);
}

void TWorkstationController::SetShapeSlotDecayCorrected(int slot, bool on) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  SlotOf(shapeWindow_, slot).DecayCorrected = on;
  ShapeEntryChanged(slot);
}

void TWorkstationController::SetShapeSlotCertDate(int slot, const std::string& dateTime) {
  if (!shapeWindow_.Shown || !ValidSlot(slot))
    return;
  SlotOf(shapeWindow_, slot).CertDate = dateTime;
  ShapeEntryChanged(slot);
}

void TWorkstationController::SetShapeUnit(int unitIndex) {
  if (!shapeWindow_.Shown || !roi::ActivityUnitIndexValid(unitIndex))
    return;
  shapeWindow_.UnitIndex = unitIndex;
  shapeWindow_.CancelEnabled = true;
  view_.ShapeChanged();
}

// Everything is prepared first: entries, unit, times, the calibration file path and the decay
// checks. The fit and the file save use a copy. Only after the save succeeds does the window's
// table become the calibration in use and its report get written.
bool TWorkstationController::PerformShapeCalibration() {
  if (!shapeWindow_.Shown)
    return false;
  analysis::TShapeCalEntries entries;
  for (int k = 1; k <= analysis::kShapeCalPointCount; ++k) {
    const auto& s = SlotOf(shapeWindow_, k);
    auto& e = entries.Slots[static_cast<std::size_t>(k - 1)];
    e.Nuclide = s.Nuclide;
    e.Line = s.Line;
    e.CorrectedActivity = s.CorrectedActivity;
    e.HalfLifeDays = s.HalfLifeDays;
    e.DecayCorrected = s.DecayCorrected;
    e.CertDate = s.CertDate;
    e.CertifiedActivity = s.CertifiedActivity;
  }
  const auto& unit = roi::kActivityUnits[static_cast<std::size_t>(shapeWindow_.UnitIndex)];
  entries.UnitText = std::string(unit.Text);
  entries.UnitDpmFactor = unit.DpmFactor;
  const roi::TCommonHeaderFields header = CommonHeaderFields();
  entries.CountTime = header.CountingTime;
  entries.BackgroundTime = background_ ? files::FormatGeneral(background_->CountingTimeSec, 15) : std::string();

  const core::TDetector* detector = CalibrationDetector();
  const auto path = detector ? analysis::ShapeCalibrationPath(ws_.Paths.CalFiles, *detector) : std::nullopt;
  if (!path) {
    P().Message("The selected detector names no calibration file: the shape and efficiency calibration cannot be "
                "saved.  Nothing has been changed.",
                PromptIcon::Warning);
    return false;
  }
  // A decay correction that gave no activity: say what it lacks before the general refusal.
  for (int k = 1; k <= analysis::kShapeCalPointCount; ++k) {
    const auto& e = entries.Slots[static_cast<std::size_t>(k - 1)];
    // A point counts as measured when its row exists and holds a net cpm value.
    const bool measured = k < shapeTable_.Table.RowCount() &&
                          !shapeTable_.Table.Cell(analysis::shape_column::kNetCpm, k).empty();
    if (!measured || !e.DecayCorrected || e.Nuclide.empty() || !e.CorrectedActivity.empty())
      continue;
    P().Message("The activity of point " + std::to_string(k) +
                    " cannot be decay corrected: its certificate date and the acquisition start must be dates, "
                    "and the library must give " + e.Nuclide + " a half-life.  Nothing has been saved.",
                PromptIcon::Warning);
    return false;
  }
  // Fitting a copy means a failed fill or save leaves both the working table and shape_ as they
  // were.
  analysis::TShapeCalibration fitted = shapeTable_;
  if (const Status filled = analysis::FillShapeCalPoints(fitted.Table, entries); !filled) {
    P().Message(filled.Message, PromptIcon::Warning);
    return false;
  }
  analysis::BuildShapeModels(fitted);
  if (const Status saved = analysis::SaveShapeCalibration(*path, fitted.Table); !saved) {
    P().Message(saved.Message, PromptIcon::Error);
    return false;
  }
  shapeTable_ = std::move(fitted);
  // shape_ receives the same point rows, and its models are rebuilt so they match the saved file.
  CopyPointRows(shapeTable_.Table, shape_.Table);
  analysis::BuildShapeModels(shape_);
  shapeFile_ = *path;

  LoadShapeSlotsFromTable();
  // With Cancel disabled, a later Cancel only hides the window and keeps this saved calibration.
  shapeWindow_.CancelEnabled = false;
  view_.Debug("Shape and Eff: calibration saved in " + path->string() +
              (shape_.ShapeCalValid ? "" : " (the models could not be fitted)"));

  roi::TShapeReportInput report;
  report.Header = header;
  report.PerformedText = NowText();
  report.Calibration = &shapeTable_;
  // SplitKeV is the energy of channel 50 under the current energy calibration.
  report.SplitKeV = core::ChannelToKeV(ws_.EnergyCalibration, 50);
  const auto reportPath = roi::ShapeReportPath(*path);
  // A report that fails to write is reported, but the calibration stays saved and the method still
  // returns true.
  if (const Status written = files::WriteFileAtomically(reportPath, roi::WriteRtf(roi::BuildShapeReport(report)));
      !written)
    P().Message(written.Message, PromptIcon::Error);
  SelectShapeSlot(shapeWindow_.SelectedSlot);
  return true;
}

bool TWorkstationController::ShowShapeReport() {
  const core::TDetector* detector = CalibrationDetector();
  // The report path is derived from the same calibration file path; with no detector or no file,
  // no path is passed on.
  const auto path = detector ? analysis::ShapeCalibrationPath(ws_.Paths.CalFiles, *detector) : std::nullopt;
  return ShowStoredReport(path ? std::optional(roi::ShapeReportPath(*path)) : std::nullopt,
                          "Shape and Efficiency Report", analysis::kShapeEffReportNotFoundMessage);
}

void TWorkstationController::ClearAllShapeSlots() {
  if (!shapeWindow_.Shown)
    return;
  // Any answer but Yes leaves everything. Cleared slots get today's certificate date, and Cancel
  // is enabled so the backup can be restored.
  if (P().Ask(std::string(analysis::kClearAllShapeCalQuestion), PromptButtons::YesNo) != PromptAnswer::Yes)
    return;
  for (int k = 1; k <= analysis::kShapeCalPointCount; ++k) {
    EmptyRow(shapeTable_.Table, k);
    SlotOf(shapeWindow_, k) = {};
    SlotOf(shapeWindow_, k).CertDate = TodayText();
  }
  shapeWindow_.CancelEnabled = true;
  SelectShapeSlot(1);
}

void TWorkstationController::ClearSelectedShapeSlot() {
  if (!shapeWindow_.Shown)
    return;
  const int k = shapeWindow_.SelectedSlot;
  // The question names slot k. Only that row and slot are emptied.
  if (P().Ask(analysis::ClearSelectedShapeCalQuestion(k), PromptButtons::YesNo) != PromptAnswer::Yes)
    return;
  EmptyRow(shapeTable_.Table, k);
  SlotOf(shapeWindow_, k) = {};
  SlotOf(shapeWindow_, k).CertDate = TodayText();
  shapeWindow_.CancelEnabled = true;
  SelectShapeSlot(k);
}

void TWorkstationController::CancelShapeCalibration() {
  if (!shapeWindow_.Shown)
    return;
  // After "Shape Cal" (Cancel disabled) the saved calibration stays: going back in memory only would leave the
  // workstation with a calibration that is not the one in its file.
  if (!shapeWindow_.CancelEnabled) {
    HideShapeCalibration();
    return;
  }
  // The rows from the opening go into both the working table and shape_, and both sets of models
  // are rebuilt. The calibration in use then matches what it was when the window opened.
  CopyPointRows(shapeBackup_, shapeTable_.Table);
  CopyPointRows(shapeBackup_, shape_.Table);
  analysis::BuildShapeModels(shapeTable_);
  analysis::BuildShapeModels(shape_);
  LoadShapeSlotsFromTable();
  shapeWindow_.CancelEnabled = false;
  HideShapeCalibration();
}

void TWorkstationController::HideShapeCalibration() {
  if (!shapeWindow_.Shown)
    return;
  // Hiding keeps the working table and the slots. The next opening rebuilds them from shape_.
  shapeWindow_.Shown = false;
  shapeWindow_.ShapeCalEnabled = false;
  shapeWindow_.LabelsEnabled = false;
  view_.ShapeChanged();
  view_.Redraw();
}

void TWorkstationController::SetShapeChartView(analysis::TShapeChartView view) {
  shapeWindow_.View = view;
  view_.ShapeChanged();
}

analysis::TShapeChartData TWorkstationController::ShapeChart() const {
  const int channels = ws_.Slot(1).Spectrum.ChannelCount;
  // Both charts come from the working table. The efficiency chart also uses the energy
  // calibration.
  return shapeWindow_.View == analysis::TShapeChartView::Fwhm
             ? analysis::ShapeFwhmChart(shapeTable_, channels)
             : analysis::ShapeEfficiencyChart(shapeTable_, ws_.EnergyCalibration, channels);
}

analysis::TShapeMarkers TWorkstationController::ShapeMarkers() const {
  // No markers are drawn while the window is hidden.
  if (!shapeWindow_.Shown)
    return {};
  return analysis::ShapeSlotMarkers(shapeTable_.Table, shapeWindow_.SelectedSlot);
}

void TWorkstationController::ToggleShapeDiagnostics() {
  shapeWindow_.Diagnostics = !shapeWindow_.Diagnostics;
  view_.ShapeChanged();
}

bool TWorkstationController::SaveShapeTestTable() {
  std::error_code ec;
  // The working table is written as TestShape.txt in the current working directory, not in the
  // calibration folder. A directory that cannot be found is reported like a failed save.
  const auto folder = std::filesystem::current_path(ec);
  const Status saved = ec ? Status::Failure("The working directory cannot be found: " + ec.message())
                          : analysis::SaveShapeCalibration(folder / "TestShape.txt", shapeTable_.Table);
  if (!saved)
    P().Message(saved.Message, PromptIcon::Error);
  return static_cast<bool>(saved);
}

void TWorkstationController::InvalidateShapeCalibration() {
  // Only the valid mark changes; the table itself is kept.
  shape_.ShapeCalValid = false;
  view_.ShapeChanged();
}

// The chosen file goes into the working table only; shape_ is untouched until Shape Cal saves it.
// A failed read is reported, and nothing changes.
bool TWorkstationController::LoadShapeCalibrationIntoWindow() {
  if (!shapeWindow_.Shown)
    return false;
  platform::FileDialogRequest request;
  request.Title = "Load Shape Calibration";
  request.Filter = "ZELK-II Shape Cal Files (*.ush)";
  request.DefaultSuffix = "ush";
  request.Folder = ws_.Paths.CalFiles.string();
  const auto chosen = P().ChooseFile(request);
  if (!chosen)
    return false;
  const auto bytes = files::ReadWholeFile(*chosen);
  if (!bytes) {
    P().Message(bytes.Message(), PromptIcon::Error);
    return false;
  }
  shapeTable_ = analysis::EmptyShapeCalibration();
  // Only point rows 1..N are taken from the file. The header row stays the one from the empty
  // calibration.
  CopyPointRows(analysis::ReadShapeCalText(bytes.Value()), shapeTable_.Table);
  analysis::BuildShapeModels(shapeTable_);
  LoadShapeSlotsFromTable();
  shapeWindow_.View = analysis::TShapeChartView::Fwhm;
  shapeWindow_.ShapeCalEnabled = true;
  SelectShapeSlot(shapeWindow_.SelectedSlot);
  return true;
}

} // namespace zelk::workstation
