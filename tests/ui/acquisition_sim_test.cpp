// No count is lost: four simulated analysers stream at 256000 baud at a high rate, fall quiet while
// still acquiring, and after a few more updates the acquisition stops. Each slot's spectrum must equal
// the simulator's own tally channel for channel, with the same events, pulses and weighted total. Run
// with the three-byte format, with the two-byte format on slot 1, and with dead-time correction off.
// The time the acquisition tick takes is measured against the time it covers.
#include <sys/resource.h>

#include <QElapsedTimer>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "acquisition/acquisition_control.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using testing::Tally;

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Variant {
  const char* name;
  bool twoByteSlot1;
  bool deadTimeCorrection;
};

class NoCountLostTest : public ::testing::TestWithParam<Variant> {};

TEST_P(NoCountLostTest, EverySlotEqualsItsSimulatorsTally) {
  const Variant variant = GetParam();
  testing::TestApplication();
  testing::TempFolder root;
  // ZELK_STREAM_SECONDS lengthens the streaming for a long run by hand.
  const int kQuietAfterSec =
      qEnvironmentVariableIntValue("ZELK_STREAM_SECONDS") > 0 ? qEnvironmentVariableIntValue("ZELK_STREAM_SECONDS") : 8;
  std::vector<std::unique_ptr<testing::LinkedSim>> sims;
  std::array<std::unique_ptr<testing::RealLink>, 4> links;
  acquisition::TSlotLinks slotLinks{};
  core::TWorkstation ws;
  for (int k = 1; k <= 4; ++k) {
    sims.push_back(std::make_unique<testing::LinkedSim>(
        root.Path(), k,
        std::vector<std::string>{"--serial", "20000" + std::to_string(k), "--rate", "8000", "--quiet-after-seconds",
                                 std::to_string(kQuietAfterSec), "--tally",
                                 (root.Path() / ("tally" + std::to_string(k))).string()}));
    links[k - 1] = std::make_unique<testing::RealLink>();
    ASSERT_TRUE(
        links[k - 1]->link.Open((root.Path() / ("ports/COM" + std::to_string(k))).string(), device::kNormalBaud));
    ASSERT_TRUE(device::SwitchToFastBaud(links[k - 1]->ctx));
    slotLinks[k - 1] = &links[k - 1]->ctx;
    ws.Slot(k).IsOpen = true;
  }
  acquisition::TAcquisition acq;
  ASSERT_TRUE(acquisition::SetDeadTimeCorrection(ws, acq, variant.deadTimeCorrection));
  if (variant.twoByteSlot1) {
    ASSERT_TRUE(device::SetTwoByteFormat(links[0]->ctx, true));
    acq.Slot1Format = acquisition::TEventFormat::TwoByte;
  }

  platform::QtPacer pacer;
  platform::SystemClock clock;
  ASSERT_TRUE(acquisition::StartAcquisition(ws, acq, slotLinks, pacer, clock, "start"));
  double tickCpu = 0;
  const double processCpuAtStart = CpuSeconds(RUSAGE_SELF);
  QElapsedTimer elapsed;
  elapsed.start();
  int updates = 0;
  while (elapsed.elapsed() < (kQuietAfterSec + 4) * 1000) {
    pacer.Wait(1000); // the acquisition timer's period
    const double before = CpuSeconds(RUSAGE_THREAD);
    const auto tick = acquisition::AcquisitionTick(ws, acq, slotLinks, clock, false);
    tickCpu += CpuSeconds(RUSAGE_THREAD) - before;
    updates += tick.Updated ? 1 : 0;
  }
  const double coveredSec = elapsed.elapsed() / 1000.0;
  // Everything this process did meanwhile: the port reads of the event loop and the ticks.
  const double processCpu = CpuSeconds(RUSAGE_SELF) - processCpuAtStart;
  ASSERT_TRUE(acquisition::StopAcquisition(ws, acq, slotLinks, pacer, "stop"));
  EXPECT_GE(updates, kQuietAfterSec + 2);
  std::printf("[ %s ] over %.1f s: ticks %.3f s CPU, whole process %.3f s CPU = %.2f %% of one core\n", variant.name,
              coveredSec, tickCpu, processCpu, 100.0 * processCpu / coveredSec);
  EXPECT_LT(processCpu / coveredSec, 0.05) << "acquiring from four analysers must stay under 5 % of one core";

  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("MCA #" + std::to_string(k));
    const Tally tally = testing::RequestTally(*sims[k - 1], root.Path() / ("tally" + std::to_string(k)));
    ASSERT_GT(tally.events, 10000) << "the simulator sent too little to prove anything";
    const auto& slot = ws.Slot(k);
    EXPECT_EQ(slot.EventsTotal, tally.events);
    EXPECT_EQ(slot.PulsesTotal, tally.pulses);
    EXPECT_EQ(slot.ErrorCount, 0);
    std::int64_t weighted = 0;
    int mismatches = 0;
    for (int c = 0; c < core::kMaxChannels; ++c) {
      const auto it = tally.channels.find(c);
      const std::int64_t expected =
          it == tally.channels.end() ? 0 : (variant.deadTimeCorrection ? it->second.second : it->second.first);
      weighted += expected;
      if (static_cast<std::int64_t>(slot.Spectrum.Counts[static_cast<std::size_t>(c)]) != expected && ++mismatches <= 5)
        ADD_FAILURE() << "channel " << c << ": spectrum " << slot.Spectrum.Counts[static_cast<std::size_t>(c)]
                      << ", tally " << expected;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(slot.WeightedTotal, weighted);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NoCountLostTest,
    ::testing::Values(Variant{"three-byte frames", false, true}, Variant{"two-byte frames on MCA #1", true, true},
                      Variant{"dead-time correction off", false, false}),
    [](const auto& variant) {
      return std::string(variant.index == 0 ? "ThreeByte" : variant.index == 1 ? "TwoByteSlot1" : "DeadTimeOff");
    });

} // namespace
} // namespace zelk
