#include "roi/report_document.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "files/atomic_file.h"
#include "files/cp1252.h"
#include "files/number_format.h"

namespace zelk::roi {

TReportDocument OpenReport(std::string caption, std::string defaultFileName) {
  TReportDocument doc;
  doc.Caption = std::move(caption);
  doc.DefaultFileName = std::move(defaultFileName);
  return doc;
}

// Paragraphs keep the order of the calls, which is the order both writers emit them in.
void AddLine(TReportDocument& doc, std::string text, bool bold, int pointSize) {
  doc.Paragraphs.push_back({std::move(text), bold, pointSize});
}

void AddBlank(TReportDocument& doc) {
  AddLine(doc, {});
}

void AddCommonHeader(TReportDocument& doc, std::string_view title, const TCommonHeaderFields& f,
                     const THeaderSelection& selection) {
  AddLine(doc, std::string(title), true, kTitlePointSize);
  AddBlank(doc);
  // With an empty name a placeholder is printed, and the saved-date line is left out even when
  // FileDates asks for it, since there is no file to date.
  if (f.SpectrumFileName.empty()) {
    AddLine(doc, "Spectrum File: (spectrum not saved)");
  } else {
    AddLine(doc, "Spectrum File: " + f.SpectrumFileName);
    if (selection.FileDates)
      AddLine(doc, "Spectrum File saved " + f.SpectrumFileSaved);
  }
  // With no background the placeholder line appears only if the selection asks for it; the date
  // line again needs a name.
  if (f.BackgroundFileName.empty()) {
    if (selection.NoBackgroundLine)
      AddLine(doc, "Background File: (no background was subtracted)");
  } else {
    AddLine(doc, "Background File: " + f.BackgroundFileName);
    if (selection.FileDates)
      AddLine(doc, "Background File saved " + f.BackgroundFileSaved);
  }
  if (selection.SampleDescription)
    AddLine(doc, "Sample Description:  " + (f.SampleDescription.empty() ? std::string("None") : f.SampleDescription));
  // Printed in every selection; when the quantity is not in use, the entered value and unit are
  // ignored.
  AddLine(doc, f.UseSampleQuantity ? "Sample Quantity:  " + f.SampleQuantity + " " + f.SampleQuantityUnit
                                   : std::string("Sample Quantity:  None"));
  if (selection.Instrument) {
    AddBlank(doc);
    // An edition with no serial prefix falls back to the built-in label, so the analyser line
    // always has one.
    const std::string serialLabel =
        f.Edition.ReportSerialPrefix.empty() ? std::string("ZELK-II s/n ") : f.Edition.ReportSerialPrefix;
    AddLine(doc, serialLabel + f.AnalyserSerial);
    AddLine(doc, "Detector s/n " + f.DetectorSerial + ", " + f.DetectorName + " " + f.DetectorDescription + ", " +
                     f.CableLength + " " + f.CableLengthUnits + " cable");
    AddLine(doc, "Operating Voltage = " + f.DetectorHighVoltage + "V");
    AddLine(doc, "Coarse Gain = " + f.CoarseGain);
    AddLine(doc, "Fine Gain = " + files::FormatFixed(f.FineGain, 3));
    // Example: coarse "8" and fine 1.25 give 8 × 1.25 = 10, printed with three decimals; coarse
    // text that does not parse reads as 0, so the overall gain prints as 0.
    const double coarse = files::ParseReal(f.CoarseGain).value_or(0.0);
    AddLine(doc, "Overall Gain = " + files::FormatFixed(coarse * f.FineGain, 3));
    AddLine(doc, "Threshold = " + f.DetectorThreshold + " mV");
  }
  // Minutes come from the numeric seconds, not the displayed text: 600 s gives 600 / 60 = 10,
  // formatted to 4 significant digits.
  AddLine(doc, "Acquisition Time = " + f.CountingTime +
                   " seconds = " + files::FormatGeneral(f.CountingTimeSec / 60, 4) + " minutes");
}

void SetDetectorFields(TCommonHeaderFields& f, const core::TDetector* row) {
  // A null row sets every detector field to an empty string rather than keeping the previous
  // values.
  const auto text = [&](int column) { return row ? row->Text(column) : std::string(); };
  f.DetectorName = text(0);
  f.DetectorSerial = text(1);
  f.DetectorDescription = text(2);
  f.CableLength = text(3);
  f.CableLengthUnits = text(4);
  f.DetectorHighVoltage = text(6);
  f.DetectorThreshold = text(11);
}

// ---- the rich-text writer ----

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes "\'hh" with lowercase hex digits, e.g. byte 0xE9 becomes \'e9; ReadRtf reads hh back as
// one code-page byte.
void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\'";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// One UTF-8 sequence at the start of text: its code point and length; a malformed sequence gives length 1 and
// no code point.
struct TCodePoint {
  char32_t Value = 0;
  size_t Length = 1;
  bool Valid = false;
};

// Needs non-empty text; the writer calls it only at a byte of 0x80 or above. Example: C3 A9 gives
// (0x03 << 6) | 0x29 = 0xE9 with length 2. Overlong forms (C0 80 decodes to 0, below the minimum
// 0x80), surrogates, values above 0x10FFFF, stray continuation bytes and truncated sequences all
// come back invalid with length 1.
TCodePoint DecodeUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80)
    return {lead, 1, true};
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte or a byte from F8 up cannot start a sequence.
    return {};
  }
  if (text.size() < length)
    return {};
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80)
      return {};
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return {};
  return {value, length, true};
}

// "\uN?" with N the UTF-16 unit as a signed 16-bit number, '?' the fallback for readers without Unicode.
void AppendUnicodeEscape(std::string& out, unsigned unit) {
  out += "\\u";
  out += std::to_string(unit >= 0x8000 ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit));
  out += '?';
}

bool IsPlainRtfChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Only printable ASCII other than the three RTF specials can be copied as it is.
  return byte >= 0x20 && byte < 0x7F && c != '\\' && c != '{' && c != '}';
}

// scratch is a caller-owned buffer reused for every character and paragraph; its contents mean
// nothing between calls.
void AppendRtfText(std::string& out, std::string_view text, std::string& scratch) {
  size_t i = 0;
  while (i < text.size()) {
    // Copies the longest plain run in one append, then handles one special byte or one UTF-8
    // sequence.
    size_t run = i;
    while (run < text.size() && IsPlainRtfChar(text[run]))
      ++run;
    if (run > i) {
      out.append(text.substr(i, run - i));
      i = run;
      continue;
    }
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += c;
      } else if (c == '\t') {
        out += "\\tab ";
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendHexEscape(out, byte);
      } else {
        out += c;
      }
      ++i;
      continue;
    }
    const TCodePoint cp = DecodeUtf8(text.substr(i));
    // Only the lead byte is skipped, so decoding resumes at the very next byte.
    if (!cp.Valid) {
      out += '?'; // as the code page writer treats malformed text
      ++i;
      continue;
    }
    scratch.clear();
    files::AppendUtf8AsCp1252(scratch, text.substr(i, cp.Length));
    if (scratch.size() == 1 && scratch[0] != '?') {
      AppendHexEscape(out, static_cast<unsigned char>(scratch[0]));
    } else if (cp.Value <= 0xFFFF) {
      AppendUnicodeEscape(out, static_cast<unsigned>(cp.Value));
    } else {
      const auto v = static_cast<unsigned>(cp.Value - 0x10000);
      AppendUnicodeEscape(out, 0xD800 + (v >> 10));
      AppendUnicodeEscape(out, 0xDC00 + (v & 0x3FF));
    }
    i += cp.Length;
  }
}

} // namespace

std::string WriteRtf(const TReportDocument& doc) {
  std::string out;
  size_t textBytes = 0;
  for (const auto& p : doc.Paragraphs)
    textBytes += p.Text.size();
  // The reserve covers the fixed header, the text and an allowance per paragraph for control
  // words; it is only a size hint.
  out.reserve(200 + textBytes + 24 * doc.Paragraphs.size());
  // Arial (swiss family) in the Windows code page; page margins of one inch (1440 twips) all round.
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n";
  out += "\\margl1440\\margr1440\\margt1440\\margb1440\\uc1\r\n";
  // Bold is written only when it changes, since "\pard" leaves character formatting in force; the
  // reader likewise keeps bold from one paragraph to the next.
  bool bold = false;
  std::string scratch;
  for (const auto& p : doc.Paragraphs) {
    out += "\\pard";
    if (p.Bold != bold) {
      out += p.Bold ? "\\b" : "\\b0";
      bold = p.Bold;
    }
    out += "\\fs";
    // Font sizes are in half points: 10 point gives \fs20. The clamp keeps sizes at 1 to 1638
    // points, and 1638 × 2 = 3276 is the largest half-point size ReadRtf accepts.
    out += std::to_string(2 * std::clamp(p.PointSize, 1, 1638));
    if (!p.Text.empty()) {
      // This space is the delimiter of "\fsN"; text that starts with a space keeps it, because the
      // reader drops only one delimiter.
      out += ' ';
      AppendRtfText(out, p.Text, scratch);
    }
    // Every paragraph, empty ones included, ends with "\par", so ReadRtf gives back one paragraph
    // per entry.
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

// ---- the rich-text reader ----

namespace {

// Deeper nesting fails the read instead of letting the state stack grow without bound.
constexpr int kMaxGroupDepth = 128;
constexpr int kDefaultHalfPoints = 24; // 12 point, the rich-text default

// Destinations whose text is not part of the document body (sorted for the binary search).
constexpr std::array<std::string_view, 45> kSkippedDestinations = {
    "annotation", "atnauthor", "atnid",      "author",  "bkmkend",    "bkmkstart", "colortbl",
    "comment",    "company",   "datastore",  "doccomm", "docvar",     "falt",      "filetbl",
    "fldinst",    "fonttbl",   "footer",     "footerf", "footerl",    "footerr",   "footnote",
    "header",     "headerf",   "headerl",    "headerr", "info",       "keywords",  "listoverridetable",
    "listtable",  "listtext",  "nonshppict", "object",  "operator",   "pict",      "pntext",
    "pntxta",     "pntxtb",    "revtbl",     "rsidtbl", "stylesheet", "subject",   "themedata",
    "title",      "txe",       "xe",
};
static_assert(std::is_sorted(kSkippedDestinations.begin(), kSkippedDestinations.end()));

// The binary search relies on the static_assert above; an entry added out of order fails to
// compile.
bool IsSkippedDestination(std::string_view word) {
  return std::binary_search(kSkippedDestinations.begin(), kSkippedDestinations.end(), word);
}

// Character state saved on "{" and restored on "}", so formatting and skipping end with their
// group.
struct TGroupState {
  bool Bold = false;
  int HalfPoints = kDefaultHalfPoints;
  int UnicodeSkip = 1; // characters after "\uN" that stand in for it
  bool Skip = false;   // inside a destination that is not body text
};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

class TRtfReader {
public:
  explicit TRtfReader(std::string_view bytes) : in_(bytes) {}

  // Leading whitespace is allowed, then the bytes must begin with "{\rtf". Reading stops when that
  // outermost group closes, and any bytes after it are ignored.
  Result<TReportDocument> Read() {
    size_t start = 0;
    while (start < in_.size() && (in_[start] == ' ' || in_[start] == '\t' || in_[start] == '\r' || in_[start] == '\n'))
      ++start;
    if (in_.substr(start, 5) != "{\\rtf")
      return Result<TReportDocument>::Failure("The file is not a rich text file.");
    pos_ = start;
    while (pos_ < in_.size()) {
      const char c = in_[pos_++];
      if (c == '{') {
        if (stack_.size() >= kMaxGroupDepth)
          return Result<TReportDocument>::Failure("The rich text file nests its groups too deeply.");
        // pendingSkip_ is reset at each group boundary, so fallback characters do not reach across
        // "{" or "}".
        stack_.push_back(state_);
        pendingSkip_ = 0;
      } else if (c == '}') {
        if (stack_.empty())
          break; // defensive: the outermost group has closed below
        state_ = stack_.back();
        stack_.pop_back();
        pendingSkip_ = 0;
        // Closing the outermost group ends the document and flushes a last paragraph that has text
        // but no "\par".
        if (stack_.empty()) {
          FinishDocument();
          return std::move(doc_);
        }
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n') {
        // line ends of the file carry no meaning
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        // other control bytes are not text
      } else if (pendingSkip_ == 0 && highSurrogate_ == 0 && !state_.Skip && static_cast<unsigned char>(c) < 0x80) {
        // A run of plain text goes in whole.
        size_t end = pos_;
        // The fast path copies plain ASCII up to the next special or non-ASCII byte. It is taken
        // only when no fallback characters are pending, no surrogate is waiting and the group is
        // not skipped, because each of these needs the byte-by-byte handling in Byte().
        while (end < in_.size() && static_cast<unsigned char>(in_[end]) >= 0x20 &&
               static_cast<unsigned char>(in_[end]) < 0x80 && in_[end] != '\\' && in_[end] != '{' && in_[end] != '}')
          ++end;
        StartText();
        text_ += c;
        text_.append(in_.substr(pos_, end - pos_));
        pos_ = end;
      } else {
        Byte(static_cast<unsigned char>(c));
      }
    }
    // Running out of bytes before the outermost "}" counts as a truncated file.
    return Result<TReportDocument>::Failure("The rich text file is incomplete: a group is not closed.");
  }

private:
  // A character of the code page, read as a byte.
  void Byte(unsigned char byte) {
    if (ConsumedAsFallback())
      return;
    FlushSurrogate();
    if (state_.Skip)
      return;
    StartText();
    // Bytes from 0x80 up are Windows-1252 characters converted to UTF-8; lower bytes, such as tabs
    // from "\tab" and control bytes from "\'hh", are kept as they are.
    if (byte < 0x80)
      text_ += static_cast<char>(byte);
    else
      files::AppendCp1252AsUtf8(text_, std::string_view(reinterpret_cast<const char*>(&byte), 1));
  }

  void CodePoint(char32_t cp) {
    if (state_.Skip)
      return;
    StartText();
    AppendUtf8(text_, cp);
  }

  // The characters after "\uN" stand in for it in readers without Unicode: they are dropped.
  bool ConsumedAsFallback() {
    if (pendingSkip_ <= 0)
      return false;
    --pendingSkip_;
    return true;
  }

  // A paragraph takes the style in force at its first character; \b or \fs changes later in the
  // paragraph do not alter it.
  void StartText() {
    if (!started_) {
      started_ = true;
      paragraphStyle_ = state_;
    }
  }

  void EndParagraph() {
    FlushSurrogate();
    if (state_.Skip)
      return;
    // An empty paragraph, as from "\par\par", takes the current style. Paragraphs ended inside a
    // skipped destination are dropped. Sizes halve: \fs20 gives 10 point, and \fs1 gives max(1, 0)
    // = 1.
    const TGroupState& style = started_ ? paragraphStyle_ : state_;
    doc_.Paragraphs.push_back({std::move(text_), style.Bold, std::max(1, style.HalfPoints / 2)});
    text_.clear();
    started_ = false;
  }

  void FinishDocument() {
    FlushSurrogate();
    // Only a paragraph that has text is added here, so the writer's final "\par" before "}" adds
    // no empty paragraph at the end.
    if (!text_.empty())
      EndParagraph();
  }

  // A high surrogate not followed by its low half becomes the replacement character.
  void FlushSurrogate() {
    if (highSurrogate_ == 0)
      return;
    highSurrogate_ = 0;
    CodePoint(0xFFFD);
  }

  void Unicode(long long value) {
    auto unit = static_cast<char32_t>(value < 0 ? value + 0x10000 : value) & 0xFFFF;
    // A low surrogate completes a waiting high one: 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10)
    // + 0x200 = U+1F600. A low surrogate on its own becomes U+FFFD.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (highSurrogate_ != 0) {
        const char32_t cp = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (unit - 0xDC00);
        highSurrogate_ = 0;
        CodePoint(cp);
      } else {
        CodePoint(0xFFFD);
      }
    } else {
      FlushSurrogate();
      if (unit >= 0xD800 && unit <= 0xDBFF)
        highSurrogate_ = unit;
      else
        CodePoint(unit);
    }
    pendingSkip_ = state_.UnicodeSkip;
  }

  void ControlSequence() {
    if (pos_ >= in_.size())
      return;
    const char c = in_[pos_];
    if (!IsLetter(c)) {
      ++pos_;
      ControlSymbol(c);
      return;
    }
    const size_t wordStart = pos_;
    // Control words are cut at 32 letters; any letters beyond that stay in the input and are read
    // as text.
    while (pos_ < in_.size() && IsLetter(in_[pos_]) && pos_ - wordStart < 32)
      ++pos_;
    const std::string_view word = in_.substr(wordStart, pos_ - wordStart);
    bool hasParameter = false;
    bool negative = false;
    long long parameter = 0;
    // A '-' counts as a sign only when a digit follows; otherwise it stays in the input.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && IsDigit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    while (pos_ < in_.size() && IsDigit(in_[pos_])) {
      hasParameter = true;
      // The cap at 10^9 keeps long digit runs from overflowing; larger parameters read as 10^9.
      parameter = std::min<long long>(parameter * 10 + (in_[pos_] - '0'), 1'000'000'000LL);
      ++pos_;
    }
    if (negative)
      parameter = -parameter;
    if (pos_ < in_.size() && in_[pos_] == ' ')
      ++pos_; // the delimiter belongs to the control word
    ControlWord(word, hasParameter, parameter);
  }

  void ControlSymbol(char c) {
    switch (c) {
    case '\\':
    case '{':
    case '}':
      Byte(static_cast<unsigned char>(c));
      break;
    case '\'': {
      // A "\'" needs two hex digits. If either is missing or invalid, only the quote is consumed
      // and the bytes that follow are read as ordinary input.
      const int high = pos_ < in_.size() ? HexValue(in_[pos_]) : -1;
      const int low = pos_ + 1 < in_.size() ? HexValue(in_[pos_ + 1]) : -1;
      if (high < 0 || low < 0)
        break; // a broken escape stands for nothing
      pos_ += 2;
      Byte(static_cast<unsigned char>(high * 16 + low));
      break;
    }
    case '*':
      state_.Skip = true; // an optional destination: none of them carries body text
      break;
    case '~':
      if (!ConsumedAsFallback())
        CodePoint(0xA0);
      break;
    case '_':
      if (!ConsumedAsFallback())
        CodePoint(0x2011);
      break;
    // A backslash before a raw line end is a paragraph break.
    case '\r':
    case '\n':
      EndParagraph();
      break;
    default:
      ConsumedAsFallback(); // "\-", "\|", "\:" and unknown symbols carry no text
      break;
    }
  }

  void ControlWord(std::string_view word, bool hasParameter, long long parameter) {
    // The skip is capped at the bytes left, so an oversized length carries the read to the end of
    // the input, which then reports an unclosed group.
    if (word == "bin") {
      // Raw binary data of the given length follows.
      const auto length = static_cast<size_t>(std::clamp<long long>(parameter, 0, 1'000'000'000LL));
      pos_ += std::min(length, in_.size() - pos_);
      return;
    }
    if (word == "u") {
      Unicode(parameter);
      return;
    }
    // Any other control word that stands where a fallback character is expected is dropped as that
    // character, formatting words included.
    if (ConsumedAsFallback())
      return;
    if (word == "par" || word == "line") {
      EndParagraph();
    } else if (word == "tab") {
      Byte('\t');
    } else if (word == "b") {
      // \b and \b1 turn bold on; \b0 turns it off.
      state_.Bold = !hasParameter || parameter != 0;
    } else if (word == "fs") {
      // \fs without a positive parameter leaves the size as it is; larger sizes are capped at 3276
      // half points.
      if (hasParameter && parameter > 0)
        state_.HalfPoints = static_cast<int>(std::min<long long>(parameter, 3276));
    } else if (word == "plain") {
      state_.Bold = false;
      state_.HalfPoints = kDefaultHalfPoints;
    } else if (word == "uc") {
      state_.UnicodeSkip = static_cast<int>(std::clamp<long long>(parameter, 0, 16));
    } else if (word == "emdash") {
      CodePoint(0x2014);
    } else if (word == "endash") {
      CodePoint(0x2013);
    } else if (word == "bullet") {
      CodePoint(0x2022);
    } else if (word == "lquote") {
      CodePoint(0x2018);
    } else if (word == "rquote") {
      CodePoint(0x2019);
    } else if (word == "ldblquote") {
      CodePoint(0x201C);
    } else if (word == "rdblquote") {
      CodePoint(0x201D);
    } else if (IsSkippedDestination(word)) {
      state_.Skip = true;
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<TGroupState> stack_;
  TGroupState state_;
  TGroupState paragraphStyle_; // the style at the paragraph's first character
  // True once text or a style has begun the current paragraph; paragraphStyle_ is valid only while
  // it is set.
  bool started_ = false;
  std::string text_;
  int pendingSkip_ = 0;
  // A high UTF-16 unit waiting for its low half; 0 when none is waiting.
  char32_t highSurrogate_ = 0;
  TReportDocument doc_;
};

} // namespace

// Each call reads with a fresh reader, so no state carries over between files.
Result<TReportDocument> ReadRtf(std::string_view bytes) {
  return TRtfReader(bytes).Read();
}

// ---- the text writer and saving ----

std::string WriteText(const TReportDocument& doc) {
  std::string out;
  size_t textBytes = 0;
  for (const auto& p : doc.Paragraphs)
    textBytes += p.Text.size();
  // The reserve counts one byte per UTF-8 byte plus CR LF; the code-page text may come out
  // shorter.
  out.reserve(textBytes + 2 * doc.Paragraphs.size());
  for (const auto& p : doc.Paragraphs) {
    // The text form drops bold and size and keeps only each paragraph's characters in the code
    // page.
    files::AppendUtf8AsCp1252(out, p.Text);
    out += "\r\n";
  }
  return out;
}

namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

} // namespace

TReportTarget ReportFormatForPath(const std::filesystem::path& path, TReportFormat filterChosen) {
  // A path with no file-name part is returned as it is with the chosen form, and no extension is
  // added.
  if (!path.has_filename())
    return {path, filterChosen};
  // Example: "Report.RTF" lowers to ".rtf" and is saved as rich text even when the text filter was
  // chosen.
  const std::string extension = LowerAscii(path.extension().string());
  if (extension == ".rtf")
    return {path, TReportFormat::RichText};
  if (extension == ".txt")
    return {path, TReportFormat::Text};
  std::filesystem::path withExtension = path;
  // Any other extension is kept and the filter's is appended: "data.csv" with rich text chosen
  // becomes "data.csv.rtf".
  withExtension += filterChosen == TReportFormat::RichText ? ".rtf" : ".txt";
  return {withExtension, filterChosen};
}

Status SaveReport(const TReportDocument& doc, const std::filesystem::path& path, TReportFormat format) {
  // The chosen form is rendered in memory first and written in a single call.
  return files::WriteFileAtomically(path, format == TReportFormat::RichText ? WriteRtf(doc) : WriteText(doc));
}

} // namespace zelk::roi
