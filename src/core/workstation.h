#pragma once
// The one workstation state of a run: edition, options and settings, the four analyser slots, the
// sample description and the run-wide flags. Owned by the main window, passed by reference.
#include <array>
#include <filesystem>
#include <string>

#include "core/app_settings.h"
#include "core/edition.h"
#include "core/ini_file.h"
#include "core/measurement_record.h"

namespace zelk::core {


// The data root and the working folders below it.
struct TWorkingPaths {
  std::filesystem::path Root;
  std::filesystem::path Spectra;
  std::filesystem::path CalFiles;
  std::filesystem::path Archive;
  std::filesystem::path Reports;
  std::filesystem::path Library;
  std::filesystem::path Scripts;
  std::filesystem::path SettingsFile; // ZELK_II.ini
  std::filesystem::path MonitoringData; // the monitoring edition's "KOPTA Data" (empty in the others)
};

TWorkingPaths WorkingPathsUnder(const std::filesystem::path& root);

struct TWorkstation {
  TEdition Edition;
  TAppSettings Settings;
  TIniFile Ini; // the settings file as read: keys of other sections survive the save at close
  TWorkingPaths Paths;
  std::array<TMcaSlot, kSlotCount> Slots;
  TSampleInfo Sample;
  TEnergyCalibration EnergyCalibration;

  bool StartingUp = true;
  bool Closing = false;
  bool SpectrumNotSaved = false;
  bool RoiSetNotSaved = false;
  bool HvEnabled = false; // the high voltage of slot 1 is switched on
  bool DualMcaMode = false;
  bool DeveloperMode = false;

  TWorkstation();
  TMcaSlot& Slot(int index) { return Slots.at(index - 1); }
  const TMcaSlot& Slot(int index) const { return Slots.at(index - 1); }
  bool Offline() const { return Settings.Options.OfflineMode; }
  bool AnySlotOpen() const;
};

// "major.minor.release.build" of this program.
std::string ProgramVersion();
// "Interface Version " + version + " BETA" on the welcome window.
std::string WelcomeVersionLine();
// The edition's prefix + major.minor.release.build, shown by "Version Information".
std::string VersionInformationText(const TEdition& edition);

}  // namespace zelk::core
