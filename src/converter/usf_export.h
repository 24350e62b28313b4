#pragma once
#include <charconv>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "converter/n42_reading.h"
#include "platform/result.h"

namespace zelk::converter {

// Channel counts the workstation loads: 256 .. 4096.
inline constexpr int kWorkstationMinChannels = 256;
inline constexpr int kWorkstationMaxChannels = 4096;

// Lines of text held in one buffer (a spectrum's thousands of short lines cost one allocation, not one each).
class TUsfLines {
public:
  TUsfLines() = default;
  TUsfLines(std::initializer_list<std::string_view> lines) {
    for (auto l : lines)
      Add(l);
  }
  void Add(std::string_view line) {
    if (!ends_.empty())
      text_.push_back('\n');
    text_.append(line.data(), line.size());
    ends_.push_back(text_.size());
  }
  // The line of a whole, non-negative count without label: count + ",,".
  void AddCountLine(long long count) {
    const size_t old = text_.size();
    text_.resize(old + 24);
    char* p = text_.data() + old;
    if (!ends_.empty())
      *p++ = '\n';
    p = std::to_chars(p, p + 20, count).ptr;
    *p++ = ',';
    *p++ = ',';
    text_.resize(static_cast<size_t>(p - text_.data()));
    ends_.push_back(text_.size());
  }
  void Reserve(size_t lines, size_t bytes) {
    ends_.reserve(lines);
    text_.reserve(bytes);
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t k) const {
    const size_t begin = k == 0 ? 0 : ends_[k - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[k] - begin);
  }
  // The lines joined by line feeds, without a final one.
  const std::string& Text() const { return text_; }

  class Iterator {
  public:
    Iterator(const TUsfLines* lines, size_t k) : lines_(lines), k_(k) {}
    std::string_view operator*() const { return (*lines_)[k_]; }
    Iterator& operator++() {
      ++k_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return k_ != other.k_; }

  private:
    const TUsfLines* lines_;
    size_t k_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The USF lines of a reading (UTF-8, without line ends) and what was changed on the way.
struct TUsfText {
  TUsfLines Lines;
  std::vector<std::string> Notes;
  int Channels = 0;
};

// One line per channel: the count, then label and value on the lines that carry them, ",," on the others.
// Values from the file are quoted as the grid files quote them, so no comma or line break shifts a field.
// A power of two above 4096 channels is summed down to 4096 with the calibration rescaled; other counts
// outside 256 .. 4096 are written as they are with a note that the workstation will not load them.
// Fails with the operator's message when the reading has no channel count.
Result<TUsfText> BuildUsfLines(const TN42Reading& reading, const std::string& savedAt);

// The lines as file bytes: Windows-1252, CR LF after every line.
std::string UsfBytes(const TUsfLines& lines);
// Writes the lines through a temporary and a rename; on failure the old file stays.
Status SaveUSFFile(const std::filesystem::path& fileName, const TUsfLines& lines);

// The date-time text of the "Spectrum Saved:" line: local "yyyy-mm-dd hh:nn:ss".
std::string DateTimeText(std::chrono::system_clock::time_point time);

} // namespace zelk::converter
