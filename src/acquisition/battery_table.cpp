/*
 * Keeps battery readings as rows of text and saves them as a three-column grid file. Each Add call
 * appends one row in arrival order, and Table builds a new grid from all rows each time it is
 * called.
 */
#include "acquisition/battery_table.h"

#include "acquisition/acquisition_update.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::acquisition {

void TBatteryTable::AddReading(std::string dateTime, double volts, double countRateCpm) {
  std::string rate = RateText(countRateCpm);
  // RateText ends in the four characters " cpm", so this leaves only the number, such as "12,345".
  rate.erase(rate.size() - 4); // without " cpm"
  rows_.push_back({std::move(dateTime), files::FormatFixed(volts, 2), std::move(rate)});
}

void TBatteryTable::AddPollReading(std::string dateTime, double volts) {
  rows_.push_back({std::move(dateTime), files::FormatFixed(volts, 2), "-1"});
}

files::TextTable TBatteryTable::Table() const {
  files::TextTable table(3, 0);
  for (const auto& row : rows_)
    table.AppendRow({row.DateTime, row.Volts, row.Rate});
  return table;
}

Status TBatteryTable::Save(const std::filesystem::path& path) const {
  return files::WriteGridFile(path, Table());
}

} // namespace zelk::acquisition
