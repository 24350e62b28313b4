/*
 * Computes each region of interest's gross, background, Compton, net rate, activity, minimum
 * detectable activity and uncertainty from a spectrum, and formats the stored rows as table and
 * panel texts. AnalyseRois first finds every ROI's channel range and reads its efficiency. It
 * fails before any row changes if an efficiency cell does not parse, then fills the table rows in
 * place; channels outside the spectrum count as 0. Values without a meaning, such as a quotient by
 * zero, are NaN and show as the not-available text, which ValueOfCell reads back as NaN.
 * PrepareAndAnalyseRois runs the spectrum preparation first, so the smoothed net spectrum is
 * filled.
 */
#include "roi/roi_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "files/number_format.h"

namespace zelk::roi {
namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
constexpr int kShortestDigits = 15;
constexpr int kSideChannels = 5;

// a / b, without a value when b is 0 (or either is not finite).
double Quotient(double a, double b) {
  // Any NaN or infinite input or a zero divisor gives NaN, which then carries through every sum
  // that uses it.
  if (b == 0 || !std::isfinite(a) || !std::isfinite(b))
    return kNoValue;
  return a / b;
}

// The channels that exist: 0 .. N − 1, N the number of entries of S.
struct TChannels {
  int Count = 0;

  // Indices outside 0 .. Count − 1, or beyond values' own size, read as 0, so a background shorter
  // than the spectrum adds nothing past its end.
  double At(std::span<const double> values, long long i) const {
    if (i < 0 || i >= Count || static_cast<size_t>(i) >= values.size())
      return 0;
    return values[static_cast<size_t>(i)];
  }
  // first .. last kept within the channels that exist.
  long long First(long long first) const { return std::max<long long>(first, 0); }
  long long Last(long long last) const { return std::min<long long>(last, Count - 1LL); }
};

// Example: first −3 and last 2 sum channels 0 to 2; a range wholly outside the spectrum sums to 0.
double Sum(const TChannels& ch, std::span<const double> values, long long first, long long last) {
  double sum = 0;
  for (long long i = ch.First(first); i <= ch.Last(last); ++i)
    sum += ch.At(values, i);
  return sum;
}

// sum of (S[i] − Bk[i] × scale) over first .. last; without a background only S.
double SideSum(const TChannels& ch, std::span<const double> counts, std::span<const double> background, double scale,
               long long first, long long last) {
  // scale brings the background counts to the spectrum's counting time; with an empty background
  // it is not used.
  double sum = 0;
  for (long long i = ch.First(first); i <= ch.Last(last); ++i) {
    sum += ch.At(counts, i);
    if (!background.empty())
      sum -= ch.At(background, i) * scale;
  }
  return sum;
}

std::string KeVText(const std::string& text) {
  const auto value = files::ParseReal(text);
  // A number is shown with 4 significant digits; text that does not parse is shown unchanged.
  return value ? files::FormatGeneral(*value, 4) : text;
}

// Clearing first lets the row reuse its string; the text stays empty when there is no table or
// both cells are empty, else it becomes "nuclide, line".
void AssignNuclideText(const files::TextTable* eff, int r, std::string& text) {
  text.clear();
  if (eff == nullptr)
    return;
  const std::string& nuclide = eff->Cell(kEffNuclide, r);
  const std::string& line = eff->Cell(kEffLine, r);
  if (nuclide.empty() && line.empty())
    return;
  text.append(nuclide).append(", ").append(line);
}

// The efficiency cell of ROI r in use with the options; empty when the ROI has none.
const std::string& EfficiencyCell(const TRoiAnalysisInput& input, int r) {
  // A static empty string lets the function return a reference when there is no table.
  static const std::string none;
  if (input.Efficiencies == nullptr)
    return none;
  // The stripped efficiency column is used when Compton stripping is on, else the unstripped one.
  return input.Efficiencies->Cell(input.Options.StripCompton ? kEffStripped : kEffUnstripped, r);
}

} // namespace

std::string FormatValue(double value, int significantDigits) {
  // Non-finite values, including the NaN of a missing quotient, show as the not-available text.
  if (!std::isfinite(value))
    return std::string(kNotAvailableText);
  return files::FormatGeneral(value, significantDigits);
}

std::optional<double> ValueOfCell(std::string_view text) {
  // The not-available text reads back as NaN, so formatting and reading round-trip; other text
  // goes to ParseReal, which may give no value.
  if (text == kNotAvailableText)
    return kNoValue;
  return files::ParseReal(text);
}

std::string ConversionErrorMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid floating point value";
}

size_t TRoiActivityTable::Index(int r) {
  // An r out of range is clamped to the first or last row instead of failing.
  return static_cast<size_t>(std::clamp(r, 0, kActivityTableRows - 1));
}

std::string TRoiActivityTable::Cell(int column, int r) const {
  // Rows outside the table and rows not analysed give empty cells.
  if (r < 0 || r >= kActivityTableRows)
    return {};
  const TRoiActivityRow& row = Row(r);
  if (!row.Analysed)
    return {};
  switch (column) {
  case kActName:
    return row.Name;
  case kActNuclide:
    return row.Nuclide;
  case kActRange:
    return KeVText(row.StartKeV) + " to " + KeVText(row.EndKeV);
  case kActGross:
    return FormatValue(row.Gross, kShortestDigits);
  case kActTime:
    return FormatValue(row.Time, 6);
  case kActBackground:
    return FormatValue(row.Background, kShortestDigits);
  case kActCompton:
    return FormatValue(row.Compton, kShortestDigits);
  case kActNetRate:
    return FormatValue(row.NetRate, kShortestDigits);
  case kActEfficiency:
    // Without an efficiency the cell shows 100, the percentage for an efficiency of 1.
    return row.HasEfficiency ? FormatValue(row.EfficiencyPercent, kShortestDigits) : std::string("100");
  case kActActivity:
    return FormatValue(row.Activity, 6);
  case kActMda:
    return FormatValue(row.Mda, 6);
  case kActUncertainty:
    return FormatValue(row.Uncertainty, 6);
  default:
    return {};
  }
}

files::TextTable TRoiActivityTable::Texts() const {
  files::TextTable texts(kActivityTableColumns, kActivityTableRows);
  // Row 0 is left empty; rows from 1 on are filled only where analysed.
  for (int r = 1; r < kActivityTableRows; ++r)
    if (Row(r).Analysed)
      for (int c = 0; c < kActivityTableColumns; ++c)
        texts.SetCell(c, r, Cell(c, r));
  return texts;
}

TRoiActivityTable EmptyActivityTable() {
  return {};
}

TRoiAnalysisResult AnalyseRois(const TRoiAnalysisInput& input, TRoiActivityTable& table) {
  static const TRoiSet noSet;
  const TRoiSet& set = input.Set != nullptr ? *input.Set : noSet;
  // The channel count is capped at the largest int.
  const TChannels ch{static_cast<int>(std::min<size_t>(input.Counts.size(), std::numeric_limits<int>::max()))};
  double total = 0;
  for (const double c : input.Counts)
    total += c;
  // A spectrum whose counts sum to 0 stops the analysis before the table changes.
  if (total == 0)
    return {TRoiAnalysisOutcome::EmptySpectrum, std::string(kEmptySpectrumMessage)};

  // The ROIs to analyse and their efficiencies; every efficiency in use must be readable before the table
  // changes.
  struct TPlace {
    bool Analysed = false;
    long long A = 0;
    long long B = 0;
    bool HasEfficiency = false;
    double Efficiency = 1.0;
  };
  // places[r − 1] belongs to ROI r.
  std::array<TPlace, kMaxRois> places{};
  for (int r = 1; r <= kMaxRois; ++r) {
    const auto range = ChannelRangeOf(set.Rois[static_cast<size_t>(r - 1)]);
    // An ROI without a channel range is not analysed, and its row is marked so below.
    if (!range)
      continue;
    TPlace& place = places[static_cast<size_t>(r - 1)];
    place = {true, range->Start, range->End, false, 1.0};
    const std::string& cell = EfficiencyCell(input, r);
    if (cell.empty())
      continue;
    const auto eps = files::ParseReal(cell);
    // One unreadable efficiency fails the whole analysis and leaves every row as it was.
    if (!eps)
      return {TRoiAnalysisOutcome::ConversionError, ConversionErrorMessage(cell)};
    place.HasEfficiency = true;
    place.Efficiency = *eps;
  }

  const TRoiAnalysisOptions& o = input.Options;
  const double t = input.RealTimeSec;
  const double tm = t / 60.0;
  const bool hasBackground = input.Background.has_value();
  const std::span<const double> bk = hasBackground ? input.Background->Counts : std::span<const double>{};
  const double tb = hasBackground ? input.Background->CountingTimeSec : 0.0;
  // Example: a 600 s spectrum with a 1200 s background gives a scale of 0.5; a background time of
  // 0 makes the scale NaN.
  const double bkScale = hasBackground ? Quotient(t, tb) : 0.0; // t / tb
  // The compensated analysis sums the smoothed net spectrum, except in dual-MCA mode.
  const bool compensated = o.Compensated && !o.DualMca;
  const std::span<const double> grossSource = compensated ? input.SmoothedNet : input.Counts;

  for (int r = 1; r <= kMaxRois; ++r) {
    const TRoi& roi = set.Rois[static_cast<size_t>(r - 1)];
    const TPlace& place = places[static_cast<size_t>(r - 1)];
    TRoiActivityRow& row = table.Row(r);
    row.Analysed = place.Analysed;
    if (!place.Analysed)
      continue;
    const long long a = place.A;
    const long long b = place.B;

    const double gross = Sum(ch, grossSource, a, b);
    const double bg = hasBackground ? Sum(ch, bk, a, b) * bkScale : 0.0;
    double compton = 0;
    if (o.StripCompton) {
      // width is b − a, one less than the number of channels in the ROI.
      const auto width = static_cast<double>(b - a);
      if (compensated) {
        // With compensation, the Compton part is the mean of the smoothed net values at the two
        // edges times the width.
        compton = (ch.At(input.SmoothedNet, a) + ch.At(input.SmoothedNet, b)) / 2.0 * width;
      } else {
        // Otherwise it is the background-corrected sum of 5 channels on each side, divided by 10
        // and times the width: a = 100, b = 120 and side sums 50 and 30 give 20 / 10 × 80 = 160.
        const double left = SideSum(ch, input.Counts, bk, bkScale, a - kSideChannels, a - 1);
        const double right = SideSum(ch, input.Counts, bk, bkScale, b + 1, b + kSideChannels);
        compton = width / 10.0 * (left + right);
      }
    }
    // The net rate is per minute: each part is divided by the time in minutes.
    const double net = Quotient(gross, tm) - Quotient(bg, tm) - Quotient(compton, tm);

    const double eps = place.Efficiency;
    const double epsUsed = eps > 0 ? eps : kNoValue; // no activity through an efficiency not above 0

    // Example: gross 1200, no background or Compton, t = 60 s and efficiency 0.5 give 1200 / 60 ×
    // 60 / 0.5 = 2400. An efficiency not above 0, or t = 0, gives NaN.
    double activity = (Quotient(gross, t) - Quotient(bg, t) - Quotient(compton, t)) * 60.0 / epsUsed;
    // NaN compares false here, so an activity without a value stays NaN.
    if (activity < 0 && o.NegativeAsZero)
      activity = 0;

    double mda = 0;
    // Without a background the MDA is 0; the rate rb is floored at 0 before the square root.
    if (hasBackground) {
      double rb = Quotient(bg, tb) * 60.0;
      if (rb < 0)
        rb = 0;
      const double root = std::sqrt(rb * tm * (Quotient(t, tb) + 1.0));
      mda = Quotient(3.2897 * root + 2.7055315225, tm * epsUsed);
    }
    // The uncertainty is the root of the gross counts, floored at 0, per minute over the
    // efficiency: gross 100, 1 minute and efficiency 0.5 give 10 / 1 / 0.5 = 20.
    const double sigma = Quotient(Quotient(std::sqrt(std::max(gross, 0.0)), tm), epsUsed);

    // assigned in place: the rows keep their strings' storage from one analysis to the next
    row.Name = roi.Name;
    AssignNuclideText(input.Efficiencies, r, row.Nuclide);
    row.StartKeV = roi.StartKeV;
    row.EndKeV = roi.EndKeV;
    row.Gross = gross;
    row.Time = t;
    row.Background = bg;
    row.Compton = compton;
    row.NetRate = net;
    row.HasEfficiency = place.HasEfficiency;
    // The percentage keeps 100 × eps even when eps is not above 0 and the activity has no value.
    row.EfficiencyPercent = 100.0 * eps;
    row.Activity = activity;
    row.Mda = mda;
    row.Uncertainty = sigma;
  }
  return {};
}

TRoiAnalysisResult PrepareAndAnalyseRois(const analysis::TSpectrumAnalysisInput& preparation, TRoiAnalysisInput input,
                                         analysis::TSpectrumAnalysis& work, TRoiActivityTable& table) {
  // Preparation runs first because it fills work.SmoothedNet, which the compensated gross and
  // Compton read. input is taken by value, so setting its SmoothedNet leaves the caller's input
  // unchanged.
  analysis::PrepareSpectrumAnalysis(preparation, work);
  input.SmoothedNet = work.SmoothedNet;
  return AnalyseRois(input, table);
}

TRoiPanelTexts RoiPanelTexts(const TRoiActivityTable& table, int r) {
  // The net rate and efficiency are reformatted to 4 and 6 significant digits when their cell
  // parses; cells that do not parse pass through unchanged.
  const auto reformat = [&](int column, int digits) {
    const std::string cell = table.Cell(column, r);
    const auto value = files::ParseReal(cell);
    return value ? files::FormatGeneral(*value, digits) : cell;
  };
  return {table.Cell(kActName, r),    table.Cell(kActRange, r),    reformat(kActNetRate, 4),
          table.Cell(kActNuclide, r), reformat(kActEfficiency, 6), table.Cell(kActActivity, r)};
}

std::string ConvertedActivityText(std::string_view activityCell, TActivityUnit unit) {
  // An empty cell stays empty and unparsable text is returned as it is. Otherwise the dpm value is
  // divided by the unit's factor, and a not-available cell stays not available, since NaN formats
  // back to that text.
  if (activityCell.empty())
    return {};
  const auto value = ValueOfCell(activityCell);
  if (!value)
    return std::string(activityCell);
  return FormatValue(*value / ActivityUnitInfo(unit).DpmFactor, 6);
}

} // namespace zelk::roi
