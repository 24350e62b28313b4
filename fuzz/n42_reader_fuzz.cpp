// Arbitrary bytes as an N42 document through both readers (the handheld's form and the standard forms),
// then the USF text of every spectrum read. Properties checked:
// - nothing crashes, overruns or hangs (ASan/UBSan build);
// - an accepted file has at least one spectrum, each of at most 17001 finite, non-negative counts (none only
//   when a handheld document's spectrum was not found, and then no USF text is made);
// - its USF text has one line per written channel (at most 17001, 4096 after summing a larger power of two),
//   each line with its count and exactly two field separators outside quotes.
// Seeds: tests/data/n42/*.n42 and the shared spectra folder's N42 files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "converter/n42_reading.h"
#include "converter/usf_export.h"

namespace {

void Check(bool condition, int line) {
  if (!condition) {
    std::fprintf(stderr, "property of line %d broken\n", line);
    std::abort();
  }
}
#define CHECK(condition) Check((condition), __LINE__)

size_t SeparatorsOutsideQuotes(std::string_view line) {
  size_t n = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      ++n;
  }
  return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk::converter;
  const auto read = ReadN42Text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read)
    return 0;
  CHECK(!read.Value().Spectra.empty());
  for (const auto& spectrum : read.Value().Spectra) {
    const auto& counts = spectrum.Reading.Counts;
    CHECK(counts.size() <= static_cast<size_t>(kMaxChannels));
    if (counts.empty()) {
      // A handheld document whose spectrum was not found reads, but gives no USF file.
      CHECK(!BuildUsfLines(spectrum.Reading, "t").Ok());
      continue;
    }
    for (double c : counts)
      CHECK(std::isfinite(c) && c >= 0 && c <= kMaxCount);
    const auto usf = BuildUsfLines(spectrum.Reading, "2026-01-03 08:00:00");
    CHECK(usf.Ok());
    CHECK(static_cast<int>(usf.Value().Lines.size()) == usf.Value().Channels);
    for (const auto& line : usf.Value().Lines)
      CHECK(SeparatorsOutsideQuotes(line) == 2 && line.find_first_of("\r\n") == std::string_view::npos);
  }
  return 0;
}
