/*
 * Reads and writes the [Alarms] section, with one boolean key per radio button of each group.
 * Reading starts from TAlarmSettings' defaults and keeps a default wherever a key is missing or
 * unusable. A local Reader collects the unusable keys' names into the one message returned with
 * the settings. Writing sets every key of every group.
 */
#include "monitor/alarm_settings.h"

#include <vector>

#include "files/number_format.h"

namespace zelk::monitor {

namespace {

std::string Numbered(const char* stem, int k) {
  return stem + std::to_string(k);
}

// The key of one radio button of an output's row group, e.g. output 0, row 4 gives "rdoAlarm0_4".
std::string OutputRowKey(int output, int row) {
  return "rdoAlarm" + std::to_string(output) + "_" + std::to_string(row);
}

// Passes each caller's fallback on to the file's reads and records the name of every key whose
// value could not be used, so Message can name them together.
class Reader {
public:
  explicit Reader(const core::TIniFile& ini) : ini_(ini) {}

  bool Bool(const std::string& key, bool fallback) {
    bool unreadable = false;
    const bool value = ini_.ReadBool(kAlarmsSection, key, fallback, &unreadable);
    if (unreadable)
      bad_.push_back(key);
    return value;
  }

  // A positive whole number; lo..hi when given.
  long long Integer(const std::string& key, long long fallback, long long lo, long long hi) {
    // A missing key returns the fallback without being recorded; only a present but unusable value
    // is named.
    if (!ini_.HasKey(kAlarmsSection, key))
      return fallback;
    bool unreadable = false;
    const long long value = ini_.ReadIntegerInRange(kAlarmsSection, key, fallback, lo, hi, &unreadable);
    if (unreadable)
      bad_.push_back(key);
    return value;
  }

  double Real(const std::string& key, double fallback) {
    if (!ini_.HasKey(kAlarmsSection, key))
      return fallback;
    bool unreadable = false;
    const double value = ini_.ReadFloat(kAlarmsSection, key, fallback, &unreadable);
    // !(value > 0) refuses NaN as well as zero and negatives; the key is named and the fallback
    // returned.
    if (unreadable || !(value > 0)) {
      bad_.push_back(key);
      return fallback;
    }
    return value;
  }

  // A group of radio keys: the index of the first one set; the default when none is present. None set, or
  // several, is named in the message (several: the first set is kept).
  int Radio(const std::vector<std::string>& keys, int fallback) {
    int first = -1;
    int set = 0;
    bool present = false;
    // Trace for the response keys with 4SecAlarmRT and 8SecAlarmRT both true: set becomes 2 and
    // first 1, so "2SecAlarmRT .. 8SecAlarmRT" is named and index 1 returned. Keys present but all
    // false leave first at -1 and return the fallback.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!ini_.HasKey(kAlarmsSection, keys[i]))
        continue;
      present = true;
      bool unreadable = false;
      const bool on = ini_.ReadBool(kAlarmsSection, keys[i], false, &unreadable);
      if (unreadable)
        bad_.push_back(keys[i]);
      if (on) {
        ++set;
        if (first < 0)
          first = static_cast<int>(i);
      }
    }
    // With no key of the group in the file nothing is named, matching the silent default for
    // missing keys.
    if (!present)
      return fallback;
    if (set != 1) {
      std::string group = keys.front() + " .. " + keys.back();
      bad_.push_back(group);
    }
    return first >= 0 ? first : fallback;
  }

  std::string Message() const {
    if (bad_.empty())
      return {};
    std::string names;
    for (const auto& key : bad_)
      names += (names.empty() ? "" : ", ") + key;
    return "These alarm settings in the settings file could not be used and take their defaults: " + names + ".";
  }

private:
  const core::TIniFile& ini_;
  std::vector<std::string> bad_;
};

} // namespace

std::string GrossThresholdText(const TAlarmSettings& settings, int k) {
  return std::to_string(settings.GrossCpm[static_cast<std::size_t>(k - 1)]);
}

std::string DeltaThresholdText(const TAlarmSettings& settings, int k) {
  return files::FormatShortest(settings.DeltaCpm[static_cast<std::size_t>(k - 1)]);
}

TAlarmSettingsRead ReadAlarmSettings(const core::TIniFile& ini) {
  // Every read passes the current member as its fallback, so a missing or unusable key leaves the
  // struct's default in place.
  TAlarmSettingsRead read;
  TAlarmSettings& s = read.Settings;
  Reader r(ini);
  s.MasterEnable = r.Bool("MasterEnable", s.MasterEnable);
  static constexpr int kResponse[] = {2, 4, 8};
  // The radio index picks 2, 4 or 8 updates. Fallback index 1 is 4 updates.
  s.ResponseUpdates = kResponse[r.Radio({"2SecAlarmRT", "4SecAlarmRT", "8SecAlarmRT"}, 1)];
  s.AlarmBoth = r.Radio({"AlarmBoth", "AlarmVisualOnly"}, 0) == 0;
  for (int k = 1; k <= kGrossAlarms; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    s.GrossEnable[i] = r.Bool(Numbered("GrossAlarm", k) + "Enable", s.GrossEnable[i]);
    s.DeltaEnable[i] = r.Bool(Numbered("DeltaAlarm", k) + "Enable", s.DeltaEnable[i]);
    s.GrossCpm[i] = r.Integer(Numbered("intedtGrossCpm", k), s.GrossCpm[i], 1, 2147483647);
    s.DeltaCpm[i] = r.Real(Numbered("fltedtDeltaPercent", k), s.DeltaCpm[i]);
    s.DeltaSec[i] = static_cast<int>(r.Integer(Numbered("intedtDeltaSec", k), s.DeltaSec[i], kMinDeltaSec, kMaxDeltaSec));
  }
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    s.OutputInUse[i] = r.Bool("chkAlarm" + std::to_string(o) + "Checked", false);
    std::vector<std::string> keys;
    for (int row = 1; row <= kAlarmRows; ++row)
      keys.push_back(OutputRowKey(o, row));
    // Radio indexes count from 0 and rows from 1. Output 1's default row 2 becomes fallback index
    // 1, and "rdoAlarm1_7" set returns index 6, row 7.
    s.OutputRow[i] = r.Radio(keys, s.OutputRow[i] - 1) + 1;
  }
  read.Message = r.Message();
  return read;
}

// A ResponseUpdates other than 2, 4 or 8, or an output row outside 1..10, writes its whole group
// false. The next read names that group as none set and takes the default.
void WriteAlarmSettings(core::TIniFile& ini, const TAlarmSettings& s) {
  ini.WriteBool(kAlarmsSection, "MasterEnable", s.MasterEnable);
  ini.WriteBool(kAlarmsSection, "2SecAlarmRT", s.ResponseUpdates == 2);
  ini.WriteBool(kAlarmsSection, "4SecAlarmRT", s.ResponseUpdates == 4);
  ini.WriteBool(kAlarmsSection, "8SecAlarmRT", s.ResponseUpdates == 8);
  ini.WriteBool(kAlarmsSection, "AlarmBoth", s.AlarmBoth);
  ini.WriteBool(kAlarmsSection, "AlarmVisualOnly", !s.AlarmBoth);
  for (int k = 1; k <= kGrossAlarms; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    ini.WriteBool(kAlarmsSection, Numbered("GrossAlarm", k) + "Enable", s.GrossEnable[i]);
    ini.WriteBool(kAlarmsSection, Numbered("DeltaAlarm", k) + "Enable", s.DeltaEnable[i]);
    ini.WriteInteger(kAlarmsSection, Numbered("intedtGrossCpm", k), s.GrossCpm[i]);
    ini.WriteFloat(kAlarmsSection, Numbered("fltedtDeltaPercent", k), s.DeltaCpm[i]);
    ini.WriteInteger(kAlarmsSection, Numbered("intedtDeltaSec", k), s.DeltaSec[i]);
  }
  for (int o = 0; o < kAlarmOutputs; ++o) {
    const auto i = static_cast<std::size_t>(o);
    ini.WriteBool(kAlarmsSection, "chkAlarm" + std::to_string(o) + "Checked", s.OutputInUse[i]);
    for (int row = 1; row <= kAlarmRows; ++row)
      ini.WriteBool(kAlarmsSection, OutputRowKey(o, row), s.OutputRow[i] == row);
  }
}

} // namespace zelk::monitor
