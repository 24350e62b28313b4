/*
 * These tests cover three parts of the RadNet code. ProcessRadNetDownload turns a spectrum frame
 * built by RadNetFrame into slot counts, stabilisation counts, readings and panel texts.
 * RadNetDownloadDue decides at which seconds a periodic download falls. RadNetSaveTarget names the
 * file an acquisition is saved to, by mode and prefix. A fixture fixes the time zone and the
 * folders so that file names built from a time stamp can be compared.
 */
#include "monitor/radnet.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

#include "monitor/radnet_frame.h"
#include "support/fakes.h"

namespace zelk::monitor {
namespace {

using testing::RadNetFrame;
using testing::TFrameFields;

// The frame sets counts on the first and last channels and on two neighbours, with the last at the
// 24-bit maximum 0xFFFFFF. The times are in milliseconds: 12500 becomes 12.5 s and 60250 becomes
// 60.25 s.
TFrameFields Readings85() {
  TFrameFields f;
  f.Counts = {{0, 3}, {10, 100}, {11, 40}, {4095, 0xFFFFFF}};
  f.CountingTimeMs = 12500;
  f.BetaTimeMs = 60250;
  f.BetaCounts = 1234;
  f.DoseRate = 85;
  f.Sensitivity = 7;
  f.MeasuredHv = 801;
  return f;
}

// The spectrum is replaced by the frame's counts. Stab counts gain only rises: channel 10 goes
// from 60 to 100 and adds 40 to 5, giving 45. Channel 11 falls from 50 to 40 and stays 5. Channel
// 0 rises from 0 to 3 and becomes 3.
TEST(RadNetDownload, TakesCountsReadingsAndOnlyIncreasesIntoStabCounts) {
  core::TMcaSlot slot;
  slot.Spectrum.Counts[10] = 60;  // rises by 40
  slot.Spectrum.Counts[11] = 50;  // falls: adds nothing
  slot.Spectrum.Counts[20] = 9;   // gone from the analyser: becomes 0
  slot.StabCounts[10] = 5;
  slot.StabCounts[11] = 5;
  TRadNetReadings readings;
  const TRadNetDownload done = ProcessRadNetDownload(RadNetFrame(Readings85()), slot, readings);

  ASSERT_TRUE(done.Applied);
  EXPECT_EQ(slot.Spectrum.Counts[0], 3);
  EXPECT_EQ(slot.Spectrum.Counts[10], 100);
  EXPECT_EQ(slot.Spectrum.Counts[11], 40);
  EXPECT_EQ(slot.Spectrum.Counts[20], 0);
  EXPECT_EQ(slot.Spectrum.Counts[4095], 0xFFFFFF);
  EXPECT_EQ(slot.StabCounts[0], 3);
  EXPECT_EQ(slot.StabCounts[10], 45);
  EXPECT_EQ(slot.StabCounts[11], 5);
  EXPECT_EQ(slot.StabCounts[20], 0);
  // The total is the plain sum over every channel, and WeightedTotal holds the same value as an
  // integer.
  const double total = 3 + 100 + 40 + 0xFFFFFF;
  EXPECT_EQ(done.Total, total);
  EXPECT_EQ(slot.WeightedTotal, static_cast<std::int64_t>(total));

  EXPECT_DOUBLE_EQ(readings.AnalyserCountingSec, 12.5);
  EXPECT_DOUBLE_EQ(readings.BetaAcqSec, 60.25);
  EXPECT_EQ(readings.BetaCounts, 1234);
  EXPECT_EQ(readings.MastDoseRate, 85);
  EXPECT_DOUBLE_EQ(readings.MastSensitivity, 7);
  EXPECT_EQ(readings.MeasuredHv, 801);
  // The rate text joins the dose rate, the beta counts and the HV. The large text carries the dose
  // rate alone.
  EXPECT_EQ(done.RateText, "85 nSv/h,1234 S2N, HV = 801V");
  EXPECT_EQ(done.LargeRateText, "85 nSv/h");
  EXPECT_EQ(done.DebugLines, (std::vector<std::string>{"Processing downloaded spectrum", "12.5 sec"}));
}

// With ChannelCount 1024, channels from 1024 on are ignored, so the total is 0. The log then gains
// "NO COUNTS RECEIVED" before the counting time.
TEST(RadNetDownload, OnlyTheSlotsChannelsAreTakenAndAnEmptySpectrumIsLogged) {
  core::TMcaSlot slot;
  slot.Spectrum.ChannelCount = 1024;
  TFrameFields f;
  f.Counts = {{1024, 77}, {4095, 5}}; // beyond the slot's channels
  TRadNetReadings readings;
  const auto done = ProcessRadNetDownload(RadNetFrame(f), slot, readings);
  ASSERT_TRUE(done.Applied);
  EXPECT_EQ(slot.Spectrum.Counts[1024], 0);
  EXPECT_EQ(slot.WeightedTotal, 0);
  EXPECT_EQ(done.DebugLines, (std::vector<std::string>{"Processing downloaded spectrum", "NO COUNTS RECEIVED", "0 sec"}));
}

// A frame must be exactly 12316 bytes (4 + 4096 × 3 + 6 × 4) and must start with "SPEC". A
// rejected frame logs one line and leaves the slot and readings untouched, and the empty text
// fails on its size.
TEST(RadNetDownload, AMalformedTextChangesNothing) {
  const std::string good = RadNetFrame(Readings85());
  std::string badHead = good;
  badHead.replace(0, 4, "SPEX");
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {good + 'x', "Wrong spectrum size, 12317 vs. 12316"},
      {good.substr(0, 12315), "Wrong spectrum size, 12315 vs. 12316"},
      {"", "Wrong spectrum size, 0 vs. 12316"},
      {badHead, "Spec header: SPEX"},
  };
  for (const auto& c : cases) {
    core::TMcaSlot slot;
    slot.Spectrum.Counts[10] = 60;
    slot.StabCounts[10] = 2;
    slot.WeightedTotal = 60;
    TRadNetReadings readings;
    readings.MastDoseRate = 9;
    const auto done = ProcessRadNetDownload(c.text, slot, readings);
    EXPECT_FALSE(done.Applied) << c.line;
    EXPECT_EQ(done.DebugLines, std::vector<std::string>{c.line});
    EXPECT_EQ(slot.Spectrum.Counts[10], 60) << c.line;
    EXPECT_EQ(slot.StabCounts[10], 2) << c.line;
    EXPECT_EQ(slot.WeightedTotal, 60) << c.line;
    EXPECT_EQ(readings.MastDoseRate, 9) << c.line;
  }
}

// In these cases a second t is due when it is a positive multiple of refresh and, with the preset
// checked, t + refresh does not pass the preset. Worked: 50 + 10 = 60 is due, but 10 + 5 = 15 > 12
// is not. Unchecked, every multiple up to 70 is due.
TEST(RadNetDownload, PeriodicDownloadsLeaveTheLastIntervalToTheStop) {
  const struct {
    int refresh;
    bool presetChecked;
    long long preset;
    std::vector<long long> due;
  } cases[] = {
      {10, true, 60, {10, 20, 30, 40, 50}},
      {10, false, 60, {10, 20, 30, 40, 50, 60, 70}},
      {5, true, 12, {5}},
      {30, true, 25, {}},
  };
  for (const auto& c : cases) {
    std::vector<long long> due;
    for (long long t = 0; t <= 70; ++t)
      if (RadNetDownloadDue(t, c.refresh, c.presetChecked, c.preset))
        due.push_back(t);
    EXPECT_EQ(due, c.due) << "refresh " << c.refresh << ", preset " << c.preset;
  }
}

class RadNetSaveTargets : public ::testing::Test {
protected:
  // TZ is forced to UTC so that At() formats to the same name stamp on any machine. TearDown
  // restores or removes the old value, and tzset makes each change take effect.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    oldTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    settings_.GFiles = home_.Path() / "G";
    settings_.GCALFiles = home_.Path() / "GCAL";
    settings_.RCALFiles = home_.Path() / "RCAL";
    // Only the G folder is created; the GCAL and RCAL tests still expect paths inside their
    // folders.
    std::filesystem::create_directories(settings_.GFiles);
  }
  void TearDown() override {
    if (oldTz_)
      setenv("TZ", oldTz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void Touch(const std::string& name) { std::ofstream(settings_.GFiles / name) << "x"; }
  static std::chrono::system_clock::time_point At() {
    using namespace std::chrono;
    // The name stamp takes year, month, day, hour and minute and drops the 59 seconds.
    return sys_days{year{2024} / 3 / 5} + hours{7} + minutes{9} + seconds{59};
  }
  testing::TempFolder home_;
  core::TRadNetSettings settings_;
  std::optional<std::string> oldTz_;
};

// A number counts as taken only when a file in GFiles ends in upper-case ".U" and exactly three
// digits, whatever its name. With 001, 002 and 005 taken, 003 is the smallest free number.
TEST_F(RadNetSaveTargets, ContinuousTakesTheSmallestNumberNoFileUses) {
  Touch("old1.U001");
  Touch("other name.U002");
  Touch("x.u003");  // another case: not taken
  Touch("x.U0040"); // four digits: not a number of this kind
  Touch("x.U005");
  auto target = RadNetSaveTarget(settings_, core::TRadNetAcqMode::Continuous, "st1", At());
  ASSERT_TRUE(target) << target.Message();
  EXPECT_EQ(target.Value().Path, settings_.GFiles / "st1202403050709.U003");
  EXPECT_TRUE(target.Value().Restart);
  EXPECT_TRUE(target.Value().DoneMessage.empty());
}

// GCal saves ".UCAL" into GCALFiles and RCal saves ".RCAL" into RCALFiles, neither restarts, and
// an empty prefix leaves only the stamp. Mode None yields no target.
TEST_F(RadNetSaveTargets, SingleModesNameTheirFoldersAndMessages) {
  auto gcal = RadNetSaveTarget(settings_, core::TRadNetAcqMode::GCal, "st1", At());
  ASSERT_TRUE(gcal);
  EXPECT_EQ(gcal.Value().Path, settings_.GCALFiles / "st1202403050709.UCAL");
  EXPECT_FALSE(gcal.Value().Restart);
  EXPECT_EQ(gcal.Value().DoneMessage, "RadNet Single Acquisition has completed and been saved.  The application "
                                      "remains in \"Single Acquisiton (GCAL)\" mode.");
  auto rcal = RadNetSaveTarget(settings_, core::TRadNetAcqMode::RCal, "", At());
  ASSERT_TRUE(rcal);
  EXPECT_EQ(rcal.Value().Path, settings_.RCALFiles / "202403050709.RCAL");
  EXPECT_EQ(rcal.Value().DoneMessage, "RadNet Single Acquisition has completed and been saved.  The application "
                                      "remains in \"Single Acquisiton (RCAL)\" mode.");
  EXPECT_FALSE(RadNetSaveTarget(settings_, core::TRadNetAcqMode::None, "st1", At()));
}

TEST_F(RadNetSaveTargets, APrefixCannotLeaveTheFolder) {
  // The literal is split because a hex escape takes every following hex digit, so "\x011" would be
  // one character. Dots, slashes, the backslash and the control byte are dropped, leaving "upst1".
  auto target = RadNetSaveTarget(settings_, core::TRadNetAcqMode::GCal, "../up/\\st\x01" "1", At());
  ASSERT_TRUE(target);
  EXPECT_EQ(target.Value().Path, settings_.GCALFiles / "upst1202403050709.UCAL");
}

// Once all 999 numbers are taken, saving is refused with the message. Freeing 777 makes it the
// smallest free number again.
TEST_F(RadNetSaveTargets, AllNumbersTakenRefusesWithTheMessage) {
  for (int n = 1; n <= 999; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "a.U%03d", n);
    Touch(name);
  }
  auto target = RadNetSaveTarget(settings_, core::TRadNetAcqMode::Continuous, "st1", At());
  ASSERT_FALSE(target);
  EXPECT_EQ(target.Message(), "Maximum quantity of Gxxx spectra has been reached; file cannot be automatically saved!");
  std::filesystem::remove(settings_.GFiles / "a.U777");
  target = RadNetSaveTarget(settings_, core::TRadNetAcqMode::Continuous, "st1", At());
  ASSERT_TRUE(target);
  EXPECT_EQ(target.Value().Path.extension(), ".U777");
}

} // namespace
} // namespace zelk::monitor
