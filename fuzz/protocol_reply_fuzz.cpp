// Arbitrary analyser replies through every read of the protocol. The input is the byte stream the
// analyser sends: each paced wait lets the next chunk of it arrive (its length from a control byte), so
// replies come whole, in pieces, late, doubled or not at all. Properties checked:
// - every sequence ends, and its waits stay within the reply time limit plus its own fixed pauses
//   (the clock moves on each wait, so a loop without a bound shows as a long run, not a hang);
// - what is accepted is well formed: a serial number "2" + five digits, an HV unit above 0, volts text
//   exactly when a status word is shown, a frame of the right head;
// - the search over three ports ends with the link open on the port found, or closed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device/analyser_discovery.h"
#include "device/analyser_protocol.h"

namespace {

using namespace zelk;
using namespace zelk::device;

constexpr int kLimitMs = 2000;
// The longest fixed pauses of one sequence around its loops (identification with battery, polarity and unit).
constexpr long long kFixedMs = 4000;

class Clock final : public platform::Clock {
public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::time_point{} + std::chrono::milliseconds(ms);
  }
  long long SteadyMs() const override { return ms; }
  long long ms = 0;
};

// The analyser's side: what it sends is taken from the input, one chunk per wait.
class ReplyLink final : public platform::SerialLink {
public:
  explicit ReplyLink(std::string_view input) : input_(input) {}

  void Deliver() {
    if (input_.empty())
      return;
    const auto control = static_cast<unsigned char>(input_.front());
    input_.remove_prefix(1);
    // Mostly short pieces; now and then a long run, so that a whole spectrum frame can arrive.
    const std::size_t length = control < 0xF0 ? control % 24 : static_cast<std::size_t>(control - 0xEF) * 1600;
    const std::size_t n = std::min(length, input_.size());
    received_.append(input_.substr(0, n));
    input_.remove_prefix(n);
  }

  Status Open(const std::string& device, int) override {
    Deliver(); // the port's first chunk may decide that it cannot be opened
    if (!received_.empty() && received_.back() == '!')
      return Status::Failure("cannot open " + device);
    device_ = device;
    open_ = true;
    return Status::Success();
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  std::string Device() const override { return device_; }
  Status SetBaudRate(int) override { return Status::Success(); }
  Status Write(std::string_view bytes) override {
    if (!open_)
      return Status::Failure("not open");
    written_ += bytes.size();
    return Status::Success();
  }
  std::size_t BytesAvailable() override { return received_.size(); }
  std::string Read(std::size_t maxBytes) override {
    const std::string out = received_.substr(0, std::min(maxBytes, received_.size()));
    received_.erase(0, out.size());
    return out;
  }
  void DiscardInput() override { received_.clear(); }

private:
  std::string_view input_;
  std::string received_;
  std::string device_;
  bool open_ = false;
  std::size_t written_ = 0;
};

class Pacer final : public platform::Pacer {
public:
  Pacer(Clock& clock, ReplyLink& link) : clock_(clock), link_(link) {}
  void Wait(int ms) override {
    clock_.ms += std::max(1, ms);
    ++waits;
    link_.Deliver();
  }
  long long waits = 0;

private:
  Clock& clock_;
  ReplyLink& link_;
};

// Runs one sequence and checks that it stayed within its time bound.
template <typename F> void Bounded(Clock& clock, Pacer& pacer, long long extraMs, F&& sequence) {
  const long long start = clock.ms;
  const long long startWaits = pacer.waits;
  sequence();
  if (clock.ms - start > kLimitMs + kFixedMs + extraMs)
    std::abort();
  if (pacer.waits - startWaits > 2000)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2)
    return 0;
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  // Whole input as a spectrum frame, and with a good head.
  if (auto frame = ParseSpectrumFrame(input); frame && input.substr(0, 4) != "SPEC")
    std::abort();

  Clock clock;
  ReplyLink link(input);
  Pacer pacer(clock, link);
  platform::BusyFlag busy;
  TLinkContext ctx{link, pacer, clock, busy};
  ctx.RadNet = (flags & 1) != 0;
  ctx.ReplyTimeLimitMs = kLimitMs;
  if (!link.Open("/dev/fuzz", kNormalBaud))
    return 0;

  const TProbeKind kinds[] = {TProbeKind::StartupSearch, TProbeKind::StartupChosenPort, TProbeKind::CommandLinePort,
                              TProbeKind::OpenSlotSearch, TProbeKind::SecondSearch};
  Bounded(clock, pacer, 0, [&] { (void)ProbeAnalyser(ctx, kinds[(flags >> 1) % 5]); });

  TIdentifyOptions options;
  options.ReadBattery = (flags & 0x10) != 0;
  options.QueryHvSupply = (flags & 0x20) == 0;
  Bounded(clock, pacer, 2 * kLimitMs, [&] { // two loops: serial number and firmware
    if (auto id = ReadIdentity(ctx, options)) {
      const TAnalyserIdentity& v = id.Value();
      if (!(IsValidSerialNumber(v.SerialNumber) || (ctx.RadNet && v.SerialNumber == "RadNet")))
        std::abort();
      if (v.HvUnit <= 0 || (!v.HvUnitAnswered && v.HvUnit != core::kDefaultHvUnit))
        std::abort();
      if (v.FirmwareVersion.empty())
        std::abort();
      core::TMcaSlot slot;
      ApplyIdentity(slot, v);
    }
  });

  for (int slotIndex : {1, 2}) {
    Bounded(clock, pacer, 0, [&] {
      if (auto reading = PollStatus(ctx, slotIndex)) {
        const TStatusReading& r = reading.Value();
        if (r.Shown != !r.VoltsText.empty())
          std::abort();
        if (r.Shown && r.Word <= (slotIndex == 2 ? 426 : 200))
          std::abort();
      }
    });
  }
  Bounded(clock, pacer, 0, [&] { (void)ReadHvPolarity(ctx); });
  Bounded(clock, pacer, 0, [&] {
    if (auto unit = ReadHvUnit(ctx); unit && unit.Value() <= 0)
      std::abort();
  });
  Bounded(clock, pacer, 0, [&] { (void)ReadBackHv(ctx); });
  Bounded(clock, pacer, 0, [&] { (void)FirmwareRevisionText(ctx, false); });
  Bounded(clock, pacer, 0, [&] { (void)ReadSerialNumberOnce(ctx, false); });
  Bounded(clock, pacer, 0, [&] { (void)ServiceRead(ctx); });
  Bounded(clock, pacer, 0, [&] { (void)SetPdaMode(ctx, false); });
  Bounded(clock, pacer, 0, [&] {
    if (auto frame = DownloadSpectrum(ctx); frame && frame.Value().Counts.size() != core::kMaxChannels)
      std::abort();
  });

  // The search: three ports, each fed from what is left of the input.
  const std::vector<TPortEntry> ports = {{1, "COM1", "/dev/fuzz1", TPortSource::Link},
                                         {2, "COM2", "/dev/fuzz2", TPortSource::Link},
                                         {3, "COM3", "/dev/fuzz3", TPortSource::System}};
  TFindRequest request;
  request.Kind = kinds[(flags >> 4) % 5];
  request.SearchTimeLimitMs = 3 * kLimitMs;
  Bounded(clock, pacer, 3 * kLimitMs, [&] {
    auto found = FindAnalyser(ctx, ports, request);
    if (static_cast<bool>(found) != link.IsOpen())
      std::abort();
    if (found && link.Device() != found.Value().Device.string())
      std::abort();
  });
  return 0;
}
