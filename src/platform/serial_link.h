#pragma once
// One serial port to an analyser. The program uses a Qt SerialPort link; tests use a fake that
// answers like an analyser, or a real pseudo-terminal to the simulator.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::platform {

class SerialLink {
public:
  virtual ~SerialLink() = default;

  // Opens the device at the given baud rate, 8 data bits, no parity, one stop bit, no flow control,
  // DTR and RTS inactive (a device that refuses DTR/RTS changes, such as a pseudo-terminal, still opens).
  virtual Status Open(const std::string& device, int baud) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual std::string Device() const = 0;
  virtual Status SetBaudRate(int baud) = 0;

  // Writes all bytes before returning (writes are synchronous).
  virtual Status Write(std::string_view bytes) = 0;
  // Bytes received and not yet read; takes in what the device has delivered, never blocks.
  virtual std::size_t BytesAvailable() = 0;
  // Up to maxBytes of what has been received (all of it by default); never blocks.
  virtual std::string Read(std::size_t maxBytes = static_cast<std::size_t>(-1)) = 0;
  // Drops everything received so far.
  virtual void DiscardInput() = 0;
  // The device is gone: it was unplugged, switched off or its line hung up (reads or writes fail at the
  // system level, or a write could not leave within a second). Stays true until the link is opened again.
  virtual bool Lost() { return false; }
};

}  // namespace zelk::platform
