#pragma once
// The analyser's command sequences: each sends its bytes with the pauses the analyser needs, reads
// its reply with a time limit, and holds the busy flag of its port for its whole length. A sequence
// asked for while the flag is held is refused with kBusyMessage and sends nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/measurement_record.h"
#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/result.h"
#include "platform/serial_link.h"

namespace zelk::device {

inline constexpr int kNormalBaud = 115200;
inline constexpr int kFastBaud = 256000;
// How long a reply loop waits for an answer before it gives up (the analyser answers within 200 ms).
inline constexpr int kDefaultReplyTimeLimitMs = 5000;
inline constexpr int kIdentifyAttempts = 5;
inline constexpr std::string_view kIdentityReply = "ZELK2";
inline constexpr double kFirmwareWithHvQueries = 1.08;
// The HV polarity and HV unit queries ("%", "2") exist from firmware 1.08 on.
inline bool SupportsHvQueries(const core::TMcaSlot& slot) { return slot.FirmwareVersionValue >= kFirmwareWithHvQueries; }

inline constexpr std::string_view kBusyMessage = "The analyser is busy with another command. Please try again.";
inline constexpr std::string_view kNo256kMessage = "This computer does not support 256000 bps";

// One analyser port and what its sequences need. The program keeps one per open slot.
struct TLinkContext {
  platform::SerialLink& Link;
  platform::Pacer& Pacer;
  const platform::Clock& Clock;
  platform::BusyFlag& Busy;
  bool RadNet = false;                                // RadNet mode: the longer pauses
  int ReplyTimeLimitMs = kDefaultReplyTimeLimitMs;    // bound of every reply loop
  std::function<void(const std::string&)> Debug = {}; // the debug list (memMess); may be empty
};

// ---------------------------------------------------------------------------------------------
// Single steps. They do NOT take the busy flag: call them only from inside a sequence that holds it
// (the acquisition hooks of the hardware operations and of the close run inside such a sequence).
namespace steps {
Status Send(TLinkContext& ctx, std::string_view bytes);
// "R", 100 ms, input discarded.
Status Stop(TLinkContext& ctx);
// 150 ms, "G".
Status Go(TLinkContext& ctx);
// Set HV (2 x 500 ms, "V", 8 x 70 ms, 500 ms, high byte, 100 ms, low byte, 100 ms) with the given HV unit.
Status SetHv(TLinkContext& ctx, double hv, int hvUnit);
// "T" + the three bytes of threshold and offset, 100 ms (+150 ms) after "T" and 100 ms after each byte.
Status SetThresholdOffset(TLinkContext& ctx, int thresholdMv, int offset);
// Override offset: 100 ms after "T", the three bytes back to back, 500 ms after the last.
Status OverrideThresholdOffset(TLinkContext& ctx, int thresholdMv, int offset);
Status SetCoarseGain(TLinkContext& ctx, int code);   // input discarded, "C", 100 (+150) ms, digit, 300 ms
Status SetFineGain(TLinkContext& ctx, int position); // "F", 100 (+150) ms, byte, 100 ms
Status SetInput(TLinkContext& ctx, int code);        // "I", 100 ms, digit, 300 ms
Status SetShapingTime(TLinkContext& ctx, int code);  // "S", 100 (+150) ms, digit, 200 ms
Status SetAlarmOutput(TLinkContext& ctx, int output, bool on); // "Z"/"z" (output 0), "W"/"w" (output 1)
// Input discarded, "M", 500 ms, digit code + 1, 500 ms.
Status SetAdcResolution(TLinkContext& ctx, int adcCode);
// "X", 5 ms (+200 ms), digit.
Status SetAdcCorrectionBits(TLinkContext& ctx, int bits);
} // namespace steps

// ---------------------------------------------------------------------------------------------
// Hardware settings (each a whole sequence holding the busy flag).

// Set HV with the HV unit of the addressed slot; hv is first limited to 0..upperBound (the HV edit's
// maximum) when upperBound > 0.
Status SetHighVoltage(TLinkContext& ctx, double hv, int hvUnit, double upperBound = 0);
// Refuses a threshold outside 0..2047 mV with kThresholdRangeMessage; the offset is clamped to 0..2047.
inline constexpr std::string_view kThresholdRangeMessage = "The threshold must be from 0 to 2047 mV.";
Status SetThreshold(TLinkContext& ctx, int thresholdMv, int offset);
Status SetCoarseGain(TLinkContext& ctx, int code);
Status SetFineGain(TLinkContext& ctx, int position);
Status SetInput(TLinkContext& ctx, int code);
Status SetShapingTime(TLinkContext& ctx, int code);
// ADC resolution code 0..4 (4096 .. 256 channels): input discarded, "M", 500 ms, digit code + 1, 500 ms.
Status SetAdcResolution(TLinkContext& ctx, int adcCode);
// "X", 5 ms (+200 ms), digit 0..4.
Status SetAdcCorrectionBits(TLinkContext& ctx, int bits);
// The correction bits that go with an ADC code: 4, 4, 3, 2, 1 for 4096 .. 256 channels.
int AdcCorrectionBitsFor(int adcCode);
// The display's last channel for an ADC code: 4094, 2046, 1022, 510, 254.
int AdcAxisMaximum(int adcCode);

// Event format: "K" (two-byte format on) / "k" (three-byte framed format); "(" and ")" service bytes.
Status SetTwoByteFormat(TLinkContext& ctx, bool twoByte);
Status SendServiceByte(TLinkContext& ctx, char byte); // "(" or ")"
// The PDA service buttons: "Set PDA Mode" sends "k", "End PDA Mode" sends "K"; both refused while acquiring
// and both give what the analyser returned within 200 ms.
inline constexpr std::string_view kSetPdaRefusal = "Cannot Set PDA Mode while acquiring data!";
inline constexpr std::string_view kEndPdaRefusal = "Cannot End PDA Mode while acquiring data!";
Result<std::string> SetPdaMode(TLinkContext& ctx, bool acquiring);
Result<std::string> EndPdaMode(TLinkContext& ctx, bool acquiring);

Status SetAlarmOutput(TLinkContext& ctx, int output, bool on);
// "Y", 500 ms: clears the spectrum held in the analyser.
Status ClearAnalyserSpectrum(TLinkContext& ctx);
// "p", 50 ms: before the HV is set to zero for a detector change.
Status PrepareDetectorChange(TLinkContext& ctx);

// ---------------------------------------------------------------------------------------------
// Serial number, firmware, HV polarity and HV unit.

// "2" followed by five digits.
bool IsValidSerialNumber(std::string_view serial);

inline constexpr std::string_view kReadSerialRefusal = "Cannot read serial number while acquiring data!";
inline constexpr std::string_view kWriteSerialRefusal = "Cannot write serial number while acquiring data!";
inline constexpr std::string_view kSerialBeginMessage =
    "MCA serial numbers MUST begin with the character \"2\" followed by five numerals. S/N write aborted.";
inline constexpr std::string_view kSerialLengthMessage =
    "MCA serial numbers MUST consist of a six-character numeric string beginning with \"2\". S/N write aborted.";
// "Read SN": input discarded, "@", 500 ms; the reply as received.
Result<std::string> ReadSerialNumberOnce(TLinkContext& ctx, bool acquiring);
// "Write SN": the refusals above (a text of six characters must also be all digits); input discarded, "#",
// 500 ms, the six characters.
Status WriteSerialNumber(TLinkContext& ctx, std::string_view serial, bool acquiring);

inline constexpr std::string_view kFirmwareRefusal = "Cannot read firmware revision number while acquiring data!";
// "Firmware Rev": "f", 250 ms; "ZELK-II Firmware version " + reply.
Result<std::string> FirmwareRevisionText(TLinkContext& ctx, bool acquiring);

// "Read HV Pol": "%", read every 200 ms until "+" or "-" (time-limited). true = negative supply.
Result<bool> ReadHvPolarity(TLinkContext& ctx);
std::string HvPolarityText(bool negative); // "Positive HV Supply" / "Negative HV Supply"
// "Write HV Pol": "+" or "-"; nothing chosen gives "No polarity was selected!".
inline constexpr std::string_view kNoPolarityMessage = "No polarity was selected!";
enum class THvPolarityChoice { None, Positive, Negative };
Status WriteHvPolarity(TLinkContext& ctx, THvPolarityChoice choice);

// "Read HV Unit": input discarded; then 100 ms, "2", 50 ms, two bytes, until the word is non-zero.
Result<int> ReadHvUnit(TLinkContext& ctx);
// "Write HV Unit" from the field's text: empty -> "No value entered in the HV Unit field!"; a text that is
// not a whole number 1..65535 is refused. "1", 50 (+200) ms, high byte, 100 ms, low byte, 100 ms.
inline constexpr std::string_view kNoHvUnitMessage = "No value entered in the HV Unit field!";
Result<int> WriteHvUnit(TLinkContext& ctx, std::string_view fieldText);

// "t", 1000 ms, the set-point word; the HV in volts it stands for.
Result<double> ReadBackHv(TLinkContext& ctx);

// "r", 100 ms: the text, also added to the debug list.
Result<std::string> ServiceRead(TLinkContext& ctx);

// ---------------------------------------------------------------------------------------------
// Baud rate. "256k baud": test that the computer can open the port at 256000, then "H" and reopen at
// 256000; any failure gives kNo256kMessage and leaves the port open at 115200 where possible.
// "115.2k baud": "L", close, 250 ms, reopen at 115200.
Status SwitchToFastBaud(TLinkContext& ctx);
Status SwitchToNormalBaud(TLinkContext& ctx);

// ---------------------------------------------------------------------------------------------
// Identification.

// How the port was reached; it decides the pauses and the accepted replies.
enum class TProbeKind {
  StartupSearch,      // COM1 upwards at start-up
  StartupChosenPort,  // the port chosen in the port dialog
  CommandLinePort,    // the port given with -COM: "ZELK2ZELK2" also matches, no discard before "U"
  OpenSlotSearch,     // "Open MCA #n..."
  SecondSearch,       // "Open Second MCA..." (searching or chosen port)
};

// "R", pause, then up to five "U" attempts; success when a reply matched. Holds the busy flag.
Status ProbeAnalyser(TLinkContext& ctx, TProbeKind kind);

struct TIdentifyOptions {
  TProbeKind Kind = TProbeKind::StartupSearch;
  // Called with the serial number before the firmware is asked for (the welcome window's feedback line).
  std::function<void(const std::string& serial)> BeforeFirmware = {};
  bool ReadBattery = false;    // first status request and "N" (analysers opened from the menu)
  int BatteryReadLimit = 21;   // reads of the status word, 50 ms apart
  bool QueryHvSupply = true;   // false in four-analyser mode: polarity and HV unit are not asked
};

struct TAnalyserIdentity {
  std::string SerialNumber;        // "2" + five digits, or "RadNet"
  std::string FirmwareVersion;     // as received, blanks and line ends removed
  double FirmwareVersionValue = 0; // 0 when the text is not a number
  bool NegativeHv = false;
  bool PolarityAnswered = false;
  int HvUnit = core::kDefaultHvUnit;
  bool HvUnitAnswered = false;
  int BatteryRaw = 0;              // 0 when not read or no answer
  bool BatteryAnswered = false;
};

// The identity of an analyser that has already answered the probe: battery + "N" (optional), serial
// number (checked: "2" + five digits), firmware, HV polarity and unit. Holds the busy flag.
Result<TAnalyserIdentity> ReadIdentity(TLinkContext& ctx, const TIdentifyOptions& options);
// ProbeAnalyser then ReadIdentity, in one sequence.
Result<TAnalyserIdentity> IdentifyAnalyser(TLinkContext& ctx, const TIdentifyOptions& options);
namespace steps {
// The probe and the identity reading without taking the busy flag (for a search that holds it).
Status Probe(TLinkContext& ctx, TProbeKind kind);
Result<TAnalyserIdentity> Identity(TLinkContext& ctx, const TIdentifyOptions& options);
// "f" and the reply, read every intervalMs until it holds more than blanks: the revision, printable and
// trimmed; a failure naming the time limit when none came.
Result<std::string> FirmwareRevision(TLinkContext& ctx, int intervalMs);
// The HV supply of an analyser whose firmware answers the queries: input discarded, 100 ms, "%2", one byte
// every 100 ms up to 15 times until "+" or "-"; input discarded, 100 ms, "2", a word every 50 ms up to 15
// times until non-zero. The unit stays the default when none came.
struct THvSupply {
  bool PolarityAnswered = false;
  bool NegativeHv = false;
  bool HvUnitAnswered = false;
  int HvUnit = core::kDefaultHvUnit;
};
Result<THvSupply> HvSupply(TLinkContext& ctx);
} // namespace steps

// Copies an identity into a slot (serial, firmware, polarity, HV unit, battery).
void ApplyIdentity(core::TMcaSlot& slot, const TAnalyserIdentity& identity);

// ---------------------------------------------------------------------------------------------
// Status polling (the 30-second timer). Never runs inside another sequence: refused while busy.

struct TStatusReading {
  bool Silent = false;    // nothing at all came back within the latency bound
  bool HasWord = false;   // at least two bytes came back
  int Word = 0;
  bool Shown = false;     // above the slot's limit: 200 for slot 1, 426 for slot 2
  double Volts = 0;       // word / 1024 x 12
  std::string VoltsText;  // two decimals, "6.45"
};
// Input discarded, "B", 100 ms, then every 50 ms until two bytes are there (at most a second after the
// question); the word when they came.
Result<TStatusReading> PollStatus(TLinkContext& ctx, int slotIndex);
// Battery fields of the slot from a shown reading.
void ApplyStatusReading(core::TMcaSlot& slot, const TStatusReading& reading);

// ---------------------------------------------------------------------------------------------
// Spectrum download frame ("Q").

inline constexpr std::size_t kSpectrumFrameSize = 12316;
struct TSpectrumFrame {
  std::array<std::uint32_t, core::kMaxChannels> Counts{};
  std::int32_t CountingTimeMs = 0;
  std::int32_t BetaTimeMs = 0;
  std::int32_t BetaCounts = 0;
  std::int32_t DoseRateNsvh = 0;
  std::int32_t Sensitivity = 0;
  std::int32_t MeasuredHv = 0;
};
// Refuses a frame of another size ("Wrong spectrum size, " + size + " vs. 12316") or without the
// "SPEC" head ("Spec header: " + first four bytes).
Result<TSpectrumFrame> ParseSpectrumFrame(std::string_view bytes);
// "Q", 1000 ms, read until 12316 bytes have arrived (time-limited), parse.
Result<TSpectrumFrame> DownloadSpectrum(TLinkContext& ctx);
// RadNet download as received: (with stopFirst "R" once more), input emptied, "Q", 500 ms, 500 ms, then read
// and append until at least 12316 bytes are there; whatever arrived with them stays in the text, so that a
// longer reply is seen. Time-limited: fails with the number of bytes that came.
Result<std::string> DownloadSpectrumText(TLinkContext& ctx, bool stopFirst);

// ---------------------------------------------------------------------------------------------
// Close.

struct TShutdownTarget {
  TLinkContext* Link = nullptr;
  int HvUnit = core::kDefaultHvUnit;
  int Slot = 1; // the MCA number the operator's message names
};
// How long the close waits, in all, for ports whose busy flag another sequence holds, in steps of
// kShutdownBusyStepMs; then it shuts them down anyway.
inline constexpr int kShutdownBusyWaitMs = 3000;
inline constexpr int kShutdownBusyStepMs = 50;

// "R" to every analyser, "d" to every analyser, 250 ms, HV 0 on each, "v" to every analyser, 150 ms;
// unless RadNet: alarm outputs off ("z", 150 ms, "w", 150 ms on each) and 200 ms. Takes every busy flag,
// waiting up to kShutdownBusyWaitMs for held ones, and is never refused: the high voltage must go off.
// Sends to all even when one fails; the failure names every analyser whose shutdown failed, in slot order.
Status ShutdownAnalysers(const std::vector<TShutdownTarget>& targets, platform::Pacer& pacer, bool radNet);

} // namespace zelk::device
