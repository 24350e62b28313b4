// Settings file bytes -> TIniFile -> settings values; what is written reads back to the same values.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/app_settings.h"
#include "core/edition.h"
#include "core/ini_file.h"

using namespace zelk::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the edition, so the monitoring keys are exercised too.
  static const TEdition zelk = *EditionFromTitle("ZELK-II MCA");
  static const TEdition kopta = *EditionFromTitle("KOVA KOPTA");
  const TEdition& edition = (data[0] & 1) ? kopta : zelk;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  TIniFile ini = TIniFile::FromFileBytes(bytes);
  const TSettingsReadResult first = ReadSettingsValues(ini, edition);
  if (first.Messages.size() > 3)
    std::abort();

  // The file form is stable: the saved text parses to the same text.
  const std::string saved = ini.ToFileBytes();
  if (TIniFile::FromFileBytes(saved).ToFileBytes() != saved)
    std::abort();

  // Writing the values and reading the saved file again gives the same values and no complaints. A
  // Windows-1252 file holds only characters the file form keeps; a UTF-8 file may lose characters to
  // '?' on its first save, after which the values are stable.
  WriteSettingsValues(ini, first.Values, edition);
  const std::string once = ini.ToFileBytes();
  TIniFile reloaded = TIniFile::FromFileBytes(once);
  const TSettingsReadResult second = ReadSettingsValues(reloaded, edition);
  if (!second.Messages.empty())
    std::abort();
  if (!bytes.starts_with("\xEF\xBB\xBF") && !(second.Values == first.Values))
    std::abort();
  WriteSettingsValues(reloaded, second.Values, edition);
  if (reloaded.ToFileBytes() != once)
    std::abort();
  const TSettingsReadResult third = ReadSettingsValues(TIniFile::FromFileBytes(once), edition);
  if (!(third.Values == second.Values))
    std::abort();
  return 0;
}
