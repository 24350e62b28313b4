// Decoding speed: one second of the busiest analyser (50,000 bytes) in each frame format.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "acquisition/event_decoder.h"

namespace {

using zelk::acquisition::TEventFormat;

// The fixed seed 7 makes every run decode the same bytes. Channels run 0 to 4095 and pulses 1 to
// 4.
std::string Stream(TEventFormat format, std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  // The loop stops once fewer than three bytes of room remain, for both formats.
  while (bytes.size() + 3 <= size) {
    const int channel = static_cast<int>(random() % 4096);
    const int pulses = 1 + static_cast<int>(random() % 4);
    if (format == TEventFormat::ThreeByte) {
      // Channel 1000 (0x3E8) with 2 pulses gives 0xFF, 0x23, 0xE8. The pulses sit in the high
      // nibble, above the channel's top four bits.
      bytes += '\xFF';
      bytes += static_cast<char>(pulses << 4 | channel >> 8);
      bytes += static_cast<char>(channel & 0xFF);
    } else {
      // Only the first byte has its high bit set. Channel 1000 with 2 pulses gives 0x80|0x20|7 =
      // 0xA7, then 1000 & 0x7F = 0x68.
      bytes += static_cast<char>(0x80 | (pulses - 1) << 5 | channel >> 7);
      bytes += static_cast<char>(channel & 0x7F);
    }
  }
  return bytes;
}

void Decode(benchmark::State& state, TEventFormat format) {
  const std::string bytes = Stream(format, 50000);
  zelk::core::TMcaSlot slot;
  for (auto _ : state) {
    zelk::acquisition::DecodeBytes(slot, bytes, format);
    benchmark::DoNotOptimize(slot.Pending.data());
  }
  // This reports the throughput in bytes per second over all iterations.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeThreeByte50k(benchmark::State& state) {
  Decode(state, TEventFormat::ThreeByte);
}
void BM_DecodeTwoByte50k(benchmark::State& state) {
  Decode(state, TEventFormat::TwoByte);
}
BENCHMARK(BM_DecodeThreeByte50k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTwoByte50k)->Unit(benchmark::kMicrosecond);

} // namespace
