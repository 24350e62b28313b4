#pragma once
// The current set of regions of interest (ROIs) of slot 1 and its ".roi" file.
//
// A ROI is a contiguous channel range kept both in channels and in keV; the keV edges are the lasting
// definition: after a load and after every change of the energy calibration the channel edges are
// recomputed from them, so one set serves every spectrum of the same detector. Cells are kept as the
// file's texts. Whatever sets a channel edge here keeps it within 0 .. N − 1 (N the channel count).
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/spectrum_analysis.h"
#include "core/measurement_record.h"
#include "files/text_table.h"
#include "platform/result.h"

namespace zelk::roi {

inline constexpr int kMaxRois = 50;
inline constexpr int kRoiFileRows = kMaxRois + 1;
inline constexpr int kRoiFileColumns = 9;

struct TRoi {
  std::string Label;         // the ROI's number once named or made from a peak, else empty
  std::string Name;          // free name ("Peak #n" for ROIs made from peaks)
  std::string StartChannel;  // integer text
  std::string EndChannel;    // integer text
  std::string StartKeV;      // general format, 4 significant digits
  std::string EndKeV;
  std::string CentreKeV;     // energy of the mid channel, shortest form
  std::string CentreChannel; // mid channel rounded half to even

  bool operator==(const TRoi&) const = default;
};

struct TRoiSet {
  std::array<TRoi, kMaxRois> Rois{}; // places 1..50 are Rois[0..49]
  std::string FileName;              // the set's file name without directory
  std::string DetectorDescriptor;    // "NaI #1234, 2x2, 3 m cable"
  bool Saved = true;                 // false after any edit until saved, loaded or cancelled
  bool EfficiencyLoaded = false;     // an ROI efficiency file of this set and detector was found
};

enum class TRoiEdge { Start, End };

// The channel edges of place n (1..50) when both are readable numbers.
struct TChannelRange {
  int Start = 0;
  int End = 0;
};
std::optional<TChannelRange> ChannelRangeOf(const TRoi& roi);
// Place n holds a ROI: both channel edges or both keV edges are set.
bool RoiInUse(const TRoi& roi);
// The number of places in use, counting from place 1 up to the last one in use.
int RoisInUse(const TRoiSet& set);

// "NaI #1234, 2x2, 3 m cable" from detector columns 0 .. 4.
std::string DetectorDescriptor(const core::TDetector& detector);

// The file's 51 rows of 9 cells: row 0 holds the descriptor in column 6; row r holds ROI r.
files::TextTable RoiSetTable(const TRoiSet& set);
Status WriteRoiSetFile(const std::filesystem::path& path, const TRoiSet& set);

// What a ".roi" file holds: its places and descriptor. Rows beyond 51 and cells beyond 9 are ignored.
struct TRoiSetFile {
  std::array<TRoi, kMaxRois> Rois{};
  std::string DetectorDescriptor;
};
TRoiSetFile RoiSetFromTable(const files::TextTable& table);
// "Cannot open file <path>" when the file cannot be read.
Result<TRoiSetFile> ReadRoiSetFile(const std::filesystem::path& path);

// The part of a path after its last slash or backslash (a name typed with a drive letter included).
std::string FileNameOnly(const std::string& path);

// Channel edges from the keV edges (round half to even, kept within 0 .. N − 1), for every place with keV
// edges. Needs a calibration; without one nothing changes. Places whose keV text is not a number keep
// their channels.
void RecomputeChannelEdges(TRoiSet& set, const core::TEnergyCalibration& calibration, int channelCount);
// Centre channel and centre keV of every place with both channel edges.
void UpdateCentres(TRoiSet& set, const core::TEnergyCalibration& calibration);

// The places from found peaks 1 .. 50: label p, name "Peak #p", keV edges from the peaks' edge energies,
// channel edges from them; the other places empty, the descriptor cleared, the centres updated.
void MakeRoisFromPeaks(TRoiSet& set, const std::vector<analysis::TPeak>& peaks,
                       const core::TEnergyCalibration& calibration, int channelCount);

// Deletes ROI n (1..50): fields other than the label of places n+1..50 move up one place; place 50 becomes
// empty. False when place n holds no ROI ("No ROI to delete!").
bool KillRoi(TRoiSet& set, int n);

// ---- editing ROI n; every edit marks the set unsaved
// An edge moved by delta channels (kept within 0 .. N − 1); its keV follows when calibrated. An edge that
// was not set starts from channel 0.
void MoveRoiEdge(TRoiSet& set, int n, TRoiEdge edge, int delta, const core::TEnergyCalibration& calibration,
                 int channelCount);
// An edge set to a channel (a double click), kept within 0 .. N − 1.
void SetRoiEdgeChannel(TRoiSet& set, int n, TRoiEdge edge, int channel, const core::TEnergyCalibration& calibration,
                       int channelCount);
// A range dragged with "Set ROI": the end edge at endChannel; edges swapped when the range runs backwards;
// both keV edges stored.
void SetRoiRange(TRoiSet& set, int n, int endChannel, const core::TEnergyCalibration& calibration, int channelCount);
// The text of a keV field stored as the edge energy; the channel follows when the text is a number and a
// calibration exists.
void SetRoiEdgeKeV(TRoiSet& set, int n, TRoiEdge edge, const std::string& text,
                   const core::TEnergyCalibration& calibration, int channelCount);
// A channel field typed: the text stored when it is a whole number, kept within 0 .. N − 1; keV follows.
void SetRoiEdgeChannelText(TRoiSet& set, int n, TRoiEdge edge, const std::string& text,
                           const core::TEnergyCalibration& calibration, int channelCount);
// The name field: when it differs from the stored name, the label becomes n and the name the text.
void SetRoiName(TRoiSet& set, int n, const std::string& text);

// The first ROI (in place order) whose channel edges enclose the channel, and the sum of the counts over its
// channels (only channels that exist).
struct TRoiAtCursor {
  int Number = 0;
  double Counts = 0;
};
std::optional<TRoiAtCursor> RoiAtChannel(const TRoiSet& set, int channel, std::span<const double> counts);
// "ROI 3: 1234 cnts" (the name when it has one: "ROI 3 Peak #3: 1234 cnts").
std::string RoiAtCursorText(const TRoiSet& set, const TRoiAtCursor& at);
// The read-out bar's ROI fields: the ROI's name ("ROI 3" when it has none) and "1234 cnts".
struct TRoiReadout {
  std::string Name;
  std::string Counts;
};
TRoiReadout RoiReadout(const TRoiSet& set, const TRoiAtCursor& at);

} // namespace zelk::roi
