// Arbitrary bytes through the grid reader with ',' and ';'. Properties checked:
// - writing what was read and reading it again gives the same table, except that each line break
//   inside a cell (CR LF, CR or LF) has become one blank, as the writer documents;
// - the codec gives every byte back unchanged;
// - a real the parser accepts survives the general form with 17 digits exactly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/cp1252.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace {

using zelk::files::TextTable;

std::string LineBreaksAsBlanks(const std::string& cell) {
  std::string out;
  for (size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += (cell[i] == '\r' || cell[i] == '\n') ? ' ' : cell[i];
    }
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (zelk::files::Utf8ToCp1252(zelk::files::Cp1252ToUtf8(bytes)) != bytes)
    std::abort();

  for (const char separator : {',', ';'}) {
    const TextTable first = zelk::files::ReadGridText(bytes, separator);
    if (first.RowCount() > 0 && first.ColCount() < 1)
      std::abort();
    TextTable expected = first;
    for (int r = 0; r < expected.RowCount(); ++r)
      for (int c = 0; c < expected.ColCount(); ++c)
        expected.SetCell(c, r, LineBreaksAsBlanks(expected.Cell(c, r)));
    const TextTable second = zelk::files::ReadGridText(zelk::files::WriteGridText(first, separator), separator);
    if (!(second == expected))
      std::abort();
  }

  if (size <= 64) {
    if (const auto value = zelk::files::ParseReal(bytes)) {
      const auto back = zelk::files::ParseReal(zelk::files::FormatGeneral(*value, 17));
      if (!back || *back != *value)
        std::abort();
    }
  }
  return 0;
}
