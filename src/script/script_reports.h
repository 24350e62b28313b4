#pragma once
// What scripts write: the plain-text ROI report of one analyser, its one-line count record, and the names of
// both files. The texts are built here from the records; writing them is the interpreter's.
#include <array>
#include <string>
#include <string_view>

#include "files/text_table.h"
#include "roi/activity_unit.h"
#include "roi/report_document.h"
#include "roi/roi_analysis.h"
#include "roi/roi_set.h"

namespace zelk::script {

// A local date and time, as the wall clock shows it.
struct TLocalTime {
  int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};

// What a script sets for its own reports; created at the start of a run, gone at its end.
struct TScriptContext {
  int LineNumber = 1;
  std::string SpectrumPath; // ends in "/" once set
  std::string ReportPath;   // as written: names are appended to it directly
  std::array<std::string, 4> HeaderLines{};
  bool IncludeDate = false, IncludeTime = false, IncludeSpectrumFile = false, IncludeBackgroundFile = false,
       IncludeSampleDescription = false, IncludeSampleQuantity = false, IncludeHardwareInfo = false,
       IncludeAcquisitionTime = false;
  std::array<std::string, 4> SampleDescription{};
  std::array<std::string, 4> SampleQuantity{"1.0", "1.0", "1.0", "1.0"};
  std::array<std::string, 4> QuantityUnit{"g", "g", "g", "g"};
  roi::TActivityUnit ReportActivityUnit = roi::TActivityUnit::PCi;
};

// The report activity units a script may name, with the text its reports print ("uCi" for micro).
struct TScriptUnit {
  std::string_view Text;
  roi::TActivityUnit Unit;
};
inline constexpr std::array<TScriptUnit, 8> kScriptUnits{{{"pCi", roi::TActivityUnit::PCi},
                                                          {"uCi", roi::TActivityUnit::MicroCi},
                                                          {"mCi", roi::TActivityUnit::MCi},
                                                          {"Bq", roi::TActivityUnit::Bq},
                                                          {"kBq", roi::TActivityUnit::KBq},
                                                          {"MBq", roi::TActivityUnit::MBq},
                                                          {"GBq", roi::TActivityUnit::GBq},
                                                          {"dpm", roi::TActivityUnit::Dpm}}};
std::string_view ScriptUnitText(roi::TActivityUnit unit);

// One analyser's records as a report reads them after its ROI analysis.
struct TScriptSlotRecords {
  int Slot = 1; // k, 1..4
  std::string Alias;
  // Serial label, analyser serial, detector columns, gains, spectrum and background file names.
  roi::TCommonHeaderFields Header;
  std::string ElapsedText; // the elapsed real-time display
  double ElapsedSec = 0;   // t
  bool BackgroundLoaded = false;
  const roi::TRoiSet* Set = nullptr; // nullptr: no ROI set loaded
  const roi::TRoiActivityTable* Activities = nullptr;
  const files::TextTable* Efficiencies = nullptr; // the associated nuclides and lines; nullptr: none
};

// The ROI report's lines (without line ends).
std::vector<std::string> ScriptRoiReportLines(const TScriptContext& context, const TScriptSlotRecords& slot,
                                              const TLocalTime& now);
// The count record's one line: description, time, "GROSS COUNT SAMPLE", every reported ROI's gross counts
// rounded half to even, the alias.
std::string CountRecordLine(const TScriptContext& context, const TScriptSlotRecords& slot, const TLocalTime& now);

// "MCA<k> <alias> yy-mm-dd_hhmmss.txt" (two blanks without an alias).
std::string ScriptRoiReportName(int slot, std::string_view alias, const TLocalTime& now);
// "<description>_yy-mm-dd_hhmmss_<alias>.txt".
std::string CountRecordName(std::string_view description, std::string_view alias, const TLocalTime& now);
// "yy-mm-dd_hhmmss.usf", the name SAVESPECTRUM gives.
std::string ScriptSpectrumName(const TLocalTime& now);
// An operator's or a device's text made safe inside a file name: "/", "\" and control characters become "_",
// and ".." becomes "_", so the name stays inside its folder.
std::string SafeNamePart(std::string_view text);

// "yy-mm-dd_hhmmss".
std::string StampText(const TLocalTime& now);

} // namespace zelk::script
