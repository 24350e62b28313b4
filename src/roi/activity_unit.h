#pragma once
// The units in which an activity is entered and reported. Activities are computed in dpm
// (disintegrations per minute) and converted only for entry and display; the index is the one stored in
// ROI efficiency files.
#include <array>
#include <string_view>

namespace zelk::roi {

enum class TActivityUnit { Dpm = 0, PCi, MicroCi, MCi, Bq, KBq, MBq, GBq };
inline constexpr int kActivityUnitCount = 8;

struct TActivityUnitInfo {
  std::string_view Text;  // "dpm", "pCi", "µCi" (UTF-8), ...
  double DpmFactor;       // dpm per unit
};

inline constexpr std::array<TActivityUnitInfo, kActivityUnitCount> kActivityUnits{{
    {"dpm", 1.0},
    {"pCi", 2.22},
    {"\u00b5Ci", 2.22e6},
    {"mCi", 2.22e9},
    {"Bq", 60.0},
    {"kBq", 6.0e4},
    {"MBq", 6.0e7},
    {"GBq", 6.0e10},
}};

inline constexpr const TActivityUnitInfo& ActivityUnitInfo(TActivityUnit unit) {
  return kActivityUnits[static_cast<int>(unit)];
}
// The unit of a stored index; nothing for an index outside 0..7.
inline constexpr bool ActivityUnitIndexValid(int index) { return index >= 0 && index < kActivityUnitCount; }

} // namespace zelk::roi
