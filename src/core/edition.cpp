/*
 * Builds the fixed set of captions and labels for each edition of the workstation and picks one by
 * its exact application title. Each builder fills a TEdition from literals and copies Title into
 * WindowCaption after setting it. EditionFromTitle maps the four titles onto the three builders,
 * with the KOVA builder's flag choosing between the plain and the monitoring edition.
 * ApplicationTitleOfProgram first turns a program file name into such a title.
 */
#include "core/edition.h"

namespace zelk::core {
namespace {

TEdition ZelkEdition() {
  TEdition e;
  e.Title = "ZELK-II MCA";
  e.EditionCode = 0;
  e.ProductName = "ZELK-II MCA";
  e.EditionWord = "ZELK-II";
  e.AnalyserName = "ZELK-II";
  e.DefaultLibrary = "ZELKLib.lib";
  e.SerialLabel = "ZELK-II #";
  e.PortMenuCaption = "ZELK-II COM Port...";
  e.SecondPortMenuCaption = "2nd ZELK-II COM Port...";
  e.WelcomeCaption = "Welcome to ZELK-II MCA";
  // SupportMenuCaption stays empty in this edition, so the menu entry keeps its own caption.
  e.CloseQuestion = "Are you sure you want to close ZELK-II?";
  e.VersionPrefix = "ZELK-II MCA Version #";
  e.WindowCaption = e.Title;
  e.UsfVersionLabel = "ZELK-II MCA Version:";
  e.UsfSerialLabel = "ZELK-II Serial Number:";
  e.UsfSecondSerialLabel = "2nd ZELK-II Serial Number:";
  e.ExportSerialLabel = "ZELK-II Serial Number:";
  e.ReportSerialPrefix = "ZELK-II s/n ";
  return e;
}

TEdition BrixEdition() {
  TEdition e;
  e.Title = "BRIX MCA";
  e.EditionCode = 1;
  e.ProductName = "BRIX MCA";
  e.EditionWord = "BRIX";
  e.AnalyserName = "Model 615";
  e.DefaultLibrary = "BRIX.lib";
  e.SerialLabel = "M615 #";
  e.PortMenuCaption = "Model 615 COM Port...";
  e.SecondPortMenuCaption = "2nd Model 615 COM Port...";
  e.WelcomeCaption = "Welcome to Model 615";
  e.SupportMenuCaption = "BRIX Support Website...";
  e.CloseQuestion = "Are you sure you want to close BRIX?";
  e.VersionPrefix = "BRIX MCA Version #";
  e.WindowCaption = e.Title;
  e.UsfVersionLabel = "BRIX MCA Version:";
  e.UsfSerialLabel = "Model 615 Serial Number:";
  e.UsfSecondSerialLabel = "2nd Model 615 Serial Number:";
  e.ExportSerialLabel = "Modle 615 Serial Number:"; // spelt so in the spreadsheet export
  e.ReportSerialPrefix = "Model 615 s/n ";
  return e;
}

// The flag changes only Title, WindowCaption and IsMonitoring; both KOVA editions share code 2,
// the product name and the library.
TEdition KovaEdition(bool monitoring) {
  TEdition e;
  e.Title = monitoring ? "KOVA KOPTA" : "KOVA MCA";
  e.EditionCode = 2;
  e.IsMonitoring = monitoring;
  e.ProductName = "KOVA MCA";
  e.EditionWord = "KOVA";
  e.AnalyserName = "KOVA";
  e.DefaultLibrary = "KOVA.lib";
  e.SerialLabel = "KOVA #";
  e.PortMenuCaption = "KOVA COM Port...";
  e.SecondPortMenuCaption = "2nd KOVA COM Port...";
  e.WelcomeCaption = "Welcome to K.O.V.A. ";
  e.SupportMenuCaption = "KOVA Support Website...";
  e.CloseQuestion = "Are you sure you want to close KOVA?";
  e.VersionPrefix = "KOVA MCA Version #";
  e.WindowCaption = e.Title;
  e.UsfVersionLabel = "KOVA MCA Version:";
  e.UsfSerialLabel = "KOVA Serial Number:";
  e.UsfSecondSerialLabel = "2nd KOVA Serial Number:";
  e.ExportSerialLabel = "KOVA Serial Number:";
  e.ReportSerialPrefix = "KOVA s/n ";
  return e;
}

} // namespace

// Comparison is exact and case-sensitive; a title differing in case or spacing yields nothing.
std::optional<TEdition> EditionFromTitle(std::string_view title) {
  if (title == "ZELK-II MCA")
    return ZelkEdition();
  if (title == "BRIX MCA")
    return BrixEdition();
  if (title == "KOVA MCA")
    return KovaEdition(false);
  if (title == "KOVA KOPTA")
    return KovaEdition(true);
  return std::nullopt;
}

std::string ApplicationTitleOfProgram(std::string_view fileName) {
  // File names match exactly; an unknown name is returned unchanged as the title.
  for (const auto& program : kEditionPrograms)
    if (fileName == program.FileName)
      return program.Title;
  return std::string(fileName);
}

std::string AnalyserNameOf(const TEdition& edition) {
  // A default-constructed TEdition has an empty AnalyserName, which is when the fallback applies.
  return edition.AnalyserName.empty() ? std::string("ZELK-II") : edition.AnalyserName;
}

} // namespace zelk::core
