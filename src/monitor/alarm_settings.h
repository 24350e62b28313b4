#pragma once
// The alarm settings of the "Alarm Settings" window and their [Alarms] section of the settings file.
#include <array>
#include <string>

#include "core/ini_file.h"

namespace zelk::monitor {

inline constexpr int kGrossAlarms = 5;
inline constexpr int kDeltaAlarms = 5;
// Alarm rows as the outputs name them: 1..5 gross alarms 1..5, 6..10 delta alarms 1..5.
inline constexpr int kAlarmRows = kGrossAlarms + kDeltaAlarms;
inline constexpr int kAlarmOutputs = 2;
inline constexpr int kMinDeltaSec = 2;
inline constexpr int kMaxDeltaSec = 8;
inline constexpr double kMaxDeltaCpm = 999999999;
inline constexpr char kAlarmsSection[] = "Alarms";

struct TAlarmSettings {
  bool MasterEnable = false;                                        // "Enable Alarms"
  int ResponseUpdates = 4;                                          // "Response Time": 2, 4 or 8 updates
  bool AlarmBoth = true;                                            // "Visual and Audible Alarms", else visual only
  std::array<bool, kGrossAlarms> GrossEnable{true, false, false, false, false};
  std::array<bool, kDeltaAlarms> DeltaEnable{true, false, false, false, false};
  std::array<long long, kGrossAlarms> GrossCpm{10000, 10000, 10000, 10000, 10000}; // > 0
  std::array<double, kDeltaAlarms> DeltaCpm{5000, 5000, 5000, 5000, 5000};         // 1 .. 999999999
  std::array<int, kDeltaAlarms> DeltaSec{5, 5, 5, 5, 5};                           // N, 2 .. 8 updates
  std::array<bool, kAlarmOutputs> OutputInUse{false, false}; // "Attach to external alarm"
  std::array<int, kAlarmOutputs> OutputRow{1, 2};            // the alarm row (1..10) driving each output
  // Not persisted: each alarm row's entry of the ROI list ("Overall" = 0, then the ROIs of the loaded set).
  std::array<int, kAlarmRows> RoiChoice{};

  bool operator==(const TAlarmSettings&) const = default;
};

// The text of a threshold as its settings field shows it (the log's messages use it).
std::string GrossThresholdText(const TAlarmSettings& settings, int k); // k = 1..5
std::string DeltaThresholdText(const TAlarmSettings& settings, int k);

struct TAlarmSettingsRead {
  TAlarmSettings Settings;
  // Values that could not be used took their defaults (a set of radio keys with none set took its default,
  // several set took the first); the message names the keys. Empty when every value was usable.
  std::string Message;
};
// Missing keys take their defaults silently.
TAlarmSettingsRead ReadAlarmSettings(const core::TIniFile& ini);
void WriteAlarmSettings(core::TIniFile& ini, const TAlarmSettings& settings);

} // namespace zelk::monitor
