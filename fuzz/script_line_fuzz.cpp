// The script line reader on arbitrary text: it never reads outside the line, and whatever it finds, the
// argument lies inside the line and the keywords are listed in table order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "script/script_language.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& line : zelk::script::SplitScriptLines(text)) {
    const auto read = zelk::script::ReadScriptLine(line);
    if (read.Text.size() > line.size() || (read.Argument && read.Argument->size() > read.Text.size()))
      std::abort();
    for (std::size_t i = 1; i < read.Keywords.size(); ++i)
      if (read.Keywords[i - 1] >= read.Keywords[i])
        std::abort();
  }
  return 0;
}
