/*
 * Locates and loads a slot's detector table from the calibration folder, turning each grid-file
 * row into a TDetector whose cells hold at most kMaxDetectorCell bytes, and notes rows whose
 * name-forming columns hold refused characters. ReadDetectorTable drives the rest: it tries both
 * file spellings, reads the grid, cuts and checks each row through HasRefusedNameColumns, then
 * takes the selected row from the first row through SelectedRowOf. GenericDetectorRow builds a
 * preset row that does not depend on any file.
 */
#include "device/detector_table.h"

#include <algorithm>
#include <system_error>

#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::device {

namespace col = core::detector_column;

std::filesystem::path DetectorTablePath(const std::filesystem::path& calFiles, std::string_view serial) {
  return calFiles / (std::string(serial) + "Dets.dat");
}

// Bytes below 0x20 and 0x7F count as control characters; the cast keeps bytes of 0x80 and above,
// such as UTF-8 multibyte text, from reading as negative and being refused.
bool IsRefusedNameCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u == 0x7F) return true;
  return std::string_view("\"#*/:<>?\\|").find(c) != std::string_view::npos;
}

bool HasRefusedNameCharacters(std::string_view text) {
  return std::any_of(text.begin(), text.end(), IsRefusedNameCharacter);
}

// Only the listed columns are checked; a refused character in any other column leaves the row
// unflagged.
bool HasRefusedNameColumns(const core::TDetector& row) {
  for (int c : {col::kDetector, col::kSerialNumber, col::kDescription, col::kCableLength, col::kCableLengthUnits,
                col::kAdcChannels}) {
    if (HasRefusedNameCharacters(row.Text(c))) return true;
  }
  return false;
}

// Example: with three rows and "5" in the first row's selected-row cell, 5 >= 3, so the result is
// 0; text that does not parse also gives 0.
int SelectedRowOf(const std::vector<core::TDetector>& rows) {
  if (rows.empty()) return 0;
  const auto value = files::ParseInteger(rows.front().Text(col::kSelectedRow));
  if (!value || *value < 0 || *value >= static_cast<long long>(rows.size())) return 0;
  return static_cast<int>(*value);
}

Result<TDetectorTable> ReadDetectorTable(const std::filesystem::path& calFiles, std::string_view serial) {
  TDetectorTable table;
  std::filesystem::path path = DetectorTablePath(calFiles, serial);
  std::error_code ec;
  // An error from the check counts as a missing file, so the other spelling is tried.
  if (!std::filesystem::is_regular_file(path, ec)) {
    // The spelling of files copied from elsewhere; the table is always written as "Dets.dat".
    path = calFiles / (std::string(serial) + "Dets.DAT");
  }
  // With neither spelling present the table holds one default row, FromFile stays false and
  // SelectedRow stays 0; this is not a failure.
  if (!std::filesystem::is_regular_file(path, ec)) {
    table.Rows.resize(1);
    return table;
  }
  auto grid = files::ReadGridFile(path);
  if (!grid) return Result<TDetectorTable>::Failure(grid.Message());
  const files::TextTable& cells = grid.Value();
  for (int r = 0; r < cells.RowCount(); ++r) {
    core::TDetector row;
    for (int c = 0; c < core::kDetectorColumnCount; ++c) {
      const std::string& cell = cells.Cell(c, r);
      if (cell.size() <= kMaxDetectorCell) {
        row.SetText(c, cell);
        continue;
      }
      // Cut on a character boundary (the cells are UTF-8).
      std::size_t end = kMaxDetectorCell;
      while (end > 0 && (static_cast<unsigned char>(cell[end]) & 0xC0) == 0x80) --end;
      // Example: in a 300-byte cell whose three-byte character starts at byte 254, byte 255 is a
      // continuation byte, so end steps back to 254 and 254 bytes are kept with no broken
      // character.
      row.SetText(c, cell.substr(0, end));
      ++table.CutCells;
    }
    // The index is the file's row index, recorded just before the row is appended, so it matches
    // the row's position in Rows.
    if (HasRefusedNameColumns(row)) table.RowsWithRefusedNames.push_back(r);
    table.Rows.push_back(std::move(row));
  }
  // An empty file still yields one row, yet FromFile becomes true.
  if (table.Rows.empty()) table.Rows.resize(1);
  table.FromFile = true;
  table.SelectedRow = SelectedRowOf(table.Rows);
  return table;
}

core::TDetector GenericDetectorRow(int hvUnit) {
  core::TDetector row;
  row.SetText(col::kDetector, "Generic");
  row.SetText(col::kSerialNumber, "xxxx");
  row.SetText(col::kDescription, "Generic");
  row.SetText(col::kCableLength, "36");
  row.SetText(col::kCableLengthUnits, "in.");
  row.SetText(col::kInputPolarity, "0");
  row.SetText(col::kHighVoltage, "600");
  // Example: hvUnit 500 gives a not-to-exceed voltage of "500"; a zero or negative unit falls back
  // to kDefaultHvUnit before the 1000 cap is applied.
  const int unit = hvUnit > 0 ? hvUnit : core::kDefaultHvUnit;
  row.SetText(col::kNotToExceedVoltage, std::to_string(std::min(1000, unit)));
  row.SetText(col::kCoarseGain, "0");
  row.SetText(col::kFineGain, "128");
  row.SetText(col::kShapingTime, "2");
  row.SetText(col::kThreshold, "50");
  // The ADC column holds the code for 4096 channels, or "0" when no code matches.
  row.SetText(col::kAdcChannels, std::to_string(core::AdcCodeFromChannels(4096).value_or(0)));
  row.SetText(col::kSelectedRow, "0");
  row.SetText(col::kSqrtToFwhm, "1");
  row.SetText(col::kFwhmToPeak, "2.35");
  row.SetText(col::kRampHv, "0");
  row.SetText(col::kHvRampValue, "6");
  row.SetText(col::kZeroHv, "0");
  return row;
}

} // namespace zelk::device
