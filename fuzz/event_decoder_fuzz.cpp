// Arbitrary analyser bytes, in both frame formats and split into reads at arbitrary places: decoding
// never reads outside its buffer, carries at most one partial frame, and accounts every event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "acquisition/event_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelk;
  if (size < 2)
    return 0;
  const auto format = data[0] & 1 ? acquisition::TEventFormat::TwoByte : acquisition::TEventFormat::ThreeByte;
  const std::size_t chunk = 1 + data[1] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  core::TMcaSlot slot;
  slot.Settings.DeadTimeCap = 1 + data[0] % 20;
  std::int64_t events = 0;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    events += acquisition::DecodeBytes(slot, bytes.substr(at, chunk), format).Events;
    if (slot.RxBuffer.size() > (format == acquisition::TEventFormat::ThreeByte ? 2u : 1u))
      std::abort();
  }
  std::int64_t pending = 0;
  for (auto v : slot.Pending)
    pending += v;
  // Every event is counted once; its weight is at most its pulse count, which is at most 15.
  if (events != slot.EventsTotal || pending != slot.WeightedTotal || slot.WeightedTotal > slot.PulsesTotal ||
      slot.PulsesTotal > 15 * slot.EventsTotal)
    std::abort();
  return 0;
}
