#pragma once
#include <functional>

namespace zelk::platform {

// A repeating timer of the event loop: the acquisition timer, the 30-second status poll. The owner sets
// the handler once; tests fire it by hand.
class Timer {
public:
  virtual ~Timer() = default;
  virtual void SetHandler(std::function<void()> handler) = 0;
  virtual void Start(int intervalMs) = 0;
  virtual void Stop() = 0;
  virtual bool Active() const = 0;
};

// Work run later on the event loop, after the current call has returned: a message that must not hold up
// a reply, a command that waits for a port to free.
class EventQueue {
public:
  virtual ~EventQueue() = default;
  virtual void Post(std::function<void()> work, int delayMs = 0) = 0;
};

}  // namespace zelk::platform
