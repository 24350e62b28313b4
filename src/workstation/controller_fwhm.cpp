// The FWHM and shape calibration window's operations: the window shows what FwhmWindow() holds and
// forwards the operator's actions here; the measurement itself is analysis/fwhm_calibration.
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/fwhm_calibration.h"
#include "device/detector_database.h"
#include "files/number_format.h"
#include "workstation/controller.h"

namespace zelk::workstation {

using platform::PromptIcon;

namespace {

constexpr std::string_view kSection = "Values";

// Slot 1's selected detector row; a slot without rows gets an empty one (as the energy calibration does).
core::TDetector& FwhmRowOf(core::TMcaSlot& slot) {
  // An empty detector table gets one default row selected, which changes the slot itself.
  if (slot.Detectors.empty()) {
    slot.Detectors.resize(1);
    slot.SelectedDetector = 0;
  }
  // A stale or negative selection is clamped onto an existing row.
  const int row = std::clamp(slot.SelectedDetector, 0, static_cast<int>(slot.Detectors.size()) - 1);
  return slot.Detectors[static_cast<std::size_t>(row)];
}

// The peak width a refresh uses: the entry within its bounds, 2.35 for an empty entry (what "Shape Cal" would
// store); nothing while the entry holds anything else (a value being typed).
std::optional<double> RefreshPeakWidth(const std::string& text) {
  // Text that is empty or made only of spaces and tabs counts as the stored default.
  if (text.find_first_not_of(" \t") == std::string::npos)
    return files::ParseReal(analysis::kStoredFwhmToPeakText);
  return analysis::ParsePeakWidth(text);
}

} // namespace

void TWorkstationController::ReadFwhmReportSettings() {
  auto& r = fwhm_.Report;
  const auto& ini = ws_.Ini;
  // Each check box defaults to on when its key is missing. The comment falls back to the literal
  // default text.
  r.Net = ini.ReadBool(kSection, "chkNet", true);
  r.Hardware = ini.ReadBool(kSection, "chkZELKHardware", true);
  r.McaData = ini.ReadBool(kSection, "chkZELKData", true);
  r.DetInfo = ini.ReadBool(kSection, "chkDetInfo", true);
  r.Sums = ini.ReadBool(kSection, "chkSums", true);
  r.Comment = ini.ReadBool(kSection, "chkComment", true);
  r.CommentText = analysis::DecodeCommentValue(ini.ReadString(kSection, analysis::kFwhmCommentKey, "Howdy"));
}

void TWorkstationController::WriteFwhmReportSettings() {
  const auto& r = fwhm_.Report;
  auto& ini = ws_.Ini;
  ini.WriteBool(kSection, "chkNet", r.Net);
  ini.WriteBool(kSection, "chkZELKHardware", r.Hardware);
  ini.WriteBool(kSection, "chkZELKData", r.McaData);
  ini.WriteBool(kSection, "chkDetInfo", r.DetInfo);
  ini.WriteBool(kSection, "chkSums", r.Sums);
  ini.WriteBool(kSection, "chkComment", r.Comment);
  ini.WriteString(kSection, analysis::kFwhmCommentKey, analysis::EncodeCommentValue(r.CommentText));
  // The report settings are saved to the settings file right away. A failed save is reported, and
  // the values stay in the INI.
  if (const Status saved = ws_.Ini.Save(ws_.Paths.SettingsFile); !saved)
    P().Message(saved.Message, PromptIcon::Error);
}

bool TWorkstationController::OpenFwhmCalibration() {
  // A window that is already open is left as it is: no state is reset.
  if (fwhm_.Shown)
    return true;
  // Shape calibration is refused during energy calibration, and also when neither a linear nor a
  // quadratic calibration exists.
  if (energyCalibrationMode_) {
    P().Message(std::string(analysis::kShapeCalWhileEnergyCalMessage), PromptIcon::Warning);
    return false;
  }
  if (!ws_.EnergyCalibration.HasLinear && !ws_.EnergyCalibration.HasQuadratic) {
    P().Message(std::string(analysis::kShapeCalWithoutEnergyCalMessage), PromptIcon::Warning);
    return false;
  }
  core::TDetector& row = FwhmRowOf(ws_.Slot(1));
  // Defaults are filled into the row first, so both texts read back below are never left empty by
  // a new row.
  analysis::FillFwhmDefaults(row);
  fwhm_ = {};
  fwhm_.Shown = true;
  fwhm_.SqrtText = row.Text(core::detector_column::kSqrtToFwhm);
  fwhm_.PeakWidthText = row.Text(core::detector_column::kFwhmToPeak);
  ReadFwhmReportSettings();
  // Any earlier measurement is discarded, so markers and the report start empty.
  fwhmMeasurement_ = {};
  view_.Redraw();
  view_.FwhmChanged();
  return true;
}

bool TWorkstationController::PickFwhmPeak(double channel) {
  if (!fwhm_.Shown)
    return false;
  return RunFwhmMeasure(channel);
}

bool TWorkstationController::MeasureFwhmPeak() {
  if (!fwhm_.Shown || !fwhm_.Measured)
    return false;
  // Measuring again reuses the channel picked last, so it needs a previous measurement.
  return RunFwhmMeasure(fwhmMeasurement_.PickedChannel);
}

bool TWorkstationController::RunFwhmMeasure(double channel) {
  analysis::TFwhmPick pick;
  pick.Channel = channel;
  pick.Slot1 = &ws_.Slot(1).Spectrum;
  pick.Slot2 = ws_.DualMcaMode ? &ws_.Slot(2).Spectrum : nullptr;
  pick.Calibration = ws_.EnergyCalibration;
  // A width being typed (out of bounds) measures with the nearest bound; an unreadable one with 2.35.
  double width = RefreshPeakWidth(fwhm_.PeakWidthText).value_or(2.35);
  if (const auto typed = files::ParseReal(fwhm_.PeakWidthText); typed && std::isfinite(*typed))
    width = std::clamp(*typed, analysis::kMinPeakWidthMultiplier, analysis::kMaxPeakWidthMultiplier);
  auto measured = analysis::MeasureFwhm(pick, width);
  // On failure the warning is shown, and the previous measurement and labels stay.
  if (!measured) {
    P().Message(measured.Message(), PromptIcon::Warning);
    return false;
  }
  fwhmMeasurement_ = std::move(measured.Value().Measurement);
  fwhm_.Measured = true;
  // The square-root multiplier the measurement found replaces the entry.
  fwhm_.SqrtText = analysis::SqrtMultiplierText(measured.Value().SqrtToFwhm);
  fwhm_.CentroidLabel = analysis::CentroidLabel(fwhmMeasurement_);
  fwhm_.ResolutionLabel = analysis::ResolutionLabel(fwhmMeasurement_);
  view_.Debug("FWHM: peak at channel " + std::to_string(fwhmMeasurement_.CentroidChannel) + ", " +
              fwhm_.ResolutionLabel);
  view_.FwhmChanged();
  return true;
}

void TWorkstationController::RefreshFwhm() {
  if (!fwhm_.Shown || !fwhm_.Measured)
    return;
  // In dual-analyser mode a refresh only redraws. The width and multiplier are not recomputed.
  if (!ws_.DualMcaMode) {
    const auto width = RefreshPeakWidth(fwhm_.PeakWidthText);
    // While the width entry holds something out of bounds, the refresh does nothing at all.
    if (!width)
      return;
    const auto typed = files::ParseReal(fwhm_.SqrtText);
    // An unreadable multiplier entry is refreshed as 1.0.
    const double sqrtToFwhm = typed && std::isfinite(*typed) ? *typed : 1.0;
    const double next = analysis::RefreshFwhm(fwhmMeasurement_, ws_.EnergyCalibration, sqrtToFwhm, *width);
    fwhm_.SqrtText = analysis::SqrtMultiplierText(next);
    fwhm_.ResolutionLabel = analysis::ResolutionLabel(fwhmMeasurement_);
  }
  view_.FwhmChanged(); // the markers and the report picture
}

void TWorkstationController::SetFwhmPeakWidthText(const std::string& text) {
  fwhm_.PeakWidthText = text;
  RefreshFwhm();
}

void TWorkstationController::SetFwhmSqrtText(const std::string& text) {
  // The multiplier entry is stored as typed. It is only checked when calibration is stored.
  fwhm_.SqrtText = text;
}

void TWorkstationController::StepFwhmPeakWidth(int deltaThousandths) {
  fwhm_.PeakWidthText = analysis::StepPeakWidth(fwhm_.PeakWidthText, deltaThousandths);
  // Before any measurement, a step only updates the shown text.
  if (fwhm_.Measured)
    RefreshFwhm();
  else
    view_.FwhmChanged();
}

bool TWorkstationController::StoreFwhmCalibration() {
  if (!fwhm_.Shown)
    return false;
  core::TMcaSlot& slot = ws_.Slot(1);
  // A copy of the row is checked first, so a rejected entry leaves the real row untouched.
  core::TDetector trial = FwhmRowOf(slot);
  if (auto checked = analysis::StoreFwhmModel(trial, fwhm_.SqrtText, fwhm_.PeakWidthText); !checked) {
    P().Message(checked.Message(), PromptIcon::Warning);
    return false;
  }
  // Offline, the model is still stored in memory. It is just not written to the detector file.
  if (ws_.Offline())
    P().Message(std::string(analysis::kShapeCalOfflineMessage), PromptIcon::Information);
  core::TDetector& row = FwhmRowOf(slot);
  analysis::StoreFwhmModel(row, fwhm_.SqrtText, fwhm_.PeakWidthText);
  // Both entries are read back from the row, so they show the stored form.
  fwhm_.SqrtText = row.Text(core::detector_column::kSqrtToFwhm);
  fwhm_.PeakWidthText = row.Text(core::detector_column::kFwhmToPeak);
  // The detector table is written only when online and when the analyser has a serial number.
  if (!ws_.Offline() && !slot.SerialNumber.empty()) {
    if (const Status written = device::WriteDetectorTable(ws_.Paths.CalFiles, slot.SerialNumber, slot.Detectors);
        !written)
      P().Message(written.Message, PromptIcon::Error);
  }
  view_.Debug("Shape Cal: Sqrt-to-FWHM " + fwhm_.SqrtText + ", FWHM-to-Peak " + fwhm_.PeakWidthText);
  view_.DetectorChanged();
  view_.FwhmChanged();
  return true;
}

void TWorkstationController::SetFwhmReportSettings(const analysis::TFwhmReportSettings& settings) {
  fwhm_.Report = settings;
  view_.FwhmChanged();
}

analysis::TFwhmReportLines TWorkstationController::FwhmReportLines() const {
  analysis::TFwhmReportInput in;
  in.Measurement = &fwhmMeasurement_;
  in.Settings = fwhm_.Report;
  in.EditionCode = ws_.Edition.EditionCode;
  const core::TMcaSlot& slot = ws_.Slot(1);
  in.AnalyserSerial = slot.SerialNumber;
  // Without a calibration detector, the report uses a default detector.
  if (const core::TDetector* row = CalibrationDetector())
    in.Detector = *row;
  in.Hardware = slot.Settings;
  in.RealTimeSec = slot.Spectrum.RealTimeSec;
  return analysis::FwhmReportLines(in);
}

TWorkstationController::TFwhmMarkers TWorkstationController::FwhmMarkers() const {
  TFwhmMarkers markers;
  if (!fwhm_.Shown || !fwhm_.Measured)
    return markers;
  const auto& m = fwhmMeasurement_;
  // `at` clamps every index into 0..n-1, so a marker outside the spectrum reads the nearest edge
  // channel.
  const int n = std::clamp(m.ChannelCount, 1, core::kMaxChannels);
  const auto at = [n](int c) { return static_cast<std::size_t>(std::clamp(c, 0, n - 1)); };
  // With net counts, the half-height bars are drawn at exactly half the net peak. Otherwise each
  // bar takes the smoothed count at its own channel.
  const bool net = fwhm_.Report.Net;
  const double peak = m.Net[at(m.CentroidChannel)];
  markers.Bars.emplace_back(m.CentroidChannel, net ? peak : m.Smoothed[at(m.CentroidChannel)]);
  markers.Bars.emplace_back(m.HalfLeft, net ? peak / 2 : m.Smoothed[at(m.HalfLeft)]);
  markers.Bars.emplace_back(m.HalfRight, net ? peak / 2 : m.Smoothed[at(m.HalfRight)]);
  // No region in the dual-analyser mode (the first estimate only).
  if (m.RegionLeft >= 2 && m.RegionRight >= m.RegionLeft && m.RegionRight < n) {
    // Channels outside the region hold NaN, so the plot leaves gaps there.
    markers.Region.assign(static_cast<std::size_t>(n), std::numeric_limits<double>::quiet_NaN());
    for (int r = m.RegionLeft; r <= m.RegionRight; ++r)
      markers.Region[at(r)] = net ? m.Net[at(r)] : m.Smoothed[at(r)];
  }
  return markers;
}

void TWorkstationController::HideFwhmCalibration() {
  if (!fwhm_.Shown)
    return;
  // Closing the window saves the report settings and forgets the measurement.
  WriteFwhmReportSettings();
  fwhm_.Shown = false;
  fwhm_.Measured = false;
  view_.FwhmChanged();
  view_.Redraw();
}

analysis::TFwhmPictureData TWorkstationController::FwhmPicture(double shownFrom, double shownTo) const {
  analysis::TFwhmPictureData picture;
  if (!fwhm_.Measured)
    return picture;
  const TFwhmMarkers markers = FwhmMarkers();
  const auto& m = fwhmMeasurement_;
  const auto& calibration = ws_.EnergyCalibration;
  const int n = std::clamp(m.ChannelCount, 1, core::kMaxChannels);
  // The shown range may run either way and is widened to whole channels. For example, 120.4 to
  // 100.6 gives channels 100 to 121.
  const int first = std::clamp(static_cast<int>(std::floor(std::min(shownFrom, shownTo))), 0, n - 1);
  const int last = std::clamp(static_cast<int>(std::ceil(std::max(shownFrom, shownTo))), first, n - 1);
  for (int c = first; c <= last; ++c) {
    picture.X.push_back(core::ChannelToKeV(calibration, c));
    picture.Y.push_back(m.Smoothed[static_cast<std::size_t>(c)]);
  }
  for (std::size_t c = 0; c < markers.Region.size(); ++c) {
    // NaN entries are outside the region and are skipped.
    if (std::isnan(markers.Region[c]))
      continue;
    picture.RegionX.push_back(core::ChannelToKeV(calibration, static_cast<double>(c)));
    picture.RegionY.push_back(markers.Region[c]);
  }
  for (const auto& [channel, height] : markers.Bars)
    picture.Bars.emplace_back(core::ChannelToKeV(calibration, channel), height);
  picture.XFrom = core::ChannelToKeV(calibration, first);
  picture.XTo = core::ChannelToKeV(calibration, last);
  // The ends are swapped when the calibration makes keV fall as the channel rises.
  if (picture.XFrom > picture.XTo)
    std::swap(picture.XFrom, picture.XTo);
  return picture;
}

} // namespace zelk::workstation
