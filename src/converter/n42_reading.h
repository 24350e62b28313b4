#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zelk::converter {

// Channels a file may declare (channels 0 .. 17000).
inline constexpr int kMaxChannels = 17001;
// Larger files are refused before they are parsed.
inline constexpr std::uintmax_t kMaxFileBytes = 64ULL * 1024 * 1024;
// Counts above this are refused: no detector counts that far, and doubles stay exact integers below it.
inline constexpr double kMaxCount = 1e15;

inline constexpr const char* kUnableToOpen = "Unable to open: file does not exist or is badly formed";
inline constexpr const char* kNoGroupSize = "Error: File does not contain value for Group Size";

// One line of a text pane; bold marks the nuclide names and confidences of the measurement pane.
struct TPaneLine {
  std::string Text;
  bool Bold = false;
  bool operator==(const TPaneLine&) const = default;
};
using TPane = std::vector<TPaneLine>;

// The values of one spectrum of an N42 file. A fresh record for every reading.
struct TN42Reading {
  std::string InstrumentType;
  std::string Manufacturer;
  std::string InstrumentModel;
  std::string InstrumentId;
  std::string ProbeType;
  std::string DetectorKind;
  std::string SpectrumType;
  std::string StartTime;
  std::string RealTimeText;
  std::string LiveTimeText;
  std::optional<double> LiveTimeSeconds;
  std::string Bias;
  std::string CoarseGain;
  std::string FineGain;
  std::string GroupSize;
  std::string Lld, Uld, Zero;
  std::string Coordinates;
  std::string Latitude, Longitude;
  std::string TotalCounts;
  std::string EnergyUnits;
  // One value per channel (GroupSize of them once read); counts may be real-valued in standard files.
  std::vector<double> Counts;
  // keV = c0 + c1 ch + c2 ch^2 + c3 ch^3 + c4 ch^4.
  std::array<double, 5> EnergyCoefficients{};
  // False when the file gave no usable energy calibration: the USF calibration lines stay empty.
  bool HasCalibration = false;
  // Calibration of higher degree than 2 (standard files): written as points over the range.
  bool CalibrationBeyondQuadratic = false;
  // How the window lists this spectrum when a file has several (detector, class, live time).
  std::string ChoiceLabel;

  double ChnToKeV(double channel) const;
};

// One spectrum as read, with the texts the window shows for it.
struct TN42Spectrum {
  TN42Reading Reading;
  TPane InstrumentPane;                // upper left
  TPane MeasurementPane;               // lower left
  std::vector<std::string> OutputPane; // calibration points as read
  std::vector<std::string> Notes;      // what the reader changed or doubts; also in the measurement pane
};

// All spectra of one file (a handheld file has one).
struct TN42File {
  std::vector<TN42Spectrum> Spectra;
  bool StandardForm = false;
};

// Reads the bytes of an N42 document: the handheld's form when it carries "PGT:GroupSize", else the
// standard 2006 or 2011 forms. Failures carry the operator's message; nothing is kept from a failed read.
Result<TN42File> ReadN42Text(std::string_view bytes);
// The file form: refuses files over kMaxFileBytes; a missing file gives kUnableToOpen.
Result<TN42File> ReadN42File(const std::filesystem::path& path);

// Duration text of an xsd:duration (PnYnMnDTnHnMnS; years and months are not accepted): seconds, or
// nothing when the text is not a duration.
std::optional<double> ParseDurationSeconds(std::string_view text);
// The window's duration text: seconds fixed-2 ("300.50 sec") or rounded, halves to even ("300 sec");
// a text that is not a duration is shown trimmed as it stands.
std::string DurationText(std::string_view elementText, bool rounded);

// Rounds to the nearest integer, halves to the even neighbour (300.5 -> 300, 301.5 -> 302).
double RoundHalfEven(double value);

// A count as the USF file writes it: integral values as integers, others in shortest form.
std::string CountText(double count);

// Channel data tokens (blank- or comma-separated numbers). A token with "." or an exponent is one value.
// CountedZeroes: "0 n" stands for n zero channels. Fails naming the channel for a negative count, a
// count above kMaxCount, a token that is not a number, or (counted zeroes) a bad or unfinished run.
struct TChannelData {
  std::vector<double> Counts;
  bool MoreThanLimit = false; // values beyond kMaxChannels were present
};
Result<TChannelData> ParseChannelData(std::string_view text, bool countedZeroes);

} // namespace zelk::converter
