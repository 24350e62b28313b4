// The texts, names and settings of sequential spectra.
#include "acquisition/sequence.h"

#include <gtest/gtest.h>

namespace zelk::acquisition {
namespace {

// With letters the suffix counts past Z as spreadsheet columns do (27 is AA, 53 is BA, 703 is
// AAA); without letters it is the plain number.
TEST(SequenceTest, SuffixesRunOnPastZWithTwoLetters) {
  const struct {
    int K;
    bool Letters;
    const char* Suffix;
  } cases[] = {{1, false, "1"}, {12, false, "12"}, {1, true, "A"}, {26, true, "Z"},
               {27, true, "AA"}, {28, true, "AB"}, {52, true, "AZ"}, {53, true, "BA"}, {703, true, "AAA"}};
  for (const auto& c : cases)
    EXPECT_EQ(SequenceSuffix(c.K, c.Letters), c.Suffix) << c.K;
}

// The expected texts keep the exact spellings the panel shows; in continuous mode the count is
// left out of every text.
TEST(SequenceTest, RunPanelTexts) {
  TSequenceSettings s;
  s.Count = 3;
  s.Seconds = 5;
  EXPECT_EQ(SequenceReadyText(s), "Click \"Go\" button to begin 3 acquisitons of 5 seconds each.");
  s.UseGap = true;
  s.GapSeconds = 5;
  EXPECT_EQ(SequenceReadyText(s),
            "Click \"Go\" button to begin 3 acquisitons of 5 seconds each with a gap of 5 seconds between each.");
  EXPECT_EQ(SequencePreparingText(s, 2), "Preparing acquistion #2 of 3");
  EXPECT_EQ(SequencePerformingText(s, 2), "Performing acquistion #2 of 3");
  EXPECT_EQ(SequenceFinishedText(s), "Finished.  3 acquisitions completed.  ");
  s.Continuous = true;
  s.UseGap = false;
  EXPECT_EQ(SequenceReadyText(s), "Click \"Go\" button to begin performing acquisitons of 5 seconds each continuously.");
  EXPECT_EQ(SequencePreparingText(s, 7), "Preparing acquistion #7");
}

// Every field written to the ini file reads back unchanged; then a count time of "0" and a count
// of "many" fall back to the defaults 60 and 3.
TEST(SequenceTest, SettingsRoundTripAndBadValuesTakeTheirDefaults) {
  core::TIniFile ini;
  TSequenceSettings s;
  s.Count = 12;
  s.Seconds = 300;
  s.UseGap = true;
  s.GapSeconds = 15;
  s.Description = "Filter 3";
  s.BaseName = "Air";
  s.UseLetters = true;
  WriteSequenceSettings(ini, s);
  const auto back = ReadSequenceSettings(ini);
  EXPECT_EQ(back.Count, 12);
  EXPECT_EQ(back.Seconds, 300);
  EXPECT_TRUE(back.UseGap);
  EXPECT_EQ(back.GapSeconds, 15);
  EXPECT_EQ(back.Description, "Filter 3");
  EXPECT_EQ(back.BaseName, "Air");
  EXPECT_TRUE(back.UseLetters);

  ini.WriteString(kSequenceSection, "MSSCountTime", "0");
  ini.WriteString(kSequenceSection, "NumCounts", "many");
  const auto defaults = ReadSequenceSettings(ini);
  EXPECT_EQ(defaults.Seconds, 60);
  EXPECT_EQ(defaults.Count, 3);
}

// Names with a slash, a backslash, "..", a newline or nothing at all are refused, while dots and
// spaces inside a name are accepted.
TEST(SequenceTest, ABaseNameThatWouldLeaveItsFolderIsRefused) {
  for (const char* bad : {"../x", "a/b", "a\\b", "..", "", "a\nb"}) {
    TSequenceSettings s;
    s.BaseName = bad;
    EXPECT_TRUE(SequenceSetupProblem(s).has_value()) << bad;
  }
  TSequenceSettings s;
  s.BaseName = "Saved. 2024";
  EXPECT_FALSE(SequenceSetupProblem(s).has_value());
}

} // namespace
} // namespace zelk::acquisition
