#pragma once
// The edition of the workstation, chosen once at start-up from the application title.
#include <optional>
#include <string>
#include <string_view>

namespace zelk::core {

// The title the deliverable sets.
inline constexpr std::string_view kDeliverableTitle = "ZELK-II MCA";
// Shown when the title names no edition; the program then ends.
inline constexpr std::string_view kInvalidTitleMessage = "Invalid exe name! Application will close.";

struct TEdition {
  std::string Title;                 // "ZELK-II MCA", "BRIX MCA", "KOVA MCA", "KOVA KOPTA"
  int EditionCode = 0;               // 0 ZELK-II, 1 BRIX, 2 KOVA (also KOPTA)
  bool IsMonitoring = false;         // the KOPTA monitoring edition
  std::string ProductName;           // "ZELK-II MCA", "BRIX MCA", "KOVA MCA": report titles, version labels
  std::string EditionWord;           // "ZELK-II", "BRIX", "KOVA": close question, report words
  std::string AnalyserName;          // "ZELK-II", "Model 615", "KOVA"
  std::string DefaultLibrary;        // "ZELKLib.lib", "BRIX.lib", "KOVA.lib"
  std::string SerialLabel;           // status line: "ZELK-II #", "M615 #", "KOVA #"
  std::string PortMenuCaption;       // "ZELK-II COM Port..."
  std::string SecondPortMenuCaption; // "2nd ZELK-II COM Port..."
  std::string WelcomeCaption;        // "Welcome to ZELK-II MCA"
  std::string SupportMenuCaption;    // empty: the menu entry keeps its caption
  std::string CloseQuestion;         // "Are you sure you want to close ZELK-II?"
  std::string VersionPrefix;         // "ZELK-II MCA Version #"
  std::string WindowCaption;         // the main window caption: the title ("KOVA KOPTA" for monitoring)
  std::string UsfVersionLabel;       // "ZELK-II MCA Version:"
  std::string UsfSerialLabel;        // "ZELK-II Serial Number:"
  std::string UsfSecondSerialLabel;  // "2nd ZELK-II Serial Number:"
  std::string ExportSerialLabel;     // spreadsheet export: "ZELK-II Serial Number:" ("Modle 615 ..." in BRIX)
  std::string ReportSerialPrefix;    // "ZELK-II s/n "
};

// The analyser's name in texts: the edition's, "ZELK-II" while no edition is chosen.
std::string AnalyserNameOf(const TEdition& edition);

// The program files of the editions: one workstation program, installed under each name (links to it).
struct TEditionProgram {
  const char* FileName; // "ZELK_II", "BRIX_MCA", "KOVA_MCA", "KOVA_KOPTA"
  const char* Title;    // the application title the program sets
};
inline constexpr TEditionProgram kEditionPrograms[] = {
    {"ZELK_II", "ZELK-II MCA"}, {"BRIX_MCA", "BRIX MCA"}, {"KOVA_MCA", "KOVA MCA"}, {"KOVA_KOPTA", "KOVA KOPTA"}};
// The application title a program file name sets: its edition's, or for any other name the name itself (the
// start-up then refuses it as an invalid name).
std::string ApplicationTitleOfProgram(std::string_view fileName);

// The edition of an application title; nothing for any other title.
std::optional<TEdition> EditionFromTitle(std::string_view title);

} // namespace zelk::core
