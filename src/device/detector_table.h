#pragma once
// Reading a slot's detector table "<CalFiles>/<serial>Dets.dat" (grid file, one 50-column row per
// detector; a file copied as "<serial>Dets.DAT" is read too) and the selected row kept in column 42 of row 0.
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::device {

std::filesystem::path DetectorTablePath(const std::filesystem::path& calFiles, std::string_view serial);

// The rows of a detector file (cells beyond column 49 dropped, short rows padded). A missing file gives
// nothing (not an error: the caller keeps one empty row); an unreadable one gives the reader's message.
struct TDetectorTable {
  bool FromFile = false;
  std::vector<core::TDetector> Rows; // at least one row
  int SelectedRow = 0;               // column 42 of row 0, range-checked
  // Rows whose detector, serial number, description or cable columns hold a refused character: reported,
  // and never used to name a calibration file.
  std::vector<int> RowsWithRefusedNames;
  // Cells longer than kMaxDetectorCell characters, cut to that length (a damaged or hostile file must not
  // make a window thousands of pixels wide or fill the memory).
  int CutCells = 0;
};
inline constexpr std::size_t kMaxDetectorCell = 255;
Result<TDetectorTable> ReadDetectorTable(const std::filesystem::path& calFiles, std::string_view serial);

// Characters the detector, serial number and description never hold, because they become parts of file
// names: " # * / : < > ? \ | and the control characters.
bool IsRefusedNameCharacter(char c);
bool HasRefusedNameCharacters(std::string_view text);
// The columns that become parts of calibration file names: 0..4 and 12.
bool HasRefusedNameColumns(const core::TDetector& row);

// The selected row of a table: column 42 of row 0 as a whole number; 0 when empty, unreadable, negative
// or beyond the last row.
int SelectedRowOf(const std::vector<core::TDetector>& rows);

// The "Generic" detector, used when the analyser has no detector file yet (the same values the add
// window presets): input 0, HV 600 V, NTEV 1000 V (at most the HV unit), coarse gain 0, fine gain 128,
// shaping code 2, threshold 50 mV, 4096 channels, no ramp.
core::TDetector GenericDetectorRow(int hvUnit);

} // namespace zelk::device
