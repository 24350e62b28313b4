// Arbitrary bytes through the rich-text report reader. Properties checked:
// - the reader never crashes or hangs, whatever it is given;
// - a refusal carries a message;
// - every paragraph it gives back is written and read again unchanged (text, bold, size), and writing that
//   second reading gives the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "roi/report_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto first = zelk::roi::ReadRtf(bytes);
  if (!first.Ok()) {
    if (first.Message().empty())
      std::abort();
    return 0;
  }
  const std::string written = zelk::roi::WriteRtf(first.Value());
  const auto second = zelk::roi::ReadRtf(written);
  if (!second.Ok() || second.Value().Paragraphs != first.Value().Paragraphs)
    std::abort();
  if (zelk::roi::WriteRtf(second.Value()) != written)
    std::abort();
  // The text form takes any paragraph text.
  (void)zelk::roi::WriteText(first.Value());
  return 0;
}
