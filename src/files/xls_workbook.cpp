/*
 * Builds an .xls workbook in memory. WorkbookStream turns a TextTable into one BIFF8 stream: a
 * globals part with fonts, number formats, XFs, the sheet entry and a shared string table, then
 * one sheet of NUMBER and LABELSST cells. CompoundFile wraps that stream in a compound file with a
 * single FAT chain and a four-entry directory. Multi-byte values are written low byte first by the
 * Put helpers on either host byte order. The sheet's offset is known only after the globals are
 * written, so its field starts as zero and is patched later.
 */
#include "files/xls_workbook.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <map>
#include <vector>

#include "files/atomic_file.h"

namespace zelk::files {
namespace {

// The Put helpers build bytes with shifts, so the output is the same on both byte orders; this
// only rules out any other order.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// ---- little-endian byte output ----

void Put8(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v & 0xFFu));
}
// Low byte first: Put16(out, 0x1234) appends 0x34 then 0x12, and bits above 16 are dropped.
void Put16(std::string& out, unsigned v) {
  Put8(out, v);
  Put8(out, v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xFFFFu);
  Put16(out, v >> 16);
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}
// Overwrites four bytes already present, so at + 4 must not exceed out.size().
void Patch32(std::string& out, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// A record is a 16-bit type, a 16-bit data length and the data. The length is cast to 16 bits, so
// data must stay within kMaxRecordData; the SST splits itself to keep this.
void Record(std::string& out, unsigned type, const std::string& data) {
  Put16(out, type);
  Put16(out, static_cast<unsigned>(data.size()));
  out += data;
}

// UTF-8 to UTF-16 code units; a malformed sequence gives '?'.
std::u16string Utf16Of(std::string_view s, size_t maxChars) {
  std::u16string out;
  size_t i = 0;
  // Stops once maxChars units are written. The lead byte gives the sequence length (1 to 4) and
  // the top bits; for example C3 A9 gives cp = 0x03 << 6 | 0x29 = 0xE9.
  while (i < s.size() && out.size() < maxChars) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1Fu;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0Fu;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07u;
      len = 4;
    }
    // Any of these gives one '?' and advances one byte, so the next byte is read as a fresh lead:
    // a bad lead byte, a sequence past the end, a byte not of the form 10xxxxxx, a value above
    // U+10FFFF, or a surrogate.
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'?');
      ++i;
      continue;
    }
    i += len;
    // Above U+FFFF a surrogate pair is written only when both units fit. For example U+1F600 is
    // 0xF600 after the subtraction, giving 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      if (out.size() + 2 > maxChars)
        break;
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The characters of a string: 8-bit when every unit fits (flag 0), else UTF-16 (flag 1).
void PutChars(std::string& out, const std::u16string& s) {
  // CharsSize must give the same byte count, because the SST split relies on it.
  const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
  Put8(out, wide ? 1 : 0);
  for (const char16_t c : s) {
    if (wide)
      Put16(out, c);
    else
      Put8(out, c);
  }
}
// For example u"Arial" gives 1 flag byte plus 5 bytes, which is 6.
size_t CharsSize(const std::u16string& s) {
  const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
  return 1 + s.size() * (wide ? 2 : 1);
}

// XFs 0..14 are style XFs, 15 is for text cells, and 16 + d shows d decimals. From d = 1 these use
// custom format 164 + d - 1, and d = 0 uses built-in format 1. So "0.50" gets XF 18 and format
// 165, "0.00".
constexpr int kMaxDecimals = 15;
constexpr int kStyleXfCount = 15;
constexpr int kTextXf = kStyleXfCount;            // general
constexpr int kFirstNumberXf = kStyleXfCount + 1; // + decimals
constexpr unsigned kFirstCustomFormat = 164;      // "0.0" .. 15 decimals
constexpr unsigned kMaxRecordData = 8224;

std::string Bof(unsigned substreamType) {
  std::string d;
  Put16(d, 0x0600);
  Put16(d, substreamType);
  Put16(d, 0x0DBB);
  Put16(d, 0x07CC);
  Put32(d, 0);
  Put32(d, 0x06);
  return d;
}

std::string Xf(unsigned font, unsigned format, bool style) {
  std::string d;
  Put16(d, font);
  Put16(d, format);
  Put16(d, style ? 0xFFF5u : 0x0001u); // locked; a style XF has no parent
  Put8(d, 0x20);                       // bottom-aligned
  Put8(d, 0);
  Put8(d, 0);
  Put8(d, style ? 0xF4u : 0x04u); // a cell XF uses its own number format
  Put32(d, 0);
  Put32(d, 0);
  Put16(d, 0x20C0);
  return d;
}

// Only printable ASCII outside the listed characters is kept. Each other byte becomes '_', so one
// multi-byte UTF-8 letter gives several. This keeps one byte per character, matching the 8-bit
// flag BOUNDSHEET writes.
std::string SheetNameOf(std::string_view name) {
  std::string clean;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || std::string_view("/\\?*:[]").find(c) != std::string_view::npos)
      clean += '_';
    else
      clean += c;
  }
  if (clean.empty())
    clean = "Sheet1";
  if (clean.size() > 31)
    clean.resize(31);
  return clean;
}

// The workbook stream: globals, then the one sheet.
std::string WorkbookStream(const TextTable& table, std::string_view sheetName) {
  // Shared strings in order of first use.
  std::vector<std::u16string> strings;
  // Maps each distinct text to its SST position. stringRefs counts every LABELSST cell, repeats
  // included.
  std::map<std::u16string, std::uint32_t> index;
  std::uint32_t stringRefs = 0;
  std::string cells;
  // Both stay -1 when the table is empty, so DIMENSIONS then records zero rows and columns.
  int lastRow = -1, lastCol = -1;
  // Cells are gathered before the globals because the SST and DIMENSIONS need the totals.
  for (int row = 0; row < table.RowCount(); ++row) {
    for (int col = 0; col < table.ColCount(); ++col) {
      const std::string& text = table.Cell(col, row);
      if (text.empty())
        continue;
      lastRow = std::max(lastRow, row);
      lastCol = std::max(lastCol, col);
      std::string d;
      Put16(d, static_cast<unsigned>(row));
      Put16(d, static_cast<unsigned>(col));
      // Text that XlsNumberOf accepts becomes a double with the XF for its decimals. Other text
      // goes to the SST, cut to kXlsMaxCellChars units.
      if (const auto number = XlsNumberOf(text)) {
        Put16(d, static_cast<unsigned>(kFirstNumberXf + number->Decimals));
        Put64(d, std::bit_cast<std::uint64_t>(number->Value));
        Record(cells, 0x0203, d); // NUMBER
      } else {
        std::u16string s = Utf16Of(text, kXlsMaxCellChars);
        // Repeated text keeps its first position and shares one SST entry; the string is moved in
        // only when new.
        auto [it, added] = index.try_emplace(s, static_cast<std::uint32_t>(strings.size()));
        if (added)
          strings.push_back(std::move(s));
        ++stringRefs;
        Put16(d, kTextXf);
        Put32(d, it->second);
        Record(cells, 0x00FD, d); // LABELSST
      }
    }
  }

  std::string out;
  Record(out, 0x0809, Bof(0x0005));
  {
    std::string d;
    Put16(d, 0x04B0); // CODEPAGE: UTF-16
    Record(out, 0x0042, d);
  }
  {
    std::string d; // WINDOW1
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0x4000);
    Put16(d, 0x2000);
    Put16(d, 0x0038);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 1);
    Put16(d, 0x0258);
    Record(out, 0x003D, d);
  }
  for (int f = 0; f < 4; ++f) { // FONT 0..3 (index 4 does not exist in this format)
    std::string d;
    Put16(d, 200); // 10 pt
    Put16(d, 0);
    Put16(d, 0x7FFF);
    Put16(d, 400);
    Put16(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    const std::u16string name = u"Arial";
    Put8(d, static_cast<unsigned>(name.size()));
    PutChars(d, name);
    Record(out, 0x0031, d);
  }
  // These are formats 164 .. 178, the ones the number XFs point at.
  for (int dec = 1; dec <= kMaxDecimals; ++dec) { // FORMAT "0.0" .. "0.000000000000000"
    std::string d;
    Put16(d, kFirstCustomFormat + static_cast<unsigned>(dec) - 1);
    std::u16string code = u"0." + std::u16string(static_cast<size_t>(dec), u'0');
    Put16(d, static_cast<unsigned>(code.size()));
    PutChars(d, code);
    Record(out, 0x041E, d);
  }
  // The style XFs come first so that the cell XF indices match kTextXf and kFirstNumberXf.
  for (int x = 0; x < kStyleXfCount; ++x)
    Record(out, 0x00E0, Xf(0, 0, true));
  Record(out, 0x00E0, Xf(0, 0, false)); // text cells
  for (int dec = 0; dec <= kMaxDecimals; ++dec)
    Record(out, 0x00E0, Xf(0, dec == 0 ? 1u : kFirstCustomFormat + static_cast<unsigned>(dec) - 1, false));
  {
    std::string d; // STYLE: the built-in "Normal" on XF 0
    Put16(d, 0x8000);
    Put8(d, 0);
    Put8(d, 0xFF);
    Record(out, 0x0293, d);
  }
  size_t sheetOffsetAt = 0;
  {
    std::string d; // BOUNDSHEET; the sheet's offset is patched below
    Put32(d, 0);
    Put16(d, 0);
    const std::string name = SheetNameOf(sheetName);
    Put8(d, static_cast<unsigned>(name.size()));
    Put8(d, 0);
    d += name;
    // The record's type and length take four bytes, so the offset field starts four bytes past the
    // current end.
    sheetOffsetAt = out.size() + 4;
    Record(out, 0x0085, d);
  }
  {
    // SST, continued in CONTINUE records at string boundaries (no string is longer than one record).
    std::string d;
    Put32(d, stringRefs);
    Put32(d, static_cast<std::uint32_t>(strings.size()));
    unsigned type = 0x00FC;
    // When a string would push the record past kMaxRecordData, the record is closed and a CONTINUE
    // follows. A string never needs splitting, since it takes at most 2 + 1 + 2 × 4000 = 8003
    // bytes.
    for (const std::u16string& s : strings) {
      if (d.size() + 2 + CharsSize(s) > kMaxRecordData) {
        Record(out, type, d);
        d.clear();
        type = 0x003C;
      }
      Put16(d, static_cast<unsigned>(s.size()));
      PutChars(d, s);
    }
    Record(out, type, d);
  }
  Record(out, 0x000A, {});

  // The sheet's BOF starts at this offset in the stream, which fills the zero left in BOUNDSHEET.
  Patch32(out, sheetOffsetAt, static_cast<std::uint32_t>(out.size()));
  Record(out, 0x0809, Bof(0x0010));
  {
    std::string d; // DIMENSIONS: first used row and column, one past the last
    Put32(d, 0);
    Put32(d, static_cast<std::uint32_t>(lastRow + 1));
    Put16(d, 0);
    Put16(d, static_cast<unsigned>(lastCol + 1));
    Put16(d, 0);
    Record(out, 0x0200, d);
  }
  out += cells;
  {
    std::string d; // WINDOW2: gridlines, headers, zeros shown; the sheet selected
    Put16(d, 0x06B6);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0x40);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put32(d, 0);
    Record(out, 0x023E, d);
  }
  Record(out, 0x000A, {});
  return out;
}

// ---- the compound file around the stream ----

constexpr size_t kSector = 512;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFFu;
constexpr std::uint32_t kFatSector = 0xFFFFFFFDu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kMiniStreamCutoff = 4096;
constexpr size_t kHeaderFatSlots = 109;

std::string DirectoryEntry(const std::u16string& name, unsigned type, std::uint32_t child, std::uint32_t start,
                           std::uint32_t size) {
  std::string e;
  for (const char16_t c : name)
    Put16(e, c);
  e.resize(64, '\0');
  Put16(e, name.empty() ? 0u : static_cast<unsigned>((name.size() + 1) * 2));
  Put8(e, type);
  Put8(e, 1); // black
  Put32(e, kNoStream);
  Put32(e, kNoStream);
  Put32(e, child);
  e.append(16 + 4 + 8 + 8, '\0'); // class id, state bits, times
  Put32(e, start);
  Put64(e, size);
  return e;
}

Result<std::string> CompoundFile(std::string stream) {
  // A stream below the cutoff would belong in the mini stream: pad it (readers stop at the EOF record).
  if (stream.size() < kMiniStreamCutoff)
    stream.resize(kMiniStreamCutoff, '\0');
  // The directory gets this logical size; the stream itself is padded to whole 512-byte sectors.
  const size_t streamSize = stream.size();
  stream.resize((stream.size() + kSector - 1) / kSector * kSector, '\0');
  const size_t streamSectors = stream.size() / kSector;
  const size_t entriesPerFat = kSector / 4;
  // The FAT needs one entry per stream sector, one for the directory and one per FAT sector. For
  // example, the minimum 4096-byte stream has 8 sectors, and 8 + 1 + 1 fits in 128 entries, so one
  // FAT sector.
  size_t fatSectors = 1;
  while (fatSectors * entriesPerFat < streamSectors + 1 + fatSectors)
    ++fatSectors;
  // The header holds only 109 FAT sector numbers and no extension list is written, so larger
  // streams are refused.
  if (fatSectors > kHeaderFatSlots || streamSize > 0xFFFFFFFFu)
    return Result<std::string>::Failure("The table is too large for a workbook.");
  // After the 512-byte header, stream sectors are 0 .. n-1, the directory is sector n and the FAT
  // starts at n + 1.
  const auto dirSector = static_cast<std::uint32_t>(streamSectors);
  const auto firstFat = static_cast<std::uint32_t>(streamSectors + 1);

  std::string out;
  out += std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out.append(16, '\0');
  Put16(out, 0x003E);
  Put16(out, 0x0003);
  Put16(out, 0xFFFE);
  Put16(out, 9); // 512-byte sectors
  Put16(out, 6); // 64-byte mini sectors
  out.append(6, '\0');
  Put32(out, 0); // directory sectors (always 0 in version 3)
  Put32(out, static_cast<std::uint32_t>(fatSectors));
  Put32(out, dirSector);
  Put32(out, 0);
  Put32(out, kMiniStreamCutoff);
  Put32(out, kEndOfChain); // no mini FAT
  Put32(out, 0);
  Put32(out, kEndOfChain); // no further FAT list
  Put32(out, 0);
  for (size_t k = 0; k < kHeaderFatSlots; ++k)
    Put32(out, k < fatSectors ? firstFat + static_cast<std::uint32_t>(k) : kFreeSector);

  out += stream;

  std::string dir;
  // The root has no mini stream and its child is entry 1, the Workbook stream at sector 0. The two
  // empty entries fill the directory sector.
  dir += DirectoryEntry(u"Root Entry", 5, 1, kEndOfChain, 0);
  dir += DirectoryEntry(u"Workbook", 2, kNoStream, 0, static_cast<std::uint32_t>(streamSize));
  dir += DirectoryEntry(u"", 0, kNoStream, 0, 0);
  dir += DirectoryEntry(u"", 0, kNoStream, 0, 0);
  out += dir;

  std::string fat;
  // Each stream sector links to the next and the last ends the chain. Then come the entries for
  // the directory and the FAT sectors, and free entries fill the last FAT sector.
  for (size_t s = 0; s < streamSectors; ++s)
    Put32(fat, s + 1 < streamSectors ? static_cast<std::uint32_t>(s + 1) : kEndOfChain);
  Put32(fat, kEndOfChain); // the directory
  for (size_t k = 0; k < fatSectors; ++k)
    Put32(fat, kFatSector);
  while (fat.size() < fatSectors * kSector)
    Put32(fat, kFreeSector);
  out += fat;
  return out;
}

} // namespace

std::optional<TXlsNumber> XlsNumberOf(std::string_view text) {
  // The shape is checked on what follows an optional '-'. Whole digits are required, and a '.'
  // needs digits after it, so "5.", ".5", "+5" and "1e3" stay text.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-')
    digits.remove_prefix(1);
  const size_t point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  const auto allDigits = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(fraction)))
    return std::nullopt;
  if (whole.size() > 1 && whole.front() == '0') // "007", a serial number: keep it text
    return std::nullopt;
  // Leading zeros are dropped before counting: "0.0005" leaves "5", and "0.000" leaves nothing,
  // which passes.
  std::string significant = std::string(whole) + std::string(fraction);
  significant.erase(0, std::min(significant.find_first_not_of('0'), significant.size()));
  if (significant.size() > 15) // more than a double keeps: keep the text as written
    return std::nullopt;
  // More decimals than the custom formats cover stay text, even when there are few significant
  // digits.
  if (fraction.size() > static_cast<size_t>(kMaxDecimals))
    return std::nullopt;
  double value = 0;
  // The whole text, sign included, must be consumed.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    return std::nullopt;
  return TXlsNumber{value, static_cast<int>(fraction.size())};
}

// The limits are checked first so that every row and column index fits the 16-bit cell fields.
Result<std::string> BuildXlsWorkbook(const TextTable& table, std::string_view sheetName) {
  if (table.RowCount() > kXlsMaxRows || table.ColCount() > kXlsMaxCols)
    return Result<std::string>::Failure("The table is too large for a workbook.");
  return CompoundFile(WorkbookStream(table, sheetName));
}

Status WriteXlsWorkbook(const std::filesystem::path& path, const TextTable& table, std::string_view sheetName) {
  const auto bytes = BuildXlsWorkbook(table, sheetName);
  if (!bytes)
    return bytes.ToStatus();
  return WriteFileAtomically(path, bytes.Value());
}

} // namespace zelk::files
