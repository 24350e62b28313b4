// Start, Stop, Clear and the acquisition tick over stream links: the bytes each sends and when, the
// preset rules, refusals that change nothing, sequences that never interleave, and the external texts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "acquisition/acquisition_control.h"
#include "support/fakes.h"

namespace zelk::acquisition {
namespace {

// An analyser port that records what is written and delivers what the test feeds as its stream.
class StreamLink final : public platform::SerialLink {
public:
  // Open, Close, IsOpen and SetBaudRate do nothing and report success, so the tests depend only on
  // what Write records and what Read hands out.
  Status Open(const std::string&, int) override { return Status::Success(); }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::string Device() const override { return "/dev/fake"; }
  Status SetBaudRate(int) override { return Status::Success(); }
  // Every Write is appended to written, so a test compares the whole history of commands sent, for
  // example "GR" after a Start and then a Stop.
  Status Write(std::string_view bytes) override {
    written.append(bytes);
    return Status::Success();
  }
  std::size_t BytesAvailable() override { return incoming.size(); }
  // Read takes at most maxBytes from the front of incoming and removes them, so unread bytes wait
  // for a later Read and BytesAvailable reports what remains.
  std::string Read(std::size_t maxBytes) override {
    std::string out = incoming.substr(0, maxBytes);
    incoming.erase(0, out.size());
    return out;
  }
  void DiscardInput() override { incoming.clear(); }

  // written gathers every byte sent to the analyser; incoming is the stream the test queues for
  // the code under test to read.
  std::string written;
  std::string incoming;
};

// A pacer that advances the fake clock and can run something in the middle of a wait, as a timer or an
// external command would.
class HookPacer final : public platform::Pacer {
public:
  explicit HookPacer(testing::FakeClock& clock) : clock_(clock) {}
  // Each wait is recorded and advances the fake clock by the same amount, so time spent waiting
  // counts toward the elapsed time that ticks see.
  void Wait(int ms) override {
    waits.push_back(ms);
    clock_.Advance(ms);
    if (duringWait) {
      // The hook is moved out and cleared before it runs, so it fires once; a hook that calls back
      // into a Wait, such as a nested Start, cannot run itself again.
      auto hook = std::move(duringWait);
      duringWait = nullptr;
      hook();
    }
  }
  // waits lists each Wait's milliseconds in order; a Start over two slots records exactly {150,
  // 15}.
  std::vector<int> waits;
  std::function<void()> duringWait;

private:
  testing::FakeClock& clock_;
};

// clock is declared before pacer because pacer keeps a reference to it and members are built in
// declaration order.
struct Rig {
  testing::FakeClock clock;
  HookPacer pacer{clock};
  core::TWorkstation ws;
  TAcquisition acq;
  // Slot k uses links[k - 1] and busy[k - 1]; the arrays hold four entries, so k runs from 1 to 4.
  std::array<StreamLink, 4> links;
  std::array<platform::BusyFlag, 4> busy;
  std::vector<std::unique_ptr<device::TLinkContext>> contexts;
  TSlotLinks slotLinks{};

  // Opens slots 1 to openSlots; Rig(0) opens none, so a test can open a single later slot by
  // itself.
  explicit Rig(int openSlots = 1) {
    for (int k = 1; k <= openSlots; ++k)
      Open(k);
  }
  // Each context lives on the heap under a unique_ptr, so the raw pointer kept in slotLinks stays
  // valid when contexts grows.
  void Open(int k) {
    contexts.push_back(
        std::make_unique<device::TLinkContext>(device::TLinkContext{links[k - 1], pacer, clock, busy[k - 1]}));
    slotLinks[k - 1] = contexts.back().get();
    ws.Slot(k).IsOpen = true;
  }
  // The now text is what the slot keeps as StartedText or StoppedText, which lets tests tell one
  // call from another.
  Status Start(const std::string& now = "start") { return StartAcquisition(ws, acq, slotLinks, pacer, clock, now); }
  Status Stop(const std::string& now = "stop") { return StopAcquisition(ws, acq, slotLinks, pacer, now); }
  // The clock moves before the tick, so advanceMs counts as elapsed time; for example, Tick(500)
  // and then Tick(600) give a real time of 1.1 s.
  TTickResult Tick(long long advanceMs) {
    clock.Advance(advanceMs);
    return AcquisitionTick(ws, acq, slotLinks, clock, false);
  }
};

// Builds count frames of three bytes: a 0xFF start, then pulses in the high nibble with channel
// bits 8 and up in the low nibble, then the low channel byte; Events(1, 100, 2) gives FF 20 64.
std::string Events(int count, int channel, int pulses = 1) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += '\xFF';
    bytes += static_cast<char>(pulses << 4 | channel >> 8);
    bytes += static_cast<char>(channel & 0xFF);
  }
  return bytes;
}

// In these cases a start is refused only when a preset is checked and every checked one is met,
// while PresetReached is true as soon as any checked one is met: "time met, counts not" reaches
// but does not refuse.
TEST(AcquisitionControlTest, PresetRules) {
  const struct {
    const char* name;
    TPresets presets;
    long long elapsed;
    std::int64_t total;
    bool startRefused;
    bool reached;
  } cases[] = {
      {"no preset", {}, 1000, 1000, false, false},
      {"time met, counts not", {true, 10, true, 500}, 10, 100, false, true},
      {"only counts, met", {false, 1, true, 500}, 0, 500, true, true},
      {"only counts, not met", {false, 1, true, 500}, 99, 499, false, false},
      {"both met", {true, 10, true, 500}, 12, 900, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EveryCheckedPresetMet(c.presets, c.elapsed, c.total), c.startRefused);
    EXPECT_EQ(PresetReached(c.presets, c.elapsed, c.total, false), c.reached);
  }
  // With the last argument true, the preset counts as reached even though neither time nor counts
  // is checked.
  EXPECT_TRUE(PresetReached({false, 60, false, 1}, 60, 0, true)) << "the monitoring edition always times out";
}

// A counts preset of 10 is already met by WeightedTotal 10, so Start refuses before it writes,
// waits or changes any slot state.
TEST(AcquisitionControlTest, ARefusedStartChangesNothing) {
  Rig rig;
  rig.acq.Presets = {false, 1, true, 10};
  rig.ws.Slot(1).WeightedTotal = 10;
  rig.ws.Slot(1).WeightThisUpdate = 4;
  const Status started = rig.Start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.Message, kPresetMetMessage);
  EXPECT_FALSE(rig.acq.TimerRunning);
  EXPECT_FALSE(rig.ws.Slot(1).Acquiring);
  EXPECT_TRUE(rig.ws.Slot(1).Spectrum.StartedText.empty());
  EXPECT_EQ(rig.ws.Slot(1).WeightThisUpdate, 4);
  EXPECT_TRUE(rig.links[0].written.empty());
  EXPECT_TRUE(rig.pacer.waits.empty());
}

TEST(AcquisitionControlTest, StartStopAndStartAgainContinueTheSameSpectrum) {
  Rig rig(2);
  ASSERT_TRUE(rig.Start("first"));
  EXPECT_EQ(rig.links[0].written, "G");
  EXPECT_EQ(rig.links[1].written, "G");
  EXPECT_EQ(rig.pacer.waits, (std::vector<int>{150, 15}));
  EXPECT_TRUE(rig.ws.Slot(1).Acquiring && rig.ws.Slot(2).Acquiring);

  // Slot 1 gets 5 events of 2 pulses at channel 100, giving 10 counts and 10 pulses over 5 events,
  // which is the 50% dead time; slot 2 gets 3 events of one pulse at channel 7.
  rig.links[0].incoming = Events(5, 100, 2);
  rig.links[1].incoming = Events(3, 7);
  // After 500 ms no update happens; once the total reaches 1.1 s the pending counts move into the
  // spectra.
  const TTickResult early = rig.Tick(500);
  EXPECT_FALSE(early.Updated) << "less than 0.9 s: the counts wait";
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.Counts[100], 0);
  const TTickResult update = rig.Tick(600);
  ASSERT_TRUE(update.Updated);
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.Counts[100], 10);
  EXPECT_EQ(rig.ws.Slot(2).Spectrum.Counts[7], 3);
  EXPECT_EQ(update.Slots[0].DeadTimeText, "Correcting for 50.00% dead time");
  EXPECT_NEAR(rig.ws.Slot(1).Spectrum.RealTimeSec, 1.1, 1e-9);

  // Stop still reads these 4 queued events, taking channel 100 from 10 to 14, before it writes R.
  rig.links[0].incoming = Events(4, 100); // sent before the analyser stopped: Stop counts it
  ASSERT_TRUE(rig.Stop("second"));
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.Counts[100], 14);
  EXPECT_EQ(rig.links[0].written, "GR");
  EXPECT_EQ(rig.links[1].written, "GR");
  EXPECT_TRUE(rig.links[0].incoming.empty());
  EXPECT_FALSE(rig.acq.TimerRunning);
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.StoppedText, "second");
  EXPECT_FALSE(rig.Tick(2000).Updated) << "no tick after Stop";

  // A second Start keeps the first StartedText, the counts and the real time, which goes from 1.1
  // to 2.1 s after one more second.
  ASSERT_TRUE(rig.Start("third"));
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.StartedText, "first");
  rig.Tick(1000);
  EXPECT_NEAR(rig.ws.Slot(1).Spectrum.RealTimeSec, 2.1, 1e-9) << "the elapsed time continues";
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.Counts[100], 14);
}

// Only slot 3 streams, yet slot 1 still takes the start text and real time; after 1 s both show
// 1.0 and the 10 s preset is not reached.
TEST(AcquisitionControlTest, SlotOneKeepsTheTimeWhenOnlyALaterSlotStreams) {
  Rig rig(0);
  rig.Open(3);
  rig.acq.Presets = {true, 10, false, 1};
  ASSERT_TRUE(rig.Start("now"));
  EXPECT_EQ(rig.links[2].written, "G");
  EXPECT_TRUE(rig.ws.Slot(3).Acquiring);
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.StartedText, "now");
  const TTickResult tick = rig.Tick(1000);
  ASSERT_TRUE(tick.Updated);
  EXPECT_NEAR(rig.ws.Slot(1).Spectrum.RealTimeSec, 1.0, 1e-9);
  EXPECT_NEAR(rig.ws.Slot(3).Spectrum.RealTimeSec, 1.0, 1e-9);
  EXPECT_FALSE(tick.PresetReached);
}

// The hook runs inside the first Start's wait; the nested Start gets kBusyMessage and sends
// nothing, so only one G goes out.
TEST(AcquisitionControlTest, SequencesArrivingDuringWaitsAreRefused) {
  Rig rig;
  Status nested = Status::Success();
  rig.pacer.duringWait = [&] { nested = rig.Start(); };
  ASSERT_TRUE(rig.Start());
  EXPECT_FALSE(nested);
  EXPECT_EQ(nested.Message, device::kBusyMessage);
  EXPECT_EQ(rig.links[0].written, "G") << "one start, one G";

  TTickResult tickDuringStop;
  rig.links[0].incoming = Events(2, 5);
  // During Stop's wait the clock jumps 2 s and a tick is attempted; it must not update while Stop
  // holds the sequence.
  rig.pacer.duringWait = [&] {
    rig.clock.Advance(2000);
    tickDuringStop = AcquisitionTick(rig.ws, rig.acq, rig.slotLinks, rig.clock, false);
  };
  ASSERT_TRUE(rig.Stop());
  EXPECT_FALSE(tickDuringStop.Updated);
  EXPECT_EQ(rig.links[0].written, "GR");
}

// While the guard holds slot 1's busy flag, the tick leaves all 9 bytes (3 frames) unread; after
// the guard is released, the next tick decodes them into 3 counts at channel 9.
TEST(AcquisitionControlTest, ATickLeavesAPortThatAHardwareSequenceHolds) {
  Rig rig;
  ASSERT_TRUE(rig.Start());
  rig.links[0].incoming = Events(3, 9);
  {
    platform::BusyGuard sequence(rig.busy[0]);
    rig.Tick(1000);
    EXPECT_EQ(rig.links[0].incoming.size(), 9u) << "the bytes stay for the sequence's owner";
  }
  rig.Tick(1000);
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.Counts[9], 3);
}

// With a 3 s time preset and ticks of 1 s, only the third tick reports the preset reached.
TEST(AcquisitionControlTest, PresetEndsAtTheRightUpdate) {
  Rig rig;
  rig.acq.Presets = {true, 3, false, 1};
  ASSERT_TRUE(rig.Start());
  EXPECT_FALSE(rig.Tick(1000).PresetReached);
  EXPECT_FALSE(rig.Tick(1000).PresetReached);
  EXPECT_TRUE(rig.Tick(1000).PresetReached);
}

// ClearAndRestart sends R and then G on each link after the first G, and empties counts, totals
// and real time; the new start text replaces the old one.
TEST(AcquisitionControlTest, ClearEmptiesEverySlotAndRestartBeginsAnew) {
  Rig rig(2);
  ASSERT_TRUE(rig.Start("first"));
  rig.links[0].incoming = Events(5, 3);
  rig.links[1].incoming = Events(5, 4);
  rig.Tick(1000);
  ASSERT_TRUE(ClearAndRestart(rig.ws, rig.acq, rig.slotLinks, rig.pacer, rig.clock, "again"));
  EXPECT_EQ(rig.links[0].written, "GRG");
  for (int k : {1, 2}) {
    // Slot 1 was fed channel 3 and slot 2 channel 4, hence index k + 2.
    EXPECT_EQ(rig.ws.Slot(k).Spectrum.Counts[k + 2], 0);
    EXPECT_EQ(rig.ws.Slot(k).WeightedTotal, 0);
    EXPECT_EQ(rig.ws.Slot(k).EventsTotal, 0);
  }
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.RealTimeSec, 0);
  EXPECT_EQ(rig.ws.Slot(1).Spectrum.StartedText, "again");
  EXPECT_TRUE(rig.acq.TimerRunning);
  EXPECT_EQ(rig.pacer.waits.back(), 15);
}

// Turning correction off sets the cap of every slot to 1, including slot 3, which was never
// opened; turning it on sets the cap to DTCounterMax (12 here); while acquiring, the switch is
// refused and the cap stays as it was.
TEST(AcquisitionControlTest, DeadTimeSwitch) {
  Rig rig;
  rig.ws.Settings.Values.DTCounterMax = 12;
  ASSERT_TRUE(SetDeadTimeCorrection(rig.ws, rig.acq, false));
  EXPECT_EQ(rig.ws.Slot(3).Settings.DeadTimeCap, 1);
  EXPECT_FALSE(rig.ws.Slot(1).Spectrum.DeadTimeCorrected);
  ASSERT_TRUE(SetDeadTimeCorrection(rig.ws, rig.acq, true));
  EXPECT_EQ(rig.ws.Slot(1).Settings.DeadTimeCap, 12);
  ASSERT_TRUE(rig.Start());
  EXPECT_FALSE(SetDeadTimeCorrection(rig.ws, rig.acq, false));
  EXPECT_EQ(rig.ws.Slot(1).Settings.DeadTimeCap, 12);
}

// Only a single upper-case G, R, E, C, T or X maps to an action. Anything else is Unsupported,
// with the first byte as the reply (0 when empty). The message shows a newline as '?' and shortens
// long text with "...".
TEST(AcquisitionControlTest, ExternalCommandTexts) {
  const struct {
    std::string text;
    TExternalAction action;
    int reply;
    const char* message;
  } cases[] = {
      {"G", TExternalAction::Start, 'G', ""},
      {"R", TExternalAction::Stop, 'R', ""},
      {"E", TExternalAction::Clear, 'E', ""},
      {"C", TExternalAction::ClearAndRestart, 'C', ""},
      {"T", TExternalAction::StopAndSave, 'T', ""},
      {"X", TExternalAction::Close, 'X', ""},
      {"g", TExternalAction::Unsupported, 103, "External command \"g\" is not supported!"},
      {"GO", TExternalAction::Unsupported, 'G', "External command \"GO\" is not supported!"},
      {"G\n", TExternalAction::Unsupported, 'G', "External command \"G?\" is not supported!"},
      {std::string(300, 'A'), TExternalAction::Unsupported, 'A',
       "External command \"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA...\" is not supported!"},
      {"", TExternalAction::Unsupported, 0, "External command \"\" is not supported!"},
  };
  for (const auto& c : cases) {
    // Only the first 10 characters are traced, so the 300-character case stays readable.
    SCOPED_TRACE(c.text.substr(0, 10));
    const TExternalCommand command = ParseExternalCommand(c.text);
    EXPECT_EQ(command.Action, c.action);
    EXPECT_EQ(command.Reply, c.reply);
    EXPECT_EQ(command.Message, c.message);
  }
}

} // namespace
} // namespace zelk::acquisition
