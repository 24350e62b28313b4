/*
 * Checks how ReadSettingsValues and WriteSettingsValues move a TSettingsValues to the [Values]
 * section of a TIniFile and back, for a default edition and for one that adds monitoring keys.
 * Writing the defaults must give the key table below exactly, in order and with CRLF, and reading
 * an empty file must give DefaultSettingsValues. Round trips prove that each key reaches its own
 * field. Other cases cover case-blind keys, falling back to defaults with a message for some bad
 * values, the smoothing list, path stripping, decimal separators, and keeping whatever else the
 * file held.
 */
#include "core/app_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "files/number_format.h"

namespace zelk::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each edition is looked up once by title and kept for all tests; Kopta is the edition that reads
// and writes the monitoring keys.
const TEdition& Zelk() {
  static const TEdition edition = *EditionFromTitle("ZELK-II MCA");
  return edition;
}
const TEdition& Kopta() {
  static const TEdition edition = *EditionFromTitle("KOVA KOPTA");
  return edition;
}

// The keys of the settings table with their defaults, in the spellings and order the program writes.
constexpr std::string_view kDefaultsText = R"([Values]
LastScript=
CLFactor=4
CorrCoeff=55
SpecifyCOMPort=0
SpecifyCOMPort2=0
DTCounterMax=15
DisableDeadTimeCorrections=0
Persist=0
GSTartgetChn=2554
GSPlusMinus=50
GSTargetSum=5000
GSImbal=2
AutoStab=0
DigitalThresh=0
SmoothBkgd=0
MinOffset=50
HVUnit=2000
HVUnit2=2000
CutoffChn=10
MainSpectrumColor=16777215
SecondarySpectrumColor=65280
Backgroundcolor=0
ROIColor=255
SelectedROIColor=16711935
IsotopeLinesColor=255
FoundPeaksColor=65280
GridColor=3487029
ChartLabelColor=16777215
YAxisLabelColor=16777215
DisplayChecked=1
ShowGridChecked=1
ShowAxisLabels=0
SmoothFactor=1
LastROISet=
LastLibrary=ZELKLib.lib
StripComptonChecked=0
ReportNegAsZeroChecked=0
ShowHintsChecked=1
ShowNewUserHintsChecked=1
ShowMainSpectrumAsLine=1
ShowMainSpectrumAsBars=0
ShowMainSpectrumAsPixels=0
ShowStaticSpectrumAsLine=1
ShowStaticSpectrumAsBars=0
ShowStaticSpectrumAsPixels=0
ShowROIs=0
ContinuousUpdate=0
QuickGrow=1
LinYAxis=1
LogYAxis=0
XAxisAsEnergy=1
XAxisAsEnergyMeV=1
UsekeV=1
PreSetRealTime=1
PreSetRealTimeChecked=0
PreSetCounts=1
PreSetCountsChecked=0
50to100MHz=0
100to250MHz=0
250to400MHz=1
400to600MHz=0
600MHzandUp=0
Sensitivity=1
Significance=5
Smooth=10
MinWidth=10
MaxWidth=50
keVofCentroid=25
PercentofCentroid=3
SearchBykeV=1
SearchByPercent=0
SearchByArea=0
SearchByFWHM=0
UseQuantity=0
SampleUnits=g
UsepCi=0
UseuCi=0
UsemCi=0
Usedpm=1
UseBq=0
UsekBq=0
UseMBq=0
UseGBq=0
EffMult=10
LeftPeakStart=0.025
RightPeakStart=-0.025
NoSound=0
RingOnce=1
RingUntil=0
)";
// The monitoring edition writes these after the keys above.
constexpr std::string_view kMonitoringDefaultsText = R"(Sensitivity1=900
Sensitivity2=900
AutoConnectMet=0
AutoStart=0
AutoConnectMCA2=0
LastMetStationPortNum=COM1
PeakID1=1
LibID1=1
SaveSpec1=1
SaveAlways1=1
PeakID2=1
LibID2=1
SaveSpec2=1
SaveAlways2=1
PeakDBFname1=Peak Search 1
LibDBFname1=Library ID 1
AlarmsDBFname1=Alarms 1
PeakDBFname2=Peak Search 2
LibDBFname2=Lib ID 2
AlarmsDBFname2=Alarms 2
MetDBFname=Meteorological
AcqTime=3600
ExpRateTime=15
AlmChkTime=15
MetLogTime=60
)";

// ToText ends lines with CRLF, so the expected texts, written with LF, are converted: "a\nb\n"
// becomes "a\r\nb\r\n".
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// Parses the text and reads it for the default edition unless another is given.
TSettingsReadResult ReadText(const std::string& text, const TEdition& edition = Zelk()) {
  return ReadSettingsValues(TIniFile::Parse(text), edition);
}

TEST(AppSettings, AnEmptyFileGivesTheDefaultsOfTheTable) {
  const auto result = ReadText("");
  EXPECT_THAT(result.Messages, IsEmpty());
  const TSettingsValues& v = result.Values;
  // Equality with DefaultSettingsValues covers every field; the checks after it spot each kind:
  // strings, integers, colours as numbers, switches and reals.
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
  // The default library file depends on the edition.
  EXPECT_EQ(ReadText("", *EditionFromTitle("BRIX MCA")).Values.LastLibrary, "BRIX.lib");
  EXPECT_EQ(ReadText("", Kopta()).Values.LastLibrary, "KOVA.lib");
  EXPECT_EQ(ReadText("", Kopta()).Values.AcqTime, 3600);
}

TEST(AppSettings, EveryKeyOfTheTableIsWrittenWithItsDefaultMonitoringKeysOnlyInThatEdition) {
  TIniFile ini;
  WriteSettingsValues(ini, DefaultSettingsValues(Zelk()), Zelk());
  // The whole text is compared, so key spelling, order and defaults must all match the table.
  EXPECT_EQ(ini.ToText(), WithCrLf(kDefaultsText));

  TIniFile monitoring;
  WriteSettingsValues(monitoring, DefaultSettingsValues(Kopta()), Kopta());
  std::string expected = WithCrLf(kDefaultsText) + WithCrLf(kMonitoringDefaultsText);
  // The monitoring edition writes the same table and then its own keys, with its own library file
  // in place of the 11-character default name.
  expected.replace(expected.find("ZELKLib.lib"), 11, "KOVA.lib");
  EXPECT_EQ(monitoring.ToText(), expected);
}

// Changes every value written for the defaults into another valid value of the same kind.
std::string ChangedValue(const std::string& key, const std::string& value) {
  // SmoothFactor only keeps values from its list, so it gets 24, another member. After that, 0 and
  // 1 swap and other integers move by 3, downward when that keeps them at least 0 (15 becomes 12,
  // 2 becomes 5). Reals gain 0.5 (-0.025 becomes 0.475), and any other text gets an x, so an empty
  // value becomes "x".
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

// Each key changed alone, read and written again gives the changed text: each key is read into the field
// it is written from, no two keys share a field, and every field holds values other than its default.
void ExpectEveryKeyRoundTrips(const TEdition& edition, const std::vector<std::string>& notRead) {
  // The written defaults give the list of keys and the base text that each change starts from.
  TIniFile defaults;
  WriteSettingsValues(defaults, DefaultSettingsValues(edition), edition);
  TIniFile allChanged = defaults;
  for (const std::string& key : defaults.Keys("Values")) {
    // Keys that are written but not read cannot round-trip, so they are passed in to be skipped.
    if (std::find(notRead.begin(), notRead.end(), key) != notRead.end())
      continue;
    TIniFile changed = defaults;
    changed.WriteString("Values", key, ChangedValue(key, *defaults.Find("Values", key)));
    // The same change is also gathered into one file holding every change at once.
    allChanged.WriteString("Values", key, *changed.Find("Values", key));
    const auto result = ReadSettingsValues(TIniFile::Parse(changed.ToText()), edition);
    EXPECT_THAT(result.Messages, IsEmpty()) << key;
    // If the changed key were not read, the values would still equal the defaults.
    EXPECT_NE(result.Values, DefaultSettingsValues(edition)) << key;
    TIniFile written;
    WriteSettingsValues(written, result.Values, edition);
    // Writing back must reproduce the changed text exactly, so the key is written from the field
    // it was read into and no other key moved.
    EXPECT_EQ(written.ToText(), changed.ToText()) << key;
  }
  // A final pass with every change at once must also come back unchanged.
  const auto result = ReadSettingsValues(allChanged, edition);
  TIniFile written;
  WriteSettingsValues(written, result.Values, edition);
  EXPECT_EQ(written.ToText(), allChanged.ToText());
}

TEST(AppSettings, EveryKeyRoundTripsWithValuesOtherThanTheDefaults) {
  // YAxisLabelColor is written but never read; the monitoring edition also leaves
  // PreSetRealTimeChecked unread.
  ExpectEveryKeyRoundTrips(Zelk(), {"YAxisLabelColor"});
  ExpectEveryKeyRoundTrips(Kopta(), {"YAxisLabelColor", "PreSetRealTimeChecked"});
}

TEST(AppSettings, EditionRulesForMonitoringKeys) {
  const std::string text = "[Values]\nPreSetRealTimeChecked=1\nAcqTime=600\nYAxisLabelColor=255\n";
  const auto zelk = ReadText(text).Values;
  // The default edition reads PreSetRealTimeChecked, skips the monitoring key AcqTime and keeps
  // the written-only colour at its default 0xFFFFFF.
  EXPECT_TRUE(zelk.PreSetRealTimeChecked);
  EXPECT_EQ(zelk.AcqTime, 3600);              // monitoring key ignored
  EXPECT_EQ(zelk.YAxisLabelColor, 0xFFFFFFu); // written only
  const auto kopta = ReadText(text, Kopta()).Values;
  // The monitoring edition does the reverse: PreSetRealTimeChecked stays false and AcqTime is
  // read.
  EXPECT_FALSE(kopta.PreSetRealTimeChecked);
  EXPECT_EQ(kopta.AcqTime, 600);
}

TEST(AppSettings, KeysMatchWithoutRegardToCase) {
  // Section and key names match in any case, and the value is still read.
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
  // The two SpecifyCOMPort keys share one message. DTCounterMax has another, for a non-number,
  // zero or a fraction, and the dead-time switch a third. They come out in that fixed order
  // whatever the order of the lines, and a group with two bad keys reports once.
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
  // Keys outside those three groups fall back silently, even for a zero or negative unit,
  // out-of-range colours, a word or an oversized integer.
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
  // Each stored text is used for both keys. A path is cut to its last part whichever separator it
  // uses. A result that is .. or holds a control character is refused: the library falls back to
  // the edition default and the ROI set becomes empty.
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

// Reals are written with a point in shortest form, and a comma is read as the decimal separator:
// 2,25 gives 2.25.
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
  // Other sections, and unknown keys of [Values], survive a write. A known key is rewritten in
  // place under the table's spelling, and the table keys the file lacked follow what was there, so
  // FutureKey sits between MainSpectrumColor and LastScript.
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
