#pragma once
// The weather station's serial sentences: the receive buffer that cuts NMEA 0183 sentences out of bytes
// arriving in arbitrary pieces, their checksums, the GPGGA (position) and WIMDA (weather) readers, and the
// texts made from the readings (panel lines, gauges, the eighteen texts of a spectrum file's capture).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/usf/usf_file.h"

namespace zelk::monitor {

// The last values read from the sentences. A field that cannot be read gives 0, "?" for the texts and
// 1 for the pressure in bars.
struct TMetReadings {
  // GPGGA
  std::string UtcText = "?"; // the UTC field as sent, "hhmmss[.ss]"
  int UtcHours = 0;
  int UtcMinutes = 0;
  int UtcSeconds = 0;
  double Latitude = 0; // ddmm.mmmm as sent
  std::string NorthSouth = "?";
  double Longitude = 0; // dddmm.mmmm as sent
  std::string EastWest = "?";
  int FixQuality = 0;
  int Satellites = 0;
  double Hdop = 0;
  double Altitude = 0; // m
  // WIMDA
  double PressureInHg = 0;
  double PressureBar = 1;
  double AirTemperature = 0;   // deg C
  double RelativeHumidity = 0; // %
  double DewPoint = 0;         // deg C
  double WindDirectionTrue = 0;     // degrees
  double WindDirectionMagnetic = 0; // degrees
  double WindSpeedKnots = 0;
  double WindSpeedMs = 0;
};

// At most this much text is kept while no sentence can be completed (no "$", or a sentence without its
// end); older text goes first.
inline constexpr std::size_t kMaxPendingBytes = 4096;

// XOR of the bytes between "$" and "*".
std::uint8_t NmeaChecksum(std::string_view body);

// Cuts sentences out of the received text. A sentence runs from "$" to "*" and the two hexadecimal
// checksum digits after it; only sentences whose checksum agrees come out. A sentence cut short by the
// next "$" is dropped, and so is text outside sentences.
class TSentenceBuffer {
public:
  void Append(std::string_view bytes);
  // The next complete sentence with an agreeing checksum: the text between "$" and "*" (name, comma,
  // fields). Nothing when the buffer holds no further complete sentence.
  std::optional<std::string> Next();
  // Text received and not yet worked off (the raw-data box shows it while it holds no "$").
  const std::string& Pending() const { return buffer_; }
  // Sentences dropped for a disagreeing or missing checksum, and sentences cut short by a "$".
  long long BadChecksums() const { return badChecksums_; }
  long long Broken() const { return broken_; }

private:
  std::string buffer_;
  long long badChecksums_ = 0;
  long long broken_ = 0;
};

enum class TSentenceKind { Position, Weather, Other };

// Reads one sentence body (between "$" and "*") into the readings: "GPGGA" sets the nine position fields,
// "WIMDA" the nine weather values, any other name changes nothing. rawText receives the fields after
// the name and its comma of a GPGGA or WIMDA sentence (the "Raw GPS Data" / "Raw Meterological Data" box).
TSentenceKind ApplySentence(std::string_view body, TMetReadings& readings, std::string* rawText = nullptr);

// GPGGA fields 1..9 (fields: the text after "GPGGA,").
void ReadGpgga(std::string_view fields, TMetReadings& readings);
// WIMDA values by field position 1, 3, 5, 9, 11, 13, 15, 17 and 19 (fields: the text after "WIMDA,"):
// pressure in Hg and in bars, air temperature, relative humidity, dew point, wind direction true and
// magnetic, wind speed in knots and in m/s.
void ReadWimda(std::string_view fields, TMetReadings& readings);

// The receiver of the met-station port: the buffer plus the readings, fed with whatever the port delivers.
struct TMetUpdate {
  int Positions = 0; // GPGGA sentences read
  int Weather = 0;   // WIMDA sentences read
  bool Any() const { return Positions + Weather > 0; }
};
class TMetReceiver {
public:
  TMetUpdate Receive(std::string_view bytes);
  const TMetReadings& Readings() const { return readings_; }
  const std::string& RawGpsData() const { return rawGps_; }
  const std::string& RawMetData() const { return rawMet_; }
  const TSentenceBuffer& Buffer() const { return buffer_; }

private:
  TSentenceBuffer buffer_;
  TMetReadings readings_;
  std::string rawGps_;
  std::string rawMet_;
};

// ---- texts ----

// Display options of the weather panel (both off by default, no control on the panel).
struct TMetPanelOptions {
  bool PressureInBars = false;
  bool WindInKnots = false;
};

// What the position and weather panel shows.
struct TMetPanelView {
  std::string Utc;       // "12:35:19": hours:minutes:seconds without leading zeros
  std::string Latitude;  // "4807.038 N"
  std::string Longitude; // "1131 E"
  std::string Quality;
  std::string Satellites;
  std::string Hdop;
  std::string Altitude; // "545.4 meters"
  double Barometer = 0; // in Hg, or bars (at least 1) with the bar option
  std::string BarometerText; // "29.7544 In. Hg" / "1.0076 Bar"
  double Humidity = 0;
  std::string HumidityText; // "42.1 %"
  double CompassTrue = 0;     // main needle, degrees
  double CompassMagnetic = 0; // second needle, degrees
  std::string CompassCaption; // "0.6 m/s" / "1.2 Knots"
};
TMetPanelView MetPanelView(const TMetReadings& readings, const TMetPanelOptions& options = {});

// The eighteen texts of a capture in file order (UTC text, latitude, north/south, longitude, east/west,
// fix quality, satellites, HDOP, altitude, pressure in Hg, pressure in bars, air temperature, relative
// humidity, dew point, wind direction true and magnetic, wind speed in knots and m/s), numbers in the
// shortest form.
usf::TMetCaptureTexts MetCaptureTexts(const TMetReadings& readings);
// The start and end blocks of a spectrum file from the captures at the start and end of an acquisition.
usf::TWeatherBlocks MetWeatherBlocks(const TMetReadings& start, const TMetReadings& end);

} // namespace zelk::monitor
