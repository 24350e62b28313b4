#pragma once
// The event loop's timers and posted work for the logic: QTimer behind the platform interfaces.
#include <QObject>
#include <QTimer>

#include "platform/timer.h"

namespace zelk::platform {

class QtTimer final : public Timer {
public:
  QtTimer();
  void SetHandler(std::function<void()> handler) override;
  void Start(int intervalMs) override;
  void Stop() override;
  bool Active() const override;

private:
  QTimer timer_;
  std::function<void()> handler_;
};

// Posted work runs on the event loop of the thread that posts it, in order of its due time.
class QtEventQueue final : public EventQueue {
public:
  void Post(std::function<void()> work, int delayMs = 0) override;

private:
  QObject context_;
};

}  // namespace zelk::platform
