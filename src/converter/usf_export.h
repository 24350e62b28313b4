#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "converter/n42_reading.h"
#include "platform/result.h"

namespace zelk::converter {

// Channel counts the workstation loads: 256 .. 4096.
inline constexpr int kWorkstationMinChannels = 256;
inline constexpr int kWorkstationMaxChannels = 4096;

// The USF lines of a reading (UTF-8, without line ends) and what was changed on the way.
struct TUsfText {
  std::vector<std::string> Lines;
  std::vector<std::string> Notes;
  int Channels = 0;
};

// One line per channel: the count, then label and value on the lines that carry them, ",," on the others.
// Values from the file are quoted as the grid files quote them, so no comma or line break shifts a field.
// A power of two above 4096 channels is summed down to 4096 with the calibration rescaled; other counts
// outside 256 .. 4096 are written as they are with a note that the workstation will not load them.
// Fails with the operator's message when the reading has no channel count.
Result<TUsfText> BuildUsfLines(const TN42Reading& reading, const std::string& savedAt);

// The lines as file bytes: Windows-1252, CR LF after every line.
std::string UsfBytes(const std::vector<std::string>& lines);
// Writes the lines through a temporary and a rename; on failure the old file stays.
Status SaveUSFFile(const std::filesystem::path& fileName, const std::vector<std::string>& lines);

// The date-time text of the "Spectrum Saved:" line: local "yyyy-mm-dd hh:nn:ss".
std::string DateTimeText(std::chrono::system_clock::time_point time);

}  // namespace zelk::converter
