#include "analysis/shape_window.h"

#include <algorithm>
#include <cmath>

#include "files/number_format.h"

namespace zelk::analysis {
namespace {

namespace col = shape_column;

// The columns of a point that the calibration window fills beyond those named in shape_column.
inline constexpr int kLeftEdgeChn = 5;
inline constexpr int kLeftEdgeHeight = 6;
inline constexpr int kRightEdgeChn = 7;
inline constexpr int kRightEdgeHeight = 8;
inline constexpr int kBaselineSlope = 9;
inline constexpr int kBaselineOffset = 10;
inline constexpr int kCmptStrtChn = 13;
inline constexpr int kCmptStrtHt = 14;
inline constexpr int kCmptEndChn = 15;
inline constexpr int kCmptEndHt = 16;
inline constexpr int kCountTime = 25;
inline constexpr int kBkgdTime = 26;
inline constexpr int kGrossCounts = 27; // 27 .. 34: gross, background, Compton and net counts and cpm
inline constexpr int kNetCpm = 34;
inline constexpr int kFwhmCopiesFirst = 37; // 37 .. 44: the found peak's FWHM sums, which it never fills
inline constexpr int kFwhmCopiesLast = 44;

// Numbers the calibration computes: general form, up to 15 significant digits.
std::string Text(double value) {
  return files::FormatGeneral(value, 15);
}

std::string Text(int value) {
  return std::to_string(value);
}

double Number(const files::TextTable& table, int column, int row) {
  return files::ParseReal(table.Cell(column, row)).value_or(NAN);
}

} // namespace

Status PickCalibrationPeak(files::TextTable& table, int slot, std::span<const TPeak> peaks, double p,
                           std::span<const double> smoothed, const core::TEnergyCalibration& calibration) {
  if (peaks.empty())
    return Status::Failure(std::string(kNoFoundPeaksMessage));
  const int channels = static_cast<int>(smoothed.size());
  const TPeak* picked = nullptr;
  for (const TPeak& peak : peaks)
    if (core::KeVToChannel(calibration, peak.AreaStartKeV, channels) < p &&
        p < core::KeVToChannel(calibration, peak.AreaEndKeV, channels)) {
      picked = &peak;
      break;
    }
  if (picked == nullptr)
    return Status::Failure(std::string(kNoPeakInRegionMessage));

  TCalibrationPeakInput input;
  input.Centroid = picked->CentroidChn;
  input.CentroidKeV = picked->CentroidKeV;
  input.CenterHeight = picked->SmoothedAtPeak;
  input.LeftEdge = picked->ChnStart;
  input.RightEdge = picked->ChnEnd;
  input.ComptonStartChn = picked->CmpStrtCh;
  input.ComptonStartHt = picked->StrtHght;
  input.ComptonEndChn = picked->CmpEndCh;
  input.ComptonEndHt = picked->EndHght;
  const auto shape = MeasureCalibrationPeak(input, smoothed, calibration);
  if (!shape)
    return shape.ToStatus();

  if (table.RowCount() <= slot || table.ColCount() < kShapeCalColumnCount)
    table.SetSize(std::max(table.ColCount(), kShapeCalColumnCount), std::max(table.RowCount(), slot + 1));
  const auto set = [&](int column, std::string text) { table.SetCell(column, slot, std::move(text)); };
  set(col::kCentroidChn, Text(picked->CentroidChn));
  set(col::kCentroidKeV, Text(picked->CentroidKeV));
  set(col::kCenterHeight, Text(picked->SmoothedAtPeak));
  set(kLeftEdgeChn, Text(picked->ChnStart));
  set(kLeftEdgeHeight, Text(picked->ChStrtHt));
  set(kRightEdgeChn, Text(picked->ChnEnd));
  set(kRightEdgeHeight, Text(picked->ChEndHt));
  set(kCmptStrtChn, Text(picked->CmpStrtCh));
  set(kCmptStrtHt, Text(picked->StrtHght));
  set(kCmptEndChn, Text(picked->CmpEndCh));
  set(kCmptEndHt, Text(picked->EndHght));
  const double sums[] = {picked->GrossCnt, picked->GrossCpm,  picked->BkCnts, picked->BkCpm,
                         picked->CmptnCnts, picked->CmptnCpm, picked->NetCnts, picked->NetCpm};
  for (int i = 0; i < 8; ++i)
    set(kGrossCounts + i, Text(sums[i]));
  for (int c = kFwhmCopiesFirst; c <= kFwhmCopiesLast; ++c)
    set(c, {});

  const TCalibrationPeakShape& s = shape.Value();
  set(kBaselineSlope, Text(s.Slope));
  set(kBaselineOffset, Text(s.Offset));
  set(col::kBAdder, "0");
  set(col::kFwhmKeV, Text(s.FwhmKeV));
  set(col::kFwhmDecimal, Text(s.FwhmDecimal));
  set(col::kSd, Text(s.Sd));
  set(col::kPeakNet, Text(s.Area));
  return Status::Success();
}

Status FillShapeCalPoints(files::TextTable& table, const TShapeCalEntries& entries) {
  files::TextTable work = table;
  if (work.RowCount() < kShapeCalRowCount || work.ColCount() < kShapeCalColumnCount)
    work.SetSize(std::max(work.ColCount(), kShapeCalColumnCount), std::max(work.RowCount(), kShapeCalRowCount));
  const bool dpm = entries.UnitText == "dpm";
  for (int k = 1; k <= kShapeCalPointCount; ++k) {
    const TCalibrationSlotEntry& e = entries.Slots[static_cast<size_t>(k - 1)];
    const auto set = [&](int column, std::string text) { work.SetCell(column, k, std::move(text)); };
    set(col::kNuclide, e.Nuclide);
    set(col::kEnergyAtYield, e.Line);
    const auto keV = e.Line.find("keV");
    set(col::kKeV, keV == std::string::npos ? e.Line : e.Line.substr(0, keV));
    // The yield: after "@" and the blank that follows it, without its last character ("%").
    std::string yieldText;
    if (const auto at = e.Line.find('@'); at != std::string::npos) {
      yieldText = e.Line.substr(std::min(at + 2, e.Line.size()));
      if (!yieldText.empty())
        yieldText.pop_back();
    }
    const double yield = yieldText.empty() ? 0.0 : files::ParseReal(yieldText).value_or(NAN) / 100.0;
    set(col::kYield, Text(yield));
    set(col::kCorrActivity, e.CorrectedActivity);
    set(col::kUnits, entries.UnitText);
    const double corrected = files::ParseReal(e.CorrectedActivity).value_or(NAN);
    set(col::kAsDpm, dpm ? e.CorrectedActivity : Text(corrected * entries.UnitDpmFactor));
    set(kCountTime, entries.CountTime);
    set(kBkgdTime, entries.BackgroundTime);
    set(col::kHlDays, e.HalfLifeDays);
    set(col::kDkCorr, e.DecayCorrected ? "1" : "0");
    set(col::kCertDate, e.CertDate);
    set(col::kCertAct, e.CertifiedActivity);

    if (work.Cell(kNetCpm, k).empty())
      continue;
    const double asDpm = Number(work, col::kAsDpm, k);
    const double netCpm = Number(work, kNetCpm, k);
    const double peakEff = netCpm / asDpm;
    const double absEff = peakEff / yield;
    if (!std::isfinite(peakEff) || !std::isfinite(absEff))
      return Status::Failure("The efficiency of point " + std::to_string(k) +
                             " cannot be computed: its activity and its line's yield must be numbers above 0.  "
                             "Nothing has been saved.");
    set(col::kPeakEff, Text(peakEff));
    set(col::kAbsEff, Text(absEff));
  }
  SortShapeCalPoints(work);
  table = std::move(work);
  return Status::Success();
}

} // namespace zelk::analysis
