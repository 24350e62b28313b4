#include "files/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace zelk::files {
namespace {

TEST(Cp1252, EveryByteSurvivesReadingAndWriting) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    all.push_back(static_cast<char>(b));
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  // Each byte separately too, so that a shift in the table cannot hide behind its neighbours.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(Cp1252, BytesMapToTheirCharacters) {
  const struct {
    unsigned char byte;
    const char* utf8;
  } cases[] = {{'A', "A"},
               {0x80, "\xE2\x82\xAC"}, // €
               {0x81, "\xC2\x81"},     // undefined: stands for itself
               {0x8A, "\xC5\xA0"},     // Š
               {0x8D, "\xC2\x8D"},
               {0x8F, "\xC2\x8F"},
               {0x90, "\xC2\x90"},
               {0x92, "\xE2\x80\x99"}, // ’
               {0x99, "\xE2\x84\xA2"}, // ™
               {0x9D, "\xC2\x9D"},
               {0x9F, "\xC5\xB8"}, // Ÿ
               {0xA0, "\xC2\xA0"},
               {0xB5, "\xC2\xB5"}, // µ
               {0xFF, "\xC3\xBF"}};
  for (const auto& c : cases)
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
}

TEST(Cp1252, MissingCharactersAndMalformedTextBecomeQuestionMarks) {
  const struct {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"\xC2\xB5S", "\xB5S"},
      {"\xE4\xB8\xAD", "?"},       // 中
      {"\xF0\x9F\x98\x80x", "?x"}, // an emoji
      {"\xC2\x80", "?"},           // U+0080 is no character of the code page
      {"\xE2\x82", "?"},           // truncated at the end
      {"\xC3(", "?("},             // truncated before an ASCII byte
      {"\xC0\xAF", "??"},          // overlong
      {"\xED\xA0\x80", "?"},       // surrogate
      {"\xF4\x90\x80\x80", "?"},   // beyond U+10FFFF
      {"\xBF", "?"},               // stray continuation byte
      {"a\xFF"
       "b",
       "a?b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.bytes);
}

} // namespace
} // namespace zelk::files
