#pragma once
#include <QSerialPort>
#include <string>
#include <vector>

#include "platform/serial_link.h"

namespace zelk::platform {

// A serial link over Qt SerialPort, used on the user-interface thread. Reads never block: what the
// device has delivered is taken in when asked.
class QtSerialLink final : public SerialLink {
public:
  Status Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override { return port_.isOpen(); }
  std::string Device() const override { return device_; }
  Status SetBaudRate(int baud) override;
  Status Write(std::string_view bytes) override;
  std::size_t BytesAvailable() override;
  std::string Read(std::size_t maxBytes) override;
  void DiscardInput() override;
  bool Lost() override;

private:
  void TakeIn();
  QSerialPort port_;
  bool lost_ = false;
  std::string device_;
};

// The serial ports the system reports, as device paths in its order.
std::vector<std::string> SystemSerialPorts();

}  // namespace zelk::platform
