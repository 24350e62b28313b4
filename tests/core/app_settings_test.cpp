#include "core/app_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/number_format.h"

namespace zelk::core {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const TEdition& Zelk() {
  static const TEdition edition = *EditionFromTitle("ZELK-II MCA");
  return edition;
}
const TEdition& Kopta() {
  static const TEdition edition = *EditionFromTitle("KOVA KOPTA");
  return edition;
}

// The keys of the settings table in the spellings the program writes.
const std::vector<std::string> kKeys = {"LastScript",
                                        "CLFactor",
                                        "CorrCoeff",
                                        "SpecifyCOMPort",
                                        "SpecifyCOMPort2",
                                        "DTCounterMax",
                                        "DisableDeadTimeCorrections",
                                        "Persist",
                                        "GSTartgetChn",
                                        "GSPlusMinus",
                                        "GSTargetSum",
                                        "GSImbal",
                                        "AutoStab",
                                        "DigitalThresh",
                                        "SmoothBkgd",
                                        "MinOffset",
                                        "HVUnit",
                                        "HVUnit2",
                                        "CutoffChn",
                                        "MainSpectrumColor",
                                        "SecondarySpectrumColor",
                                        "Backgroundcolor",
                                        "ROIColor",
                                        "SelectedROIColor",
                                        "IsotopeLinesColor",
                                        "FoundPeaksColor",
                                        "GridColor",
                                        "ChartLabelColor",
                                        "YAxisLabelColor",
                                        "DisplayChecked",
                                        "ShowGridChecked",
                                        "ShowAxisLabels",
                                        "SmoothFactor",
                                        "LastROISet",
                                        "LastLibrary",
                                        "StripComptonChecked",
                                        "ReportNegAsZeroChecked",
                                        "ShowHintsChecked",
                                        "ShowNewUserHintsChecked",
                                        "ShowMainSpectrumAsLine",
                                        "ShowMainSpectrumAsBars",
                                        "ShowMainSpectrumAsPixels",
                                        "ShowStaticSpectrumAsLine",
                                        "ShowStaticSpectrumAsBars",
                                        "ShowStaticSpectrumAsPixels",
                                        "ShowROIs",
                                        "ContinuousUpdate",
                                        "QuickGrow",
                                        "LinYAxis",
                                        "LogYAxis",
                                        "XAxisAsEnergy",
                                        "XAxisAsEnergyMeV",
                                        "UsekeV",
                                        "PreSetRealTime",
                                        "PreSetRealTimeChecked",
                                        "PreSetCounts",
                                        "PreSetCountsChecked",
                                        "50to100MHz",
                                        "100to250MHz",
                                        "250to400MHz",
                                        "400to600MHz",
                                        "600MHzandUp",
                                        "Sensitivity",
                                        "Significance",
                                        "Smooth",
                                        "MinWidth",
                                        "MaxWidth",
                                        "keVofCentroid",
                                        "PercentofCentroid",
                                        "SearchBykeV",
                                        "SearchByPercent",
                                        "SearchByArea",
                                        "SearchByFWHM",
                                        "UseQuantity",
                                        "SampleUnits",
                                        "UsepCi",
                                        "UseuCi",
                                        "UsemCi",
                                        "Usedpm",
                                        "UseBq",
                                        "UsekBq",
                                        "UseMBq",
                                        "UseGBq",
                                        "EffMult",
                                        "LeftPeakStart",
                                        "RightPeakStart",
                                        "NoSound",
                                        "RingOnce",
                                        "RingUntil"};
const std::vector<std::string> kMonitoringKeys = {
    "Sensitivity1", "Sensitivity2",   "AutoConnectMet", "AutoStart",   "AutoConnectMCA2", "LastMetStationPortNum",
    "PeakID1",      "LibID1",         "SaveSpec1",      "SaveAlways1", "PeakID2",         "LibID2",
    "SaveSpec2",    "SaveAlways2",    "PeakDBFname1",   "LibDBFname1", "AlarmsDBFname1",  "PeakDBFname2",
    "LibDBFname2",  "AlarmsDBFname2", "MetDBFname",     "AcqTime",     "ExpRateTime",     "AlmChkTime",
    "MetLogTime"};

TSettingsReadResult ReadText(const std::string& text, const TEdition& edition = Zelk()) {
  return ReadSettingsValues(TIniFile::Parse(text), edition);
}

TEST(AppSettings, AnEmptyFileGivesTheDefaultsOfTheTable) {
  const auto result = ReadText("");
  EXPECT_THAT(result.Messages, IsEmpty());
  const TSettingsValues& v = result.Values;
  EXPECT_EQ(v, DefaultSettingsValues(Zelk()));
  EXPECT_EQ(v.LastLibrary, "ZELKLib.lib");
  EXPECT_EQ(v.CLFactor, "4");
  EXPECT_EQ(v.CorrCoeff, "55");
  EXPECT_EQ(v.DTCounterMax, 15);
  EXPECT_EQ(v.GSTartgetChn, 2554);
  EXPECT_EQ(v.HVUnit2, 2000);
  EXPECT_EQ(v.SelectedROIColor, 0xFF00FFu);
  EXPECT_EQ(v.GridColor, 0x353535u);
  EXPECT_TRUE(v.Period250to400MHz);
  EXPECT_FALSE(v.Period400to600MHz);
  EXPECT_EQ(v.RightPeakStart, -0.025);
  EXPECT_TRUE(v.Usedpm);
  EXPECT_TRUE(v.RingOnce);
  EXPECT_EQ(v.SampleUnits, "g");
  EXPECT_EQ(ReadText("", *EditionFromTitle("BRIX MCA")).Values.LastLibrary, "BRIX.lib");
  EXPECT_EQ(ReadText("", Kopta()).Values.LastLibrary, "KOVA.lib");
  EXPECT_EQ(ReadText("", Kopta()).Values.AcqTime, 3600);
}

TEST(AppSettings, EveryKeyOfTheTableIsWrittenMonitoringKeysOnlyInThatEdition) {
  TIniFile ini;
  WriteSettingsValues(ini, DefaultSettingsValues(Zelk()), Zelk());
  EXPECT_THAT(ini.Keys("Values"), ElementsAreArray(kKeys));

  TIniFile monitoring;
  WriteSettingsValues(monitoring, DefaultSettingsValues(Kopta()), Kopta());
  auto all = kKeys;
  all.insert(all.end(), kMonitoringKeys.begin(), kMonitoringKeys.end());
  EXPECT_THAT(monitoring.Keys("Values"), ElementsAreArray(all));
  EXPECT_EQ(monitoring.Find("Values", "LastMetStationPortNum"), "COM1");
  EXPECT_EQ(monitoring.Find("Values", "LibDBFname2"), "Lib ID 2");
}

// Changes every value written for the defaults into another valid value of the same kind.
std::string ChangedValue(const std::string& key, const std::string& value) {
  if (key == "SmoothFactor")
    return "24";
  if (value == "0")
    return "1";
  if (value == "1")
    return "0";
  if (auto number = files::ParseInteger(value))
    return std::to_string(*number >= 3 ? *number - 3 : *number + 3);
  if (auto real = files::ParseReal(value))
    return files::FormatShortest(*real + 0.5);
  return value + "x";
}

// Every key read from a file and written again gives the same text: each key is read into the field it
// is written from, and all of them can hold values other than their defaults.
void ExpectEveryKeyRoundTrips(const TEdition& edition, const std::vector<std::string>& notRead) {
  TIniFile defaults;
  WriteSettingsValues(defaults, DefaultSettingsValues(edition), edition);
  TIniFile changed;
  for (const std::string& key : defaults.Keys("Values")) {
    const std::string value = *defaults.Find("Values", key);
    const bool read = std::find(notRead.begin(), notRead.end(), key) == notRead.end();
    changed.WriteString("Values", key, read ? ChangedValue(key, value) : value);
    EXPECT_NE(*changed.Find("Values", key) == value, read) << key;
  }
  const auto result = ReadSettingsValues(TIniFile::Parse(changed.ToText()), edition);
  EXPECT_THAT(result.Messages, IsEmpty());
  TIniFile written;
  WriteSettingsValues(written, result.Values, edition);
  EXPECT_EQ(written.ToText(), changed.ToText());
  EXPECT_EQ(ReadSettingsValues(written, edition).Values, result.Values);
}

TEST(AppSettings, EveryKeyRoundTripsWithValuesOtherThanTheDefaults) {
  ExpectEveryKeyRoundTrips(Zelk(), {"YAxisLabelColor"});
  ExpectEveryKeyRoundTrips(Kopta(), {"YAxisLabelColor", "PreSetRealTimeChecked"});
}

TEST(AppSettings, EditionRulesForMonitoringKeys) {
  const std::string text = "[Values]\nPreSetRealTimeChecked=1\nAcqTime=600\nYAxisLabelColor=255\n";
  const auto zelk = ReadText(text).Values;
  EXPECT_TRUE(zelk.PreSetRealTimeChecked);
  EXPECT_EQ(zelk.AcqTime, 3600);              // monitoring key ignored
  EXPECT_EQ(zelk.YAxisLabelColor, 0xFFFFFFu); // written only
  const auto kopta = ReadText(text, Kopta()).Values;
  EXPECT_FALSE(kopta.PreSetRealTimeChecked);
  EXPECT_EQ(kopta.AcqTime, 600);
}

TEST(AppSettings, KeysMatchWithoutRegardToCase) {
  const auto v = ReadText("[VALUES]\nMainSpectrumcolor=255\nsecondaryspectrumCOLOR=65280\nbackgroundcolor=8\n"
                          "lastlibrary=Other.lib\nLINYAXIS=0\n")
                     .Values;
  EXPECT_EQ(v.MainSpectrumColor, 255u);
  EXPECT_EQ(v.SecondarySpectrumColor, 65280u);
  EXPECT_EQ(v.Backgroundcolor, 8u);
  EXPECT_EQ(v.LastLibrary, "Other.lib");
  EXPECT_FALSE(v.LinYAxis);
}

TEST(AppSettings, UnreadableValuesTakeTheirDefaultsAndReportTheirGroupOnce) {
  const struct {
    const char* name;
    const char* lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"first group", "SpecifyCOMPort=x\nSpecifyCOMPort2=y\n", {"Exception at location aA"}},
      {"cap not a number", "DTCounterMax=abc\n", {"Exception at location A"}},
      {"cap zero", "DTCounterMax=0\n", {"Exception at location A"}},
      {"dead-time switch", "DisableDeadTimeCorrections=maybe\n", {"Exception at location B"}},
      {"all three in order",
       "DisableDeadTimeCorrections=?\nDTCounterMax=1.5\nSpecifyCOMPort2=?\n",
       {"Exception at location aA", "Exception at location A", "Exception at location B"}},
      {"other keys are silent",
       "HVUnit=0\nHVUnit2=-5\nGridColor=-16777201\nROIColor=16777216\nSensitivity=high\nSmooth=9999999999\n",
       {}},
  };
  for (const auto& c : cases) {
    const auto result = ReadText(std::string("[Values]\n") + c.lines);
    EXPECT_EQ(result.Messages, c.messages) << c.name;
    EXPECT_EQ(result.Values, DefaultSettingsValues(Zelk())) << c.name;
  }
  // A good value next to a bad one of the same group is still read.
  const auto mixed = ReadText("[Values]\nSpecifyCOMPort=x\nSpecifyCOMPort2=1\nLastScript=run.scr\n");
  EXPECT_FALSE(mixed.Values.SpecifyCOMPort);
  EXPECT_TRUE(mixed.Values.SpecifyCOMPort2);
  EXPECT_EQ(mixed.Values.LastScript, "run.scr");
}

TEST(AppSettings, SmoothFactorOutsideItsListSelectsOne) {
  const struct {
    const char* stored;
    int factor;
  } cases[] = {{"1", 1}, {"8", 8}, {"16", 16}, {"24", 24}, {"36", 36}, {"48", 48},
               {"0", 1}, {"2", 1}, {"50", 1},  {"-8", 1},  {"x", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(ReadText(std::string("[Values]\nSmoothFactor=") + c.stored).Values.SmoothFactor, c.factor) << c.stored;
}

TEST(AppSettings, StoredPathsOfLibraryAndRoiSetKeepOnlyTheFileName) {
  const struct {
    const char* stored;
    const char* library;
    const char* roiSet;
  } cases[] = {
      {"C:\\old\\lib\\My.lib", "My.lib", "My.lib"},
      {"/home/op/Library/Lab.lib", "Lab.lib", "Lab.lib"},
      {"Plain.lib", "Plain.lib", "Plain.lib"},
      {"C:\\old\\..", "ZELKLib.lib", ""}, // would leave the folder
      {"a\tb.lib", "ZELKLib.lib", ""},    // control character
  };
  for (const auto& c : cases) {
    const auto v =
        ReadText(std::string("[Values]\nLastLibrary=") + c.stored + "\nLastROISet=" + c.stored + "\n").Values;
    EXPECT_EQ(v.LastLibrary, c.library) << c.stored;
    EXPECT_EQ(v.LastROISet, c.roiSet) << c.stored;
  }
}

TEST(AppSettings, RealsAreWrittenWithAPointAndReadWithEitherSeparator) {
  auto values = DefaultSettingsValues(Zelk());
  values.Sensitivity = 1.5;
  values.LeftPeakStart = 0.0125;
  TIniFile ini;
  WriteSettingsValues(ini, values, Zelk());
  const std::string text = ini.ToText();
  EXPECT_THAT(text, HasSubstr("\r\nSensitivity=1.5\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nLeftPeakStart=0.0125\r\n"));
  EXPECT_THAT(text, HasSubstr("\r\nRightPeakStart=-0.025\r\n"));
  EXPECT_EQ(ReadText("[Values]\nSensitivity=2,25\n").Values.Sensitivity, 2.25);
}

TEST(AppSettings, WritingKeepsWhatTheFileHeldBesideTheKeys) {
  auto ini = TIniFile::Parse(
      "[Alarms]\r\nLevel=3\r\n[Values]\r\nmainspectrumcolor=1\r\nFutureKey=kept\r\n[MCSValues]\r\nDwell=10\r\n");
  WriteSettingsValues(ini, DefaultSettingsValues(Zelk()), Zelk());
  EXPECT_EQ(ini.Find("Alarms", "Level"), "3");
  EXPECT_EQ(ini.Find("MCSValues", "Dwell"), "10");
  EXPECT_EQ(ini.Find("Values", "FutureKey"), "kept");
  EXPECT_EQ(ini.Find("Values", "MainSpectrumColor"), "16777215");
  const std::string text = ini.ToText();
  EXPECT_LT(text.find("[Alarms]"), text.find("[Values]"));
  EXPECT_LT(text.find("[Values]"), text.find("[MCSValues]"));
  EXPECT_THAT(text, HasSubstr("\r\nMainSpectrumColor=16777215\r\nFutureKey=kept\r\nLastScript=\r\n"));
}

} // namespace
} // namespace zelk::core
