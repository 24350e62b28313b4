#include "files/grid_file.h"

#include <algorithm>
#include <utility>

#include "files/atomic_file.h"
#include "files/cp1252.h"

namespace zelk::files {

namespace {

char EffectiveSeparator(char separator) {
  const auto c = static_cast<unsigned char>(separator);
  return (c == 0 || c >= 0x80 || separator == '"' || separator == '\r' || separator == '\n') ? ',' : separator;
}

bool NeedsQuotes(std::string_view cell, char separator) {
  for (const char c : cell)
    if (c == '"' || c == separator || c == '\r' || c == '\n') return true;
  return false;
}

// The cell as written, still UTF-8.
void AppendWrittenCell(std::string& out, std::string_view cell, char separator) {
  if (cell.empty()) {
    out += "\"\"";
    return;
  }
  if (!NeedsQuotes(cell, separator)) {
    out += cell;
    return;
  }
  out += '"';
  for (size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\r' || c == '\n') {
      out += ' ';
      if (c == '\r' && i + 1 < cell.size() && cell[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  out += '"';
}

// A line feed inside a cell reads as CR LF.
std::string WithLineFeeds(std::string cell) {
  size_t lf = cell.find('\n');
  while (lf != std::string::npos) {
    if (lf == 0 || cell[lf - 1] != '\r') {
      cell.insert(lf, 1, '\r');
      ++lf;
    }
    lf = cell.find('\n', lf + 1);
  }
  return cell;
}

// Appends text with every pair of adjacent quotes read as one quote.
void AppendCollapsingPairs(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t q = text.find("\"\"", i);
    if (q == std::string_view::npos) break;
    out.append(text.substr(i, q + 1 - i));
    i = q + 2;
  }
  out.append(text.substr(std::min(i, text.size())));
}

void SplitInto(std::string_view rest, char separator, std::vector<std::string>& cells) {
  while (true) {
    const size_t separatorAt = rest.find(separator);
    if (separatorAt == std::string_view::npos) break;
    if (rest.front() != '"') {
      cells.push_back(WithLineFeeds(std::string(rest.substr(0, separatorAt))));
      rest.remove_prefix(separatorAt + 1);
      continue;
    }
    std::string cell;
    size_t from = 1;
    size_t closing = std::string_view::npos;
    while (true) {
      const size_t q = rest.find('"', from);
      if (q == std::string_view::npos) break;
      cell.append(rest.substr(from, q - from));
      if (q + 1 < rest.size() && rest[q + 1] == '"') {
        cell += '"';
        from = q + 2;
        continue;
      }
      closing = q;
      break;
    }
    if (closing == std::string_view::npos) {  // unclosed: an empty cell, reading goes on after the separator
      cells.emplace_back();
      rest.remove_prefix(separatorAt + 1);
      continue;
    }
    cells.push_back(WithLineFeeds(std::move(cell)));
    const size_t next = rest.find(separator, closing + 1);
    if (next == std::string_view::npos) return;  // the quoted cell was the last one of the line
    rest.remove_prefix(next + 1);
  }
  if (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  std::string last;
  last.reserve(rest.size());
  AppendCollapsingPairs(last, rest);
  cells.push_back(WithLineFeeds(std::move(last)));
}

}  // namespace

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
    for (const auto& cell : table.Row(r)) estimate += cell.size() + 3;
    estimate += 2;
  }
  std::string out;
  out.reserve(estimate);
  std::string scratch;
  for (int r = 0; r < table.RowCount(); ++r) {
    bool first = true;
    for (const auto& cell : table.Row(r)) {
      if (!first) out += separator;
      first = false;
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
  SplitInto(line, EffectiveSeparator(separator), cells);
  return cells;
}

void ReadGridText(std::string_view bytes, TextTable& table, char separator) {
  separator = EffectiveSeparator(separator);
  const std::string text = Cp1252ToUtf8(bytes);
  const std::string_view all(text);
  const bool crLfLines = all.find("\r\n") != std::string_view::npos;

  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  size_t width = 1;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t lf = all.find('\n', pos);
    while (crLfLines && lf != std::string_view::npos && (lf == 0 || all[lf - 1] != '\r')) lf = all.find('\n', lf + 1);
    std::string_view line;
    if (lf == std::string_view::npos) {
      line = all.substr(pos);
      pos = all.size();
    } else {
      line = all.substr(pos, lf - pos - (crLfLines ? 1 : 0));
      pos = lf + 1;
    }
    auto& cells = rows.emplace_back();
    cells.reserve(width);
    SplitInto(line, separator, cells);
    width = std::max(width, cells.size());
  }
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
  if (!bytes) return Result<TextTable>::Failure(bytes.Message());
  return ReadGridText(bytes.Value(), separator);
}

}  // namespace zelk::files
