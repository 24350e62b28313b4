// The [MCSValues] section: defaults, keys in any case, unusable times, and a round trip.
#include <gtest/gtest.h>

#include "mcs/mcs_settings.h"

namespace zelk::mcs {
namespace {

// An empty file gives the same settings as a value-initialised TMcsSettings and no messages.
// MeterDisplay keeps its leading space.
TEST(McsSettingsTest, AnEmptySectionGivesTheDefaults) {
  const auto read = ReadMcsSettings(core::TIniFile::Parse(""));
  EXPECT_EQ(read.Settings, TMcsSettings{});
  EXPECT_TRUE(read.Messages.empty());
  EXPECT_EQ(read.Settings.Range, 2); // x100
  EXPECT_EQ(read.Settings.MeterDisplay, " cpm");
}

// Section and key names both match regardless of case. Here X1000Checked gives Range 3;
// DataDisplayCounts=0 with datadisplaycps=1 gives Cps; showtraceasbars=1 gives Bars.
TEST(McsSettingsTest, KeysAreReadWithoutRegardToCase) {
  const auto read = ReadMcsSettings(core::TIniFile::Parse("[mcsvalues]\nDWELLTIME=5\nusereGion=1\nchnlo=100\n"
                                                          "CHNHI=104\nX1000CHECKED=1\nratemetercpm=0\n"
                                                          "RATEMETERCPS=1\nmeterdisplay= cps\nDataDisplayCounts=0\n"
                                                          "datadisplaycps=1\nshowtraceasbars=1\n"
                                                          "showtraceaslinewithpoints=0\n"));
  const auto& s = read.Settings;
  EXPECT_EQ(s.DwellTime, 5);
  EXPECT_TRUE(s.UseRegion);
  EXPECT_EQ(s.ChnLo, 100);
  EXPECT_EQ(s.ChnHi, 104);
  EXPECT_EQ(s.Range, 3);
  EXPECT_FALSE(s.RatemeterCpm);
  EXPECT_EQ(s.MeterDisplay, " cps");
  EXPECT_EQ(s.DataUnit, TDataUnit::Cps);
  EXPECT_EQ(s.TraceStyle, TTraceStyle::Bars);
}

// Within a group, keys are tried in the group's own order, not the file's. In the third case,
// x10000Checked comes first in the text, yet x10Checked gives Range 1. When no key in a group is
// set, the defaults apply: cpm meter, Counts, Range 2, low activity only.
TEST(McsSettingsTest, OfEachRadioGroupTheFirstKeySetCountsAndNoneSetGivesTheDefault) {
  const struct {
    const char* text;
    bool cpm;
    TDataUnit unit;
    int range;
    bool lowOnly;
  } cases[] = {
      {"RatemeterCps=1\nDataDisplayCPM=1\nx1Checked=1\nSaveBoth=1\n", false, TDataUnit::Cpm, 0, false},
      {"RatemeterCpm=0\nRatemeterCps=0\nDataDisplayCounts=0\nx100Checked=0\nSaveLowAct=0\n", true, TDataUnit::Counts, 2,
       true},
      {"x10000Checked=1\nx10Checked=1\n", true, TDataUnit::Counts, 1, true},
  };
  for (const auto& c : cases) {
    const auto s = ReadMcsSettings(core::TIniFile::Parse(std::string("[MCSValues]\n") + c.text)).Settings;
    EXPECT_EQ(s.RatemeterCpm, c.cpm) << c.text;
    EXPECT_EQ(s.DataUnit, c.unit) << c.text;
    EXPECT_EQ(s.Range, c.range) << c.text;
    EXPECT_EQ(s.SaveLowActOnly, c.lowOnly) << c.text;
  }
}

// A zero, non-numeric or out-of-range time falls back to its default: dwell 1, response 4,
// autosave 60000, read from the key Samples. ResponseTime=61 and -3 are refused; 1 and 30 are
// kept, and so is a Samples value of 1000000000.
TEST(McsSettingsTest, TimesThatWouldDivideByZeroTakeTheirDefaultsAndAreNamedOnce) {
  const struct {
    const char* text;
    int dwell, response;
    long long autosave;
    std::vector<std::string> named;
  } cases[] = {
      {"DwellTime=0\nResponseTime=61\n", 1, 4, 60000, {"DwellTime", "ResponseTime"}},
      {"DwellTime=60\nResponseTime=1\nSamples=0\n", 60, 1, 60000, {"Samples"}},
      {"DwellTime=abc\nResponseTime=-3\n", 1, 4, 60000, {"DwellTime", "ResponseTime"}},
      {"DwellTime=30\nResponseTime=30\nSamples=1000000000\n", 30, 30, 1000000000, {}},
  };
  for (const auto& c : cases) {
    const auto read = ReadMcsSettings(core::TIniFile::Parse(std::string("[MCSValues]\n") + c.text));
    EXPECT_EQ(read.Settings.DwellTime, c.dwell) << c.text;
    EXPECT_EQ(read.Settings.ResponseTime, c.response) << c.text;
    EXPECT_EQ(read.Settings.AutosaveSeconds, c.autosave) << c.text;
    if (c.named.empty()) {
      EXPECT_TRUE(read.Messages.empty()) << c.text;
      continue;
    }
    // All refused keys are named together in a single message, not one message each.
    ASSERT_EQ(read.Messages.size(), 1u) << c.text;
    for (const auto& key : c.named)
      EXPECT_NE(read.Messages[0].find(key), std::string::npos) << key;
  }
}

// Each field is set away from its default, so a key missing from either the writer or the reader
// makes the comparison fail.
TEST(McsSettingsTest, WrittenSettingsReadBackTheSame) {
  TMcsSettings s;
  s.ChnLo = 12;
  s.ChnHi = 3000;
  s.UseRegion = true;
  s.DwellTime = 7;
  s.Scroll = false;
  s.ScrollWidth = 300;
  s.AlarmEnabled = true;
  s.AlarmPoint = 1200;
  s.AutoRange = false;
  s.ScaleMax = 2000;
  s.Range = 0;
  s.RatemeterCpm = false;
  s.YAxisLabel = "cps";
  s.MeterDisplay = " cps";
  s.MeterHiVal = 2000;
  s.TraceStyle = TTraceStyle::Area;
  s.ResponseTime = 9;
  s.DataUnit = TDataUnit::Cpm;
  s.TimePreset = 90;
  s.TimeChecked = true;
  s.LowActivity = true;
  s.SaveLowActOnly = false;
  s.AutosaveSeconds = 600;
  s.Autosave = true;
  s.ChartBackgroundColor = 0x123456;
  s.ChartTraceColor = 0x00FF00;
  s.ChartLabelsColor = 0x0000FF;
  s.NewUserStatusbar = false;
  // The unrelated [Values] section shows that writing leaves keys outside [MCSValues] alone.
  core::TIniFile ini = core::TIniFile::Parse("[Values]\nKeep=1\n");
  WriteMcsSettings(ini, s);
  const auto read = ReadMcsSettings(core::TIniFile::Parse(ini.ToText()));
  EXPECT_EQ(read.Settings, s);
  EXPECT_EQ(ini.ReadString("Values", "Keep", ""), "1");
}

} // namespace
} // namespace zelk::mcs
