#pragma once
// A serial link that behaves like an analyser at the byte level: it answers the commands written to it,
// consumes their parameter bytes, and records every byte written with the fake clock's time. A reply
// becomes readable a few milliseconds of the fake clock after the command that asked for it, so a
// sequence only sees it after its own pause; ReplyDelayMs models a slow analyser.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/serial_link.h"
#include "support/fakes.h"

namespace zelk::testing {

// What the box behind one device does.
struct TFakeBox {
  bool Silent = false;     // answers nothing
  bool Garbage = false;    // answers every question with junk bytes
  bool RefuseOpen = false; // the device cannot be opened
  std::string Unanswered;  // commands it ignores ("f", "%", "2", "t", "@", "Q" ...)
  int ReplyDelayMs = 20;   // from the command to its reply being readable
  std::string Identity = "ZELK2";
  std::string Serial = "200001";
  std::string Firmware = "1.08";
  bool NegativeSupply = false;
  std::uint16_t HvUnit = 2000;
  std::uint16_t StatusWord = 550;
  std::uint16_t SetPointWord = 0; // the last word after "V"; answered to "t"
  std::string SpectrumFrame;      // answered to "Q"
};

class FakeAnalyser final : public platform::SerialLink {
public:
  explicit FakeAnalyser(const FakeClock& clock) : clock_(clock) {}

  TFakeBox box;                          // the box behind any device not listed below
  std::map<std::string, TFakeBox> boxes; // boxes by device path
  int failWritesAfter = -1;              // accept this many bytes, then every write fails (-1: never)
  bool vanished = false;                 // the box is gone: nothing readable, every write fails, Lost()

  struct Written {
    unsigned char byte;
    long long atMs;
  };
  std::vector<Written> written;
  std::vector<std::string> opened; // every device opened, in order

  // Everything written, as one string; and as "56 80 00" hex.
  std::string WrittenBytes() const;
  std::string WrittenHex() const;
  static std::string Hex(std::string_view bytes);
  // Every byte written with its time on the fake clock: "56@1000 80@2060 00@2160".
  std::string Timeline() const;
  // The box of the device currently (or last) open.
  TFakeBox& Current() { return BoxFor(device_); }

  Status Open(const std::string& device, int baud) override;
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  std::string Device() const override { return device_; }
  Status SetBaudRate(int baud) override;
  Status Write(std::string_view bytes) override;
  std::size_t BytesAvailable() override;
  std::string Read(std::size_t maxBytes = static_cast<std::size_t>(-1)) override;
  void DiscardInput() override;
  bool Lost() override { return open_ && vanished; }

  int baud = 0;

  // Event frames the box sends while it acquires: readable at once.
  void Stream(std::string_view bytes) {
    for (const char c : bytes)
      outgoing_.emplace_back(clock_.SteadyMs(), c);
  }

private:
  TFakeBox& BoxFor(const std::string& device);
  void Receive(unsigned char byte);
  void Reply(std::string bytes);
  void Answer(char command);

  const FakeClock& clock_;
  bool open_ = false;
  bool acquiring_ = false; // between "G" and "R"
  std::string device_;
  char command_ = 0; // command whose parameter bytes are being received
  std::string args_;
  std::size_t argsWanted_ = 0;
  std::deque<std::pair<long long, char>> outgoing_; // (readable from, byte)
};

} // namespace zelk::testing
