#pragma once
// Decoding the event stream of an analyser: the three-byte framed format (FF J K) and the two-byte
// format, resynchronisation on bytes out of frame, the carry-over of a partial frame to the next read,
// and the accounting of each event into the slot's pending counts and totals.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "platform/result.h"
#include "platform/serial_link.h"

namespace zelk::acquisition {

enum class TEventFormat { ThreeByte, TwoByte };

// What one decoding pass found, besides what it added to the slot.
struct TDecodePass {
  std::size_t Bytes = 0; // bytes received in this pass
  std::int64_t Events = 0;
  std::int64_t Pulses = 0;
  std::int64_t Errors = 0;   // bytes skipped out of frame (not counting the first two of a buffer)
  int StatusFrames = 0;      // battery readings received (three-byte format)
  bool BatteryShown = false; // the last reading was confirmed and above 426: BatteryVolts changed
  bool StatusUnconfirmed = false; // the last status frame disagreed with the one before: ask again
};

// The channel of every event of slot 1 while list mode runs; null when it does not.
using TListModeChannels = std::vector<std::uint16_t>;

// Writes the channels of a list-mode record as a text file, one decimal channel per line.
Status WriteListModeFile(const TListModeChannels& channels, const std::filesystem::path& path);

// Decodes slot.RxBuffer followed by the new bytes. Events go into Pending, the totals and the
// per-update counters of the slot; a status frame sets BatteryRaw (and BatteryVolts above 426).
// The bytes the pass could not consume (at most two, or one in the two-byte format) stay in RxBuffer.
TDecodePass DecodeBytes(core::TMcaSlot& slot, std::string_view bytes, TEventFormat format,
                        TListModeChannels* listMode = nullptr);

// Reads everything the port has buffered (never blocks) and decodes it.
TDecodePass DecodeTick(core::TMcaSlot& slot, platform::SerialLink& link, TEventFormat format,
                       TListModeChannels* listMode = nullptr);

} // namespace zelk::acquisition
