/*
 * Starts, stops and clears acquisition across the analyser slots, and on each timer tick decodes
 * streamed events, watches for analysers that stop answering, advances the clock and updates
 * spectra and rates. The public Start, Stop, Clear and ClearAndRestart calls run their steps
 * through Exclusively, which first holds the acquisition's busy flag and then every streaming
 * slot's port flag. While those flags are held, AcquisitionTick returns early or skips the port,
 * so it does not decode while a sequence is in its waits. Slot 1's LastTick and RealTimeSec are
 * the shared clock behind the elapsed time, the presets and the real time of every other acquiring
 * slot.
 */
#include "acquisition/acquisition_control.h"

#include <cmath>
#include <memory>
#include <vector>

namespace zelk::acquisition {

namespace {

// The index is 1-based. A slot streams only when it has a link and is marked open; a link alone is
// not enough.
bool SlotStreams(const core::TWorkstation& ws, const TSlotLinks& links, int index) {
  return links[static_cast<std::size_t>(index - 1)] != nullptr && ws.Slot(index).IsOpen;
}

// Holds the busy flags of every open slot's port; Acquired() is false when one was already held.
class PortGuards {
public:
  // Takes a guard for each streaming slot and keeps going after one fails. Acquired() then stays
  // false, and every guard taken is released when this object is destroyed at the end of
  // Exclusively.
  PortGuards(const core::TWorkstation& ws, const TSlotLinks& links) {
    for (int k = 1; k <= core::kSlotCount; ++k) {
      if (!SlotStreams(ws, links, k))
        continue;
      guards_.push_back(std::make_unique<platform::BusyGuard>(links[static_cast<std::size_t>(k - 1)]->Busy));
      acquired_ = acquired_ && guards_.back()->Acquired();
    }
  }
  bool Acquired() const { return acquired_; }

private:
  std::vector<std::unique_ptr<platform::BusyGuard>> guards_;
  bool acquired_ = true;
};

Status Busy() {
  return Status::Failure(std::string(device::kBusyMessage));
}

// Refuses when the checked presets are already met, so a start does not end on its first tick.
// Sends "G" to each streaming slot. If one send fails, "R" goes to the slots already started and
// the failure is returned before TimerRunning or any Acquiring flag is set.
Status StartSteps(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                  const platform::Clock& clock, const std::string& nowText) {
  if (acq.TimerRunning)
    return Status::Success(); // already acquiring
  core::TMcaSlot& first = ws.Slot(1);
  // For example, with only a 60 s time preset checked and 60 displayed seconds, the start is
  // refused.
  if (EveryCheckedPresetMet(acq.Presets, DisplayedElapsedSeconds(ws), first.WeightedTotal))
    return Status::Failure(std::string(kPresetMetMessage));

  first.WeightThisUpdate = 0;
  pacer.Wait(150);
  std::vector<int> started;
  for (int k = 1; k <= core::kSlotCount; ++k) {
    if (!SlotStreams(ws, links, k))
      continue;
    if (Status sent = device::steps::Send(*links[static_cast<std::size_t>(k - 1)], "G"); !sent) {
      for (int s : started)
        (void)device::steps::Send(*links[static_cast<std::size_t>(s - 1)], "R");
      return sent;
    }
    started.push_back(k);
  }
  pacer.Wait(15);
  acq.TimerRunning = true;
  // -1 means that no status request is outstanding. Setting LastHeardMs to now makes the
  // quiet-line check count from the start.
  acq.StatusAskedAtMs.fill(-1);
  acq.LastHeardMs.fill(clock.SteadyMs());
  first.RateHistory.fill(0);
  first.CountRateCpm = 0;
  const auto now = clock.Now();
  for (int k : started) {
    core::TMcaSlot& slot = ws.Slot(k);
    if (slot.Spectrum.StartedText.empty())
      slot.Spectrum.StartedText = nowText;
    slot.StartTime = now;
    slot.LastTick = now;
    slot.Acquiring = true;
  }
  // Slot 1 is the clock of every acquisition, also when its analyser is closed and only later slots stream.
  first.StartTime = now;
  first.LastTick = now;
  if (first.Spectrum.StartedText.empty())
    first.Spectrum.StartedText = nowText;
  if (started.empty()) // offline work has no stream, but the clock still runs
    first.Acquiring = true;
  return Status::Success();
}

// TimerRunning is cleared first, and every slot is sent "R" even after a failure; only the first
// failure is returned. After the 100 ms wait, the bytes already received by each acquiring slot
// are decoded before the input is discarded, except in RadNet mode.
Status StopSteps(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                 const std::string& nowText) {
  acq.TimerRunning = false;
  Status first = Status::Success();
  for (int k = 1; k <= core::kSlotCount; ++k) {
    if (!SlotStreams(ws, links, k))
      continue;
    if (Status sent = device::steps::Send(*links[static_cast<std::size_t>(k - 1)], "R"); !sent && first)
      first = sent;
  }
  pacer.Wait(100);
  // The events an analyser sent before it stopped are counted, not thrown away with the input: a stop in
  // the middle of an acquisition (a hardware command, a save) must not lose what was measured.
  const bool radNet = ws.Settings.Options.RadNetMode;
  for (int k = 1; k <= core::kSlotCount; ++k) {
    if (!SlotStreams(ws, links, k))
      continue;
    device::TLinkContext& link = *links[static_cast<std::size_t>(k - 1)];
    if (!radNet && ws.Slot(k).Acquiring) {
      const TEventFormat format = k == 1 ? acq.Slot1Format : TEventFormat::ThreeByte;
      (void)DecodeTick(ws.Slot(k), link.Link, format, k == 1 ? acq.ListMode : nullptr);
    }
    link.Link.DiscardInput();
  }
  std::vector<int> stopped;
  // Collects the slots that were acquiring before the flag is cleared on all of them. Only these
  // get a final spectrum update and a stop time.
  for (int k = 1; k <= core::kSlotCount; ++k) {
    if (ws.Slot(k).Acquiring)
      stopped.push_back(k);
    ws.Slot(k).Acquiring = false;
  }
  pacer.Wait(100);
  for (auto& slot : ws.Slots)
    slot.RxBuffer.clear();
  for (int k : stopped) {
    if (!radNet)
      (void)UpdateSlot(ws.Slot(k), acq.DeadTimeCorrection); // into the spectrum, as an update would
    ws.Slot(k).Spectrum.StoppedText = nowText;
  }
  return first;
}

// Stops only if the timer runs, yet clears every slot's counts, real time, dead-time factor and
// receive buffer even when that stop failed. The stop's status is returned.
Status ClearSteps(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                  const std::string& nowText) {
  Status stopped = Status::Success();
  if (acq.TimerRunning)
    stopped = StopSteps(ws, acq, links, pacer, nowText);
  for (auto& slot : ws.Slots) {
    core::ClearSlotCounts(slot);
    slot.Spectrum.RealTimeSec = 0;
    slot.DeadTimeFactor = 1;
    slot.RxBuffer.clear();
  }
  return stopped;
}

// Runs a sequence holding the acquisition's flag and every open port's flag; refused when one is held.
template <typename Steps>
Status Exclusively(const core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, Steps steps) {
  // The acquisition flag is taken before the port flags. A refusal at either step releases
  // whatever was taken when the guards go out of scope.
  platform::BusyGuard guard(acq.Busy);
  if (!guard.Acquired())
    return Busy();
  PortGuards ports(ws, links);
  if (!ports.Acquired())
    return Busy();
  return steps();
}

} // namespace

// False when neither preset is checked. For example, time 60 s and counts 1000 both checked, with
// 70 s elapsed and 900 counts, gives false because the counts are not met.
bool EveryCheckedPresetMet(const TPresets& presets, long long elapsedSec, std::int64_t weightedTotal) {
  if (!presets.TimeChecked && !presets.CountsChecked)
    return false;
  const bool timeMet = !presets.TimeChecked || elapsedSec >= presets.TimeSec;
  const bool countsMet = !presets.CountsChecked || weightedTotal >= presets.Counts;
  return timeMet && countsMet;
}

// Either reached preset is enough. In the monitoring edition the time preset counts even when
// unchecked: counts unchecked, TimeSec 60 and elapsed 60 give true.
bool PresetReached(const TPresets& presets, long long elapsedSec, std::int64_t weightedTotal, bool monitoringEdition) {
  const bool time = (presets.TimeChecked || monitoringEdition) && elapsedSec >= presets.TimeSec;
  const bool counts = presets.CountsChecked && weightedTotal >= presets.Counts;
  return time || counts;
}

long long DisplayedElapsedSeconds(const core::TWorkstation& ws) {
  // Rounds to the nearest second with halves away from zero: 59.5 s shows as 60.
  return std::llround(ws.Slot(1).Spectrum.RealTimeSec);
}

Status StartAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                        const platform::Clock& clock, const std::string& nowText) {
  return Exclusively(ws, acq, links, [&] { return StartSteps(ws, acq, links, pacer, clock, nowText); });
}

Status StopAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                       const std::string& nowText) {
  return Exclusively(ws, acq, links, [&] { return StopSteps(ws, acq, links, pacer, nowText); });
}

Status ClearAcquisition(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                        const std::string& nowText) {
  return Exclusively(ws, acq, links, [&] { return ClearSteps(ws, acq, links, pacer, nowText); });
}

Status ClearAndRestart(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links, platform::Pacer& pacer,
                       const platform::Clock& clock, const std::string& nowText) {
  return Exclusively(ws, acq, links, [&] {
    if (Status cleared = ClearSteps(ws, acq, links, pacer, nowText); !cleared)
      return cleared;
    pacer.Wait(300);
    return StartSteps(ws, acq, links, pacer, clock, nowText);
  });
}

Status SetDeadTimeCorrection(core::TWorkstation& ws, TAcquisition& acq, bool correct) {
  if (acq.TimerRunning)
    return Status::Failure("Dead-time correction cannot be changed while acquiring.");
  // Correction uses DTCounterMax as the cap, at least 1; without correction the cap is 1. For
  // example, DTCounterMax 0 with correction gives 1.
  const int cap = correct ? std::max(1, ws.Settings.Values.DTCounterMax) : 1;
  for (auto& slot : ws.Slots) {
    slot.Settings.DeadTimeCap = cap;
    slot.Spectrum.DeadTimeCorrected = correct;
  }
  acq.DeadTimeCorrection = correct;
  ws.Settings.Values.DisableDeadTimeCorrections = !correct;
  return Status::Success();
}

TTickResult AcquisitionTick(core::TWorkstation& ws, TAcquisition& acq, const TSlotLinks& links,
                            const platform::Clock& clock, bool monitoringEdition) {
  TTickResult result;
  if (!acq.TimerRunning || acq.Busy.Busy())
    return result; // a Start, Stop or Clear is in its waits
  const bool radNet = ws.Settings.Options.RadNetMode;
  if (!radNet) {
    for (int k = 1; k <= core::kSlotCount; ++k) {
      if (!SlotStreams(ws, links, k))
        continue;
      device::TLinkContext& link = *links[static_cast<std::size_t>(k - 1)];
      if (link.Busy.Busy())
        continue; // a hardware sequence owns the port; its bytes wait
      const TEventFormat format = k == 1 ? acq.Slot1Format : TEventFormat::ThreeByte;
      const TDecodePass pass = DecodeTick(ws.Slot(k), link.Link, format, k == 1 ? acq.ListMode : nullptr);
      const auto index = static_cast<std::size_t>(k - 1);
      result.BatteryShown[index] = pass.BatteryShown;
      if (link.Link.Lost()) {
        result.Lost[index] = true;
        continue;
      }
      if (!ws.Slot(k).Acquiring)
        continue; // an analyser opened during the acquisition streams nothing and is asked nothing
      // Only the three-byte format carries status frames.
      const long long nowMs = clock.SteadyMs();
      long long& askedAt = acq.StatusAskedAtMs[index];
      long long& heardAt = acq.LastHeardMs[index];
      if (pass.Bytes > 0)
        heardAt = nowMs;
      // Frames that are not three-byte cannot answer a status request, and a status frame answers
      // one. Either case clears the outstanding request.
      if (format != TEventFormat::ThreeByte || pass.StatusFrames > 0)
        askedAt = -1;
      // An outstanding request unanswered beyond kStatusAnswerLimitMs marks the slot lost. The
      // last time bytes were heard is reported with it.
      if (askedAt >= 0 && nowMs - askedAt > kStatusAnswerLimitMs) {
        result.Lost[index] = true;
        result.LostSilentSinceMs[index] = heardAt;
        continue;
      }
      const bool quiet = nowMs - heardAt >= kQuietLineMs;
      // "B" is sent again on every tick while a request is outstanding. askedAt is set only on the
      // first ask, so the answer limit counts from that first ask.
      if (format == TEventFormat::ThreeByte && (pass.StatusUnconfirmed || askedAt >= 0 || quiet)) {
        if (askedAt < 0)
          askedAt = nowMs;
        (void)device::steps::Send(link, "B");
      }
    }
  }

  core::TMcaSlot& first = ws.Slot(1);
  const auto now = clock.Now();
  const double dt = std::chrono::duration<double>(now - first.LastTick).count();
  // LastTick is not advanced here, so short ticks add up. With ticks 0.5 s apart, the first
  // returns and the second sees dt 1.0 and updates.
  if (dt < 0.9)
    return result;
  result.Updated = true;
  result.Dt = dt;
  first.LastTick = now;
  first.Spectrum.RealTimeSec += dt;
  // A slot that stopped on its own (its analyser was lost) keeps the time it counted.
  for (int k = 2; k <= core::kSlotCount; ++k)
    if (ws.Slot(k).Acquiring)
      ws.Slot(k).Spectrum.RealTimeSec = first.Spectrum.RealTimeSec;

  const long long elapsed = DisplayedElapsedSeconds(ws);
  // Runs on an update whose rounded elapsed seconds is a multiple of 123. With updates less or
  // more than a second apart, one multiple can be seen twice or skipped.
  if (!radNet && elapsed > 0 && elapsed % 123 == 0) {
    result.AskBattery = true;
    for (int k = 1; k <= core::kSlotCount; ++k) {
      if (!SlotStreams(ws, links, k))
        continue;
      device::TLinkContext& link = *links[static_cast<std::size_t>(k - 1)];
      if (link.Busy.Busy() || result.Lost[static_cast<std::size_t>(k - 1)])
        continue;
      (void)device::steps::Send(link, "B");
      // Slots after slot 1 always use the three-byte format. Slot 1's request is tracked only in
      // that format, since no other format answers it.
      const bool framed = k != 1 || acq.Slot1Format == TEventFormat::ThreeByte;
      if (framed && acq.StatusAskedAtMs[static_cast<std::size_t>(k - 1)] < 0)
        acq.StatusAskedAtMs[static_cast<std::size_t>(k - 1)] = clock.SteadyMs();
    }
  }
  if (!radNet) {
    for (int k = 1; k <= core::kSlotCount; ++k)
      if (SlotStreams(ws, links, k) || k == 1)
        result.Slots[static_cast<std::size_t>(k - 1)] = UpdateSlot(ws.Slot(k), acq.DeadTimeCorrection);
  }
  UpdateCountRates(ws.Slots, dt, radNet);
  result.PresetReached = PresetReached(acq.Presets, elapsed, first.WeightedTotal, monitoringEdition);
  return result;
}

TExternalCommand ParseExternalCommand(std::string_view text) {
  TExternalCommand command;
  // The first byte is kept as the reply even for an unsupported command; empty text gives 0.
  command.Reply = text.empty() ? 0 : static_cast<unsigned char>(text.front());
  // Only printable text of at most 256 characters is matched, and only by exact equality. "G"
  // starts, but "G\n" or "g" falls through to the message.
  bool plain = text.size() <= 256;
  for (const char c : text)
    plain = plain && c >= 0x20 && c <= 0x7E;
  if (plain) {
    static constexpr struct {
      std::string_view text;
      TExternalAction action;
    } kCommands[] = {{"G", TExternalAction::Start},       {"R", TExternalAction::Stop},
                     {"E", TExternalAction::Clear},       {"C", TExternalAction::ClearAndRestart},
                     {"T", TExternalAction::StopAndSave}, {"X", TExternalAction::Close}};
    for (const auto& known : kCommands) {
      if (text == known.text) {
        command.Action = known.action;
        return command;
      }
    }
  }
  // Shown bounded and printable, whatever arrived.
  std::string shown;
  // At most 40 characters are shown, each unprintable one as '?'. For example, "G\n" is shown as
  // "G?", and text longer than 40 gets "...".
  for (const char c : text.substr(0, 40))
    shown += c >= 0x20 && c <= 0x7E ? c : '?';
  if (text.size() > 40)
    shown += "...";
  command.Message = "External command \"" + shown + "\" is not supported!";
  return command;
}

} // namespace zelk::acquisition
