/*
 * Carries out the table work of the calibration window and builds what it displays from the table.
 * PickCalibrationPeak writes a found peak and its measurement into one slot's row.
 * FillShapeCalPoints then writes every slot's entries, computes the efficiencies and sorts the
 * points on a copy that replaces the caller's table only when every slot succeeds. The control
 * helpers turn rows into slot controls and back, and the chart and marker functions read the rows
 * and the fitted coefficients. Numbers go into cells through Text and come back through Number,
 * which turns an unreadable cell into NaN for later finiteness checks to reject.
 */
#include "analysis/shape_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
inline constexpr int kFwhmCopiesFirst = 37; // 37 .. 44: the found peak's FWHM sums, which it never fills
inline constexpr int kFwhmCopiesLast = 44;

// Numbers the calibration computes: general form, up to 15 significant digits.
std::string Text(double value) {
  return files::FormatGeneral(value, 15);
}

std::string Text(int value) {
  return std::to_string(value);
}

// A cell that does not parse, empty ones included, becomes NaN rather than 0, so any arithmetic on
// it stays NaN and the std::isfinite checks further on catch it.
double Number(const files::TextTable& table, int column, int row) {
  return files::ParseReal(table.Cell(column, row)).value_or(NAN);
}

} // namespace

// The peak is measured before the table is touched, so each of the three refusals leaves the table
// exactly as it was.
Status PickCalibrationPeak(files::TextTable& table, int slot, std::span<const TPeak> peaks, double p,
                           std::span<const double> smoothed, const core::TEnergyCalibration& calibration) {
  if (peaks.empty())
    return Status::Failure(std::string(kNoFoundPeaksMessage));
  const int channels = static_cast<int>(smoothed.size());
  const TPeak* picked = nullptr;
  // Both comparisons are strict: a p lying exactly on a peak's start or end channel does not pick
  // it. Peaks are tried in span order and the first match wins.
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

  // The table only grows, in either direction, and never shrinks. It needs slot + 1 rows so that
  // row index slot exists.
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
  // The order must match columns 27 to 34. Gross counts land in 27, so GrossCpm lands in 28
  // (kGrossCpm) and NetCpm in 27 + 7 = 34 (kNetCpm), where FillShapeCalPoints looks for it.
  const double sums[] = {picked->GrossCnt, picked->GrossCpm,  picked->BkCnts, picked->BkCpm,
                         picked->CmptnCnts, picked->CmptnCpm, picked->NetCnts, picked->NetCpm};
  for (int i = 0; i < 8; ++i)
    set(kGrossCounts + i, Text(sums[i]));
  // Blanks these cells so that values left in the row by an earlier peak in this slot do not
  // survive.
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
  // All writing goes to this copy. A refusal halfway through the loop returns before the
  // assignment at the end, so the caller's table keeps its earlier contents.
  files::TextTable work = table;
  if (work.RowCount() < kShapeCalRowCount || work.ColCount() < kShapeCalColumnCount)
    work.SetSize(std::max(work.ColCount(), kShapeCalColumnCount), std::max(work.RowCount(), kShapeCalRowCount));
  const bool dpm = entries.UnitText == "dpm";
  for (int k = 1; k <= kShapeCalPointCount; ++k) {
    const TCalibrationSlotEntry& e = entries.Slots[static_cast<size_t>(k - 1)];
    const auto set = [&](int column, std::string text) { work.SetCell(column, k, std::move(text)); };
    set(col::kNuclide, e.Nuclide);
    set(col::kEnergyAtYield, e.Line);
    // For "661.7 keV @ 85.1%", "keV" is found at index 6 and the keV cell becomes "661.7 " with
    // its trailing blank. A line without "keV" is copied whole.
    const auto keV = e.Line.find("keV");
    set(col::kKeV, keV == std::string::npos ? e.Line : e.Line.substr(0, keV));
    // The yield: after "@" and the blank that follows it, without its last character ("%").
    std::string yieldText;
    if (const auto at = e.Line.find('@'); at != std::string::npos) {
      // In the same example '@' is at 10 and the text from 12 on is "85.1%", which becomes "85.1"
      // and then a yield of 0.851. std::min keeps substr in range when '@' is the last character.
      yieldText = e.Line.substr(std::min(at + 2, e.Line.size()));
      if (!yieldText.empty())
        yieldText.pop_back();
    }
    // An empty yield text gives a yield of 0, and a point with a net rate then gets an infinite
    // "Abs eff" and is refused. A yield text that is not a number gives NaN.
    const double yield = yieldText.empty() ? 0.0 : files::ParseReal(yieldText).value_or(NAN) / 100.0;
    set(col::kYield, Text(yield));
    set(col::kCorrActivity, e.CorrectedActivity);
    set(col::kUnits, entries.UnitText);
    // An activity that is no number (an empty slot) has no dpm: the cell stays empty, never "NAN".
    const double dpmValue = files::ParseReal(e.CorrectedActivity).value_or(NAN) * entries.UnitDpmFactor;
    set(col::kAsDpm, dpm ? e.CorrectedActivity : std::isfinite(dpmValue) ? Text(dpmValue) : std::string());
    set(kCountTime, entries.CountTime);
    set(kBkgdTime, entries.BackgroundTime);
    set(col::kHlDays, e.HalfLifeDays);
    set(col::kDkCorr, e.DecayCorrected ? "1" : "0");
    set(col::kCertDate, e.CertDate);
    set(col::kCertAct, e.CertifiedActivity);

    // A slot without a net count rate, for example one never picked, gets no efficiency, and its
    // "peak eff" and "Abs eff" cells are not rewritten.
    if (work.Cell(col::kNetCpm, k).empty())
      continue;
    const double asDpm = Number(work, col::kAsDpm, k);
    const double netCpm = Number(work, col::kNetCpm, k);
    // With a net rate of 120 cpm and 6000 dpm, "peak eff" is 0.02. With a yield of 0.851, "Abs
    // eff" is about 0.0235. A dpm of 0 gives infinity and an unreadable cell gives NaN, and both
    // are refused below.
    const double peakEff = netCpm / asDpm;
    const double absEff = peakEff / yield;
    if (!std::isfinite(peakEff) || !std::isfinite(absEff))
      return Status::Failure("The efficiency of point " + std::to_string(k) +
                             " cannot be computed: its activity and its line's yield must be numbers above 0.  "
                             "Nothing has been saved.");
    set(col::kPeakEff, Text(peakEff));
    set(col::kAbsEff, Text(absEff));
  }
  // Sorting comes after every row is written, so a slot's entries and its efficiencies move
  // together as one row.
  SortShapeCalPoints(work);
  table = std::move(work);
  return Status::Success();
}

// ---- the window's controls ----

std::string ClearSelectedShapeCalQuestion(int slot) {
  return "This will completely clear all data for peak #" + std::to_string(slot) + ".  Are you sure you want to do this?";
}

// Produces the text that FillShapeCalPoints later takes apart. An energy of 661.657 with a yield
// of 85.1 gives "661.7 keV @ 85.1%".
std::string ShapeLineText(double energyKeV, double yieldPct) {
  return files::FormatGeneral(energyKeV, 4) + " keV @ " + files::FormatGeneral(yieldPct, 4) + "%";
}

std::vector<std::string> ShapeLineList(const std::vector<TNuclide>& nuclides, std::string_view name) {
  std::vector<std::string> lines;
  for (const TNuclide& nuclide : nuclides) {
    if (nuclide.Name != name)
      continue;
    for (const TNuclideLine& line : nuclide.Lines)
      if (line.Enabled)
        lines.push_back(ShapeLineText(line.EnergyKeV, line.YieldPct));
    break;
  }
  return lines;
}

std::pair<std::string, std::string> ShapeSlotLabels(const files::TextTable& table, int slot) {
  if (slot < 1 || slot >= table.RowCount() || table.Cell(col::kCentroidChn, slot).empty())
    return {"Centroid energy = (no data)", "FWHM = (no data)"};
  const double keV = Number(table, col::kCentroidKeV, slot);
  const double fwhm = Number(table, col::kFwhmKeV, slot);
  // The cell holds a fraction, so 0.0015 is shown as "0.15%".
  const double fraction = Number(table, col::kFwhmDecimal, slot);
  return {"Centroid energy = " + files::FormatFixed(keV, 3) + " keV",
          "FWHM = " + files::FormatFixed(fwhm, 3) + " keV, " + files::FormatFixed(fraction * 100, 2) + "%"};
}

TShapeSlotControls ShapeSlotFromRow(const files::TextTable& table, int slot, const std::string& keepDate) {
  TShapeSlotControls c;
  // A slot beyond the table's rows reads every cell as empty, so each control comes out empty or
  // unset.
  const auto cell = [&](int column) { return slot < table.RowCount() ? table.Cell(column, slot) : std::string(); };
  c.Nuclide = cell(col::kNuclide);
  c.Line = cell(col::kEnergyAtYield);
  c.CorrectedActivity = cell(col::kCorrActivity);
  c.CertifiedActivity = cell(col::kCertAct);
  c.HalfLifeDays = cell(col::kHlDays);
  c.DecayCorrected = cell(col::kDkCorr) == "1";
  // A date in the month-first form of older files is shown and kept in the workstation's form.
  const std::string date = cell(col::kCertDate);
  // A date that CertificateDateTimeText cannot convert is shown unchanged.
  c.CertDate = date.empty() ? keepDate : CertificateDateTimeText(date).value_or(date);
  return c;
}

void CorrectSlotActivity(TShapeSlotControls& slot, const std::vector<TNuclide>& nuclides,
                         std::string_view acquisitionStart) {
  // With no nuclide chosen, every control is left exactly as it is.
  if (slot.Nuclide.empty())
    return;
  if (!slot.DecayCorrected) {
    slot.CorrectedActivity = slot.CertifiedActivity;
    return;
  }
  std::optional<double> halfLife;
  for (const TNuclide& nuclide : nuclides)
    if (nuclide.Name == slot.Nuclide) {
      if (const auto value = files::ParseReal(nuclide.HalfLife))
        halfLife = HalfLifeDays(*value, nuclide.HalfLifeUnit);
      break;
    }
  // Cleared when the nuclide is not in the library or its half-life does not parse, which then
  // blocks the correction below.
  slot.HalfLifeDays = halfLife ? Text(*halfLife) : std::string();
  const auto certified = files::ParseReal(slot.CertifiedActivity);
  if (!certified || !(*certified > 0)) {
    slot.CorrectedActivity = slot.CertifiedActivity; // no decay of nothing; "Shape Cal" refuses it
    return;
  }
  // Days are counted between day numbers. A certificate day 30 days before the start gives d = 30,
  // and the activity is certified × exp(−ln 2 × 30 / half-life).
  const auto started = DayNumber(acquisitionStart);
  const auto certificate = DayNumber(slot.CertDate);
  std::optional<double> corrected;
  if (halfLife && started && certificate)
    corrected = DecayCorrectedActivity(*certified, static_cast<double>(*started - *certificate), *halfLife);
  slot.CorrectedActivity = corrected && std::isfinite(*corrected) ? files::FormatGeneral(*corrected, 6) : std::string();
}

// ---- the calibration chart ----

namespace {

std::string Sig(double value, int digits = 4) {
  return files::FormatGeneral(value, digits);
}

// The point rows: those with a centroid channel that is a number.
std::vector<int> PointRows(const files::TextTable& table) {
  std::vector<int> rows;
  for (int r = 1; r < table.RowCount(); ++r)
    if (!table.Cell(col::kCentroidChn, r).empty() && std::isfinite(Number(table, col::kCentroidChn, r)))
      rows.push_back(r);
  return rows;
}

// Drops a pair in which either value is infinite or NaN, so an unreadable cell or a model that
// blows up at some channel leaves a gap instead of a bad point.
void AddFinite(TShapeChartCurve& curve, double x, double y) {
  if (std::isfinite(x) && std::isfinite(y)) {
    curve.X.push_back(x);
    curve.Y.push_back(y);
  }
}

} // namespace

std::string FwhmSqrtEquation(const TShapeCalibration& k) {
  return "y = x(" + Sig(k.FwhmA) + " + " + Sig(k.FwhmB) + "x^-0.5), Fit=" + Sig(k.FwhmR2);
}

std::string FwhmQuadEquation(const TShapeCalibration& k) {
  return "y = " + Sig(k.FwhmQ0) + " + " + Sig(k.FwhmQ1) + "x + " + Sig(k.FwhmQ2) + "x\u00b2, Fit=" + Sig(k.FwhmQR2);
}

std::string EffQuadEquation(const TShapeCalibration& k) {
  return "y = " + Sig(k.EffE0) + " + " + Sig(k.EffE1) + "x + " + Sig(k.EffE2) + "x\u00b2, Fit=" + Sig(k.EffER2);
}

std::string EffPowerEquation(const TShapeCalibration& k) {
  return "Y = " + Sig(k.EffPowerA, 6) + "*X^" + Sig(k.EffPowerB, 6);
}

std::string EffPowerFit(const TShapeCalibration& k) {
  return ", fit = " + Sig(k.EffPowerR2);
}

TShapeChartData ShapeFwhmChart(const TShapeCalibration& k, int channels) {
  TShapeChartData chart;
  chart.Title = "Shape Calibration Fit";
  chart.Subtitle = "Channel vs. FWHM";
  chart.XLabel = "Channel";
  chart.YLabel = "FWHM (channels)";
  chart.XFrom = 0;
  // The upper bound is at least 1, so XTo differs from XFrom and the chart keeps a fixed range
  // even with no channels.
  chart.XTo = std::max(channels, 1);
  chart.Points.Name = "FWHM Raw";
  for (const int r : PointRows(k.Table)) {
    const double c = Number(k.Table, col::kCentroidChn, r);
    // FWHM in channels is the fractional FWHM times the centroid channel: 0.002 at channel 1000
    // gives 2 channels.
    AddFinite(chart.Points, c, Number(k.Table, col::kFwhmDecimal, r) * c);
  }
  chart.Curves[0].Name = "FWHM Lin";
  chart.Curves[1].Name = "FWHM Quad";
  // Starts at channel 1 because both models divide by sqrt(x) and the quadratic one also by x,
  // which would be infinite at channel 0.
  for (int c = 1; c < channels; ++c) {
    const double x = c;
    AddFinite(chart.Curves[0], x, x * (k.FwhmA + k.FwhmB / std::sqrt(x)));
    AddFinite(chart.Curves[1], x, x * (k.FwhmQ0 + k.FwhmQ1 / std::sqrt(x) + k.FwhmQ2 / x));
  }
  chart.Caption[0] = FwhmSqrtEquation(k) + " (red)";
  chart.Caption[1] = FwhmQuadEquation(k) + " (green)";
  return chart;
}

TShapeChartData ShapeEfficiencyChart(const TShapeCalibration& k, const core::TEnergyCalibration& energy,
                                     int channels) {
  TShapeChartData chart;
  chart.Title = "Efficiency Calibration Fit";
  chart.Subtitle = "Energy vs. Absolute Efficiency";
  chart.XLabel = "Energy (keV)";
  chart.YLabel = "Efficiency";
  chart.Points.Name = "Eff Raw";
  const std::vector<int> rows = PointRows(k.Table);
  for (const int r : rows)
    AddFinite(chart.Points, Number(k.Table, col::kCentroidKeV, r), Number(k.Table, col::kAbsEff, r));
  chart.Curves[0].Name = "Eff Power";
  chart.Curves[1].Name = "Eff Lin";
  // Stays NaN without points, and every comparison with NaN is false, so the power curve then gets
  // no points at all.
  const double firstChannel = rows.empty() ? NAN : Number(k.Table, col::kCentroidChn, rows.front());
  for (int c = 0; c < channels; ++c) {
    const double x = core::ChannelToKeV(energy, c);
    // The models are evaluated at channel c, while the point is plotted at that channel's energy
    // x.
    AddFinite(chart.Curves[1], x, k.EffE0 + k.EffE1 * c + k.EffE2 * c * static_cast<double>(c));
    if (c > firstChannel && x > 0)
      AddFinite(chart.Curves[0], x, k.EffPowerA * std::pow(static_cast<double>(c), k.EffPowerB));
  }
  chart.Caption[0] = EffPowerEquation(k) + " (red)" + EffPowerFit(k);
  chart.Caption[1] = EffQuadEquation(k);
  return chart;
}

TShapeMarkers ShapeSlotMarkers(const files::TextTable& table, int slot) {
  TShapeMarkers markers;
  if (slot < 1 || slot >= table.RowCount() || table.Cell(col::kCentroidChn, slot).empty())
    return markers;
  const double c = Number(table, col::kCentroidChn, slot);
  const double height = Number(table, col::kCenterHeight, slot);
  const double m = Number(table, kBaselineSlope, slot);
  const double b = Number(table, kBaselineOffset, slot);
  const double left = Number(table, kLeftEdgeChn, slot);
  const double right = Number(table, kRightEdgeChn, slot);
  const double sd = Number(table, col::kSd, slot);
  const double area = Number(table, col::kPeakNet, slot);
  // Any cell that is not a number returns before the bar is added, so the markers are entirely
  // empty rather than partly filled.
  for (const double v : {c, height, m, b, left, right, sd, area})
    if (!std::isfinite(v))
      return markers;
  markers.Bar.emplace_back(c, height);
  markers.Baseline = {{left, m * left + b}, {right, m * right + b}};
  if (sd > 0) {
    // This factor makes the Gaussian's sum over channels about equal to area. With sd = 2 it is
    // about 0.1995, so a peak of area 1000 rises about 199.5 counts above the baseline at the
    // centroid.
    const double g0 = 1 / (sd * std::sqrt(2 * std::numbers::pi));
    const double from = std::ceil(c - 3 * sd);
    // The cap limits the curve to at most 8193 channels however large sd is.
    const double to = std::min(std::floor(c + 3 * sd), from + 8192);
    for (double x = from; x <= to; ++x)
      markers.Gaussian.emplace_back(x, m * x + b + area * g0 * std::exp(-(x - c) * (x - c) / (2 * sd * sd)));
  }
  return markers;
}

} // namespace zelk::analysis
