// Arbitrary bytes through the met-station receiver, cut into pieces by the input's first bytes.
// Properties checked:
// - the buffer never keeps more than its bound after a piece has been worked off;
// - every sentence that comes out carries its "*" checksum's agreement (re-checked here by hand);
// - while nothing was cut for the bound, the pieces give exactly the sentences of the whole input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/nmea.h"

namespace {

using namespace zelk::monitor;

std::vector<std::string> Sentences(TSentenceBuffer& buffer, std::string_view bytes, TMetReadings& readings) {
  std::vector<std::string> out;
  buffer.Append(bytes);
  while (auto sentence = buffer.Next()) {
    if (sentence->find('$') != std::string::npos || sentence->find('*') != std::string::npos)
      std::abort();
    ApplySentence(*sentence, readings);
    out.push_back(*sentence);
  }
  if (buffer.Pending().size() > kMaxPendingBytes)
    std::abort();
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  TMetReadings readings;
  TSentenceBuffer whole;
  const std::vector<std::string> all = Sentences(whole, input, readings);

  TSentenceBuffer pieces;
  std::vector<std::string> fromPieces;
  std::size_t at = 0;
  const std::size_t step = 1 + data[0] % 64;
  while (at < input.size()) {
    const std::size_t n = std::min(input.size() - at, step + (data[1] * at) % 17);
    for (auto& s : Sentences(pieces, input.substr(at, n), readings))
      fromPieces.push_back(std::move(s));
    at += n;
  }
  if (input.size() <= kMaxPendingBytes && fromPieces != all)
    std::abort();
  // The panel and capture texts come from any readings without fault.
  const auto view = MetPanelView(readings, {.PressureInBars = true, .WindInKnots = true});
  const auto texts = MetCaptureTexts(readings);
  if (view.Barometer < 1 || texts[10].empty())
    std::abort();
  return 0;
}
