/*
 * Loads and stores the multichannel scaling window's settings in one INI section, converting
 * between the file's keys and a TMcsSettings value. ReadMcsSettings starts from a
 * default-constructed TMcsSettings and takes each key's default from it. Most numbers are clamped
 * to their field bounds. Three keys (dwell, response and autosave time) go through a range-checked
 * read that substitutes the default and records the key name, and the names are gathered into a
 * single message. Each radio choice is stored as one boolean key per option: reading takes the
 * first key that is set, and writing sets exactly one key true, so a written file reads back the
 * same choice.
 */
#include "mcs/mcs_settings.h"

#include <algorithm>
#include <array>

namespace zelk::mcs {

namespace {

constexpr std::array<const char*, kRangeCount> kRangeKeys = {"x1Checked", "x10Checked", "x100Checked", "x1000Checked",
                                                             "x10000Checked"};
constexpr std::array<const char*, 5> kStyleKeys = {"ShowTraceAsLine", "ShowTraceAsLineWithPoints", "ShowTraceAsBars",
                                                   "ShowTraceAsPoints", "ShowTraceAsArea"};

} // namespace

// Returns 10 raised to the range index, with the index first clamped to 0..kRangeCount-1. For
// example, 3 gives 1000, 7 is treated as 4 and gives 10000, and -2 is treated as 0 and gives 1.
long long RangeMultiplier(int range) {
  long long m = 1;
  for (int k = 0; k < std::clamp(range, 0, kRangeCount - 1); ++k)
    m *= 10;
  return m;
}

TMcsSettingsRead ReadMcsSettings(const core::TIniFile& ini) {
  TMcsSettingsRead read;
  TMcsSettings& s = read.Settings;
  // Defaults come from a default-constructed TMcsSettings, so the header's member initialisers are
  // the single place where every key's default is defined.
  const TMcsSettings d;
  const auto* sec = kMcsSection;
  // Out-of-range numbers are pulled to the nearest bound rather than rejected. For example,
  // ChnHi=9000 becomes 4095 and ScrollWidth=1 becomes 3.
  const auto integer = [&](const char* key, long long def, long long lo, long long hi) {
    return std::clamp<long long>(ini.ReadInteger(sec, key, def), lo, hi);
  };
  std::vector<std::string> unusable;
  // A value that would divide by zero (or run past the second history) takes its default and is named.
  const auto bounded = [&](const char* key, long long def, long long lo, long long hi) {
    bool unreadable = false;
    // The flag reported by the reader decides whether the key is named in the message; the
    // returned value is used either way.
    const long long value = ini.ReadIntegerInRange(sec, key, def, lo, hi, &unreadable);
    if (unreadable)
      unusable.push_back(key);
    return value;
  };
  s.ChnLo = static_cast<int>(integer("ChnLo", d.ChnLo, 0, 4095));
  s.ChnHi = static_cast<int>(integer("ChnHi", d.ChnHi, 0, 4095));
  s.UseRegion = ini.ReadBool(sec, "UseRegion", d.UseRegion);
  s.DwellTime = static_cast<int>(bounded("DwellTime", d.DwellTime, 1, 60));
  s.Scroll = ini.ReadBool(sec, "Scroll", d.Scroll);
  s.ScrollWidth = static_cast<int>(integer("ScrollWidth", d.ScrollWidth, 3, 200000));
  s.AlarmEnabled = ini.ReadBool(sec, "AlarmEnabled", d.AlarmEnabled);
  s.AlarmPoint = integer("AlarmPoint", d.AlarmPoint, 0, 999999999);
  s.AutoRange = ini.ReadBool(sec, "AutoRange", d.AutoRange);
  s.ScaleMax = integer("ScaleMax", d.ScaleMax, 10, 1000000);
  // The first range (and below, the first trace style) set in the file; the default when none is.
  s.Range = d.Range;
  for (int k = 0; k < kRangeCount; ++k) {
    // A missing key reads as false here, so an absent option never counts as chosen.
    if (ini.ReadBool(sec, kRangeKeys[static_cast<std::size_t>(k)], false)) {
      s.Range = k;
      break;
    }
  }
  // Radio keys: the first one set counts; none set gives the default.
  s.RatemeterCpm = ini.ReadBool(sec, "RatemeterCpm", false) || !ini.ReadBool(sec, "RatemeterCps", false);
  s.YAxisLabel = ini.ReadString(sec, "YAxisLabel", d.YAxisLabel);
  // A stored suffix loses its leading blank to the reader's trimming: put it back.
  s.MeterDisplay = " " + ini.ReadString(sec, "MeterDisplay", s.RatemeterCpm ? "cpm" : "cps");
  s.MeterHiVal = ini.ReadFloat(sec, "MeterHiVal", d.MeterHiVal);
  // When no style key is set, TraceStyle keeps the default from the default-constructed s.
  for (std::size_t k = 0; k < kStyleKeys.size(); ++k) {
    if (ini.ReadBool(sec, kStyleKeys[k], false)) {
      // The index is cast straight to the enum, so kStyleKeys must stay in the same order as
      // TTraceStyle's enumerators.
      s.TraceStyle = static_cast<TTraceStyle>(k);
      break;
    }
  }
  s.ResponseTime = static_cast<int>(bounded("ResponseTime", d.ResponseTime, 1, 60));
  // The keys are checked in the order Counts, CPM, CPS, and the first one set wins. If none is
  // set, DataUnit keeps its default of Counts.
  if (ini.ReadBool(sec, "DataDisplayCounts", false))
    s.DataUnit = TDataUnit::Counts;
  else if (ini.ReadBool(sec, "DataDisplayCPM", false))
    s.DataUnit = TDataUnit::Cpm;
  else if (ini.ReadBool(sec, "DataDisplayCPS", false))
    s.DataUnit = TDataUnit::Cps;
  s.TimePreset = integer("Time", d.TimePreset, 1, 2147483647);
  s.TimeChecked = ini.ReadBool(sec, "TimeChecked", d.TimeChecked);
  s.LowActivity = ini.ReadBool(sec, "LowActivitySampleChecked", d.LowActivity);
  // SaveLowActOnly is false only when SaveBoth is set and SaveLowAct is not. Both keys absent
  // gives true, and SaveLowAct=1 gives true even if SaveBoth is also set.
  s.SaveLowActOnly = ini.ReadBool(sec, "SaveLowAct", false) || !ini.ReadBool(sec, "SaveBoth", false);
  s.AutosaveSeconds = bounded("Samples", d.AutosaveSeconds, 1, 1000000000);
  s.Autosave = ini.ReadBool(sec, "Autosave", d.Autosave);
  // Colours are limited to 24 bits. A value above 0xFFFFFF is clamped to 0xFFFFFF (white) rather
  // than having its high byte masked off.
  const auto colour = [&](const char* key, std::uint32_t def) {
    return static_cast<std::uint32_t>(integer(key, def, 0, 0xFFFFFF));
  };
  s.ChartBackgroundColor = colour("ChartBackgroundColor", d.ChartBackgroundColor);
  s.ChartTraceColor = colour("ChartTraceColor", d.ChartTraceColor);
  s.ChartLabelsColor = colour("ChartLabelsColor", d.ChartLabelsColor);
  s.NewUserStatusbar = ini.ReadBool(sec, "NewUserStatusbar", d.NewUserStatusbar);
  // All failed keys go into one message. For example, DwellTime=0 and Samples=0 produce "The MCS
  // settings DwellTime, Samples in [MCSValues] are outside their ranges ...".
  if (!unusable.empty()) {
    std::string names;
    for (const auto& key : unusable)
      names += (names.empty() ? "" : ", ") + key;
    read.Messages.push_back("The MCS settings " + names + " in [" + kMcsSection +
                            "] are outside their ranges (dwell and response time 1 to 60 seconds, autosave 1 to "
                            "1000000000 seconds); their defaults are used.");
  }
  return read;
}

// Writes every field back. Each radio group is written as one boolean per option with only the
// chosen one true, which matches the first-set rule in ReadMcsSettings.
void WriteMcsSettings(core::TIniFile& ini, const TMcsSettings& s) {
  const auto* sec = kMcsSection;
  ini.WriteInteger(sec, "ChnLo", s.ChnLo);
  ini.WriteInteger(sec, "ChnHi", s.ChnHi);
  ini.WriteBool(sec, "UseRegion", s.UseRegion);
  ini.WriteInteger(sec, "DwellTime", s.DwellTime);
  ini.WriteBool(sec, "Scroll", s.Scroll);
  ini.WriteInteger(sec, "ScrollWidth", s.ScrollWidth);
  ini.WriteBool(sec, "AlarmEnabled", s.AlarmEnabled);
  ini.WriteInteger(sec, "AlarmPoint", s.AlarmPoint);
  ini.WriteBool(sec, "AutoRange", s.AutoRange);
  ini.WriteInteger(sec, "ScaleMax", s.ScaleMax);
  // A Range outside 0..4 would write every range key false; on the next read that yields the
  // default range.
  for (int k = 0; k < kRangeCount; ++k)
    ini.WriteBool(sec, kRangeKeys[static_cast<std::size_t>(k)], k == s.Range);
  ini.WriteBool(sec, "RatemeterCpm", s.RatemeterCpm);
  ini.WriteBool(sec, "RatemeterCps", !s.RatemeterCpm);
  ini.WriteString(sec, "YAxisLabel", s.YAxisLabel);
  ini.WriteString(sec, "MeterDisplay", s.MeterDisplay);
  ini.WriteFloat(sec, "MeterHiVal", s.MeterHiVal);
  for (std::size_t k = 0; k < kStyleKeys.size(); ++k)
    ini.WriteBool(sec, kStyleKeys[k], static_cast<int>(k) == static_cast<int>(s.TraceStyle));
  ini.WriteInteger(sec, "ResponseTime", s.ResponseTime);
  ini.WriteBool(sec, "DataDisplayCounts", s.DataUnit == TDataUnit::Counts);
  ini.WriteBool(sec, "DataDisplayCPM", s.DataUnit == TDataUnit::Cpm);
  ini.WriteBool(sec, "DataDisplayCPS", s.DataUnit == TDataUnit::Cps);
  ini.WriteInteger(sec, "Time", s.TimePreset);
  ini.WriteBool(sec, "TimeChecked", s.TimeChecked);
  ini.WriteBool(sec, "LowActivitySampleChecked", s.LowActivity);
  ini.WriteBool(sec, "SaveLowAct", s.SaveLowActOnly);
  ini.WriteBool(sec, "SaveBoth", !s.SaveLowActOnly);
  ini.WriteInteger(sec, "Samples", s.AutosaveSeconds);
  ini.WriteBool(sec, "Autosave", s.Autosave);
  ini.WriteInteger(sec, "ChartBackgroundColor", s.ChartBackgroundColor);
  ini.WriteInteger(sec, "ChartTraceColor", s.ChartTraceColor);
  ini.WriteInteger(sec, "ChartLabelsColor", s.ChartLabelsColor);
  ini.WriteBool(sec, "NewUserStatusbar", s.NewUserStatusbar);
}

} // namespace zelk::mcs
