#pragma once
// Fine tuning with a check source as a state machine without I/O: it says which acquisition to run next,
// reads the spectrum when that acquisition has ended, finds the line's peak near the channel the energy
// calibration expects, and decides whether the fine gain steps, and in which direction, or the tuning is done.
// The controller carries out each step (clear, presets, start, the fine-gain send) and feeds back the counts.
#include <span>
#include <string>

#include "core/measurement_record.h"
#include "platform/result.h"

namespace zelk::monitor {

inline constexpr int kFineTuneAcquisitions = 5; // at most, per pass
inline constexpr int kFineTuneFirstSec = 9;     // the first acquisition of a pass
inline constexpr int kFineTuneNextSec = 10;     // each further one
inline constexpr int kFineTuneHalfMean = 4;     // the running mean over channels j-4 .. j+4
inline constexpr double kFineTuneEnoughCounts = 75; // a pass ends when the largest mean is above this
// An acquisition of a pass that has not ended this long after its preset is given up.
inline constexpr int kFineTuneWaitMarginSec = 30;

inline constexpr char kFineTuneCompleted[] = "Fine gain adjustment completed.";
inline constexpr char kFineTuneAtHighest[] = "Fine gain already at highest value!  Auto Fine Gain cannot proceed!";
inline constexpr char kFineTuneAtLowest[] = "Fine gain already at lowest value!  Auto Fine Gain cannot proceed!";

// The channels the peak is looked for in: the expected channel c, c0 = c rounded (halves to even) and
// c0 -/+ channels div 8, clipped so that every mean reads only channels of the spectrum.
struct TFineTuneWindow {
  double Expected = 0; // c
  int Centre = 0;      // c0
  int Low = 0;
  int High = 0;
};
// Refused with the operator's message without a usable energy calibration or when the line lies outside the
// spectrum's energy range.
Result<TFineTuneWindow> FineTuneWindow(const core::TEnergyCalibration& calibration, double lineKeV, int channelCount);

struct TFineTunePeak {
  double Largest = 0; // M: the largest running mean in the window
  int Channel = 0;    // P: the first channel of the window whose mean is M
};
TFineTunePeak FindFineTunePeak(std::span<const double> counts, const TFineTuneWindow& window);

// The decision after a pass with the previous error p and this pass's error d (channels).
struct TFineTuneDecision {
  bool Done = false;
  int Step = 0; // with Done: a last step left on the panel, not sent
};
TFineTuneDecision DecideFineTune(double previousError, double error);

enum class TFineTuneAction {
  Acquire,      // set the real-time preset to PresetSec (checked, counts preset unchecked) and start
  SendFineGain, // send Position with "Set Fine"; then NextPass()
  Done,         // Message; Position carries a last step (PositionPending) to be left on the panel
  Stopped,      // a limit: Message; the procedure ends
};

struct TFineTuneStep {
  TFineTuneAction Action = TFineTuneAction::Acquire;
  bool ClearFirst = false; // a new pass: preset to 0 and the spectrum cleared before the acquisition
  int PresetSec = 0;
  int Position = 0;
  bool PositionPending = false; // Done with a step: the panel shows it, "Set Fine" enabled
  std::string Message;
};

class TFineTuning {
public:
  // position: the fine gain at the start (0..255).
  TFineTuning(const TFineTuneWindow& window, double lineKeV, const core::TEnergyCalibration& calibration, int position);
  // The first acquisition of a pass: clear, 9 s.
  TFineTuneStep NextPass();
  // The acquisition has stopped (at its preset or by hand): the counts of slot 1 so far.
  TFineTuneStep AcquisitionEnded(std::span<const double> counts);

  int Position() const { return position_; }
  int Adjustments() const { return adjustments_; }
  int AcquisitionInPass() const { return acquisition_; }
  const TFineTunePeak& LastPeak() const { return peak_; }
  double LastError() const { return error_; }

private:
  TFineTuneWindow window_;
  double lineKeV_;
  core::TEnergyCalibration calibration_;
  int position_;
  int adjustments_ = 0;      // n
  double previous_ = 100;    // p
  double error_ = 0;         // d
  int acquisition_ = 0;      // k of the acquisition running
  int presetSec_ = 0;
  TFineTunePeak peak_;
};

} // namespace zelk::monitor
