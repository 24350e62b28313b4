/*
 * Builds the ROI reports as report documents: the simple count report and the activity report from
 * an analysis's activity table, and the detailed count report from the spectrum arrays themselves.
 * It also names and writes the per-sequence report and describes a report file's existence and
 * save time. Every report reads its numeric cells through one TCellReader, which keeps converting
 * after a bad cell and remembers only the first failure. The report is checked once at the end:
 * any failure discards the whole document and returns a ConversionError outcome. The activity
 * report works on a copy of the activity table, so the caller's table changes only when that
 * report is built.
 */
#include "roi/roi_reports.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "files/number_format.h"

namespace zelk::roi {
namespace {

namespace fs = std::filesystem;

// Quotient and a failed cell conversion both return this NaN, so the gap carries through later
// arithmetic instead of raising a division error.
constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

std::string G6(double value) {
  return FormatValue(value, 6);
}

// Gives NaN when the divisor is zero or either operand is not finite. For example, 120 counts over
// a counting time of 0 minutes gives NaN, not infinity.
double Quotient(double a, double b) {
  if (b == 0 || !std::isfinite(a) || !std::isfinite(b))
    return kNoValue;
  return a / b;
}

// "ZELK-II" and "ZELK-II MCA" of the edition; ZELK-II's while none is chosen.
std::string EditionWord(const core::TEdition& e) {
  return e.EditionWord.empty() ? "ZELK-II" : e.EditionWord;
}
std::string ProductName(const core::TEdition& e) {
  return e.ProductName.empty() ? "ZELK-II MCA" : e.ProductName;
}

// Reads the numbers of one report; the first cell that is not a number is kept as the failure.
class TCellReader {
public:
  // Returns the cell's value, or NaN when it is not a number. Only the first bad cell's message is
  // kept, so the reported failure names the earliest cell reached in report order.
  double Number(std::string_view text) {
    const auto value = ValueOfCell(text);
    if (!value) {
      if (!failed_)
        message_ = ConversionErrorMessage(text);
      failed_ = true;
      return kNoValue;
    }
    return *value;
  }
  bool Failed() const { return failed_; }
  const std::string& Message() const { return message_; }

private:
  bool failed_ = false;
  std::string message_;
};

// ROI places are numbered from 1 and the vector from 0, so r = 1 reads Rois[0].
const TRoi& RoiAt(const TRoiSet& set, int r) {
  return set.Rois[static_cast<size_t>(r - 1)];
}

// The ROI heading and, when a nuclide is associated, its nuclide and line.
void AddRoiHeading(TReportDocument& doc, int r, const std::string& name, const files::TextTable* eff) {
  // Without an efficiency table (eff is null), or when row r names no nuclide, only the heading
  // line is added.
  AddLine(doc, "ROI #" + std::to_string(r) + " " + name, true);
  if (eff != nullptr && !eff->Cell(kEffNuclide, r).empty()) {
    AddLine(doc, "Associated Nuclide: " + eff->Cell(kEffNuclide, r));
    AddLine(doc, "Associated Peak: " + eff->Cell(kEffLine, r));
  }
}

// The keV edges go through the reader, so an edge text that is not a number fails the whole
// report.
std::string SpanText(TCellReader& read, const TRoi& roi) {
  return "ROI spans from " + G6(read.Number(roi.StartKeV)) + " keV to " + G6(read.Number(roi.EndKeV)) + " keV";
}

// Channel edges are copied as text and are never converted, so they cannot fail the report.
std::string ChannelsText(const TRoi& roi) {
  return " (chn " + roi.StartChannel + " to chn " + roi.EndChannel + ")";
}

// Row r is reported: it has a name and an activity.
bool Reported(const TRoiActivityTable& table, int r) {
  return !table.Cell(kActName, r).empty() && !table.Cell(kActActivity, r).empty();
}

// A failed report carries an empty document together with its outcome and message.
TRoiReport Failed(TRoiReportOutcome outcome, std::string message) {
  return {outcome, std::move(message), {}};
}

TRoiReport NotRun() {
  return Failed(TRoiReportOutcome::AnalysisNotRun, "The ROI analysis did not run: no report was made.");
}

// One part of a file name: characters that leave a folder or that file systems refuse become "_", and the
// part cannot begin with a dot or end with a dot or blank.
std::string SafeNamePart(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, DEL and the listed separator and reserved characters are replaced one for
    // one, so the name keeps its length at this stage.
    const bool refused =
        byte < 0x20 || byte == 0x7F || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
    out += refused ? '_' : c;
  }
  // Trailing dots and blanks are removed before leading dots are handled. A name made only of
  // dots, such as "...", therefore ends up empty.
  while (!out.empty() && (out.back() == '.' || out.back() == ' '))
    out.pop_back();
  // Each leading dot becomes "_", which ends the loop once the first character is no longer a dot.
  // For example, ".x" becomes "_x".
  while (!out.empty() && out.front() == '.')
    out.front() = '_';
  return out;
}

std::string RoundedText(double value) {
  // Rounds to a whole number under the current rounding mode (halves go to even by default) and
  // prints up to 15 digits. NaN and infinities print kNotAvailableText.
  return std::isfinite(value) ? files::FormatGeneral(std::nearbyint(value), 15) : std::string(kNotAvailableText);
}

} // namespace

TRoiReport BuildSimpleRoiReport(const TRoiReportInput& input, const TRoiActivityTable& table, bool includeMda) {
  // Without a completed analysis no document is built.
  if (input.Analysis != TRoiAnalysisOutcome::Analysed)
    return NotRun();
  const core::TEdition& edition = input.Header.Edition;
  TRoiReport report;
  TReportDocument& doc = report.Document;
  doc = OpenReport(EditionWord(edition) + " Simple ROI Count Report", "ROI Report");
  AddCommonHeader(doc, ProductName(edition) + ":  Simple ROI Count Report", input.Header);
  AddBlank(doc);

  // Converts seconds to minutes for the cpm figures. For example, 300 s gives tm = 5, so 1200
  // gross counts gives 240 cpm; a time of 0 gives "per minute" values of NaN through Quotient.
  const double tm = input.Header.CountingTimeSec / 60.0;
  TCellReader read;
  if (input.Set != nullptr) {
    // Every place is visited, but rows without both a name and an activity are left out, so the
    // report's ROI numbers can skip places.
    for (int r = 1; r <= kMaxRois; ++r) {
      if (!Reported(table, r))
        continue;
      const TRoi& roi = RoiAt(*input.Set, r);
      AddRoiHeading(doc, r, table.Cell(kActName, r), input.Efficiencies);
      AddLine(doc, SpanText(read, roi) + ChannelsText(roi));
      const double gross = read.Number(table.Cell(kActGross, r));
      AddLine(doc, "ROI Gross counts = " + G6(gross) + " counts = " + G6(Quotient(gross, tm)) + " cpm");
      if (input.BackgroundLoaded) {
        const double bg = read.Number(table.Cell(kActBackground, r));
        AddLine(doc, "ROI Background counts = " + G6(bg) + " counts = " + G6(Quotient(bg, tm)) + " cpm");
      }
      // The MDA cell is copied as text, unconverted.
      if (includeMda)
        AddLine(doc, "MDA = " + table.Cell(kActMda, r) + " dpm");
      AddBlank(doc);
    }
  }
  if (read.Failed())
    return Failed(TRoiReportOutcome::ConversionError, read.Message());
  return report;
}

TRoiReport BuildActivityRoiReport(const TRoiReportInput& input, TRoiActivityTable& activityTable) {
  if (input.Analysis != TRoiAnalysisOutcome::Analysed)
    return NotRun();
  const core::TEdition& edition = input.Header.Edition;
  const TCommonHeaderFields& header = input.Header;
  TRoiReport report;
  TReportDocument& doc = report.Document;
  doc = OpenReport(EditionWord(edition) + " ROI-Based Activity Report", "ROI Report");
  AddCommonHeader(doc, ProductName(edition) + ":  ROI-Based Activity Report", header);
  AddBlank(doc);
  AddLine(doc, input.Options.StripCompton ? "Compton events have been stripped from spectrum"
                                          : "Compton events have not been stripped from spectrum");
  if (input.Options.NegativeAsZero)
    AddLine(doc, "Negative values are reported as zero");
  AddBlank(doc);

  TCellReader read;
  // The sample quantity defaults to 1. A parsed value of 0 also leaves it at 1, so the
  // per-quantity activity is never divided by zero. A quantity that is not a number fails the
  // report.
  double quantity = 1;
  if (header.UseSampleQuantity && !header.SampleQuantity.empty()) {
    const double q = read.Number(header.SampleQuantity);
    if (q != 0)
      quantity = q;
  }
  if (input.RoisChanged) {
    AddBlank(doc);
    AddLine(doc, std::string(kRoisChangedReportText));
    AddBlank(doc);
  }

  TRoiActivityTable table = activityTable; // committed only when the report is built
  const double tm = header.CountingTimeSec / 60.0;
  const bool efficiencyLoaded = input.Set != nullptr && input.Set->EfficiencyLoaded;
  if (input.Set != nullptr) {
    for (int r = 1; r <= kMaxRois; ++r) {
      if (!Reported(table, r))
        continue;
      const TRoi& roi = RoiAt(*input.Set, r);
      AddRoiHeading(doc, r, table.Cell(kActName, r), input.Efficiencies);
      AddLine(doc, SpanText(read, roi));

      const double gross = read.Number(table.Cell(kActGross, r));
      // Takes the counting error of the gross counts as its square root. A negative gross gives an
      // error of 0 rather than NaN.
      const double sG = gross < 0 ? 0.0 : std::sqrt(gross);
      AddLine(doc, "ROI Gross counts = " + G6(gross) + " \u00b1" + G6(sG) + " counts = " + G6(Quotient(gross, tm)) +
                       " \u00b1" + G6(Quotient(sG, tm)) + " cpm");
      double sC = 0;
      if (input.Options.StripCompton) {
        const double compton = read.Number(table.Cell(kActCompton, r));
        sC = compton < 0 ? kNoValue : std::sqrt(compton); // a negative Compton estimate has no counting error
        AddLine(doc, "ROI Compton background counts = " + G6(compton) + " counts = " + G6(Quotient(compton, tm)) +
                         " cpm" + " \u00b1" + G6(Quotient(sC, tm)) + " cpm");
      }
      const double percent = read.Number(table.Cell(kActEfficiency, r));
      const double eps = percent / 100.0;
      // The uncertainty is the summed gross and Compton counting errors as a rate, divided by the
      // efficiency fraction. For example, gross 400 gives sG 20, Compton 100 gives sC 10, and tm 5
      // gives 6 cpm; at 25% efficiency sigma is 24. An efficiency that is not above 0, or is NaN,
      // gives NaN.
      const double sigma = Quotient(Quotient(sG + sC, tm), eps > 0 ? eps : kNoValue);
      // The uncertainty is stored in the table copy, which reaches the caller only at the commit
      // below.
      table.Row(r).Uncertainty = sigma;

      const double bg = read.Number(table.Cell(kActBackground, r));
      AddLine(doc, "ROI Background counts = " + G6(bg) + " counts = " + G6(Quotient(bg, tm)) + " cpm");
      const double net = read.Number(table.Cell(kActNetRate, r));
      // The table holds the net rate; the net count is rebuilt as tm times that rate.
      AddLine(doc, "ROI Net counts = " + G6(tm * net) + " counts = " + G6(net) + " cpm");
      AddLine(doc, "ROI efficiency = " + G6(percent) + "%");

      // Activities are printed only when the set has an efficiency calibration loaded, with one
      // group of lines for each unit the input selects. Each value in dpm is divided by the unit's
      // DpmFactor.
      if (efficiencyLoaded) {
        const double activity = read.Number(table.Cell(kActActivity, r));
        const std::string mdaCell = table.Cell(kActMda, r);
        // An MDA cell of exactly "0" is not converted, and its MDA line is omitted. Any other cell
        // must be a number.
        const double mda = mdaCell == "0" ? 0.0 : read.Number(mdaCell);
        for (int u = 0; u < kActivityUnitCount; ++u) {
          if (!input.Units[static_cast<size_t>(u)])
            continue;
          const TActivityUnitInfo& unit = kActivityUnits[static_cast<size_t>(u)];
          const double k = unit.DpmFactor;
          const std::string text(unit.Text);
          AddLine(doc, "Calculated Activity = " + G6(activity / k) + " " + text + " \u00b1" + G6(sigma / k));
          if (mdaCell != "0")
            AddLine(doc, "MDA for this ROI = " + G6(mda / k) + " " + text);
          if (header.UseSampleQuantity)
            AddLine(doc, "Calculated Activity = " + G6(activity / quantity / k) + " " + text + "/" +
                             header.SampleQuantityUnit);
        }
      }
      if (!input.BackgroundLoaded)
        AddLine(doc, "No background spectrum subtracted; MDA not calculated");
      AddBlank(doc);
    }
  }
  if (read.Failed())
    return Failed(TRoiReportOutcome::ConversionError, read.Message());
  // This is the only place the caller's table is replaced, and it is reached only after every
  // conversion succeeded.
  activityTable = std::move(table);
  return report;
}

// For example, "Run:1" with number "7" gives "Run_1 7.rtf". A name that is empty after cleaning
// becomes "Sequence", while an empty number still leaves the blank before ".rtf".
std::string SequenceReportFileName(std::string_view sequenceName, std::string_view sequenceNumber) {
  std::string name = SafeNamePart(sequenceName);
  if (name.empty())
    name = "Sequence";
  return name + " " + SafeNamePart(sequenceNumber) + ".rtf";
}

Result<fs::path> WriteSequenceRoiReport(const TRoiReportInput& input, const TRoiActivityTable& activityTable,
                                        const fs::path& reportsDir, std::string_view sequenceName,
                                        std::string_view sequenceNumber) {
  // The sequence report is the simple report without MDA lines. A report that is not built, or a
  // save that fails, passes its message through unchanged.
  const TRoiReport report = BuildSimpleRoiReport(input, activityTable, false);
  if (report.Outcome != TRoiReportOutcome::Built)
    return Result<fs::path>::Failure(report.Message);
  const fs::path path = reportsDir / SequenceReportFileName(sequenceName, sequenceNumber);
  const Status saved = SaveReport(report.Document, path, TReportFormat::RichText);
  if (!saved)
    return Result<fs::path>::Failure(saved.Message);
  return path;
}

// FullName is filled in every case. Exists and Saved are set only when the time can be read and
// the path is a regular file; Saved stays empty without a formatter.
TReportFileInfo ReportFileInfo(const fs::path& path, const TFileTimeText& formatTime) {
  TReportFileInfo info;
  info.FullName = path.string();
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec || !fs::is_regular_file(path, ec))
    return info;
  info.Exists = true;
  info.Saved = formatTime ? formatTime(time) : std::string();
  return info;
}

// No analysis outcome is checked here. The sums are computed from the Counts, BackgroundSmoothed
// and Net arrays, not read from an activity table.
TRoiReport BuildDetailedRoiReport(const TDetailedRoiReportInput& input) {
  const TCommonHeaderFields& h = input.Header;
  const core::TEdition& edition = h.Edition;
  TRoiReport report;
  TReportDocument& doc = report.Document;
  doc = OpenReport(EditionWord(edition) + " Detailed ROI Count Report", "New ROI Report");
  AddLine(doc, ProductName(edition) + ":  Detailed ROI Count Report", true, kTitlePointSize);
  AddBlank(doc);

  // The header of this report: the common header's file, sample, analyser and detector lines, the files of
  // the analysis, no gain lines.
  if (h.SpectrumFileName.empty()) {
    AddLine(doc, "Spectrum File: (spectrum not saved)");
  } else {
    AddLine(doc, "Spectrum File: " + h.SpectrumFileName);
    AddLine(doc, "Spectrum File saved " + h.SpectrumFileSaved);
  }
  if (h.BackgroundFileName.empty()) {
    AddLine(doc, "Background File: (no background was subtracted)");
  } else {
    AddLine(doc, "Background File: " + h.BackgroundFileName);
    AddLine(doc, "Background File saved " + h.BackgroundFileSaved);
  }
  const auto fileLines = [&](const TReportFileInfo& file, const std::string& label, const std::string& savedLabel) {
    if (file.Exists) {
      AddLine(doc, label + ": " + file.FullName);
      AddLine(doc, savedLabel + ": " + file.Saved);
    } else {
      AddLine(doc, label + ": none");
    }
  };
  fileLines(input.EfficiencyFile, "Eff Calibration File", "Eff Cal File Saved");
  fileLines(input.RoiFile, "ROI File", "ROI File Saved");
  fileLines(input.LibraryFile, "Library File", "Library File Saved");
  AddLine(doc, "Sample Description:  " + (h.SampleDescription.empty() ? std::string("None") : h.SampleDescription));
  AddLine(doc, h.UseSampleQuantity ? "Sample Quantity:  " + h.SampleQuantity + " " + h.SampleQuantityUnit
                                   : std::string("Sample Quantity:  None"));
  AddBlank(doc);
  const std::string serialLabel =
      edition.ReportSerialPrefix.empty() ? std::string("ZELK-II s/n ") : edition.ReportSerialPrefix;
  AddLine(doc, serialLabel + h.AnalyserSerial);
  AddLine(doc, "Detector s/n " + h.DetectorSerial + ", " + h.DetectorName + " " + h.DetectorDescription + ", " +
                   h.CableLength + " " + h.CableLengthUnits + " cable");
  AddLine(doc, "Operating Voltage = " + h.DetectorHighVoltage + "V");
  AddLine(doc, "Threshold = " + input.PanelThreshold + " mV");
  const double t = h.CountingTimeSec;
  AddLine(doc, "Counting Time = " + h.CountingTime + " seconds = " + FormatValue(t / 60.0, 4) + " minutes");
  AddBlank(doc);

  // Without a set, the report holds only its header.
  if (input.Set == nullptr)
    return report;
  // Scales the background to the spectrum's counting time. For example, t = 600 s with tb = 300 s
  // gives f = 2; a background time of 0 leaves f at 1.
  const double f = input.BackgroundTimeSec == 0 ? 1.0 : t / input.BackgroundTimeSec;
  const auto channelCount = static_cast<long long>(input.Counts.size());
  // Reads 0 for any channel outside 0 .. Counts.size() - 1, and for any index beyond the given
  // array's own length.
  const auto at = [&](std::span<const double> values, long long i) {
    return i >= 0 && i < channelCount && static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : 0.0;
  };
  // Gives counts per minute from the counting time in seconds; a time of 0 gives NaN.
  const auto perMinute = [&](double counts) { return G6(Quotient(counts, t) * 60.0); };
  TCellReader read;
  for (int r = 1; r <= kMaxRois; ++r) {
    const TRoi& roi = RoiAt(*input.Set, r);
    const auto range = ChannelRangeOf(roi);
    // Places for which ChannelRangeOf gives nothing are skipped, so they get no heading.
    if (!range)
      continue;
    const long long a = range->Start;
    const long long b = range->End;
    // The Compton continuum: the straight line through the net spectrum at both edges, summed over the
    // channels that exist; a one-channel ROI has none (the line has no slope there).
    const double slope = a == b ? 0.0 : (at(input.Net, b) - at(input.Net, a)) / static_cast<double>(b - a);
    const double intercept = at(input.Net, a) - static_cast<double>(a) * slope;
    // The sums run only over channels that exist. An ROI lying wholly outside the spectrum gets
    // last < first, and all its sums stay 0.
    const long long first = std::max(a, 0LL);
    const long long last = std::min(b, channelCount - 1);
    double gross = 0, background = 0, netSum = 0;
    for (long long i = first; i <= last; ++i) {
      gross += at(input.Counts, i);
      background += f * at(input.BackgroundSmoothed, i);
      netSum += at(input.Net, i);
    }
    // The line summed over first .. last as the arithmetic series it is: count × its mean value.
    const double compton = a == b || last < first ? 0.0
                                                  : static_cast<double>(last - first + 1) *
                                                        (slope * static_cast<double>(first + last) / 2.0 + intercept);
    // The net counts are the summed net spectrum minus the Compton line, and can come out
    // negative.
    const double net = netSum - compton;

    AddRoiHeading(doc, r, roi.Name, input.Efficiencies);
    AddLine(doc, SpanText(read, roi) + ChannelsText(roi));
    AddLine(doc, "Gross ROI Counts = " + RoundedText(gross) + " counts");
    AddLine(doc, "Gross ROI cpm = " + perMinute(gross) + " gcpm");
    AddLine(doc, "ROI Background Counts = " + RoundedText(background) + " counts");
    AddLine(doc, "ROI Background cpm = " + perMinute(background) + " cpm");
    AddLine(doc, "ROI Compton Counts = " + RoundedText(compton) + " counts");
    AddLine(doc, "ROI Compton cpm = " + perMinute(compton) + " cpm");
    AddLine(doc, "Net ROI Counts = " + RoundedText(net) + " counts");
    AddLine(doc, "Net ROI cpm = " + perMinute(net) + " ncpm");
    AddBlank(doc);
  }
  // In this report, only the keV edge texts can cause a conversion failure.
  if (read.Failed())
    return Failed(TRoiReportOutcome::ConversionError, read.Message());
  return report;
}

} // namespace zelk::roi
