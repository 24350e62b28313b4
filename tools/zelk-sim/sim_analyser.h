#pragma once
// The simulated analyser: its command interpreter, its settings, the detector pulses it converts
// into event frames, and an exact tally of the events it sent. No I/O: bytes in, bytes out.
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "sim_source.h"

namespace zelk::sim {

// Pulse height (mV) = E (keV) x kMvPerKeV x overall gain x (HV / 800 V)^7 x (1 + drift x t);
// overall gain = coarse gain value x (fine position + 1) / 256.
// Channel = floor((height - offset / 10) x channels / 2048 mV); heights below the threshold and
// channels outside the ADC range are not sent.
// 661.657 keV at coarse code 2, fine 127, 800 V gives 1000 mV, channel 2000 of 4096 (offset 0).
constexpr double kMvPerKeV = 1000.0 / (661.657 * 7.5);
constexpr double kFullScaleMv = 2048.0;

struct TRatePoint {
  double FromSec = 0; // acquisition seconds
  double Cps = 0;
};
// "0:100,30:400,60:100": rate points with strictly ascending times >= 0 and rates 0..kMaxRateCps.
Result<std::vector<TRatePoint>> ParseRateSchedule(std::string_view text);

// The gain schedule: a factor on every pulse height at a number of simulated seconds since power-on,
// piecewise linear between its points, the first factor before the first point and the last after the last.
struct TGainPoint {
  double AtSec = 0;
  double Factor = 1;
};
// "0:1,300:1.03": points with strictly ascending times >= 0 and factors 0.01..100.
Result<std::vector<TGainPoint>> ParseGainSchedule(std::string_view text);
// 1 for an empty schedule.
double GainFactorAt(const std::vector<TGainPoint>& schedule, double seconds);

// An alarm output's history: the commands that changed it and when (acquisition seconds).
struct TOutputHistory {
  uint64_t On = 0, Off = 0;
  std::vector<std::pair<double, bool>> Changes;
};

// RadNet mode: the analyser keeps the spectrum itself ("G" fills it, no event is streamed) and reports a beta
// counter and a mast dose-rate probe with its spectrum download ("Q").
struct TRadNetProbe {
  bool Enabled = false;
  int32_t BetaCounts = 0;
  int32_t MastDoseRate = 0; // nSv/h
  int32_t Sensitivity = 0;
};

struct TSimConfig {
  std::string Serial = "200001";
  std::string Firmware = "1.08";
  std::optional<std::string> WrongId; // identity text sent to "U" instead of "ZELK2"
  bool NegativeHv = false;
  double InitialHv = 800; // V, the high voltage at power-on
  double HvRampVoltsPerSec = 250;
  double RateCps = 1000;         // pulses per second reaching the detector; a source from activities sets its own
  double DriftPpmPerSec = 0;     // gain drift
  uint64_t QuietAfterEvents = 0; // 0 = never
  double QuietAfterSeconds = 0;  // acquisition seconds; 0 = never
  double BatteryVolts = 8.4;     // at power-on
  double BatteryDrainVoltsPerHour = 0.1;
  uint64_t Seed = 1;
  TSourceModel Source = BuiltInSource(TDetectorKind::NaI);
  // Pulse rate (cps) from a number of acquisition seconds on, in ascending time; empty: RateCps throughout.
  std::vector<TRatePoint> RateSchedule;
  bool Steady = false; // pulses evenly spaced in time instead of Poisson arrivals
  TRadNetProbe RadNet;
  std::vector<TGainPoint> GainSchedule; // empty: factor 1 throughout
};

struct TSimSettings {
  double HvUnit = 2000;   // V, full scale of the 14-bit set-point
  uint16_t HvWord = 0;    // last word written with "V" (code x 4)
  double HvTarget = 0;    // V
  double HvActual = 0;    // V, follows the target at the ramp rate
  int CoarseCode = 2;     // 0..5
  int FinePosition = 127; // 0..255
  int ShapingCode = 2;    // 0..8
  int InputCode = 1;      // 0..4
  int ThresholdX = 40;    // 2 x threshold mV (12 bits)
  int OffsetY = 80;       // 2 x offset (12 bits)
  int AdcChannels = 4096;
  int CorrectionBits = 4;
  bool TwoByte = false;
  bool Alarm0 = false;
  bool Alarm1 = false;
  bool Acquiring = false;
  int Baud = 115200;
  char Polarity = '+';
  std::string Serial;
};

// The full-energy deposits of one gamma line of the source.
struct TLineTally {
  uint64_t Arrived = 0; // reached the detector while acquiring, converted or not
  uint64_t Sent = 0;    // sent as events at their own height: converted alone, nothing piled onto them
};

struct TTally {
  std::vector<uint64_t> Events = std::vector<uint64_t>(4096); // per channel
  std::vector<uint64_t> Pulses = std::vector<uint64_t>(4096); // sum of S per channel
  uint64_t EventsTotal = 0;
  uint64_t PulsesTotal = 0;
  uint64_t StatusFrames = 0;
  std::vector<TLineTally> Lines; // per line of the source
  double AcquiringSec = 0;       // time acquiring with the link free
  double DeadSec = 0;            // of that, time spent converting
  double LiveSec() const { return AcquiringSec - DeadSec; }
};

class TAnalyser {
public:
  explicit TAnalyser(TSimConfig config);

  // Takes bytes from the line (commands may be split across calls) and returns the reply bytes.
  std::string Receive(std::string_view bytes);
  // Lets simulated time pass. While acquiring, the event frames of the pulses converted in that
  // time are returned; with linkFree false the output is blocked and the pulses are lost.
  std::string Advance(double seconds, bool linkFree = true);

  const TSimSettings& Settings() const { return settings_; }
  const TTally& Tally() const { return tally_; }
  const TSourceModel& Source() const { return config_.Source; }
  const std::string& Received() const { return received_; }
  uint64_t StateVersion() const { return stateVersion_; }
  bool Quiet() const;
  int BatteryWord() const;
  // The pulse rate now: the schedule's, or the last one set since its latest point.
  double RateCps() const;
  // Sets the pulse rate at once (the control pipe's "rate CPS"), until the schedule's next point.
  void SetRate(double cps);
  const TOutputHistory& OutputHistory(int output) const { return outputs_[output != 0]; }
  double SimulatedSeconds() const { return now_; }
  // The gain schedule's factor now.
  double GainFactor() const { return GainFactorAt(config_.GainSchedule, now_); }

  // Channel (real) at which a deposited energy lands with the present settings; < 0 when not sent.
  double ChannelOf(double energyKeV) const;

  // key=value lines of the settings, the received bytes in hex and the alarm outputs.
  std::string StateText() const;
  // "total,<events>,<pulses>", "status,<frames>", "unsent_bytes,<n>", "seconds,<acquiring>,<live>";
  // for a source from activities, one row per line: "line,<nuclide>,<energy keV>,<yield>,<efficiency>,
  // <full-energy cps>,<arrived>,<sent>"; then "<channel>,<events>,<pulses>".
  std::string TallyText(uint64_t unsentBytes = 0) const;
  // The 12316-byte spectrum frame answered to "Q".
  std::string SpectrumFrame() const;

private:
  size_t ParameterCount(uint8_t command) const;
  void Execute(uint8_t command, std::string_view params, std::string& reply);
  double HeightMv(double energyKeV) const;
  int ChannelOfHeight(double heightMv) const;
  void EmitOpenEvent(std::string& out);
  double DeadTimeSec() const;
  double PileUpWindowSec() const;
  void SetOutput(int output, bool on);
  double RateAt(double acquisitionSec) const;
  // The arrivals in [from, to) of simulated time at a constant rate.
  void AdvanceArrivals(double from, double to, double rate, bool linkFree, std::string& out);
  // The acquisition second of the schedule's next point after acquisition second t; infinity when none.
  double NextRateChange(double t) const;

  TSimConfig config_;
  TSimSettings settings_;
  TTally tally_;
  TEnergySampler sampler_;
  std::mt19937_64 rng_;
  std::string received_;
  std::string pending_; // a command still waiting for its parameter bytes
  uint64_t stateVersion_ = 1;
  double now_ = 0;            // simulated seconds since power-on
  double acquisitionSec_ = 0; // acquiring time since the last "Y"
  double quietClockSec_ = 0;  // acquiring time since power-on
  double batteryVolts_ = 0;
  double nextArrival_ = -1; // < 0: no arrival drawn yet
  // The event being converted: its first pulse, the pulses that arrived during its dead time.
  bool eventOpen_ = false;
  double eventStart_ = 0;
  double eventHeightMv_ = 0;
  int eventPulses_ = 0;
  int eventLine_ = -1;      // the line whose full energy the first pulse deposited, else -1
  bool eventPiled_ = false; // another pulse added to its height
  std::optional<TRatePoint> rateOverride_; // set through SetRate
  std::array<TOutputHistory, 2> outputs_;
  std::vector<uint32_t> heldSpectrum_ = std::vector<uint32_t>(4096);
  // RadNet: the held spectrum as each "Q" answered it, for the tally.
  std::vector<std::vector<uint32_t>> downloads_;
  void RecordDownload();
  std::string RadNetTallyText() const;
  std::string RadNetStateText() const;
  std::string gainShown_; // the schedule's factor as the state file shows it
  void FollowGainSchedule();
};

} // namespace zelk::sim
