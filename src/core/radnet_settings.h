#pragma once
// "RadNet.ini" beside the settings file: the folders of the RadNet spectrum files and the refresh
// interval of the RadNet rate display. Read and written only in RadNet mode.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace zelk::core {

struct TRadNetSettings {
  std::filesystem::path RCALFiles;
  std::filesystem::path GCALFiles;
  std::filesystem::path GFiles;
  int RefreshInterval = 5;  // s: 5, 10, 20, 30, 40, 50 or 60
};

// The refresh intervals offered in the refresh-rate list.
const std::vector<int>& RadNetRefreshIntervals();

struct TRadNetLoad {
  TRadNetSettings Settings;
  std::vector<std::string> Messages;  // folders that could not be created
};

// Reads the file (missing keys take their defaults below the documents folder; an interval not in
// the list becomes 10), writes the three folder keys back at once and creates the folders.
TRadNetLoad LoadRadNetSettings(const std::filesystem::path& iniPath, const std::filesystem::path& documentsFolder);

// Writes the four keys, keeping everything else in the file.
Status SaveRadNetSettings(const std::filesystem::path& iniPath, const TRadNetSettings& settings);

}  // namespace zelk::core
