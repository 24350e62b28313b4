/*
 * Converts between Windows-1252 bytes and UTF-8 text. Decoding looks each byte up in kDecode, a
 * compile-time table holding the UTF-8 form of all 256 bytes, built from kHighControls for
 * 0x80..0x9F and from the byte's own value elsewhere. Encoding decodes each UTF-8 sequence to a
 * code point and maps it back, searching kHighControls for anything the identity range does not
 * cover. Both directions copy runs of ASCII bytes with one append each.
 */
#include "files/cp1252.h"

#include <array>
#include <cstdint>

namespace zelk::files {

namespace {

// Code points of the bytes 0x80 .. 0x9F; the undefined bytes keep their own value (C1 control).
constexpr std::array<char16_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The UTF-8 bytes of one code page byte; only the first length entries are used.
struct Utf8Of {
  char bytes[3];
  uint8_t length;
};

constexpr char32_t CodePointOf(unsigned byte) {
  return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : byte;
}

// Every code point here is at most 0xFFFF (table entries are char16_t, other bytes at most 0xFF),
// so three bytes always suffice. For example, byte 0xE9 stays code point 0xE9 and becomes 0xC0|3 =
// 0xC3, then 0x80|0x29 = 0xA9.
constexpr std::array<Utf8Of, 256> MakeDecodeTable() {
  std::array<Utf8Of, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    const char32_t cp = CodePointOf(b);
    Utf8Of& e = table[b];
    if (cp < 0x80) {
      e.bytes[0] = static_cast<char>(cp);
      e.length = 1;
    } else if (cp < 0x800) {
      e.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      e.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      e.length = 2;
    } else {
      e.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      e.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      e.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      e.length = 3;
    }
  }
  return table;
}

constexpr std::array<Utf8Of, 256> kDecode = MakeDecodeTable();

// The byte for a code point above U+00FF, or '?' when the code page lacks it.
char EncodeHigh(char32_t cp) {
  // A linear search of 32 entries; the index gives the byte, so entry i encodes as 0x80 + i.
  for (unsigned i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == cp)
      return static_cast<char>(0x80 + i);
  return '?';
}

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte. Code points from 0x80 to 0x9F,
// and those above 0xFF, map back only where kHighControls holds that exact value; any other
// becomes '?'.
char EncodeCodePoint(char32_t cp) {
  if (cp < 0x80 || cp >= 0xA0)
    return cp <= 0xFF ? static_cast<char>(cp) : EncodeHigh(cp);
  // U+0080 .. U+009F: only the five undefined bytes stand for themselves.
  return EncodeHigh(cp);
}

bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

} // namespace

void AppendCp1252AsUtf8(std::string& out, std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    size_t plain = i;
    while (plain < n && static_cast<unsigned char>(bytes[plain]) < 0x80)
      ++plain;
    out.append(bytes.data() + i, plain - i);
    i = plain;
    // Each high byte is looked up separately, because its UTF-8 length differs from byte to byte.
    for (; i < n && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i) {
      const Utf8Of& e = kDecode[static_cast<unsigned char>(bytes[i])];
      out.append(e.bytes, e.length);
    }
  }
}

void AppendUtf8AsCp1252(std::string& out, std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    size_t plain = i;
    while (plain < n && s[plain] < 0x80)
      ++plain;
    out.append(utf8.data() + i, plain - i);
    i = plain;
    if (i >= n)
      break;
    // One multi-byte sequence; anything malformed gives one '?' for its maximal valid prefix.
    const unsigned char lead = s[i];
    size_t length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Leads C0, C1 and F5 to FF, as well as stray continuation bytes, fall to the '?' branch below
    // and consume one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back('?');
      ++i;
      continue;
    }
    size_t k = 1;
    // Stops at the first byte that is not a continuation byte, so i += k never swallows the start
    // of the next character. For example, C3 A9 gives cp = (3 << 6) | 0x29 = 0xE9, which is valid
    // and becomes byte 0xE9. A lone C3 at the end has k = 1, so it becomes '?'.
    for (; k < length && i + k < n && IsContinuation(s[i + k]); ++k)
      cp = (cp << 6) | (s[i + k] & 0x3F);
    // This rejects overlong forms (E0 80 80 yields 0, below 0x800), surrogates, and values beyond
    // U+10FFFF.
    const bool valid = k == length && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    out.push_back(valid ? EncodeCodePoint(cp) : '?');
    i += k;
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // An extra eighth is reserved for bytes that grow to two or three UTF-8 bytes.
  out.reserve(bytes.size() + bytes.size() / 8);
  AppendCp1252AsUtf8(out, bytes);
  return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendUtf8AsCp1252(out, utf8);
  return out;
}

} // namespace zelk::files
