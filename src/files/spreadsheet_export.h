#pragma once
// The tables and texts of the export commands that hand the main spectrum to spreadsheet programs and
// the clipboard. Each builder only builds; the caller writes (WriteGridFile, WriteXlsWorkbook) or
// copies, after "Cannot save spectrum unless it contains data!" has refused an empty spectrum.
//
// Wiring:
//  - "View Spectrum as Spreadsheet...": WriteSpreadsheetView(path, usf::BuildSpectrumTable(ws, 1, ...)),
//    then open the file with the desktop's handler of its extension.
//  - "View Spectrum as Spreadsheet (keV)...": WriteSpreadsheetView(path, BuildKeVSpreadsheetTable(...)).
//  - "Save as 512 chn XLS...": WriteXlsWorkbook(path, Build512RowWorkbookTable(...), "Spectrum"); on
//    success the spectrum-file label shows the name; the spectrum's "Spectrum Not Saved!" mark stays (a
//    summed export is not the spectrum: it cannot be read back).
//  - "Copy Spectrum Column to Clipboard": SpectrumColumnText(counts, N) onto the clipboard.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::files {

inline constexpr int kWorkbookRows = 512;
inline constexpr int kWorkbookChannelsPerRow = 8;
inline constexpr int kWorkbookChannels = kWorkbookRows * kWorkbookChannelsPerRow; // 4096

// keV of a (fractional) channel: the energy calibration's channel-to-keV conversion.
using TChannelToKeV = std::function<double(double channel)>;

// The 512-row workbook table, 4 columns. counts: the main spectrum's 4096 channels (0 above its channel
// count). usfTable: slot 1's spectrum-file table as the save builds it; its label and value fields (2 and
// 3) of lines 0..25, 36..55 and 60..61 become columns 3 and 4, with line 39's value "512".
// Column 1 of row r: keV of channel 8r + 4 rounded to an integer (halves to even), negative as 0,
// fixed-4; column 2: the sum of channels 8r .. 8r + 7, fixed-4.
TextTable Build512RowWorkbookTable(std::span<const double, kWorkbookChannels> counts, const TChannelToKeV& channelToKeV,
                                   const TextTable& usfTable);

// Counts of the two analysers of the dual-analyser mode (fields 5 and 6 of the keV view).
struct TDualCounts {
  std::span<const double> First;
  std::span<const double> Second;
};

// The keV view: N rows; field 1 keV of channel c (fixed-1), field 2 its count (fixed-4), fields 3 and 4
// the label and value of the spectrum file's labelled lines 0..61 (and 71..84 in the dual-analyser mode);
// no RadNet lines (62..70) and no weather lines. In the dual-analyser mode fields 5 and 6 carry the first
// and second analyser's counts (fixed-4).
TextTable BuildKeVSpreadsheetTable(std::span<const double> counts, int channelCount, const TChannelToKeV& channelToKeV,
                                   const TextTable& usfTable, const std::optional<TDualCounts>& dual);

// Writes a spreadsheet view: always comma-separated text, whichever extension (".csv" or ".xls") the
// name carries; through a temporary and a rename.
Status WriteSpreadsheetView(const std::filesystem::path& path, const TextTable& table);

// Channels 0 .. N - 1 in shortest form, each followed by a line feed alone.
std::string SpectrumColumnText(std::span<const double> counts, int channelCount);

} // namespace zelk::files
