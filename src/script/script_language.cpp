/*
 * Holds the keyword table and reads script text. SplitScriptLines cuts the text into lines, and
 * ReadScriptLine takes one of them, drops its comment and line ends, pulls out the quoted
 * argument, and records every keyword found in the rest of the line.
 */
#include "script/script_language.h"

namespace zelk::script {

// KeywordInfo indexes this table by the TKeyword value, so the entries must stay in the enum's
// order.
const std::array<TKeywordInfo, kKeywordCount> kKeywords{{
    {TKeyword::ClearSpectrum, "CLEARSPECTRUM", 0},
    {TKeyword::StopAcquisition, "STOPACQUISITION", 0},
    {TKeyword::BeginAcquisition, "BEGINACQUISITION", 0},
    {TKeyword::MessageWait, "MESSAGEWAIT", 11},
    {TKeyword::LoadRoiFile, "LOADROIFILE", 11},
    {TKeyword::SetAcquisitionTime, "SETACQUISITIONTIME", 0},
    {TKeyword::SpectrumSavePath, "SPECTRUMSAVEPATH", 16},
    {TKeyword::ReportSavePath, "REPORTSAVEPATH", 14},
    {TKeyword::SaveSpectrum, "SAVESPECTRUM", 0},
    {TKeyword::ReportHeaderLine1, "REPORTHEADER_LINE01", 20},
    {TKeyword::ReportHeaderLine2, "REPORTHEADER_LINE02", 20},
    {TKeyword::ReportHeaderLine3, "REPORTHEADER_LINE03", 20},
    {TKeyword::ReportHeaderLine4, "REPORTHEADER_LINE04", 20},
    {TKeyword::IncludeCurrentDate, "REPORTINCLUDE_CURRENTDATE", 0},
    {TKeyword::IncludeCurrentTime, "REPORTINCLUDE_CURRENTTIME", 0},
    {TKeyword::IncludeSpectrumFileName, "REPORTINCLUDE_SPECTRUMFILENAME", 0},
    {TKeyword::IncludeBackgroundFileName, "REPORTINCLUDE_BACKGROUNDFILENAME", 0},
    {TKeyword::IncludeSampleDescription, "REPORTINCLUDE_SAMPLEDESCRIPTION", 0},
    {TKeyword::IncludeSampleQuantity, "REPORTINCLUDE_SAMPLEQUANTITY", 0},
    {TKeyword::IncludeHardwareInfo, "REPORTINCLUDE_ZELKIIHARDWAREINFO", 0},
    {TKeyword::IncludeAcquisitionTime, "REPORTINCLUDE_ACQUISITIONTIME", 0},
    {TKeyword::GenerateRoiReport, "GENERATEROIREPORT", 0},
    {TKeyword::GenerateCountRecord, "GENERATERTCAREPORT", 0},
    {TKeyword::EnterSampleDescription, "ENTERSAMPLEDESCRIPTION", 22},
    {TKeyword::ScanBarCodes, "SCANBARCODES", 0},
    {TKeyword::EnterSampleQuantity, "ENTERSAMPLEQUANTITY", 19},
    {TKeyword::SampleQuantityUnits, "SAMPLEQUANTITYUNITS", 19},
    {TKeyword::ReportedActivityUnits, "REPORTEDACTIVITYUNITS", 21},
}};

const TKeywordInfo& KeywordInfo(TKeyword keyword) {
  return kKeywords[static_cast<std::size_t>(keyword)];
}

TScriptLine ReadScriptLine(std::string_view line) {
  TScriptLine read;
  // The cut at '#' happens before quotes are looked at, so a '#' inside an argument also ends the
  // line.
  read.Text = std::string(line.substr(0, line.find('#')));
  while (!read.Text.empty() && (read.Text.back() == '\r' || read.Text.back() == '\n'))
    read.Text.pop_back();
  // The commands are looked for in the line with its argument blanked out.
  std::string commands = read.Text;
  if (const auto first = read.Text.find('"'); first != std::string::npos) {
    read.Quote = first;
    const auto last = read.Text.rfind('"');
    if (last > first) {
      read.Argument = read.Text.substr(first + 1, last - first - 1);
      // The quoted part, quotes included, is overwritten with spaces of the same length. For
      // example, MESSAGEWAIT "Insert CLEARSPECTRUM" gives the argument "Insert CLEARSPECTRUM" and
      // finds only MESSAGEWAIT.
      commands.replace(first, last - first + 1, last - first + 1, ' ');
    } else {
      commands.resize(first); // an unclosed argument runs to the end of the line
    }
  }
  // A plain, case-sensitive substring search: one line can yield several keywords, listed in table
  // order, and lower-case commands are not found.
  for (const auto& info : kKeywords)
    if (commands.find(info.Text) != std::string::npos)
      read.Keywords.push_back(info.Keyword);
  return read;
}

// Breaks lines at "\n", "\r" or "\r\n", keeping empty lines inside the text; a last line is added
// only if it is non-empty, so "A\n\nB" gives "A", "" and "B", while "A\n" gives just "A".
std::vector<std::string> SplitScriptLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty())
    lines.push_back(std::move(current));
  return lines;
}

} // namespace zelk::script
