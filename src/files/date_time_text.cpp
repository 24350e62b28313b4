/*
 * Formats a time point as local calendar text through localtime_r and strftime; when strftime
 * fails, n is 0 and the result is empty.
 */
#include "files/date_time_text.h"

#include <ctime>

namespace zelk::files {

std::string LocalDateTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

} // namespace zelk::files
