#pragma once
// Byte encodings of the analyser's serial protocol.
#include <cstdint>
#include <string>

namespace zelk::device {

inline constexpr int kHvCodeMax = 16383;  // 14-bit set-point

// round(HV / hvUnit x 16383) with halves to even, capped to 0..16383. A unit below 1 counts as 2000.
int HvSetPointCode(double hv, int hvUnit);
// The set-point word sent after "V": the code in the upper 14 bits.
std::uint16_t HvSetPointWord(double hv, int hvUnit);
// HV in volts of a set-point word read back with "t": word x 2000 / 16383 / 4.
double HvFromReadBackWord(std::uint16_t word);

// A 16-bit word as two raw bytes, high byte first.
std::string Word16Bytes(std::uint16_t word);
// The word of two raw bytes, high byte first.
std::uint16_t Word16FromBytes(unsigned char high, unsigned char low);

// The three raw bytes of "T": X = 2 x threshold mV, Y = 2 x offset, each 12 bits.
// Callers keep threshold and offset within 0..2047; larger values are clamped here so that no bit is
// silently dropped into a neighbouring field.
std::string ThresholdOffsetBytes(int thresholdMv, int offset);

// The offset that Set threshold derives from the threshold T: T + 100 above 100, else 2 x T,
// clamped to the offset range 0..2047.
int OffsetForThreshold(int thresholdMv);

// A code as its ASCII digit ('0'..'9'); codes outside 0..9 are clamped.
char Digit(int code);

}  // namespace zelk::device
