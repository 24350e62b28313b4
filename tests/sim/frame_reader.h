#pragma once
// A reference reader of the analyser's event stream, written from the frame description and kept
// apart from the simulator's writer, so the tests check one against the other.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace zelk::sim::test {

struct TDecoded {
  std::map<int, std::pair<uint64_t, uint64_t>> PerChannel; // channel -> events, pulse sum
  uint64_t Events = 0;
  uint64_t Pulses = 0;
  std::vector<int> StatusValues;
  uint64_t Skipped = 0;
  std::vector<int> PulseCounts; // S of every event, in order

  void Add(int channel, int pulses) {
    auto& entry = PerChannel[channel];
    entry.first += 1;
    entry.second += pulses;
    ++Events;
    Pulses += pulses;
    PulseCounts.push_back(pulses);
  }
};

// Three-byte frames FF J K: J >> 2 != 0 is an event (S = J >> 4, channel = (J & 0F) << 8 | K),
// otherwise a status value (J << 8) | K. A frame counts only when the next byte starts a frame too
// (or the stream ends); other bytes are skipped one at a time.
inline TDecoded DecodeThreeByte(std::string_view s) {
  TDecoded d;
  const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  size_t i = 0;
  while (i + 2 < s.size()) {
    const uint8_t next = i + 3 < s.size() ? at(i + 3) : 0xFF;
    if (at(i) == 0xFF && next == 0xFF) {
      const uint8_t j = at(i + 1), k = at(i + 2);
      if (j >> 2)
        d.Add((j & 0x0F) << 8 | k, j >> 4);
      else
        d.StatusValues.push_back(j << 8 | k);
      i += 3;
    } else {
      ++d.Skipped;
      ++i;
    }
  }
  d.Skipped += s.size() - i;
  return d;
}

// Two-byte frames: 1 (S-1:2) (channel 11..7 : 5), 0 (channel 6..0 : 7).
inline TDecoded DecodeTwoByte(std::string_view s) {
  TDecoded d;
  size_t i = 0;
  while (i + 1 < s.size()) {
    const auto b0 = static_cast<uint8_t>(s[i]), b1 = static_cast<uint8_t>(s[i + 1]);
    if (b0 >= 0x80 || b1 <= 0x7F) {
      d.Add((b0 & 0x1F) << 7 | (b1 & 0x7F), ((b0 >> 5) & 3) + 1);
      i += 2;
    } else {
      ++d.Skipped;
      ++i;
    }
  }
  d.Skipped += s.size() - i;
  return d;
}

} // namespace zelk::sim::test
