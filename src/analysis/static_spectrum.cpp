/*
 * Builds the static curve in one of two ways: from a loaded table, stopping at the first empty
 * cell and refusing the whole table at any cell that does not parse, or from the first N channels
 * of a spectrum.
 */
#include "analysis/static_spectrum.h"

#include <algorithm>

#include "files/number_format.h"

namespace zelk::analysis {

Result<TStaticSpectrum> LoadStaticSpectrum(const files::TextTable& t) {
  TStaticSpectrum s;
  s.Length = core::kMaxChannels;
  for (int c = 1; c < core::kMaxChannels; ++c) {
    const std::string& text = t.Cell(0, c);
    if (text.empty()) {
      // Length counts channel 0 as well, so an empty cell at c = 1024 gives 1024.
      s.Length = c;
      break;
    }
    const auto value = files::ParseReal(text);
    if (!value)
      return Result<TStaticSpectrum>::Failure("'" + text + "' is not a valid floating point value");
    s.Counts[static_cast<size_t>(c)] = *value;
  }
  return s;
}

TStaticSpectrum CopySpectrumToStatic(const std::array<double, core::kMaxChannels>& counts, int channelCount) {
  TStaticSpectrum s;
  s.Length = std::clamp(channelCount, 0, core::kMaxChannels);
  std::copy(counts.begin(), counts.begin() + s.Length, s.Counts.begin());
  return s;
}

} // namespace zelk::analysis
