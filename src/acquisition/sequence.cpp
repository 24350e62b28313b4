/*
 * Converts the multiple-spectra settings to and from the "MSSValues" ini section, checks a set-up
 * before it is locked, builds each file's numeric or lettered suffix and composes the run panel's
 * texts. Every function is free and stateless. Each takes a TSequenceSettings and shares nothing
 * else, so they can be called in any order.
 */
#include "acquisition/sequence.h"

namespace zelk::acquisition {

TSequenceSettings ReadSequenceSettings(const core::TIniFile& ini) {
  TSequenceSettings s;
  // Every integer key is read with the TSequenceSettings default as fallback and the range
  // low..INT_MAX, so Count and GapSeconds accept 0 while Seconds starts at 1.
  const auto whole = [&](std::string_view key, int fallback, int low) {
    return static_cast<int>(ini.ReadIntegerInRange(kSequenceSection, key, fallback, low, 2147483647LL));
  };
  s.Count = whole("NumCounts", s.Count, 0);
  s.Seconds = whole("MSSCountTime", s.Seconds, 1);
  s.UseGap = ini.ReadBool(kSequenceSection, "UseGap", s.UseGap);
  s.GapSeconds = whole("MSSGapTime", s.GapSeconds, 0);
  s.Description = ini.ReadString(kSequenceSection, "MSSSampDescr", s.Description);
  s.BaseName = ini.ReadString(kSequenceSection, "MSSFileName", s.BaseName);
  // Numbers defaults to true. Letters falls back to the opposite of Numbers, so a file holding
  // only "Numbers=false" still selects letters.
  const bool numbers = ini.ReadBool(kSequenceSection, "Numbers", true);
  s.UseLetters = ini.ReadBool(kSequenceSection, "Letters", !numbers);
  return s;
}

void WriteSequenceSettings(core::TIniFile& ini, const TSequenceSettings& s) {
  ini.WriteInteger(kSequenceSection, "NumCounts", s.Count);
  ini.WriteInteger(kSequenceSection, "MSSCountTime", s.Seconds);
  ini.WriteBool(kSequenceSection, "UseGap", s.UseGap);
  ini.WriteInteger(kSequenceSection, "MSSGapTime", s.GapSeconds);
  ini.WriteString(kSequenceSection, "MSSSampDescr", s.Description);
  ini.WriteString(kSequenceSection, "MSSFileName", s.BaseName);
  // Both keys are written and are always opposites, so a reader of either key sees the same
  // choice.
  ini.WriteBool(kSequenceSection, "Numbers", !s.UseLetters);
  ini.WriteBool(kSequenceSection, "Letters", s.UseLetters);
}

std::string SequenceSuffix(int k, bool letters) {
  if (!letters)
    return std::to_string(k);
  // Bijective base 26: 1 = "A", 26 = "Z", 27 = "AA".
  std::string suffix;
  // Each pass takes the last letter from (n - 1) % 26 and moves on with (n - 1) / 26. For k = 28,
  // n = 28 gives 'B', n = 1 gives 'A' and n = 0 stops, giving "AB". A k of 0 or below gives an
  // empty string with letters.
  for (long long n = k; n > 0; n = (n - 1) / 26)
    suffix.insert(suffix.begin(), static_cast<char>('A' + (n - 1) % 26));
  return suffix;
}

std::optional<std::string> SequenceSetupProblem(const TSequenceSettings& s) {
  if (s.BaseName.empty())
    return "Enter a base name for the files.";
  // Bytes are read unsigned, so only values below 0x20 count as control characters and the bytes
  // of multibyte UTF-8 characters pass.
  for (const unsigned char c : s.BaseName)
    if (c == '/' || c == '\\' || c < 0x20)
      return "The base name must be a file name: no \"/\", \"\\\" or control characters.";
  // Any ".." is refused, even inside a name such as "a..b".
  if (s.BaseName.find("..") != std::string::npos)
    return "The base name must be a file name: no \"..\".";
  if (s.Seconds < 1)
    return "Each spectrum must be counted for at least one second.";
  // A count of 0 passes. The gap is checked only when it is used, and Continuous is not looked at.
  if (s.Count < 0 || (s.UseGap && s.GapSeconds < 0))
    return "The number of spectra and the gap cannot be negative.";
  return std::nullopt;
}

std::string SequenceReadyText(const TSequenceSettings& s) {
  std::string text = s.Continuous ? "Click \"Go\" button to begin performing acquisitons of " + std::to_string(s.Seconds) +
                                        " seconds each continuously"
                                  : "Click \"Go\" button to begin " + std::to_string(s.Count) + " acquisitons of " +
                                        std::to_string(s.Seconds) + " seconds each";
  // The gap clause follows either wording; without a gap the sentence simply ends with a period.
  return text + (s.UseGap ? " with a gap of " + std::to_string(s.GapSeconds) + " seconds between each." : ".");
}

std::string SequencePreparingText(const TSequenceSettings& s, int index) {
  return "Preparing acquistion #" + std::to_string(index) + (s.Continuous ? "" : " of " + std::to_string(s.Count));
}

std::string SequencePerformingText(const TSequenceSettings& s, int index) {
  return "Performing acquistion #" + std::to_string(index) + (s.Continuous ? "" : " of " + std::to_string(s.Count));
}

std::string SequenceFinishedText(const TSequenceSettings& s) {
  return "Finished.  " + std::to_string(s.Count) + " acquisitions completed.  ";
}

} // namespace zelk::acquisition
