#pragma once
// A spectrum download frame as the analyser answers "Q": "SPEC", 4096 24-bit counts and six 32-bit fields,
// least significant byte first.
#include <cstdint>
#include <map>
#include <string>

namespace zelk::testing {

struct TFrameFields {
  std::map<int, std::uint32_t> Counts; // channel -> count; the rest 0
  std::int32_t CountingTimeMs = 0;
  std::int32_t BetaTimeMs = 0;
  std::int32_t BetaCounts = 0;
  std::int32_t DoseRate = 0;
  std::int32_t Sensitivity = 0;
  std::int32_t MeasuredHv = 0;
};

inline std::string RadNetFrame(const TFrameFields& f) {
  std::string text(12316, '\0');
  text.replace(0, 4, "SPEC");
  const auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      text[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (const auto& [channel, count] : f.Counts)
    put(4 + static_cast<std::size_t>(channel) * 3, count, 3);
  put(12292, static_cast<std::uint32_t>(f.CountingTimeMs), 4);
  put(12296, static_cast<std::uint32_t>(f.BetaTimeMs), 4);
  put(12300, static_cast<std::uint32_t>(f.BetaCounts), 4);
  put(12304, static_cast<std::uint32_t>(f.DoseRate), 4);
  put(12308, static_cast<std::uint32_t>(f.Sensitivity), 4);
  put(12312, static_cast<std::uint32_t>(f.MeasuredHv), 4);
  return text;
}

} // namespace zelk::testing
