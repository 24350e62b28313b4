#pragma once
// The battery table of MCA #1: while "Track Batt Volts" is checked, every battery reading shown adds a
// row of date and time, the voltage with two decimals and the count rate (an integer with thousands
// separators, or -1 for a reading of the status poll outside an acquisition).
#include <filesystem>
#include <string>
#include <vector>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::acquisition {

inline constexpr const char* kClearBatteryQuestion =
    "This will wipe out all the accumulated battery voltage data!  Continue?";

struct TBatteryRow {
  std::string DateTime;
  std::string Volts; // "6.45"
  std::string Rate;  // "12,345" or "-1"
};

class TBatteryTable {
public:
  // A reading of a status frame during an acquisition, with slot 1's count rate.
  void AddReading(std::string dateTime, double volts, double countRateCpm);
  // A reading of the 30-second status poll: the rate column holds -1.
  void AddPollReading(std::string dateTime, double volts);
  const std::vector<TBatteryRow>& Rows() const { return rows_; }
  void Clear() { rows_.clear(); }
  // The rows as a grid file table (date-time, volts, rate).
  files::TextTable Table() const;
  Status Save(const std::filesystem::path& path) const;

private:
  std::vector<TBatteryRow> rows_;
};

} // namespace zelk::acquisition
