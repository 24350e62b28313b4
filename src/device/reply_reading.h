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

// The longest an analyser's answer may take to arrive: serial adapters over USB or radio add hundreds of
// milliseconds to the analyser's own 200 ms. Every read that waits for a particular answer waits this long
// before it gives up.
inline constexpr int kReplyLatencyMs = 1000;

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

// The serial number in what an analyser sent after "@": "2" and five digits, found past identity replies
// ("ZELK2") that came late and stray bytes of a noisy line; nothing while none is complete.
inline std::string WithoutIdentityReplies(std::string_view received) {
  std::string text(received);
  for (auto at = text.find(kIdentityReply); at != std::string::npos; at = text.find(kIdentityReply))
    text.erase(at, kIdentityReply.size());
  return text;
}
inline std::optional<std::string> SerialNumberIn(std::string_view received) {
  const std::string text = WithoutIdentityReplies(received);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t p = 0; p + 6 <= text.size(); ++p) {
    if (text[p] != '2')
      continue;
    if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(p) + 1, text.begin() + static_cast<std::ptrdiff_t>(p) + 6,
                    digit))
      return text.substr(p, 6);
  }
  return std::nullopt;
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

// After a question's fixed pause: what has come, and on a slow line what comes on within the latency bound
// (counted from askedAtMs), read every 50 ms until complete(text) holds.
template <typename Complete>
std::string ReadLateReply(TLinkContext& ctx, long long askedAtMs, Complete&& complete, std::size_t maxBytes = 4096) {
  std::string text = ctx.Link.Read(maxBytes);
  for (int round = 0; round < kReplyLatencyMs / 50 && !complete(text) && ctx.Link.IsOpen() &&
                      ctx.Clock.SteadyMs() - askedAtMs < kReplyLatencyMs;
       ++round) {
    ctx.Pacer.Wait(50);
    text += ctx.Link.Read(maxBytes - std::min(maxBytes, text.size()));
  }
  return text;
}

// Reads the answer to "@" (just sent) every intervalMs: done when a serial number is in it, or when six or
// more other characters have come and the latency bound has passed; the bytes received and the serial.
struct TSerialReply {
  std::string Received; // without late identity replies
  std::optional<std::string> Serial;
};
inline TSerialReply ReadSerialReply(TLinkContext& ctx, int intervalMs) {
  TSerialReply reply;
  std::string raw;
  const long long asked = ctx.Clock.SteadyMs();
  PollWithLimit(ctx, intervalMs, [&] {
    raw += ctx.Link.Read(64);
    if (raw.size() > 4096)
      raw.erase(0, raw.size() - 4096);
    reply.Serial = SerialNumberIn(raw);
    reply.Received = WithoutIdentityReplies(raw);
    return reply.Serial.has_value() ||
           (reply.Received.size() >= 6 && ctx.Clock.SteadyMs() - asked >= kReplyLatencyMs);
  });
  return reply;
}

} // namespace zelk::device::replies
