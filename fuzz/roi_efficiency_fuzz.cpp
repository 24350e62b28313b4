// Arbitrary bytes read as a ".EfR" file, then everything that reads its cells. Properties checked:
// - a table that is read has 51 rows of 30 cells and reads back the same after writing;
// - the yield of every cell's text, when there is one, is a finite number;
// - both efficiency curves give a finite positive number (0 allowed for the not-stripped one) at any channel;
// - a calibration of a set made from the table's centre channels either refuses and changes nothing, or writes no
// "INF"/"NAN".
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "files/grid_file.h"
#include "files/number_format.h"
#include "roi/roi_efficiency.h"

namespace {

bool HasLineBreak(const zelk::files::TextTable& table) {
  for (int r = 0; r < table.RowCount(); ++r)
    for (const auto& cell : table.Row(r))
      if (cell.find_first_of("\r\n") != std::string::npos)
        return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto read = roi::ReadRoiEfficiencyText(bytes);
  // The yield parser and the curves also on tables of any shape.
  const files::TextTable table = read ? read.Value() : files::ReadGridText(bytes);
  if (read) {
    if (table.RowCount() != roi::kEfficiencyRows || table.ColCount() != roi::kEfficiencyColumns)
      std::abort();
    const auto back = roi::ReadRoiEfficiencyText(files::WriteGridText(table));
    if (!back || (back.Value() != table && !HasLineBreak(table)))
      std::abort();
  }
  for (int r = 0; r < table.RowCount() && r < 64; ++r)
    for (const auto& cell : table.Row(r))
      if (const auto y = roi::LineYield(cell); y && !std::isfinite(*y))
        std::abort();
  for (const double x : {-1e300, -5.0, 0.0, 99.5, 100.5, 1023.0, 4095.5, 1e300, std::nan("")}) {
    const double stripped = roi::RoiEfficiencyAtChannel(table, x);
    const double notStripped = roi::RoiEfficiencyNotStrippedAtChannel(table, x);
    if (!std::isfinite(stripped) || !(stripped > 0) || !std::isfinite(notStripped) || !(notStripped >= 0))
      std::abort();
  }

  // A ROI of eleven channels around every readable centre channel of the table (some beyond the spectrum),
  // on a spectrum that rises with the channel.
  roi::TRoiSet set;
  for (int n = 1; n <= roi::kMaxRois; ++n)
    if (const auto centre = files::ParseInteger(table.Cell(roi::efficiency_column::kCentreChannel, n));
        centre && *centre > -100000 && *centre < 100000) {
      set.Rois[n - 1].StartChannel = std::to_string(*centre - 5);
      set.Rois[n - 1].EndChannel = std::to_string(*centre + 5);
    }
  std::vector<double> counts(1024);
  for (size_t i = 0; i < counts.size(); ++i)
    counts[i] = static_cast<double>(i % 97);
  roi::TRoiEfficiencyInput input;
  input.Counts = counts;
  input.ChannelCount = 1024;
  input.CountingTimeSec = 60;
  files::TextTable calibrated = table;
  const roi::TRoiSet before = set;
  const auto outcome = roi::CalibrateRoiEfficiencies(set, calibrated, input, {});
  if (!outcome) {
    if (calibrated != table || set.Rois != before.Rois)
      std::abort();
    return 0;
  }
  // The cells the calibration computes, and the report lines made of numbers only.
  namespace ec = roi::efficiency_column;
  const auto& computed = ec::kComputedColumns;
  const auto bad = [](std::string_view text) {
    return text.find("INF") != std::string_view::npos || text.find("NAN") != std::string_view::npos;
  };
  for (int r = 1; r <= roi::kMaxRois; ++r)
    for (const int c : computed)
      if (bad(calibrated.Cell(c, r)))
        std::abort();
  for (const auto& p : outcome.Value().Report.Paragraphs) {
    const std::string_view text = p.Text;
    const bool numbersOnly = text.starts_with("ROI Gross") || text.starts_with("ROI Compton") ||
                             text.starts_with("ROI Background") || text.starts_with("ROI Net") ||
                             text.starts_with("Absolute") || text.starts_with("ROI efficiency") ||
                             text.starts_with("ROI Efficiency");
    if (numbersOnly && bad(text))
      std::abort();
  }
  return 0;
}
