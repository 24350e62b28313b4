#pragma once
// What the multichannel scaling window is told by the controller: the run changed, show it again. The window
// reads the run, the settings and the texts from the controller; it computes nothing itself.
namespace zelk::workstation {

class TMcsView {
public:
  virtual ~TMcsView() = default;
  virtual void McsChanged() = 0;
};

} // namespace zelk::workstation
