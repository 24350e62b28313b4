#pragma once
// The measurement record of one analyser slot: spectrum, hardware settings and their code tables,
// the 50-column detector row, the energy calibration, the sample description and the slot itself,
// with the small pure computations on them (gains, dead time, totals, channel <-> energy).
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::core {

inline constexpr int kMaxChannels = 4096;
inline constexpr int kSlotCount = 4;
inline constexpr int kMaxCalibrationPoints = 14;
inline constexpr int kDetectorColumnCount = 50;
inline constexpr int kRateHistoryLength = 80;
inline constexpr int kDefaultFineGainPosition = 127;
inline constexpr int kDefaultHvUnit = 2000;
inline constexpr int kDefaultDeadTimeCap = 15;
// The energy ChannelToKeV gives when no calibration applies.
inline constexpr double kNoCalibrationKeV = -1000.0;

// ---- code tables (texts are UTF-8 in memory; µ becomes 0xB5 in files through the codec) ----

// ADC channels code 0..4 -> 4096, 2048, 1024, 512, 256; nothing for a code out of range.
std::optional<int> AdcChannelsFromCode(int code);
// "4096", "2048", "1024", "512", "256"; empty for a code out of range.
std::string AdcChannelsText(int code);
// The code of an allowed channel count; nothing for any other count.
std::optional<int> AdcCodeFromChannels(int channelCount);
// 4096, 2048, 1024, 512 or 256.
bool IsAllowedChannelCount(int channelCount);

// Coarse gain code 0..5 -> 2, 4, 15, 35, 125, 250; nothing for a code out of range.
std::optional<int> CoarseGainValue(int code);
// The coarse gain as text ("2" .. "250"); empty for a code out of range.
std::string CoarseGainText(int code);

inline constexpr int kShapingTimeCodeCount = 8; // codes 0..7 of the detector row
inline constexpr int kShapedCode = 8;           // the hardware panel's ninth entry
// "0.25 µS" .. "10.0 µS" for 0..7, "Shaped" for 8; empty for a code out of range.
std::string ShapingTimeText(int code);

inline constexpr int kInputPolarityCodeCount = 5;
// "Input 1, Negative Polarity" .. "Shaped Input, Positive Polarity"; empty for a code out of range.
std::string InputPolarityText(int code);

// The lists in their order: "in.", "ft.", "yd.", "mm", "cm", "m" and "g", "kg", "mg", "l", "ml", "lb".
const std::vector<std::string>& CableLengthUnits();
const std::vector<std::string>& SampleQuantityUnits();
// The unit at an index of those lists; empty for an index out of range.
std::string CableLengthUnitText(int index);
std::string SampleQuantityUnitText(int index);

// ---- gains ----

// (position + 1) / 256; the position is clamped to 0..255 first.
double FineGainFactor(int position);
// Coarse gain value x FineGainFactor; 0 for a coarse code out of range.
double OverallGain(int coarseCode, int position);
// "Fine Gain = " + factor with three decimals ("Fine Gain = 0.500").
std::string FineGainText(int position);
// "Overall Gain = " + overall gain with three decimals ("Overall Gain = 7.500").
std::string OverallGainText(int coarseCode, int position);

// ---- records ----

struct TSpectrum {
  std::array<double, kMaxChannels> Counts{}; // entries at or above ChannelCount are zero
  int ChannelCount = kMaxChannels;           // 256, 512, 1024, 2048 or 4096
  double RealTimeSec = 0;                    // elapsed acquisition time, s
  std::string StartedText;                   // local date-time of the first start after a clear
  std::string StoppedText;                   // local date-time of the last stop
  bool DeadTimeCorrected = false;
  double AverageDeadTimePct = 0;
};

struct THardwareSettings {
  double HighVoltage = 0;                          // V
  double NotToExceedVoltage = 0;                   // V
  int HvUnit = kDefaultHvUnit;                     // analyser HV full scale, V
  int CoarseGainCode = 0;                          // 0..5
  int FineGainPosition = kDefaultFineGainPosition; // 0..255
  int ShapingTimeCode = 0;                         // 0..8
  int InputPolarityCode = 0;                       // 0..4
  int ThresholdMv = 20;                            // mV
  int Offset = 0;                                  // 0..2047
  bool RampHv = false;
  int RampValue = 6; // 6..219
  bool ZeroHv = false;
  int AdcChannelsCode = 0;               // 0..4
  int DeadTimeCap = kDefaultDeadTimeCap; // largest weight of one event
  double DigitalThreshold = 0;           // 0..2048, display-only lower cut
};

// Column numbers of the detector row; they are part of the detector table file format.
namespace detector_column {
inline constexpr int kDetector = 0;
inline constexpr int kSerialNumber = 1;
inline constexpr int kDescription = 2;
inline constexpr int kCableLength = 3;
inline constexpr int kCableLengthUnits = 4;
inline constexpr int kInputPolarity = 5;
inline constexpr int kHighVoltage = 6;
inline constexpr int kNotToExceedVoltage = 7;
inline constexpr int kCoarseGain = 8;
inline constexpr int kFineGain = 9;
inline constexpr int kShapingTime = 10;
inline constexpr int kThreshold = 11;
inline constexpr int kAdcChannels = 12;
inline constexpr int kFirstCalibrationEnergy = 13;  // 13..26: keV of points 1..14
inline constexpr int kFirstCalibrationChannel = 27; // 27..40: channel of points 1..14
inline constexpr int kRoiFile = 41;
inline constexpr int kSelectedRow = 42; // only in row 0
inline constexpr int kUnused = 43;      // never written
inline constexpr int kSqrtToFwhm = 44;  // default "1"
inline constexpr int kFwhmToPeak = 45;  // default "2.35"
inline constexpr int kRampHv = 46;
inline constexpr int kHvRampValue = 47;
inline constexpr int kZeroHv = 48;
inline constexpr int kEnergyFitOrder = 49; // "1" linear, "2" quadratic
} // namespace detector_column

// One row of a detector table: every field is text in a fixed column.
struct TDetector {
  std::array<std::string, kDetectorColumnCount> Columns;

  // The text of a column; empty for a column out of range.
  const std::string& Text(int column) const;
  // Sets a column; a column out of range is ignored.
  void SetText(int column, std::string text);

  // A column read as a whole number / real; nothing when empty or unreadable.
  std::optional<long long> IntegerAt(int column) const;
  std::optional<double> RealAt(int column) const;

  // Fine gain position 0..255; a missing, unreadable or out-of-range entry reads as 127.
  int FineGainPosition() const;
  // Energy fit order (column 49): 2 for quadratic, else 1.
  int EnergyFitOrder() const;
  // Calibration point 0..13 (columns 13+k and 27+k): nothing when either cell is empty/unreadable.
  std::optional<double> CalibrationEnergy(int point) const;
  std::optional<double> CalibrationChannel(int point) const;
};

struct TCalibrationPoint {
  double Channel = 0;
  double KeV = 0;
};

struct TEnergyCalibration {
  std::array<TCalibrationPoint, kMaxCalibrationPoints> Points{};
  int PointCount = 0;
  double LinearSlope = 0;      // keV per channel
  double LinearIntercept = 0;  // keV
  double LinearFitQuality = 0; // zero means no fit
  double QuadA = 0;            // keV = QuadC x ch^2 + QuadB x ch + QuadA
  double QuadB = 0;
  double QuadC = 0;
  bool HasLinear = false;
  bool HasQuadratic = false;
  bool UseLinear = true;
};

// Sets HasLinear (slope and quality non-zero), HasQuadratic (all three coefficients non-zero) and
// UseLinear (true unless the fit order text, detector column 49, is "2" and a quadratic fit exists).
void UpdateCalibrationFlags(TEnergyCalibration& calibration, std::string_view fitOrderText);
// A spectrum file records "linear" when HasQuadratic is false, UseLinear is true or PointCount < 3.
bool RecordsAsLinear(const TEnergyCalibration& calibration);

// keV of a channel; kNoCalibrationKeV when 3+ points exist but neither fit applies.
double ChannelToKeV(const TEnergyCalibration& calibration, double channel);
// Channel of an energy, always inside 0..channelCount-1 (never NaN or infinite, whatever the
// calibration or the input); 0 when no calibration applies.
double KeVToChannel(const TEnergyCalibration& calibration, double keV, int channelCount);

struct TSampleInfo {
  std::string Description;
  std::string Quantity; // real number as text
  std::string Units = "g";
  bool UseQuantity = false;
};

// The values of the hardware panel remembered for one slot in dual-analyser mode.
struct TPanelMemory {
  THardwareSettings Settings;
  std::string HighVoltageText;
  std::string NotToExceedText;
  std::string HvBoundText;
};

struct TMcaSlot {
  int Index = 1;    // 1..4
  std::string Port; // "COMn"
  bool IsOpen = false;
  std::string SerialNumber;
  std::string FirmwareVersion;
  double FirmwareVersionValue = 0;
  std::string Alias;
  bool NegativeHv = false;
  double OperatingHv = 0; // V
  TPanelMemory PanelMemory;
  std::vector<TDetector> Detectors;
  int SelectedDetector = 0;
  THardwareSettings Settings;
  TSpectrum Spectrum;
  std::array<std::int64_t, kMaxChannels> Pending{}; // weighted counts not yet in Spectrum
  std::array<double, kMaxChannels> LastUpdateCounts{};
  std::array<std::int64_t, kMaxChannels> StabCounts{};
  std::string RxBuffer; // undecoded bytes carried over (at most two)
  std::int64_t EventsThisUpdate = 0;
  std::int64_t WeightThisUpdate = 0;
  std::int64_t PulsesThisUpdate = 0; // pulses of the events since the last display update
  std::int64_t EventsTotal = 0;
  std::int64_t PulsesTotal = 0;
  std::int64_t WeightedTotal = 0;
  double DeadTimeFactor = 1;
  std::int64_t ErrorCount = 0;
  int BatteryRaw = 0;
  double BatteryVolts = 0;
  int BatteryCandidate = -1; // the last status word received in the event stream, not yet confirmed by a second
  std::array<double, kRateHistoryLength> RateHistory{}; // cpm, newest first
  double CountRateCpm = 0;
  bool Acquiring = false;
  std::chrono::system_clock::time_point StartTime{};
  std::chrono::system_clock::time_point LastTick{};
};

// Sum of all 4096 entries of Counts.
double TotalCounts(const TSpectrum& spectrum);
// (PulsesTotal - EventsTotal) x 100 / PulsesTotal; 0 when there are no pulses.
double AverageDeadTimePct(const TMcaSlot& slot);
// The weight of an event that reports pulseCount pulses: min(pulseCount, cap) with a cap of at least 1;
// an event that reports no pulse weighs 0.
std::int64_t EventWeight(std::int64_t pulseCount, std::int64_t deadTimeCap);
// BatteryRaw / 1024 x 12.
double BatteryVoltsFromRaw(int batteryRaw);
// Zeroes Counts, Pending, LastUpdateCounts, StabCounts, the event, pulse and weight counters,
// RateHistory and CountRateCpm, and empties StartedText and StoppedText.
void ClearSlotCounts(TMcaSlot& slot);

// The slot's selected row of its detector table; null when the selection names no row.
const TDetector* DetectorRowOf(const TMcaSlot& slot);
TDetector* DetectorRowOf(TMcaSlot& slot);

} // namespace zelk::core
