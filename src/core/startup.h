#pragma once
// The start-up and close sequences of the workstation, as steps the main window runs in order.
// Every message goes through the prompts; hardware and windows are reached through hooks so the
// sequences run in tests without either.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workstation.h"
#include "platform/pacer.h"
#include "platform/prompts.h"

namespace zelk::core {

// Feedback lines of the welcome window, in the order start-up sets them.
namespace feedback {
inline constexpr const char* kLoadingSettings = "Loading Application Settings";
inline constexpr const char* kLoadingLibrary = "Loading Library File";
inline constexpr const char* kLoadingFiles = "Loading Files";
std::string LookingForAnalyser(const TEdition& edition, int comPort);  // "Looking for ZELK-II on COM" + n
}  // namespace feedback

// Chooses the edition from the application title. An unknown title shows "Invalid exe name!
// Application will close." and gives false: the program ends at once.
bool ChooseEdition(TWorkstation& ws, std::string_view applicationTitle, platform::Prompts& prompts);

// Parses the command line into the options and reports every problem, one message at a time.
void ApplyCommandLine(TWorkstation& ws, const std::vector<std::string>& args, platform::Prompts& prompts);

// Creates the working folders below the data root. The monitoring edition keeps its spectra, calibration
// files and data in the documents folder instead: "KOPTA Spectra", "KOPTA CalFiles", "KOPTA Data". A folder
// that cannot be created stops start-up: the failure's text is the folder's path.
Status CreateWorkingDirectories(TWorkstation& ws, const std::filesystem::path& dataRoot,
                                const std::filesystem::path& documents = {});

// Reads the settings file and applies it: unreadable values take their defaults with the messages of
// their key groups; the monitoring edition's "AcqTime" and the RadNet acquisition switches set the
// real-time preset. A settings file that cannot be read at all is reported and all defaults are used.
void LoadSettings(TWorkstation& ws, platform::Prompts& prompts);

// The library file to load at start-up: "Library/" + "LastLibrary", else (with a message) the
// edition's default library. Empty when neither exists: the message has been shown and the program
// must end.
std::filesystem::path ChooseStartupLibrary(const TWorkstation& ws, platform::Prompts& prompts);

// Finding the first analyser and setting it up (identification, detector, settings, the HV question).
enum class TAnalyserSearch { Found, NotFound, EndProgram };
struct TAnalyserHooks {
  std::function<TAnalyserSearch(TWorkstation&)> FindFirstAnalyser;
};

enum class TStartupOutcome { Continue, EndProgram };

// Unless offline: look for the first analyser; when none answers, RadNet mode ends silently, else
// "ZELK-II Not Found.  Open in Offline Mode?" (Yes: offline mode; No or closed: end). The operator's
// Abort at the HV question ends the program.
TStartupOutcome ConnectFirstAnalyser(TWorkstation& ws, platform::Prompts& prompts, const TAnalyserHooks& hooks);

// Puts the workstation into offline mode (the window disables its hardware controls itself).
void EnterOfflineMode(TWorkstation& ws);

// The main window's caption once start-up has finished.
std::string MainWindowCaption(const TWorkstation& ws);
// Chart 1's title in RadNet operation ("RadNet Communication Mode", the acquisition modes' titles); empty
// outside it.
std::string RadNetChartTitle(const TCommandLineOptions& options);

// Close sequence. The hooks run the parts that belong to other windows and to the analysers.
struct TCloseHooks {
  std::function<bool()> Acquiring;             // an acquisition is running
  std::function<void()> StopAcquisition;       // stops it
  std::function<bool()> SaveSpectrum;          // "Save Spectrum as File..."; false when not saved
  // Closing without questions (a termination signal): an unsaved spectrum is kept in a file of its own.
  bool WithoutQuestions = false;
  std::function<bool()> KeepUnsavedSpectrum;
  std::function<bool()> SaveRoiSet;            // the ROI save; false when not saved
  std::function<Status(const TMcaSlot&)> SaveDetectorTable;  // "CalFiles/" + serial + "Dets.dat"
  std::function<void(TWorkstation&)> WriteRadNetSettings;   // the "RadNet.ini" keys
  // The shutdown of the analysers: stop, "d", HV 0, "v", alarm outputs off, close ports.
  std::function<void(TWorkstation&, platform::Pacer&)> ShutdownAnalysers;
};

// Runs the close sequence. False when the operator cancelled the close; true when the program may
// end (the settings have been written, or their failure reported). Without questions it runs as RadNet
// mode does (stop, wait, close), after the stop keeping an unsaved spectrum through KeepUnsavedSpectrum.
bool RunCloseSequence(TWorkstation& ws, platform::Prompts& prompts, platform::Pacer& pacer, const TCloseHooks& hooks);

// Writes every settings key into the settings file (keeping other sections) and saves it.
Status SaveSettingsFile(TWorkstation& ws);

}  // namespace zelk::core
