/*
 * Turns the weather station's byte stream into readings and display texts. TSentenceBuffer
 * collects received bytes and hands out one checksum-verified sentence body at a time.
 * ApplySentence picks ReadGpgga or ReadWimda by the body's five-letter name, and that reader
 * overwrites fields of a TMetReadings. TMetReceiver joins the buffer and the readings, keeping the
 * readings and the last raw field text of each kind across calls. MetPanelView and MetCaptureTexts
 * format a readings snapshot for the panel and for a spectrum file's capture blocks.
 */
#include "monitor/nmea.h"

#include <algorithm>

#include "files/number_format.h"

namespace zelk::monitor {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for anything else, so that the
// caller can reject a malformed checksum.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// Field `index` (0 = the first after the name's comma) of a comma-separated list; empty past the end.
std::string_view FieldAt(std::string_view fields, int index) {
  // For index 2 of "a,b,c,d" the loop skips two commas and start lands on "c"; running out of
  // commas first gives an empty view.
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t comma = fields.find(',', start);
    if (comma == std::string_view::npos)
      return {};
    start = comma + 1;
  }
  const std::size_t end = fields.find(',', start);
  return fields.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

double RealOrZero(std::string_view text) {
  return files::ParseReal(text).value_or(0.0);
}

// A negative value, or one above one million, counts as unreadable and gives 0, which also keeps
// the cast to int in range.
int IntegerOrZero(std::string_view text) {
  const auto value = files::ParseInteger(text);
  return value && *value >= 0 && *value <= 1'000'000 ? static_cast<int>(*value) : 0;
}

std::string TextOrUnknown(std::string_view text) {
  return text.empty() ? std::string("?") : std::string(text);
}

// Two digits of the UTC field from position `at`; 0 when they are not both digits.
int TwoDigits(std::string_view utc, std::size_t at) {
  // The size check comes before any indexing, so a short UTC field such as "12" gives 0 for the
  // missing parts instead of reading past its end.
  if (utc.size() < at + 2 || utc[at] < '0' || utc[at] > '9' || utc[at + 1] < '0' || utc[at + 1] > '9')
    return 0;
  return (utc[at] - '0') * 10 + (utc[at + 1] - '0');
}

} // namespace

std::uint8_t NmeaChecksum(std::string_view body) {
  std::uint8_t sum = 0;
  for (const char c : body)
    sum ^= static_cast<std::uint8_t>(c);
  return sum;
}

void TSentenceBuffer::Append(std::string_view bytes) {
  buffer_.append(bytes);
}

// Loops until a good sentence is returned or no further progress is possible; each pass first
// discards everything before the next "$", including line endings left after the previous
// checksum.
std::optional<std::string> TSentenceBuffer::Next() {
  for (;;) {
    const std::size_t dollar = buffer_.find('$');
    if (dollar == std::string::npos)
      break;
    buffer_.erase(0, dollar);
    const std::size_t star = buffer_.find('*', 1);
    const std::size_t nextDollar = buffer_.find('$', 1);
    // A second "$" before this sentence's "*" means the sentence lost its end; for example
    // "$GPG$WIMDA,...*4F" drops "$GPG" and starts again at "$WIMDA".
    if (nextDollar != std::string::npos && (star == std::string::npos || nextDollar < star)) {
      // The sentence lost its end (a dropped "*", a line cut): only it is lost.
      buffer_.erase(0, nextDollar);
      ++broken_;
      continue;
    }
    // The "*" and both checksum digits must be present; with only "*4" buffered, the text waits
    // for the next Append.
    if (star == std::string::npos || buffer_.size() < star + 3)
      break; // its end or its checksum is still on the way
    const int high = HexDigit(buffer_[star + 1]);
    const int low = HexDigit(buffer_[star + 2]);
    if (high < 0 || low < 0) {
      // No checksum: dropped, and what follows the "*" is looked at again (it may start a sentence).
      buffer_.erase(0, star + 1);
      ++badChecksums_;
      continue;
    }
    const std::string_view body(buffer_.data() + 1, star - 1);
    // The digits "4F" give 4 * 16 + 15 = 79, which is compared with the XOR of the body bytes
    // between "$" and "*".
    const bool agrees = NmeaChecksum(body) == static_cast<std::uint8_t>(high * 16 + low);
    std::optional<std::string> sentence;
    if (agrees)
      sentence.emplace(body);
    // The sentence is removed through its checksum digits whether it agreed or not, so a bad
    // sentence is counted once and never examined again.
    buffer_.erase(0, star + 3);
    if (sentence)
      return sentence;
    ++badChecksums_;
  }
  // Reached only when no "$" remains or the last sentence is incomplete; keeping only the newest
  // kMaxPendingBytes bounds the buffer when a sentence never ends.
  if (buffer_.size() > kMaxPendingBytes)
    buffer_.erase(0, buffer_.size() - kMaxPendingBytes);
  return std::nullopt;
}

void ReadGpgga(std::string_view fields, TMetReadings& r) {
  const std::string_view utc = FieldAt(fields, 0);
  r.UtcText = TextOrUnknown(utc);
  r.UtcHours = TwoDigits(utc, 0);
  r.UtcMinutes = TwoDigits(utc, 2);
  r.UtcSeconds = TwoDigits(utc, 4);
  r.Latitude = RealOrZero(FieldAt(fields, 1));
  r.NorthSouth = TextOrUnknown(FieldAt(fields, 2));
  r.Longitude = RealOrZero(FieldAt(fields, 3));
  r.EastWest = TextOrUnknown(FieldAt(fields, 4));
  r.FixQuality = IntegerOrZero(FieldAt(fields, 5));
  r.Satellites = IntegerOrZero(FieldAt(fields, 6));
  r.Hdop = RealOrZero(FieldAt(fields, 7));
  r.Altitude = RealOrZero(FieldAt(fields, 8));
}

void ReadWimda(std::string_view fields, TMetReadings& r) {
  // Field positions 1, 3, 5, 9, 11, ... are indexes 0, 2, 4, 8, 10, ... after the name.
  r.PressureInHg = RealOrZero(FieldAt(fields, 0));
  // An unreadable pressure in bars defaults to 1, not 0, which matches the TMetReadings default.
  r.PressureBar = files::ParseReal(FieldAt(fields, 2)).value_or(1.0);
  r.AirTemperature = RealOrZero(FieldAt(fields, 4));
  r.RelativeHumidity = RealOrZero(FieldAt(fields, 8));
  r.DewPoint = RealOrZero(FieldAt(fields, 10));
  r.WindDirectionTrue = RealOrZero(FieldAt(fields, 12));
  r.WindDirectionMagnetic = RealOrZero(FieldAt(fields, 14));
  r.WindSpeedKnots = RealOrZero(FieldAt(fields, 16));
  r.WindSpeedMs = RealOrZero(FieldAt(fields, 18));
}

TSentenceKind ApplySentence(std::string_view body, TMetReadings& readings, std::string* rawText) {
  // The body must be a five-character name followed directly by a comma; anything else is ignored
  // and leaves the readings unchanged.
  if (body.size() < 6 || body[5] != ',')
    return TSentenceKind::Other;
  const std::string_view name = body.substr(0, 5);
  const std::string_view fields = body.substr(6);
  if (name == "GPGGA") {
    ReadGpgga(fields, readings);
    if (rawText)
      rawText->assign(fields);
    return TSentenceKind::Position;
  }
  if (name == "WIMDA") {
    ReadWimda(fields, readings);
    if (rawText)
      rawText->assign(fields);
    return TSentenceKind::Weather;
  }
  return TSentenceKind::Other;
}

TMetUpdate TMetReceiver::Receive(std::string_view bytes) {
  TMetUpdate update;
  buffer_.Append(bytes);
  // Drains every complete sentence in the buffer, so one call can apply several sentences. A later
  // sentence of the same kind overwrites the earlier one, and the counts tell how many of each
  // kind arrived.
  while (auto sentence = buffer_.Next()) {
    std::string raw;
    switch (ApplySentence(*sentence, readings_, &raw)) {
    case TSentenceKind::Position:
      rawGps_ = std::move(raw);
      ++update.Positions;
      break;
    case TSentenceKind::Weather:
      rawMet_ = std::move(raw);
      ++update.Weather;
      break;
    case TSentenceKind::Other:
      break;
    }
  }
  return update;
}

TMetPanelView MetPanelView(const TMetReadings& r, const TMetPanelOptions& options) {
  using files::FormatShortest;
  TMetPanelView v;
  // No zero padding is added, so 09:05:03 shows as "9:5:3".
  v.Utc = std::to_string(r.UtcHours) + ":" + std::to_string(r.UtcMinutes) + ":" + std::to_string(r.UtcSeconds);
  v.Latitude = FormatShortest(r.Latitude) + " " + r.NorthSouth;
  v.Longitude = FormatShortest(r.Longitude) + " " + r.EastWest;
  v.Quality = std::to_string(r.FixQuality);
  v.Satellites = std::to_string(r.Satellites);
  v.Hdop = FormatShortest(r.Hdop);
  v.Altitude = FormatShortest(r.Altitude) + " meters";
  if (options.PressureInBars) {
    // A pressure below 1 bar shows as 1, and so does an unreadable one.
    v.Barometer = std::max(r.PressureBar, 1.0); // the bar scale starts at 1
    v.BarometerText = FormatShortest(v.Barometer) + " Bar";
  } else {
    v.Barometer = r.PressureInHg;
    v.BarometerText = FormatShortest(v.Barometer) + " In. Hg";
  }
  v.Humidity = r.RelativeHumidity;
  v.HumidityText = FormatShortest(r.RelativeHumidity) + " %";
  v.CompassTrue = r.WindDirectionTrue;
  v.CompassMagnetic = r.WindDirectionMagnetic;
  v.CompassCaption = options.WindInKnots ? FormatShortest(r.WindSpeedKnots) + " Knots"
                                         : FormatShortest(r.WindSpeedMs) + " m/s";
  return v;
}

usf::TMetCaptureTexts MetCaptureTexts(const TMetReadings& r) {
  using files::FormatShortest;
  // Aggregate initialization fills the members of TMetCaptureTexts in declaration order, so this
  // list must keep that order.
  return {r.UtcText,
          FormatShortest(r.Latitude),
          r.NorthSouth,
          FormatShortest(r.Longitude),
          r.EastWest,
          std::to_string(r.FixQuality),
          std::to_string(r.Satellites),
          FormatShortest(r.Hdop),
          FormatShortest(r.Altitude),
          FormatShortest(r.PressureInHg),
          FormatShortest(r.PressureBar),
          FormatShortest(r.AirTemperature),
          FormatShortest(r.RelativeHumidity),
          FormatShortest(r.DewPoint),
          FormatShortest(r.WindDirectionTrue),
          FormatShortest(r.WindDirectionMagnetic),
          FormatShortest(r.WindSpeedKnots),
          FormatShortest(r.WindSpeedMs)};
}

usf::TWeatherBlocks MetWeatherBlocks(const TMetReadings& start, const TMetReadings& end) {
  return {MetCaptureTexts(start), MetCaptureTexts(end)};
}

} // namespace zelk::monitor
