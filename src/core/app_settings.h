#pragma once
// The keys of the settings file's "Values" section: one field per key, named as the key, with the
// default of the key table.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_line.h"
#include "core/edition.h"
#include "core/ini_file.h"

namespace zelk::core {

inline constexpr std::string_view kSettingsSection = "Values";

// Colours are 24-bit values 0x00BBGGRR.
using TColour = std::uint32_t;

struct TSettingsValues {
  // first group ("Exception at location aA")
  std::string LastScript;
  std::string CLFactor = "4";
  std::string CorrCoeff = "55";
  bool SpecifyCOMPort = false;
  bool SpecifyCOMPort2 = false;
  // "Exception at location A"
  int DTCounterMax = 15; // at least 1
  // "Exception at location B"
  bool DisableDeadTimeCorrections = false;

  bool Persist = false;
  int GSTartgetChn = 2554;
  int GSPlusMinus = 50;
  int GSTargetSum = 5000;
  int GSImbal = 2;
  bool AutoStab = false;
  double DigitalThresh = 0;
  bool SmoothBkgd = false;
  int MinOffset = 50;
  int HVUnit = 2000;  // at least 1
  int HVUnit2 = 2000; // at least 1
  int CutoffChn = 10;

  TColour MainSpectrumColor = 0xFFFFFF;
  TColour SecondarySpectrumColor = 0x00FF00;
  TColour Backgroundcolor = 0x000000;
  TColour ROIColor = 0x0000FF;
  TColour SelectedROIColor = 0xFF00FF;
  TColour IsotopeLinesColor = 0x0000FF;
  TColour FoundPeaksColor = 0x00FF00;
  TColour GridColor = 0x353535;
  TColour ChartLabelColor = 0xFFFFFF;
  TColour YAxisLabelColor = 0xFFFFFF; // written, never read

  bool DisplayChecked = true;
  bool ShowGridChecked = true;
  bool ShowAxisLabels = false;
  int SmoothFactor = 1;                    // 1, 8, 16, 24, 36 or 48
  std::string LastROISet;                  // file name in the CalFiles folder
  std::string LastLibrary = "ZELKLib.lib"; // file name in the Library folder; edition default
  bool StripComptonChecked = false;
  bool ReportNegAsZeroChecked = false;
  bool ShowHintsChecked = true;
  bool ShowNewUserHintsChecked = true;
  bool ShowMainSpectrumAsLine = true;
  bool ShowMainSpectrumAsBars = false;
  bool ShowMainSpectrumAsPixels = false;
  bool ShowStaticSpectrumAsLine = true;
  bool ShowStaticSpectrumAsBars = false;
  bool ShowStaticSpectrumAsPixels = false;
  bool ShowROIs = false;
  bool ContinuousUpdate = false;
  bool QuickGrow = true;
  bool LinYAxis = true;
  bool LogYAxis = false;
  bool XAxisAsEnergy = true; // applied only when an energy calibration exists
  bool XAxisAsEnergyMeV = true;
  bool UsekeV = true;
  std::int64_t PreSetRealTime = 1;    // s
  bool PreSetRealTimeChecked = false; // not read in the monitoring edition
  std::int64_t PreSetCounts = 1;
  bool PreSetCountsChecked = false;
  // the update-period menu entries, keys "50to100MHz" .. "600MHzandUp" (stored and restored only)
  bool Period50to100MHz = false;  // "3 sec. system updates"
  bool Period100to250MHz = false; // "2 sec. system updates"
  bool Period250to400MHz = true;  // "1 sec. system updates"
  bool Period400to600MHz = false; // "0.5 sec. system updates"
  bool Period600MHzandUp = false; // "0.25 sec. system updates"
  double Sensitivity = 1.0;
  double Significance = 5.0;
  int Smooth = 10;
  int MinWidth = 10;
  int MaxWidth = 50;
  double keVofCentroid = 25.0;
  double PercentofCentroid = 3.0;
  bool SearchBykeV = true;
  bool SearchByPercent = false;
  bool SearchByArea = false;
  bool SearchByFWHM = false;
  bool UseQuantity = false;
  std::string SampleUnits = "g";
  bool UsepCi = false;
  bool UseuCi = false;
  bool UsemCi = false;
  bool Usedpm = true;
  bool UseBq = false;
  bool UsekBq = false;
  bool UseMBq = false;
  bool UseGBq = false;
  int EffMult = 10;
  double LeftPeakStart = 0.025;
  double RightPeakStart = -0.025;
  bool NoSound = false;
  bool RingOnce = true;
  bool RingUntil = false;

  // monitoring edition only
  double Sensitivity1 = 900.0;
  double Sensitivity2 = 900.0;
  bool AutoConnectMet = false;
  bool AutoStart = false;
  bool AutoConnectMCA2 = false;
  std::string LastMetStationPortNum = "COM1";
  bool PeakID1 = true;
  bool LibID1 = true;
  bool SaveSpec1 = true;
  bool SaveAlways1 = true;
  bool PeakID2 = true;
  bool LibID2 = true;
  bool SaveSpec2 = true;
  bool SaveAlways2 = true;
  std::string PeakDBFname1 = "Peak Search 1";
  std::string LibDBFname1 = "Library ID 1";
  std::string AlarmsDBFname1 = "Alarms 1";
  std::string PeakDBFname2 = "Peak Search 2";
  std::string LibDBFname2 = "Lib ID 2";
  std::string AlarmsDBFname2 = "Alarms 2";
  std::string MetDBFname = "Meteorological";
  int AcqTime = 3600; // s; becomes the real-time preset
  int ExpRateTime = 15;
  int AlmChkTime = 15;
  int MetLogTime = 60;

  bool operator==(const TSettingsValues&) const = default;
};

// The defaults of the key table for an edition (LastLibrary is the edition's default library).
TSettingsValues DefaultSettingsValues(const TEdition& edition);

struct TSettingsReadResult {
  TSettingsValues Values;
  std::vector<std::string> Messages; // "Exception at location aA" / "A" / "B", in this order
};

// Reads every key of the table (the monitoring keys only in the monitoring edition). A value that
// cannot be read takes its default; an unreadable value of the first group, of "DTCounterMax" or of
// "DisableDeadTimeCorrections" adds that group's message once.
TSettingsReadResult ReadSettingsValues(const TIniFile& ini, const TEdition& edition);

// Writes every key of the table with the program's spellings (the monitoring keys only in the
// monitoring edition), keeping everything else in the file.
void WriteSettingsValues(TIniFile& ini, const TSettingsValues& values, const TEdition& edition);

// The start-up options and settings of the program.
struct TAppSettings {
  TCommandLineOptions Options;
  TSettingsValues Values;
};

} // namespace zelk::core
