#include "platform/qt/qt_timer.h"

namespace zelk::platform {

QtTimer::QtTimer() {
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
  QTimer::singleShot(delayMs < 0 ? 0 : delayMs, &context_, std::move(work));
}

}  // namespace zelk::platform
