#pragma once
// The settings-file form: "[Section]" headings followed by key=value lines. Sections and keys are
// matched without regard to case; unknown sections, keys, comments and junk lines are kept in their
// order across a save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zelk::core {

// The longest value a settings line keeps (a path, a title, a list of numbers is far shorter): a longer one
// from a damaged or hostile file is cut to this length when it is read.
inline constexpr std::size_t kMaxIniValue = 4096;

class TIniFile {
public:
  // Text as UTF-8; CR LF or LF line ends; a leading UTF-8 byte-order mark is skipped.
  static TIniFile Parse(std::string_view text);
  // Reads a Windows-1252 file (or UTF-8 when it starts with a byte-order mark). A file that does not
  // exist gives an empty settings file; a file that cannot be read gives the reader's message.
  static Result<TIniFile> Load(const std::filesystem::path& path);
  // The file's bytes as Load reads them: Windows-1252, or UTF-8 after a byte-order mark.
  static TIniFile FromFileBytes(std::string_view bytes);

  // The whole file with CR LF line ends (UTF-8; Save converts to Windows-1252).
  std::string ToText() const;
  // The file's bytes as Save writes them: ToText in Windows-1252.
  std::string ToFileBytes() const;
  // Writes the file atomically in Windows-1252; a failed write is reported and the old file stays.
  Status Save(const std::filesystem::path& path) const;

  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // The value (blanks around it removed) of the first matching key; nothing when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // How many values were longer than kMaxIniValue and were cut when the file was read.
  int CutValues() const { return cutValues_; }
  // Key names of a section in file order (empty when the section is absent).
  std::vector<std::string> Keys(std::string_view section) const;

  // A missing key gives the default. A present value that cannot be read gives the default and sets
  // *unreadable (when given) to true; otherwise *unreadable is set to false.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal integers with optional sign; "$FF" and "0xFF" hexadecimal forms are read too.
  std::int64_t ReadInteger(std::string_view section, std::string_view key, std::int64_t defaultValue,
                           bool* unreadable = nullptr) const;
  // An integer within low..high; one outside the range is taken as unreadable (the default, *unreadable set).
  std::int64_t ReadIntegerInRange(std::string_view section, std::string_view key, std::int64_t defaultValue,
                                  std::int64_t low, std::int64_t high, bool* unreadable = nullptr) const;
  // An integer: 0 is false, anything else true; "true"/"false" are read too.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue, bool* unreadable = nullptr) const;
  // A finite real with '.' or ',' as decimal separator.
  double ReadFloat(std::string_view section, std::string_view key, double defaultValue,
                   bool* unreadable = nullptr) const;

  // Replaces the value of the first matching key (which takes the given spelling) or appends the key
  // to its section, appending the section when needed. Line breaks in a value become blanks so that a
  // value can never split into further lines.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
  // Always '.'; the shortest form that reads back to the same value.
  void WriteFloat(std::string_view section, std::string_view key, double value);

  // Removes a key; true when it was there.
  bool DeleteKey(std::string_view section, std::string_view key);

private:
  struct Line {
    bool IsEntry = false;
    std::string Key;   // entries
    std::string Value; // entries
    std::string Raw;   // comments and junk, kept verbatim
  };
  struct Section {
    std::string Name; // empty for lines before the first heading
    bool HasHeading = true;
    std::vector<Line> Lines;
  };
  const Section* FindSection(std::string_view name) const;
  int cutValues_ = 0;
  Section* FindSection(std::string_view name);
  std::vector<Section> sections_;
};

} // namespace zelk::core
