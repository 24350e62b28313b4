#pragma once

namespace zelk::platform {

// A paced wait between hardware commands. In the program the wait keeps windows responsive
// (a nested event loop); in tests it advances a fake clock.
class Pacer {
public:
  virtual ~Pacer() = default;
  virtual void Wait(int ms) = 0;
};

// Held by every hardware sequence for its whole length, so that a timer, a button or an external
// command arriving during one of its waits cannot start a second sequence on the same port.
class BusyFlag {
public:
  bool Busy() const { return depth_ > 0; }

private:
  friend class BusyGuard;
  int depth_ = 0;
};

class BusyGuard {
public:
  // Acquired() is false when the flag was already held: the caller must refuse or defer its sequence.
  explicit BusyGuard(BusyFlag& flag) : flag_(flag), acquired_(flag.depth_ == 0) {
    if (acquired_) ++flag_.depth_;
  }
  ~BusyGuard() {
    if (acquired_) --flag_.depth_;
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool Acquired() const { return acquired_; }

private:
  BusyFlag& flag_;
  bool acquired_;
};

}  // namespace zelk::platform
