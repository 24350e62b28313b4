#pragma once
// The files of a multichannel scaling run: the chart file (one row per plotted point) and the low-activity
// file, in the comma-separated grid dialect, their Excel sheets, and the autosave names. Every file is
// written through a temporary and a rename; a save while acquiring writes the run as it stands.
#include <filesystem>
#include <string>
#include <string_view>

#include "files/text_table.h"
#include "mcs/mcs_run.h"
#include "platform/result.h"

namespace zelk::mcs {

inline constexpr std::string_view kCsvFilter = "MCS Data File (*.csv)";
inline constexpr std::string_view kExcelFilter = "Microsoft Excel Sheet(*.xls)";

// Header "Sample #", "Sample Time (sec.)", "Elapsed Time (sec.)", "counts", "cpm", "cps"; one row per point
// from the second on, numbered from 1: the point's own dwell as sample time, its x, its counts, counts /
// sample time x 60 and counts / sample time with six significant digits ("0" for a sample time of 0); last
// "Started: ", the start, then "Saved: " and nowText while acquiring or "Stopped: " and the stop.
files::TextTable ChartTable(const TMcsRun& run, const std::string& nowText);
// Header "Samp #", "Date/Time", "# of counts", "time since last (sec)", then the rows numbered from 1.
files::TextTable LowActivityTable(const TMcsRun& run);

// The grid dialect, written atomically.
Status WriteMcsCsv(const std::filesystem::path& path, const files::TextTable& table);
// The Excel form: an XML spreadsheet (the SpreadsheetML 2003 workbook Excel opens as ".xls"), one sheet, numbers
// as numbers and other cells as text, written atomically.
std::string SpreadsheetXml(const files::TextTable& table, const std::string& sheetName);
Status WriteMcsExcel(const std::filesystem::path& path, const files::TextTable& table, const std::string& sheetName);

// folder / (prefix + n + ".csv") with n the smallest number from 1 whose file does not exist.
std::filesystem::path NextAutosaveFile(const std::filesystem::path& folder, const std::string& prefix);
inline constexpr const char* kChartAutosavePrefix = "Autosave ";
inline constexpr const char* kLowActivityAutosavePrefix = "Low Activity Autosave ";

} // namespace zelk::mcs
