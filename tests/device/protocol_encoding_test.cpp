/*
 * Checks the protocol encoders against fixed bytes: HV set-point codes and words, the three-byte
 * threshold and offset field, the offset derived from a threshold, digits, words, and the HV
 * read-back.
 */
#include "device/protocol_encoding.h"

#include <gtest/gtest.h>

namespace zelk::device {
namespace {

// Formats bytes as two-digit uppercase hex separated by blanks. Taking each byte as unsigned char
// stops bytes from 0x80 up from being sign-extended, and buf holds exactly two digits, a blank and
// the terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// The code is hv / unit × 16383, rounded half to even and clamped to 0..16383. For example, 1000 /
// 2000 × 16383 = 8191.5 gives 8192. In each case the word's bytes equal the code times four.
TEST(ProtocolEncoding, HvSetPointRoundsHalvesToEvenAndCaps) {
  const struct {
    double hv;
    int unit;
    int code;
    const char* bytes;
  } cases[] = {
      {1000, 2000, 8192, "80 00"},   // 8191.5 -> 8192 (even)
      {2000, 2000, 16383, "FF FC"},  // full scale
      {2500, 2000, 16383, "FF FC"},  // above full scale is capped
      {0, 2000, 0, "00 00"},
      {-5, 2000, 0, "00 00"},
      {1000, 3000, 5461, "55 54"},   // 5461.0
      {3000, 6000, 8192, "80 00"},   // the same half, another unit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HvSetPointCode(c.hv, c.unit), c.code) << c.hv << " V / " << c.unit;
    EXPECT_EQ(Hex(Word16Bytes(HvSetPointWord(c.hv, c.unit))), c.bytes) << c.hv << " V / " << c.unit;
  }
  EXPECT_EQ(HvSetPointCode(2.5 * 2000.0 / 16383.0, 2000), 2);  // exactly 2.5: halves go to the even 2
}

TEST(ProtocolEncoding, ThresholdAndOffsetBytes) {
  const struct {
    int threshold;
    int offset;
    const char* bytes;
  } cases[] = {
      {30, 60, "03 C0 78"},
      {150, 250, "12 C1 F4"},
      {0, 0, "00 00 00"},
      {2047, 2047, "FF EF FE"},
      {5000, 5000, "FF EF FE"},  // clamped, never spilling into the other field
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(ThresholdOffsetBytes(c.threshold, c.offset)), c.bytes) << c.threshold;
}

TEST(ProtocolEncoding, OffsetDerivedFromThresholdStaysInRange) {
  const struct {
    int threshold;
    int offset;
  } cases[] = {{30, 60}, {100, 200}, {101, 201}, {150, 250}, {1947, 2047}, {2000, 2047}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(OffsetForThreshold(c.threshold), c.offset) << c.threshold;
}

TEST(ProtocolEncoding, DigitsWordsAndReadBack) {
  EXPECT_EQ(std::string(1, 'C') + Digit(5), "C5");
  EXPECT_EQ(Hex(std::string("F") + static_cast<char>(200)), "46 C8");
  EXPECT_EQ(Word16FromBytes(0x12, 0x34), 0x1234);
  // 0x8000 is 8192 times four, and 8192 × 2000 / 16383 ≈ 1000.061.
  EXPECT_NEAR(HvFromReadBackWord(0x8000), 1000.061, 0.001);
}

}  // namespace
}  // namespace zelk::device
