/*
 * Keeps an INI settings file as an ordered list of sections, each an ordered list of lines, so
 * that loading, changing a few keys and saving rewrites the file with comments, unrecognised lines
 * and key order intact; blank lines are dropped and reappear only before headings. Lines before
 * the first heading live in a headless section that no lookup reaches. Section and key lookups
 * ignore ASCII case and take the first match. Load and FromFileBytes decode the bytes to UTF-8,
 * taking them as UTF-8 only when a byte-order mark leads valid UTF-8 and as Windows-1252
 * otherwise; ToFileBytes and Save write Windows-1252 with CR LF line ends.
 */
#include "core/ini_file.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <system_error>

#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "files/number_format.h"

namespace zelk::core {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view TrimBlanks(std::string_view text) {
  // Only spaces and tabs count as blanks; a line of blanks gives an empty view.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

char LowerAscii(char c) {
  // Folding is ASCII-only: bytes of UTF-8 sequences compare exactly, so non-ASCII letters in a
  // different case do not match.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

// CR LF, LF and a lone CR all end a line, so no value can ever hold a line break.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Example: "a\r\nb\n\nc" gives "a", "b", "" and "c"; a break at the very end adds no empty line.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::optional<std::int64_t> ParseIniInteger(std::string_view text) {
  text = TrimBlanks(text);
  std::string_view digits;
  // Hex is written as $FF or 0xFF; from_chars takes no sign here, so "$-1" is unreadable, and
  // values above INT64_MAX are refused rather than wrapped.
  if (text.starts_with('$'))
    digits = text.substr(1);
  else if (text.starts_with("0x") || text.starts_with("0X"))
    digits = text.substr(2);
  if (!digits.empty()) {
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > INT64_MAX)
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  // Without a hex prefix the decimal parser of files/number_format decides.
  auto value = files::ParseInteger(text);
  if (!value)
    return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

std::string ShortestRoundTrip(double value) {
  // The short form is kept only if it parses back to exactly the same double; otherwise
  // std::to_chars without a format gives the shortest form that round-trips. NaN never compares
  // equal, so it always takes that second path.
  std::string shortest = files::FormatShortest(value);
  auto back = files::ParseReal(shortest);
  if (back && *back == value)
    return shortest;
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : shortest;
}

std::string WithoutLineBreaks(std::string_view value) {
  // A CR or LF in a value would be read back as a new line, so each is replaced to keep one entry
  // per file line.
  std::string clean(value);
  for (char& c : clean)
    if (c == '\r' || c == '\n')
      c = ' ';
  return clean;
}

} // namespace

TIniFile TIniFile::Parse(std::string_view text) {
  // Parse strips the mark itself, so FromFileBytes can pass UTF-8 bytes with the mark still on.
  if (text.starts_with(kBom))
    text.remove_prefix(kBom.size());
  TIniFile ini;
  // Section 0 is the headless section for lines before any heading; FindSection skips it.
  ini.sections_.push_back(Section{"", false, {}});
  for (std::string_view raw : SplitLines(text)) {
    const std::string_view line = TrimBlanks(raw);
    if (line.empty())
      continue; // blank lines are written between sections
    if (line.front() == '[') {
      // Text after the closing bracket is ignored; a line opening with '[' but lacking ']' is kept
      // as a raw line, since the entry test below also refuses a leading '['.
      const auto close = line.find(']');
      if (close != std::string_view::npos) {
        ini.sections_.push_back(Section{std::string(TrimBlanks(line.substr(1, close - 1))), true, {}});
        continue;
      }
    }
    Line entry;
    const auto equals = line.find('=');
    // Comment lines starting with ';', lines without '=' and lines with an empty key are kept
    // verbatim as raw lines, so ToText writes them back untouched.
    if (line.front() != ';' && line.front() != '[' && equals != std::string_view::npos &&
        !TrimBlanks(line.substr(0, equals)).empty()) {
      entry.IsEntry = true;
      entry.Key = std::string(TrimBlanks(line.substr(0, equals)));
      std::string_view value = TrimBlanks(line.substr(equals + 1));
      if (value.size() > kMaxIniValue) {
        // Backing up over continuation bytes (10xxxxxx) ends the cut before a partial UTF-8
        // sequence; each cut value is counted in cutValues_.
        std::size_t end = kMaxIniValue; // on a character boundary
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
          --end;
        value = value.substr(0, end);
        ++ini.cutValues_;
      }
      entry.Value = std::string(value);
    } else {
      // Raw lines are stored untrimmed, up to kMaxIniValue bytes; a longer one also counts as cut.
      entry.Raw = std::string(raw.substr(0, std::min(raw.size(), kMaxIniValue)));
      if (raw.size() > kMaxIniValue)
        ++ini.cutValues_;
    }
    ini.sections_.back().Lines.push_back(std::move(entry));
  }
  return ini;
}

Result<TIniFile> TIniFile::Load(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing file is an empty settings file, not an error; if existence cannot be determined, ec
  // is set and the read below decides.
  if (!std::filesystem::exists(path, ec) && !ec)
    return Parse("");
  auto bytes = files::ReadWholeFile(path);
  if (!bytes)
    return Result<TIniFile>::Failure(bytes.Message());
  return FromFileBytes(bytes.Value());
}

TIniFile TIniFile::FromFileBytes(std::string_view bytes) {
  // A mark in front of bytes that are not UTF-8 is no UTF-8 file; in memory all text stays UTF-8.
  if (bytes.starts_with(kBom) && IsValidUtf8(bytes))
    return Parse(bytes);
  if (bytes.starts_with(kBom))
    bytes.remove_prefix(kBom.size());
  return Parse(files::Cp1252ToUtf8(bytes));
}

std::string TIniFile::ToFileBytes() const {
  std::string bytes = files::Utf8ToCp1252(ToText());
  // Junk text that would read back as a byte-order mark is moved off the start by an empty line.
  if (std::string_view(bytes).starts_with(kBom))
    bytes.insert(0, "\r\n");
  // Parse skips that empty line on reading, so the content after it reads back as before.
  return bytes;
}

std::string TIniFile::ToText() const {
  std::string text;
  for (const Section& section : sections_) {
    // The headless section writes no heading; each later heading after earlier text gets an empty
    // line before it, which is where the blank lines between sections come from.
    if (section.HasHeading) {
      if (!text.empty())
        text += "\r\n";
      text += "[" + section.Name + "]\r\n";
    }
    for (const Line& line : section.Lines)
      text += (line.IsEntry ? line.Key + "=" + line.Value : line.Raw) + "\r\n";
  }
  return text;
}

Status TIniFile::Save(const std::filesystem::path& path) const {
  return files::WriteFileAtomically(path, ToFileBytes());
}

const TIniFile::Section* TIniFile::FindSection(std::string_view name) const {
  for (const Section& section : sections_)
    if (section.HasHeading && EqualsNoCase(section.Name, name))
      return &section;
  return nullptr;
}

TIniFile::Section* TIniFile::FindSection(std::string_view name) {
  // The const search is reused; the cast only removes the const this overload added, and the
  // object itself is not const.
  return const_cast<Section*>(static_cast<const TIniFile*>(this)->FindSection(name));
}

bool TIniFile::HasSection(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::optional<std::string> TIniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (!found)
    return std::nullopt;
  // A loaded file may hold a key twice; the first one wins here, as it does in WriteString and
  // DeleteKey.
  for (const Line& line : found->Lines)
    if (line.IsEntry && EqualsNoCase(line.Key, key))
      return line.Value;
  return std::nullopt;
}

std::vector<std::string> TIniFile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* found = FindSection(section))
    for (const Line& line : found->Lines)
      if (line.IsEntry)
        keys.push_back(line.Key);
  return keys;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto value = Find(section, key);
  return value ? *value : std::string(defaultValue);
}

std::int64_t TIniFile::ReadInteger(std::string_view section, std::string_view key, std::int64_t defaultValue,
                                   bool* unreadable) const {
  if (unreadable)
    *unreadable = false;
  auto text = Find(section, key);
  // A missing or empty value gives the default without the flag; only text that is present but not
  // a number sets unreadable.
  if (!text || text->empty())
    return defaultValue;
  auto value = ParseIniInteger(*text);
  if (!value) {
    if (unreadable)
      *unreadable = true;
    return defaultValue;
  }
  return *value;
}

std::int64_t TIniFile::ReadIntegerInRange(std::string_view section, std::string_view key, std::int64_t defaultValue,
                                          std::int64_t low, std::int64_t high, bool* unreadable) const {
  bool bad = false;
  const std::int64_t value = ReadInteger(section, key, defaultValue, &bad);
  // Out-of-range values are treated like unreadable ones: with low 1 and high 10, a stored 12
  // returns the default with the flag set.
  bad = bad || value < low || value > high;
  if (unreadable)
    *unreadable = bad;
  return bad ? defaultValue : value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue, bool* unreadable) const {
  if (unreadable)
    *unreadable = false;
  auto text = Find(section, key);
  if (!text || text->empty())
    return defaultValue;
  // "true" and "false" are accepted in any ASCII case; otherwise the text must be a number, where
  // 0 is false, any other value such as 2 or $FF is true, and a word like "yes" is unreadable.
  if (EqualsNoCase(*text, "true"))
    return true;
  if (EqualsNoCase(*text, "false"))
    return false;
  auto value = ParseIniInteger(*text);
  if (!value) {
    if (unreadable)
      *unreadable = true;
    return defaultValue;
  }
  return *value != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view key, double defaultValue,
                           bool* unreadable) const {
  if (unreadable)
    *unreadable = false;
  auto text = Find(section, key);
  if (!text || text->empty())
    return defaultValue;
  auto value = files::ParseReal(*text);
  // Infinities and NaN are refused, so a value written from a non-finite double reads back as the
  // default.
  if (!value || !std::isfinite(*value)) {
    if (unreadable)
      *unreadable = true;
    return defaultValue;
  }
  return *value;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(section);
  // A new section goes to the end of the file, and a new key to the end of its section.
  if (!found) {
    sections_.push_back(Section{std::string(section), true, {}});
    found = &sections_.back();
  }
  for (Line& line : found->Lines) {
    if (line.IsEntry && EqualsNoCase(line.Key, key)) {
      // The stored key takes the spelling of this call, so writing Foo over foo renames it.
      line.Key = std::string(key);
      line.Value = WithoutLineBreaks(value);
      return;
    }
  }
  Line entry;
  entry.IsEntry = true;
  entry.Key = std::string(key);
  entry.Value = WithoutLineBreaks(value);
  found->Lines.push_back(std::move(entry));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  // "1" and "0" read back through ReadBool's numeric path.
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
  WriteString(section, key, ShortestRoundTrip(value));
}

bool TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* found = FindSection(section);
  if (!found)
    return false;
  // Only the first matching line is removed; false means there was no such section or key.
  for (auto it = found->Lines.begin(); it != found->Lines.end(); ++it) {
    if (it->IsEntry && EqualsNoCase(it->Key, key)) {
      found->Lines.erase(it);
      return true;
    }
  }
  return false;
}

} // namespace zelk::core
