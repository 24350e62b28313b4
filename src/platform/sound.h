#pragma once

namespace zelk::platform {

// The system beep, with a visible cue in the program.
class Sound {
public:
  virtual ~Sound() = default;
  virtual void Beep() = 0;
};

}  // namespace zelk::platform
