/*
 * Lays out the working folders under a data root, numbers the analyser slots and formats the
 * program's version strings.
 */
#include "core/workstation.h"

#include "core/version.h"

namespace zelk::core {

TWorkingPaths WorkingPathsUnder(const std::filesystem::path& root) {
  // MonitoringData is left empty here.
  TWorkingPaths p;
  p.Root = root;
  p.Spectra = root / "Spectra";
  p.CalFiles = root / "CalFiles";
  // The archive sits below CalFiles, not directly below the root.
  p.Archive = p.CalFiles / "Archive";
  p.Reports = root / "Reports";
  p.Library = root / "Library";
  p.Scripts = root / "Scripts";
  p.SettingsFile = root / "ZELK_II.ini";
  return p;
}

TWorkstation::TWorkstation() {
  // Slots are numbered from 1, matching Slot(index), which reads Slots[index - 1].
  for (int i = 0; i < kSlotCount; ++i) Slots[i].Index = i + 1;
}

bool TWorkstation::AnySlotOpen() const {
  for (const auto& slot : Slots)
    if (slot.IsOpen) return true;
  return false;
}

std::string ProgramVersion() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRelease) +
         "." + std::to_string(kVersionBuild);
}

std::string WelcomeVersionLine() { return "Interface Version " + ProgramVersion() + " BETA"; }

std::string VersionInformationText(const TEdition& edition) { return edition.VersionPrefix + ProgramVersion(); }

}  // namespace zelk::core
