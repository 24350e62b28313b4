#pragma once
// The date-time text that files carry: local time as "yyyy-mm-dd hh:nn:ss".
#include <chrono>
#include <string>

namespace zelk::files {

std::string LocalDateTimeText(std::chrono::system_clock::time_point time);

} // namespace zelk::files
