/*
 * Drives the analyser's byte-command protocol. The steps namespace holds the raw command sequences
 * (a command byte, fixed pauses, argument bytes), which take no busy flag. The public functions
 * check their arguments, then run a step under the link's busy flag through Guarded or
 * GuardedResult, so a second sequence on the same port is refused instead of interleaved.
 * Identification chains ProbeSteps (an "R", then repeated "U" questions until kIdentityReply
 * appears) with IdentitySteps (battery, serial number, firmware, HV supply), and the steps::
 * wrappers let a caller that already holds the flag run them. Status polling, spectrum download
 * and parsing, baud switching, and a shutdown that takes each free port before switching HV and
 * alarm outputs off complete the file.
 */
#include "device/analyser_protocol.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>

#include "device/protocol_encoding.h"
#include "device/reply_reading.h"
#include "files/number_format.h"

namespace zelk::device {

namespace {

using platform::BusyGuard;
using replies::PollWithLimit;
using replies::Printable;
using replies::Seconds;
using replies::Trimmed;
using replies::TryReadWord;

// Extra delay for RadNet links only: RadNetExtra(ctx, 150) turns a 100 ms pause into 250 ms on
// RadNet and leaves it at 100 ms otherwise.
int RadNetExtra(const TLinkContext& ctx, int ms) { return ctx.RadNet ? ms : 0; }

Status Busy() { return Status::Failure(std::string(kBusyMessage)); }

// Inclusive bounds; a coarse gain of 6 gives "The coarse gain code must be from 0 to 5.".
Status CheckCode(int code, int low, int high, std::string_view what) {
  if (code < low || code > high) {
    return Status::Failure(std::string(what) + " must be from " + std::to_string(low) + " to " + std::to_string(high) +
                           ".");
  }
  return Status::Success();
}

// The debug callback is optional; without one the line is dropped.
void DebugLine(const TLinkContext& ctx, const std::string& line) {
  if (ctx.Debug) ctx.Debug(line);
}

// Returns the failing Status from the enclosing function, so it can only be used where the return
// type is Status.
#define ZELK_TRY(expr)                                                                                                 \
  do {                                                                                                                 \
    Status zelkStatus_ = (expr);                                                                                       \
    if (!zelkStatus_) return zelkStatus_;                                                                              \
  } while (false)

// Same as ZELK_TRY for functions returning Result<T>: the failure keeps the message but changes
// its type.
#define ZELK_TRY_R(T, expr)                                                                                            \
  do {                                                                                                                 \
    Status zelkStatus_ = (expr);                                                                                       \
    if (!zelkStatus_) return Result<T>::Failure(zelkStatus_.Message);                                                  \
  } while (false)

} // namespace

// ---------------------------------------------------------------------------------------------
namespace steps {

// Every byte sent goes through here, so a closed port gives this one message instead of a write
// attempt.
Status Send(TLinkContext& ctx, std::string_view bytes) {
  if (!ctx.Link.IsOpen()) return Status::Failure("The analyser's port is not open.");
  return ctx.Link.Write(bytes);
}

// Whatever arrives in the 100 ms after "R" is discarded, so the next read starts on an empty
// input.
Status Stop(TLinkContext& ctx) {
  ZELK_TRY(Send(ctx, "R"));
  ctx.Pacer.Wait(100);
  ctx.Link.DiscardInput();
  return Status::Success();
}

Status Go(TLinkContext& ctx) {
  ctx.Pacer.Wait(150);
  return Send(ctx, "G");
}

// About 2.26 s of pauses in all: 1000 ms before "V", 8 × 70 ms, 500 ms, then the two bytes of the
// 16-bit set-point word one at a time, 100 ms after each, in the order Word16Bytes gives them.
Status SetHv(TLinkContext& ctx, double hv, int hvUnit) {
  ctx.Pacer.Wait(500);
  ctx.Pacer.Wait(500);
  ZELK_TRY(Send(ctx, "V"));
  for (int i = 0; i < 8; ++i) ctx.Pacer.Wait(70);
  const std::string bytes = Word16Bytes(HvSetPointWord(hv, hvUnit));
  ctx.Pacer.Wait(500);
  ZELK_TRY(Send(ctx, bytes.substr(0, 1)));
  ctx.Pacer.Wait(100);
  ZELK_TRY(Send(ctx, bytes.substr(1, 1)));
  ctx.Pacer.Wait(100);
  return Status::Success();
}

// Each byte of ThresholdOffsetBytes is written separately with 100 ms after it;
// OverrideThresholdOffset below writes them all in one call and then waits 500 ms.
Status SetThresholdOffset(TLinkContext& ctx, int thresholdMv, int offset) {
  const std::string bytes = ThresholdOffsetBytes(thresholdMv, offset);
  ZELK_TRY(Send(ctx, "T"));
  ctx.Pacer.Wait(100 + RadNetExtra(ctx, 150));
  for (char b : bytes) {
    ZELK_TRY(Send(ctx, std::string_view(&b, 1)));
    ctx.Pacer.Wait(100);
  }
  return Status::Success();
}

Status OverrideThresholdOffset(TLinkContext& ctx, int thresholdMv, int offset) {
  ZELK_TRY(Send(ctx, "T"));
  ctx.Pacer.Wait(100);
  ZELK_TRY(Send(ctx, ThresholdOffsetBytes(thresholdMv, offset)));
  ctx.Pacer.Wait(500);
  return Status::Success();
}

Status SetCoarseGain(TLinkContext& ctx, int code) {
  ctx.Link.DiscardInput();
  ZELK_TRY(Send(ctx, "C"));
  ctx.Pacer.Wait(100 + RadNetExtra(ctx, 150));
  // The code travels as the single character Digit makes of it, after a 100 ms pause (250 ms on
  // RadNet).
  const char digit = Digit(code);
  ZELK_TRY(Send(ctx, std::string_view(&digit, 1)));
  ctx.Pacer.Wait(300);
  return Status::Success();
}

Status SetFineGain(TLinkContext& ctx, int position) {
  ZELK_TRY(Send(ctx, "F"));
  ctx.Pacer.Wait(100 + RadNetExtra(ctx, 150));
  // Out-of-range positions are clamped to 0 or 255 before the cast, so they cannot wrap; the
  // public SetFineGain refuses them earlier, so this only matters for direct step callers.
  const char byte = static_cast<char>(std::clamp(position, 0, 255));
  ZELK_TRY(Send(ctx, std::string_view(&byte, 1)));
  ctx.Pacer.Wait(100);
  return Status::Success();
}

Status SetInput(TLinkContext& ctx, int code) {
  ZELK_TRY(Send(ctx, "I"));
  ctx.Pacer.Wait(100);
  const char digit = Digit(code);
  ZELK_TRY(Send(ctx, std::string_view(&digit, 1)));
  ctx.Pacer.Wait(300);
  return Status::Success();
}

Status SetShapingTime(TLinkContext& ctx, int code) {
  ZELK_TRY(Send(ctx, "S"));
  ctx.Pacer.Wait(100 + RadNetExtra(ctx, 150));
  const char digit = Digit(code);
  ZELK_TRY(Send(ctx, std::string_view(&digit, 1)));
  ctx.Pacer.Wait(200);
  return Status::Success();
}

Status SetAlarmOutput(TLinkContext& ctx, int output, bool on) {
  // Output 0 uses 'Z' (on) or 'z' (off); any other output uses 'W' or 'w'. Only output 0 switched
  // off on RadNet gets the 200 ms pause.
  const char byte = output == 0 ? (on ? 'Z' : 'z') : (on ? 'W' : 'w');
  ZELK_TRY(Send(ctx, std::string_view(&byte, 1)));
  if (byte == 'z' && ctx.RadNet) ctx.Pacer.Wait(200);
  return Status::Success();
}

Status SetAdcResolution(TLinkContext& ctx, int adcCode) {
  ctx.Link.DiscardInput();
  ZELK_TRY(Send(ctx, "M"));
  ctx.Pacer.Wait(500);
  // The analyser's digit is one above the code: code 0 is sent as Digit(1) and code 4 as Digit(5).
  const char digit = Digit(adcCode + 1);
  ZELK_TRY(Send(ctx, std::string_view(&digit, 1)));
  ctx.Pacer.Wait(500);
  return Status::Success();
}

Status SetAdcCorrectionBits(TLinkContext& ctx, int bits) {
  ZELK_TRY(Send(ctx, "X"));
  // 5 ms between "X" and the digit (205 ms on RadNet), and no pause after the digit.
  ctx.Pacer.Wait(5 + RadNetExtra(ctx, 200));
  const char digit = Digit(bits);
  return Send(ctx, std::string_view(&digit, 1));
}

} // namespace steps

// ---------------------------------------------------------------------------------------------
// Guarded sequences

namespace {
// The guard is held for the whole body and released on every return, failures included. When the
// flag is already held, kBusyMessage comes back without the port being touched.
template <typename F>
Status Guarded(TLinkContext& ctx, F&& body) {
  BusyGuard guard(ctx.Busy);
  if (!guard.Acquired()) return Busy();
  return body();
}
template <typename T, typename F>
Result<T> GuardedResult(TLinkContext& ctx, F&& body) {
  BusyGuard guard(ctx.Busy);
  if (!guard.Acquired()) return Result<T>::Failure(std::string(kBusyMessage));
  return body();
}
} // namespace

Status SetHighVoltage(TLinkContext& ctx, double hv, int hvUnit, double upperBound) {
  // NaN fails every comparison, so !(hv >= 0) resets NaN as well as negatives to 0. An upper bound
  // of 0 or less means no cap; otherwise 2500 with a bound of 2000 becomes 2000.
  if (!(hv >= 0)) hv = 0; // NaN and negatives
  if (upperBound > 0) hv = std::min(hv, upperBound);
  return Guarded(ctx, [&] { return steps::SetHv(ctx, hv, hvUnit); });
}

Status SetThreshold(TLinkContext& ctx, int thresholdMv, int offset) {
  // The threshold is refused outside 0..2047 before the guard is taken, but the offset is clamped
  // into 0..2047 without a refusal.
  if (thresholdMv < 0 || thresholdMv > 2047) return Status::Failure(std::string(kThresholdRangeMessage));
  return Guarded(ctx, [&] { return steps::SetThresholdOffset(ctx, thresholdMv, std::clamp(offset, 0, 2047)); });
}

Status SetCoarseGain(TLinkContext& ctx, int code) {
  ZELK_TRY(CheckCode(code, 0, 5, "The coarse gain code"));
  return Guarded(ctx, [&] { return steps::SetCoarseGain(ctx, code); });
}

Status SetFineGain(TLinkContext& ctx, int position) {
  ZELK_TRY(CheckCode(position, 0, 255, "The fine gain position"));
  return Guarded(ctx, [&] { return steps::SetFineGain(ctx, position); });
}

Status SetInput(TLinkContext& ctx, int code) {
  ZELK_TRY(CheckCode(code, 0, core::kInputPolarityCodeCount - 1, "The input code"));
  return Guarded(ctx, [&] { return steps::SetInput(ctx, code); });
}

Status SetShapingTime(TLinkContext& ctx, int code) {
  ZELK_TRY(CheckCode(code, 0, core::kShapedCode, "The shaping time code"));
  return Guarded(ctx, [&] { return steps::SetShapingTime(ctx, code); });
}

Status SetAdcResolution(TLinkContext& ctx, int adcCode) {
  ZELK_TRY(CheckCode(adcCode, 0, 4, "The ADC resolution code"));
  return Guarded(ctx, [&] { return steps::SetAdcResolution(ctx, adcCode); });
}

Status SetAdcCorrectionBits(TLinkContext& ctx, int bits) {
  ZELK_TRY(CheckCode(bits, 0, 4, "The number of ADC correction bits"));
  return Guarded(ctx, [&] { return steps::SetAdcCorrectionBits(ctx, bits); });
}

// Indexed by the clamped code: 0 and 1 give 4 bits, 2 gives 3, 3 gives 2, 4 gives 1; -1 is treated
// as 0 and 9 as 4.
int AdcCorrectionBitsFor(int adcCode) {
  static constexpr int kBits[] = {4, 4, 3, 2, 1};
  return kBits[std::clamp(adcCode, 0, 4)];
}

// Halves the 4096-channel range per code step, less 2: code 0 gives 4094, code 2 gives 1022, code
// 4 gives 254.
int AdcAxisMaximum(int adcCode) { return (4096 >> std::clamp(adcCode, 0, 4)) - 2; }

// "K" for two-byte format, "k" otherwise; the PDA commands below send the same bytes ("k" sets PDA
// mode, "K" ends it).
Status SetTwoByteFormat(TLinkContext& ctx, bool twoByte) {
  return Guarded(ctx, [&] { return steps::Send(ctx, twoByte ? "K" : "k"); });
}

// Only these two bytes pass; anything else is refused before the busy flag is tried.
Status SendServiceByte(TLinkContext& ctx, char byte) {
  if (byte != '(' && byte != ')') return Status::Failure("Only \"(\" and \")\" are service bytes.");
  return Guarded(ctx, [&] { return steps::Send(ctx, std::string_view(&byte, 1)); });
}

namespace {
// The acquiring refusal comes before the busy check. The reply is whatever one Read returns after
// 200 ms, passed through Printable with a 256 limit; nothing here waits for more.
Result<std::string> PdaCommand(TLinkContext& ctx, bool acquiring, std::string_view refusal, std::string_view byte) {
  if (acquiring) return Result<std::string>::Failure(std::string(refusal));
  return GuardedResult<std::string>(ctx, [&]() -> Result<std::string> {
    ZELK_TRY_R(std::string, steps::Send(ctx, byte));
    ctx.Pacer.Wait(200);
    return Printable(ctx.Link.Read(), 256);
  });
}
} // namespace

Result<std::string> SetPdaMode(TLinkContext& ctx, bool acquiring) {
  return PdaCommand(ctx, acquiring, kSetPdaRefusal, "k");
}

Result<std::string> EndPdaMode(TLinkContext& ctx, bool acquiring) {
  return PdaCommand(ctx, acquiring, kEndPdaRefusal, "K");
}

Status SetAlarmOutput(TLinkContext& ctx, int output, bool on) {
  ZELK_TRY(CheckCode(output, 0, 1, "The alarm output"));
  return Guarded(ctx, [&] { return steps::SetAlarmOutput(ctx, output, on); });
}

// "Y", then 500 ms before the flag is released, so the next command on the port comes at least
// that late.
Status ClearAnalyserSpectrum(TLinkContext& ctx) {
  return Guarded(ctx, [&]() -> Status {
    ZELK_TRY(steps::Send(ctx, "Y"));
    ctx.Pacer.Wait(500);
    return Status::Success();
  });
}

// "p" with a 50 ms pause, under the same guard as the other panel commands.
Status PrepareDetectorChange(TLinkContext& ctx) {
  return Guarded(ctx, [&]() -> Status {
    ZELK_TRY(steps::Send(ctx, "p"));
    ctx.Pacer.Wait(50);
    return Status::Success();
  });
}

// ---------------------------------------------------------------------------------------------

bool IsValidSerialNumber(std::string_view serial) {
  // Exactly six characters, the first '2', all of them digits: "212345" passes, "312345", "21234"
  // and "2123a5" do not.
  return serial.size() == 6 && serial[0] == '2' &&
         std::all_of(serial.begin(), serial.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The time of the question is taken before the 500 ms pause, so ReadLateReply can measure its
// limit from the "@" rather than from the end of the wait; it accepts the reply once
// SerialNumberIn finds a serial in it.
Result<std::string> ReadSerialNumberOnce(TLinkContext& ctx, bool acquiring) {
  if (acquiring) return Result<std::string>::Failure(std::string(kReadSerialRefusal));
  return GuardedResult<std::string>(ctx, [&]() -> Result<std::string> {
    ctx.Link.DiscardInput();
    ZELK_TRY_R(std::string, steps::Send(ctx, "@"));
    const long long asked = ctx.Clock.SteadyMs();
    ctx.Pacer.Wait(500);
    return Printable(replies::ReadLateReply(ctx, asked, [](const std::string& text) {
      return replies::SerialNumberIn(text).has_value();
    }));
  });
}

// The checks run in this order so each gives its own message: empty or not starting with '2' gives
// the begin message, wrong length gives the length message, and a non-digit after a valid start
// and length ("2123a5") falls back to the begin message.
Status WriteSerialNumber(TLinkContext& ctx, std::string_view serial, bool acquiring) {
  if (acquiring) return Status::Failure(std::string(kWriteSerialRefusal));
  if (serial.empty() || serial[0] != '2') return Status::Failure(std::string(kSerialBeginMessage));
  if (serial.size() != 6) return Status::Failure(std::string(kSerialLengthMessage));
  if (!IsValidSerialNumber(serial)) return Status::Failure(std::string(kSerialBeginMessage));
  return Guarded(ctx, [&]() -> Status {
    ctx.Link.DiscardInput();
    ZELK_TRY(steps::Send(ctx, "#"));
    ctx.Pacer.Wait(500);
    // The six characters go out in one write, 500 ms after "#".
    return steps::Send(ctx, serial);
  });
}

// Accepts the first reply that is non-empty after trimming and returns it prefixed with "ZELK-II
// Firmware version ".
Result<std::string> FirmwareRevisionText(TLinkContext& ctx, bool acquiring) {
  if (acquiring) return Result<std::string>::Failure(std::string(kFirmwareRefusal));
  return GuardedResult<std::string>(ctx, [&]() -> Result<std::string> {
    ZELK_TRY_R(std::string, steps::Send(ctx, "f"));
    const long long asked = ctx.Clock.SteadyMs();
    ctx.Pacer.Wait(250);
    const std::string reply =
        replies::ReadLateReply(ctx, asked, [](const std::string& text) { return !Trimmed(text).empty(); });
    return "ZELK-II Firmware version " + Printable(Trimmed(reply));
  });
}

// Every byte read is scanned and the first '+' or '-' decides ('-' is negative), polling every 200
// ms; other bytes are skipped. No sign within the poll limit is a failure naming ReplyTimeLimitMs.
Result<bool> ReadHvPolarity(TLinkContext& ctx) {
  return GuardedResult<bool>(ctx, [&]() -> Result<bool> {
    ZELK_TRY_R(bool, steps::Send(ctx, "%"));
    std::optional<bool> negative;
    PollWithLimit(ctx, 200, [&] {
      for (char c : ctx.Link.Read()) {
        if (c == '+' || c == '-') {
          negative = c == '-';
          return true;
        }
      }
      return false;
    });
    if (!negative) {
      return Result<bool>::Failure("The analyser did not report its HV polarity within " +
                                   Seconds(ctx.ReplyTimeLimitMs) + ".");
    }
    return *negative;
  });
}

std::string HvPolarityText(bool negative) { return negative ? "Negative HV Supply" : "Positive HV Supply"; }

// None is refused before the busy flag is tried; Negative sends "-" and Positive "+".
Status WriteHvPolarity(TLinkContext& ctx, THvPolarityChoice choice) {
  if (choice == THvPolarityChoice::None) return Status::Failure(std::string(kNoPolarityMessage));
  return Guarded(ctx, [&] { return steps::Send(ctx, choice == THvPolarityChoice::Negative ? "-" : "+"); });
}

Result<int> ReadHvUnit(TLinkContext& ctx) {
  return GuardedResult<int>(ctx, [&]() -> Result<int> {
    ctx.Link.DiscardInput();
    int unit = 0;
    Status sendStatus;
    // At least one round, and about one per 150 ms of the limit: a 3000 ms limit gives 3000 / 150
    // + 1 = 21 rounds. Each round sends "2" again, and the loop also stops at the deadline.
    const int rounds = std::max(1, ctx.ReplyTimeLimitMs / 150 + 1);
    const long long deadline = ctx.Clock.SteadyMs() + ctx.ReplyTimeLimitMs;
    for (int round = 0; round < rounds && unit == 0; ++round) {
      ctx.Pacer.Wait(100);
      sendStatus = steps::Send(ctx, "2");
      if (!sendStatus) return Result<int>::Failure(sendStatus.Message);
      ctx.Pacer.Wait(50);
      if (auto word = TryReadWord(ctx)) unit = *word;
      if (ctx.Clock.SteadyMs() >= deadline) break;
    }
    // A word of 0 counts as no answer, so a unit of 0 is never returned.
    if (unit == 0) {
      return Result<int>::Failure("The analyser did not report its HV unit within " + Seconds(ctx.ReplyTimeLimitMs) +
                                  ".");
    }
    return unit;
  });
}

// The field is trimmed and must parse as a whole number that fits the 16-bit word: " 2000 " gives
// 2000, while "0" and "70000" are refused before the busy flag is tried.
Result<int> WriteHvUnit(TLinkContext& ctx, std::string_view fieldText) {
  const std::string text = Trimmed(fieldText);
  if (text.empty()) return Result<int>::Failure(std::string(kNoHvUnitMessage));
  const auto value = files::ParseInteger(text);
  if (!value || *value < 1 || *value > 65535) {
    return Result<int>::Failure("The HV unit must be a whole number of volts from 1 to 65535.");
  }
  const int unit = static_cast<int>(*value);
  return GuardedResult<int>(ctx, [&]() -> Result<int> {
    const std::string bytes = Word16Bytes(static_cast<std::uint16_t>(unit));
    ZELK_TRY_R(int, steps::Send(ctx, "1"));
    ctx.Pacer.Wait(50 + RadNetExtra(ctx, 200));
    ZELK_TRY_R(int, steps::Send(ctx, bytes.substr(0, 1)));
    ctx.Pacer.Wait(100);
    ZELK_TRY_R(int, steps::Send(ctx, bytes.substr(1, 1)));
    ctx.Pacer.Wait(100);
    // The unit written is returned so the caller can store what the analyser now holds.
    return unit;
  });
}

// One attempt to read a word after a fixed 1000 ms wait, with no polling. The word becomes volts
// through HvFromReadBackWord.
Result<double> ReadBackHv(TLinkContext& ctx) {
  return GuardedResult<double>(ctx, [&]() -> Result<double> {
    ctx.Link.DiscardInput();
    ZELK_TRY_R(double, steps::Send(ctx, "t"));
    ctx.Pacer.Wait(1000);
    const auto word = TryReadWord(ctx);
    if (!word) return Result<double>::Failure("The analyser did not report its HV set-point.");
    return HvFromReadBackWord(static_cast<std::uint16_t>(*word));
  });
}

// One read 100 ms after "r", passed through Printable with a 4096 limit, and the same text is also
// sent to the debug list.
Result<std::string> ServiceRead(TLinkContext& ctx) {
  return GuardedResult<std::string>(ctx, [&]() -> Result<std::string> {
    ZELK_TRY_R(std::string, steps::Send(ctx, "r"));
    ctx.Pacer.Wait(100);
    std::string text = Printable(ctx.Link.Read(), 4096);
    DebugLine(ctx, text);
    return text;
  });
}

// ---------------------------------------------------------------------------------------------

Status SwitchToFastBaud(TLinkContext& ctx) {
  return Guarded(ctx, [&]() -> Status {
    // Nothing is sent until the port has opened once at kFastBaud, so a port that cannot run at
    // that rate fails while the analyser is still at normal speed. "H" then goes out at
    // kNormalBaud, before the final reopen at kFastBaud.
    const std::string device = ctx.Link.Device();
    // On any failure the port is reopened at kNormalBaud if it was left closed, so the link does
    // not stay closed, and kNo256kMessage is returned.
    const auto fail = [&] {
      if (!ctx.Link.IsOpen()) (void)ctx.Link.Open(device, kNormalBaud);
      return Status::Failure(std::string(kNo256kMessage));
    };
    ctx.Link.Close();
    if (!ctx.Link.Open(device, kFastBaud)) return fail();
    ctx.Link.Close();
    if (!ctx.Link.Open(device, kNormalBaud)) return fail();
    if (!steps::Send(ctx, "H")) return fail();
    ctx.Link.Close();
    if (!ctx.Link.Open(device, kFastBaud)) return fail();
    return Status::Success();
  });
}

// "L" is sent at the current rate, then the port is closed and reopened at kNormalBaud after 250
// ms. If "L" cannot be sent, the port stays open as it was.
Status SwitchToNormalBaud(TLinkContext& ctx) {
  return Guarded(ctx, [&]() -> Status {
    const std::string device = ctx.Link.Device();
    ZELK_TRY(steps::Send(ctx, "L"));
    ctx.Link.Close();
    ctx.Pacer.Wait(250);
    Status opened = ctx.Link.Open(device, kNormalBaud);
    if (!opened) return Status::Failure("Cannot reopen " + device + " at 115200 bps: " + opened.Message);
    return Status::Success();
  });
}

// ---------------------------------------------------------------------------------------------
// Identification

namespace {

// Each kind gets its own pause after "R"; for CommandLinePort whatever arrived is read and dropped
// here instead of being discarded below.
Status ProbeSteps(TLinkContext& ctx, TProbeKind kind) {
  ZELK_TRY(steps::Send(ctx, "R"));
  switch (kind) {
  case TProbeKind::StartupSearch:
  case TProbeKind::OpenSlotSearch:
    ctx.Pacer.Wait(150 + RadNetExtra(ctx, 200));
    break;
  case TProbeKind::StartupChosenPort:
    ctx.Pacer.Wait(150 + RadNetExtra(ctx, 250));
    break;
  case TProbeKind::CommandLinePort:
    ctx.Pacer.Wait(1);
    ctx.Pacer.Wait(150);
    (void)ctx.Link.Read();
    break;
  case TProbeKind::SecondSearch:
    ctx.Pacer.Wait(150);
    break;
  }
  // The line is flushed before the first question only: an answer that comes late (a slow serial adapter)
  // still counts when it arrives during a later attempt, and stray bytes around it (a noisy line) do not
  // hide it.
  if (kind != TProbeKind::CommandLinePort) ctx.Link.DiscardInput();
  // Bytes accumulate over all attempts, so an answer split across reads is still found. The buffer
  // keeps only its last 4096 bytes, which bounds a noisy line.
  std::string received;
  const auto answered = [&] {
    received += ctx.Link.Read();
    if (received.size() > 4096) received.erase(0, received.size() - 4096);
    return received.find(kIdentityReply) != std::string::npos;
  };
  long long lastAsked = 0;
  bool found = false;
  int asked = 0;
  // Up to kIdentifyAttempts "U" questions. lastAsked moves to each new question, so the latency
  // loops below measure from the last one.
  for (int attempt = 0; attempt < kIdentifyAttempts && !found; ++attempt) {
    ZELK_TRY(steps::Send(ctx, "U"));
    lastAsked = ctx.Clock.SteadyMs();
    ++asked;
    switch (kind) {
    case TProbeKind::StartupSearch:
    case TProbeKind::OpenSlotSearch:
      ctx.Pacer.Wait(1);
      ctx.Pacer.Wait(150 + RadNetExtra(ctx, 250));
      break;
    case TProbeKind::StartupChosenPort:
    case TProbeKind::CommandLinePort:
      ctx.Pacer.Wait(1);
      ctx.Pacer.Wait(150 + RadNetExtra(ctx, 500));
      break;
    case TProbeKind::SecondSearch:
      ctx.Pacer.Wait(100);
      break;
    }
    found = answered();
    if (kind == TProbeKind::StartupChosenPort) ctx.Pacer.Wait(1);
  }
  // A slow line: the last question's answer may still be on its way.
  for (int round = 0; !found && round < replies::kReplyLatencyMs / 50 && ctx.Link.IsOpen() &&
                      ctx.Clock.SteadyMs() - lastAsked < replies::kReplyLatencyMs;
       ++round) {
    ctx.Pacer.Wait(50);
    found = answered();
  }
  // When more than one question was asked, the wait runs until kReplyLatencyMs has passed since
  // the last one; the discard then drops the late answers.
  if (found) {
    // Answers to the other questions may follow: they must not be read as the answer to the next one.
    if (asked > 1) {
      for (int round = 0; round < replies::kReplyLatencyMs / 50 &&
                          ctx.Clock.SteadyMs() - lastAsked < replies::kReplyLatencyMs;
           ++round)
        ctx.Pacer.Wait(50);
    }
    ctx.Link.DiscardInput();
    return Status::Success();
  }
  // The failure names the device, so a caller searching many ports can tell which one was tried.
  return Status::Failure("No analyser answered on " + ctx.Link.Device() + ".");
}

Result<TAnalyserIdentity> IdentitySteps(TLinkContext& ctx, const TIdentifyOptions& options) {
  TAnalyserIdentity id;

  // Skipped on RadNet. Up to BatteryReadLimit words (at least one) are read 50 ms apart, stopping
  // at the first non-zero one. A zero word is still kept in BatteryRaw, but BatteryAnswered stays
  // false.
  if (options.ReadBattery && !ctx.RadNet) {
    ctx.Link.DiscardInput();
    ctx.Pacer.Wait(100);
    ZELK_TRY_R(TAnalyserIdentity, steps::Send(ctx, "B"));
    for (int i = 0; i < std::max(1, options.BatteryReadLimit); ++i) {
      ctx.Pacer.Wait(50);
      if (auto word = TryReadWord(ctx)) {
        id.BatteryRaw = *word;
        if (*word != 0) {
          id.BatteryAnswered = true;
          break;
        }
      }
    }
    // "N" follows the battery read whether or not a word came.
    ZELK_TRY_R(TAnalyserIdentity, steps::Send(ctx, "N"));
    ctx.Pacer.Wait(100);
  }

  // RadNet analysers are not asked; their serial number is the fixed text "RadNet".
  if (ctx.RadNet) {
    id.SerialNumber = "RadNet";
  } else {
    ctx.Link.DiscardInput();
    ZELK_TRY_R(TAnalyserIdentity, steps::Send(ctx, "@"));
    // A late answer to an earlier question and stray bytes of a noisy line are passed over.
    const auto reply = replies::ReadSerialReply(ctx, 200);
    // A reply shorter than six bytes without a serial counts as no answer within the time limit.
    // Six bytes or more without a serial is reported with the first six bytes as received.
    if (!reply.Serial && reply.Received.size() < 6) {
      return Result<TAnalyserIdentity>::Failure("The analyser did not send its serial number within " +
                                                Seconds(ctx.ReplyTimeLimitMs) + ".");
    }
    if (!reply.Serial) {
      return Result<TAnalyserIdentity>::Failure("The analyser sent the serial number \"" +
                                                Printable(reply.Received.substr(0, 6)) +
                                                "\", which is not \"2\" followed by five digits.");
    }
    const std::string serial = *reply.Serial;
    id.SerialNumber = serial;
  }

  // The caller sees the serial number before the firmware is asked for.
  if (options.BeforeFirmware) options.BeforeFirmware(id.SerialNumber);
  ctx.Link.DiscardInput();
  // The firmware reply is polled every 200 ms (600 ms on RadNet).
  auto firmware = steps::FirmwareRevision(ctx, 200 + RadNetExtra(ctx, 400));
  if (!firmware) return Result<TAnalyserIdentity>::Failure(firmware.Message());
  id.FirmwareVersion = firmware.Value();
  // Firmware text that does not parse as a number gives the value 0.0.
  id.FirmwareVersionValue = files::ParseReal(id.FirmwareVersion).value_or(0.0);

  // The default unit stays for RadNet, when QueryHvSupply is off, or when the firmware value is
  // below kFirmwareWithHvQueries.
  id.HvUnit = core::kDefaultHvUnit;
  if (!ctx.RadNet && options.QueryHvSupply && id.FirmwareVersionValue >= kFirmwareWithHvQueries) {
    auto supply = steps::HvSupply(ctx);
    if (!supply) return Result<TAnalyserIdentity>::Failure(supply.Message());
    id.PolarityAnswered = supply.Value().PolarityAnswered;
    id.NegativeHv = supply.Value().NegativeHv;
    id.HvUnitAnswered = supply.Value().HvUnitAnswered;
    id.HvUnit = supply.Value().HvUnit;
  }
  return id;
}

Result<std::string> FirmwareSteps(TLinkContext& ctx, int intervalMs) {
  ZELK_TRY_R(std::string, steps::Send(ctx, "f"));
  std::string firmware;
  // At most 64 bytes are taken per poll, and the loop ends at the first reply that is non-empty
  // after trimming. The result is trimmed and passed through Printable with a 32 limit.
  const bool gotFirmware = PollWithLimit(ctx, intervalMs, [&] {
    firmware += ctx.Link.Read(64);
    return !Trimmed(firmware).empty();
  });
  if (!gotFirmware) {
    return Result<std::string>::Failure("The analyser did not send its firmware revision within " +
                                        Seconds(ctx.ReplyTimeLimitMs) + ".");
  }
  return Printable(Trimmed(firmware), 32);
}

// Unlike ReadHvPolarity and ReadHvUnit, a missing answer is not a failure here: the Answered flags
// stay false and HvUnit keeps its initial value.
Result<steps::THvSupply> HvSupplySteps(TLinkContext& ctx) {
  steps::THvSupply supply;
  ctx.Link.DiscardInput();
  ctx.Pacer.Wait(100);
  // "%" and "2" go out in one write. The polarity is then read one byte at a time, up to 15 polls
  // 100 ms apart; bytes other than '+' or '-' are read and dropped.
  ZELK_TRY_R(steps::THvSupply, steps::Send(ctx, "%2"));
  for (int i = 0; i < 15 && !supply.PolarityAnswered; ++i) {
    ctx.Pacer.Wait(100);
    if (ctx.Link.BytesAvailable() == 0) continue;
    const std::string one = ctx.Link.Read(1);
    if (one == "+" || one == "-") {
      supply.PolarityAnswered = true;
      supply.NegativeHv = one == "-";
    }
  }
  ctx.Link.DiscardInput();
  ctx.Pacer.Wait(100);
  ZELK_TRY_R(steps::THvSupply, steps::Send(ctx, "2"));
  // After a discard and a fresh "2", up to 15 polls 50 ms apart look for a non-zero word.
  for (int i = 0; i < 15 && !supply.HvUnitAnswered; ++i) {
    ctx.Pacer.Wait(50);
    if (auto word = TryReadWord(ctx); word && *word != 0) {
      supply.HvUnit = *word;
      supply.HvUnitAnswered = true;
    }
  }
  return supply;
}

} // namespace

// These wrappers take no busy flag; they are for sequences that already hold the link's flag,
// where taking it again would be refused as busy.
Status steps::Probe(TLinkContext& ctx, TProbeKind kind) { return ProbeSteps(ctx, kind); }
Result<TAnalyserIdentity> steps::Identity(TLinkContext& ctx, const TIdentifyOptions& options) {
  return IdentitySteps(ctx, options);
}
Result<std::string> steps::FirmwareRevision(TLinkContext& ctx, int intervalMs) { return FirmwareSteps(ctx, intervalMs); }
Result<steps::THvSupply> steps::HvSupply(TLinkContext& ctx) { return HvSupplySteps(ctx); }

Status ProbeAnalyser(TLinkContext& ctx, TProbeKind kind) {
  return Guarded(ctx, [&] { return ProbeSteps(ctx, kind); });
}

Result<TAnalyserIdentity> ReadIdentity(TLinkContext& ctx, const TIdentifyOptions& options) {
  return GuardedResult<TAnalyserIdentity>(ctx, [&] { return IdentitySteps(ctx, options); });
}

// The probe and the identity reads run under a single guard, so no other command on the port can
// come between them.
Result<TAnalyserIdentity> IdentifyAnalyser(TLinkContext& ctx, const TIdentifyOptions& options) {
  return GuardedResult<TAnalyserIdentity>(ctx, [&]() -> Result<TAnalyserIdentity> {
    ZELK_TRY_R(TAnalyserIdentity, ProbeSteps(ctx, options.Kind));
    return IdentitySteps(ctx, options);
  });
}

// The battery values are copied only when the analyser answered with a non-zero word; otherwise
// the slot keeps its previous reading.
void ApplyIdentity(core::TMcaSlot& slot, const TAnalyserIdentity& identity) {
  slot.SerialNumber = identity.SerialNumber;
  slot.FirmwareVersion = identity.FirmwareVersion;
  slot.FirmwareVersionValue = identity.FirmwareVersionValue;
  slot.NegativeHv = identity.NegativeHv;
  slot.Settings.HvUnit = identity.HvUnit;
  if (identity.BatteryAnswered) {
    slot.BatteryRaw = identity.BatteryRaw;
    slot.BatteryVolts = core::BatteryVoltsFromRaw(identity.BatteryRaw);
  }
}

// ---------------------------------------------------------------------------------------------

Result<TStatusReading> PollStatus(TLinkContext& ctx, int slotIndex) {
  return GuardedResult<TStatusReading>(ctx, [&]() -> Result<TStatusReading> {
    TStatusReading reading;
    ctx.Link.DiscardInput();
    ZELK_TRY_R(TStatusReading, steps::Send(ctx, "B"));
    const long long asked = ctx.Clock.SteadyMs();
    ctx.Pacer.Wait(100);
    // A slow line gets up to the latency bound for the two bytes.
    for (int round = 0; round < replies::kReplyLatencyMs / 50 && ctx.Link.BytesAvailable() < 2 && ctx.Link.IsOpen() &&
                        !ctx.Link.Lost() && ctx.Clock.SteadyMs() - asked < replies::kReplyLatencyMs;
         ++round)
      ctx.Pacer.Wait(50);
    // Silent means not one byte arrived, as distinct from a partial or unreadable reply.
    reading.Silent = ctx.Link.BytesAvailable() == 0;
    if (auto word = TryReadWord(ctx)) {
      reading.HasWord = true;
      reading.Word = *word;
      // The shown threshold depends on the slot: a word of 300 is shown for slot 1 but not for
      // slot 2, whose words must exceed 426.
      reading.Shown = *word > (slotIndex == 2 ? 426 : 200);
      if (reading.Shown) {
        reading.Volts = core::BatteryVoltsFromRaw(*word);
        reading.VoltsText = files::FormatFixed(reading.Volts, 2);
      }
    }
    return reading;
  });
}

// Readings that were not shown leave the slot's battery values unchanged.
void ApplyStatusReading(core::TMcaSlot& slot, const TStatusReading& reading) {
  if (!reading.Shown) return;
  slot.BatteryRaw = reading.Word;
  slot.BatteryVolts = reading.Volts;
}

// ---------------------------------------------------------------------------------------------

Result<TSpectrumFrame> ParseSpectrumFrame(std::string_view bytes) {
  // The size is checked before the header, so a short download reports its byte count rather than
  // a header mismatch.
  if (bytes.size() != kSpectrumFrameSize) {
    return Result<TSpectrumFrame>::Failure("Wrong spectrum size, " + std::to_string(bytes.size()) + " vs. 12316");
  }
  if (bytes.substr(0, 4) != "SPEC") return Result<TSpectrumFrame>::Failure("Spec header: " + Printable(bytes.substr(0, 4)));
  const auto u8 = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  TSpectrumFrame frame;
  for (std::size_t ch = 0; ch < frame.Counts.size(); ++ch) {
    const std::size_t at = 4 + ch * 3;
    // Each channel is a 24-bit little-endian count at 4 + 3 × ch: the bytes 01 02 03 give 0x030201
    // = 197121.
    frame.Counts[ch] = u8(at) | (u8(at + 1) << 8) | (u8(at + 2) << 16);
  }
  const auto i32 = [&](std::size_t at) {
    const std::uint32_t v = u8(at) | (u8(at + 1) << 8) | (u8(at + 2) << 16) | (u8(at + 3) << 24);
    return static_cast<std::int32_t>(v);
  };
  // Six signed 32-bit little-endian fields at 12292..12315; the last one ends at byte 12316, the
  // size the wrong-size message names.
  frame.CountingTimeMs = i32(12292);
  frame.BetaTimeMs = i32(12296);
  frame.BetaCounts = i32(12300);
  frame.DoseRateNsvh = i32(12304);
  frame.Sensitivity = i32(12308);
  frame.MeasuredHv = i32(12312);
  return frame;
}

Result<TSpectrumFrame> DownloadSpectrum(TLinkContext& ctx) {
  return GuardedResult<TSpectrumFrame>(ctx, [&]() -> Result<TSpectrumFrame> {
    ctx.Link.DiscardInput();
    ZELK_TRY_R(TSpectrumFrame, steps::Send(ctx, "Q"));
    ctx.Pacer.Wait(1000);
    std::string frame;
    const auto take = [&] {
      // Each read asks only for the bytes still missing, so nothing past the frame is taken off
      // the line.
      frame += ctx.Link.Read(kSpectrumFrameSize - frame.size());
      return frame.size() >= kSpectrumFrameSize;
    };
    // One read right after the 1000 ms wait, then polls every 100 ms. A short frame is still
    // passed to ParseSpectrumFrame, only to get its size message for the debug list and the
    // failure.
    if (!take() && !PollWithLimit(ctx, 100, take)) {
      auto parsed = ParseSpectrumFrame(frame); // logs the size in the message
      DebugLine(ctx, parsed.Message());
      return Result<TSpectrumFrame>::Failure(parsed.Message());
    }
    auto parsed = ParseSpectrumFrame(frame);
    if (!parsed) DebugLine(ctx, parsed.Message());
    return parsed;
  });
}

// Unlike DownloadSpectrum, reads are not capped, so the text can be longer than
// kSpectrumFrameSize, and it is returned unparsed. With stopFirst, "R" is sent with no pause
// before the discard.
Result<std::string> DownloadSpectrumText(TLinkContext& ctx, bool stopFirst) {
  return GuardedResult<std::string>(ctx, [&]() -> Result<std::string> {
    if (stopFirst)
      ZELK_TRY_R(std::string, steps::Send(ctx, "R"));
    ctx.Link.DiscardInput();
    ZELK_TRY_R(std::string, steps::Send(ctx, "Q"));
    ctx.Pacer.Wait(500);
    ctx.Pacer.Wait(500);
    std::string text;
    const auto take = [&] {
      text += ctx.Link.Read();
      return text.size() >= kSpectrumFrameSize;
    };
    if (!take() && !PollWithLimit(ctx, 100, take))
      return Result<std::string>::Failure("the analyser sent " + std::to_string(text.size()) + " of " +
                                          std::to_string(kSpectrumFrameSize) + " bytes within " +
                                          Seconds(ctx.ReplyTimeLimitMs));
    return text;
  });
}

// ---------------------------------------------------------------------------------------------

Status ShutdownAnalysers(const std::vector<TShutdownTarget>& targets, platform::Pacer& pacer, bool radNet) {
  // Only targets with a link and an open port take part; the rest are left out of every step and
  // of the failure message.
  std::vector<TShutdownTarget> links;
  for (const auto& t : targets) {
    if (t.Link != nullptr && t.Link->Link.IsOpen()) links.push_back(t);
  }
  // Closing wins over an unfinished sequence: the free ports are taken at once, so nothing new starts on
  // them; a busy one gets a bounded time to finish and is shut down either way.
  std::vector<std::unique_ptr<BusyGuard>> guards;
  std::vector<platform::BusyFlag*> pending;
  for (const auto& t : links) {
    // Targets that share a link share one busy flag, which is listed once so it is taken only
    // once.
    if (std::find(pending.begin(), pending.end(), &t.Link->Busy) == pending.end()) pending.push_back(&t.Link->Busy);
  }
  // Each free flag is taken and moved from pending to guards. The guards stay held until the
  // function returns, so nothing new can start on those ports during the shutdown.
  const auto takeFreed = [&] {
    std::erase_if(pending, [&](platform::BusyFlag* flag) {
      if (flag->Busy()) return false;
      guards.push_back(std::make_unique<BusyGuard>(*flag));
      return true;
    });
  };
  takeFreed();
  // Busy ports are retried every kShutdownBusyStepMs for up to kShutdownBusyWaitMs; whatever is
  // still busy after that is shut down without its flag.
  for (int waited = 0; !pending.empty() && waited < kShutdownBusyWaitMs; waited += kShutdownBusyStepMs) {
    pacer.Wait(kShutdownBusyStepMs);
    takeFreed();
  }

  std::vector<bool> failed(links.size(), false);
  // Each step runs on every link before the next step starts. A failure marks that link, but later
  // steps are still tried on it.
  const auto each = [&](const std::function<Status(const TShutdownTarget&)>& step) {
    for (std::size_t i = 0; i < links.size(); ++i) {
      if (!step(links[i])) failed[i] = true;
    }
  };
  // Order: stop, "d", 250 ms, HV set to 0, "v", 150 ms, then both alarm outputs off with 150 ms
  // after each (not on RadNet), then a final 200 ms.
  each([](const TShutdownTarget& t) { return steps::Stop(*t.Link); });
  each([](const TShutdownTarget& t) { return steps::Send(*t.Link, "d"); });
  pacer.Wait(250);
  each([](const TShutdownTarget& t) { return steps::SetHv(*t.Link, 0, t.HvUnit); });
  each([](const TShutdownTarget& t) { return steps::Send(*t.Link, "v"); });
  pacer.Wait(150);
  if (!radNet) {
    each([&](const TShutdownTarget& t) {
      Status off = steps::SetAlarmOutput(*t.Link, 0, false);
      pacer.Wait(150);
      Status secondOff = steps::SetAlarmOutput(*t.Link, 1, false);
      pacer.Wait(150);
      // Gives the first alarm failure: output 0's status if it failed, otherwise output 1's.
      return off ? secondOff : off;
    });
    pacer.Wait(200);
  }

  // A std::set gives one sentence per failed slot, in ascending slot order, even when several
  // targets name the same slot.
  std::set<int> failedSlots;
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (failed[i]) failedSlots.insert(links[i].Slot);
  }
  if (failedSlots.empty()) return Status::Success();
  std::string message;
  for (const int slot : failedSlots) {
    if (!message.empty()) message += ' ';
    message += "The high voltage of MCA #" + std::to_string(slot) +
               " could not be switched off. Switch it off at the analyser.";
  }
  return Status::Failure(std::move(message));
}

} // namespace zelk::device
