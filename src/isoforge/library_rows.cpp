/*
 * Reads, checks and writes the library file as rows of text cells. ParseLibraryRows turns the
 * Windows-1252 bytes into UTF-8, splits them into lines the way the grid reader does, splits each
 * line into cells with the separator the analysis library detects, and then FindBadRows lists the
 * rows below the header that the editor cannot use. BadRowsMessage turns that list into the
 * operator's text. LibraryRowsText goes the other way: it always writes commas and CR LF.
 * WriteLibraryRowsFile hands that text to the atomic writer. FieldOf and SetFieldOf number cells
 * from 1, so a short row reads as empty cells and grows when written.
 */
#include "isoforge/library_rows.h"

#include <algorithm>
#include <system_error>

#include "analysis/nuclide_library.h"
#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::isoforge {
namespace {

// FieldOf returns this for a missing cell. It is a namespace-scope object that outlives every
// call, so handing out a reference to it stays valid.
const std::string kEmpty;

} // namespace

const std::string& FieldOf(const TRow& row, int field) {
  // A field of 0 or below wraps the index to a huge value, so both tests are needed. For example,
  // field 3 of a 2-cell row gives index 2, which is not below 2, so the result is "".
  const size_t index = static_cast<size_t>(field - 1);
  return field >= 1 && index < row.size() ? row[index] : kEmpty;
}

void SetFieldOf(TRow& row, int field, std::string text) {
  // Growing to index + 1 fills the skipped cells with empty strings. For example, field 7 of a
  // 4-cell row adds cells 5, 6 and 7.
  const size_t index = static_cast<size_t>(field - 1);
  if (row.size() <= index)
    row.resize(index + 1);
  row[index] = std::move(text);
}

bool IsPlainNumber(std::string_view text) {
  // A comma is refused before ParseReal sees the text, so a stored value always uses '.'. Both
  // "1,5" and " 1.5" fail here; "1.5" passes only if files::ParseReal accepts it.
  if (text.empty() || text.find(',') != std::string_view::npos)
    return false;
  if (static_cast<unsigned char>(text.front()) <= ' ' || static_cast<unsigned char>(text.back()) <= ' ')
    return false;
  return files::ParseReal(text).has_value();
}

TLibraryRows ParseLibraryRows(std::string_view bytes) {
  // The separator is decided from the raw bytes before they are converted.
  const char sep = analysis::LibraryCellSeparator(bytes);

  // Lines as the grid reader splits them: CR LF ends a line, a bare LF in such a file belongs to a cell.
  const std::string text = files::Cp1252ToUtf8(bytes);
  const std::string_view all(text);
  // When any CR LF appears, only an LF that follows a CR ends a line; otherwise every LF does. For
  // example, "a\r\nb\nc\r\n" gives the two rows "a" and "b\nc".
  const bool crLfLines = all.find("\r\n") != std::string_view::npos;
  TLibraryRows out;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t lf = all.find('\n', pos);
    // This skips each bare LF, since it belongs to the cell and does not end the line.
    while (crLfLines && lf != std::string_view::npos && (lf == 0 || all[lf - 1] != '\r'))
      lf = all.find('\n', lf + 1);
    std::string_view line;
    // This is the last line when it has no terminator. A file that ends in a line break adds no
    // empty row, because the loop stops at the end of the text.
    if (lf == std::string_view::npos) {
      line = all.substr(pos);
      pos = all.size();
    } else {
      // In CR LF mode the CR before the LF is dropped from the line.
      line = all.substr(pos, lf - pos - (crLfLines ? 1 : 0));
      pos = lf + 1;
    }
    out.Rows.push_back(files::SplitGridLine(line, sep));
  }
  out.BadRows = FindBadRows(out.Rows);
  return out;
}

std::vector<TBadRow> FindBadRows(const std::vector<TRow>& rows) {
  std::vector<TBadRow> bad;
  // Row 0, the header, is never checked. File lines count from 1, so row r is line r + 1.
  for (size_t r = 1; r < rows.size(); ++r) {
    const TRow& row = rows[r];
    const int line = static_cast<int>(r) + 1;
    // A short row is reported with its cell count, e.g. a 5-cell row gives "only 5 of 7 fields".
    // The field checks below are skipped for it.
    if (row.size() < kFieldCount) {
      bad.push_back({line, "only " + std::to_string(row.size()) + " of 7 fields"});
      continue;
    }
    const std::string& use = row[1];
    // Rows marked "11" or "10" pass with no check of energy or yield.
    if (use == "11" || use == "10")
      continue;
    if (use != "1" && use != "0") {
      bad.push_back({line, "field 2 is \"" + use + "\""});
      continue;
    }
    // Energy is field 4 and yield is field 5. Only the first of the two that fails is reported for
    // a row.
    if (!IsPlainNumber(row[3]))
      bad.push_back({line, "the energy \"" + row[3] + "\" is not a number"});
    else if (!IsPlainNumber(row[4]))
      bad.push_back({line, "the yield \"" + row[4] + "\" is not a number"});
  }
  return bad;
}

std::string BadRowsMessage(const std::string& path, const std::vector<TBadRow>& badRows) {
  if (badRows.empty())
    return {};
  // At most 20 rows are named. For example, 23 bad rows give 20 "line" entries, then "... and 3
  // more."
  constexpr size_t kShown = 20;
  std::string text = "The library " + path + " has " + std::to_string(badRows.size()) +
                     (badRows.size() == 1 ? " line" : " lines") +
                     " that the editor cannot use. They are kept and saved unchanged:";
  for (size_t i = 0; i < badRows.size() && i < kShown; ++i)
    text += "\nline " + std::to_string(badRows[i].LineNumber) + ": " + badRows[i].Reason;
  if (badRows.size() > kShown)
    text += "\n... and " + std::to_string(badRows.size() - kShown) + " more.";
  return text;
}

std::string LibraryRowsText(const std::vector<TRow>& rows) {
  std::string utf8;
  for (const TRow& row : rows) {
    // An empty line of the file stays an empty line.
    const bool emptyLine = row.size() == 1 && row[0].empty();
    for (size_t c = 0; !emptyLine && c < row.size(); ++c) {
      if (c > 0)
        utf8 += ',';
      utf8 += files::QuoteGridCell(row[c], ',');
    }
    utf8 += "\r\n";
  }
  // The whole text is converted back to Windows-1252 in one step.
  return files::Utf8ToCp1252(utf8);
}

Result<TLibraryRows> ReadLibraryRowsFile(const std::filesystem::path& path) {
  std::error_code ec;
  // Only a regular file is a library: a folder or a device would read as nonsense or block.
  if (!std::filesystem::is_regular_file(path, ec))
    return Result<TLibraryRows>::Failure("Cannot open file " + path.string());
  auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return Result<TLibraryRows>::Failure("Cannot open file " + path.string());
  return ParseLibraryRows(bytes.Value());
}

Status WriteLibraryRowsFile(const std::filesystem::path& path, const std::vector<TRow>& rows) {
  return files::WriteFileAtomically(path, LibraryRowsText(rows));
}

} // namespace zelk::isoforge
