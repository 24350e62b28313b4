/*
 * Keeps the ROI efficiency table: reads and writes its grid file at the exact efficiency-table
 * shape, derives the file, report and archive names from the ROI set's name, detector fields and
 * ADC code, stores entered activities with their unit, and runs the efficiency calibration. A
 * calibration first validates the table and checks the spectrum, then moves the in-use ROIs and
 * their table rows to the front. It then sums gross, background and Compton counts per ROI from
 * the spectrum and the background rate, and writes rates and efficiencies into a copy of the
 * table. Building the report afterwards fills the efficiencies of unknown ROIs from the curve that
 * the known rows' absolute efficiencies form over their centre channels. CalibrateRoiEfficiencies
 * hands back the set and table only when every step succeeded.
 */
#include "roi/roi_efficiency.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"
#include "roi/activity_unit.h"

namespace zelk::roi {

namespace fs = std::filesystem;
namespace ec = efficiency_column;

namespace {

// The efficiency file and its report share one base name and differ only in these extensions.
constexpr std::string_view kEfficiencyExtension = ".EfR";
constexpr std::string_view kReportExtension = ".rtf";

// ROI places are 1-based and run to kMaxRois; row 0 of the table is never addressed as a place.
bool ValidPlace(int n) {
  return n >= 1 && n <= kMaxRois;
}

// Only grows: a table already at least this wide or tall keeps its larger size.
void EnsureShape(files::TextTable& table) {
  if (table.ColCount() < kEfficiencyColumns || table.RowCount() < kEfficiencyRows)
    table.SetSize(std::max(table.ColCount(), kEfficiencyColumns), std::max(table.RowCount(), kEfficiencyRows));
}

// A number written by the calibration: shortest form; a value that is not finite is left empty.
std::string Shortest(double value) {
  // Calibration divisions by time and activity are guarded by the validation, so an empty cell
  // here only comes from a value that overflowed.
  return std::isfinite(value) ? files::FormatShortest(value) : std::string();
}

// General form with p digits for the report; "n/a" for what is no finite number.
std::string General(double value, int digits) {
  return std::isfinite(value) ? files::FormatGeneral(value, digits) : std::string("n/a");
}
// An empty or unreadable cell gives "n/a". The scale is applied before formatting, so a stored
// fraction "0.0123" with scale 100 reads "1.23".
std::string GeneralOfCell(const std::string& cell, int digits, double scale = 1.0) {
  const auto value = files::ParseReal(cell);
  return value ? General(*value * scale, digits) : std::string("n/a");
}

// Only the exact text "1" marks a row unknown.
bool MarkedUnknown(const files::TextTable& table, int row) {
  return table.Cell(ec::kUnknown, row) == "1";
}

// An index outside 0 .. kActivityUnitCount − 1, or unreadable, gives nothing, which the validation
// reports as "no activity unit".
std::optional<int> UnitIndexOf(const files::TextTable& table, int row) {
  const auto index = files::ParseInteger(table.Cell(ec::kUnitIndex, row));
  if (!index || *index < 0 || *index >= kActivityUnitCount)
    return std::nullopt;
  return static_cast<int>(*index);
}

// Nearest integer, halves to the even neighbour.
long long RoundHalfEven(double x) {
  // std::nearbyint follows the current rounding mode, which is round-half-to-even by default.
  return static_cast<long long>(std::nearbyint(x));
}

std::string CentreChannelText(const TChannelRange& range) {
  // Edges 10 and 13 give 11.5, written "12"; edges 10 and 11 give 10.5, written "10".
  return std::to_string(RoundHalfEven((static_cast<double>(range.Start) + range.End) / 2.0));
}

// Part of a file name from outside: path separators, control characters and ".." removed.
std::string CleanNamePart(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Separators are dropped before the ".." pass, so "a/../b" becomes "a..b" and then "ab".
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
      continue;
    cleaned += c;
  }
  // Each search restarts from the front, so "a...b" becomes "a.b" and "...." becomes empty.
  for (size_t at = cleaned.find(".."); at != std::string::npos; at = cleaned.find(".."))
    cleaned.erase(at, 2);
  return cleaned;
}

// The set's name without folder and without its extension (from the last '.'), cleaned; nothing when no
// usable name is left (".roi" is an extension without a name).
std::optional<std::string> SetNameStem(const std::string& setFileName) {
  // Only the last extension is removed: "lab.v2.roi" leaves "lab.v2".
  std::string name = FileNameOnly(setFileName);
  if (const auto dot = name.rfind('.'); dot != std::string::npos)
    name.erase(dot);
  name = CleanNamePart(name);
  // A name of dots and spaces only, such as the empty stem of ".roi", yields nothing, and so does
  // every name built from it.
  if (name.find_first_not_of(". ") == std::string::npos)
    return std::nullopt;
  return name;
}

std::optional<fs::path> EfficiencyNamed(const fs::path& folder, const std::string& setFileName,
                                        const core::TDetector& detector, const std::string& adcCode,
                                        std::string_view extension) {
  // Without a usable set name there is no path for either the file or the report.
  const auto base = RoiEfficiencyBaseName(setFileName, detector, adcCode);
  if (!base)
    return std::nullopt;
  return folder / (*base + std::string(extension));
}

// ---- the curves ----

struct TPoint {
  double Channel;
  double Efficiency;
};

struct TPoints {
  // At most one point per ROI place, filled from index 0 up to Count.
  std::array<TPoint, kMaxRois> Items;
  int Count = 0;
};

// Rows in order, unknown rows left out, up to the first empty or unreadable efficiency; kept in channel order
// by insertion (stable: points of one channel keep their row order).
void CollectPoints(const files::TextTable& table, int efficiencyColumn, TPoints& points) {
  points.Count = 0;
  // Unknown rows are skipped without ending the curve; only an empty or unreadable known row ends
  // it, and rows after it are ignored even when filled.
  for (int r = 1; r <= kMaxRois && points.Count < kMaxRois; ++r) {
    if (MarkedUnknown(table, r))
      continue;
    const std::string& efficiency = table.Cell(efficiencyColumn, r);
    if (efficiency.empty())
      break;
    const auto c = files::ParseReal(table.Cell(ec::kCentreChannel, r));
    const auto e = files::ParseReal(efficiency);
    if (!c || !e)
      break; // a point that cannot be read ends the curve as an empty one does
    int at = points.Count++;
    // Insertion step: shifts only while the earlier point's channel is strictly greater, so centre
    // channels 300, 100, 200 in rows 1..3 end as 100, 200, 300.
    while (at > 0 && points.Items[static_cast<size_t>(at - 1)].Channel > *c) {
      points.Items[static_cast<size_t>(at)] = points.Items[static_cast<size_t>(at - 1)];
      --at;
    }
    points.Items[static_cast<size_t>(at)] = {*c, *e};
  }
}

// The interpolated value; nothing without points.
std::optional<double> Interpolate(const TPoints& points, double x) {
  const int q = points.Count;
  if (q == 0)
    return std::nullopt;
  const TPoint* p = points.Items.data();
  // Outside the span of the points the curve is flat at the nearest end's efficiency.
  if (q == 1 || x <= p[0].Channel)
    return p[0].Efficiency;
  if (x >= p[q - 1].Channel)
    return p[q - 1].Efficiency;
  // In channel order the first point at or above x closes the segment c[k-1] < x <= c[k], which therefore
  // never has zero width.
  int k = 1;
  while (k < q - 1 && x > p[k].Channel)
    ++k;
  const double slope = (p[k].Efficiency - p[k - 1].Efficiency) / (p[k].Channel - p[k - 1].Channel);
  // The line is evaluated at x − 1 rounded half to even. With points (100, 0.02) and (200, 0.01)
  // and x = 150: at = 149, slope = −0.0001, result 0.02 − 0.0049 = 0.0151. For x less than one
  // channel above c[k−1] the evaluated channel can lie below c[k−1].
  const double at = std::nearbyint(x - 1);
  return p[k - 1].Efficiency + slope * (at - p[k - 1].Channel);
}

// ---- the calibration ----

// The side sums: (S[i] - t R[i]) over the channels of [from, to] that exist.
struct TSpectrumView {
  // Indexed only below Channels, which the caller clamps to the length of Counts.
  std::span<const double> Counts;
  std::span<const double> Rate;
  int Channels = 0;
  double T = 0;

  double Count(int i) const { return Counts[static_cast<size_t>(i)]; }
  // Channels beyond the background rate's length, or every channel without a background spectrum
  // (an empty Rate), add no background; T is the counting time, so this is the background expected
  // over the acquisition.
  double Background(int i) const { return i < static_cast<int>(Rate.size()) ? T * Rate[static_cast<size_t>(i)] : 0.0; }
};

struct TSums {
  double Gross = 0;
  double Background = 0;
  double Side = 0;
};

// The range is clamped to the channels that exist, so for a = 3 the left side a − 5 .. a − 1 takes
// only channels 0..2; a range entirely outside gives zeros.
TSums SumRange(const TSpectrumView& s, int from, int to, bool side) {
  TSums sums;
  const int first = std::max(from, 0);
  const int last = std::min(to, s.Channels - 1);
  for (int i = first; i <= last; ++i) {
    // Side channels keep only their background-subtracted sum; inside channels keep gross and
    // background apart for the table.
    if (side) {
      sums.Side += s.Count(i) - s.Background(i);
    } else {
      sums.Gross += s.Count(i);
      sums.Background += s.Background(i);
    }
  }
  return sums;
}

std::string Incomplete(int place, std::string_view reason) {
  // Gives e.g. kIncompleteDataMessage followed by "  (ROI #4: no activity above 0)".
  return std::string(kIncompleteDataMessage) + "  (ROI #" + std::to_string(place) + ": " + std::string(reason) + ")";
}

// Every computed cell of a row (everything but nuclide, line, activities, unit, unknown mark and line copy).
void ClearComputed(files::TextTable& table, int row) {
  // Called for every place before the edge check, so a place that lost its ROI also loses stale
  // results.
  for (const int col : ec::kComputedColumns)
    table.SetCell(col, row, {});
}

void AddReportHeader(TReportDocument& doc, const TRoiEfficiencyReportInput& input) {
  AddLine(doc, input.EditionWord + " MCA:  Efficiency Calibration Report", true, kTitlePointSize);
  AddBlank(doc);
  AddLine(doc, "Efficiency calibration performed " + input.PerformedAt);
  // The common header without its title and the empty line after it.
  TReportDocument header;
  // The scratch document must hold the title and blank line that the insert below skips.
  AddCommonHeader(header, {}, input.Header);
  doc.Paragraphs.insert(doc.Paragraphs.end(), header.Paragraphs.begin() + 2, header.Paragraphs.end());
  AddBlank(doc);
}

void AddKnownRoiLines(TReportDocument& doc, const files::TextTable& t, int r) {
  const auto counts = [&](std::string_view what, int countsCol, int rateCol) {
    AddLine(doc, std::string(what) + GeneralOfCell(t.Cell(countsCol, r), 6) +
                     " counts = " + GeneralOfCell(t.Cell(rateCol, r), 6) + " cpm");
  };
  counts("ROI Gross counts = ", ec::kGross, ec::kGrossRate);
  counts("ROI Compton background counts = ", ec::kCompton, ec::kComptonRate);
  counts("ROI Background counts = ", ec::kBackgroundCounts, ec::kBackgroundCountsRate);
  counts("ROI Net counts = ", ec::kNetCounts, ec::kNetCountsRate);
  // An unreadable unit index falls back to index 0 for the text.
  const int unit = UnitIndexOf(t, r).value_or(0);
  const std::string dpm = GeneralOfCell(t.Cell(ec::kActivityDpm, r), 6);
  // In dpm the entered value and the converted value coincide, so only one is printed; otherwise
  // the entered text, its unit and the dpm value appear.
  if (unit == static_cast<int>(TActivityUnit::Dpm))
    AddLine(doc, "Input activity = " + dpm + " dpm");
  else
    AddLine(doc, "Input activity = " + t.Cell(ec::kActivityEntered, r) + " " +
                     std::string(kActivityUnits[static_cast<size_t>(unit)].Text) + " = " + dpm + " dpm");
  const auto percent = [&](std::string_view what, int col) {
    AddLine(doc, std::string(what) + GeneralOfCell(t.Cell(col, r), 6, 100.0) + "%");
  };
  percent("Absolute efficiency (compton stripped) = ", ec::kAbsoluteEfficiency);
  percent("Absolute efficiency (non-compton stripped) = ", ec::kAbsoluteEfficiencyNotStripped);
  percent("ROI efficiency (compton stripped) = ", ec::kRoiEfficiency);
  percent("ROI efficiency (non-compton stripped) = ", ec::kRoiEfficiencyNotStripped);
}

// An unknown ROI takes its efficiencies from the curves at its mid channel m = a + (b - a) / 2.
void AddUnknownRoi(TReportDocument& doc, files::TextTable& t, int r, const TChannelRange& range) {
  AddLine(doc, "ROI is an unknown");
  // Unlike the centre channel text, m is not rounded: edges 10 and 13 give 11.5.
  const double m = range.Start + (range.End - range.Start) / 2.0;
  // The interpolated value is stored first and the report reads the stored six-digit text back, so
  // report and table agree.
  t.SetCell(ec::kAbsoluteEfficiency, r, files::FormatGeneral(RoiEfficiencyAtChannel(t, m), 6));
  AddLine(doc, "Absolute Efficiency (compton stripped) = " + GeneralOfCell(t.Cell(ec::kAbsoluteEfficiency, r), 6, 100) +
                   "%");
  t.SetCell(ec::kAbsoluteEfficiencyNotStripped, r, files::FormatGeneral(RoiEfficiencyNotStrippedAtChannel(t, m), 6));
  AddLine(doc, "Absolute Efficiency (non-compton stripped) = " +
                   GeneralOfCell(t.Cell(ec::kAbsoluteEfficiencyNotStripped, r), 6, 100) + "%");
  // Per disintegration: times the line's yield; without a readable yield these stay empty.
  const auto y = LineYield(t.Cell(ec::kLine, r));
  // ROI efficiency is absolute efficiency times yield, e.g. 0.05 with yield 0.851 gives 0.04255.
  const auto perDisintegration = [&](int absoluteCol) -> std::string {
    const auto absolute = files::ParseReal(t.Cell(absoluteCol, r));
    return y && absolute ? Shortest(*absolute * *y) : std::string();
  };
  t.SetCell(ec::kRoiEfficiency, r, perDisintegration(ec::kAbsoluteEfficiency));
  AddLine(doc, "ROI Efficiency (compton stripped) = " + GeneralOfCell(t.Cell(ec::kRoiEfficiency, r), 6, 100) + "%");
  t.SetCell(ec::kRoiEfficiencyNotStripped, r, perDisintegration(ec::kAbsoluteEfficiencyNotStripped));
  AddLine(doc, "ROI Efficiency (non-compton stripped) = " +
                   GeneralOfCell(t.Cell(ec::kRoiEfficiencyNotStripped, r), 6, 100) + "%");
}

} // namespace

files::TextTable MakeEfficiencyTable() {
  return files::TextTable(kEfficiencyColumns, kEfficiencyRows);
}

// ---- the file ----

Status WriteRoiEfficiencyFile(const fs::path& path, const files::TextTable& table) {
  // A table of the right shape is written directly; otherwise a resized copy is written, cutting
  // extra cells or adding empty ones, and the caller's table is left as it is.
  if (table.ColCount() == kEfficiencyColumns && table.RowCount() == kEfficiencyRows)
    return files::WriteGridFile(path, table);
  files::TextTable shaped = table;
  shaped.SetSize(kEfficiencyColumns, kEfficiencyRows);
  return files::WriteGridFile(path, shaped);
}

Result<files::TextTable> ReadRoiEfficiencyText(std::string_view bytes) {
  files::TextTable table = files::ReadGridText(bytes);
  // The shape must match exactly; a larger or smaller grid is refused, not fitted.
  if (table.RowCount() != kEfficiencyRows || table.ColCount() != kEfficiencyColumns)
    return Result<files::TextTable>::Failure("Not an ROI efficiency file (51 lines of 30 fields)");
  return table;
}

Result<files::TextTable> ReadRoiEfficiencyFile(const fs::path& path) {
  const auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return Result<files::TextTable>::Failure(bytes.Message());
  auto table = ReadRoiEfficiencyText(bytes.Value());
  // Shape failures get the path appended; read failures pass the reader's own message unchanged.
  if (!table)
    return Result<files::TextTable>::Failure(table.Message() + ": " + path.string());
  return table;
}

// ---- names ----

std::optional<std::string> RoiEfficiencyBaseName(const std::string& setFileName, const core::TDetector& detector,
                                                 const std::string& adcCode) {
  const auto stem = SetNameStem(setFileName);
  if (!stem)
    return std::nullopt;
  namespace dc = core::detector_column;
  // Parts are joined without separators and cleaned again, since detector texts may themselves
  // hold separators or "..".
  return CleanNamePart(*stem + detector.Text(dc::kDetector) + detector.Text(dc::kSerialNumber) +
                       detector.Text(dc::kDescription) + detector.Text(dc::kCableLength) +
                       detector.Text(dc::kCableLengthUnits) + adcCode);
}

std::optional<fs::path> RoiEfficiencyFilePath(const fs::path& folder, const std::string& setFileName,
                                              const core::TDetector& detector) {
  return EfficiencyNamed(folder, setFileName, detector, detector.Text(core::detector_column::kAdcChannels),
                         kEfficiencyExtension);
}

std::optional<fs::path> RoiEfficiencyFallbackFilePath(const fs::path& folder, const std::string& setFileName,
                                                      const core::TDetector& detector) {
  // The fallback name puts "0" where the detector's ADC channel text goes.
  return EfficiencyNamed(folder, setFileName, detector, "0", kEfficiencyExtension);
}

std::optional<fs::path> RoiEfficiencyReportPath(const fs::path& folder, const std::string& setFileName,
                                                const core::TDetector& detector) {
  return EfficiencyNamed(folder, setFileName, detector, detector.Text(core::detector_column::kAdcChannels),
                         kReportExtension);
}

std::optional<fs::path> RoiSetArchivePath(const fs::path& calFiles, const std::string& setFileName,
                                          const std::string& previousModified) {
  const auto stem = SetNameStem(setFileName);
  if (!stem)
    return std::nullopt;
  std::string date = previousModified;
  // Slashes and colons of the modification text become hyphens so it stays one part of a file
  // name.
  std::replace(date.begin(), date.end(), '/', '-');
  std::replace(date.begin(), date.end(), ':', '-');
  return calFiles / "Archive" / (*stem + " " + CleanNamePart(date) + ".roi");
}

std::string LastModifiedText(const fs::path& path, const TDateTimeFormatter& format) {
  std::error_code error;
  // A missing path, a folder or a failing file system query all give an empty text.
  if (!fs::is_regular_file(path, error))
    return {};
  const auto written = fs::last_write_time(path, error);
  if (error)
    return {};
  // file_clock is converted to system_clock so the caller's formatter can take it.
  const auto system =
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
  return format(system);
}

std::optional<TRoiEfficiencyFile> LoadRoiEfficiencies(const fs::path& calFiles, const std::string& setFileName,
                                                      const core::TDetector& detector) {
  std::error_code error;
  auto path = RoiEfficiencyFilePath(calFiles, setFileName, detector);
  if (!path)
    return std::nullopt;
  // The fallback is tried only when the primary file does not exist; a primary file that exists
  // but cannot be read gives nothing.
  if (!fs::is_regular_file(*path, error)) {
    path = RoiEfficiencyFallbackFilePath(calFiles, setFileName, detector);
    if (!path || !fs::is_regular_file(*path, error))
      return std::nullopt;
  }
  auto table = ReadRoiEfficiencyFile(*path);
  if (!table)
    return std::nullopt;
  // The path returned is the one actually read, primary or fallback.
  return TRoiEfficiencyFile{std::move(table).Value(), *path};
}

// ---- editing ----

std::optional<double> LineYield(std::string_view lineText) {
  const auto percent = lineText.rfind('%');
  if (percent == std::string_view::npos)
    return std::nullopt;
  const auto at = lineText.rfind('@', percent);
  if (at == std::string_view::npos)
    return std::nullopt;
  const auto value = files::ParseReal(lineText.substr(at + 1, percent - at - 1));
  if (!value)
    return std::nullopt;
  return *value / 100.0;
}

void StoreRoiActivity(files::TextTable& table, int n, std::string_view entered, int unitIndex) {
  // An invalid place or unit changes nothing.
  if (!ValidPlace(n) || !ActivityUnitIndexValid(unitIndex))
    return;
  EnsureShape(table);
  const double factor = kActivityUnits[static_cast<size_t>(unitIndex)].DpmFactor;
  auto value = files::ParseReal(entered);
  if (value && !std::isfinite(*value * factor))
    value.reset(); // beyond every real activity ("1e300 GBq"): no number, refused by the validation
  // Both cells hold normalised six-digit text; an unreadable entry empties them but the unit index
  // below is still stored.
  table.SetCell(ec::kActivityEntered, n, value ? files::FormatGeneral(*value, 6) : std::string());
  // With a unit factor of 60 an entry of "2" stores "120" dpm.
  table.SetCell(ec::kActivityDpm, n, value ? files::FormatGeneral(*value * factor, 6) : std::string());
  table.SetCell(ec::kUnitIndex, n, std::to_string(unitIndex));
}

void ApplyActivityUnit(files::TextTable& table, int unitIndex) {
  if (!ActivityUnitIndexValid(unitIndex))
    return;
  const double factor = kActivityUnits[static_cast<size_t>(unitIndex)].DpmFactor;
  // The row bound also guards a table smaller than the full shape.
  for (int r = 1; r <= kMaxRois && r < table.RowCount(); ++r) {
    // Rows lacking either value keep their old unit index too.
    if (table.Cell(ec::kActivityDpm, r).empty() || table.Cell(ec::kActivityEntered, r).empty())
      continue;
    const auto entered = files::ParseReal(table.Cell(ec::kActivityEntered, r));
    if (!entered)
      continue;
    table.SetCell(ec::kUnitIndex, r, std::to_string(unitIndex));
    // The entered number is reinterpreted in the new unit rather than converted, so its dpm value
    // changes.
    const double dpm = *entered * factor;
    table.SetCell(ec::kActivityDpm, r, std::isfinite(dpm) ? files::FormatGeneral(dpm, 6) : std::string());
  }
}

std::string RoiEfficiencyText(const files::TextTable& table, int n) {
  const std::string& cell = table.Cell(ec::kRoiEfficiency, n);
  if (cell.empty())
    return {};
  // A stored fraction shows as a percent; an unreadable one shows "n/a%".
  return GeneralOfCell(cell, 6, 100.0) + "%";
}

void KillEfficiencyRow(files::TextTable& table, int n) {
  if (!ValidPlace(n))
    return;
  EnsureShape(table);
  // Rows n + 1 .. kMaxRois each move up one row, e.g. killing row 3 puts row 4 in row 3; rows past
  // kMaxRois are not touched.
  for (int r = n; r < kMaxRois; ++r)
    for (int c = 0; c < table.ColCount(); ++c)
      table.SetCell(c, r, table.Cell(c, r + 1));
  for (int c = 0; c < table.ColCount(); ++c)
    table.SetCell(c, kMaxRois, {});
}

// ---- the calibration ----

Status ValidateRoiEfficiencyData(const TRoiSet& set, const files::TextTable& table) {
  bool anyRoi = false;
  bool anyKnown = false;
  // Places are checked in order and the first failure is reported; unknown ROIs only need ordered
  // edges.
  for (int n = 1; n <= kMaxRois; ++n) {
    const auto range = ChannelRangeOf(set.Rois[static_cast<size_t>(n - 1)]);
    if (!range)
      continue;
    anyRoi = true;
    if (range->Start > range->End)
      return Status::Failure(Incomplete(n, "its start edge lies above its end edge"));
    if (MarkedUnknown(table, n))
      continue;
    if (table.Cell(ec::kNuclide, n).empty())
      return Status::Failure(Incomplete(n, "no associated nuclide"));
    const auto yield = LineYield(table.Cell(ec::kLine, n));
    // The negated comparisons also refuse NaN yields and activities.
    if (!yield || !(*yield > 0))
      return Status::Failure(Incomplete(n, "no associated line with a yield above 0"));
    const auto activity = files::ParseReal(table.Cell(ec::kActivityDpm, n));
    if (!activity || !(*activity > 0))
      return Status::Failure(Incomplete(n, "no activity above 0"));
    if (!UnitIndexOf(table, n))
      return Status::Failure(Incomplete(n, "no activity unit"));
    anyKnown = true;
  }
  if (!anyRoi)
    return Status::Failure(std::string(kIncompleteDataMessage) + "  (the set has no ROI with channel edges)");
  if (!anyKnown)
    return Status::Failure(std::string(kIncompleteDataMessage) + "  (no ROI has a known activity)");
  return Status::Success();
}

Status CheckRoiEfficiencySpectrum(const TRoiEfficiencyInput& input) {
  // Only channels present both in Counts and in ChannelCount are summed; a negative ChannelCount
  // counts as 0.
  const size_t channels = std::min(input.Counts.size(), static_cast<size_t>(std::max(input.ChannelCount, 0)));
  double total = 0;
  for (size_t i = 0; i < channels; ++i)
    total += input.Counts[i];
  // NaN passes the "!= 0" test and is caught by isfinite; a negative total is accepted.
  if (!(total != 0) || !std::isfinite(total))
    return Status::Failure(std::string(kNoDataMessage));
  if (!(input.CountingTimeSec > 0) || !std::isfinite(input.CountingTimeSec))
    return Status::Failure(std::string(kNoCountingTimeMessage));
  return Status::Success();
}

void CompactRois(TRoiSet& set, files::TextTable& table) {
  EnsureShape(table);
  // Snapshots are needed because moving in place would overwrite places not yet read.
  const TRoiSet from = set;
  const files::TextTable fromTable = table;
  int to = 0;
  for (int n = 1; n <= kMaxRois; ++n) {
    const TRoi& roi = from.Rois[static_cast<size_t>(n - 1)];
    if (!RoiInUse(roi))
      continue;
    ++to;
    // ROIs in use at places 2 and 5 move to 1 and 2; a place already in position is not copied.
    if (to != n) {
      TRoi& place = set.Rois[static_cast<size_t>(to - 1)];
      const std::string label = place.Label; // the label column does not move
      place = roi;
      place.Label = label;
      for (int c = 0; c < table.ColCount(); ++c)
        table.SetCell(c, to, fromTable.Cell(c, n));
    }
  }
  // Places after the last in use are emptied in the set and in the table, keeping only their
  // labels.
  for (int n = to + 1; n <= kMaxRois; ++n) {
    TRoi& place = set.Rois[static_cast<size_t>(n - 1)];
    const std::string label = place.Label;
    place = TRoi{};
    place.Label = label;
    for (int c = 0; c < table.ColCount(); ++c)
      table.SetCell(c, n, {});
  }
  // Only ROIs with channel edges get a centre channel, written to set and table alike.
  for (int n = 1; n <= to; ++n) {
    TRoi& roi = set.Rois[static_cast<size_t>(n - 1)];
    if (const auto range = ChannelRangeOf(roi)) {
      roi.CentreChannel = CentreChannelText(*range);
      table.SetCell(ec::kCentreChannel, n, roi.CentreChannel);
    }
  }
}

Result<TPreparedRoiEfficiency> PrepareRoiEfficiencyCalibration(const TRoiSet& set, const files::TextTable& table,
                                                               const TRoiEfficiencyInput& input) {
  // Validation runs on the caller's set and table, before compaction changes the places.
  if (const Status valid = ValidateRoiEfficiencyData(set, table); !valid)
    return Result<TPreparedRoiEfficiency>::Failure(valid.Message);
  if (const Status spectrum = CheckRoiEfficiencySpectrum(input); !spectrum)
    return Result<TPreparedRoiEfficiency>::Failure(spectrum.Message);
  // Compaction works on the copies held in the result; the caller's set and table are untouched
  // here.
  TPreparedRoiEfficiency prepared{set, table, 0};
  CompactRois(prepared.Set, prepared.Table);
  prepared.RoiCount = RoisInUse(prepared.Set);
  return prepared;
}

Result<TRoiEfficiencyOutcome> ComputeRoiEfficiencies(const TRoiSet& set, files::TextTable& table,
                                                     const TRoiEfficiencyInput& input,
                                                     const TRoiEfficiencyReportInput& report) {
  // The checks repeat so this can be called on its own.
  if (const Status valid = ValidateRoiEfficiencyData(set, table); !valid)
    return Result<TRoiEfficiencyOutcome>::Failure(valid.Message);
  if (const Status spectrum = CheckRoiEfficiencySpectrum(input); !spectrum)
    return Result<TRoiEfficiencyOutcome>::Failure(spectrum.Message);

  // All writes go to a copy that replaces the caller's table only at the end, so a failure leaves
  // it unchanged.
  files::TextTable t = table;
  EnsureShape(t);
  const double seconds = input.CountingTimeSec;
  // Rates are per minute: 300 s gives tm = 5, so 1000 gross counts become 200 cpm.
  const double tm = seconds / 60.0;
  TSpectrumView spectrum;
  spectrum.Counts = input.Counts;
  spectrum.Channels =
      static_cast<int>(std::min(input.Counts.size(), static_cast<size_t>(std::max(input.ChannelCount, 0))));
  spectrum.T = seconds;
  // Without a background spectrum tb stays 0 and Rate stays empty, so no background is subtracted.
  double tb = 0;
  if (input.Background) {
    spectrum.Rate = input.Background->RatePerChannel;
    tb = input.Background->CountingTimeSec;
  }
  const std::string timeText = input.CountingTimeText.empty() ? Shortest(seconds) : input.CountingTimeText;

  TRoiEfficiencyOutcome outcome;
  for (int r = 1; r <= kMaxRois; ++r) {
    ClearComputed(t, r);
    const auto range = ChannelRangeOf(set.Rois[static_cast<size_t>(r - 1)]);
    if (!range)
      continue;
    ++outcome.RoiCount;
    const int a = range->Start;
    const int b = range->End;
    // Edges 100..110 sum 11 channels inside; the sides are channels 95..99 and 111..115.
    const TSums inside = SumRange(spectrum, a, b, false);
    const double left = SumRange(spectrum, a - 5, a - 1, true).Side;
    const double right = SumRange(spectrum, b + 1, b + 5, true).Side;
    const double g = inside.Gross;
    const double bg = inside.Background;
    // With sides summing 50 and 30 the continuum is (110 − 100) / 10 × 80 = 80 counts.
    const double c = (b - a) / 10.0 * (left + right);
    // Gross 1000, background 120 and Compton 80 give net 800; u = 880 is the net with the
    // continuum left in.
    const double net = g - bg - c;
    const double u = net + c;

    t.SetCell(ec::kGross, r, Shortest(g));
    t.SetCell(ec::kGrossRate, r, Shortest(g / tm));
    t.SetCell(ec::kBackgroundCounts, r, Shortest(bg));
    t.SetCell(ec::kBackgroundCountsRate, r, Shortest(bg / tm));
    t.SetCell(ec::kCompton, r, Shortest(c));
    t.SetCell(ec::kComptonRate, r, Shortest(c / tm));
    t.SetCell(ec::kNetCounts, r, Shortest(net));
    t.SetCell(ec::kNetCountsRate, r, Shortest(net / tm));
    t.SetCell(ec::kGrossCounts, r, Shortest(g));
    t.SetCell(ec::kCountingTime, r, timeText);
    // Holds the same background cpm as the background counts rate column.
    t.SetCell(ec::kBackgroundRate, r, Shortest(bg / tm));
    t.SetCell(ec::kBackgroundTime, r, Shortest(tb));
    t.SetCell(ec::kComptonCounts, r, Shortest(c));
    t.SetCell(ec::kNetRate, r, Shortest(net / tm));
    t.SetCell(ec::kCentreChannel, r, CentreChannelText(*range));

    // Unknown rows keep their counts here; their efficiencies are filled while the report is
    // built.
    if (MarkedUnknown(t, r))
      continue;
    // Validated above: a yield and an activity above 0.
    const double y = *LineYield(t.Cell(ec::kLine, r));
    const double activity = *files::ParseReal(t.Cell(ec::kActivityDpm, r));
    // A net of 800 counts in 5 min is 160 cpm; with 4000 dpm and yield 0.8 the absolute efficiency
    // is 0.05 and the ROI efficiency below 0.04.
    t.SetCell(ec::kAbsoluteEfficiency, r, Shortest(net / tm / activity / y));
    t.SetCell(ec::kAbsoluteEfficiencyNotStripped, r, Shortest(u / tm / activity / y));
    t.SetCell(ec::kNetRatePerActivity, r, Shortest(net / tm / activity));
    // u × 60 / seconds equals u / tm, so this matches the not-stripped ROI efficiency.
    t.SetCell(ec::kGrossRatePerActivity, r, Shortest(u * 60.0 / seconds / activity));
    t.SetCell(ec::kRoiEfficiency, r, Shortest(net / tm / activity));
    t.SetCell(ec::kRoiEfficiencyNotStripped, r, Shortest(u / seconds * 60.0 / activity));
  }

  outcome.Report = OpenReport(report.EditionWord + " MCA: Efficiency Report", "Efficiency Report");
  TReportDocument& doc = outcome.Report;
  AddReportHeader(doc, report);
  // This pass must follow the one above: unknown rows read the curve from the known rows'
  // efficiencies just written to t.
  for (int r = 1; r <= kMaxRois; ++r) {
    const TRoi& roi = set.Rois[static_cast<size_t>(r - 1)];
    const auto range = ChannelRangeOf(roi);
    // ROIs without a nuclide get no report section, and, when unknown, no efficiencies either.
    if (!range || t.Cell(ec::kNuclide, r).empty() || t.Cell(ec::kCountingTime, r).empty())
      continue;
    AddLine(doc, "ROI #" + std::to_string(r) + " " + roi.Name, true);
    AddLine(doc, "Associated Nuclide: " + t.Cell(ec::kNuclide, r));
    AddLine(doc, "Associated Peak: " + t.Cell(ec::kLine, r));
    AddLine(doc, "ROI spans from " + GeneralOfCell(roi.StartKeV, 6) + " keV to " + GeneralOfCell(roi.EndKeV, 6) +
                     " keV (chn " + std::to_string(range->Start) + " to chn " + std::to_string(range->End) + ")");
    if (MarkedUnknown(t, r))
      AddUnknownRoi(doc, t, r, *range);
    else
      AddKnownRoiLines(doc, t, r);
    AddBlank(doc);
  }

  const std::string& first = t.Cell(ec::kRoiEfficiency, 1);
  // Only row 1 decides: its stripped ROI efficiency must be non-empty and not the text "0".
  outcome.EfficiencyLoaded = !first.empty() && first != "0";
  table = std::move(t);
  return outcome;
}

Result<TRoiEfficiencyOutcome> CalibrateRoiEfficiencies(TRoiSet& set, files::TextTable& table,
                                                       const TRoiEfficiencyInput& input,
                                                       const TRoiEfficiencyReportInput& report) {
  // Compute runs on the compacted copies, so its validation sees the moved places.
  auto prepared = PrepareRoiEfficiencyCalibration(set, table, input);
  if (!prepared)
    return Result<TRoiEfficiencyOutcome>::Failure(prepared.Message());
  auto outcome = ComputeRoiEfficiencies(prepared.Value().Set, prepared.Value().Table, input, report);
  if (!outcome)
    return outcome;
  // The caller's set and table are replaced only after both steps succeed.
  set = std::move(prepared.Value().Set);
  table = std::move(prepared.Value().Table);
  return outcome;
}

// ---- the curves ----

double RoiEfficiencyAtChannel(const files::TextTable& table, double channel) {
  TPoints points;
  // The curve is built from the stripped absolute efficiencies of the known rows up to the first
  // gap.
  CollectPoints(table, ec::kAbsoluteEfficiency, points);
  const auto value = Interpolate(points, channel);
  // Without points, or at a value not above 0 or not finite, the sentinel is returned.
  return value && *value > 0 && std::isfinite(*value) ? *value : kNoRoiEfficiency;
}

double RoiEfficiencyNotStrippedAtChannel(const files::TextTable& table, double channel) {
  TPoints points;
  CollectPoints(table, ec::kAbsoluteEfficiencyNotStripped, points);
  const auto value = Interpolate(points, channel);
  // Unlike the stripped curve, a value of exactly 0 is returned as it is.
  if (!value)
    return kNoRoiEfficiency;
  if (!std::isfinite(*value) || *value < 0)
    return kNegativeRoiEfficiencyNotStripped;
  return *value;
}

} // namespace zelk::roi
