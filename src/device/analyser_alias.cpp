/*
 * Stores one alias per analyser in a text file named from its serial number under the data root,
 * and assigns a typed alias to an open slot. Reading and writing both check the serial number
 * before building the path, so only letters and digits name the file. The alias is held as UTF-8
 * in memory and stored as Windows-1252 on disk. SetSlotAlias writes the file before it changes the
 * slot, so a failed write leaves the slot's alias as it was.
 */
#include "device/analyser_alias.h"

#include <algorithm>
#include <system_error>

#include "files/atomic_file.h"
#include "files/cp1252.h"

namespace zelk::device {

Status CheckAlias(std::string_view alias) {
  // Each byte is tested as unsigned, so UTF-8 bytes of 0x80 and above pass. Only the two
  // separators, C0 controls and DEL are refused, and an empty alias passes.
  for (unsigned char c : alias) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return Status::Failure(std::string(kAliasCharactersMessage));
  }
  return Status::Success();
}

bool IsSafeSerialForFileName(std::string_view serial) {
  // The test is ASCII only and the length is at most 32. "A1B2" passes; "AB-12" fails on the '-';
  // "" fails.
  return !serial.empty() && serial.size() <= 32 && std::all_of(serial.begin(), serial.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

std::filesystem::path AliasFilePath(const std::filesystem::path& dataRoot, std::string_view serial) {
  return dataRoot / (std::string(serial) + "_Alias.txt");
}

namespace {
Status CheckSerial(std::string_view serial) {
  if (!IsSafeSerialForFileName(serial)) {
    return Status::Failure("The serial number \"" + std::string(serial) + "\" cannot name an alias file.");
  }
  return Status::Success();
}
} // namespace

Result<std::string> ReadAliasFile(const std::filesystem::path& dataRoot, std::string_view serial) {
  if (Status s = CheckSerial(serial); !s) return Result<std::string>::Failure(s.Message);
  const std::filesystem::path path = AliasFilePath(dataRoot, serial);
  std::error_code ec;
  // A missing file, or an exists() error (ec set, false returned), counts as no alias, which is a
  // success with "".
  if (!std::filesystem::exists(path, ec)) return std::string();
  auto bytes = files::ReadWholeFile(path);
  if (!bytes) return Result<std::string>::Failure(bytes.Message());
  std::string_view text = bytes.Value();
  // Keeps the text up to the first CR or LF; with neither (npos) it keeps all of it. For example,
  // "Lab A\r\nold" gives "Lab A".
  text = text.substr(0, text.find_first_of("\r\n"));
  std::string alias = files::Cp1252ToUtf8(text);
  // The check runs on the converted UTF-8 text, which is the same form WriteAliasFile checks
  // before it writes.
  if (Status s = CheckAlias(alias); !s) {
    return Result<std::string>::Failure("The alias in " + path.string() + " was not used: " + s.Message);
  }
  return alias;
}

Status WriteAliasFile(const std::filesystem::path& dataRoot, std::string_view serial, std::string_view alias) {
  if (Status s = CheckSerial(serial); !s) return s;
  if (Status s = CheckAlias(alias); !s) return s;
  // Both checks come before the disk is touched. The line ends in CR LF, so ReadAliasFile's cut at
  // the first CR or LF gives back exactly the alias.
  return files::WriteFileAtomically(AliasFilePath(dataRoot, serial), files::Utf8ToCp1252(alias) + "\r\n");
}

Result<std::string> SetSlotAlias(core::TMcaSlot& slot, const std::filesystem::path& dataRoot, std::string_view typed,
                                 std::string_view analyserName) {
  const std::string n = std::to_string(slot.Index);
  if (!slot.IsOpen) {
    return Result<std::string>::Failure("An " + std::string(analyserName) + " must be connected to MCA #" + n +
                                        " in order to assign it an alias.");
  }
  // Blankness is refused only here, because CheckAlias lets "" through. Text made of spaces is not
  // blank.
  if (typed.empty()) return Result<std::string>::Failure(std::string(kAliasBlankMessage));
  // The file is written first; slot.Alias changes only after the write succeeds.
  if (Status s = WriteAliasFile(dataRoot, slot.SerialNumber, typed); !s) return Result<std::string>::Failure(s.Message);
  slot.Alias = std::string(typed);
  return "Alias for " + std::string(analyserName) + " #" + slot.SerialNumber + ", currently MCA #" + n + ", set to " +
         slot.Alias;
}

std::string AliasPromptText(const core::TMcaSlot& slot, std::string_view analyserName) {
  return "Enter alias to be used for " + std::string(analyserName) + " #" + slot.SerialNumber + ", currently on MCA #" +
         std::to_string(slot.Index) + ".";
}

} // namespace zelk::device
