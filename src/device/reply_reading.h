#pragma once
// Reading an analyser's replies inside a sequence: paced polling bounded by the link's reply time limit,
// 16-bit words, and reply text made fit to show. Shared by the protocol and the opening sequences.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "device/analyser_protocol.h"
#include "device/protocol_encoding.h"

namespace zelk::device::replies {

// "1 second", "3 seconds" (rounded up) for a time limit in messages.
inline std::string Seconds(int ms) {
  const int s = (ms + 999) / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// Text from the analyser as it may be shown: printable ASCII kept, anything else as '?', bounded length.
inline std::string Printable(std::string_view bytes, std::size_t maxLength = 64) {
  std::string out;
  for (unsigned char c : bytes.substr(0, std::min(bytes.size(), maxLength)))
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// Without leading and trailing blanks and control characters.
inline std::string Trimmed(std::string_view text) {
  const auto isBlank = [](unsigned char c) { return c <= 0x20 || c == 0x7F; };
  while (!text.empty() && isBlank(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// A 16-bit word when two bytes are there.
inline std::optional<int> TryReadWord(TLinkContext& ctx) {
  if (ctx.Link.BytesAvailable() < 2)
    return std::nullopt;
  const std::string two = ctx.Link.Read(2);
  if (two.size() < 2)
    return std::nullopt;
  return Word16FromBytes(static_cast<unsigned char>(two[0]), static_cast<unsigned char>(two[1]));
}

// Calls step() every intervalMs until it returns true, at most for the context's time limit (on the clock,
// and by count so that a clock that does not move cannot keep the loop alive).
template <typename Step> bool PollWithLimit(TLinkContext& ctx, int intervalMs, Step&& step) {
  const int limit = std::max(0, ctx.ReplyTimeLimitMs);
  const long long deadline = ctx.Clock.SteadyMs() + limit;
  const int maxRounds = limit / std::max(1, intervalMs) + 1;
  for (int round = 0; round < maxRounds; ++round) {
    ctx.Pacer.Wait(intervalMs);
    if (step())
      return true;
    if (!ctx.Link.IsOpen() || ctx.Clock.SteadyMs() >= deadline)
      break;
  }
  return false;
}

} // namespace zelk::device::replies
