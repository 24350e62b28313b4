/*
 * Turns the bytes an analyser sends into events and status readings. DecodeBytes joins the bytes
 * carried from the last pass with the new ones. It then runs the list-mode or plain build of
 * Decode, which scans with the format's decoder into an Accumulator and commits the counts to the
 * slot once. Bytes the scan cannot consume stay in RxBuffer for the next pass. DecodeTick feeds it
 * from a serial link, and WriteListModeFile stores the recorded channels.
 */
#include "acquisition/event_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "files/atomic_file.h"

namespace zelk::acquisition {

namespace {

// Counts events in locals (the compiler can keep them in registers: the stores into Pending cannot
// alias them) and writes the slot's counters once per pass. With kListMode every channel is also
// recorded in order.
template <bool kListMode> struct Accumulator {
  std::int64_t* pending;
  std::int64_t cap;
  TListModeChannels* listMode;
  std::int64_t events = 0;
  std::int64_t pulses = 0;
  std::int64_t weight = 0;

  void Event(int pulseCount, int channel) {
    ++events;
    pulses += pulseCount;
    // The cap is at least 1 (see Decode), so an event with pulses weighs from 1 to cap: 5 pulses
    // with a cap of 3 add 3.
    const std::int64_t w = std::min<std::int64_t>(pulseCount, cap); // a frame with no pulse weighs 0
    weight += w;
    pending[channel] += w;
    if constexpr (kListMode)
      listMode->push_back(static_cast<std::uint16_t>(channel));
  }

  // The per-update counters are added to rather than set, so several passes between two display
  // updates build up until the update zeroes them.
  void Commit(core::TMcaSlot& slot, TDecodePass& pass) const {
    pass.Events = events;
    pass.Pulses = pulses;
    slot.EventsTotal += events;
    slot.PulsesTotal += pulses;
    slot.EventsThisUpdate += events;
    slot.PulsesThisUpdate += pulses;
    slot.WeightedTotal += weight;
    slot.WeightThisUpdate += weight;
  }
};

template <bool kListMode>
std::size_t DecodeThreeByte(const unsigned char* buf, std::size_t n, core::TMcaSlot& slot,
                            Accumulator<kListMode>& acc, TDecodePass& pass) {
  std::size_t i = 0;
  std::int64_t errors = 0;
  // A frame needs three bytes, so at most two trailing bytes are left unconsumed.
  while (i + 2 < n) {
    // A 0xFF starts a frame only when another 0xFF follows three bytes later, or when the frame
    // ends the buffer; otherwise the scan slides by one byte.
    const bool frameStart = buf[i] == 0xFF && (i + 3 >= n || buf[i + 3] == 0xFF);
    if (!frameStart) {
      // Skips at positions 0 and 1 of the buffer are not counted as errors.
      if (i >= 2)
        ++errors;
      ++i;
      continue;
    }
    const unsigned j = buf[i + 1];
    const unsigned k = buf[i + 2];
    // A J byte with any of its top six bits set is an event: FF 23 45 gives 0x23 >> 4 = 2 pulses
    // and channel (0x3 << 8) | 0x45 = 837. Otherwise J and K form a 10-bit status value.
    if ((j >> 2) != 0) {
      acc.Event(static_cast<int>(j >> 4), static_cast<int>(((j & 0x0F) << 8) | k));
    } else {
      const int value = static_cast<int>((j << 8) | k);
      ++pass.StatusFrames;
      // Stray bytes of a noisy line can look like a status frame: a reading counts only when two frames
      // in a row agree (to 2 units, 23 mV); the decoder's caller asks again for an unconfirmed one.
      const bool agrees = slot.BatteryCandidate >= 0 && std::abs(value - slot.BatteryCandidate) <= 2;
      // The new value becomes the candidate even when it disagrees, so the next frame is compared
      // with it and not with an older reading.
      slot.BatteryCandidate = value;
      pass.StatusUnconfirmed = !agrees;
      if (agrees) {
        slot.BatteryRaw = value;
        pass.BatteryShown = value > 426;
        if (pass.BatteryShown)
          slot.BatteryVolts = core::BatteryVoltsFromRaw(value);
      }
    }
    i += 3;
  }
  pass.Errors += errors;
  return i;
}

template <bool kListMode>
std::size_t DecodeTwoByte(const unsigned char* buf, std::size_t n, Accumulator<kListMode>& acc, TDecodePass& pass) {
  std::size_t i = 0;
  std::int64_t errors = 0;
  while (i + 1 < n) {
    const unsigned b0 = buf[i];
    const unsigned b1 = buf[i + 1];
    // A pair is an event unless the first byte has its top bit clear and the second has it set.
    // For A1 05: ((0xA1 >> 5) & 3) + 1 = 2 pulses, channel (0x01 << 7) | 0x05 = 133.
    if (b0 >= 0x80 || b1 <= 0x7F) {
      acc.Event(static_cast<int>(((b0 >> 5) & 3) + 1), static_cast<int>(((b0 & 0x1F) << 7) | (b1 & 0x7F)));
      i += 2;
    } else {
      if (i >= 2)
        ++errors;
      ++i;
    }
  }
  pass.Errors += errors;
  return i;
}

template <bool kListMode>
std::size_t Decode(const unsigned char* data, std::size_t n, core::TMcaSlot& slot, TEventFormat format,
                   TListModeChannels* listMode, TDecodePass& pass) {
  // A DeadTimeCap below 1 is raised to 1 here.
  Accumulator<kListMode> acc{slot.Pending.data(), std::max(1, slot.Settings.DeadTimeCap), listMode};
  const std::size_t consumed = format == TEventFormat::ThreeByte ? DecodeThreeByte(data, n, slot, acc, pass)
                                                                 : DecodeTwoByte(data, n, acc, pass);
  acc.Commit(slot, pass);
  return consumed;
}

} // namespace

TDecodePass DecodeBytes(core::TMcaSlot& slot, std::string_view bytes, TEventFormat format,
                        TListModeChannels* listMode) {
  TDecodePass pass;
  pass.Bytes = bytes.size();
  std::string& rx = slot.RxBuffer;
  rx.append(bytes.data(), bytes.size()); // the buffer keeps its capacity from pass to pass
  const auto* data = reinterpret_cast<const unsigned char*>(rx.data());
  const std::size_t consumed = listMode ? Decode<true>(data, rx.size(), slot, format, listMode, pass)
                                        : Decode<false>(data, rx.size(), slot, format, listMode, pass);
  slot.ErrorCount += pass.Errors;
  // Only the consumed prefix is removed, so a partial frame stays at the front of the buffer.
  rx.erase(0, consumed);
  return pass;
}

Status WriteListModeFile(const TListModeChannels& channels, const std::filesystem::path& path) {
  std::string text;
  // Reserves five bytes per line, four digits and a newline, as a starting size.
  text.reserve(channels.size() * 5);
  for (const auto channel : channels)
    text += std::to_string(channel) + "\n";
  return files::WriteFileAtomically(path, text);
}

TDecodePass DecodeTick(core::TMcaSlot& slot, platform::SerialLink& link, TEventFormat format,
                       TListModeChannels* listMode) {
  // With nothing buffered the port is not read, but a pass still runs over the carried bytes and
  // commits its zero counts.
  if (link.BytesAvailable() == 0)
    return DecodeBytes(slot, {}, format, listMode);
  const std::string received = link.Read();
  return DecodeBytes(slot, received, format, listMode);
}

} // namespace zelk::acquisition
