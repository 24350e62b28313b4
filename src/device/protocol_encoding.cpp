/*
 * Converts analyser quantities to and from the raw bytes of the serial protocol: the high-voltage
 * set-point as a 14-bit code in a 16-bit word, words as high-then-low byte pairs, the packed
 * threshold and offset fields, and single ASCII digits. The functions share no state.
 */
#include "device/protocol_encoding.h"

#include <algorithm>
#include <cmath>

namespace zelk::device {

int HvSetPointCode(double hv, int hvUnit) {
  if (hvUnit < 1) hvUnit = 2000;
  if (!std::isfinite(hv) || hv <= 0) return 0;
  // With the default unit, 1000 V gives 8191.5, which rounds to the even code 8192; HvSetPointWord
  // then sends 32768.
  const double exact = hv / hvUnit * 16383.0;
  if (exact >= kHvCodeMax) return kHvCodeMax;
  return static_cast<int>(std::nearbyint(exact));  // the default rounding mode: halves to even
}

std::uint16_t HvSetPointWord(double hv, int hvUnit) {
  return static_cast<std::uint16_t>(HvSetPointCode(hv, hvUnit) * 4);
}

double HvFromReadBackWord(std::uint16_t word) { return word * 2000.0 / 16383.0 / 4.0; }

std::string Word16Bytes(std::uint16_t word) {
  return {static_cast<char>(word >> 8), static_cast<char>(word & 0xFF)};
}

std::uint16_t Word16FromBytes(unsigned char high, unsigned char low) {
  return static_cast<std::uint16_t>((high << 8) | low);
}

std::string ThresholdOffsetBytes(int thresholdMv, int offset) {
  const int x = std::clamp(thresholdMv, 0, 2047) * 2 & 0xFFF;
  const int y = std::clamp(offset, 0, 2047) * 2 & 0xFFF;
  // Threshold 100 and offset 200 give X = 0x0C8 and Y = 0x190, sent as the bytes 0x0C, 0x81 and
  // 0x90.
  return {static_cast<char>(x >> 4), static_cast<char>(((x & 0xF) << 4) | (y >> 8)), static_cast<char>(y & 0xFF)};
}

int OffsetForThreshold(int thresholdMv) {
  const int offset = thresholdMv > 100 ? thresholdMv + 100 : 2 * thresholdMv;
  return std::clamp(offset, 0, 2047);
}

char Digit(int code) { return static_cast<char>('0' + std::clamp(code, 0, 9)); }

}  // namespace zelk::device
