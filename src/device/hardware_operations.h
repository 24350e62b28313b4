#pragma once
// The hardware panel's operations as logic: which slot they address, the common steps (stop an
// acquisition, send, write the detector column, send the other pending settings, restart) and what
// the panel shows afterwards. The window only collects the values and calls RunHardwareOperation.
#include <functional>
#include <string>

#include "core/measurement_record.h"
#include "device/analyser_protocol.h"
#include "platform/result.h"

namespace zelk::device {

// The slot a hardware-setting operation addresses: the first of override = 1, chooser on "#1",
// override = 2, chooser on "#2", ... ; otherwise slot 1. override 0 = none; chooser 0 = "All ZELK-IIs"
// (or no chooser outside four-analyser mode).
int TargetSlot(int hardwareOverride, int chooser);

enum class THardwareOperation {
  SetHv,
  SetThreshold,
  SetInput,
  SetCoarseGain,
  SetFineGain,
  SetShapingTime,
  SetOffset,      // the hidden "Set Offset": the offset takes the minimum-offset value
  OverrideOffset, // the service panel's "Set Offset": threshold + the operator's offset, always slot 1
};

// The slot an operation goes to: OverrideOffset always slot 1, the others TargetSlot.
int TargetSlotFor(THardwareOperation op, int hardwareOverride, int chooser);

// The "Set" buttons still enabled (edited and not sent).
struct TPendingSettings {
  bool Hv = false;
  bool Threshold = false;
  bool Input = false;
  bool CoarseGain = false;
  bool FineGain = false;
  bool ShapingTime = false;
  bool Any() const { return Hv || Threshold || Input || CoarseGain || FineGain || ShapingTime; }
  bool operator==(const TPendingSettings&) const = default;
};

// What the panel holds when a button is pressed.
struct TPanelValues {
  double HighVoltage = 0;     // V
  double HvUpperBound = 0;    // the HV edit's maximum (NTEV); 0 = the slot's HV unit
  int ThresholdMv = 20;
  int Offset = 0;             // the offset edit (Override offset)
  int MinimumOffset = 0;      // the minimum-offset field (Set offset)
  int InputPolarityCode = 0;  // 0..4
  int CoarseGainCode = 0;     // 0..5
  int FineGainPosition = core::kDefaultFineGainPosition;
  int ShapingTimeCode = 0;    // 0..8
  TPendingSettings Pending;
};

// The panel's values as a slot's settings give them, nothing pending (a Set sent without the panel: the
// HV switch, scripts).
TPanelValues PanelValuesOf(const core::THardwareSettings& settings);

// What the panel shows after the operation (all values as sent).
struct THardwareOutcome {
  TPanelValues Panel;             // values after the derivations; Pending all cleared
  bool ShowHvRamp = false;        // Set HV ran: show the HV ramp window modally
  std::string HvText;             // the HV written into column 6 when Set HV ran
  std::string FineGainText;       // "Fine Gain = 0.500" (after Set coarse gain)
  std::string OverallGainText;    // "Overall Gain = 7.500"
};

// Acquisition control belongs to the acquisition window; the operation calls back while it holds the busy
// flag, so these must send through device::steps (Stop / Go), not through the guarded sequences.
struct THardwareHooks {
  std::function<Status(TLinkContext&, core::TMcaSlot&)> StopAcquisition;
  std::function<Status(TLinkContext&, core::TMcaSlot&)> StartAcquisition;
};

// Runs one panel operation on the slot through its link, holding the busy flag for the whole length:
// 1. stop a running acquisition (hooks); 2. the operation's command; 3. its detector column in the slot's
// selected row (read from row 0, column 42 before anything is sent); 4. every other pending setting in the
// order HV, threshold, input, coarse gain, fine gain, shaping time, each with its own column; 5. restart.
// Derivations: Set threshold derives the offset (T + 100 above 100, else 2 x T, at most 2047) and the
// minimum offset; Set input code 4 selects shaping code 8 and makes it pending; Set coarse gain makes the
// fine gain pending. A threshold outside 0..2047 is refused before anything is sent. The slot's settings,
// detector row and remembered HV change only when every send succeeded.
Result<THardwareOutcome> RunHardwareOperation(TLinkContext& ctx, core::TMcaSlot& slot, THardwareOperation op,
                                              const TPanelValues& panel, const THardwareHooks& hooks = {});

// The selected row of a slot's table as column 42 of row 0 says: 0 when empty, unreadable, negative or
// beyond the table.
int SelectedDetectorRow(const core::TMcaSlot& slot);

// The HV as the HV edit writes it into column 6 ("1000", "1250.5").
std::string HvColumnText(double hv);

} // namespace zelk::device
