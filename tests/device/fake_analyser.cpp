/*
 * Acts as an analyser on a serial link, one byte at a time. Write records each byte with the
 * clock's time and hands it to Receive. Receive gathers any parameter bytes the command needs,
 * then either stores what they carry or passes the command to Answer. Answer changes the box state
 * or queues a reply through Reply. Each queued byte gets a time from which it is readable, and
 * Read, BytesAvailable and DiscardInput act only on bytes whose time has come. Each device path
 * picks its own TFakeBox, and the shared box serves any device not listed.
 */
#include "device/fake_analyser.h"

#include <algorithm>
#include <cstdio>

namespace zelk::testing {

namespace {

// Parameter bytes that follow each command.
std::size_t ArgumentCount(char command) {
  // Parameter bytes are never read as commands. For example, a 0x56 byte inside the "1" word is
  // only part of its value.
  switch (command) {
  case 'V':
  case '1':
    return 2;
  case 'T':
    return 3;
  case 'C':
  case 'I':
  case 'S':
  case 'M':
  case 'X':
  case 'F':
    return 1;
  case '#':
    return 6;
  default:
    return 0;
  }
}

// Big-endian: 2000, which is 0x07D0, gives the bytes 07 D0.
std::string Word(std::uint16_t w) {
  return {static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)};
}

// The only reply a Garbage box ever gives.
constexpr std::string_view kJunk = "\x8A?\x13zK\xFE";

} // namespace

std::string FakeAnalyser::Hex(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    // "XX " takes three characters plus the terminator, hence the four-byte buffer. The final
    // space is removed below, and empty input gives "".
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty())
    out.pop_back();
  return out;
}

std::string FakeAnalyser::WrittenBytes() const {
  std::string out;
  for (const auto& w : written)
    out += static_cast<char>(w.byte);
  return out;
}

std::string FakeAnalyser::WrittenHex() const {
  return Hex(WrittenBytes());
}

std::string FakeAnalyser::Timeline() const {
  std::string out;
  for (const auto& w : written) {
    if (!out.empty())
      out += ' ';
    // Absolute clock times, unlike the test fixture's timeline, which is measured from the first
    // 0x7A byte.
    out += Hex(std::string(1, static_cast<char>(w.byte))) + "@" + std::to_string(w.atMs);
  }
  return out;
}

TFakeBox& FakeAnalyser::BoxFor(const std::string& device) {
  const auto it = boxes.find(device);
  // Returns a reference, so changes made through Current persist in the map or in the default box.
  return it == boxes.end() ? box : it->second;
}

Status FakeAnalyser::Open(const std::string& device, int baudRate) {
  // Recorded before any check, so opened lists refused and repeated attempts too.
  opened.push_back(device);
  if (open_)
    return Status::Failure("already open");
  if (BoxFor(device).RefuseOpen)
    return Status::Failure("Cannot open " + device);
  device_ = device;
  baud = baudRate;
  open_ = true;
  // Each open starts a fresh command parse and drops replies still queued from the last device.
  command_ = 0;
  argsWanted_ = 0;
  outgoing_.clear();
  return Status::Success();
}

Status FakeAnalyser::SetBaudRate(int baudRate) {
  baud = baudRate;
  return Status::Success();
}

Status FakeAnalyser::Write(std::string_view bytes) {
  if (!open_)
    return Status::Failure("not open");
  if (vanished)
    return Status::Failure("Write to " + device_ + " failed: the device is gone");
  for (unsigned char b : bytes) {
    // The limit counts every byte recorded so far, across calls. The bytes of this call that came
    // before the limit stay recorded and answered.
    if (failWritesAfter >= 0 && static_cast<int>(written.size()) >= failWritesAfter) {
      return Status::Failure("Write error on " + device_);
    }
    written.push_back({b, clock_.SteadyMs()});
    Receive(b);
  }
  return Status::Success();
}

std::size_t FakeAnalyser::BytesAvailable() {
  if (vanished)
    return 0;
  const long long now = clock_.SteadyMs();
  return static_cast<std::size_t>(
      std::count_if(outgoing_.begin(), outgoing_.end(), [&](const auto& o) { return o.first <= now; }));
}

std::string FakeAnalyser::Read(std::size_t maxBytes) {
  std::string out;
  if (vanished)
    return out;
  const long long now = clock_.SteadyMs();
  // Reply keeps the reply times non-decreasing, so stopping at the first byte not yet due leaves
  // no due reply behind it.
  while (out.size() < maxBytes && !outgoing_.empty() && outgoing_.front().first <= now) {
    out += outgoing_.front().second;
    outgoing_.pop_front();
  }
  return out;
}

void FakeAnalyser::DiscardInput() {
  const long long now = clock_.SteadyMs();
  // Only bytes already due are dropped; replies still on their way stay queued.
  while (!outgoing_.empty() && outgoing_.front().first <= now)
    outgoing_.pop_front();
}

void FakeAnalyser::Reply(std::string bytes) {
  const TFakeBox& b = Current();
  if (b.Silent)
    return;
  if (b.Garbage)
    bytes = std::string(kJunk);
  // Replies leave in order: one asked later never overtakes an earlier one.
  long long at = clock_.SteadyMs() + b.ReplyDelayMs;
  if (!outgoing_.empty())
    at = std::max(at, outgoing_.back().first);
  for (char c : bytes)
    outgoing_.emplace_back(at, c);
}

void FakeAnalyser::Receive(unsigned char byte) {
  TFakeBox& b = Current();
  if (argsWanted_ > 0) {
    args_ += static_cast<char>(byte);
    if (--argsWanted_ > 0)
      return;
    const auto word = [&] {
      return static_cast<std::uint16_t>((static_cast<unsigned char>(args_[0]) << 8) |
                                        static_cast<unsigned char>(args_[1]));
    };
    // The words for "V" and "1" and the six "#" bytes replace box state. The parameters of the
    // other commands are consumed and ignored.
    if (command_ == 'V')
      b.SetPointWord = word();
    if (command_ == '1')
      b.HvUnit = word();
    if (command_ == '#')
      b.Serial = args_;
    command_ = 0;
    return;
  }
  const char c = static_cast<char>(byte);
  if (const std::size_t n = ArgumentCount(c); n > 0) {
    command_ = c;
    args_.clear();
    argsWanted_ = n;
    return;
  }
  // Commands listed in Unanswered get neither a reply nor a state change.
  if (b.Unanswered.find(c) != std::string::npos)
    return;
  Answer(c);
}

void FakeAnalyser::Answer(char command) {
  TFakeBox& b = Current();
  switch (command) {
  // "G", "R", "+" and "-" change box state without a reply.
  case 'G':
    acquiring_ = true;
    break;
  case 'R':
    acquiring_ = false;
    break;
  case 'U':
    Reply(b.Identity);
    break;
  case '@':
    Reply(b.Serial);
    break;
  case 'f':
    Reply(b.Firmware);
    break;
  case '%':
    Reply(b.NegativeSupply ? "-" : "+");
    break;
  case '+':
  case '-':
    b.NegativeSupply = command == '-';
    break;
  case '2':
    Reply(Word(b.HvUnit));
    break;
  case 'B':
    // While acquiring the word comes as a status frame in the event stream.
    Reply(acquiring_ ? "\xFF" + Word(b.StatusWord) : Word(b.StatusWord));
    break;
  case 't':
    Reply(Word(b.SetPointWord));
    break;
  case 'Q':
    Reply(b.SpectrumFrame);
    break;
  default:
    break; // commands without a reply
  }
}

} // namespace zelk::testing
