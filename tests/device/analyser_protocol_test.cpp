/*
 * Tests for the analyser protocol, run against a fake analyser whose time comes from a fake clock.
 * Each test builds a TLinkContext from a FakeAnalyser link, a pacer, the clock and a BusyFlag,
 * then runs one sequence. It checks the bytes written, the time each was written (a timeline of
 * "byte@ms" pairs), the clock at the end, and the busy flag afterwards. Pure parsing is tested as
 * well: serial numbers found in received text and the spectrum download frame. The last tests
 * cover shutting down several analysers, which steps them together, waits on busy ports and names
 * each one that fails.
 */
#include "device/analyser_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "device/fake_analyser.h"
#include "device/protocol_encoding.h"
#include "device/reply_reading.h"
#include "support/fakes.h"

namespace zelk::device {
namespace {

using testing::FakeAnalyser;
using testing::FakeClock;
using testing::FakePacer;

// Each case feeds raw received text to SerialNumberIn and expects either a six-character serial or
// nothing. Identity replies of the form "ZELK" plus one character are skipped as a whole. So
// "ZELK2200001" yields "200001", not "220000", which is what the first '2' would start if the
// prefix were not skipped.
TEST(Replies, TheSerialNumberIsFoundPastLateIdentityRepliesAndStrayBytes) {
  const struct {
    std::string received;
    std::optional<std::string> serial;
  } cases[] = {
      {"200001", "200001"},
      {"ZELK2200001", "200001"},          // a late answer to "U" before it
      {"ZELK2ZELK2", std::nullopt},       // only late answers so far
      {"\x13\xF0" "200417\r", "200417"}, // stray bytes around it
      {"2004", std::nullopt},             // not complete yet
      {"20a001", std::nullopt},
      {"ZELK1200002", "200002"},
  };
  // The failure message prints the input in hex because some cases hold unprintable bytes.
  for (const auto& c : cases)
    EXPECT_EQ(replies::SerialNumberIn(c.received), c.serial) << testing::FakeAnalyser::Hex(c.received);
}

// Shared fixture with one fake link, opened once per test. Members are built in declaration order,
// so the clock must come before the pacer and the fake, which take it by reference. The context
// comes last because it refers to all four.
class AnalyserLink : public ::testing::Test {
protected:
  // ASSERT inside SetUp ends the test at once if the fake port cannot be opened, so no test body
  // runs on a closed link.
  void SetUp() override { ASSERT_TRUE(fake.Open("/dev/fake", kNormalBaud)); }
  // The fake clock's time in milliseconds. Tests compare differences of it rather than absolute
  // values, except where nothing should have moved it from zero.
  long long Now() const { return clock.SteadyMs(); }

  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser fake{clock};
  platform::BusyFlag busy;
  // The fixture's context is built without the fifth argument. The table tests pass that argument
  // to select RadNet mode per case.
  TLinkContext ctx{fake, pacer, clock, busy};
};

// ---------------------------------------------------------------------------------------------
// Settings: bytes and the pauses between them.

TEST_F(AnalyserLink, SettingsSendTheirBytesWithTheirPauses) {
  // Each case gives the expected bytes with the time each was written, plus the clock at the end.
  // High voltage pauses 1000 ms before its command byte, then 60 ms, then 100 ms between the two
  // data bytes, and ends 100 ms after the last byte (2260). An HV above the edit's bound is sent
  // as the bound, and a negative HV as zero bytes. In RadNet mode the threshold and coarse gain
  // add 150 ms after the command byte (03@250 instead of 03@100). ADC correction bits add 200 ms,
  // and alarm output waits 200 ms where it normally does not wait. Input has no extra RadNet
  // pause. The offset override writes all three data bytes together at 100 ms and then waits until
  // 600.
  const struct {
    const char* name;
    bool radNet;
    std::function<Status(TLinkContext&)> run;
    const char* timeline; // byte@ms
    long long endMs;
  } cases[] = {
      {"HV 1000 V, unit 2000", false, [](auto& c) { return SetHighVoltage(c, 1000, 2000); }, "56@1000 80@2060 00@2160",
       2260},
      {"HV 2000 V, unit 2000", false, [](auto& c) { return SetHighVoltage(c, 2000, 2000); }, "56@1000 FF@2060 FC@2160",
       2260},
      {"HV limited to the edit's bound", false, [](auto& c) { return SetHighVoltage(c, 1500, 2000, 1000); },
       "56@1000 80@2060 00@2160", 2260},
      {"negative HV sends 0", false, [](auto& c) { return SetHighVoltage(c, -20, 2000); }, "56@1000 00@2060 00@2160",
       2260},
      {"threshold 30 mV", false, [](auto& c) { return SetThreshold(c, 30, 60); }, "54@0 03@100 C0@200 78@300", 400},
      {"threshold 150 mV", false, [](auto& c) { return SetThreshold(c, 150, 250); }, "54@0 12@100 C1@200 F4@300", 400},
      {"threshold, RadNet", true, [](auto& c) { return SetThreshold(c, 30, 60); }, "54@0 03@250 C0@350 78@450", 550},
      {"offset clamped at 2047", false, [](auto& c) { return SetThreshold(c, 30, 5000); }, "54@0 03@100 CF@200 FE@300",
       400},
      {"override offset", false, [](auto& c) { return steps::OverrideThresholdOffset(c, 30, 60); },
       "54@0 03@100 C0@100 78@100", 600},
      {"coarse gain 5", false, [](auto& c) { return SetCoarseGain(c, 5); }, "43@0 35@100", 400},
      {"coarse gain, RadNet", true, [](auto& c) { return SetCoarseGain(c, 5); }, "43@0 35@250", 550},
      {"fine gain 200", false, [](auto& c) { return SetFineGain(c, 200); }, "46@0 C8@100", 200},
      {"input 4", false, [](auto& c) { return SetInput(c, 4); }, "49@0 34@100", 400},
      {"input, RadNet has no extra pause", true, [](auto& c) { return SetInput(c, 1); }, "49@0 31@100", 400},
      {"shaping time 8", false, [](auto& c) { return SetShapingTime(c, 8); }, "53@0 38@100", 300},
      {"ADC 1024 channels", false, [](auto& c) { return SetAdcResolution(c, 2); }, "4D@0 33@500", 1000},
      {"ADC correction bits 3", false, [](auto& c) { return SetAdcCorrectionBits(c, 3); }, "58@0 33@5", 5},
      {"ADC correction bits, RadNet", true, [](auto& c) { return SetAdcCorrectionBits(c, 3); }, "58@0 33@205", 205},
      {"alarm 0 off", false, [](auto& c) { return SetAlarmOutput(c, 0, false); }, "7A@0", 0},
      {"alarm 0 off, RadNet", true, [](auto& c) { return SetAlarmOutput(c, 0, false); }, "7A@0", 200},
      {"alarm 1 on", false, [](auto& c) { return SetAlarmOutput(c, 1, true); }, "57@0", 0},
      {"clear analyser spectrum", false, [](auto& c) { return ClearAnalyserSpectrum(c); }, "59@0", 500},
      {"before a detector change", false, [](auto& c) { return PrepareDetectorChange(c); }, "70@0", 50},
  };
  // Each case gets its own clock, pacer, link and flag, so its timeline starts at 0 ms and no
  // bytes or time carry over from the previous case.
  for (const auto& c : cases) {
    FakeClock caseClock;
    FakePacer casePacer{caseClock};
    FakeAnalyser link{caseClock};
    platform::BusyFlag caseBusy;
    ASSERT_TRUE(link.Open("/dev/fake", kNormalBaud));
    // The fifth constructor argument puts this case's context in RadNet mode.
    TLinkContext caseCtx{link, casePacer, caseClock, caseBusy, c.radNet};
    const Status s = c.run(caseCtx);
    EXPECT_TRUE(s) << c.name << ": " << s.Message;
    EXPECT_EQ(link.Timeline(), c.timeline) << c.name;
    EXPECT_EQ(caseClock.SteadyMs(), c.endMs) << c.name;
    // A sequence holds the busy flag only while it runs, so the flag must be free again once it
    // returns.
    EXPECT_FALSE(caseBusy.Busy()) << c.name;
  }
}

TEST_F(AnalyserLink, RefusedSettingsSendNothing) {
  // Refused values, with the lowest failing value where a range is tested. Threshold must lie in
  // 0..2047. Coarse gain 6, fine gain 256, input 5, shaping time 9 and ADC code 5 are refused. A
  // serial must be six characters, begin with '2' and be all digits; "2000A1" gets the begin
  // message rather than the length message. Writing or reading the serial, reading the firmware,
  // and Set or End PDA Mode are all refused while acquiring.
  const struct {
    const char* name;
    std::function<Status(TLinkContext&)> run;
    // An empty expected message means any non-empty message passes.
    std::string_view message; // empty: any message
  } cases[] = {
      {"threshold below 0", [](auto& c) { return SetThreshold(c, -1, 0); }, kThresholdRangeMessage},
      {"threshold above 2047", [](auto& c) { return SetThreshold(c, 2048, 0); }, kThresholdRangeMessage},
      {"coarse gain 6", [](auto& c) { return SetCoarseGain(c, 6); }, ""},
      {"fine gain 256", [](auto& c) { return SetFineGain(c, 256); }, ""},
      {"input 5", [](auto& c) { return SetInput(c, 5); }, ""},
      {"shaping time 9", [](auto& c) { return SetShapingTime(c, 9); }, ""},
      {"ADC code 5", [](auto& c) { return SetAdcResolution(c, 5); }, ""},
      {"serial not beginning with 2", [](auto& c) { return WriteSerialNumber(c, "123456", false); },
       kSerialBeginMessage},
      {"serial of five characters", [](auto& c) { return WriteSerialNumber(c, "20001", false); }, kSerialLengthMessage},
      {"serial with a letter", [](auto& c) { return WriteSerialNumber(c, "2000A1", false); }, kSerialBeginMessage},
      {"serial while acquiring", [](auto& c) { return WriteSerialNumber(c, "200002", true); }, kWriteSerialRefusal},
      {"no polarity chosen", [](auto& c) { return WriteHvPolarity(c, THvPolarityChoice::None); }, kNoPolarityMessage},
      {"empty HV unit field", [](auto& c) { return WriteHvUnit(c, "  ").ToStatus(); }, kNoHvUnitMessage},
      {"HV unit not a number", [](auto& c) { return WriteHvUnit(c, "2000.5").ToStatus(); }, ""},
      {"HV unit zero", [](auto& c) { return WriteHvUnit(c, "0").ToStatus(); }, ""},
      {"firmware while acquiring", [](auto& c) { return FirmwareRevisionText(c, true).ToStatus(); }, kFirmwareRefusal},
      {"read serial while acquiring", [](auto& c) { return ReadSerialNumberOnce(c, true).ToStatus(); },
       kReadSerialRefusal},
      {"Set PDA Mode while acquiring", [](auto& c) { return SetPdaMode(c, true).ToStatus(); }, kSetPdaRefusal},
      {"End PDA Mode while acquiring", [](auto& c) { return EndPdaMode(c, true).ToStatus(); }, kEndPdaRefusal},
  };
  for (const auto& c : cases) {
    const Status s = c.run(ctx);
    EXPECT_FALSE(s) << c.name;
    EXPECT_FALSE(s.Message.empty()) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(s.Message, c.message) << c.name;
    }
  }
  EXPECT_EQ(fake.WrittenHex(), "");
  EXPECT_EQ(Now(), 0);
}

// Every public sequence checks the context's busy flag first. While another holder has the flag,
// each must return kBusyMessage without writing or waiting.
TEST_F(AnalyserLink, SecondSequenceWhileBusyIsRefusedAndSendsNothing) {
  const std::function<Status(TLinkContext&)> sequences[] = {
      [](auto& c) { return SetHighVoltage(c, 1000, 2000); },
      [](auto& c) { return SetThreshold(c, 30, 60); },
      [](auto& c) { return SetCoarseGain(c, 1); },
      [](auto& c) { return SetAlarmOutput(c, 0, false); },
      [](auto& c) { return ProbeAnalyser(c, TProbeKind::StartupSearch); },
      [](auto& c) { return ReadIdentity(c, {}).ToStatus(); },
      [](auto& c) { return PollStatus(c, 1).ToStatus(); },
      [](auto& c) { return ReadHvUnit(c).ToStatus(); },
      [](auto& c) { return ReadBackHv(c).ToStatus(); },
      [](auto& c) { return DownloadSpectrum(c).ToStatus(); },
      [](auto& c) { return WriteSerialNumber(c, "200002", false); },
  };
  // The guard takes the fixture's flag for the whole loop. Nothing else holds the flag, so
  // Acquired is true, and the guard gives it back when the test returns.
  platform::BusyGuard running(busy);
  ASSERT_TRUE(running.Acquired());
  for (std::size_t i = 0; i < std::size(sequences); ++i) {
    const Status s = sequences[i](ctx);
    EXPECT_FALSE(s) << "sequence " << i;
    EXPECT_EQ(s.Message, kBusyMessage) << "sequence " << i;
  }
  EXPECT_EQ(fake.WrittenHex(), "");
  EXPECT_EQ(Now(), 0);
}

// Writing a serial sends '#' (0x23), pauses 500 ms, then writes all six digit bytes in the same
// millisecond. The fake then returns the new serial when asked.
TEST_F(AnalyserLink, SerialNumberAndHvUnitWrittenAreReadBack) {
  ASSERT_TRUE(WriteSerialNumber(ctx, "200042", false));
  EXPECT_EQ(fake.Timeline(), "23@0 32@500 30@500 30@500 30@500 34@500 32@500");
  auto serial = ReadSerialNumberOnce(ctx, false);
  ASSERT_TRUE(serial) << serial.Message();
  EXPECT_EQ(serial.Value(), "200042");

  // The written log is cleared here so the hex check below sees only the HV unit bytes.
  fake.written.clear();
  // Surrounding spaces are trimmed, and 3000 is sent after '1' (0x31) as two bytes with the high
  // byte first: 0x0BB8 = 3000.
  auto unit = WriteHvUnit(ctx, " 3000 ");
  ASSERT_TRUE(unit) << unit.Message();
  EXPECT_EQ(unit.Value(), 3000);
  EXPECT_EQ(FakeAnalyser::Hex(fake.WrittenBytes()), "31 0B B8");
  auto readBack = ReadHvUnit(ctx);
  ASSERT_TRUE(readBack) << readBack.Message();
  EXPECT_EQ(readBack.Value(), 3000);

  // Writing Negative makes ReadHvPolarity report true, which HvPolarityText turns into the
  // negative-supply text.
  ASSERT_TRUE(WriteHvPolarity(ctx, THvPolarityChoice::Negative));
  auto negative = ReadHvPolarity(ctx);
  ASSERT_TRUE(negative) << negative.Message();
  EXPECT_TRUE(negative.Value());
  EXPECT_EQ(HvPolarityText(negative.Value()), "Negative HV Supply");
}

// Setting 1000 V with unit 2000 sends the word 0x8000 (see the settings table). The read-back
// converts that word with unit / 16383 / 4, giving about 1000.06 V rather than exactly 1000. The
// read-back itself takes exactly 1000 ms.
TEST_F(AnalyserLink, ReadBackGivesTheHvLastSet) {
  ASSERT_TRUE(SetHighVoltage(ctx, 1000, 2000));
  const long long start = Now();
  auto hv = ReadBackHv(ctx);
  ASSERT_TRUE(hv) << hv.Message();
  EXPECT_NEAR(hv.Value(), 0x8000 * 2000.0 / 16383 / 4, 1e-9);
  EXPECT_EQ(Now() - start, 1000);
}

// The firmware reply loses its "\r\n" and gets a fixed label put before the version.
TEST_F(AnalyserLink, FirmwareRevisionTextIsCleaned) {
  fake.box.Firmware = "1.08\r\n";
  auto text = FirmwareRevisionText(ctx, false);
  ASSERT_TRUE(text) << text.Message();
  EXPECT_EQ(text.Value(), "ZELK-II Firmware version 1.08");
}

// A slow line (a serial adapter over USB or radio) answers 700 ms late: each question still gets its own
// answer, and a silent analyser is told apart from a slow one only after a second.
TEST_F(AnalyserLink, AnswersUpToASecondLateAreWaitedFor) {
  // A 700 ms reply delay applies to every answer the fake sends from here on.
  fake.box.ReplyDelayMs = 700;
  auto serial = ReadSerialNumberOnce(ctx, false);
  ASSERT_TRUE(serial) << serial.Message();
  EXPECT_EQ(serial.Value(), "200001");
  auto firmware = FirmwareRevisionText(ctx, false);
  ASSERT_TRUE(firmware) << firmware.Message();
  EXPECT_EQ(firmware.Value(), "ZELK-II Firmware version 1.08");
  auto status = PollStatus(ctx, 1);
  ASSERT_TRUE(status) << status.Message();
  EXPECT_TRUE(status.Value().HasWord);
  EXPECT_FALSE(status.Value().Silent);
  // 550 is the status word the fake sends unless a test sets another.
  EXPECT_EQ(status.Value().Word, 550);

  // Silence is reported as Silent in a successful reading, not as an error. The poll waits at
  // least 1000 ms and at most one 100 ms interval longer.
  fake.box.Silent = true;
  const long long before = Now();
  auto silent = PollStatus(ctx, 1);
  ASSERT_TRUE(silent) << silent.Message();
  EXPECT_TRUE(silent.Value().Silent);
  EXPECT_GE(Now() - before, 1000);
  EXPECT_LE(Now() - before, 1100);
}

// ---------------------------------------------------------------------------------------------
// Every reply loop ends on an analyser that does not answer.

TEST_F(AnalyserLink, ReplyLoopsEndWithinTheirTimeLimitWhenTheAnalyserIsSilent) {
  // The reply time limit is lowered to 3000 ms for every case. Unanswered lists the command
  // characters the fake ignores. For the serial, HV polarity and HV unit, the loop gives up after
  // the limit, plus at most one interval. The firmware loop starts 200 ms later, after the
  // answered serial. The HV read-back does not use the limit: it fails after exactly 1000 ms. The
  // spectrum download waits 1000 ms, then reads for the limit, and reports 0 bytes against the
  // frame size 12316.
  constexpr int kLimit = 3000;
  const struct {
    const char* name;
    const char* unanswered;
    std::function<Status(TLinkContext&)> run;
    const char* message;
    long long minMs; // it does not give up before the limit
    long long maxMs; // the limit, the pauses before the loop and at most one interval past it
  } cases[] = {
      {"serial number", "@", [](auto& c) { return ReadIdentity(c, {}).ToStatus(); },
       "The analyser did not send its serial number within 3 seconds.", kLimit, kLimit + 200},
      {"firmware", "f", [](auto& c) { return ReadIdentity(c, {}).ToStatus(); },
       "The analyser did not send its firmware revision within 3 seconds.", 200 + kLimit, 200 + kLimit + 200},
      {"HV polarity", "%", [](auto& c) { return ReadHvPolarity(c).ToStatus(); },
       "The analyser did not report its HV polarity within 3 seconds.", kLimit, kLimit + 200},
      {"HV unit", "2", [](auto& c) { return ReadHvUnit(c).ToStatus(); },
       "The analyser did not report its HV unit within 3 seconds.", kLimit, kLimit + 150},
      {"HV read-back", "t", [](auto& c) { return ReadBackHv(c).ToStatus(); },
       "The analyser did not report its HV set-point.", 1000, 1000},
      {"spectrum download", "Q", [](auto& c) { return DownloadSpectrum(c).ToStatus(); },
       "Wrong spectrum size, 0 vs. 12316", 1000 + kLimit, 1000 + kLimit + 100},
  };
  for (const auto& c : cases) {
    FakeClock caseClock;
    FakePacer casePacer{caseClock};
    FakeAnalyser link{caseClock};
    // This link ignores only the one command named in Unanswered and answers all the others, so
    // the loop under test is the one that times out.
    link.box.Unanswered = c.unanswered;
    platform::BusyFlag caseBusy;
    ASSERT_TRUE(link.Open("/dev/fake", kNormalBaud));
    TLinkContext caseCtx{link, casePacer, caseClock, caseBusy};
    // Overrides the context's default reply limit for this case only.
    caseCtx.ReplyTimeLimitMs = kLimit;
    const Status s = c.run(caseCtx);
    EXPECT_FALSE(s) << c.name;
    EXPECT_EQ(s.Message, c.message) << c.name;
    EXPECT_GE(caseClock.SteadyMs(), c.minMs) << c.name;
    EXPECT_LE(caseClock.SteadyMs(), c.maxMs) << c.name;
    EXPECT_FALSE(caseBusy.Busy()) << c.name;
  }
}

// A pacer that returns at once and a clock that never moves: the loops must still end.
class FrozenPacer final : public platform::Pacer {
public:
  // Wait ignores its argument, so the clock never advances. Only the count of calls records that a
  // loop paced itself.
  void Wait(int) override { ++waits; }
  int waits = 0;
};

// With time frozen, a loop that ends only on elapsed time would never end. Each loop must also
// bound its number of waits. The test allows 2 * (2000 / 50 + 2) = 84 waits for a 2000 ms limit.
TEST_F(AnalyserLink, ReplyLoopsEndEvenWhenTheClockDoesNotMove) {
  const std::function<Status(TLinkContext&)> loops[] = {
      [](auto& c) { return ReadIdentity(c, {}).ToStatus(); },
      [](auto& c) { return ReadHvPolarity(c).ToStatus(); },
      [](auto& c) { return ReadHvUnit(c).ToStatus(); },
      [](auto& c) { return DownloadSpectrum(c).ToStatus(); },
  };
  for (std::size_t i = 0; i < std::size(loops); ++i) {
    FrozenPacer frozen;
    // Silent is set on the shared fixture link, and each loop gets a fresh frozen pacer. Clock and
    // busy flag are the fixture's own.
    fake.box.Silent = true;
    TLinkContext frozenCtx{fake, frozen, clock, busy};
    frozenCtx.ReplyTimeLimitMs = 2000;
    EXPECT_FALSE(loops[i](frozenCtx)) << "loop " << i;
    EXPECT_LE(frozen.waits, 2 * (2000 / 50 + 2)) << "loop " << i;
  }
}

TEST_F(AnalyserLink, SlowRepliesWithinTheLimitAreStillTaken) {
  // A 900 ms delay on every reply is still inside the default limit, so both the serial and the
  // firmware are taken.
  fake.box.ReplyDelayMs = 900;
  auto id = ReadIdentity(ctx, {});
  ASSERT_TRUE(id) << id.Message();
  EXPECT_EQ(id.Value().SerialNumber, "200001");
  EXPECT_EQ(id.Value().FirmwareVersion, "1.08");
}

// ---------------------------------------------------------------------------------------------
// Identification

TEST_F(AnalyserLink, ProbeMatchesOnlyTheIdentityReplyOfItsKind) {
  // written holds the raw bytes sent: "R", then one "U" per attempt. A found analyser stops after
  // the attempt that saw its identity. A failed probe sends five "U" bytes ("RUUUUU"). A reply 300
  // ms late is found by the second attempt, so only "RUU" is written. A reply 900 ms late arrives
  // in the extra second after the fifth attempt, while 1900 ms is too late.
  const struct {
    const char* name;
    TProbeKind kind;
    std::string identity;
    bool garbage;
    bool silent;
    int delayMs;
    bool found;
    const char* written;
  } cases[] = {
      {"analyser, start-up search", TProbeKind::StartupSearch, "ZELK2", false, false, 20, true, "RU"},
      {"analyser, -COM port", TProbeKind::CommandLinePort, "ZELK2", false, false, 20, true, "RU"},
      {"analyser, second search", TProbeKind::SecondSearch, "ZELK2", false, false, 20, true, "RU"},
      {"doubled reply on the -COM port", TProbeKind::CommandLinePort, "ZELK2ZELK2", false, false, 20, true, "RU"},
      // The identity among other bytes (a noisy line, a late answer to an earlier question) still counts.
      {"doubled reply while searching", TProbeKind::StartupSearch, "ZELK2ZELK2", false, false, 20, true, "RU"},
      {"identity with a line end", TProbeKind::StartupSearch, "ZELK2\r", false, false, 20, true, "RU"},
      {"wrong identity", TProbeKind::StartupSearch, "ZELK3", false, false, 20, false, "RUUUUU"},
      {"garbage", TProbeKind::StartupSearch, "ZELK2", true, false, 20, false, "RUUUUU"},
      {"silent", TProbeKind::StartupChosenPort, "ZELK2", false, true, 20, false, "RUUUUU"},
      // Attempts read 151 ms after each "U", and the answers of earlier attempts are kept: a reply 300 ms
      // late is read by the second attempt. After the fifth the line is read for up to a second more.
      {"slow line, answered during the second attempt", TProbeKind::StartupSearch, "ZELK2", false, false, 300, true,
       "RUU"},
      {"answers after the fifth attempt", TProbeKind::StartupSearch, "ZELK2", false, false, 900, true, "RUUUUU"},
      {"answers later than a second", TProbeKind::StartupSearch, "ZELK2", false, false, 1900, false, "RUUUUU"},
  };
  // Fresh objects per case keep each link's written bytes and delay separate.
  for (const auto& c : cases) {
    FakeClock caseClock;
    FakePacer casePacer{caseClock};
    FakeAnalyser link{caseClock};
    link.box.Identity = c.identity;
    link.box.Garbage = c.garbage;
    link.box.Silent = c.silent;
    link.box.ReplyDelayMs = c.delayMs;
    platform::BusyFlag caseBusy;
    ASSERT_TRUE(link.Open("/dev/fake", kNormalBaud));
    TLinkContext caseCtx{link, casePacer, caseClock, caseBusy};
    // The probe's result converts to bool, which is true when an analyser of the requested kind
    // answered.
    EXPECT_EQ(static_cast<bool>(ProbeAnalyser(caseCtx, c.kind)), c.found) << c.name;
    EXPECT_EQ(link.WrittenBytes(), c.written) << c.name;
  }
}

TEST_F(AnalyserLink, ProbePausesByKind) {
  // Only the pause between "R" (0x52) and "U" (0x55) depends on the kind. It is 150 ms for the
  // start-up and second searches and 151 ms for a port given on the command line. RadNet lengthens
  // it to 350 ms for the start-up search and 400 ms for the chosen port.
  const struct {
    TProbeKind kind;
    bool radNet;
    const char* timeline;
  } cases[] = {
      {TProbeKind::StartupSearch, false, "52@0 55@150"},    {TProbeKind::StartupSearch, true, "52@0 55@350"},
      {TProbeKind::StartupChosenPort, true, "52@0 55@400"}, {TProbeKind::CommandLinePort, false, "52@0 55@151"},
      {TProbeKind::SecondSearch, false, "52@0 55@150"},
  };
  for (const auto& c : cases) {
    FakeClock caseClock;
    FakePacer casePacer{caseClock};
    FakeAnalyser link{caseClock};
    platform::BusyFlag caseBusy;
    ASSERT_TRUE(link.Open("/dev/fake", kNormalBaud));
    TLinkContext caseCtx{link, casePacer, caseClock, caseBusy, c.radNet};
    ASSERT_TRUE(ProbeAnalyser(caseCtx, c.kind));
    EXPECT_EQ(link.Timeline(), c.timeline);
  }
}

TEST_F(AnalyserLink, IdentityOfTheAnalyser) {
  // The fake is given every identity value, so each answered flag can be checked. With ReadBattery
  // the identity starts with "B", the status poll. Then come "@" for the serial, "f" for the
  // firmware, "%" for the polarity and "2" for the HV unit, in that order.
  fake.box.Serial = "212345";
  fake.box.Firmware = "1.10\r\n";
  fake.box.NegativeSupply = true;
  fake.box.HvUnit = 3000;
  TIdentifyOptions options;
  options.ReadBattery = true;
  std::string feedback;
  // The callback receives the serial once it is read and before the firmware is asked, so a caller
  // can show it early.
  options.BeforeFirmware = [&](const std::string& serial) { feedback = serial; };
  auto id = ReadIdentity(ctx, options);
  ASSERT_TRUE(id) << id.Message();
  EXPECT_EQ(fake.WrittenBytes(), "BN@f%22");
  EXPECT_EQ(id.Value().SerialNumber, "212345");
  EXPECT_EQ(feedback, "212345");
  EXPECT_EQ(id.Value().FirmwareVersion, "1.10");
  // The version text "1.10" is also parsed as the number 1.1.
  EXPECT_DOUBLE_EQ(id.Value().FirmwareVersionValue, 1.1);
  EXPECT_TRUE(id.Value().PolarityAnswered);
  EXPECT_TRUE(id.Value().NegativeHv);
  EXPECT_TRUE(id.Value().HvUnitAnswered);
  EXPECT_EQ(id.Value().HvUnit, 3000);
  EXPECT_TRUE(id.Value().BatteryAnswered);
  EXPECT_EQ(id.Value().BatteryRaw, 550);

  core::TMcaSlot slot;
  // ApplyIdentity copies the identity into an MCA slot. Battery volts are raw / 1024 * 12, so 550
  // gives about 6.45 V.
  ApplyIdentity(slot, id.Value());
  EXPECT_EQ(slot.SerialNumber, "212345");
  EXPECT_EQ(slot.Settings.HvUnit, 3000);
  EXPECT_TRUE(slot.NegativeHv);
  EXPECT_NEAR(slot.BatteryVolts, 550 / 1024.0 * 12, 1e-9);
}

TEST_F(AnalyserLink, HvSupplyIsAskedOnlyOfNewerFirmware) {
  // HV polarity and unit are asked only when QueryHvSupply is set and the firmware is at least
  // 1.08. Firmware "1.07" and unparseable text stop after "@f". When the questions go unanswered
  // the unit stays 2000, even though the fake holds 4000, and HvUnitAnswered stays false in every
  // case.
  const struct {
    const char* firmware;
    bool query;
    const char* unanswered;
    const char* written;
    int hvUnit;
  } cases[] = {
      {"1.07", true, "", "@f", 2000},
      {"1.08", false, "", "@f", 2000},     // four-analyser mode
      {"1.08", true, "%2", "@f%22", 2000}, // no answer: 2000
      {"junk", true, "", "@f", 2000},
  };
  for (const auto& c : cases) {
    // Cases share the fixture link, so its written log is cleared before each one.
    fake.written.clear();
    fake.box.Firmware = c.firmware;
    fake.box.HvUnit = 4000;
    fake.box.Unanswered = c.unanswered;
    TIdentifyOptions options;
    options.QueryHvSupply = c.query;
    auto id = ReadIdentity(ctx, options);
    ASSERT_TRUE(id) << c.firmware << ": " << id.Message();
    EXPECT_EQ(fake.WrittenBytes(), c.written) << c.firmware;
    EXPECT_EQ(id.Value().HvUnit, c.hvUnit) << c.firmware;
    EXPECT_FALSE(id.Value().HvUnitAnswered) << c.firmware;
  }
}

TEST_F(AnalyserLink, SerialNumberMustBeTwoAndFiveDigits) {
  // The serial must be '2' followed by five digits. ReadIdentity and IsValidSerialNumber must give
  // the same verdict for every reply, including the empty one.
  const struct {
    const char* reply;
    bool accepted;
  } cases[] = {
      {"200001", true},  {"299999", true}, {"123456", false}, {"2ABCDE", false},
      {"2 0001", false}, {"20001", false}, {"", false},
  };
  for (const auto& c : cases) {
    FakeClock caseClock;
    FakePacer casePacer{caseClock};
    FakeAnalyser link{caseClock};
    link.box.Serial = c.reply;
    platform::BusyFlag caseBusy;
    ASSERT_TRUE(link.Open("/dev/fake", kNormalBaud));
    TLinkContext caseCtx{link, casePacer, caseClock, caseBusy};
    // A lower reply limit shortens the cases whose reply is refused.
    caseCtx.ReplyTimeLimitMs = 1000;
    auto id = ReadIdentity(caseCtx, {});
    EXPECT_EQ(static_cast<bool>(id), c.accepted) << '"' << c.reply << '"';
    if (id) {
      EXPECT_EQ(id.Value().SerialNumber, c.reply);
    }
    EXPECT_EQ(IsValidSerialNumber(c.reply), c.accepted) << '"' << c.reply << '"';
  }
}

// In RadNet mode the serial is not asked. Only "f" is written, the serial field holds "RadNet" and
// the HV unit stays 2000.
TEST_F(AnalyserLink, RadNetSerialNumberIsNotAsked) {
  ctx.RadNet = true;
  auto id = ReadIdentity(ctx, {});
  ASSERT_TRUE(id) << id.Message();
  EXPECT_EQ(id.Value().SerialNumber, "RadNet");
  EXPECT_EQ(fake.WrittenBytes(), "f");
  EXPECT_EQ(id.Value().HvUnit, 2000);
}

// ---------------------------------------------------------------------------------------------
// Status polling

TEST_F(AnalyserLink, StatusPollShowsVoltsAboveTheSlotsLimit) {
  // Slot 1 shows volts only above word 200, and slot 2 only above 426. Word 0 is never shown. The
  // text is word / 1024 * 12 to two decimals: 201 gives 2.355, shown as "2.36"; 427 gives 5.004,
  // shown as "5.00".
  const struct {
    int slot;
    std::uint16_t word;
    bool shown;
    const char* text;
  } cases[] = {
      {1, 200, false, ""}, {1, 201, true, "2.36"}, {1, 550, true, "6.45"}, {1, 537, true, "6.29"},
      {2, 426, false, ""}, {2, 427, true, "5.00"}, {3, 300, true, "3.52"}, {1, 0, false, ""},
  };
  for (const auto& c : cases) {
    fake.written.clear();
    fake.box.StatusWord = c.word;
    (void)steps::Send(ctx, "@"); // a stale reply waiting in the input must be discarded
    // The pause lets the fake answer the stray "@", so that reply is waiting in the input when the
    // poll starts.
    pacer.Wait(100);
    fake.written.clear();
    const long long start = Now();
    auto reading = PollStatus(ctx, c.slot);
    ASSERT_TRUE(reading) << reading.Message();
    EXPECT_EQ(fake.WrittenBytes(), "B");
    // One poll takes exactly 100 ms of paced time, and its only byte is "B".
    EXPECT_EQ(Now() - start, 100);
    EXPECT_TRUE(reading.Value().HasWord);
    EXPECT_EQ(reading.Value().Word, c.word);
    EXPECT_EQ(reading.Value().Shown, c.shown) << "slot " << c.slot << " word " << c.word;
    EXPECT_EQ(reading.Value().VoltsText, c.text) << "slot " << c.slot << " word " << c.word;

    // ApplyStatusReading copies the word to BatteryRaw only when the reading is shown. Otherwise
    // the earlier value (1 here) is kept.
    core::TMcaSlot slot;
    slot.BatteryRaw = 1;
    ApplyStatusReading(slot, reading.Value());
    EXPECT_EQ(slot.BatteryRaw, c.shown ? c.word : 1);
  }
}

// With no answer the poll still succeeds, but it has no word and shows nothing.
TEST_F(AnalyserLink, StatusPollWithoutAnswerHasNoWord) {
  fake.box.Silent = true;
  auto reading = PollStatus(ctx, 1);
  ASSERT_TRUE(reading);
  EXPECT_FALSE(reading.Value().HasWord);
  EXPECT_FALSE(reading.Value().Shown);
}

// ---------------------------------------------------------------------------------------------
// Spectrum download frame

std::string Frame(std::string_view head = "SPEC") {
  // The frame is kSpectrumFrameSize bytes (12316). It holds a 4-byte head and 4096 channels of 3
  // bytes each, starting at offset 4 and ending at 4 + 4096 * 3 = 12292. Six 4-byte fields follow
  // at 12292 to 12312. All values are little-endian.
  std::string f(kSpectrumFrameSize, '\0');
  f.replace(0, 4, head);
  // Channel ch occupies bytes 4 + 3 * ch to 4 + 3 * ch + 2, low byte first.
  const auto put24 = [&](std::size_t ch, std::uint32_t v) {
    for (int i = 0; i < 3; ++i)
      f[4 + ch * 3 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put24(0, 0x010203);
  // 0xFFFFFF is the largest 24-bit count and checks that no sign is extended.
  put24(1, 0xFFFFFF);
  put24(4095, 0x123456);
  put32(12292, 3600000);
  put32(12296, 60000);
  put32(12300, 42);
  // -5 is stored as its 32-bit two's complement, so the parser must read this field as signed.
  put32(12304, static_cast<std::uint32_t>(-5));
  put32(12308, 7);
  put32(12312, 812);
  return f;
}

TEST(SpectrumFrame, FieldsAreLittleEndian) {
  // Each field of a frame built by Frame() must come back unchanged, including channel 2, which
  // stays zero.
  auto frame = ParseSpectrumFrame(Frame());
  ASSERT_TRUE(frame) << frame.Message();
  const TSpectrumFrame& f = frame.Value();
  EXPECT_EQ(f.Counts[0], 0x010203u);
  EXPECT_EQ(f.Counts[1], 0xFFFFFFu);
  EXPECT_EQ(f.Counts[2], 0u);
  EXPECT_EQ(f.Counts[4095], 0x123456u);
  EXPECT_EQ(f.CountingTimeMs, 3600000);
  EXPECT_EQ(f.BetaTimeMs, 60000);
  EXPECT_EQ(f.BetaCounts, 42);
  EXPECT_EQ(f.DoseRateNsvh, -5);
  EXPECT_EQ(f.Sensitivity, 7);
  EXPECT_EQ(f.MeasuredHv, 812);
}

TEST(SpectrumFrame, WrongSizeOrHeadIsRefused) {
  // Frames one byte short, one byte long or empty fail on size, and the message names the actual
  // and expected lengths. A wrong head fails with the head in the message, and unprintable head
  // bytes are shown as '?'. The string_view is given length 4 so the leading NUL stays part of the
  // head.
  const std::string good = Frame();
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {good.substr(0, 12315), "Wrong spectrum size, 12315 vs. 12316"},
      {good + "x", "Wrong spectrum size, 12317 vs. 12316"},
      {"", "Wrong spectrum size, 0 vs. 12316"},
      {Frame("SPEX"), "Spec header: SPEX"},
      {Frame(std::string_view("\0PE\n", 4)), "Spec header: ?PE?"},
  };
  for (const auto& c : cases) {
    auto frame = ParseSpectrumFrame(c.bytes);
    EXPECT_FALSE(frame);
    EXPECT_EQ(frame.Message(), c.message);
  }
}

TEST_F(AnalyserLink, DownloadWaitsForTheWholeFrame) {
  // The reply delay is counted from the "Q" command (0x51), and the download must keep reading
  // until all 12316 bytes have arrived.
  fake.box.SpectrumFrame = Frame();
  fake.box.ReplyDelayMs = 1400; // after the 1000 ms pause
  auto frame = DownloadSpectrum(ctx);
  ASSERT_TRUE(frame) << frame.Message();
  EXPECT_EQ(fake.WrittenBytes(), "Q");
  EXPECT_EQ(frame.Value().Counts[4095], 0x123456u);
  EXPECT_EQ(frame.Value().MeasuredHv, 812);
}

// A frame with a bad head is refused, and the same message is passed once to the context's Debug
// callback.
TEST_F(AnalyserLink, DownloadOfAWronglyHeadedFrameIsLoggedAndRefused) {
  fake.box.SpectrumFrame = Frame("CEPS");
  std::vector<std::string> debug;
  ctx.Debug = [&](const std::string& line) { debug.push_back(line); };
  auto frame = DownloadSpectrum(ctx);
  EXPECT_FALSE(frame);
  EXPECT_EQ(frame.Message(), "Spec header: CEPS");
  EXPECT_EQ(debug, std::vector<std::string>{"Spec header: CEPS"});
}

// ---------------------------------------------------------------------------------------------
// Close

TEST(Shutdown, EveryAnalyserGetsEachStepBeforeTheNext) {
  // Both analysers share one clock. "R" goes to the first at 0 and to the second at 100, then "d"
  // to both at 200, then 250 ms to 450. HV 0 runs on each in turn: 450 + 1000 gives 56@1450, and
  // the second starts where the first ends, giving 56@3710. "v" goes to both at 4970, then 150 ms
  // to 5120, where RadNet ends. Otherwise the alarms are switched off on each analyser, ending at
  // 5920. Both pairs get the same zero-HV bytes although their second numbers differ.
  for (const bool radNet : {false, true}) {
    FakeClock clock;
    FakePacer pacer{clock};
    FakeAnalyser first{clock}, second{clock};
    ASSERT_TRUE(first.Open("/dev/a", kNormalBaud));
    ASSERT_TRUE(second.Open("/dev/b", kNormalBaud));
    platform::BusyFlag busyA, busyB;
    TLinkContext a{first, pacer, clock, busyA}, b{second, pacer, clock, busyB};
    ASSERT_TRUE(ShutdownAnalysers({{&a, 2000}, {&b, 3000}}, pacer, radNet));
    // "R" to both, "d" to both, 250 ms, HV 0 on each, "v" to both, 150 ms, alarms off on each.
    EXPECT_EQ(first.Timeline(), radNet ? "52@0 64@200 56@1450 00@2510 00@2610 76@4970"
                                       : "52@0 64@200 56@1450 00@2510 00@2610 76@4970 7A@5120 77@5270");
    EXPECT_EQ(second.Timeline(), radNet ? "52@100 64@200 56@3710 00@4770 00@4870 76@4970"
                                        : "52@100 64@200 56@3710 00@4770 00@4870 76@4970 7A@5420 77@5570");
    EXPECT_EQ(clock.SteadyMs(), radNet ? 5120 : 5920);
  }
}

// A link that was never opened is skipped without error, and the open one still gets the RadNet
// sequence of six bytes.
TEST(Shutdown, ClosedLinksAreSkipped) {
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser first{clock}, closed{clock};
  ASSERT_TRUE(first.Open("/dev/a", kNormalBaud));
  platform::BusyFlag busyA, busyC;
  TLinkContext a{first, pacer, clock, busyA}, c{closed, pacer, clock, busyC};
  EXPECT_TRUE(ShutdownAnalysers({{&c}, {&a}}, pacer, true));
  EXPECT_EQ(first.WrittenHex(), "52 64 56 00 00 76");
  EXPECT_EQ(closed.WrittenHex(), "");
}

// A pacer that advances the clock and runs a hook after each wait, as the event loop of a paced wait runs
// the end of another sequence.
class HookPacer final : public platform::Pacer {
public:
  // Unlike FakePacer, this pacer records each wait, advances the shared clock and then runs the
  // hook. The hook can thereby release a busy flag in the middle of a shutdown wait.
  explicit HookPacer(FakeClock& clock) : clock_(clock) {}
  void Wait(int ms) override {
    waits.push_back(ms);
    clock_.Advance(ms);
    if (afterWait) afterWait();
  }
  std::vector<int> waits;
  std::function<void()> afterWait;

private:
  FakeClock& clock_;
};

// The second port is held busy until the clock reaches 200 ms. Shutdown checks the flags every 50
// ms, so the first four waits are 50 ms each. Nothing is written to either port until the second
// is free. Then the first starts at 200 and the second at 300.
TEST(Shutdown, WaitsForABusyAnalyserThenShutsItDown) {
  FakeClock clock;
  HookPacer pacer{clock};
  FakeAnalyser first{clock}, second{clock};
  ASSERT_TRUE(first.Open("/dev/a", kNormalBaud));
  ASSERT_TRUE(second.Open("/dev/b", kNormalBaud));
  platform::BusyFlag busyA, busyB;
  TLinkContext a{first, pacer, clock, busyA}, b{second, pacer, clock, busyB};
  // The guard sits in an optional so the hook can release it with reset() while the shutdown is
  // waiting.
  std::optional<platform::BusyGuard> setRunning(std::in_place, busyB);
  bool freePortHeld = true;
  pacer.afterWait = [&] {
    // busyA must be held at every wait, which shows that shutdown takes the free port's flag
    // before it starts waiting.
    freePortHeld = freePortHeld && busyA.Busy();
    if (clock.SteadyMs() >= 200) setRunning.reset();
  };
  // The third number is the MCA number that failure messages use.
  ASSERT_TRUE(ShutdownAnalysers({{&a, 2000, 1}, {&b, 2000, 2}}, pacer, true));
  EXPECT_EQ(std::vector<int>(pacer.waits.begin(), pacer.waits.begin() + 4), std::vector<int>(4, 50));
  EXPECT_TRUE(freePortHeld) << "the free port is taken before the waits, so no sequence starts on it meanwhile";
  ASSERT_FALSE(first.written.empty() || second.written.empty());
  EXPECT_EQ(first.written.front().atMs, 200) << "nothing is sent while a port is busy";
  EXPECT_EQ(second.written.front().atMs, 300);
  EXPECT_EQ(first.WrittenHex(), "52 64 56 00 00 76");
  EXPECT_EQ(second.WrittenHex(), "52 64 56 00 00 76");
  // Shutdown releases every flag it took.
  EXPECT_FALSE(busyA.Busy() || busyB.Busy());
}

// Both ports stay busy for the whole shutdown. After one wait limit of 3000 ms, shared by all
// ports, shutdown writes anyway: the first port at 3000 and the second at 3100.
TEST(Shutdown, AnAnalyserBusyForEverIsShutDownAfterTheWaitLimit) {
  FakeClock clock;
  FakePacer pacer{clock};
  FakeAnalyser first{clock}, second{clock};
  ASSERT_TRUE(first.Open("/dev/a", kNormalBaud));
  ASSERT_TRUE(second.Open("/dev/b", kNormalBaud));
  platform::BusyFlag busyA, busyB;
  TLinkContext a{first, pacer, clock, busyA}, b{second, pacer, clock, busyB};
  {
    platform::BusyGuard pollA(busyA), setB(busyB);
    ASSERT_TRUE(ShutdownAnalysers({{&a, 2000, 1}, {&b, 2000, 2}}, pacer, true));
    ASSERT_FALSE(first.written.empty() || second.written.empty());
    EXPECT_EQ(first.written.front().atMs, 3000) << "one limit for all ports, not one per port";
    EXPECT_EQ(second.written.front().atMs, 3100);
    EXPECT_EQ(first.WrittenHex(), "52 64 56 00 00 76");
    EXPECT_EQ(second.WrittenHex(), "52 64 56 00 00 76");
    // Shutdown does not take flags away from their holders. They are freed only when the guards
    // leave scope.
    EXPECT_TRUE(busyA.Busy() && busyB.Busy()) << "the holders keep their flags";
  }
  EXPECT_FALSE(busyA.Busy() || busyB.Busy());
}

TEST(Shutdown, AFailingAnalyserIsNamedAndDoesNotStopTheOthers) {
  // failWritesAfter is the number of bytes a link accepts before its writes fail, and -1 means
  // every write succeeds. Link a is MCA #3 and link b is MCA #1. Failure messages are joined by a
  // space and ordered by MCA number, not by list order.
  const struct {
    const char* name;
    int failFirstAfter; // bytes the analyser of MCA #3 accepts (-1: all)
    int failSecondAfter; // the same for MCA #1
    const char* message;
  } cases[] = {
      {"all succeed", -1, -1, ""},
      {"MCA #1 fails at once", -1, 0,
       "The high voltage of MCA #1 could not be switched off. Switch it off at the analyser."},
      {"MCA #3 fails after R and d", 2, -1,
       "The high voltage of MCA #3 could not be switched off. Switch it off at the analyser."},
      {"both fail, named in slot order", 0, 0,
       "The high voltage of MCA #1 could not be switched off. Switch it off at the analyser. "
       "The high voltage of MCA #3 could not be switched off. Switch it off at the analyser."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakePacer pacer{clock};
    FakeAnalyser first{clock}, second{clock};
    ASSERT_TRUE(first.Open("/dev/a", kNormalBaud));
    ASSERT_TRUE(second.Open("/dev/b", kNormalBaud));
    first.failWritesAfter = c.failFirstAfter;
    second.failWritesAfter = c.failSecondAfter;
    platform::BusyFlag busyA, busyB;
    TLinkContext a{first, pacer, clock, busyA}, b{second, pacer, clock, busyB};
    const Status s = ShutdownAnalysers({{&a, 2000, 3}, {&b, 2000, 1}}, pacer, true);
    EXPECT_EQ(static_cast<bool>(s), std::string(c.message).empty());
    EXPECT_EQ(s.Message, c.message);
    // An analyser that did not fail must still receive its whole sequence even when the other one
    // failed.
    if (c.failFirstAfter < 0) {
      EXPECT_EQ(first.WrittenHex(), "52 64 56 00 00 76");
    }
    if (c.failSecondAfter < 0) {
      EXPECT_EQ(second.WrittenHex(), "52 64 56 00 00 76");
    }
  }
}

} // namespace
} // namespace zelk::device
