/*
 * Models the analyser behind the pseudo-terminal. Receive gathers command bytes into commands with
 * their parameters, and Execute applies each one to the settings and builds the reply. Advance
 * moves simulated time forward: it draws pulse arrivals at the current rate, models dead time and
 * pile-up, encodes events in two- or three-byte frames, ramps the HV and drains the battery. Every
 * change visible in the state text increments stateVersion_, so the caller knows when to rewrite
 * the state file. The tally and held spectrum filled by EmitOpenEvent feed TallyText and the
 * RadNet "Q" frame.
 */
#include "sim_analyser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "files/number_format.h"

namespace zelk::sim {
namespace {

// Indexed by the coarse code; the 'C' command only stores codes 0..5, so the index stays in range.
constexpr std::array<double, 6> kCoarseGain = {2, 4, 15, 35, 125, 250};
// Indexed by ShapingCode, which the 'S' command limits to 0..8.
constexpr std::array<double, 9> kShapingMicroSec = {0.25, 0.5, 1, 2, 4, 6, 8, 10, 1};
constexpr double kAdcConversionSec = 4e-6;
constexpr uint32_t kMaxHeldCount = 0xFFFFFF; // 24-bit channels of the spectrum frame

// Falls back to "0" if to_chars fails, for instance when a huge value does not fit the buffer.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// Big-endian: 0x1234 is written as 0x12 then 0x34.
void PutWord(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// Little-endian; a negative value is written in two's complement through the unsigned cast.
void PutLe32(std::string& out, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    out += static_cast<char>((u >> shift) & 0xFF);
}

// Turns volts into a 14-bit code over the full scale unit, shifted left by two. With a unit of
// 2000 V, 800 V gives 6553.2, rounded to 6553, so the word is 26212. Results outside 0..16383 are
// clamped.
uint16_t HvWordFor(double volts, double unit) {
  double code = std::nearbyint(volts / unit * 16383.0); // default rounding mode: halves to even
  code = std::clamp(code, 0.0, 16383.0);
  return static_cast<uint16_t>(code * 4);
}

// Space and control characters are excluded, so a serial from '#' never contains blanks.
bool IsPrintable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

namespace {

// "T:V,T:V,...": pairs with strictly ascending times >= 0 and values in low..high.
Result<std::vector<std::pair<double, double>>> ParseTimedValues(std::string_view text, const char* valueName,
                                                                double low, double high, const char* outOfRange) {
  using R = Result<std::vector<std::pair<double, double>>>;
  // Rejects empty text, trailing characters, NaN and infinity.
  const auto number = [](std::string_view t, double& v) {
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(v);
  };
  std::vector<std::pair<double, double>> points;
  // Splits on commas; "0:100,30:400" yields (0,100) and (30,400). A trailing comma leaves an empty
  // item without a colon, which fails. Empty text never enters the loop and ends in "empty
  // schedule".
  for (bool more = !text.empty(); more;) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    more = comma != std::string_view::npos;
    text = more ? text.substr(comma + 1) : std::string_view{};
    const size_t colon = item.find(':');
    std::pair<double, double> point;
    if (colon == std::string_view::npos || !number(item.substr(0, colon), point.first) ||
        !number(item.substr(colon + 1), point.second))
      return R::Failure("\"" + std::string(item) + "\" is not SECONDS:" + valueName);
    // Only the ordering is enforced; the first point may start later than 0.
    if (point.first < 0 || (!points.empty() && point.first <= points.back().first))
      return R::Failure("times must be ascending from 0: " + std::string(item));
    if (point.second < low || point.second > high)
      return R::Failure(std::string(outOfRange) + ": " + std::string(item));
    points.push_back(point);
  }
  if (points.empty())
    return R::Failure("empty schedule");
  return points;
}

} // namespace

Result<std::vector<TRatePoint>> ParseRateSchedule(std::string_view text) {
  auto pairs = ParseTimedValues(text, "CPS", 0, kMaxRateCps, "rate out of range");
  if (!pairs)
    return Result<std::vector<TRatePoint>>::Failure(pairs.Message());
  std::vector<TRatePoint> points;
  for (const auto& [seconds, cps] : pairs.Value())
    points.push_back({seconds, cps});
  return points;
}

Result<std::vector<TGainPoint>> ParseGainSchedule(std::string_view text) {
  auto pairs = ParseTimedValues(text, "FACTOR", 0.01, 100, "factor out of range 0.01..100");
  if (!pairs)
    return Result<std::vector<TGainPoint>>::Failure(pairs.Message());
  std::vector<TGainPoint> points;
  for (const auto& [seconds, factor] : pairs.Value())
    points.push_back({seconds, factor});
  return points;
}

// Holds the first factor before the first point and the last factor after the last, and
// interpolates linearly in between. With "0:1,300:1.03", 150 s gives 1.015.
double GainFactorAt(const std::vector<TGainPoint>& schedule, double seconds) {
  if (schedule.empty())
    return 1;
  if (seconds <= schedule.front().AtSec)
    return schedule.front().Factor;
  for (size_t i = 1; i < schedule.size(); ++i) {
    const TGainPoint& a = schedule[i - 1];
    const TGainPoint& b = schedule[i];
    if (seconds < b.AtSec)
      return a.Factor + (b.Factor - a.Factor) * (seconds - a.AtSec) / (b.AtSec - a.AtSec);
  }
  return schedule.back().Factor;
}

// Compares the factor as shown with four decimals, so the state version changes only when the
// displayed value does, not on every step.
void TAnalyser::FollowGainSchedule() {
  if (config_.GainSchedule.empty())
    return;
  std::string shown = Fixed(GainFactor(), 4);
  if (shown != gainShown_) {
    gainShown_ = std::move(shown);
    ++stateVersion_; // the state file shows the factor
  }
}

// HvTarget and HvActual start from the quantised word, not the requested volts, so the first 't'
// answer matches the 'V' setting the word encodes. With activities, RateCps comes from the source
// and overrides any configured rate. Lines is sized so every line index the sampler returns can be
// counted.
TAnalyser::TAnalyser(TSimConfig config)
    : config_(std::move(config)), sampler_(config_.Source), rng_(config_.Seed), batteryVolts_(config_.BatteryVolts) {
  settings_.Serial = config_.Serial;
  settings_.Polarity = config_.NegativeHv ? '-' : '+';
  settings_.HvWord = HvWordFor(config_.InitialHv, settings_.HvUnit);
  settings_.HvTarget = settings_.HvActual = (settings_.HvWord >> 2) / 16383.0 * settings_.HvUnit;
  if (config_.Source.FromActivities)
    config_.RateCps = ActivityRateCps(config_.Source);
  tally_.Lines.resize(config_.Source.Lines.size());
}

// The number of parameter bytes that follow each command byte; Receive waits for all of them
// before executing.
size_t TAnalyser::ParameterCount(uint8_t command) const {
  switch (command) {
  case '#':
    return 6;
  case 'T':
    return 3;
  case '1':
  case 'V':
    return 2;
  case 'C':
  case 'F':
  case 'I':
  case 'S':
  case 'M':
  case 'X':
    return 1;
  default:
    return 0;
  }
}

// pending_ survives between calls, so a command split across reads completes later: 'T' waits for
// its three parameter bytes. Any input changes the state text through received_, hence the version
// bump.
std::string TAnalyser::Receive(std::string_view bytes) {
  std::string reply;
  received_.append(bytes);
  if (!bytes.empty())
    ++stateVersion_;
  for (char c : bytes) {
    pending_ += c;
    const auto command = static_cast<uint8_t>(pending_[0]);
    if (pending_.size() < 1 + ParameterCount(command))
      continue;
    Execute(command, std::string_view(pending_).substr(1), reply);
    // Cleared after every command, so the next byte always starts a new one.
    pending_.clear();
  }
  return reply;
}

void TAnalyser::Execute(uint8_t command, std::string_view params, std::string& reply) {
  const auto param = [&](size_t i) { return static_cast<uint8_t>(params[i]); };
  const auto digit = [&](int low, int high) -> std::optional<int> {
    const int value = param(0) - '0';
    if (value < low || value > high)
      return std::nullopt; // an out-of-range code leaves the setting as it was
    return value;
  };
  switch (command) {
  case 'U':
    reply += config_.WrongId ? *config_.WrongId : std::string("ZELK2");
    break;
  case '@':
    reply += settings_.Serial;
    break;
  case '#':
    if (IsPrintable(params))
      settings_.Serial = std::string(params);
    break;
  case 'f':
    reply += config_.Firmware;
    break;
  case '%':
    reply += settings_.Polarity;
    break;
  case '+':
  case '-':
    settings_.Polarity = static_cast<char>(command);
    break;
  case '2':
    PutWord(reply, static_cast<unsigned>(settings_.HvUnit));
    break;
  case '1': {
    // Big-endian 16-bit full scale, read the same way 't' writes its answer.
    const unsigned unit = param(0) << 8 | param(1);
    if (unit > 0) // a zero full scale would make every set-point meaningless
      settings_.HvUnit = unit;
    break;
  }
  case 'V':
    // The low two bits of the word are dropped when computing the target, matching HvWordFor.
    settings_.HvWord = static_cast<uint16_t>(param(0) << 8 | param(1));
    settings_.HvTarget = (settings_.HvWord >> 2) / 16383.0 * settings_.HvUnit;
    break;
  case 't':
    PutWord(reply, HvWordFor(settings_.HvActual, settings_.HvUnit));
    break;
  case 'B': {
    // The battery reading is a 10-bit word; see BatteryWord.
    const int word = BatteryWord();
    if (!settings_.Acquiring) {
      PutWord(reply, static_cast<unsigned>(word));
    } else if (!settings_.TwoByte) {
      // During acquisition the reading travels as a status frame of the event stream.
      reply += '\xFF';
      // Frame of 0xFF, then the two high bits, then the low eight bits of the word.
      reply += static_cast<char>((word >> 8) & 0x03);
      reply += static_cast<char>(word & 0xFF);
      ++tally_.StatusFrames;
    }
    // The two-byte event format has no status frame; the request goes unanswered.
    break;
  }
  case 'T':
    // Two 12-bit fields packed in three bytes: 0x12 0x34 0x56 gives ThresholdX 0x123 (291) and
    // OffsetY 0x456 (1110).
    settings_.ThresholdX = param(0) << 4 | param(1) >> 4;
    settings_.OffsetY = (param(1) & 0x0F) << 8 | param(2);
    break;
  case 'C':
    if (auto code = digit(0, 5))
      settings_.CoarseCode = *code;
    break;
  case 'F':
    settings_.FinePosition = param(0);
    break;
  case 'I':
    if (auto code = digit(0, 4))
      settings_.InputCode = *code;
    break;
  case 'S':
    if (auto code = digit(0, 8))
      settings_.ShapingCode = *code;
    break;
  case 'M':
    if (auto code = digit(1, 5))
      settings_.AdcChannels = 4096 >> (*code - 1);
    break;
  case 'X':
    if (auto code = digit(0, 4))
      settings_.CorrectionBits = *code;
    break;
  case 'K':
    settings_.TwoByte = true;
    break;
  case 'k':
    settings_.TwoByte = false;
    break;
  case 'Z':
  case 'z':
    SetOutput(0, command == 'Z');
    break;
  case 'W':
  case 'w':
    SetOutput(1, command == 'W');
    break;
  case 'H':
    settings_.Baud = 256000;
    break;
  case 'L':
    settings_.Baud = 115200;
    break;
  case 'G':
    if (!settings_.Acquiring) {
      settings_.Acquiring = true;
      // Resets the pending arrival so the first pulse is drawn from the current time.
      nextArrival_ = -1;
    }
    break;
  case 'R':
    settings_.Acquiring = false;
    eventOpen_ = false; // a conversion in progress is abandoned
    break;
  case 'Y':
    // Clears the held spectrum and the acquisition time reported in the 'Q' frame; the tally is
    // not reset.
    std::fill(heldSpectrum_.begin(), heldSpectrum_.end(), 0);
    acquisitionSec_ = 0;
    break;
  case 'Q':
    reply += SpectrumFrame();
    RecordDownload();
    break;
  case 'r':
    reply += "ZELK2 " + settings_.Serial + " fw " + config_.Firmware + " HV " + Fixed(settings_.HvActual, 1) + "\r\n";
    break;
  default: // "N", "p", "d", "v", "(", ")" and unknown bytes: recorded, no effect
    break;
  }
}

// 8.4 V gives 8.4 / 12 × 1024 = 716.8, rounded to 717; the result is kept within 0..1023.
int TAnalyser::BatteryWord() const {
  return std::clamp(static_cast<int>(std::lround(batteryVolts_ / 12.0 * 1024.0)), 0, 1023);
}

// A limit of 0 turns that check off. Both limits count acquisition only.
bool TAnalyser::Quiet() const {
  return (config_.QuietAfterEvents > 0 && tally_.EventsTotal >= config_.QuietAfterEvents) ||
         (config_.QuietAfterSeconds > 0 && quietClockSec_ >= config_.QuietAfterSeconds);
}

// Coarse code 2 with fine position 127 gives 15 × 128 / 256 = 7.5, and 800 V makes the PMT term 1.
// A negative HvActual counts as 0 V, giving height 0.
double TAnalyser::HeightMv(double energyKeV) const {
  const double overallGain = kCoarseGain[settings_.CoarseCode] * (settings_.FinePosition + 1) / 256.0;
  const double pmtGain = std::pow(std::max(settings_.HvActual, 0.0) / 800.0, 7.0);
  const double drift = 1.0 + config_.DriftPpmPerSec * 1e-6 * now_;
  return energyKeV * kMvPerKeV * overallGain * pmtGain * drift * GainFactor();
}

// Returns -1 below the threshold (ThresholdX / 2 mV) or when the offset-corrected position falls
// outside 0..AdcChannels. Otherwise the cast truncates, which equals floor because the position is
// non-negative.
int TAnalyser::ChannelOfHeight(double heightMv) const {
  if (heightMv < settings_.ThresholdX / 2.0)
    return -1;
  const double position = (heightMv - settings_.OffsetY / 20.0) * settings_.AdcChannels / kFullScaleMv;
  if (position < 0 || position >= settings_.AdcChannels)
    return -1;
  return static_cast<int>(position);
}

// The fractional channel, with the same rejections as ChannelOfHeight.
double TAnalyser::ChannelOf(double energyKeV) const {
  const double height = HeightMv(energyKeV);
  if (ChannelOfHeight(height) < 0)
    return -1;
  return (height - settings_.OffsetY / 20.0) * settings_.AdcChannels / kFullScaleMv;
}

// At shaping code 2 (1 µs) the dead time is 4 + 2 × 1 = 6 µs.
double TAnalyser::DeadTimeSec() const {
  return kAdcConversionSec + 2 * kShapingMicroSec[settings_.ShapingCode] * 1e-6;
}

double TAnalyser::PileUpWindowSec() const {
  return kShapingMicroSec[settings_.ShapingCode] * 1e-6;
}

// Closes the open event. An event out of range or in quiet time is dropped without being tallied
// or held.
void TAnalyser::EmitOpenEvent(std::string& out) {
  eventOpen_ = false;
  const int channel = ChannelOfHeight(eventHeightMv_);
  if (channel < 0 || Quiet())
    return;
  const int cap = settings_.TwoByte ? 4 : 15; // the largest pulse count each frame can carry
  const int pulses = std::min(eventPulses_, cap);
  if (settings_.TwoByte) {
    // Two-byte frame: high bit set, bits 5–6 carry pulses − 1 (1..4 as 0..3), the low five bits
    // carry channel bits 7–11, and the second byte the low seven bits. Channel 2000 with one pulse
    // gives 0x8F 0x50.
    out += static_cast<char>(0x80 | (pulses - 1) << 5 | (channel >> 7 & 0x1F));
    out += static_cast<char>(channel & 0x7F);
  } else {
    // Three-byte frame: 0xFF, then the pulse count in the high nibble with channel bits 8–11, then
    // the low byte. Channel 2000 with one pulse gives FF 17 D0.
    out += '\xFF';
    out += static_cast<char>(pulses << 4 | (channel >> 8 & 0x0F));
    out += static_cast<char>(channel & 0xFF);
  }
  tally_.Events[channel] += 1;
  tally_.Pulses[channel] += pulses;
  tally_.EventsTotal += 1;
  tally_.PulsesTotal += pulses;
  // A line counts as sent only when no other pulse piled onto its height.
  if (eventLine_ >= 0 && !eventPiled_)
    ++tally_.Lines[static_cast<size_t>(eventLine_)].Sent;
  // Saturates at the 24-bit maximum of the spectrum frame.
  heldSpectrum_[channel] = std::min(heldSpectrum_[channel] + 1, kMaxHeldCount);
}

double TAnalyser::RateCps() const {
  return RateAt(quietClockSec_);
}

// Uses the latest schedule point at or before the given time. An override set at or after that
// point wins, so the schedule's next point replaces it.
double TAnalyser::RateAt(double acquisitionSec) const {
  const TRatePoint* latest = nullptr;
  for (const auto& point : config_.RateSchedule)
    if (point.FromSec <= acquisitionSec)
      latest = &point;
  if (rateOverride_ && (!latest || rateOverride_->FromSec >= latest->FromSec))
    return rateOverride_->Cps;
  return latest ? latest->Cps : config_.RateCps;
}

double TAnalyser::NextRateChange(double t) const {
  for (const auto& point : config_.RateSchedule)
    if (point.FromSec > t)
      return point.FromSec;
  return std::numeric_limits<double>::infinity();
}

void TAnalyser::SetRate(double cps) {
  // Stamped with the current acquisition time, so RateAt ranks it against the schedule points.
  rateOverride_ = TRatePoint{quietClockSec_, std::clamp(cps, 0.0, kMaxRateCps)};
  nextArrival_ = -1; // arrivals are drawn afresh at the new rate
  ++stateVersion_;
}

// Only real changes are recorded, each with its acquisition time, for the alarmK_changes key.
void TAnalyser::SetOutput(int output, bool on) {
  bool& state = output == 0 ? settings_.Alarm0 : settings_.Alarm1;
  if (state == on)
    return;
  state = on;
  auto& history = outputs_[output != 0];
  ++(on ? history.On : history.Off);
  history.Changes.emplace_back(quietClockSec_, on);
  ++stateVersion_;
}

void TAnalyser::AdvanceArrivals(double from, double to, double rate, bool linkFree, std::string& out) {
  // A rate of 0 or NaN draws nothing and clears the pending arrival, so arrivals restart when a
  // positive rate returns.
  if (!(rate > 0)) {
    nextArrival_ = -1;
    return;
  }
  std::exponential_distribution<double> poisson(rate);
  // Steady mode spaces pulses exactly 1 / rate apart; otherwise gaps are exponential, giving
  // Poisson arrivals.
  const auto gap = [&] { return config_.Steady ? 1.0 / rate : poisson(rng_); };
  // A negative nextArrival_ means no arrival is pending; the first one is drawn from the start of
  // this segment.
  if (nextArrival_ < 0)
    nextArrival_ = from + gap();
  while (nextArrival_ < to) {
    const double t = nextArrival_;
    nextArrival_ += gap();
    if (!linkFree) {
      eventOpen_ = false; // the output is blocked: the pulse is lost
      continue;
    }
    int fullEnergyLine = -1;
    const double height = HeightMv(sampler_.Sample(rng_, fullEnergyLine));
    if (fullEnergyLine >= 0)
      ++tally_.Lines[static_cast<size_t>(fullEnergyLine)].Arrived;
    // Pulses below the threshold still pile up but do not raise S.
    if (eventOpen_ && t < eventStart_ + DeadTimeSec()) {
      // Arrived while the analyser converts: counted in S, and summed when it piles up.
      if (height >= settings_.ThresholdX / 2.0)
        ++eventPulses_;
      if (t < eventStart_ + PileUpWindowSec()) {
        eventHeightMv_ += height;
        eventPiled_ = true;
      }
      continue;
    }
    // The previous conversion has ended by now, so its event goes out before this pulse is
    // considered.
    if (eventOpen_)
      EmitOpenEvent(out);
    if (height < settings_.ThresholdX / 2.0)
      continue; // below the discriminator: no conversion starts
    eventOpen_ = true;
    eventStart_ = t;
    eventHeightMv_ = height;
    eventPulses_ = 1;
    eventLine_ = fullEnergyLine;
    eventPiled_ = false;
    // Dead time is charged for every conversion started, including those later dropped at
    // emission.
    tally_.DeadSec += DeadTimeSec();
  }
}

std::string TAnalyser::Advance(double seconds, bool linkFree) {
  // Events are never streamed in RadNet mode; see the return.
  if (config_.RadNet.Enabled)
    linkFree = true; // the spectrum is kept in the analyser: a busy line loses nothing
  std::string out;
  if (!(seconds > 0))
    return out;
  const double end = now_ + seconds;
  if (settings_.Acquiring) {
    // Segments of constant rate, split where the schedule changes it.
    double from = now_;
    double acquisition = quietClockSec_;
    while (from < end) {
      const double change = NextRateChange(acquisition);
      const bool changes = from + (change - acquisition) < end;
      const double to = changes ? from + (change - acquisition) : end;
      AdvanceArrivals(from, to, RateAt(acquisition), linkFree, out);
      if (!changes)
        break;
      nextArrival_ = -1; // the next rate draws its own arrivals
      ++stateVersion_;   // the state shows the rate
      from = to;
      acquisition = change;
    }
    // Emits the open event once its dead time has passed within this step; otherwise it stays open
    // for the next call.
    if (eventOpen_ && end >= eventStart_ + DeadTimeSec())
      EmitOpenEvent(out);
    acquisitionSec_ += seconds;
    quietClockSec_ += seconds;
    // Time with the link blocked counts as acquisition but not as link-free acquisition time in
    // the tally.
    if (linkFree)
      tally_.AcquiringSec += seconds;
  }
  // HV ramp and battery drain.
  const double step = config_.HvRampVoltsPerSec * seconds;
  if (settings_.HvActual != settings_.HvTarget) {
    // Snaps to the target when it is within one step. Only reaching the target increments the
    // version, not each ramp step.
    if (std::abs(settings_.HvTarget - settings_.HvActual) <= step)
      settings_.HvActual = settings_.HvTarget, ++stateVersion_;
    else
      settings_.HvActual += settings_.HvTarget > settings_.HvActual ? step : -step;
  }
  batteryVolts_ = std::max(0.0, batteryVolts_ - config_.BatteryDrainVoltsPerHour * seconds / 3600.0);
  now_ = end;
  FollowGainSchedule();
  return config_.RadNet.Enabled ? std::string() : out;
}

std::string TAnalyser::SpectrumFrame() const {
  std::string frame = "SPEC";
  // 12316 is 4 + 3 × 4096 + 6 × 4 bytes: a 4096-channel frame.
  frame.reserve(12316);
  // Each channel count goes out as three little-endian bytes.
  for (uint32_t count : heldSpectrum_)
    for (int shift = 0; shift < 24; shift += 8)
      frame += static_cast<char>((count >> shift) & 0xFF);
  PutLe32(frame, static_cast<int32_t>(std::llround(acquisitionSec_ * 1000.0)));
  const auto& probe = config_.RadNet; // all zero outside RadNet mode: no probe attached
  PutLe32(frame, probe.Enabled ? static_cast<int32_t>(std::llround(acquisitionSec_ * 1000.0)) : 0); // beta time
  PutLe32(frame, probe.BetaCounts);
  PutLe32(frame, probe.MastDoseRate);
  PutLe32(frame, probe.Sensitivity);
  PutLe32(frame, static_cast<int32_t>(std::lround(settings_.HvActual)));
  return frame;
}

std::string TAnalyser::StateText() const {
  const auto& s = settings_;
  const auto flag = [](bool b) { return b ? "1" : "0"; };
  std::string text;
  text += "serial=" + s.Serial + "\n";
  text += "firmware=" + config_.Firmware + "\n";
  text += std::string("polarity=") + s.Polarity + "\n";
  text += "hv_unit=" + Fixed(s.HvUnit, 0) + "\n";
  text += "hv_word=" + std::to_string(s.HvWord) + "\n";
  text += "hv_target_v=" + Fixed(s.HvTarget, 2) + "\n";
  text += "hv_v=" + Fixed(s.HvActual, 2) + "\n";
  text += "coarse_gain=" + std::to_string(s.CoarseCode) + "\n";
  text += "fine_gain=" + std::to_string(s.FinePosition) + "\n";
  text += "gain_factor=" + Fixed(GainFactor(), 4) + "\n";
  text += "shaping=" + std::to_string(s.ShapingCode) + "\n";
  text += "input=" + std::to_string(s.InputCode) + "\n";
  text += "threshold_mv=" + Fixed(s.ThresholdX / 2.0, 1) + "\n";
  text += "offset=" + Fixed(s.OffsetY / 2.0, 1) + "\n";
  text += "adc_channels=" + std::to_string(s.AdcChannels) + "\n";
  text += "correction_bits=" + std::to_string(s.CorrectionBits) + "\n";
  text += std::string("two_byte=") + flag(s.TwoByte) + "\n";
  text += std::string("alarm0=") + flag(s.Alarm0) + "\n";
  text += std::string("alarm1=") + flag(s.Alarm1) + "\n";
  for (int k = 0; k < 2; ++k) {
    const auto& history = outputs_[static_cast<size_t>(k)];
    const std::string key = "alarm" + std::to_string(k);
    text += key + "_on=" + std::to_string(history.On) + "\n";
    text += key + "_off=" + std::to_string(history.Off) + "\n";
    text += key + "_changes=";
    for (size_t i = 0; i < history.Changes.size(); ++i)
      text += (i ? ";" : "") + Fixed(history.Changes[i].first, 1) + ":" + (history.Changes[i].second ? "1" : "0");
    text += "\n";
  }
  text += "rate_cps=" + files::FormatShortest(RateCps()) + "\n";
  text += std::string("acquiring=") + flag(s.Acquiring) + "\n";
  text += "baud=" + std::to_string(s.Baud) + "\n";
  text += "battery_word=" + std::to_string(BatteryWord()) + "\n";
  text += "events=" + std::to_string(tally_.EventsTotal) + "\n";
  text += "pulses=" + std::to_string(tally_.PulsesTotal) + "\n";
  text += "received_count=" + std::to_string(received_.size()) + "\n";
  text += RadNetStateText();
  // Placed last, after the RadNet keys, so the long hex line ends the file.
  text += "received=" + Hex(received_) + "\n";
  return text;
}

std::string TAnalyser::TallyText(uint64_t unsentBytes) const {
  std::string text = "total," + std::to_string(tally_.EventsTotal) + "," + std::to_string(tally_.PulsesTotal) + "\n";
  text += "status," + std::to_string(tally_.StatusFrames) + "\n";
  text += "unsent_bytes," + std::to_string(unsentBytes) + "\n";
  text +=
      "seconds," + files::FormatShortest(tally_.AcquiringSec) + "," + files::FormatShortest(tally_.LiveSec()) + "\n";
  if (config_.Source.FromActivities)
    for (size_t i = 0; i < config_.Source.Lines.size(); ++i) {
      const auto& line = config_.Source.Lines[i];
      std::string name = line.Nuclide; // a cell of its own: no separator inside
      // Commas in a nuclide name would split the CSV cell, so they become semicolons.
      std::replace(name.begin(), name.end(), ',', ';');
      text += "line," + name + "," + files::FormatShortest(line.EnergyKeV) + "," + files::FormatShortest(line.Yield) +
              "," + files::FormatShortest(line.Efficiency) + "," + files::FormatShortest(line.FullEnergyCps) + "," +
              std::to_string(tally_.Lines[i].Arrived) + "," + std::to_string(tally_.Lines[i].Sent) + "\n";
    }
  // Channels without events are left out, keeping the tally short.
  for (size_t c = 0; c < tally_.Events.size(); ++c)
    if (tally_.Events[c] > 0)
      text +=
          std::to_string(c) + "," + std::to_string(tally_.Events[c]) + "," + std::to_string(tally_.Pulses[c]) + "\n";
  return text + RadNetTallyText();
}

void TAnalyser::RecordDownload() {
  if (!config_.RadNet.Enabled)
    return;
  // Keeps a copy of the spectrum as it was at this 'Q', so later counts do not change the recorded
  // download.
  downloads_.push_back(heldSpectrum_);
  ++stateVersion_;
}

std::string TAnalyser::RadNetStateText() const {
  if (!config_.RadNet.Enabled)
    return {};
  uint64_t held = 0;
  for (uint32_t count : heldSpectrum_)
    held += count;
  return "held_total=" + std::to_string(held) + "\ndownloads=" + std::to_string(downloads_.size()) + "\n";
}

// One line per non-empty channel of each download; downloads are numbered from 1.
std::string TAnalyser::RadNetTallyText() const {
  std::string text;
  for (size_t k = 0; k < downloads_.size(); ++k)
    for (size_t c = 0; c < downloads_[k].size(); ++c)
      if (downloads_[k][c] > 0)
        text += "held," + std::to_string(k + 1) + "," + std::to_string(c) + "," + std::to_string(downloads_[k][c]) + "\n";
  return text;
}

} // namespace zelk::sim
