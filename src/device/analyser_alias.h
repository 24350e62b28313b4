#pragma once
// Aliases of analysers: the first line of "<serial>_Alias.txt" in the data root. The alias belongs to
// the analyser, so it follows it into whatever slot it is opened in.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::device {

inline constexpr std::string_view kAliasCharactersMessage =
    "An alias cannot contain \"/\", \"\\\" or control characters.";
inline constexpr std::string_view kAliasBlankMessage = "Alias cannot be blank.";

// Refuses "/", "\" and control characters (an empty alias is allowed here).
Status CheckAlias(std::string_view alias);
// A serial number that may name a file: non-empty, only letters and digits.
bool IsSafeSerialForFileName(std::string_view serial);

std::filesystem::path AliasFilePath(const std::filesystem::path& dataRoot, std::string_view serial);
// The first line of the alias file (Windows-1252 in the file, UTF-8 here); "" when there is no file.
// An alias with forbidden characters or an unsafe serial number is refused.
Result<std::string> ReadAliasFile(const std::filesystem::path& dataRoot, std::string_view serial);
// Writes the alias as the file's only line (atomically, Windows-1252, CR LF).
Status WriteAliasFile(const std::filesystem::path& dataRoot, std::string_view serial, std::string_view alias);

// "Set Alias for MCA #n...": after the data entry window gave OK with the typed text. Refuses a closed slot
// ("An ZELK-II must be connected to MCA #" + n + " in order to assign it an alias."), a blank or forbidden
// alias; writes the file, then stores the alias in the slot. The text is the confirmation to show.
Result<std::string> SetSlotAlias(core::TMcaSlot& slot, const std::filesystem::path& dataRoot, std::string_view typed,
                                 std::string_view analyserName = "ZELK-II");
// "Enter alias to be used for ZELK-II #" + serial + ", currently on MCA #" + n + "."
std::string AliasPromptText(const core::TMcaSlot& slot, std::string_view analyserName = "ZELK-II");

} // namespace zelk::device
