/*
 * Interprets a script line by line against a TScriptHost. RunScriptLines puts each line's number
 * into the shared TScriptContext, and TRun::Line reads the line and runs each found keyword
 * through Command in table order. Faults go to the host as a numbered message: Error lets the run
 * go on with the next keyword, while End also throws TStop, which Line rethrows and RunScriptLines
 * catches to stop the run. Any other std::exception from one keyword becomes an error for that
 * keyword only. Reports are built by the report functions and written here with CR LF line ends in
 * CP1252.
 */
#include "script/script_runner.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <system_error>

#include "files/atomic_file.h"
#include "files/cp1252.h"

namespace zelk::script {
namespace {

// The order matches the host's quantity unit list, so the found position is the index passed to
// SetSampleQuantityUnit.
constexpr std::array<std::string_view, 6> kQuantityUnits = {"g", "kg", "mg", "l", "ml", "lb"};

struct TStop {}; // thrown to end the run after its message

std::string Replace(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

class TRun {
public:
  TRun(TScriptHost& host) : host_(host) {}

  void Line(const std::string& raw) {
    // line_ keeps the read line for the argument and quote checks that the commands make.
    line_ = ReadScriptLine(raw);
    for (const TKeyword keyword : line_.Keywords) {
      try {
        Command(keyword);
      } catch (const TStop&) {
        // Rethrown so that an ending fault leaves every remaining keyword and line unrun.
        throw;
      } catch (const std::exception& e) {
        Error(". " + std::string(e.what()));
      }
    }
  }

  TScriptContext Context;

private:
  void Error(const std::string& suffix) {
    host_.ShowScriptError(std::string(kScriptErrorPrefix) + std::to_string(Context.LineNumber) + suffix);
  }
  [[noreturn]] void End(const std::string& suffix) {
    Error(suffix);
    throw TStop{};
  }

  const std::string& Name(TKeyword keyword) const { return names_[static_cast<std::size_t>(keyword)]; }

  // The argument when the line's first quote stands at or after the keyword's position (1-based).
  bool QuoteInPlace(TKeyword keyword) const {
    // The quote's 0-based index is made 1-based: QuoteFrom 12 accepts a first quote at index 11 or
    // later; QuoteFrom 0 accepts any quote, but a line without a quote never passes.
    return line_.Quote && static_cast<int>(*line_.Quote) + 1 >= KeywordInfo(keyword).QuoteFrom;
  }
  // A required argument: a quote in place, a closing quote and some text, else the run ends.
  std::string Required(TKeyword keyword, std::string_view what) {
    // An empty pair of quotes ends the run just as a missing argument does.
    if (!QuoteInPlace(keyword) || !line_.Argument || line_.Argument->empty())
      End(". " + Name(keyword) + " needs " + std::string(what) + " in double quotes.");
    return *line_.Argument;
  }
  // An optional argument: none without a quote in place; an unclosed or empty one ends the run.
  std::string Optional(TKeyword keyword, std::string_view what, std::string fallback) {
    // Without a quote in place the fallback is used silently; the run ends only when a quote is in
    // place but the argument is unclosed or empty.
    if (!QuoteInPlace(keyword))
      return fallback;
    if (!line_.Argument || line_.Argument->empty())
      End(". " + Name(keyword) + " needs " + std::string(what) + " between its double quotes.");
    return *line_.Argument;
  }

  // Creates the folder when missing, one level: its parent must exist.
  static bool EnsureFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // An existing folder succeeds without creating anything; a missing parent or a file of that
    // name makes it fail, and the error code keeps the calls from throwing.
    if (std::filesystem::is_directory(folder, ec))
      return true;
    return std::filesystem::create_directory(folder, ec) && !ec;
  }

  std::filesystem::path ReportFile(const std::string& name) const {
    // Before any REPORTSAVEPATH, reports go to the data root's Reports folder.
    if (Context.ReportPath.empty())
      return host_.DataRoot() / "Reports" / name;
    // The name is appended to the path text as written, so "Lab/" gives "Lab/<name>" while "Lab"
    // gives "Lab<name>" beside it.
    return ScriptPath(Context.ReportPath + name, host_.DataRoot());
  }

  static Status WriteText(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::string text;
    // Every line, the last included, ends with CR LF; the text is converted from UTF-8 to CP1252
    // before writing.
    for (const auto& line : lines)
      text += line + "\r\n";
    return files::WriteFileAtomically(path, files::Utf8ToCp1252(text));
  }

  void Command(TKeyword keyword);
  void SetAcquisitionTime();
  void GenerateReports(bool countRecords);
  void EnterSampleQuantity();

  TScriptHost& host_;
  TScriptLine line_;
  // Indexed by enum value, so Name finds a keyword's text without searching the table.
  std::array<std::string, kKeywordCount> names_ = [] {
    std::array<std::string, kKeywordCount> names;
    for (const auto& info : kKeywords)
      names[static_cast<std::size_t>(info.Keyword)] = std::string(info.Text);
    return names;
  }();
};

void TRun::Command(TKeyword keyword) {
  switch (keyword) {
  case TKeyword::ClearSpectrum:
    host_.ClearSpectrum();
    break;
  case TKeyword::StopAcquisition:
    host_.StopAcquisition();
    break;
  case TKeyword::BeginAcquisition:
    // Only a failed wait ends the run; the host's message says why the preset was not reached.
    if (const Status waited = host_.BeginAcquisitionAndWait(); !waited)
      End(". The acquisition did not reach its preset: " + waited.Message);
    break;
  case TKeyword::MessageWait:
    host_.MessageWait(Required(keyword, "its message"));
    break;
  case TKeyword::LoadRoiFile: {
    const std::string path = Required(keyword, "the ROI file's path");
    // A failed ROI load is an error only; later keywords still run.
    if (!host_.LoadRoiFile(ScriptPath(path, host_.DataRoot())))
      Error(". Problem loading ROI file.");
    break;
  }
  case TKeyword::SetAcquisitionTime:
    SetAcquisitionTime();
    break;
  case TKeyword::SpectrumSavePath: {
    std::string path = Replace(Required(keyword, "a folder"), '\\', '/');
    // Required never returns empty text, so back() always has a character to read; the trailing
    // "/" lets names be appended directly.
    if (path.back() != '/')
      path += '/';
    Context.SpectrumPath = path;
    // The path is kept even when creating the folder fails, so a later SAVESPECTRUM still aims
    // there.
    if (!EnsureFolder(ScriptPath(path, host_.DataRoot())))
      Error(". Problem creating Spectrum Save Path.");
    break;
  }
  case TKeyword::ReportSavePath: {
    const std::string path = Replace(Required(keyword, "a folder"), '\\', '/');
    Context.ReportPath = path;
    // The folder the path names: up to its last "/", or the whole text when it does not end in one.
    std::string folder = path;
    // Trailing slashes are stripped before creating the folder, except that a lone "/" stays;
    // "Data/Reports//" creates "Data/Reports".
    while (folder.size() > 1 && folder.back() == '/')
      folder.pop_back();
    if (!EnsureFolder(ScriptPath(folder, host_.DataRoot())))
      Error(". Problem creating Report Save Path.");
    break;
  }
  case TKeyword::SaveSpectrum: {
    const std::string name = ScriptSpectrumName(host_.Now());
    // Without SPECTRUMSAVEPATH, spectra go to the data root's Spectra folder under a stamped name.
    const auto path = Context.SpectrumPath.empty() ? host_.DataRoot() / "Spectra" / name
                                                   : ScriptPath(Context.SpectrumPath + name, host_.DataRoot());
    if (!host_.SaveSpectrum(path))
      Error(". Problem saving spectrum.");
    break;
  }
  case TKeyword::ReportHeaderLine1:
  case TKeyword::ReportHeaderLine2:
  case TKeyword::ReportHeaderLine3:
  case TKeyword::ReportHeaderLine4: {
    // Without a quote in place this is an error and the header stays as it was; with a quote in
    // place but no closing quote or no text, Required ends the run.
    if (!QuoteInPlace(keyword)) {
      Error(". Problem creating " + Name(keyword) + ".");
      break;
    }
    // Relies on the four header keywords standing consecutively in TKeyword: ReportHeaderLine3
    // gives index 2.
    const auto n = static_cast<std::size_t>(keyword) - static_cast<std::size_t>(TKeyword::ReportHeaderLine1);
    Context.HeaderLines[n] = Required(keyword, "its text");
    break;
  }
  case TKeyword::IncludeCurrentDate:
    // The include flags are never cleared during a run, so every later report of the run includes
    // that part.
    Context.IncludeDate = true;
    break;
  case TKeyword::IncludeCurrentTime:
    Context.IncludeTime = true;
    break;
  case TKeyword::IncludeSpectrumFileName:
    Context.IncludeSpectrumFile = true;
    break;
  case TKeyword::IncludeBackgroundFileName:
    Context.IncludeBackgroundFile = true;
    break;
  case TKeyword::IncludeSampleDescription:
    Context.IncludeSampleDescription = true;
    break;
  case TKeyword::IncludeSampleQuantity:
    Context.IncludeSampleQuantity = true;
    break;
  case TKeyword::IncludeHardwareInfo:
    Context.IncludeHardwareInfo = true;
    break;
  case TKeyword::IncludeAcquisitionTime:
    Context.IncludeAcquisitionTime = true;
    break;
  case TKeyword::GenerateRoiReport:
    GenerateReports(false);
    break;
  case TKeyword::GenerateCountRecord:
    GenerateReports(true);
    break;
  case TKeyword::EnterSampleDescription: {
    const std::string proposed = Optional(keyword, "the proposed description", "");
    const auto open = host_.OpenSlots();
    // One dialog per open analyser, each proposing the same text; Cancel keeps that analyser's
    // earlier description.
    for (int k = 1; k <= 4; ++k)
      if (open[static_cast<std::size_t>(k - 1)])
        if (auto entry = host_.EnterData("Enter Data for " + host_.SlotTitle(k), "Enter Sample Description", proposed))
          Context.SampleDescription[static_cast<std::size_t>(k - 1)] = *entry;
    break;
  }
  case TKeyword::ScanBarCodes: {
    const auto codes = host_.ScanBarCodes(host_.OpenSlots());
    // Unlike the other dialogs, a cancelled bar code scan ends the run.
    if (!codes)
      End(". The bar codes were not scanned (Cancel).");
    // All four descriptions are replaced, those of closed analysers included.
    Context.SampleDescription = *codes;
    break;
  }
  case TKeyword::EnterSampleQuantity:
    EnterSampleQuantity();
    break;
  case TKeyword::SampleQuantityUnits: {
    const std::string unit = Optional(keyword, "the unit", "g");
    // Only the first analyser's unit in the context changes; an unknown unit is still stored for
    // the reports but leaves the host's list as it was.
    Context.QuantityUnit[0] = unit;
    const auto it = std::find(kQuantityUnits.begin(), kQuantityUnits.end(), unit);
    if (it != kQuantityUnits.end())
      host_.SetSampleQuantityUnit(static_cast<int>(it - kQuantityUnits.begin()));
    break;
  }
  case TKeyword::ReportedActivityUnits: {
    const std::string unit = Optional(keyword, "the unit", "pCi");
    // Matching is exact and case-sensitive against the kScriptUnits texts, so "pci" is refused and
    // the earlier unit stays.
    const auto it = std::find_if(kScriptUnits.begin(), kScriptUnits.end(), [&](const auto& u) { return u.Text == unit; });
    if (it == kScriptUnits.end())
      Error(". Problem setting reported activity units.");
    else
      Context.ReportActivityUnit = it->Unit;
    break;
  }
  }
}

// The first blank of the line must stand at position 18 or later; the digits after it are the seconds.
void TRun::SetAcquisitionTime() {
  // Example: "SETACQUISITIONTIME 0300" has its blank at index 18 (position 19) and sets 300
  // seconds; a first blank before position 18 ends the run.
  const auto blank = line_.Text.find(' ');
  if (blank == std::string::npos || blank + 1 < 18)
    End(". SETACQUISITIONTIME must begin its line, followed by a blank and the seconds.");
  std::string digits;
  // Digits are taken up to the first non-digit; leading zeros are then dropped, so "0" or no
  // digits leave nothing and give an error.
  for (std::size_t i = blank + 1; i < line_.Text.size() && std::isdigit(static_cast<unsigned char>(line_.Text[i])); ++i)
    digits += line_.Text[i];
  const std::string trimmed = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  // The length check comes first so that std::stoll never sees a number too large for long long;
  // the bound is the 32-bit signed maximum.
  const bool whole = !trimmed.empty() && trimmed.size() <= 10 && std::stoll(trimmed) <= 2147483647LL;
  if (!whole || !host_.SetRealTimePreset(std::stoll(trimmed)))
    Error(". Problem setting Acquisition Timee.");
}

void TRun::GenerateReports(bool countRecords) {
  const std::string failure =
      countRecords ? ". Problem generating RTCA single-line report." : ". Problem generating report.";
  // The net spectra are prepared once for all slots, before any analysis.
  host_.PrepareNetSpectra();
  const auto open = host_.OpenSlots();
  std::set<std::string> written; // count-record names of this command
  for (int k = 1; k <= 4; ++k) {
    if (!open[static_cast<std::size_t>(k - 1)])
      continue;
    const auto records = host_.AnalyseSlot(k);
    // A failed analysis or write stops this command for the remaining analysers; files already
    // written stay.
    if (!records) {
      Error(failure);
      return;
    }
    // The time is read per analyser, so the names and texts of one command can carry different
    // seconds.
    const TLocalTime now = host_.Now();
    std::filesystem::path path;
    Status saved;
    if (countRecords) {
      std::string name = CountRecordName(Context.SampleDescription[static_cast<std::size_t>(k - 1)],
                                         records.Value().Alias, now);
      // An equal name in the same second would overwrite an earlier analyser's record.
      if (written.count(name))
        name.insert(name.size() - 4, " (MCA " + std::to_string(k) + ")");
      written.insert(name);
      saved = WriteText(ReportFile(name), {CountRecordLine(Context, records.Value(), now)});
    } else {
      saved = WriteText(ReportFile(ScriptRoiReportName(k, records.Value().Alias, now)),
                        ScriptRoiReportLines(Context, records.Value(), now));
    }
    if (!saved) {
      Error(failure);
      return;
    }
  }
}

bool IsPlainNumber(std::string_view text) {
  // Only digits and dots pass, and empty text passes too; the caller checks emptiness and the
  // count of dots.
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

void TRun::EnterSampleQuantity() {
  const std::string proposed = Optional(TKeyword::EnterSampleQuantity, "the proposed quantity", "");
  // A proposal that is not a number shows an error, but the dialog still opens with it.
  if (!IsPlainNumber(proposed))
    Error(". Starter Sample Quantity must be a number!");
  const auto entry = host_.EnterData("Enter Data", "Enter Sample Quantity", proposed);
  if (!entry)
    return;
  // A quantity that is no number changes nothing: neither the field nor the check box.
  if (!IsPlainNumber(*entry)) {
    Error(". Sample Quantity must be a number!");
    Error(". Problem setting sample quantity.");
    return;
  }
  // Empty text or more than one dot, as in "1.2.3", is refused, as is any value the host rejects.
  if (entry->empty() || std::count(entry->begin(), entry->end(), '.') > 1 || !host_.SetSampleQuantity(*entry)) {
    Error(". Problem setting sample quantity.");
    return;
  }
  // Only the first slot's quantity in the context is set.
  Context.SampleQuantity[0] = *entry;
}

} // namespace

std::filesystem::path ScriptPath(std::string_view text, const std::filesystem::path& dataRoot) {
  const std::filesystem::path path(Replace(std::string(text), '\\', '/'));
  // Backslashes are read as slashes first; relative paths are joined below the data root, absolute
  // ones are kept.
  return path.is_absolute() ? path : dataRoot / path;
}

TScriptRunResult RunScriptLines(const std::vector<std::string>& lines, TScriptHost& host) {
  // All analysers are selected before the first line, so start, stop and clear act on every open
  // one.
  host.SelectAllAnalysers();
  TRun run(host);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // 1-based; error messages report this number.
    run.Context.LineNumber = static_cast<int>(i) + 1;
    try {
      run.Line(lines[i]);
    } catch (const TStop&) {
      return {TScriptEnd::Ended, run.Context.LineNumber};
    }
  }
  // An empty script finishes with LastLine 0.
  return {TScriptEnd::Finished, static_cast<int>(lines.size())};
}

} // namespace zelk::script
