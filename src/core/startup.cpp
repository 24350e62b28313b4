/*
 * Implements the start-up and close steps over TWorkstation as free functions. Each takes the
 * prompts and, where hardware or windows are involved, a hooks struct of std::function members.
 * Start-up order matters: ChooseEdition sets defaults that LoadSettings overwrites;
 * ApplyCommandLine must run before LoadSettings because the RadNet acquisition options override
 * the loaded real-time preset; CreateWorkingDirectories fills the paths that LoadSettings and
 * ChooseStartupLibrary read. Every empty hook is skipped, so each step also runs with no hooks
 * set.
 */
#include "core/startup.h"

#include <system_error>

#include "core/command_line.h"
#include "files/number_format.h"

namespace zelk::core {

using platform::PromptAnswer;
using platform::PromptButtons;
using platform::PromptIcon;

std::string feedback::LookingForAnalyser(const TEdition& edition, int comPort) {
  return "Looking for " + edition.AnalyserName + " on COM" + std::to_string(comPort);
}

// On an unknown title the workstation is left unchanged.
bool ChooseEdition(TWorkstation& ws, std::string_view applicationTitle, platform::Prompts& prompts) {
  auto edition = EditionFromTitle(applicationTitle);
  if (!edition) {
    prompts.Message(std::string(kInvalidTitleMessage), PromptIcon::Error);
    return false;
  }
  ws.Edition = *edition;
  // Values are reset to the edition's defaults here; LoadSettings later replaces them with what
  // the file holds.
  ws.Settings.Values = DefaultSettingsValues(ws.Edition);
  return true;
}

void ApplyCommandLine(TWorkstation& ws, const std::vector<std::string>& args, platform::Prompts& prompts) {
  auto parsed = ParseCommandLine(args);
  // Each parse problem is a separate warning. The options are taken even when there were problems.
  for (const auto& message : parsed.Messages) prompts.Message(message, PromptIcon::Warning);
  ws.Settings.Options = std::move(parsed.Options);
}

Status CreateWorkingDirectories(TWorkstation& ws, const std::filesystem::path& dataRoot,
                                const std::filesystem::path& documents) {
  // Paths start from the data-root layout; the monitoring edition then moves four of them.
  ws.Paths = WorkingPathsUnder(dataRoot);
  if (ws.Edition.IsMonitoring) {
    // With no documents folder, the monitoring folders go under the data root instead.
    const auto base = documents.empty() ? dataRoot : documents;
    ws.Paths.Spectra = base / "KOPTA Spectra";
    ws.Paths.CalFiles = base / "KOPTA CalFiles";
    ws.Paths.Archive = ws.Paths.CalFiles / "Archive";
    ws.Paths.MonitoringData = base / "KOPTA Data";
  }
  // create_directories also makes parent folders, so Archive inside CalFiles does not depend on
  // the order of this list.
  for (const auto* dir : {&ws.Paths.Root, &ws.Paths.Spectra, &ws.Paths.CalFiles, &ws.Paths.Archive, &ws.Paths.Reports,
                          &ws.Paths.Library, &ws.Paths.Scripts, &ws.Paths.MonitoringData}) {
    // A path the layout left empty is skipped rather than treated as a failure.
    if (dir->empty())
      continue;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    // Stops at the first folder that fails; the folders after it are not attempted.
    if (ec || !std::filesystem::is_directory(*dir, ec)) return Status::Failure(dir->string());
  }
  return Status::Success();
}

void LoadSettings(TWorkstation& ws, platform::Prompts& prompts) {
  auto loaded = TIniFile::Load(ws.Paths.SettingsFile);
  // A file that cannot be read leaves an empty ini, so every value takes its default and the next
  // save writes a fresh file.
  if (!loaded) {
    prompts.Message(loaded.Message(), PromptIcon::Warning);
    ws.Ini = TIniFile();
  } else {
    ws.Ini = std::move(loaded).Value();
  }
  if (const int cut = ws.Ini.CutValues(); cut > 0)
    prompts.Message(std::to_string(cut) + (cut == 1 ? " line" : " lines") + " of " + ws.Paths.SettingsFile.string() +
                        " held more than " + std::to_string(kMaxIniValue) + " characters and " +
                        (cut == 1 ? "was" : "were") + " cut to that length.",
                    PromptIcon::Warning);
  auto read = ReadSettingsValues(ws.Ini, ws.Edition);
  for (const auto& message : read.Messages) prompts.Message(message, PromptIcon::Error);
  auto& values = ws.Settings.Values;
  values = std::move(read.Values);

  // Sample fields are copied from the values now; SaveSettingsFile copies them back before
  // writing.
  ws.Sample.Units = values.SampleUnits;
  ws.Sample.UseQuantity = values.UseQuantity;
  // The monitoring edition always times its acquisitions by AcqTime, whatever preset the file
  // held.
  if (ws.Edition.IsMonitoring) {
    values.PreSetRealTime = values.AcqTime;
    values.PreSetRealTimeChecked = true;
  }
  const auto& options = ws.Settings.Options;
  // Applied after the monitoring override, so a RadNet acquisition option wins when both apply.
  switch (options.RadNetAcqMode) {
  case TRadNetAcqMode::None:
    break;
  case TRadNetAcqMode::Continuous:
    values.PreSetRealTime = options.RadNetContinuousSec;
    values.PreSetRealTimeChecked = true;
    break;
  case TRadNetAcqMode::GCal:
  case TRadNetAcqMode::RCal:
    values.PreSetRealTime = options.RadNetSingleSec;
    values.PreSetRealTimeChecked = true;
    break;
  }
  // Every slot takes HVUnit first and slot 2 then takes HVUnit2, so these two lines must stay in
  // this order.
  for (auto& slot : ws.Slots) slot.Settings.HvUnit = values.HVUnit;
  ws.Slot(2).Settings.HvUnit = values.HVUnit2;
}

std::filesystem::path ChooseStartupLibrary(const TWorkstation& ws, platform::Prompts& prompts) {
  std::error_code ec;
  // The path is joined before the emptiness check; with an empty LastLibrary it would be the
  // folder itself, which the check below rejects first.
  const auto last = ws.Paths.Library / ws.Settings.Values.LastLibrary;
  if (!ws.Settings.Values.LastLibrary.empty() && std::filesystem::is_regular_file(last, ec)) return last;
  const std::string& fallback = ws.Edition.DefaultLibrary;
  const std::string prefix = ws.Edition.AnalyserName + " Library File Missing!  ";
  const auto defaultPath = ws.Paths.Library / fallback;
  if (std::filesystem::is_regular_file(defaultPath, ec)) {
    prompts.Message(prefix + "Attempting to load default library (" + fallback + ")", PromptIcon::Warning);
    return defaultPath;
  }
  prompts.Message(prefix + "Default library (" + fallback + ") is missing. Application will now close.",
                  PromptIcon::Error);
  // An empty path tells the caller to end the program; the error message has already been shown.
  return {};
}

// Order: the offline option first, then the search, then the RadNet rule, then the offline
// question. A missing FindFirstAnalyser hook counts as NotFound.
TStartupOutcome ConnectFirstAnalyser(TWorkstation& ws, platform::Prompts& prompts, const TAnalyserHooks& hooks) {
  if (ws.Offline()) {
    EnterOfflineMode(ws);
    return TStartupOutcome::Continue;
  }
  const auto search = hooks.FindFirstAnalyser ? hooks.FindFirstAnalyser(ws) : TAnalyserSearch::NotFound;
  if (search == TAnalyserSearch::Found) return TStartupOutcome::Continue;
  if (search == TAnalyserSearch::EndProgram) return TStartupOutcome::EndProgram;
  // RadNet mode never asks: no analyser ends the program.
  if (ws.Settings.Options.RadNetMode) return TStartupOutcome::EndProgram;
  const auto answer = prompts.Ask(ws.Edition.AnalyserName + " Not Found.  Open in Offline Mode?", PromptButtons::YesNo,
                                  PromptIcon::Warning, "No Communication");
  // Any answer but Yes, a closed box included, ends the program.
  if (answer != PromptAnswer::Yes) return TStartupOutcome::EndProgram;
  EnterOfflineMode(ws);
  return TStartupOutcome::Continue;
}

// Only slot 1 is changed; the other slots keep their settings. HvEnabled false makes the close
// sequence store the remembered operating voltage.
void EnterOfflineMode(TWorkstation& ws) {
  ws.Settings.Options.OfflineMode = true;
  ws.HvEnabled = false;
  auto& settings = ws.Slot(1).Settings;
  settings.HighVoltage = 0;
  settings.ThresholdMv = 20;
}

// The RadNet checks come first, so neither the offline suffix nor an alias ever shows in RadNet
// operation. An alias shows only when online.
std::string MainWindowCaption(const TWorkstation& ws) {
  const auto& options = ws.Settings.Options;
  if (options.RadNetMode || options.RadNetAcqMode != TRadNetAcqMode::None) {
    if (options.RadNetAcqMode == TRadNetAcqMode::Continuous) return "ZELK-II MCA: Continuous Acquisition";
    return "ZELK-II MCA";
  }
  if (ws.Offline()) return ws.Edition.WindowCaption + " (Offline)";
  if (!ws.Slot(1).Alias.empty()) return "ZELK-II MCA -- " + ws.Slot(1).Alias;
  return ws.Edition.WindowCaption;
}

// An acquisition mode gives its own title even without RadNetMode; with no acquisition mode the
// title depends only on RadNetMode.
std::string RadNetChartTitle(const TCommandLineOptions& options) {
  switch (options.RadNetAcqMode) {
  case TRadNetAcqMode::Continuous:
    return "RadNet Continuous Acquisisiton Mode";
  case TRadNetAcqMode::GCal:
    return "RadNet GCal Acquisisiton Mode";
  case TRadNetAcqMode::RCal:
    return "RadNet RCal Acquisisiton Mode";
  case TRadNetAcqMode::None:
    break;
  }
  return options.RadNetMode ? "RadNet Communication Mode" : "";
}

// Workstation state is copied into Values first, so changes made since LoadSettings are saved.
// Writing into the loaded ws.Ini keeps the sections this code does not write.
Status SaveSettingsFile(TWorkstation& ws) {
  ws.Settings.Values.UseQuantity = ws.Sample.UseQuantity;
  ws.Settings.Values.SampleUnits = ws.Sample.Units;
  ws.Settings.Values.HVUnit = ws.Slot(1).Settings.HvUnit;
  ws.Settings.Values.HVUnit2 = ws.Slot(2).Settings.HvUnit;
  WriteSettingsValues(ws.Ini, ws.Settings.Values, ws.Edition);
  return ws.Ini.Save(ws.Paths.SettingsFile);
}

namespace {

// The detector table is saved for slot 1 unless it is closed in offline mode, and for every other
// open slot (slot 2 also in dual-analyser mode).
bool SavesDetectorTable(const TWorkstation& ws, const TMcaSlot& slot) {
  // Slot 1 is skipped only when offline and closed; offline with slot 1 open still saves.
  if (slot.Index == 1) return !(ws.Offline() && !slot.IsOpen);
  // In dual mode, slot 2 is saved even when it is not marked open.
  if (slot.Index == 2 && ws.DualMcaMode) return true;
  return slot.IsOpen;
}

}  // namespace

// Steps in order: unsaved-data questions, then the stop or close question, then Closing is marked,
// the HV column restored, detector tables saved, the RadNet file written, the settings saved and
// the analysers shut down. Only the close question can cancel; after it the sequence always
// returns true.
bool RunCloseSequence(TWorkstation& ws, platform::Prompts& prompts, platform::Pacer& pacer, const TCloseHooks& hooks) {
  const bool radNet = ws.Settings.Options.RadNetMode;
  // Quiet means no questions at all, either in RadNet mode or for a close without questions.
  const bool quiet = radNet || hooks.WithoutQuestions;
  if (!quiet) {
    // A No answer or a missing hook leaves the spectrum unsaved but does not stop the close, and
    // the result of SaveSpectrum is ignored.
    if (ws.SpectrumNotSaved &&
        prompts.Ask("Current spectrum has not been saved.  Save now?", PromptButtons::YesNo) == PromptAnswer::Yes &&
        hooks.SaveSpectrum)
      hooks.SaveSpectrum();
    if (ws.RoiSetNotSaved &&
        prompts.Ask("ROI set has not been saved.  Save now?", PromptButtons::YesNo) == PromptAnswer::Yes &&
        hooks.SaveRoiSet)
      hooks.SaveRoiSet();
  }
  // Stops only an acquisition that is running, then always waits through the pacer.
  const auto stopRunning = [&] {
    if (hooks.Acquiring && hooks.Acquiring() && hooks.StopAcquisition) hooks.StopAcquisition();
    pacer.Wait(150);
  };
  // When offline and not quiet, neither the close question nor the stop runs.
  if (quiet) {
    stopRunning();
    // Runs only for a close without questions, not for RadNet mode, and clears the flag only when
    // KeepUnsavedSpectrum reports success.
    if (hooks.WithoutQuestions && ws.SpectrumNotSaved && hooks.KeepUnsavedSpectrum && hooks.KeepUnsavedSpectrum())
      ws.SpectrumNotSaved = false;
  } else if (!ws.Offline()) {
    if (prompts.Ask(ws.Edition.CloseQuestion, PromptButtons::YesNo) != PromptAnswer::Yes) return false;
    stopRunning();
  }
  // Set before the saves and the shutdown; other code checks Closing, for example the status poll,
  // which then does nothing.
  ws.Closing = true;

  // A switched-off HV must not be stored as the detector's operating voltage.
  auto& slot1 = ws.Slot(1);
  // Writes the remembered operating voltage into the HV column of the selected detector row, so
  // the table saved below holds it instead of the 0 V in use. The bounds check skips a selection
  // that names no row.
  if (!ws.HvEnabled && slot1.OperatingHv != 0 && slot1.SelectedDetector >= 0 &&
      slot1.SelectedDetector < static_cast<int>(slot1.Detectors.size()))
    slot1.Detectors[slot1.SelectedDetector].SetText(detector_column::kHighVoltage,
                                                    files::FormatShortest(slot1.OperatingHv));

  if (hooks.SaveDetectorTable) {
    for (const auto& slot : ws.Slots) {
      // A slot without a serial number is skipped, since the table file is named by the serial
      // number.
      if (!SavesDetectorTable(ws, slot) || slot.SerialNumber.empty()) continue;
      // A failed table is reported and the loop goes on with the next slot.
      if (const Status saved = hooks.SaveDetectorTable(slot); !saved) prompts.Message(saved.Message, PromptIcon::Error);
    }
  }
  if (radNet && hooks.WriteRadNetSettings) hooks.WriteRadNetSettings(ws);
  // Settings are saved whatever the detector table saves gave.
  if (const Status saved = SaveSettingsFile(ws); !saved) prompts.Message(saved.Message, PromptIcon::Error);
  // Offline there are no analysers to shut down.
  if (!ws.Offline() && hooks.ShutdownAnalysers) hooks.ShutdownAnalysers(ws, pacer);
  return true;
}

}  // namespace zelk::core
