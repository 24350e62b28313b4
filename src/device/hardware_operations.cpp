/*
 * Turns a hardware-panel button press into a checked, ordered series of link commands for one
 * analyser slot, and changes the slot only after every command succeeds. RunHardwareOperation
 * checks the values that will be sent, takes the link's busy flag and copies the selected detector
 * row. It then applies the operation's derivations to a copy of the panel values, stops
 * acquisition, sends the operation's own setting followed by the pending ones, and restarts. The
 * send lambda sets each setting's sent flag and writes its column into the detector copy; the
 * commit reads those flags to decide which slot settings change.
 */
#include "device/hardware_operations.h"

#include <algorithm>
#include <cmath>

#include "device/detector_table.h"
#include "device/protocol_encoding.h"
#include "files/number_format.h"

namespace zelk::device {

// Slots are tried from 1 upward and the first match on either argument wins, so a lower-numbered
// chooser beats a higher override: override 3 with chooser 2 gives slot 2. Values of 0 or beyond
// kSlotCount match nothing and give slot 1.
int TargetSlot(int hardwareOverride, int chooser) {
  for (int n = 1; n <= core::kSlotCount; ++n) {
    if (hardwareOverride == n || chooser == n) return n;
  }
  return 1;
}

int TargetSlotFor(THardwareOperation op, int hardwareOverride, int chooser) {
  return op == THardwareOperation::OverrideOffset ? 1 : TargetSlot(hardwareOverride, chooser);
}

// MinimumOffset takes the current offset, so a SetOffset run from these values resends the offset
// already in use; Pending stays all false.
TPanelValues PanelValuesOf(const core::THardwareSettings& s) {
  TPanelValues values;
  values.HighVoltage = s.HighVoltage;
  values.ThresholdMv = s.ThresholdMv;
  values.Offset = s.Offset;
  values.MinimumOffset = s.Offset;
  values.InputPolarityCode = s.InputPolarityCode;
  values.CoarseGainCode = s.CoarseGainCode;
  values.FineGainPosition = s.FineGainPosition;
  values.ShapingTimeCode = s.ShapingTimeCode;
  return values;
}

int SelectedDetectorRow(const core::TMcaSlot& slot) { return SelectedRowOf(slot.Detectors); }

std::string HvColumnText(double hv) { return files::FormatShortest(hv); }

namespace {

enum class TSetting { Hv, Threshold, Input, CoarseGain, FineGain, ShapingTime };

// The final return is reached only by values outside the enumeration.
bool IsPending(const TPendingSettings& p, TSetting s) {
  switch (s) {
  case TSetting::Hv:
    return p.Hv;
  case TSetting::Threshold:
    return p.Threshold;
  case TSetting::Input:
    return p.Input;
  case TSetting::CoarseGain:
    return p.CoarseGain;
  case TSetting::FineGain:
    return p.FineGain;
  case TSetting::ShapingTime:
    return p.ShapingTime;
  }
  return false;
}

// The setting an operation itself sends (the offset operations send the threshold word).
TSetting OwnSetting(THardwareOperation op) {
  switch (op) {
  case THardwareOperation::SetHv:
    return TSetting::Hv;
  case THardwareOperation::SetInput:
    return TSetting::Input;
  case THardwareOperation::SetCoarseGain:
    return TSetting::CoarseGain;
  case THardwareOperation::SetFineGain:
    return TSetting::FineGain;
  case THardwareOperation::SetShapingTime:
    return TSetting::ShapingTime;
  case THardwareOperation::SetThreshold:
  case THardwareOperation::SetOffset:
  case THardwareOperation::OverrideOffset:
    return TSetting::Threshold;
  }
  return TSetting::Threshold;
}

// Only settings that will actually be sent, the operation's own or a pending one, are
// range-checked, so an out-of-range value in an untouched field does not block the operation. The
// HV is not checked here; RunHardwareOperation clamps it instead.
Status CheckPanel(const TPanelValues& p, THardwareOperation op) {
  const bool thresholdUsed = p.Pending.Threshold || OwnSetting(op) == TSetting::Threshold;
  if (thresholdUsed && (p.ThresholdMv < 0 || p.ThresholdMv > 2047)) {
    return Status::Failure(std::string(kThresholdRangeMessage));
  }
  const auto used = [&](TSetting s) { return IsPending(p.Pending, s) || OwnSetting(op) == s; };
  if (used(TSetting::Input) && (p.InputPolarityCode < 0 || p.InputPolarityCode >= core::kInputPolarityCodeCount)) {
    return Status::Failure("The input code must be from 0 to 4.");
  }
  if (used(TSetting::CoarseGain) && (p.CoarseGainCode < 0 || p.CoarseGainCode > 5)) {
    return Status::Failure("The coarse gain code must be from 0 to 5.");
  }
  if (used(TSetting::FineGain) && (p.FineGainPosition < 0 || p.FineGainPosition > 255)) {
    return Status::Failure("The fine gain position must be from 0 to 255.");
  }
  if (used(TSetting::ShapingTime) && (p.ShapingTimeCode < 0 || p.ShapingTimeCode > core::kShapedCode)) {
    return Status::Failure("The shaping time code must be from 0 to 8.");
  }
  return Status::Success();
}

} // namespace

Result<THardwareOutcome> RunHardwareOperation(TLinkContext& ctx, core::TMcaSlot& slot, THardwareOperation op,
                                              const TPanelValues& panel, const THardwareHooks& hooks) {
  using R = Result<THardwareOutcome>;
  if (Status s = CheckPanel(panel, op); !s) return R::Failure(s.Message);

  // The flag is taken after the check, so a refused value fails without touching it; if another
  // operation holds the flag, the call fails before anything is sent.
  platform::BusyGuard guard(ctx.Busy);
  if (!guard.Acquired()) return R::Failure(std::string(kBusyMessage));

  // Read before anything is sent.
  const int row = SelectedDetectorRow(slot);
  // SelectedRowOf returns 0 for an empty table, so hasRow is false only then; the operation still
  // runs, but its column writes are dropped at commit.
  const bool hasRow = row < static_cast<int>(slot.Detectors.size());
  core::TDetector detector = hasRow ? slot.Detectors[static_cast<std::size_t>(row)] : core::TDetector{};

  TPanelValues p = panel;
  const int hvUnit = slot.Settings.HvUnit;
  // Example: with no HV edit maximum and an HV unit of 1500, a panel HV of 2000 is sent as 1500;
  // NaN, infinity and negative values become 0.
  const double hvBound = p.HvUpperBound > 0 ? p.HvUpperBound : static_cast<double>(hvUnit);
  p.HighVoltage = std::isfinite(p.HighVoltage) ? std::clamp(p.HighVoltage, 0.0, hvBound) : 0.0;
  switch (op) {
  case THardwareOperation::SetInput:
    // Input code 4 forces the shaped shaping code and queues it, so the loop below sends it after
    // the input.
    if (p.InputPolarityCode == 4) {
      p.ShapingTimeCode = core::kShapedCode;
      p.Pending.ShapingTime = true;
    }
    break;
  case THardwareOperation::SetCoarseGain:
    // Coarse gain always queues the fine gain, so the gain texts at the end are produced after
    // every coarse-gain operation.
    p.Pending.FineGain = true;
    break;
  case THardwareOperation::SetOffset:
    // Both offset operations limit the offset to 0..2047; SetOffset takes it from the
    // minimum-offset field, OverrideOffset from the offset field.
    p.Offset = std::clamp(p.MinimumOffset, 0, 2047);
    break;
  case THardwareOperation::OverrideOffset:
    p.Offset = std::clamp(p.Offset, 0, 2047);
    break;
  default:
    break;
  }
  // The threshold sent by Set threshold (as the operation or as a pending setting) brings its offset.
  const bool deriveOffset = op == THardwareOperation::SetThreshold || p.Pending.Threshold;
  // The offset operations send the threshold themselves with the offset chosen above, so a pending
  // threshold does not replace it with a derived one.
  if (deriveOffset && op != THardwareOperation::SetOffset && op != THardwareOperation::OverrideOffset) {
    p.Offset = OffsetForThreshold(p.ThresholdMv);
    p.MinimumOffset = p.Offset;
  }

  THardwareOutcome outcome;
  const bool wasAcquiring = slot.Acquiring;
  // A failed stop returns before any command is sent and leaves the slot unchanged; no restart is
  // attempted.
  if (wasAcquiring && hooks.StopAcquisition) {
    if (Status s = hooks.StopAcquisition(ctx, slot); !s) return R::Failure(s.Message);
  }

  // Indexed in TSetting's order, one entry per setting; a flag is set before its step runs, but a
  // failed step ends the call before the flags are read.
  bool sent[6] = {};
  const auto send = [&](TSetting s) -> Status {
    sent[static_cast<int>(s)] = true;
    Status st;
    switch (s) {
    case TSetting::Hv:
      // The HV text and the detector column are filled even when the step fails; they reach the
      // slot only through the commit.
      st = steps::SetHv(ctx, p.HighVoltage, hvUnit);
      outcome.ShowHvRamp = true;
      outcome.HvText = HvColumnText(p.HighVoltage);
      detector.SetText(core::detector_column::kHighVoltage, outcome.HvText);
      break;
    case TSetting::Threshold:
      // Only OverrideOffset uses the override step; SetThreshold, SetOffset and a pending
      // threshold all go through SetThresholdOffset.
      st = op == THardwareOperation::OverrideOffset ? steps::OverrideThresholdOffset(ctx, p.ThresholdMv, p.Offset)
                                                    : steps::SetThresholdOffset(ctx, p.ThresholdMv, p.Offset);
      detector.SetText(core::detector_column::kThreshold, std::to_string(p.ThresholdMv));
      break;
    case TSetting::Input:
      st = steps::SetInput(ctx, p.InputPolarityCode);
      detector.SetText(core::detector_column::kInputPolarity, std::to_string(p.InputPolarityCode));
      break;
    case TSetting::CoarseGain:
      st = steps::SetCoarseGain(ctx, p.CoarseGainCode);
      detector.SetText(core::detector_column::kCoarseGain, std::to_string(p.CoarseGainCode));
      break;
    case TSetting::FineGain:
      st = steps::SetFineGain(ctx, p.FineGainPosition);
      detector.SetText(core::detector_column::kFineGain, std::to_string(p.FineGainPosition));
      break;
    case TSetting::ShapingTime:
      st = steps::SetShapingTime(ctx, p.ShapingTimeCode);
      detector.SetText(core::detector_column::kShapingTime, std::to_string(p.ShapingTimeCode));
      break;
    }
    return st;
  };

  // A send that fails must not leave an acquisition stopped that was running: restart it (as far as the
  // port still allows) and report the send's failure.
  const auto failed = [&](const Status& s) {
    // The restart's own result is discarded, so the send's message is the one returned.
    if (wasAcquiring && hooks.StartAcquisition) (void)hooks.StartAcquisition(ctx, slot);
    return R::Failure(s.Message);
  };
  const TSetting own = OwnSetting(op);
  // The operation's own setting goes first; the loop then sends the pending ones in fixed order
  // and skips the own one, so nothing is sent twice. Example: SetCoarseGain with HV pending sends
  // coarse gain, then HV, then fine gain.
  if (Status s = send(own); !s) return failed(s);
  for (TSetting s : {TSetting::Hv, TSetting::Threshold, TSetting::Input, TSetting::CoarseGain, TSetting::FineGain,
                     TSetting::ShapingTime}) {
    if (s == own || !IsPending(p.Pending, s)) continue;
    if (Status st = send(s); !st) return failed(st);
  }

  if (wasAcquiring && hooks.StartAcquisition) {
    // A restart failure after all sends succeeded returns its message before the commit below, so
    // the slot's settings and detector row are not updated.
    if (Status s = hooks.StartAcquisition(ctx, slot); !s) return R::Failure(s.Message);
  }

  // Every send succeeded: commit.
  p.Pending = {};
  // The HV is committed only when it was sent, which ShowHvRamp shows because only the HV send
  // sets it; threshold and offset are committed together.
  core::THardwareSettings& set = slot.Settings;
  if (outcome.ShowHvRamp) {
    set.HighVoltage = p.HighVoltage;
    slot.PanelMemory.HighVoltageText = outcome.HvText;
  }
  const auto wasSent = [&](TSetting s) { return sent[static_cast<int>(s)]; };
  if (wasSent(TSetting::Threshold)) {
    set.ThresholdMv = p.ThresholdMv;
    set.Offset = p.Offset;
  }
  if (wasSent(TSetting::Input)) set.InputPolarityCode = p.InputPolarityCode;
  if (wasSent(TSetting::CoarseGain)) set.CoarseGainCode = p.CoarseGainCode;
  if (wasSent(TSetting::FineGain)) set.FineGainPosition = p.FineGainPosition;
  if (wasSent(TSetting::ShapingTime)) set.ShapingTimeCode = p.ShapingTimeCode;
  // The panel memory receives the whole settings block, including values that were not sent.
  slot.PanelMemory.Settings = set;
  // The detector copy carries every sent column and replaces the row read at the start; a table
  // without rows gains nothing.
  if (hasRow) slot.Detectors[static_cast<std::size_t>(row)] = detector;
  if (wasSent(TSetting::CoarseGain) || wasSent(TSetting::FineGain)) {
    // Both texts use the committed positions; they stay empty when neither gain was sent.
    outcome.FineGainText = core::FineGainText(p.FineGainPosition);
    outcome.OverallGainText = core::OverallGainText(p.CoarseGainCode, p.FineGainPosition);
  }
  // The returned panel has Pending cleared and holds the clamped HV and any derived offsets.
  outcome.Panel = p;
  return outcome;
}

} // namespace zelk::device
