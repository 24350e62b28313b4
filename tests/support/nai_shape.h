#pragma once
// The three-point shape calibration of the tests' data (tests/data/shape/golden_3points.ush) with the widths
// of a NaI detector: FWHM 15 %, 7.5 % and 5.5 % of the centroid at channels 100, 300 and 600. The file's own
// widths are too narrow for a peak of a NaI spectrum to survive the search's width screen.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zelk::testing {

// Writes the calibration with the NaI widths to `to`, from the three-point file `golden`.
inline void WriteNaiShape(const std::filesystem::path& golden, const std::filesystem::path& to) {
  std::ifstream in(golden, std::ios::binary);
  std::string out;
  const char* widths[] = {"0.15", "0.075", "0.055"};
  int row = 0;
  for (std::string line; std::getline(in, line); ++row) {
    if (row >= 1 && row <= 3) {
      std::vector<std::string> cells;
      std::istringstream fields(line);
      for (std::string cell; std::getline(fields, cell, ',');)
        cells.push_back(cell);
      if (cells.size() > 3)
        cells[3] = widths[row - 1];
      line.clear();
      for (std::size_t k = 0; k < cells.size(); ++k)
        line += (k ? "," : "") + cells[k];
    }
    out += line + "\n";
  }
  std::ofstream(to, std::ios::binary) << out;
}

} // namespace zelk::testing
