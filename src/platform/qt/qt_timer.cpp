#include "platform/qt/qt_timer.h"

namespace zelk::platform {

QtTimer::QtTimer() {
  // The acquisition clock adds up the time between ticks and ends an acquisition at its preset on a tick: a
  // coarse timer may fire each 1000 ms tick up to 5 % early or late, which made a 5 s preset count 4.8 s or
  // 5.2 s. A precise timer keeps every acquisition's counting time equal.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (handler_)
      handler_();
  });
}

void QtTimer::SetHandler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void QtTimer::Start(int intervalMs) {
  timer_.start(intervalMs);
}

void QtTimer::Stop() {
  timer_.stop();
}

bool QtTimer::Active() const {
  return timer_.isActive();
}

void QtEventQueue::Post(std::function<void()> work, int delayMs) {
  QTimer::singleShot(delayMs < 0 ? 0 : delayMs, Qt::PreciseTimer, &context_, std::move(work));
}

}  // namespace zelk::platform
