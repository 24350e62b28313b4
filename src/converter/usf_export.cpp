/*
 * Turns one N42 reading into the lines of a USF text file, and writes them. BuildUsfLines sums
 * channels down when a power-of-two count exceeds the workstation maximum, and lays the first 56
 * channels out as count, label and value. It fills the calibration rows from the reading's own
 * channel-to-keV conversion and collects notes for the operator. UsfBytes converts the lines to
 * CRLF-ended bytes, sending only lines holding a byte of 0x80 or above through the Windows-1252
 * conversion, and SaveUSFFile hands the bytes to an atomic write.
 */
#include "converter/usf_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "files/date_time_text.h"
#include "files/grid_file.h"
#include "files/number_format.h"

namespace zelk::converter {

namespace {

// An empty value is written as nothing; anything else as the grid files write a cell.
std::string Field(const std::string& value) {
  return value.empty() ? std::string() : files::QuoteGridCell(value);
}

// n & (n - 1) clears the lowest set bit, so only a single bit leaves zero: 8192 & 8191 is 0, while
// 6000 & 5999 is not. Zero and negatives are refused.
bool IsPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

// Points at which a calibration beyond a parabola is written, over the channel range.
constexpr int kCalibrationPoints = 14;

} // namespace

std::string DateTimeText(std::chrono::system_clock::time_point time) { return files::LocalDateTimeText(time); }

Result<TUsfText> BuildUsfLines(const TN42Reading& reading, const std::string& savedAt) {
  const int fileChannels = static_cast<int>(reading.Counts.size());
  if (fileChannels < 1)
    return Result<TUsfText>::Failure(kNoGroupSize);
  TUsfText out;
  // Channels of the file summed into one channel of the written spectrum.
  int factor = 1;
  // If the maximum is 4096, a 16384-channel file gives a factor of 4.
  if (fileChannels > kWorkstationMaxChannels && IsPowerOfTwo(fileChannels)) {
    factor = fileChannels / kWorkstationMaxChannels;
    out.Notes.push_back(std::to_string(fileChannels) + " channels summed to " +
                        std::to_string(kWorkstationMaxChannels) + " (" + std::to_string(factor) +
                        " channels each), energy calibration rescaled");
  } else if (fileChannels < kWorkstationMinChannels || fileChannels > kWorkstationMaxChannels ||
             !IsPowerOfTwo(fileChannels)) {
    out.Notes.push_back("The workstation loads spectra of 256, 512, 1024, 2048 or 4096 channels, not " +
                        std::to_string(fileChannels));
  }
  // If the division leaves a remainder, the channels past n * factor are dropped by the summing
  // loop.
  const int n = fileChannels / factor;
  out.Channels = n;
  // Summed counts only when channels are summed; otherwise the reading's own.
  std::vector<double> summed;
  if (factor > 1) {
    summed.assign(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < n * factor; ++k)
      summed[static_cast<size_t>(k / factor)] += reading.Counts[static_cast<size_t>(k)];
  }
  const std::vector<double>& counts = factor > 1 ? summed : reading.Counts;
  // Energy of a written channel: the energy of its first channel in the file.
  auto keV = [&](double channel) { return reading.ChnToKeV(channel * factor); };

  // Only the first lines carry a label; the channels past them are written as count + ",,".
  std::vector<std::pair<std::string, std::string>> labelled(56);
  auto set = [&](int line, std::string label, std::string value) {
    labelled[static_cast<size_t>(line)] = {std::move(label), std::move(value)};
  };
  set(0, "Spectrum Saved:", savedAt);
  set(1, "Detector:", reading.ProbeType);
  set(2, "Detector Serial Number:", "none");
  set(3, "Detector Description:", "none");
  set(4, "Cable Length:", "0");
  set(5, "Cable Length Units:", "in.");
  set(6, "Input and Polarity:", "Input 1, Negative Polarity");
  set(7, "High Voltage:", reading.Bias);
  set(8, "Not-to-Exceed Voltage:", "1000");
  set(9, "Coarse Gain:", "2");
  set(10, "Fine Gain:", "0.273");
  set(11, "Overall Gain:", "0.273");
  set(12, "Shaping Time:", "1.0 \xC2\xB5S");
  set(13, "Threshold (mV):", "20");
  set(14, "ZELK-II MCA Version:", "0.0.0");
  set(15, "Counting Time (sec):",
      reading.LiveTimeSeconds ? CountText(RoundHalfEven(*reading.LiveTimeSeconds)) : std::string());
  set(16, "Total Counts:", reading.TotalCounts);
  set(17, "Sample Description:", "");
  set(18, "Sample Quantity:", "0");
  set(19, "Sample Units:", "g");
  set(20, "Acquisition Started:", reading.StartTime);
  set(21, "Acquisition Stopped:", reading.StartTime);
  set(22, "ZELK-II Serial Number:", "210000");
  set(23, "<RESERVED>", "");
  set(24, "Sqrt-to-FWHM Multiplier:", "1");
  set(25, "FWHM-to-Peak Multiplier:", "2.35");
  set(36, "Ramp HV:", "0");
  set(37, "HV Ramp Value:", "6");
  set(38, "Zero HV:", "0");
  set(39, "Number of Channels:", std::to_string(n));
  set(40, "Energy Cal Data", "quadratic");
  set(41, "Channel", "keV");
  // Written channels 50, 150 and 250 fix the reading's parabola exactly, in rows 42 to 44.
  if (reading.HasCalibration && !reading.CalibrationBeyondQuadratic) {
    for (int k = 0; k < 3; ++k) {
      const int channel = 50 + 100 * k;
      set(42 + k, std::to_string(channel), files::FormatShortest(keV(channel)));
    }
  } else if (reading.HasCalibration) {
    // A calibration of higher degree: points spread over the range, fitted by the workstation.
    double worst = 0;
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < kCalibrationPoints; ++k) {
      // The channels are spread from 0 to n-1. For n = 1024, k = 1 gives round(1023/13) = 79 and k
      // = 13 gives 1023. The 14 points fill rows 42 to 55, the last labelled slot.
      const double channel = std::round(static_cast<double>(k) * (n - 1) / (kCalibrationPoints - 1));
      points.emplace_back(channel, keV(channel));
      set(42 + k, CountText(channel), files::FormatShortest(keV(channel)));
    }
    // How far the workstation's parabola through these points strays from the file's calibration.
    long double s[5] = {}, t[3] = {};
    for (const auto& [x, y] : points) {
      long double p = 1;
      for (int i = 0; i < 5; ++i, p *= x)
        s[i] += p;
      t[0] += y;
      t[1] += x * y;
      t[2] += static_cast<long double>(x) * x * y;
    }
    const long double det =
        s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2]) + s[2] * (s[1] * s[3] - s[2] * s[2]);
    const long double a =
        (t[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (t[1] * s[4] - s[3] * t[2]) + s[2] * (t[1] * s[3] - s[2] * t[2])) /
        det;
    const long double b =
        (s[0] * (t[1] * s[4] - s[3] * t[2]) - t[0] * (s[1] * s[4] - s[3] * s[2]) + s[2] * (s[1] * t[2] - t[1] * s[2])) /
        det;
    const long double c =
        (s[0] * (s[2] * t[2] - s[3] * t[1]) - s[1] * (s[1] * t[2] - t[1] * s[2]) + t[0] * (s[1] * s[3] - s[2] * s[2])) /
        det;
    for (int ch = 0; ch < n; ++ch)
      worst =
          std::max(worst, static_cast<double>(std::fabs(a + b * ch + c * ch * static_cast<long double>(ch) - keV(ch))));
    out.Notes.push_back("Energy calibration of higher degree written as " + std::to_string(kCalibrationPoints) +
                        " points; their parabola deviates by at most " + files::FormatGeneral(worst, 4) + " keV");
  } else {
    out.Notes.push_back("No energy calibration: the calibration lines are left empty");
  }
  out.Lines.Reserve(static_cast<size_t>(n), static_cast<size_t>(n) * 8 + 1024);
  for (int k = 0; k < n; ++k) {
    const double count = counts[static_cast<size_t>(k)];
    // The usual unlabelled line of a whole count, built in one piece.
    const long long whole = count >= 0 && count <= kMaxCount ? static_cast<long long>(count) : -1;
    if (k >= static_cast<int>(labelled.size()) && whole >= 0 && static_cast<double>(whole) == count) {
      out.Lines.AddCountLine(whole);
      continue;
    }
    // Non-integral or out-of-range counts take CountText's form.
    std::string line = CountText(count);
    if (k >= static_cast<int>(labelled.size())) {
      line += ",,";
      out.Lines.Add(line);
      continue;
    }
    const auto& [label, value] = labelled[static_cast<size_t>(k)];
    line += ',';
    line += Field(label);
    line += ',';
    line += Field(value);
    out.Lines.Add(line);
  }
  // 45 channels are needed to reach row 44, the last quadratic calibration row.
  if (n < 45)
    out.Notes.push_back("Only " + std::to_string(n) +
                        " channels: the labelled lines past the last channel are left out");
  return out;
}

// For a text of L lines joined by L-1 newlines, each newline grows by one byte and the end adds
// two, so the buffer needs text.size() + L + 1 bytes. Every line, the last included, ends in CR
// LF. An empty TUsfLines gives an empty string.
std::string UsfBytes(const TUsfLines& lines) {
  const std::string& text = lines.Text();
  if (lines.empty())
    return {};
  // Windows-1252 never takes more bytes than UTF-8: the text plus CR per line is enough room.
  std::string bytes(text.size() + lines.size() + 1, '\0');
  char* out = bytes.data();
  const char* lineStart = text.data();
  char* outLineStart = out;
  bool ascii = true;
  const char* const end = text.data() + text.size();
  for (const char* p = text.data();; ++p) {
    if (p == end || *p == '\n') {
      if (!ascii) {
        // The few lines with other characters go through the code page.
        std::string converted;
        files::AppendUtf8AsCp1252(converted, std::string_view(lineStart, static_cast<size_t>(p - lineStart)));
        // The converted line is written over the UTF-8 bytes already copied for it, starting from
        // outLineStart.
        out = std::copy(converted.begin(), converted.end(), outLineStart);
      }
      *out++ = '\r';
      *out++ = '\n';
      if (p == end)
        break;
      lineStart = p + 1;
      outLineStart = out;
      ascii = true;
      continue;
    }
    if (static_cast<unsigned char>(*p) >= 0x80)
      ascii = false;
    *out++ = *p;
  }
  // Trims the buffer to the bytes actually written.
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

Status SaveUSFFile(const std::filesystem::path& fileName, const TUsfLines& lines) {
  return files::WriteFileAtomically(fileName, UsfBytes(lines));
}

} // namespace zelk::converter
