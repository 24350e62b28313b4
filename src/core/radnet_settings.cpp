/*
 * Reads and writes the RadNet ini file: three folder paths and one refresh interval, all in
 * section "Values". Both functions share kFolderKeys, a table that binds each ini key to its
 * default folder name, its failure text and the TRadNetSettings member it fills through a
 * pointer-to-member, so adding a folder takes one new row. Loading never fails as a whole: an
 * unreadable file, a failed save or a folder that cannot be created each add a text to Messages,
 * and the defaults stand in.
 */
#include "core/radnet_settings.h"

#include <algorithm>
#include <system_error>

#include "core/ini_file.h"

namespace zelk::core {

namespace {

constexpr const char* kSection = "Values";

struct FolderKey {
  const char* Key;
  const char* DefaultName;
  const char* Failure;
  // Pointer to the TRadNetSettings member this row fills, applied as settings.*Field.
  std::filesystem::path TRadNetSettings::*Field;
};

const FolderKey kFolderKeys[] = {
    {"RCALFiles", "RadNet_RCAL", "Unable to create RCal directory", &TRadNetSettings::RCALFiles},
    {"GFiles", "RadNet_Gxxx", "Unable to create Gxxx directory", &TRadNetSettings::GFiles},
    {"GCALFiles", "RadNet_GCAL", "Unable to create GCal directory", &TRadNetSettings::GCALFiles},
};

}  // namespace

const std::vector<int>& RadNetRefreshIntervals() {
  static const std::vector<int> intervals = {5, 10, 20, 30, 40, 50, 60};
  return intervals;
}

TRadNetLoad LoadRadNetSettings(const std::filesystem::path& iniPath, const std::filesystem::path& documentsFolder) {
  TRadNetLoad load;
  auto read = TIniFile::Load(iniPath);
  TIniFile ini = read ? std::move(read).Value() : TIniFile();
  if (!read) load.Messages.push_back(read.Message());

  for (const auto& folder : kFolderKeys) {
    // The default is the documents folder joined with the row's name plus a trailing "/"; for
    // example, documents /home/u/Documents and row RCALFiles give
    // "/home/u/Documents/RadNet_RCAL/".
    const std::string fallback = (documentsFolder / folder.DefaultName).string() + "/";
    const std::string value = ini.ReadString(kSection, folder.Key, fallback);
    // A key that is present but empty also falls back, so the folder path is never empty.
    load.Settings.*folder.Field = value.empty() ? std::filesystem::path(fallback) : std::filesystem::path(value);
    // Written back at once, so the saved file holds every folder key, filled-in defaults included.
    ini.WriteString(kSection, folder.Key, (load.Settings.*folder.Field).string());
  }
  bool unreadable = false;
  // A missing key yields 5, which is in the list. An unreadable or unlisted value becomes 10; for
  // example, 15 gives 10.
  const auto interval = ini.ReadInteger(kSection, "RefreshInterval", 5, &unreadable);
  const auto& allowed = RadNetRefreshIntervals();
  const bool listed = !unreadable && std::find(allowed.begin(), allowed.end(), interval) != allowed.end();
  load.Settings.RefreshInterval = listed ? static_cast<int>(interval) : 10;

  // Saved before the folders are created, so the written-back keys persist even when a folder then
  // fails.
  if (const Status saved = ini.Save(iniPath); !saved) load.Messages.push_back(saved.Message);
  for (const auto& folder : kFolderKeys) {
    const auto& path = load.Settings.*folder.Field;
    std::error_code ec;
    // Errors go to ec and are judged by the is_directory check below, which also accepts a folder
    // that already existed.
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path, ec))
      load.Messages.push_back(std::string(folder.Failure) + " \"" + path.string() + "\"");
  }
  return load;
}

// Loads the current file first so that keys and sections it does not own survive. A file that
// cannot be read is replaced by one holding only these four keys.
Status SaveRadNetSettings(const std::filesystem::path& iniPath, const TRadNetSettings& settings) {
  auto read = TIniFile::Load(iniPath);
  TIniFile ini = read ? std::move(read).Value() : TIniFile();
  for (const auto& folder : kFolderKeys) ini.WriteString(kSection, folder.Key, (settings.*folder.Field).string());
  ini.WriteInteger(kSection, "RefreshInterval", settings.RefreshInterval);
  return ini.Save(iniPath);
}

}  // namespace zelk::core
