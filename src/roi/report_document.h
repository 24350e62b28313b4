#pragma once
// The report document every analysis and calibration writes: an ordered list of one-line paragraphs, each bold
// or plain in one point size; the common header that begins every report; the rich-text (RTF) and plain-text
// forms in which a report is saved, and the RTF reader that reads a saved report back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/edition.h"
#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::roi {

// Point sizes of the reports: the title, the text, small print.
inline constexpr int kTitlePointSize = 12;
inline constexpr int kTextPointSize = 10;
inline constexpr int kSmallPointSize = 8;

struct TReportParagraph {
  std::string Text; // UTF-8, one line (a TAB is kept as a tab)
  bool Bold = false;
  int PointSize = kTextPointSize;

  bool operator==(const TReportParagraph&) const = default;
};

struct TReportDocument {
  std::string Caption;         // the report window's caption
  std::string DefaultFileName; // offered by the save dialog
  std::vector<TReportParagraph> Paragraphs;
};

// A new, empty document.
TReportDocument OpenReport(std::string caption, std::string defaultFileName);
void AddLine(TReportDocument& doc, std::string text, bool bold = false, int pointSize = kTextPointSize);
// An empty paragraph in the text size.
void AddBlank(TReportDocument& doc);

// What the common header says, formatted by the caller as the workstation shows it.
struct TCommonHeaderFields {
  core::TEdition Edition;          // its report serial label ("ZELK-II s/n "); none chosen: ZELK-II's
  std::string SpectrumFileName;    // full name; empty: the spectrum has not been saved or loaded
  std::string SpectrumFileSaved;   // the file's last-modified date and time
  std::string BackgroundFileName;  // empty: no background spectrum is loaded
  std::string BackgroundFileSaved; // its last-modified date and time
  std::string SampleDescription;   // empty: "None"
  bool UseSampleQuantity = false;  // "Us&e Sample Quantity"
  std::string SampleQuantity;      // as entered
  std::string SampleQuantityUnit;
  std::string AnalyserSerial;      // slot 1's analyser
  std::string DetectorSerial;      // slot 1's selected detector: column 1
  std::string DetectorName;        // column 0
  std::string DetectorDescription; // column 2
  std::string CableLength;         // column 3
  std::string CableLengthUnits;    // column 4
  std::string DetectorHighVoltage; // column 6
  std::string DetectorThreshold;   // column 11
  std::string CoarseGain;          // as shown on the hardware panel ("8")
  double FineGain = 1.0;           // the fine gain factor
  std::string CountingTime;        // the counting time in seconds as shown ("600")
  double CountingTimeSec = 0.0;
};

// Appends the header block: the title (bold, 12 point), then the spectrum, background, sample, analyser,
// detector and acquisition lines (plain, 10 point). The overall gain is the coarse gain text read as a number
// times the fine gain; a coarse gain text that is no number gives an overall gain of 0.
// Which of the optional header lines a report prints (the library report's short form leaves them out); the
// title, the spectrum and background file names, the sample quantity and the acquisition time always appear.
struct THeaderSelection {
  bool FileDates = true;            // "Spectrum File saved ...", "Background File saved ..."
  bool NoBackgroundLine = true;     // "Background File: (no background was subtracted)"
  bool SampleDescription = true;
  bool Instrument = true;           // the empty line, analyser, detector, voltage, gains and threshold
};
void AddCommonHeader(TReportDocument& doc, std::string_view title, const TCommonHeaderFields& fields,
                     const THeaderSelection& selection = {});
// The detector fields from a slot's selected detector row (columns 0 to 4, 6 and 11); none: all empty.
void SetDetectorFields(TCommonHeaderFields& fields, const core::TDetector* row);

// The rich-text form: Windows-1252 RTF, one "\par" paragraph per line with its bold and font size, CR LF line
// ends. The same document always gives the same bytes.
std::string WriteRtf(const TReportDocument& doc);

// Reads a rich-text report back: the text, bold and size of each paragraph (the caption and file name are not
// part of the file). Groups and control words it does not know are skipped; bytes that are not rich text, a
// group left open at the end or groups nested too deeply give an error.
Result<TReportDocument> ReadRtf(std::string_view bytes);

// The plain-text form: each paragraph's text in Windows-1252 followed by CR LF.
std::string WriteText(const TReportDocument& doc);

enum class TReportFormat { Text, RichText };

struct TReportTarget {
  std::filesystem::path Path;
  TReportFormat Format = TReportFormat::RichText;
};

// The file a save writes and its form. The extension decides (".rtf" rich text, ".txt" text, in any case);
// a name without one, or with any other, gets the chosen filter's extension appended, so rich text never
// lands in a ".txt" file nor text in a ".rtf" file.
TReportTarget ReportFormatForPath(const std::filesystem::path& path, TReportFormat filterChosen);

// Writes the document in the form given, replacing the file whole; the failure carries the file error.
Status SaveReport(const TReportDocument& doc, const std::filesystem::path& path, TReportFormat format);

} // namespace zelk::roi
