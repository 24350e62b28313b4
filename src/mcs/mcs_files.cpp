/*
 * Builds the tables a multichannel scaling run is saved as, and writes them. ChartTable and
 * LowActivityTable turn a TMcsRun into a files::TextTable of text cells. That table either goes to
 * the grid writer unchanged, or SpreadsheetXml renders it as a one-sheet XML workbook that is
 * written atomically. NextAutosaveFile finds the first unused numbered file name in a folder for
 * an autosave.
 */
#include "mcs/mcs_files.h"

#include <system_error>

#include "files/atomic_file.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::mcs {

namespace {

// Gives counts per second times factor, to six significant digits: 30 counts over 10 s with factor
// 60 gives 180. A zero or negative time yields "0" instead of dividing.
std::string Rate(long long counts, double seconds, double factor) {
  if (seconds <= 0)
    return "0";
  return files::FormatGeneral(static_cast<double>(counts) / seconds * factor, 6);
}

// Escapes the four characters that matter in element text and in double-quoted attributes. The
// test is on the unsigned byte value, so bytes of 0x80 and above pass through unchanged and UTF-8
// sequences survive.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      // Control characters other than tab and line ends are not allowed in XML 1.0.
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
        out += c;
    }
  }
  return out;
}

} // namespace

files::TextTable ChartTable(const TMcsRun& run, const std::string& nowText) {
  files::TextTable table;
  table.AppendRow({"Sample #", "Sample Time (sec.)", "Elapsed Time (sec.)", "counts", "cpm", "cps"});
  // Starts at index 1, so Trace[0] never gets a row. Each row's rates use that point's own Dwell
  // as the sample time.
  for (std::size_t k = 1; k < run.Trace.size(); ++k) {
    const TTracePoint& p = run.Trace[k];
    const double sample = p.Dwell;
    table.AppendRow({std::to_string(k), std::to_string(p.Dwell), std::to_string(p.X), std::to_string(p.Counts),
                     Rate(p.Counts, sample, 60), Rate(p.Counts, sample, 1)});
  }
  if (run.Acquiring)
    table.AppendRow({"Started: ", run.StartText, "Saved: ", nowText});
  else
    table.AppendRow({"Started: ", run.StartText, "Stopped: ", run.StopText});
  return table;
}

files::TextTable LowActivityTable(const TMcsRun& run) {
  files::TextTable table;
  table.AppendRow({"Samp #", "Date/Time", "# of counts", "time since last (sec)"});
  for (std::size_t k = 0; k < run.LowActivity.size(); ++k) {
    const auto& row = run.LowActivity[k];
    table.AppendRow({std::to_string(k + 1), row.DateTime, std::to_string(row.Counts), std::to_string(row.SinceLast)});
  }
  return table;
}

Status WriteMcsCsv(const std::filesystem::path& path, const files::TextTable& table) {
  return files::WriteGridFile(path, table);
}

std::string SpreadsheetXml(const files::TextTable& table, const std::string& sheetName) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                    "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
                    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                    "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
                    " <Worksheet ss:Name=\"" +
                    XmlEscaped(sheetName) + "\">\r\n  <Table>\r\n";
  for (int r = 0; r < table.RowCount(); ++r) {
    xml += "   <Row>";
    for (int c = 0; c < table.ColCount(); ++c) {
      const std::string& cell = table.Cell(c, r);
      // A cell is typed Number only when it is nonempty, has no comma and parses as a real. "12.5"
      // becomes a Number written as is; "1,234" and "Sample #" become escaped Strings.
      const bool number = !cell.empty() && cell.find(',') == std::string::npos && files::ParseReal(cell).has_value();
      xml += number ? "<Cell><Data ss:Type=\"Number\">" + cell + "</Data></Cell>"
                    : "<Cell><Data ss:Type=\"String\">" + XmlEscaped(cell) + "</Data></Cell>";
    }
    xml += "</Row>\r\n";
  }
  xml += "  </Table>\r\n </Worksheet>\r\n</Workbook>\r\n";
  return xml;
}

Status WriteMcsExcel(const std::filesystem::path& path, const files::TextTable& table, const std::string& sheetName) {
  return files::WriteFileAtomically(path, SpreadsheetXml(table, sheetName));
}

std::filesystem::path NextAutosaveFile(const std::filesystem::path& folder, const std::string& prefix) {
  for (long long n = 1;; ++n) {
    auto path = folder / (prefix + std::to_string(n) + ".csv");
    std::error_code ec;
    // Probes 1, 2, 3 and so on in turn: with "Autosave 1.csv" and "Autosave 2.csv" present, the
    // result is "Autosave 3.csv". The search grows linearly with the files already there.
    if (!std::filesystem::exists(path, ec) || ec)
      return path; // an unreadable folder: the write reports it
  }
}

} // namespace zelk::mcs
