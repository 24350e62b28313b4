#pragma once
#include <chrono>

namespace zelk::platform {

// Wall clock and a steady millisecond counter. Tests use a fake that moves only when told.
class Clock {
public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
  virtual long long SteadyMs() const = 0;
};

class SystemClock final : public Clock {
public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
  long long SteadyMs() const override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace zelk::platform
