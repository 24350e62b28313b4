/*
 * Writes and reads the spectrum file, a comma-separated grid whose lines hold labelled header
 * values in the label and value fields and channel counts in the count field. BuildSpectrumTable
 * assembles the table from a workstation slot, and SaveSpectrumFile writes it. Reading goes
 * through ReadSpectrumTable; PrepareSpectrumLoad then validates and converts everything against a
 * const workstation, and CommitSpectrumLoad applies the result, so a failing file leaves the slot
 * unchanged. The calibration-copy functions take the last loaded table and rewrite slot 1's
 * calibration archive.
 */
#include "files/usf/usf_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "analysis/energy_calibration.h"
#include "core/version.h"
#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "files/date_time_text.h"
#include "files/grid_file.h"
#include "files/number_format.h"
#include "platform/data_root.h"

namespace zelk::usf {

namespace col = core::detector_column;
namespace fs = std::filesystem;

namespace {

// A USF line has 3 or 5 fields; more are never read, so they are not kept (a line of a million commas
// must not become a million cells in every row).
constexpr int kMaxFieldsRead = 8;
// Lines beyond the largest spectrum are never read.
constexpr int kMaxRowsRead = core::kMaxChannels;
// A USF of 4096 channels in dual-analyser mode is well below 1 MB.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;
// A count beyond this is not a count (and would overflow the totals).
constexpr double kMaxCountMagnitude = 1e15;

constexpr std::array<std::string_view, 9> kRadNetLabels = {
    "Beta Acq Time", "Beta Counts",        "Mast nSv/h",   "Mast Sensitivity", "Min Stab FG",
    "Max Stab FG",   "Num FG Adjustments", "Num FG Tests", "Measured HV"};

constexpr std::array<std::string_view, 14> kSecondLabels = {
    "",                           // 71: the edition's label
    "2nd Detector:",              "2nd Detector Serial Number:", "2nd Detector Description:",
    "2nd Cable Length:",          "2nd Cable Length Units:",     "2nd Input and Polarity:",
    "2nd High Voltage:",          "2nd Not-to-Exceed Voltage:",  "2nd Coarse Gain:",
    "2nd Fine Gain:",             "2nd Overall Gain:",           "2nd Shaping Time:",
    "2nd Threshold (mV):"};

// Lines 87..103 and 105..121 carry these labels literally (the second "Start Latitude" included).
constexpr std::array<std::string_view, 17> kWeatherLabels = {
    "Start Latitude",      "Start Northing",          "Start Longitude",
    "Start Latitude",      "Start Quality Indicator", "Start Num Sats",
    "Start HDOP",          "Start Altitude",          "Start Baro (in Hg)",
    "Start Baro (Bar)",    "Start Air Temp",          "Start Rel Humidity",
    "Start Dew Point",     "Start Wind Direction (True)", "Start Wind Direction (Mag)",
    "Start Wind Speed (Knots)", "Start Wind Speed (MPS)"};

// Slots are numbered from 1 to core::kSlotCount; the build, save and load entries reject 0 and
// anything above.
bool ValidSlot(int slot) { return slot >= 1 && slot <= core::kSlotCount; }

// The selected row: column 42 of row 0 (as the device layer reads it), 0 when unusable.
int SelectedRowOf(const core::TMcaSlot& slot) {
  if (slot.Detectors.empty())
    return 0;
  // The row number is stored as text in the first detector row. A missing, unreadable or
  // out-of-range value (e.g. 3 with only 3 rows) falls back to row 0.
  const auto value = files::ParseInteger(slot.Detectors.front().Text(col::kSelectedRow));
  if (!value || *value < 0 || *value >= static_cast<long long>(slot.Detectors.size()))
    return 0;
  return static_cast<int>(*value);
}

const core::TDetector& SelectedDetectorOf(const core::TMcaSlot& slot) {
  // A slot without detector rows gets this static empty detector, so callers always have something
  // to read.
  static const core::TDetector empty;
  return slot.Detectors.empty() ? empty : slot.Detectors[static_cast<size_t>(SelectedRowOf(slot))];
}

// Empty columns 44/45 take their defaults before they are written.
void ApplyFwhmDefaults(core::TDetector& detector) {
  // Defaults only fill empty text; a stored value, even "0", is kept.
  if (detector.Text(col::kSqrtToFwhm).empty())
    detector.SetText(col::kSqrtToFwhm, "1");
  if (detector.Text(col::kFwhmToPeak).empty())
    detector.SetText(col::kFwhmToPeak, "2.35");
}

int IntegerOr(const core::TDetector& detector, int column, int fallback) {
  const auto value = detector.IntegerAt(column);
  // Values beyond plus or minus 1,000,000 count as unreadable, so the int cast cannot overflow;
  // for example, "2500000" gives the fallback.
  if (!value || *value < -1000000 || *value > 1000000)
    return fallback;
  return static_cast<int>(*value);
}

std::string CoarseGainTextOf(const core::TDetector& d) {
  return core::CoarseGainText(IntegerOr(d, col::kCoarseGain, -1));
}
std::string FineGainFactorText(const core::TDetector& d) {
  return files::FormatFixed(core::FineGainFactor(d.FineGainPosition()), 3);
}
std::string OverallGainTextOf(const core::TDetector& d) {
  return files::FormatFixed(core::OverallGain(IntegerOr(d, col::kCoarseGain, -1), d.FineGainPosition()), 3);
}
std::string ShapingTextOf(const core::TDetector& d) {
  const int code = IntegerOr(d, col::kShapingTime, -1);
  // Codes outside the known shaping times give an empty value instead of being passed to
  // ShapingTimeText.
  return code >= 0 && code < core::kShapingTimeCodeCount ? core::ShapingTimeText(code) : std::string();
}

// Non-finite values are written as 0, so the file never holds "NAN" or "INF", which no parser
// reads back.
std::string FiniteFixed(double value, int decimals) { return files::FormatFixed(std::isfinite(value) ? value : 0.0, decimals); }
std::string FiniteShortest(double value) { return files::FormatShortest(std::isfinite(value) ? value : 0.0); }

// "Average % Dead Time:": rounded to 3 significant digits, fixed-2; "0" with no pulses.
std::string DeadTimeText(const core::TMcaSlot& slot) {
  if (slot.PulsesTotal <= 0)
    return "0";
  const double pct = core::AverageDeadTimePct(slot);
  // The value is rounded by formatting it to 3 significant digits and parsing that back: 12.345
  // gives "12.3" and then "12.30".
  const auto rounded = files::ParseReal(files::FormatGeneral(pct, 3));
  return FiniteFixed(rounded.value_or(0.0), 2);
}

// Writes label and value pairs into the table's label and value fields, applying the bare ("-SEC")
// rule to the ordinary header lines.
class TableWriter {
public:
  TableWriter(files::TextTable& table, bool bare) : table_(table), bare_(bare) {}
  // A label (field 2) and its value (field 3); "-SEC" drops the labels of lines 0..70.
  void Labelled(int row, std::string_view label, std::string value) {
    // Rows after line::kLastLabelled keep their labels even in bare mode.
    if (!(bare_ && row <= line::kLastLabelled))
      table_.SetCell(kLabelField, row, std::string(label));
    table_.SetCell(kValueField, row, std::move(value));
  }
  // Field 2 carries a value (calibration points, factors): written in every case.
  void Values(int row, std::string field2, std::string field3) {
    // Both fields are written unconditionally, because field 2 here holds data, not a label.
    table_.SetCell(kLabelField, row, std::move(field2));
    table_.SetCell(kValueField, row, std::move(field3));
  }

private:
  files::TextTable& table_;
  bool bare_;
};

} // namespace

// Local-time text of a moment, delegated to the shared date-time formatter.
std::string DateTimeText(std::chrono::system_clock::time_point time) { return files::LocalDateTimeText(time); }

std::string UsfVersionText() {
  // major.minor.build: the release number is not part of the spectrum file's version.
  return std::to_string(core::kVersionMajor) + "." + std::to_string(core::kVersionMinor) + "." +
         std::to_string(core::kVersionBuild);
}

files::TextTable BuildSpectrumTable(const core::TWorkstation& ws, int slotIndex, const TSaveOptions& options) {
  // An invalid slot gives an empty table.
  if (!ValidSlot(slotIndex))
    return {};
  const core::TMcaSlot& slot = ws.Slot(slotIndex);
  const bool dual = ws.DualMcaMode;
  // A slot with a channel count that is not allowed is written with the maximum number of lines.
  const int n = core::IsAllowedChannelCount(slot.Spectrum.ChannelCount) ? slot.Spectrum.ChannelCount
                                                                         : core::kMaxChannels;
  // Three fields normally; five in dual-analyser mode, to carry each analyser's counts.
  files::TextTable table(dual ? 5 : 3, n);
  TableWriter w(table, ws.Settings.Options.BareSpectrumFiles);
  const bool bare = ws.Settings.Options.BareSpectrumFiles;

  // This is a copy, so the FWHM defaults change only what is written; SaveSpectrumFile applies
  // them to the slot after a successful write.
  core::TDetector d = SelectedDetectorOf(slot);
  ApplyFwhmDefaults(d);

  w.Labelled(line::kSaved, "Spectrum Saved:", DateTimeText(options.SavedAt.value_or(std::chrono::system_clock::now())));
  w.Labelled(1, "Detector:", d.Text(col::kDetector));
  w.Labelled(2, "Detector Serial Number:", d.Text(col::kSerialNumber));
  w.Labelled(3, "Detector Description:", d.Text(col::kDescription));
  w.Labelled(4, "Cable Length:", d.Text(col::kCableLength));
  w.Labelled(5, "Cable Length Units:", d.Text(col::kCableLengthUnits));
  const int inputCode = IntegerOr(d, col::kInputPolarity, -1);
  // Bare files store the input code as a digit when that code has a text, and nothing otherwise.
  // InputCodeOf reads either form back.
  w.Labelled(line::kInputPolarity, "Input and Polarity:",
             bare ? (core::InputPolarityText(inputCode).empty() ? std::string() : std::to_string(inputCode))
                  : core::InputPolarityText(inputCode));
  w.Labelled(line::kHighVoltage, "High Voltage:", d.Text(col::kHighVoltage));
  w.Labelled(line::kNotToExceed, "Not-to-Exceed Voltage:", d.Text(col::kNotToExceedVoltage));
  w.Labelled(line::kCoarseGain, "Coarse Gain:", CoarseGainTextOf(d));
  w.Labelled(line::kFineGain, "Fine Gain:", FineGainFactorText(d));
  w.Labelled(line::kOverallGain, "Overall Gain:", OverallGainTextOf(d));
  w.Labelled(line::kShapingTime, "Shaping Time:", ShapingTextOf(d));
  w.Labelled(line::kThreshold, "Threshold (mV):", d.Text(col::kThreshold));
  // A version text given in the options replaces the program's own major.minor.build.
  w.Labelled(line::kVersion, ws.Edition.UsfVersionLabel,
             options.VersionText.empty() ? UsfVersionText() : options.VersionText);
  // As the acquisition panel shows it: whole seconds.
  const double seconds = std::isfinite(slot.Spectrum.RealTimeSec) ? std::nearbyint(slot.Spectrum.RealTimeSec) : 0.0;
  // RadNet mode writes the analyser counting time from the options instead of the rounded real
  // time.
  w.Labelled(line::kCountingTime, "Counting Time (sec):",
             ws.Settings.Options.RadNetMode ? FiniteShortest(options.RadNet.AnalyserCountingSec)
                                            : files::FormatFixed(seconds, 0));
  // Field 1 is the spectrum: in dual-analyser mode the sum of both analysers.
  const double total = dual ? core::TotalCounts(ws.Slot(1).Spectrum) + core::TotalCounts(ws.Slot(2).Spectrum)
                            : core::TotalCounts(slot.Spectrum);
  w.Labelled(line::kTotalCounts, "Total Counts:", files::FormatGrouped(std::isfinite(total) ? total : 0.0));
  w.Labelled(line::kSampleDescription, "Sample Description:", ws.Sample.Description);
  w.Labelled(line::kSampleQuantity, "Sample Quantity:", ws.Sample.Quantity);
  w.Labelled(line::kSampleUnits, "Sample Units:", ws.Sample.Units);
  w.Labelled(line::kStarted, "Acquisition Started:", slot.Spectrum.StartedText);
  w.Labelled(line::kStopped, "Acquisition Stopped:", slot.Spectrum.StoppedText);
  w.Labelled(line::kSerialNumber, ws.Edition.UsfSerialLabel, slot.SerialNumber);
  w.Labelled(line::kReserved, "<RESERVED>", "");
  w.Labelled(line::kSqrtToFwhm, "Sqrt-to-FWHM Multiplier:", d.Text(col::kSqrtToFwhm));
  w.Labelled(line::kFwhmToPeak, "FWHM-to-Peak Multiplier:", d.Text(col::kFwhmToPeak));
  w.Labelled(line::kDeadTime, "Average % Dead Time:", DeadTimeText(slot));
  w.Labelled(line::kDeadTimeCorrected, "Dead-Time Corrected?", slot.Spectrum.DeadTimeCorrected ? "Y" : "N");
  w.Labelled(line::kRampHv, "Ramp HV:", d.Text(col::kRampHv));
  w.Labelled(line::kHvRampValue, "HV Ramp Value:", d.Text(col::kHvRampValue));
  w.Labelled(line::kZeroHv, "Zero HV:", d.Text(col::kZeroHv));
  // An unreadable ADC code falls back to 0 before it is turned into the channel text.
  w.Labelled(line::kChannels, "Number of Channels:", core::AdcChannelsText(IntegerOr(d, col::kAdcChannels, 0)));

  // Slot 1's calibration is the workstation's; another slot's is fitted from its own detector row.
  const core::TEnergyCalibration calibration =
      slotIndex == 1 ? ws.EnergyCalibration : analysis::EnergyCalibrationFromDetector(d);
  w.Labelled(line::kEnergyCalData, "Energy Cal Data", core::RecordsAsLinear(calibration) ? "linear" : "quadratic");
  w.Labelled(line::kCalibrationHeader, "Channel", "keV");
  // Calibration points are copied as text from the detector's channel and energy columns, one line
  // per point.
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k)
    w.Values(line::kFirstCalibrationPoint + k, d.Text(col::kFirstCalibrationChannel + k),
             d.Text(col::kFirstCalibrationEnergy + k));
  w.Labelled(line::kFactorsHeader, "Linear Factors", "Quadratic Factors");
  // The factor lines pair the linear intercept with quadratic A and the slope with B; the linear
  // cell beside C is left empty.
  w.Values(line::kFirstFactor, FiniteShortest(calibration.LinearIntercept), FiniteShortest(calibration.QuadA));
  w.Values(line::kFirstFactor + 1, FiniteShortest(calibration.LinearSlope), FiniteShortest(calibration.QuadB));
  w.Values(line::kFirstFactor + 2, "", FiniteShortest(calibration.QuadC));
  w.Labelled(line::kRoiFile, "ROI File:", options.RoiFile);
  w.Labelled(line::kEffCalFile, "Eff Cal File:", options.EffCalFile);

  // RadNet lines are written only in RadNet mode; otherwise those rows stay empty.
  if (ws.Settings.Options.RadNetMode) {
    const TRadNetFileValues& r = options.RadNet;
    const std::array<std::string, 9> values = {FiniteFixed(r.BetaAcqSec, 2),
                                               std::to_string(r.BetaCounts),
                                               std::to_string(r.MastDoseRate),
                                               FiniteFixed(r.MastSensitivity, 2),
                                               FiniteFixed(r.MinStabFineGain, 3),
                                               FiniteFixed(r.MaxStabFineGain, 3),
                                               std::to_string(r.FineGainAdjustments),
                                               std::to_string(r.FineGainTests),
                                               std::to_string(r.MeasuredHv)};
    for (size_t i = 0; i < values.size(); ++i)
      w.Labelled(line::kFirstRadNet + static_cast<int>(i), kRadNetLabels[i], values[i]);
  }

  const core::TMcaSlot& first = ws.Slot(1);
  const core::TMcaSlot& second = ws.Slot(2);
  if (dual) {
    const core::TDetector& d2 = SelectedDetectorOf(second);
    // The dual-analyser labels are written in every case ("-SEC" included): plain SetCell.
    const auto put = [&](int row, std::string_view label, std::string value) {
      table.SetCell(kLabelField, row, std::string(label));
      table.SetCell(kValueField, row, std::move(value));
    };
    const int r = line::kSecondSerial;
    put(r, ws.Edition.UsfSecondSerialLabel, second.SerialNumber);
    // Detector columns 0 through the cable-length-units column fill the lines after the second
    // serial line, labelled from kSecondLabels in the same order.
    for (int c = 0; c <= col::kCableLengthUnits; ++c)
      put(r + 1 + c, kSecondLabels[1 + c], d2.Text(c));
    put(r + 6, kSecondLabels[6], core::InputPolarityText(IntegerOr(d2, col::kInputPolarity, -1)));
    put(r + 7, kSecondLabels[7], d2.Text(col::kHighVoltage));
    put(r + 8, kSecondLabels[8], d2.Text(col::kNotToExceedVoltage));
    put(r + 9, kSecondLabels[9], CoarseGainTextOf(d2));
    put(r + 10, kSecondLabels[10], FineGainFactorText(d2));
    put(r + 11, kSecondLabels[11], OverallGainTextOf(d2));
    put(r + 12, kSecondLabels[12], ShapingTextOf(d2));
    put(r + 13, kSecondLabels[13], d2.Text(col::kThreshold));
  }

  // Each weather block is a UTC line followed by one line per weather label. The end block starts
  // one block length after the start block.
  if (options.Weather) {
    const auto block = [&](int start, std::string_view utcLabel, const TMetCaptureTexts& texts) {
      table.SetCell(kLabelField, start, std::string(utcLabel));
      table.SetCell(kValueField, start, texts[0]);
      for (size_t i = 0; i < kWeatherLabels.size(); ++i) {
        table.SetCell(kLabelField, start + 1 + static_cast<int>(i), std::string(kWeatherLabels[i]));
        table.SetCell(kValueField, start + 1 + static_cast<int>(i), texts[i + 1]);
      }
    };
    block(line::kFirstWeather, "Start UTC", options.Weather->Start);
    block(line::kFirstWeather + line::kWeatherBlockLength, "End UTC", options.Weather->End);
  }

  for (int k = 0; k < n; ++k) {
    if (dual) {
      const double a = first.Spectrum.Counts[static_cast<size_t>(k)];
      const double b = second.Spectrum.Counts[static_cast<size_t>(k)];
      table.SetCell(kCountField, k, FiniteFixed(a + b, options.CountDecimals));
      table.SetCell(kFirstAnalyserField, k, FiniteFixed(a, options.CountDecimals));
      table.SetCell(kSecondAnalyserField, k, FiniteFixed(b, options.CountDecimals));
    } else {
      table.SetCell(kCountField, k, FiniteFixed(slot.Spectrum.Counts[static_cast<size_t>(k)], options.CountDecimals));
    }
  }
  return table;
}

Status SaveSpectrumFile(core::TWorkstation& ws, int slotIndex, const fs::path& path, const TSaveOptions& options) {
  if (!ValidSlot(slotIndex))
    return Status::Failure("Cannot create file " + path.string());
  const files::TextTable table = BuildSpectrumTable(ws, slotIndex, options);
  if (!files::WriteGridFile(path, table))
    return Status::Failure("Cannot create file " + path.string());
  // The slot changes only after a successful write. It gets a detector row if it had none, and the
  // selected row gets the FWHM defaults that the written file showed.
  core::TMcaSlot& slot = ws.Slot(slotIndex);
  if (slot.Detectors.empty())
    slot.Detectors.resize(1);
  ApplyFwhmDefaults(slot.Detectors[static_cast<size_t>(SelectedRowOf(slot))]);
  ws.SpectrumNotSaved = false;
  return Status::Success();
}

Status CheckSpectrumHasData(double displayedTotal) {
  // Both zero and non-finite totals are refused; a negative total passes.
  if (displayedTotal == 0 || !std::isfinite(displayedTotal))
    return Status::Failure("Cannot save spectrum unless it contains data!");
  return Status::Success();
}

std::string QuadSaveDialogTitle(int slot, const std::string& alias) {
  std::string title = "Save Spectrum for MCA " + std::to_string(slot);
  // The alias is appended in parentheses only when present: slot 2 with alias "A" gives "Save
  // Spectrum for MCA 2 (A)".
  if (!alias.empty())
    title += " (" + alias + ")";
  return title;
}

std::string LoadDialogTitle(int slot) {
  // Slot 1, and anything below it, has no number in the title; slot 3 gives "Load Spectrum3 to
  // Live".
  if (slot <= 1)
    return "Load Spectrum to Live";
  return "Load Spectrum" + std::to_string(slot) + " to Live";
}

std::string AutoSaveFileName(std::chrono::system_clock::time_point stopTime) {
  const std::time_t t = std::chrono::system_clock::to_time_t(stopTime);
  std::tm local{};
  // localtime_r converts the stop moment to local time, so the name follows the local clock.
  localtime_r(&t, &local);
  char buffer[32];
  // The format separates fields with spaces and dashes and uses no colons, so the result can serve
  // as a file name; ".usf" is appended to the written characters.
  const size_t n = std::strftime(buffer, sizeof buffer, "%Y %m %d %H-%M-%S", &local);
  return std::string(buffer, n) + ".usf";
}

// ---- reading ----

namespace {

std::string_view StripOneQuotePair(std::string_view text) {
  // Each end loses at most one quote, independently: "\"abc" gives "abc", and a lone pair of
  // quotes gives an empty text.
  if (!text.empty() && text.front() == '"')
    text.remove_prefix(1);
  if (!text.empty() && text.back() == '"')
    text.remove_suffix(1);
  return text;
}

// The line-by-line reader: 3 columns, 4096 rows; per line up to the first empty one: the text before the first
// comma, the text between the first and the second, all the rest (stored only when not empty).
files::TextTable ReadLineByLine(std::string_view text) {
  // The table always has kMaxRowsRead rows, so reading a line the file did not have gives an empty
  // cell.
  files::TextTable table(3, kMaxRowsRead);
  size_t pos = 0;
  for (int row = 0; row < kMaxRowsRead && pos < text.size(); ++row) {
    size_t lf = text.find('\n', pos);
    std::string_view lineText = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
    if (!lineText.empty() && lineText.back() == '\r')
      lineText.remove_suffix(1);
    // Reading stops at the first empty line (after a trailing CR is removed); later lines are
    // ignored.
    if (lineText.empty())
      break;
    // "12,Label,a,b" gives "12", "Label" and "a,b"; a line without a comma fills only the count
    // field.
    const size_t c1 = lineText.find(',');
    std::string_view f1 = lineText.substr(0, c1);
    std::string_view f2, f3;
    if (c1 != std::string_view::npos) {
      const size_t c2 = lineText.find(',', c1 + 1);
      f2 = lineText.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
      if (c2 != std::string_view::npos)
        f3 = lineText.substr(c2 + 1);
    }
    table.SetCell(kCountField, row, std::string(StripOneQuotePair(f1)));
    table.SetCell(kLabelField, row, std::string(StripOneQuotePair(f2)));
    f3 = StripOneQuotePair(f3);
    // An empty third field is not stored, so that cell stays empty.
    if (!f3.empty())
      table.SetCell(kValueField, row, std::string(f3));
  }
  return table;
}

// The grid reader's rules (files/grid_file.h) with the number of fields and rows bounded.
files::TextTable ReadBoundedGrid(std::string_view all) {
  // If any CRLF occurs, the text is split only at CRLF, so a lone LF stays inside a line;
  // otherwise every LF ends a line.
  const bool crLfLines = all.find("\r\n") != std::string_view::npos;
  std::vector<std::vector<std::string>> rows;
  // The reservation is capped at kMaxRowsRead, so a text with very many line feeds cannot reserve
  // unbounded memory.
  rows.reserve(std::min<size_t>(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1, kMaxRowsRead));
  size_t pos = 0;
  while (pos < all.size() && static_cast<int>(rows.size()) < kMaxRowsRead) {
    size_t lf = all.find('\n', pos);
    // The lf == 0 test keeps the CR check from reading before the start of the text.
    while (crLfLines && lf != std::string_view::npos && (lf == 0 || all[lf - 1] != '\r'))
      lf = all.find('\n', lf + 1);
    std::string_view lineText;
    if (lf == std::string_view::npos) {
      lineText = all.substr(pos);
      pos = all.size();
    } else {
      // Drops the CR in front of the LF in CRLF mode.
      lineText = all.substr(pos, lf - pos - (crLfLines ? 1 : 0));
      pos = lf + 1;
    }
    // A spectrum file's lines have three fields: one allocation per row.
    auto& cells = rows.emplace_back();
    cells.reserve(3);
    files::SplitGridLineInto(lineText, cells);
    // Fields beyond kMaxFieldsRead are cut off in each row, so the table width stays bounded.
    if (cells.size() > static_cast<size_t>(kMaxFieldsRead))
      cells.resize(kMaxFieldsRead);
  }
  // FromRows pads shorter rows to the widest one.
  return files::TextTable::FromRows(std::move(rows));
}

} // namespace

files::TextTable ReadSpectrumTable(std::string_view bytes, bool* usedLineReader) {
  // The bytes are decoded from Windows-1252 to UTF-8 before either reader sees them.
  const std::string text = files::Cp1252ToUtf8(bytes);
  files::TextTable table = ReadBoundedGrid(text);
  const bool lineByLine = table.Cell(kCountField, 100).empty();
  if (lineByLine)
    table = ReadLineByLine(text);
  if (usedLineReader != nullptr)
    *usedLineReader = lineByLine;
  return table;
}

std::string SafeBaseName(const std::string& stored) {
  std::string name;
  // Keeps only the base name of the stored path and drops control bytes. "." and ".." are refused,
  // so the name cannot point at a directory.
  for (const char c : platform::BaseNameOfStoredPath(stored)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F)
      name += c;
  }
  if (name == "." || name == "..")
    return {};
  return name;
}

std::string CleanFileNamePart(const std::string& text) {
  std::string cleaned;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
      continue;
    cleaned += c;
  }
  // Pairs of dots are erased repeatedly: "a...b" becomes "a.b", and "...." becomes empty.
  for (size_t at = cleaned.find(".."); at != std::string::npos; at = cleaned.find(".."))
    cleaned.erase(at, 2);
  return cleaned;
}

namespace {

std::string ConversionError(const std::string& text) { return "'" + text + "' is not a valid floating point value"; }

// A number that the file must hold: empty gives the default, anything unreadable the conversion error.
Result<double> NumberOr(const std::string& text, double whenEmpty) {
  // Empty text gives the default silently; any other unreadable text fails the load with the
  // conversion message.
  if (text.empty())
    return whenEmpty;
  const auto value = files::ParseReal(text);
  if (!value)
    return Result<double>::Failure(ConversionError(text));
  return *value;
}

std::optional<double> CountOf(const std::string& text) {
  const auto value = files::ParseReal(text);
  // Counts above 1e15 in magnitude are rejected just like unreadable text.
  if (!value || std::fabs(*value) > kMaxCountMagnitude)
    return std::nullopt;
  return value;
}

int InputCodeOf(const std::string& text) {
  // The display text is tried first, then a single code digit as bare files write it; anything
  // else gives code 0.
  for (int code = 0; code < core::kInputPolarityCodeCount; ++code)
    if (text == core::InputPolarityText(code))
      return code;
  // A "-SEC" file carries the code digit.
  if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + core::kInputPolarityCodeCount)
    return text[0] - '0';
  return 0;
}

int CoarseCodeOf(const std::string& text) {
  // Only codes 0..5 are compared; unknown text gives 0.
  for (int code = 0; code < 6; ++code)
    if (text == core::CoarseGainText(code))
      return code;
  return 0;
}

int ShapingCodeOf(const std::string& text) {
  for (int code = 0; code < core::kShapingTimeCodeCount; ++code)
    if (text == core::ShapingTimeText(code))
      return code;
  return 2; // "1.0 µS"
}

int ClampToInt(double value, int low, int high) {
  // Non-finite values give the low bound. Other values are rounded and clamped: 300.4 in 0..2047
  // gives 300, and 5000 gives 2047.
  if (!std::isfinite(value))
    return low;
  return static_cast<int>(std::clamp(std::nearbyint(value), static_cast<double>(low), static_cast<double>(high)));
}

std::int64_t RoundedTotal(double sum) {
  if (!std::isfinite(sum))
    return 0;
  // The sum is clamped to plus or minus 9e18 before the cast, just inside the int64 range, so a
  // huge sum cannot overflow.
  return static_cast<std::int64_t>(std::nearbyint(std::clamp(sum, -9.0e18, 9.0e18)));
}

bool SameNumber(const std::string& text, double value) {
  const auto read = files::ParseReal(text);
  // The parsed value must match exactly; empty or unreadable text never matches and so produces a
  // warning.
  return read && *read == value;
}

} // namespace

Result<TPreparedLoad> PrepareSpectrumLoad(const core::TWorkstation& ws, int slotIndex, const fs::path& path,
                                          const TLoadContext& context) {
  using R = Result<TPreparedLoad>;
  const std::string openFailure = "Cannot open file " + path.string();
  if (!ValidSlot(slotIndex))
    return R::Failure(openFailure);
  std::error_code ec;
  // A failing file_size is ignored here; ReadWholeFile then reports the file it cannot read.
  const auto size = fs::file_size(path, ec);
  // Files over 16 MiB are refused before any reading.
  if (!ec && size > kMaxFileBytes)
    return R::Failure(openFailure);
  auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return R::Failure(bytes.Message());

  TPreparedLoad p;
  p.Slot = slotIndex;
  TLoadOutcome& out = p.Outcome;
  // The table stays in the outcome so it can later be remembered per slot.
  out.FileTable = ReadSpectrumTable(bytes.Value(), &out.UsedLineReader);
  const files::TextTable& t = out.FileTable;
  const auto value = [&t](int row) -> const std::string& { return t.Cell(kValueField, row); };

  // Line 39 sizes the spectrum: only the allowed counts (or nothing) are taken.
  const std::string& channelsText = value(line::kChannels);
  int fileChannels = core::kMaxChannels;
  if (!channelsText.empty()) {
    const auto count = files::ParseInteger(channelsText);
    // The value is clamped before the int cast so that a huge number cannot overflow. "3000" fails
    // with the channel-count message, while empty text keeps kMaxChannels.
    if (!count || !core::IsAllowedChannelCount(static_cast<int>(std::clamp<long long>(*count, 0, 1 << 20))))
      return R::Failure("Cannot load spectrum: the number of channels (" + channelsText +
                        ") is not 256, 512, 1024, 2048 or 4096.");
    fileChannels = static_cast<int>(*count);
  }

  const core::TMcaSlot& slot = ws.Slot(slotIndex);
  const bool offline = ws.Offline();
  out.OfflinePath = offline;
  out.SpectrumFileLabel = path.string();

  // A missing counting time is 0 and unreadable text fails the load; a negative value becomes 0
  // below.
  auto countingTime = NumberOr(value(line::kCountingTime), 0);
  if (!countingTime)
    return R::Failure(countingTime.Message());
  const double seconds = std::max(0.0, countingTime.Value());

  p.Sample = ws.Sample;
  p.Sample.Description = value(line::kSampleDescription);
  p.Sample.Quantity = value(line::kSampleQuantity);
  p.Sample.Units = value(line::kSampleUnits);

  core::TSpectrum& spectrum = p.Spectrum; // starts cleared
  spectrum.StartedText = value(line::kStarted);
  spectrum.StoppedText = value(line::kStopped);
  spectrum.RealTimeSec = seconds;
  spectrum.DeadTimeCorrected = value(line::kDeadTimeCorrected) == "Y";
  // An unreadable dead time becomes 0 instead of an error.
  spectrum.AverageDeadTimePct = files::ParseReal(value(line::kDeadTime)).value_or(0.0);

  if (!offline) {
    // Live path: the file must come from the slot's detector.
    const core::TDetector& current = SelectedDetectorOf(slot);
    // Each detector identity field must equal the selected detector's text exactly, or the load
    // fails.
    for (int c = 0; c <= col::kCableLengthUnits; ++c)
      if (value(line::kFirstDetector + c) != current.Text(c))
        return R::Failure(kDifferentDetectorMessage);
    // Hardware mismatches only warn, and only outside quad mode. Panel values given in the context
    // are compared in place of the slot settings.
    if (!ws.Settings.Options.QuadMode) {
      const TPanelShown shown = context.Panel.value_or(
          TPanelShown{slot.Settings.HighVoltage, slot.Settings.CoarseGainCode, slot.Settings.ThresholdMv});
      if (!SameNumber(value(line::kHighVoltage), shown.HighVoltage))
        out.Warnings.emplace_back(kDifferentHvWarning);
      if (value(line::kCoarseGain) != core::CoarseGainText(shown.CoarseGainCode))
        out.Warnings.emplace_back(kDifferentCoarseGainWarning);
      if (!SameNumber(value(line::kThreshold), shown.ThresholdMv))
        out.Warnings.emplace_back(kDifferentThresholdWarning);
    }
    spectrum.ChannelCount =
        core::IsAllowedChannelCount(slot.Spectrum.ChannelCount) ? slot.Spectrum.ChannelCount : core::kMaxChannels;
    // Channel 0 is not read and stays cleared. Here, unlike the offline path, a single unreadable
    // count fails the whole load.
    for (int k = 1; k < spectrum.ChannelCount; ++k) {
      const std::string& text = t.Cell(kCountField, k);
      const auto count = CountOf(text);
      if (!count)
        return R::Failure(ConversionError(text));
      spectrum.Counts[static_cast<size_t>(k)] = *count;
    }
  } else {
    // Offline path: the file's detector and hardware settings become the slot's.
    auto hv = NumberOr(value(line::kHighVoltage), 0);
    auto factor = NumberOr(value(line::kFineGain), 1.0);
    auto threshold = NumberOr(value(line::kThreshold), 20);
    // The three conversions are checked in order; the first one that failed supplies the message.
    for (const auto* r : {&hv, &factor, &threshold})
      if (!*r)
        return R::Failure(r->Message());

    core::THardwareSettings settings = slot.Settings;
    settings.InputPolarityCode = InputCodeOf(value(line::kInputPolarity));
    settings.HighVoltage = hv.Value();
    settings.NotToExceedVoltage = files::ParseReal(value(line::kNotToExceed)).value_or(settings.NotToExceedVoltage);
    settings.CoarseGainCode = CoarseCodeOf(value(line::kCoarseGain));
    // The fine-gain factor becomes a position from 0 to 255: a factor of 0.5 gives 128 - 1 = 127,
    // and the default 1.0 gives 255.
    settings.FineGainPosition = ClampToInt(256.0 * factor.Value(), 1, 256) - 1;
    settings.ShapingTimeCode = ShapingCodeOf(value(line::kShapingTime));
    settings.ThresholdMv = ClampToInt(threshold.Value(), 0, 2047);
    // A channel count without an ADC code gives code 0.
    settings.AdcChannelsCode = core::AdcCodeFromChannels(fileChannels).value_or(0);

    core::TDetector d;
    for (int c = 0; c <= col::kCableLengthUnits; ++c)
      d.SetText(c, value(line::kFirstDetector + c));
    d.SetText(col::kInputPolarity, std::to_string(settings.InputPolarityCode));
    d.SetText(col::kHighVoltage, value(line::kHighVoltage));
    d.SetText(col::kNotToExceedVoltage, value(line::kNotToExceed));
    d.SetText(col::kCoarseGain, std::to_string(settings.CoarseGainCode));
    d.SetText(col::kFineGain, std::to_string(settings.FineGainPosition));
    d.SetText(col::kShapingTime, std::to_string(settings.ShapingTimeCode));
    d.SetText(col::kThreshold, std::to_string(settings.ThresholdMv));
    // Empty channel text leaves the ADC column empty in the new row.
    d.SetText(col::kAdcChannels, channelsText.empty() ? std::string()
                                                      : std::to_string(*core::AdcCodeFromChannels(fileChannels)));
    for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
      const std::string& channel = t.Cell(kLabelField, line::kFirstCalibrationPoint + k);
      const std::string& energy = t.Cell(kValueField, line::kFirstCalibrationPoint + k);
      // A "0" leaves that calibration column unset in the new row.
      if (energy != "0")
        d.SetText(col::kFirstCalibrationEnergy + k, energy);
      if (channel != "0")
        d.SetText(col::kFirstCalibrationChannel + k, channel);
    }
    // The new detector list has one row, so the selected row is 0.
    d.SetText(col::kSelectedRow, "0");
    d.SetText(col::kSqrtToFwhm, value(line::kSqrtToFwhm));
    d.SetText(col::kFwhmToPeak, value(line::kFwhmToPeak));
    d.SetText(col::kRampHv, value(line::kRampHv));
    d.SetText(col::kHvRampValue, value(line::kHvRampValue));
    d.SetText(col::kZeroHv, value(line::kZeroHv));
    // Applied after the file's FWHM texts are copied, so empty file values take the defaults.
    ApplyFwhmDefaults(d);
    // Only the exact text "quadratic" gives fit order 2.
    d.SetText(col::kEnergyFitOrder, value(line::kEnergyCalData) == "quadratic" ? "2" : "1");
    settings.RampHv = d.Text(col::kRampHv) == "1";
    // An unreadable ramp value gives 6, and the result is held in 6..219.
    settings.RampValue = std::clamp(IntegerOr(d, col::kHvRampValue, 6), 6, 219);
    settings.ZeroHv = d.Text(col::kZeroHv) == "1";

    // Channel 0 is never read and stays cleared.
    spectrum.ChannelCount = fileChannels;
    for (int k = 1; k < fileChannels; ++k) {
      const auto count = CountOf(t.Cell(kCountField, k));
      if (!count)
        break; // that channel and all following stay 0
      spectrum.Counts[static_cast<size_t>(k)] = *count;
    }

    p.SerialNumber = value(line::kSerialNumber);
    // Only slot 1 carries the calibration, the panel restore, and the ROI and shape-calibration
    // lookups.
    if (slotIndex == 1) {
      p.EnergyCalibration = analysis::EnergyCalibrationFromDetector(d);
      TPanelRestore panel;
      panel.InputPolarityCode = settings.InputPolarityCode;
      panel.HighVoltage = settings.HighVoltage;
      panel.NotToExceedVoltage = settings.NotToExceedVoltage;
      panel.CoarseGainCode = settings.CoarseGainCode;
      panel.FineGainPosition = settings.FineGainPosition;
      panel.ShapingTimeCode = settings.ShapingTimeCode;
      panel.ThresholdMv = settings.ThresholdMv;
      panel.FineGainText = core::FineGainText(settings.FineGainPosition);
      panel.OverallGainText = core::OverallGainText(settings.CoarseGainCode, settings.FineGainPosition);
      out.Panel = panel;
      out.DisableHardwareCommands = true;
      out.RememberSettingsAsSent = true;
      // For example, 1024 channels give an axis maximum of 1022.
      out.ChannelAxisMax = fileChannels - 2;
      // The ROI name is reduced to a base name before it is joined to the calibration-file folder.
      out.RoiSetName = SafeBaseName(value(line::kRoiFile));
      if (!out.RoiSetName.empty()) {
        out.RoiSetPath = ws.Paths.CalFiles / out.RoiSetName;
        out.RoiSetExists = fs::is_regular_file(out.RoiSetPath, ec);
      }
      // The shape-calibration name is detector columns 0..4 plus the ADC code, concatenated and
      // cleaned of path characters, with ".ush" appended.
      const std::string shapeName =
          CleanFileNamePart(d.Text(0) + d.Text(1) + d.Text(2) + d.Text(3) + d.Text(4) + d.Text(col::kAdcChannels));
      out.ShapeCalibrationPath = ws.Paths.CalFiles / (shapeName + ".ush");
      out.ShapeCalibrationExists = fs::is_regular_file(out.ShapeCalibrationPath, ec);
    }
    p.Settings = settings;
    p.Detectors = std::vector<core::TDetector>{std::move(d)};
  }

  // Common end.
  p.WeightedTotal = RoundedTotal(core::TotalCounts(spectrum));
  out.CountingTimeSec = seconds;
  out.TotalCounts = p.WeightedTotal;
  out.RateText = "n/a";
  // Without counting time the rate stays "n/a" and the loaded mark is not shown.
  if (seconds > 0) {
    out.CountsText = files::FormatGrouped(static_cast<double>(p.WeightedTotal)) + " cnts";
    out.ShowSpectrumLoaded = true;
    // Counts per minute: 1200 counts in 60 s give "1,200 cpm".
    const double rate = static_cast<double>(p.WeightedTotal) / seconds * 60.0;
    if (std::isfinite(rate)) {
      out.CountRateCpm = rate;
      out.RateText = files::FormatGrouped(rate) + " cpm";
    }
  }
  if (slotIndex == 1) {
    // The calibration loaded from the file, if any, otherwise the workstation's, decides whether
    // the energy axis is enabled.
    const core::TEnergyCalibration& calibration = p.EnergyCalibration ? *p.EnergyCalibration : ws.EnergyCalibration;
    out.EnergyAxisEnabled = analysis::HasEnergyCalibration(calibration);
    const auto& v = ws.Settings.Values;
    // A unit is chosen only when the energy axis is enabled and an energy-axis setting is on;
    // UsekeV picks keV, and otherwise MeV is used.
    if (out.EnergyAxisEnabled && (v.XAxisAsEnergy || v.XAxisAsEnergyMeV))
      out.AxisUnit = v.UsekeV ? TAxisUnit::KeV : TAxisUnit::MeV;
  }
  return p;
}

TLoadOutcome CommitSpectrumLoad(core::TWorkstation& ws, TPreparedLoad&& p) {
  core::TMcaSlot& slot = ws.Slot(p.Slot);
  core::ClearSlotCounts(slot); // also the count-rate history
  slot.Spectrum = std::move(p.Spectrum);
  slot.WeightedTotal = p.WeightedTotal;
  // Only the parts that preparation filled replace the slot's; a live load fills none of these, so
  // it keeps detectors, settings, serial number and calibration.
  if (p.Detectors) {
    slot.Detectors = std::move(*p.Detectors);
    slot.SelectedDetector = 0;
  }
  if (p.Settings)
    slot.Settings = *p.Settings;
  if (p.SerialNumber)
    slot.SerialNumber = std::move(*p.SerialNumber);
  if (p.EnergyCalibration)
    ws.EnergyCalibration = *p.EnergyCalibration;
  ws.Sample = std::move(p.Sample);
  ws.SpectrumNotSaved = false;
  return std::move(p.Outcome);
}

Result<TLoadOutcome> LoadSpectrumFile(core::TWorkstation& ws, int slot, const fs::path& path,
                                      const TLoadContext& context) {
  // Preparation runs against the unchanged workstation, and the commit happens only after it
  // succeeds.
  auto prepared = PrepareSpectrumLoad(ws, slot, path, context);
  if (!prepared)
    return Result<TLoadOutcome>::Failure(prepared.Message());
  return CommitSpectrumLoad(ws, std::move(prepared).Value());
}

void TSpectrumFileState::RememberLoaded(int slot, TLoadOutcome& outcome) {
  // The table is moved out of the outcome. An invalid slot still updates the current file label.
  if (ValidSlot(slot))
    FileTables[static_cast<size_t>(slot - 1)] = std::move(outcome.FileTable);
  CurrentFile = outcome.SpectrumFileLabel;
  HasFile = true;
}

void TSpectrumFileState::RememberSaved(const fs::path& path) {
  CurrentFile = path.string();
  HasFile = true;
}

// ---- "Load Cal Data from Spectrum File" ----

namespace {

fs::path ArchiveStem(const core::TWorkstation& ws) {
  const core::TMcaSlot& slot = ws.Slot(1);
  const core::TDetector& d = SelectedDetectorOf(slot);
  // The archive name is slot 1's serial, "ECal" and detector columns 1..4, cleaned of path
  // characters, inside the calibration folder.
  return ws.Paths.CalFiles /
         CleanFileNamePart(slot.SerialNumber + "ECal" + d.Text(1) + d.Text(2) + d.Text(3) + d.Text(4));
}

fs::path WithSuffix(const fs::path& stem, const char* suffix) {
  fs::path p = stem;
  p += suffix;
  return p;
}

} // namespace

fs::path CalibrationArchivePath(const core::TWorkstation& ws) {
  const fs::path stem = ArchiveStem(ws);
  std::error_code ec;
  const fs::path lower = WithSuffix(stem, ".dat");
  // Lower-case ".dat" wins when both spellings exist; when neither exists, the lower-case path is
  // returned.
  if (fs::exists(lower, ec))
    return lower;
  const fs::path upper = WithSuffix(stem, ".DAT");
  if (fs::exists(upper, ec))
    return upper;
  return lower;
}

Result<TCalibrationCopyOutcome> CopyCalibrationFromSpectrumFile(core::TWorkstation& ws,
                                                                const files::TextTable& lastLoadedTable) {
  using R = Result<TCalibrationCopyOutcome>;
  // An empty table means no spectrum file was loaded.
  if (lastLoadedTable.RowCount() == 0)
    return R::Failure("No spectrum file has been loaded.");
  const fs::path found = CalibrationArchivePath(ws);
  auto bytes = files::ReadWholeFile(found);
  if (!bytes)
    return R::Failure(bytes.Message());

  files::TextTable archive = files::ReadGridText(bytes.Value());
  // Each calibration point goes into an archive row: the energy (value field) in column 0 and the
  // channel (label field) in column 1. The archive's other columns keep the text that was read.
  for (int k = 0; k < core::kMaxCalibrationPoints; ++k) {
    archive.SetCell(1, k, lastLoadedTable.Cell(kLabelField, line::kFirstCalibrationPoint + k));
    archive.SetCell(0, k, lastLoadedTable.Cell(kValueField, line::kFirstCalibrationPoint + k));
  }

  TCalibrationCopyOutcome out;
  const fs::path stem = ArchiveStem(ws);
  out.BackupPath = WithSuffix(stem, ".EFT");
  out.ArchivePath = WithSuffix(stem, ".dat"); // the one spelling written
  // The original archive bytes go to ".EFT" before the archive is rewritten, and a failed backup
  // stops before the rewrite.
  if (!files::WriteFileAtomically(out.BackupPath, bytes.Value()))
    return R::Failure("Cannot create file " + out.BackupPath.string());
  if (!files::WriteGridFile(out.ArchivePath, archive))
    return R::Failure("Cannot create file " + out.ArchivePath.string());

  const core::TMcaSlot& slot = ws.Slot(1);
  // The calibration is recomputed from slot 1's selected detector row only after both files were
  // written.
  analysis::RecomputeEnergyCalibration(ws.EnergyCalibration, SelectedDetectorOf(slot));
  return out;
}

} // namespace zelk::usf
