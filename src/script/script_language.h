#pragma once
// The script language: a script is a text file of keyword lines. Of each line only the text before the
// first "#" counts. A keyword is an upper-case word found anywhere in that text outside its quoted argument;
// the keywords found run in the fixed order of the keyword table, whatever their order on the line. The
// argument is the text between the line's first double quote and the last double quote after it.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::script {

enum class TKeyword {
  ClearSpectrum,
  StopAcquisition,
  BeginAcquisition,
  MessageWait,
  LoadRoiFile,
  SetAcquisitionTime,
  SpectrumSavePath,
  ReportSavePath,
  SaveSpectrum,
  ReportHeaderLine1,
  ReportHeaderLine2,
  ReportHeaderLine3,
  ReportHeaderLine4,
  IncludeCurrentDate,
  IncludeCurrentTime,
  IncludeSpectrumFileName,
  IncludeBackgroundFileName,
  IncludeSampleDescription,
  IncludeSampleQuantity,
  IncludeHardwareInfo,
  IncludeAcquisitionTime,
  GenerateRoiReport,
  GenerateCountRecord,
  EnterSampleDescription,
  ScanBarCodes,
  EnterSampleQuantity,
  SampleQuantityUnits,
  ReportedActivityUnits,
};
inline constexpr int kKeywordCount = 28;

struct TKeywordInfo {
  TKeyword Keyword;
  std::string_view Text;
  // The 1-based position at or after which the line's first double quote must stand; 0 when the keyword
  // takes no quoted argument.
  int QuoteFrom;
};

// The keyword table, in the order in which the keywords of one line run.
extern const std::array<TKeywordInfo, kKeywordCount> kKeywords;
const TKeywordInfo& KeywordInfo(TKeyword keyword);

// One line as the interpreter reads it.
struct TScriptLine {
  std::string Text;                 // the line before its first "#", line end removed
  std::optional<std::size_t> Quote; // 0-based position of the first double quote
  // The argument between the first quote and the last quote after it; nothing when the line has no quote
  // or no closing quote.
  std::optional<std::string> Argument;
  std::vector<TKeyword> Keywords; // found outside the argument, in table order
};

// Reads one line of a script. Keywords inside the quoted argument (or after an unclosed quote) are text,
// not commands: `MESSAGEWAIT "Press OK, then SAVESPECTRUM"` only shows its message.
TScriptLine ReadScriptLine(std::string_view line);

// The lines of a script file's text: split at LF, CR LF or CR.
std::vector<std::string> SplitScriptLines(std::string_view text);

} // namespace zelk::script
