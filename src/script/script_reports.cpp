/*
 * Builds the texts a script writes for one analyser: the stamped file names, the multi-line ROI
 * report and the one-line count record. Each report function reads a TScriptContext for what the
 * script asked to include and a TScriptSlotRecords for the analysis results, and takes the time
 * from its caller. ReportedRois picks the ROIs that both report forms list, and General turns
 * missing numbers into the not-available text. Nothing is written to disk here.
 */
#include "script/script_reports.h"

#include <cmath>
#include <cstdio>

#include "files/number_format.h"

namespace zelk::script {
namespace {

std::string TwoDigits(int value) {
  char text[8];
  // Only the last two digits count: year 2024 gives "24", and 7 gives "07".
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// The general form, "n/a" for a value without a number.
std::string General(double value, int digits) {
  // NaN or an infinity, such as a rate with no counting time, prints as the not-available text
  // instead of a number.
  return std::isfinite(value) ? files::FormatGeneral(value, digits) : std::string(roi::kNotAvailableText);
}

// The ROIs a report lists: named, with an activity in the table, in ROI order.
std::vector<int> ReportedRois(const TScriptSlotRecords& slot) {
  std::vector<int> rois;
  // Without a loaded ROI set or an activity table no ROI is reported, so both report forms list
  // none.
  if (!slot.Set || !slot.Activities)
    return rois;
  // ROI numbers run 1-based up to roi::kMaxRois in ascending order; a row missing either its name
  // or its activity cell is left out.
  for (int n = 1; n <= roi::kMaxRois; ++n)
    if (!slot.Activities->Cell(roi::kActName, n).empty() && !slot.Activities->Cell(roi::kActActivity, n).empty())
      rois.push_back(n);
  return rois;
}

} // namespace

std::string_view ScriptUnitText(roi::TActivityUnit unit) {
  for (const auto& u : kScriptUnits)
    if (u.Unit == unit)
      return u.Text;
  // A unit not in kScriptUnits prints as "dpm".
  return "dpm";
}

std::string StampText(const TLocalTime& now) {
  // Example: 2024-03-05 14:07:09 gives "24-03-05_140709"; the year keeps only two digits through
  // TwoDigits.
  return TwoDigits(now.Year) + "-" + TwoDigits(now.Month) + "-" + TwoDigits(now.Day) + "_" + TwoDigits(now.Hour) +
         TwoDigits(now.Minute) + TwoDigits(now.Second);
}

std::string SafeNamePart(std::string_view text) {
  std::string safe;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A run of two or more dots collapses into a single "_", so "a...b" gives "a_b", while a lone
    // dot, as in "v1.2", stays.
    if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
      safe += '_';
      while (i + 1 < text.size() && text[i + 1] == '.')
        ++i;
    } else if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) {
      safe += '_';
    } else {
      safe += static_cast<char>(c);
    }
  }
  return safe;
}

std::string ScriptRoiReportName(int slot, std::string_view alias, const TLocalTime& now) {
  // With an empty alias the two blanks stand together: slot 2 at 2024-03-05 14:07:09 gives "MCA2
  // 24-03-05_140709.txt".
  return "MCA" + std::to_string(slot) + " " + SafeNamePart(alias) + " " + StampText(now) + ".txt";
}

std::string CountRecordName(std::string_view description, std::string_view alias, const TLocalTime& now) {
  // Both operator texts pass through SafeNamePart; an empty description makes the name start with
  // "_".
  return SafeNamePart(description) + "_" + StampText(now) + "_" + SafeNamePart(alias) + ".txt";
}

std::string ScriptSpectrumName(const TLocalTime& now) {
  return StampText(now) + ".usf";
}

std::vector<std::string> ScriptRoiReportLines(const TScriptContext& context, const TScriptSlotRecords& slot,
                                              const TLocalTime& now) {
  std::vector<std::string> lines;
  // Adds one blank line after a section only when that section wrote something, so omitted
  // sections leave no empty gaps.
  const auto blankAfter = [&](bool written) {
    if (written)
      lines.emplace_back();
  };
  bool any = false;
  for (const auto& header : context.HeaderLines)
    if (!header.empty()) {
      lines.push_back(header);
      any = true;
    }
  blankAfter(any);

  // Unlike the file stamps, the date line prints the full four-digit year.
  if (context.IncludeDate)
    lines.push_back("Date: " + std::to_string(now.Year) + "-" + TwoDigits(now.Month) + "-" + TwoDigits(now.Day));
  if (context.IncludeTime)
    lines.push_back("Time: " + TwoDigits(now.Hour) + ":" + TwoDigits(now.Minute) + ":" + TwoDigits(now.Second));
  blankAfter(context.IncludeDate || context.IncludeTime);

  const auto& h = slot.Header;
  if (context.IncludeHardwareInfo) {
    // An edition without its own serial prefix falls back to the default label.
    const std::string label =
        h.Edition.ReportSerialPrefix.empty() ? std::string("ZELK-II s/n ") : h.Edition.ReportSerialPrefix;
    lines.push_back(label + h.AnalyserSerial + (slot.Alias.empty() ? "" : " (" + slot.Alias + ") "));
    lines.push_back("Detector s/n " + h.DetectorSerial + ", " + h.DetectorName + " " + h.DetectorDescription + ", " +
                    h.CableLength + " " + h.CableLengthUnits + " cable");
    lines.push_back("Operating Voltage = " + h.DetectorHighVoltage + "V");
    // The gains as the other reports print them: the coarse gain as shown, the fine gain factor.
    lines.push_back("Coarse Gain = " + h.CoarseGain);
    lines.push_back("Fine Gain = " + files::FormatFixed(h.FineGain, 3));
    // Coarse gain text that does not parse counts as 0; coarse "8" with fine gain 1.25 prints
    // "10.000".
    lines.push_back("Overall Gain = " +
                    files::FormatFixed(files::ParseReal(h.CoarseGain).value_or(0.0) * h.FineGain, 3));
    lines.push_back("Threshold = " + h.DetectorThreshold + " mV");
    lines.emplace_back();
  }
  if (context.IncludeSpectrumFile)
    lines.push_back("Spectrum File: " + h.SpectrumFileName);
  if (context.IncludeBackgroundFile)
    lines.push_back("Background File: " + h.BackgroundFileName);
  blankAfter(context.IncludeSpectrumFile || context.IncludeBackgroundFile);
  // Slot numbers outside 1..4 are clamped, so the context's per-slot arrays are never indexed out
  // of range.
  const auto k = static_cast<std::size_t>(std::clamp(slot.Slot, 1, 4) - 1);
  if (context.IncludeSampleDescription) {
    lines.push_back("Sample Description: " + context.SampleDescription[k]);
    lines.emplace_back();
  }
  if (context.IncludeSampleQuantity) {
    lines.push_back("Sample Quantity: " + context.SampleQuantity[k] + " " + context.QuantityUnit[k]);
    lines.emplace_back();
  }
  if (context.IncludeAcquisitionTime) {
    lines.push_back("Acquisition Time: " + slot.ElapsedText + " seconds");
    lines.emplace_back();
  }

  // Example: ElapsedSec 120 gives 2 minutes, so 500 gross counts print as 250 cpm; with 0 seconds
  // the rate is NaN and prints as the not-available text.
  const double minutes = slot.ElapsedSec / 60.0;
  // Activities and uncertainties are divided by the chosen unit's DpmFactor before printing, both
  // with four significant digits.
  const double factor = roi::ActivityUnitInfo(context.ReportActivityUnit).DpmFactor;
  const std::string unit(ScriptUnitText(context.ReportActivityUnit));
  // Rates without a counting time have no number.
  const auto perMinute = [&](double counts) { return minutes > 0 ? counts / minutes : NAN; };
  for (const int n : ReportedRois(slot)) {
    const auto& row = slot.Activities->Row(n);
    const auto& place = slot.Set->Rois[static_cast<std::size_t>(n - 1)];
    lines.push_back("ROI #" + std::to_string(n) + " " + row.Name);
    // Only efficiency rows below RowCount are read; a row with an empty nuclide cell adds neither
    // the nuclide nor the peak line.
    if (slot.Efficiencies && n < slot.Efficiencies->RowCount()) {
      const std::string nuclide = slot.Efficiencies->Cell(roi::kEffNuclide, n);
      if (!nuclide.empty()) {
        lines.push_back("Associated Nuclide: " + nuclide);
        lines.push_back("Associated Peak: " + slot.Efficiencies->Cell(roi::kEffLine, n));
      }
    }
    // Energies that parse are reprinted with six significant digits; any other text is printed as
    // it stands.
    const auto keV = [](const std::string& text) {
      const auto value = files::ParseReal(text);
      return value ? files::FormatGeneral(*value, 6) : text;
    };
    lines.push_back("ROI spans from " + keV(place.StartKeV) + " keV to " + keV(place.EndKeV) + " keV (chn " +
                    place.StartChannel + " to chn " + place.EndChannel + ")");
    lines.push_back("ROI Gross counts = " + General(row.Gross, 6) + " counts = " + General(perMinute(row.Gross), 6) +
                    " cpm");
    // The background line depends only on whether a background was loaded, not on any include
    // flag.
    if (slot.BackgroundLoaded)
      lines.push_back("ROI Background counts = " + General(row.Background, 6) + " counts = " +
                      General(perMinute(row.Background), 6) + " cpm");
    lines.push_back("Activity = " + General(row.Activity / factor, 4) + " " + unit + " \u00b1 " +
                    General(row.Uncertainty / factor, 4) + " " + unit);
    lines.emplace_back();
  }
  return lines;
}

std::string CountRecordLine(const TScriptContext& context, const TScriptSlotRecords& slot, const TLocalTime& now) {
  // The same clamped slot index as in the report picks this analyser's sample description.
  const auto k = static_cast<std::size_t>(std::clamp(slot.Slot, 1, 4) - 1);
  std::string line = "\"" + context.SampleDescription[k] + "\",\"" + TwoDigits(now.Hour) + ":" +
                     TwoDigits(now.Minute) + " " + TwoDigits(now.Month) + "/" + TwoDigits(now.Day) + "/" +
                     std::to_string(now.Year) + "\",\"GROSS COUNT SAMPLE\",";
  // Example output: "Soil 3","14:07 03/05/2024","GROSS COUNT SAMPLE",1234,56,"North", with one
  // field per reported ROI before the alias.
  for (const int n : ReportedRois(slot)) {
    const double gross = slot.Activities->Row(n).Gross;
    // std::nearbyint rounds in the current rounding mode, half to even by default (2.5 gives 2); a
    // non-finite gross count writes 0.
    line += (std::isfinite(gross) ? files::FormatShortest(std::nearbyint(gross)) : std::string("0")) + ",";
  }
  line += "\"" + slot.Alias + "\"";
  return line;
}

} // namespace zelk::script
