/*
 * Builds the export tables and the clipboard text from a spectrum's counts. Each builder fills a
 * TextTable column by column, converting channels to keV through the caller's calibration function
 * and copying label and value fields from a spectrum-file table built beforehand. Every number
 * goes through the locale-independent formatters of number_format.h. The builders only read their
 * inputs; writing to disk is a single call into the grid-file writer.
 */
#include "files/spreadsheet_export.h"

#include <algorithm>
#include <cmath>

#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::files {
namespace {
constexpr int kLabelField = 1; // of the spectrum file's table
constexpr int kValueField = 2;
constexpr int kChannelsLine = 39;
constexpr int kLastLabelled = 61;
constexpr int kFirstSecondAnalyser = 71;
constexpr int kLastSecondAnalyser = 84;

bool WorkbookLabelled(int line) {
  // Rows for which this is true copy the spectrum file's label and value; all other rows leave
  // columns 3 and 4 empty.
  return line <= 25 || (line >= 36 && line <= 55) || line == 60 || line == 61;
}
} // namespace

TextTable Build512RowWorkbookTable(std::span<const double, kWorkbookChannels> counts, const TChannelToKeV& channelToKeV,
                                   const TextTable& usfTable) {
  TextTable t(4, kWorkbookRows);
  constexpr int f = kWorkbookChannelsPerRow;
  for (int r = 0; r < kWorkbookRows; ++r) {
    // The channel at the middle of row r: with 8 channels per row, r = 2 gives channel 20. In the
    // default rounding mode, nearbyint rounds halves to even.
    double keV = std::nearbyint(channelToKeV(static_cast<double>(r * f + f / 2)));
    if (!(keV > 0)) // negative (and an impossible NaN) as 0
      keV = 0;
    t.SetCell(0, r, FormatFixed(keV, 4));
    double sum = 0;
    for (int c = r * f; c < r * f + f; ++c)
      sum += counts[static_cast<size_t>(c)];
    t.SetCell(1, r, FormatFixed(sum, 4));
    if (WorkbookLabelled(r)) {
      t.SetCell(2, r, usfTable.Cell(kLabelField, r));
      // Row 39 carries the workbook's own row count instead of the file's channel count.
      t.SetCell(3, r, r == kChannelsLine ? std::to_string(kWorkbookRows) : usfTable.Cell(kValueField, r));
    }
  }
  return t;
}

TextTable BuildKeVSpreadsheetTable(std::span<const double> counts, int channelCount, const TChannelToKeV& channelToKeV,
                                   const TextTable& usfTable, const std::optional<TDualCounts>& dual) {
  // The row count never exceeds the counts given, and a negative channel count gives an empty
  // table.
  const int n = std::clamp(channelCount, 0, static_cast<int>(counts.size()));
  TextTable t(dual ? 6 : 4, n);
  const auto countAt = [](std::span<const double> s, int c) {
    return c < static_cast<int>(s.size()) ? s[static_cast<size_t>(c)] : 0.0;
  };
  for (int c = 0; c < n; ++c) {
    t.SetCell(0, c, FormatFixed(channelToKeV(c), 1));
    t.SetCell(1, c, FormatFixed(countAt(counts, c), 4));
    // Rows 0..61 are always labelled, and in dual mode rows 71..84 are too, so rows 62..70 stay
    // empty.
    const bool labelled = c <= kLastLabelled || (dual && c >= kFirstSecondAnalyser && c <= kLastSecondAnalyser);
    if (labelled) {
      t.SetCell(2, c, usfTable.Cell(kLabelField, c));
      t.SetCell(3, c, usfTable.Cell(kValueField, c));
    }
    if (dual) {
      t.SetCell(4, c, FormatFixed(countAt(dual->First, c), 4));
      t.SetCell(5, c, FormatFixed(countAt(dual->Second, c), 4));
    }
  }
  return t;
}

Status WriteSpreadsheetView(const std::filesystem::path& path, const TextTable& table) {
  return WriteGridFile(path, table);
}

std::string SpectrumColumnText(std::span<const double> counts, int channelCount) {
  const int n = std::clamp(channelCount, 0, static_cast<int>(counts.size()));
  std::string text;
  // About 8 bytes per channel are reserved up front; the string still grows past that when a count
  // needs more.
  text.reserve(static_cast<size_t>(n) * 8);
  for (int c = 0; c < n; ++c) {
    text += FormatShortest(counts[static_cast<size_t>(c)]);
    text += '\n';
  }
  return text;
}

} // namespace zelk::files
