/*
 * Implements the code tables, gain arithmetic, detector-row accessors, energy conversions and slot
 * bookkeeping declared in measurement_record.h. Each code table is a fixed array indexed by its
 * hardware code. InRange guards every lookup, so an out-of-range code gives nothing or empty text.
 * TDetector parses its text columns through files::ParseInteger and files::ParseReal and falls
 * back to defaults when a column cannot be read. ChannelToKeV and KeVToChannel choose the linear
 * or quadratic fit from the flags that UpdateCalibrationFlags sets, so those flags must be
 * refreshed after the coefficients or the fit order change.
 */
#include "core/measurement_record.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "files/number_format.h"

namespace zelk::core {
namespace {

// The array index is the ADC code, and AdcCodeFromChannels searches this same array, so the two
// directions always agree.
constexpr std::array<int, 5> kAdcChannels = {4096, 2048, 1024, 512, 256};
constexpr std::array<int, 6> kCoarseGains = {2, 4, 15, 35, 125, 250};
// µ is U+00B5 in memory; the codec writes it as the single byte 0xB5.
constexpr std::array<std::string_view, 9> kShapingTimes = {"0.25 \u00B5S", "0.50 \u00B5S", "1.0 \u00B5S",
                                                           "2.0 \u00B5S",  "4.0 \u00B5S",  "6.0 \u00B5S",
                                                           "8.0 \u00B5S",  "10.0 \u00B5S", "Shaped"};
constexpr std::array<std::string_view, 5> kInputPolarities = {
    "Input 1, Negative Polarity", "Input 1, Positive Polarity", "Input 2, Negative Polarity",
    "Input 2, Positive Polarity", "Shaped Input, Positive Polarity"};

// A negative index is rejected before the cast to size_t, where it would wrap to a huge value; the
// template serves both std::array and std::vector tables.
template <typename Table> bool InRange(const Table& table, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < table.size();
}

} // namespace

std::optional<int> AdcChannelsFromCode(int code) {
  if (!InRange(kAdcChannels, code))
    return std::nullopt;
  return kAdcChannels[code];
}

std::string AdcChannelsText(int code) {
  auto channels = AdcChannelsFromCode(code);
  return channels ? std::to_string(*channels) : std::string();
}

// A linear search over five entries; a count not in the table, such as 300, gives nothing.
std::optional<int> AdcCodeFromChannels(int channelCount) {
  for (std::size_t i = 0; i < kAdcChannels.size(); ++i)
    if (kAdcChannels[i] == channelCount)
      return static_cast<int>(i);
  return std::nullopt;
}

bool IsAllowedChannelCount(int channelCount) {
  return AdcCodeFromChannels(channelCount).has_value();
}

std::optional<int> CoarseGainValue(int code) {
  if (!InRange(kCoarseGains, code))
    return std::nullopt;
  return kCoarseGains[code];
}

std::string CoarseGainText(int code) {
  auto gain = CoarseGainValue(code);
  return gain ? std::to_string(*gain) : std::string();
}

std::string ShapingTimeText(int code) {
  return InRange(kShapingTimes, code) ? std::string(kShapingTimes[code]) : std::string();
}

std::string InputPolarityText(int code) {
  return InRange(kInputPolarities, code) ? std::string(kInputPolarities[code]) : std::string();
}

const std::vector<std::string>& CableLengthUnits() {
  static const std::vector<std::string> units = {"in.", "ft.", "yd.", "mm", "cm", "m"};
  return units;
}

const std::vector<std::string>& SampleQuantityUnits() {
  static const std::vector<std::string> units = {"g", "kg", "mg", "l", "ml", "lb"};
  return units;
}

std::string CableLengthUnitText(int index) {
  return InRange(CableLengthUnits(), index) ? CableLengthUnits()[index] : std::string();
}

std::string SampleQuantityUnitText(int index) {
  return InRange(SampleQuantityUnits(), index) ? SampleQuantityUnits()[index] : std::string();
}

// Example: position 127 gives 128/256 = 0.5; positions such as -5 or 300 clamp to 0 or 255, so the
// factor stays within 1/256..1.
double FineGainFactor(int position) {
  return (std::clamp(position, 0, 255) + 1) / 256.0;
}

// Example: coarse code 2 (gain 15) with position 127 gives 15 x 0.5 = 7.5.
double OverallGain(int coarseCode, int position) {
  auto gain = CoarseGainValue(coarseCode);
  return gain ? *gain * FineGainFactor(position) : 0.0;
}

std::string FineGainText(int position) {
  return "Fine Gain = " + files::FormatFixed(FineGainFactor(position), 3);
}

std::string OverallGainText(int coarseCode, int position) {
  return "Overall Gain = " + files::FormatFixed(OverallGain(coarseCode, position), 3);
}

// ---- TDetector ----

const std::string& TDetector::Text(int column) const {
  // A function-local static lets an out-of-range column return a reference that stays valid after
  // the call.
  static const std::string empty;
  return InRange(Columns, column) ? Columns[column] : empty;
}

void TDetector::SetText(int column, std::string text) {
  if (InRange(Columns, column))
    Columns[column] = std::move(text);
}

std::optional<long long> TDetector::IntegerAt(int column) const {
  return files::ParseInteger(Text(column));
}

// Infinite and NaN parse results are treated as unreadable, so callers get only finite reals.
std::optional<double> TDetector::RealAt(int column) const {
  auto value = files::ParseReal(Text(column));
  if (value && !std::isfinite(*value))
    return std::nullopt;
  return value;
}

// A stored position outside 0..255, such as "300", falls back to 127 instead of being clamped.
int TDetector::FineGainPosition() const {
  auto position = IntegerAt(detector_column::kFineGain);
  if (!position || *position < 0 || *position > 255)
    return kDefaultFineGainPosition;
  return static_cast<int>(*position);
}

int TDetector::EnergyFitOrder() const {
  auto order = IntegerAt(detector_column::kEnergyFitOrder);
  // Any other value, including a missing one or 3, gives order 1.
  return order && *order == 2 ? 2 : 1;
}

std::optional<double> TDetector::CalibrationEnergy(int point) const {
  if (point < 0 || point >= kMaxCalibrationPoints)
    return std::nullopt;
  return RealAt(detector_column::kFirstCalibrationEnergy + point);
}

std::optional<double> TDetector::CalibrationChannel(int point) const {
  if (point < 0 || point >= kMaxCalibrationPoints)
    return std::nullopt;
  return RealAt(detector_column::kFirstCalibrationChannel + point);
}

// ---- energy calibration ----

void UpdateCalibrationFlags(TEnergyCalibration& calibration, std::string_view fitOrderText) {
  // A zero slope or a zero fit quality both mean there is no linear fit; any zero quadratic
  // coefficient marks the quadratic fit as absent.
  calibration.HasLinear = calibration.LinearSlope != 0 && calibration.LinearFitQuality != 0;
  calibration.HasQuadratic = calibration.QuadA != 0 && calibration.QuadB != 0 && calibration.QuadC != 0;
  auto order = files::ParseInteger(fitOrderText);
  // Example: fit order "2" with QuadA, QuadB and QuadC all non-zero gives UseLinear false; "2"
  // with QuadC = 0 keeps UseLinear true.
  calibration.UseLinear = !(order && *order == 2 && calibration.HasQuadratic);
}

bool RecordsAsLinear(const TEnergyCalibration& calibration) {
  return !calibration.HasQuadratic || calibration.UseLinear || calibration.PointCount < 3;
}

// A usable linear fit wins. With three or more points only the quadratic can apply, otherwise the
// result is kNoCalibrationKeV. With fewer than three points the linear formula is used even when
// HasLinear is false.
double ChannelToKeV(const TEnergyCalibration& calibration, double channel) {
  const auto linear = [&] { return channel * calibration.LinearSlope + calibration.LinearIntercept; };
  if (calibration.HasLinear && calibration.UseLinear)
    return linear();
  if (calibration.PointCount >= 3) {
    if (calibration.HasQuadratic && !calibration.UseLinear)
      return calibration.QuadC * channel * channel + calibration.QuadB * channel + calibration.QuadA;
    return kNoCalibrationKeV;
  }
  return linear();
}

namespace {

// The positive root of QuadC x ch^2 + QuadB x ch + QuadA = keV, by the fallbacks of the quadratic
// branch. A curve that never reaches the energy (negative discriminant) or degenerates (QuadC == 0 and
// QuadB == 0) has no root and takes the same fallback as a root that is not positive: channel 1.
double QuadraticChannel(const TEnergyCalibration& c, double keV) {
  // Channel stays 0 when no branch finds a root, and the fallback below turns that into 1.
  double channel = 0;
  if (c.QuadC == 0) {
    if (c.QuadB != 0)
      channel = (keV - c.QuadA) / c.QuadB;
  } else {
    // This is the discriminant of QuadC ch^2 + QuadB ch + (QuadA - keV) = 0.
    const double d = c.QuadB * c.QuadB - 4 * c.QuadC * (c.QuadA - keV);
    if (d >= 0) {
      const double root = std::sqrt(d);
      channel = (-c.QuadB + root) / (2 * c.QuadC);
      // The comparison is negated so that a NaN root also moves on to the other root.
      if (!(channel > 0)) {
        const double other = (-c.QuadB - root) / (2 * c.QuadC);
        channel = other > 0 ? other : 0;
      }
    }
  }
  if (!(channel > 0))
    channel = 1; // also NaN
  // The cap of 4094 ignores the channel count; KeVToChannel clamps again to the spectrum's last
  // channel.
  if (channel > 4094)
    channel = 4094;
  return channel;
}

} // namespace

double KeVToChannel(const TEnergyCalibration& calibration, double keV, int channelCount) {
  if (std::isnan(keV) || channelCount <= 0)
    return 0;
  // Example: a count of 1024 gives a last channel of 1023, and any count above 4096 gives 4095.
  const int lastChannel = std::min(channelCount, kMaxChannels) - 1;
  double channel = 0;
  // Unlike ChannelToKeV, the linear formula applies only when both HasLinear and UseLinear are
  // set; otherwise, and for a zero slope, the channel stays 0.
  if (calibration.HasLinear && calibration.UseLinear) {
    if (calibration.LinearSlope != 0)
      channel = (keV - calibration.LinearIntercept) / calibration.LinearSlope;
  } else if (calibration.HasQuadratic && !calibration.UseLinear) {
    channel = QuadraticChannel(calibration, keV);
  }
  if (std::isnan(channel))
    return 0; // e.g. infinite keV minus an infinite intercept
  // NaN is excluded above, so this clamp is well defined and pulls infinite channels to either
  // end.
  return std::clamp(channel, 0.0, static_cast<double>(lastChannel));
}

// ---- slot ----

double TotalCounts(const TSpectrum& spectrum) {
  return std::accumulate(spectrum.Counts.begin(), spectrum.Counts.end(), 0.0);
}

double AverageDeadTimePct(const TMcaSlot& slot) {
  if (slot.PulsesTotal == 0)
    return 0;
  // Example: 1000 pulses and 800 events give (1000 - 800) x 100 / 1000 = 20%.
  return static_cast<double>(slot.PulsesTotal - slot.EventsTotal) * 100.0 / static_cast<double>(slot.PulsesTotal);
}

// Example: 40 pulses with a cap of 15 give a weight of 15; a cap of 0 or below acts as 1, and a
// negative pulse count gives 0.
std::int64_t EventWeight(std::int64_t pulseCount, std::int64_t deadTimeCap) {
  return std::max<std::int64_t>(0, std::min(pulseCount, std::max<std::int64_t>(1, deadTimeCap)));
}

double BatteryVoltsFromRaw(int batteryRaw) {
  // Example: a raw value of 512 gives 512 / 1024 x 12 = 6 V.
  return batteryRaw / 1024.0 * 12.0;
}

const TDetector* DetectorRowOf(const TMcaSlot& slot) {
  const int row = slot.SelectedDetector;
  return row >= 0 && row < static_cast<int>(slot.Detectors.size()) ? &slot.Detectors[static_cast<std::size_t>(row)]
                                                                    : nullptr;
}

TDetector* DetectorRowOf(TMcaSlot& slot) {
  // The const_cast is valid because the slot is non-const here, and it reuses the bounds check of
  // the const overload.
  return const_cast<TDetector*>(DetectorRowOf(std::as_const(slot)));
}

// Only the counts, timestamps, counters and rate figures are reset; RealTimeSec, ChannelCount,
// DeadTimeFactor, ErrorCount and the battery fields keep their values.
void ClearSlotCounts(TMcaSlot& slot) {
  slot.Spectrum.Counts.fill(0);
  slot.Spectrum.StartedText.clear();
  slot.Spectrum.StoppedText.clear();
  slot.Pending.fill(0);
  slot.LastUpdateCounts.fill(0);
  slot.StabCounts.fill(0);
  slot.EventsThisUpdate = 0;
  slot.WeightThisUpdate = 0;
  slot.PulsesThisUpdate = 0;
  slot.EventsTotal = 0;
  slot.PulsesTotal = 0;
  slot.WeightedTotal = 0;
  slot.RateHistory.fill(0);
  slot.CountRateCpm = 0;
}

} // namespace zelk::core
