// The battery table: rows from status frames and from the status poll, and the saved file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "acquisition/battery_table.h"

namespace zelk::acquisition {
namespace {

TEST(BatteryTableTest, RowsAndTheirFile) {
  TBatteryTable table;
  // A raw reading of 500 on a 1024 scale of 12 V gives 5.859 V, shown as "5.86"; the rate 123456.7
  // is rounded and grouped as "123,457", and a poll reading has no rate, so it shows "-1".
  table.AddReading("2026-12-12 10:00:00", 500 / 1024.0 * 12, 123456.7);
  table.AddPollReading("2026-12-12 10:00:30", 6.449);
  ASSERT_EQ(table.Rows().size(), 2u);
  EXPECT_EQ(table.Rows()[0].Volts, "5.86");
  EXPECT_EQ(table.Rows()[0].Rate, "123,457");
  EXPECT_EQ(table.Rows()[1].Volts, "6.45");
  EXPECT_EQ(table.Rows()[1].Rate, "-1");

  // The process id in the name keeps concurrent test runs from sharing the file.
  const auto path = std::filesystem::temp_directory_path() / ("battery_" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(table.Save(path));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Rows end in CRLF with comma-separated fields; the rate that contains a comma is quoted.
  EXPECT_EQ(text.str(), "2026-12-12 10:00:00,5.86,\"123,457\"\r\n2026-12-12 10:00:30,6.45,-1\r\n");
  std::filesystem::remove(path);
  table.Clear();
  EXPECT_TRUE(table.Rows().empty());
}

} // namespace
} // namespace zelk::acquisition
