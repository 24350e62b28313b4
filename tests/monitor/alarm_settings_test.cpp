// The [Alarms] section: defaults, a round trip, and values that cannot be used.
#include <gtest/gtest.h>

#include "monitor/alarm_settings.h"

namespace zelk::monitor {
namespace {

// Reading an empty INI must give exactly a default-constructed TAlarmSettings with no message.
// Writing a non-default value for every field and reading it back must give the same settings
// again.
TEST(AlarmSettingsTest, AnEmptySectionGivesTheDefaultsAndARoundTripKeepsEveryItem) {
  const auto read = ReadAlarmSettings(core::TIniFile::Parse(""));
  EXPECT_EQ(read.Settings, TAlarmSettings{});
  EXPECT_TRUE(read.Message.empty());
  EXPECT_EQ(read.Settings.ResponseUpdates, 4);
  EXPECT_EQ(read.Settings.OutputRow, (std::array<int, 2>{1, 2}));

  TAlarmSettings s;
  s.MasterEnable = true;
  s.ResponseUpdates = 8;
  s.AlarmBoth = false;
  s.GrossEnable = {false, true, false, true, false};
  s.DeltaEnable = {false, false, true, false, true};
  // 2147483647 is the largest int, and 999999999 in DeltaCpm is a large fractional-type value;
  // both must survive the text round trip unchanged.
  s.GrossCpm = {1, 20, 300, 4000, 2147483647};
  s.DeltaCpm = {1.5, 2, 3, 999999999, 5000};
  s.DeltaSec = {2, 3, 4, 7, 8};
  s.OutputInUse = {true, false};
  s.OutputRow = {10, 6};
  core::TIniFile ini;
  WriteAlarmSettings(ini, s);
  // ResponseUpdates 8 is stored as one flag per choice: 8SecAlarmRT is "1" and 4SecAlarmRT is "0".
  EXPECT_EQ(ini.Find("Alarms", "8SecAlarmRT"), "1");
  EXPECT_EQ(ini.Find("Alarms", "4SecAlarmRT"), "0");
  // OutputRow[0] = 10 becomes the key rdoAlarm0_10, and AlarmBoth = false is written as
  // AlarmVisualOnly = 1.
  EXPECT_EQ(ini.Find("Alarms", "rdoAlarm0_10"), "1");
  EXPECT_EQ(ini.Find("Alarms", "AlarmVisualOnly"), "1");
  // Parsing ToText() again tests the written text form, not just the in-memory INI.
  const auto back = ReadAlarmSettings(core::TIniFile::Parse(ini.ToText()));
  EXPECT_EQ(back.Settings, s);
  EXPECT_TRUE(back.Message.empty());
}

TEST(AlarmSettingsTest, UnusableValuesTakeTheirDefaultsAndAreNamedInOneMessage) {
  const auto read = ReadAlarmSettings(core::TIniFile::Parse("[Alarms]\r\n"
                                                            "intedtDeltaSec1=9\r\n"
                                                            "intedtDeltaSec2=1\r\n"
                                                            "intedtDeltaSec3=4\r\n"
                                                            "intedtGrossCpm1=0\r\n"
                                                            "intedtGrossCpm2=lots\r\n"
                                                            "fltedtDeltaPercent1=-5\r\n"
                                                            "fltedtDeltaPercent2=2.5\r\n"
                                                            "2SecAlarmRT=1\r\n4SecAlarmRT=0\r\n8SecAlarmRT=1\r\n"
                                                            "AlarmBoth=0\r\nAlarmVisualOnly=0\r\n"
                                                            "rdoAlarm0_1=0\r\nrdoAlarm0_4=1\r\nrdoAlarm0_7=1\r\n"));
  const auto& s = read.Settings;
  // DeltaSec 9 and 1 fall back to 5, while 4 is kept.
  EXPECT_EQ(s.DeltaSec, (std::array<int, 5>{5, 5, 4, 5, 5})) << "outside 2..8 would read beyond the history";
  // A gross rate of 0 and the non-number "lots" both take 10000, and a delta percent of -5 takes
  // 5000.
  EXPECT_EQ(s.GrossCpm[0], 10000);
  EXPECT_EQ(s.GrossCpm[1], 10000);
  EXPECT_EQ(s.DeltaCpm[0], 5000);
  EXPECT_EQ(s.DeltaCpm[1], 2.5);
  EXPECT_EQ(s.ResponseUpdates, 2) << "several set: the first";
  EXPECT_TRUE(s.AlarmBoth) << "none set: the default";
  // Of rdoAlarm0_4 and rdoAlarm0_7, both set, row 4 is used.
  EXPECT_EQ(s.OutputRow[0], 4);
  EXPECT_EQ(s.OutputRow[1], 2) << "absent keys: the default, silently";
  // Each key rejected above must be named in Message.
  for (const char* key : {"intedtDeltaSec1", "intedtDeltaSec2", "intedtGrossCpm1", "intedtGrossCpm2",
                          "fltedtDeltaPercent1", "2SecAlarmRT", "AlarmBoth", "rdoAlarm0_1"})
    EXPECT_NE(read.Message.find(key), std::string::npos) << key << " in: " << read.Message;
  // Keys that are valid, such as intedtDeltaSec3, or absent, such as rdoAlarm1_1, must not appear
  // in Message.
  for (const char* key : {"intedtDeltaSec3", "fltedtDeltaPercent2", "rdoAlarm1_1"})
    EXPECT_EQ(read.Message.find(key), std::string::npos) << key;
}

} // namespace
} // namespace zelk::monitor
