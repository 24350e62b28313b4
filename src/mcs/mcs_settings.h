#pragma once
// The settings of the multichannel scaling window: the [MCSValues] section of the settings file, read when
// the window is made and written when it closes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/ini_file.h"

namespace zelk::mcs {

inline constexpr const char* kMcsSection = "MCSValues";

// What the trace's vertical axis shows ("Display Data as:").
enum class TDataUnit { Counts, Cpm, Cps };
// How the trace is drawn; the first style set in the file, in this order, is applied.
enum class TTraceStyle { Line, LineWithPoints, Bars, Points, Area };

// The ratemeter's range multipliers x1 .. x10000.
inline constexpr int kRangeCount = 5;
long long RangeMultiplier(int range); // 1, 10, 100, 1000, 10000

struct TMcsSettings {
  int ChnLo = 0;
  int ChnHi = 4095;
  bool UseRegion = false;
  int DwellTime = 1; // 1..60 s per plotted point
  bool Scroll = true;
  int ScrollWidth = 25; // 3..200000 s
  bool AlarmEnabled = false;
  long long AlarmPoint = 1000000; // 0..999999999, in the meter's unit
  bool AutoRange = true;
  long long ScaleMax = 500; // 10..1000000, the meter's maximum at x1
  int Range = 2;            // 0..4: x1 .. x10000
  bool RatemeterCpm = true; // else cps
  std::string YAxisLabel = "cpm";
  std::string MeterDisplay = " cpm";
  double MeterHiVal = 500000;
  TTraceStyle TraceStyle = TTraceStyle::LineWithPoints;
  int ResponseTime = 4; // 1..60 s averaged by the meter
  TDataUnit DataUnit = TDataUnit::Counts;
  long long TimePreset = 60; // s, >= 1
  bool TimeChecked = false;
  bool LowActivity = false;          // "Low Activity Sample"
  bool SaveLowActOnly = true;        // autosave "Just Low Activity data" (false: "Both")
  long long AutosaveSeconds = 60000; // "Autosa&ve Every", 1..1000000000 s
  bool Autosave = false;
  std::uint32_t ChartBackgroundColor = 0x000000; // 0x00BBGGRR
  std::uint32_t ChartTraceColor = 0x0000FF;
  std::uint32_t ChartLabelsColor = 0xFFFFFF;
  bool NewUserStatusbar = true; // the long-hint bar, written on close
  bool operator==(const TMcsSettings&) const = default;
};

struct TMcsSettingsRead {
  TMcsSettings Settings;
  // One message naming the keys whose values could not be used (their defaults were taken); empty if none.
  std::vector<std::string> Messages;
};

// Keys are matched without regard to case. A dwell or response time outside 1..60 and an autosave interval
// outside 1..1000000000 (each would divide by zero or overflow) take their defaults, named in the message;
// the other numbers are limited to the bounds of their fields.
TMcsSettingsRead ReadMcsSettings(const core::TIniFile& ini);
void WriteMcsSettings(core::TIniFile& ini, const TMcsSettings& settings);

} // namespace zelk::mcs
