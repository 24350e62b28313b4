/*
 * Implements the grid dialect. Writing quotes cells where needed, converts each cell to
 * Windows-1252, and ends every row with CR LF. Reading converts the whole file to UTF-8 once, cuts
 * it into lines, and splits each line with SplitInto. Every entry point first passes the separator
 * through EffectiveSeparator, so writer and reader settle on the same character. The path forms
 * only wrap WriteFileAtomically and ReadWholeFile around the text forms.
 */
#include "files/grid_file.h"

#include <algorithm>
#include <utility>

#include "files/atomic_file.h"
#include "files/cp1252.h"

namespace zelk::files {

namespace {

char EffectiveSeparator(char separator) {
  const auto c = static_cast<unsigned char>(separator);
  // For example, ';' and TAB are kept, while '"', CR, LF, NUL or any byte from 0x80 up gives ','.
  return (c == 0 || c >= 0x80 || separator == '"' || separator == '\r' || separator == '\n') ? ',' : separator;
}

bool NeedsQuotes(std::string_view cell, char separator) {
  for (const char c : cell)
    if (c == '"' || c == separator || c == '\r' || c == '\n')
      return true;
  return false;
}

// The cell as written, still UTF-8.
void AppendWrittenCell(std::string& out, std::string_view cell, char separator) {
  // An empty cell is written as two quotes rather than nothing.
  if (cell.empty()) {
    out += "\"\"";
    return;
  }
  if (!NeedsQuotes(cell, separator)) {
    out += cell;
    return;
  }
  out += '"';
  // A quote is doubled, and each CR LF, CR or LF becomes one blank. For example, a"b becomes
  // "a""b", and x CR LF y becomes "x y".
  for (size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
      if (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n')
        ++i;
    } else {
      out += c;
    }
  }
  out += '"';
}

// A line feed inside a cell reads as CR LF.
void ReadLineFeeds(std::string& cell) {
  size_t lf = cell.find('\n');
  while (lf != std::string::npos) {
    // Only a bare LF gets a CR inserted before it, so an existing CR LF stays as is. For example,
    // a LF b becomes a CR LF b.
    if (lf == 0 || cell[lf - 1] != '\r') {
      cell.insert(lf, 1, '\r');
      ++lf;
    }
    lf = cell.find('\n', lf + 1);
  }
}

const char* FindChar(const char* p, const char* end, char c) {
  while (p != end && *p != c)
    ++p;
  return p;
}

// Appends text with every pair of adjacent quotes read as one quote.
void AppendCollapsingPairs(std::string& out, const char* p, const char* end) {
  // The fast path assigns the cell only when nothing has been appended to out yet and no quote
  // occurs.
  if (out.empty() && FindChar(p, end, '"') == end) { // the usual cell: no quotes inside
    out.assign(p, end);
    return;
  }
  const char* from = p;
  for (; p != end; ++p) {
    // The first quote of a pair is kept and the second is skipped, so a""b reads as a"b; a lone
    // quote is kept as it is.
    if (*p == '"' && p + 1 != end && p[1] == '"') {
      out.append(from, p + 1);
      ++p;
      from = p + 1;
    }
  }
  out.append(from, end);
}

// Cells are short: plain loops beat a library search call per cell here.
void SplitInto(std::string_view line, char separator, bool hasLineFeeds, std::vector<std::string>& cells) {
  const size_t firstNew = cells.size();
  const char* p = line.data();
  const char* const end = p + line.size();
  while (true) {
    // Only cells that have a separator after them are handled in this loop; the line's last cell
    // is handled after it.
    const char* const separatorAt = FindChar(p, end, separator);
    if (separatorAt == end)
      break;
    if (*p != '"') {
      cells.emplace_back(p, separatorAt);
      p = separatorAt + 1;
      continue;
    }
    // A quoted cell runs to the next quote that is not one of a pair; pairs read as one quote.
    const char* closing = nullptr;
    const char* c = p + 1;
    for (; c != end; ++c) {
      if (*c != '"')
        continue;
      // A doubled quote is content, not the end of the cell; the scan steps over both quotes.
      if (c + 1 != end && c[1] == '"') {
        ++c;
        continue;
      }
      closing = c;
      break;
    }
    if (closing == nullptr) { // unclosed: an empty cell, reading goes on after the separator
      cells.emplace_back();
      p = separatorAt + 1;
      continue;
    }
    AppendCollapsingPairs(cells.emplace_back(), p + 1, closing);
    // Text between the closing quote and the next separator is dropped.
    const char* const next = FindChar(closing + 1, end, separator);
    if (next == end) { // the quoted cell was the last one of the line
      p = nullptr;
      break;
    }
    p = next + 1;
  }
  // p is null only when a quoted cell already took the rest of the line. Otherwise the tail
  // becomes the last cell, so even an empty line gives one empty cell.
  if (p != nullptr) {
    const char* last = end;
    if (p != last && *p == '"')
      ++p;
    if (p != last && last[-1] == '"')
      --last;
    AppendCollapsingPairs(cells.emplace_back(), p, last);
  }
  if (hasLineFeeds)
    for (size_t i = firstNew; i < cells.size(); ++i)
      ReadLineFeeds(cells[i]);
}

} // namespace

std::string QuoteGridCell(const std::string& cell, char separator) {
  std::string out;
  out.reserve(cell.size() + 2);
  AppendWrittenCell(out, cell, EffectiveSeparator(separator));
  return out;
}

std::string WriteGridText(const TextTable& table, char separator) {
  separator = EffectiveSeparator(separator);
  size_t estimate = 0;
  for (int r = 0; r < table.RowCount(); ++r) {
    for (const auto& cell : table.Row(r))
      estimate += cell.size() + 3;
    estimate += 2;
  }
  std::string out;
  out.reserve(estimate);
  std::string scratch;
  for (int r = 0; r < table.RowCount(); ++r) {
    bool first = true;
    for (const auto& cell : table.Row(r)) {
      if (!first)
        out += separator;
      first = false;
      // Cells that need no quoting are encoded straight into out; others are first quoted into a
      // reused scratch string.
      if (!cell.empty() && !NeedsQuotes(cell, separator)) {
        AppendUtf8AsCp1252(out, cell);
      } else {
        scratch.clear();
        AppendWrittenCell(scratch, cell, separator);
        AppendUtf8AsCp1252(out, scratch);
      }
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> SplitGridLine(std::string_view line, char separator) {
  std::vector<std::string> cells;
  SplitInto(line, EffectiveSeparator(separator), line.find('\n') != std::string_view::npos, cells);
  return cells;
}

void SplitGridLineInto(std::string_view line, std::vector<std::string>& cells, char separator) {
  SplitInto(line, EffectiveSeparator(separator), line.find('\n') != std::string_view::npos, cells);
}

void ReadGridText(std::string_view bytes, TextTable& table, char separator) {
  separator = EffectiveSeparator(separator);
  const std::string text = Cp1252ToUtf8(bytes);
  const std::string_view all(text);
  // A single CR LF anywhere makes CR LF the line end for the whole file; otherwise a bare LF ends
  // lines, and a CR stays in the cell text.
  const bool crLfLines = all.find("\r\n") != std::string_view::npos;

  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  size_t width = 1;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t lf = all.find('\n', pos);
    bool hasLineFeeds = false; // a bare LF inside a CR LF line
    // In a CR LF file a LF without a CR before it is skipped as part of the cell, and the split
    // line is marked so SplitInto turns it into CR LF.
    while (crLfLines && lf != std::string_view::npos && (lf == 0 || all[lf - 1] != '\r')) {
      hasLineFeeds = true;
      lf = all.find('\n', lf + 1);
    }
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = all.substr(pos);
      pos = all.size();
    } else {
      // When lines end with CR LF, the minus 1 drops the CR.
      line = all.substr(pos, lf - pos - (crLfLines ? 1 : 0));
      pos = lf + 1;
    }
    auto& cells = rows.emplace_back();
    // The widest row seen so far sizes each new row's reservation.
    cells.reserve(width);
    SplitInto(line, separator, hasLineFeeds, cells);
    width = std::max(width, cells.size());
  }
  // The rows go to FromRows together with the table's current column count.
  table = TextTable::FromRows(std::move(rows), table.ColCount());
}

TextTable ReadGridText(std::string_view bytes, char separator) {
  TextTable table;
  ReadGridText(bytes, table, separator);
  return table;
}

Status WriteGridFile(const std::filesystem::path& path, const TextTable& table, char separator) {
  return WriteFileAtomically(path, WriteGridText(table, separator));
}

Result<TextTable> ReadGridFile(const std::filesystem::path& path, char separator) {
  auto bytes = ReadWholeFile(path);
  // The read failure's message is passed on unchanged.
  if (!bytes)
    return Result<TextTable>::Failure(bytes.Message());
  return ReadGridText(bytes.Value(), separator);
}

} // namespace zelk::files
