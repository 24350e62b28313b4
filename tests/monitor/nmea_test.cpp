// The weather station's sentences: buffer, checksums, GPGGA and WIMDA, the panel and capture texts.
#include <cstdio>

#include <gtest/gtest.h>

#include "monitor/met_station.h"
#include "monitor/nmea.h"

namespace {

using namespace zelk::monitor;

// The example GPGGA sentence, checksum included. Later tests reuse its fields: UTC 123519,
// latitude 4807.038 N, longitude 01131.000 E, quality 1, 08 satellites, HDOP 0.9 and altitude
// 545.4 M.
constexpr char kGpgga[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// The WIMDA fields are, in order: inches of mercury, I, bars, B, air temperature, C, an empty
// field, C, humidity, an empty field, dew point, C, true direction, T, magnetic direction, M,
// knots, N, m/s, M. The empty fields test that values are read by comma position.
constexpr char kWimda[] = "$WIMDA,29.7544,I,1.0076,B,35.5,C,,C,42.1,,20.6,C,116.4,T,107.7,M,1.2,N,0.6,M*25\r\n";

// Wraps a body as "$" + body + "*" + two upper-case hex digits of NmeaChecksum + CRLF. Tests can
// then change fields without working out checksums by hand. The 4-byte buffer holds the two digits
// and the terminator.
std::string Sentence(const std::string& body) {
  char sum[4];
  std::snprintf(sum, sizeof sum, "%02X", NmeaChecksum(body));
  return "$" + body + "*" + sum + "\r\n";
}

// The UTC text is split two digits at a time: "123519" gives 12, 35 and 19. The longitude is kept
// as a number, so the leading zero of "01131.000" is dropped and the value is 1131.
TEST(Nmea, GpggaExampleGivesPositionAndPanelTexts) {
  TMetReceiver receiver;
  const TMetUpdate update = receiver.Receive(kGpgga);
  ASSERT_EQ(update.Positions, 1);
  const TMetReadings& r = receiver.Readings();
  EXPECT_EQ(r.UtcText, "123519");
  EXPECT_EQ(r.UtcHours, 12);
  EXPECT_EQ(r.UtcMinutes, 35);
  EXPECT_EQ(r.UtcSeconds, 19);
  EXPECT_DOUBLE_EQ(r.Latitude, 4807.038);
  EXPECT_DOUBLE_EQ(r.Longitude, 1131.0);
  const TMetPanelView v = MetPanelView(r);
  EXPECT_EQ(v.Utc, "12:35:19");
  EXPECT_EQ(v.Latitude, "4807.038 N");
  EXPECT_EQ(v.Longitude, "1131 E");
  EXPECT_EQ(v.Quality, "1");
  EXPECT_EQ(v.Satellites, "8");
  EXPECT_EQ(v.Hdop, "0.9");
  EXPECT_EQ(v.Altitude, "545.4 meters");
  // The raw text is everything between "GPGGA," and the "*", trailing empty fields included.
  EXPECT_EQ(receiver.RawGpsData(), "123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  // No leading zeros on the panel.
  receiver.Receive(Sentence("GPGGA,010203.50,0001.5,S,00002.25,W,2,12,1.5,-3.5,M,,M,,"));
  // "010203.50" gives 1:2:3, with the fraction not shown. "0001.5" gives 1.5, and the altitude
  // keeps its minus sign.
  const TMetPanelView w = MetPanelView(receiver.Readings());
  EXPECT_EQ(w.Utc, "1:2:3");
  EXPECT_EQ(w.Latitude, "1.5 S");
  EXPECT_EQ(w.Longitude, "2.25 W");
  EXPECT_EQ(w.Altitude, "-3.5 meters");
}

// Each value comes from a fixed comma position, so the empty seventh and tenth fields must not
// shift the values after them.
TEST(Nmea, WimdaValuesAreReadByFieldPosition) {
  TMetReceiver receiver;
  ASSERT_EQ(receiver.Receive(kWimda).Weather, 1);
  const TMetReadings& r = receiver.Readings();
  EXPECT_DOUBLE_EQ(r.PressureInHg, 29.7544);
  EXPECT_DOUBLE_EQ(r.PressureBar, 1.0076);
  EXPECT_DOUBLE_EQ(r.AirTemperature, 35.5);
  EXPECT_DOUBLE_EQ(r.RelativeHumidity, 42.1);
  EXPECT_DOUBLE_EQ(r.DewPoint, 20.6);
  EXPECT_DOUBLE_EQ(r.WindDirectionTrue, 116.4);
  EXPECT_DOUBLE_EQ(r.WindDirectionMagnetic, 107.7);
  EXPECT_DOUBLE_EQ(r.WindSpeedKnots, 1.2);
  EXPECT_DOUBLE_EQ(r.WindSpeedMs, 0.6);
  const TMetPanelView v = MetPanelView(r);
  EXPECT_EQ(v.BarometerText, "29.7544 In. Hg");
  EXPECT_EQ(v.HumidityText, "42.1 %");
  EXPECT_EQ(v.CompassCaption, "0.6 m/s");
  EXPECT_DOUBLE_EQ(v.CompassTrue, 116.4);
  EXPECT_DOUBLE_EQ(v.CompassMagnetic, 107.7);
  // Designated initializers switch on bars and knots. The barometer text then takes the bar field
  // and the compass caption the knots field.
  const TMetPanelView bars = MetPanelView(r, {.PressureInBars = true, .WindInKnots = true});
  EXPECT_EQ(bars.BarometerText, "1.0076 Bar");
  EXPECT_EQ(bars.CompassCaption, "1.2 Knots");
}

// The reading keeps 0.98, but the bars view raises both the dial value and its text to 1.
TEST(Nmea, PressureInBarsBelowOneShowsOne) {
  TMetReceiver receiver;
  receiver.Receive(Sentence("WIMDA,28.94,I,0.98,B,10,C,,C,50,,0,C,0,T,0,M,0,N,0,M"));
  EXPECT_DOUBLE_EQ(receiver.Readings().PressureBar, 0.98); // the reading keeps the value
  const TMetPanelView v = MetPanelView(receiver.Readings(), {.PressureInBars = true});
  EXPECT_DOUBLE_EQ(v.Barometer, 1);
  EXPECT_EQ(v.BarometerText, "1 Bar");
}

// Each field is read as follows: "12x" gives hours 12 and zero minutes and seconds; "abc",
// "4.5.6", "one" and the out-of-range "1e999" give 0; negative satellites give 0; empty
// hemispheres give "?". An empty bar field gives 1, and fields missing from the short WIMDA give
// 0.
TEST(Nmea, UnreadableFieldsGiveZeroUnknownOrOneBar) {
  TMetReceiver receiver;
  receiver.Receive(kGpgga);
  receiver.Receive(kWimda);
  // Every field empty or unreadable: the previous values do not survive.
  receiver.Receive(Sentence("GPGGA,12x,abc,,4.5.6,,one,-3,,1e999"));
  receiver.Receive(Sentence("WIMDA,x,I,,B"));
  const TMetReadings& r = receiver.Readings();
  EXPECT_EQ(r.UtcText, "12x");
  EXPECT_EQ(r.UtcHours, 12);
  EXPECT_EQ(r.UtcMinutes, 0);
  EXPECT_EQ(r.UtcSeconds, 0);
  EXPECT_EQ(r.Latitude, 0);
  EXPECT_EQ(r.NorthSouth, "?");
  EXPECT_EQ(r.Longitude, 0);
  EXPECT_EQ(r.EastWest, "?");
  EXPECT_EQ(r.FixQuality, 0);
  EXPECT_EQ(r.Satellites, 0);
  EXPECT_EQ(r.Hdop, 0);
  EXPECT_EQ(r.Altitude, 0);
  EXPECT_EQ(r.PressureInHg, 0);
  EXPECT_EQ(r.PressureBar, 1);
  EXPECT_EQ(r.AirTemperature, 0);
  EXPECT_EQ(r.WindSpeedMs, 0);
  // Default readings give the same fallbacks in capture order: index 0 (UTC) and index 2
  // (north/south) are "?", index 10 (bars) is "1" and index 17 (m/s) is "0".
  const auto fresh = MetCaptureTexts(TMetReadings{});
  EXPECT_EQ(fresh[0], "?");
  EXPECT_EQ(fresh[2], "?");
  EXPECT_EQ(fresh[10], "1");
  EXPECT_EQ(fresh[17], "0");
}

TEST(Nmea, CaptureHoldsEighteenTextsInFileOrder) {
  TMetReceiver receiver;
  // Both sentences arrive in a single Receive call, so one piece may carry several sentences.
  receiver.Receive(std::string(kGpgga) + kWimda);
  const auto texts = MetCaptureTexts(receiver.Readings());
  // The order is nine position texts (UTC, latitude, N/S, longitude, E/W, quality, satellites,
  // HDOP, altitude) and then nine weather texts, so index 11 is air temperature.
  const zelk::usf::TMetCaptureTexts expected = {"123519", "4807.038", "N",     "1131",  "E",     "1",
                                                "8",      "0.9",      "545.4", "29.7544", "1.0076", "35.5",
                                                "42.1",   "20.6",     "116.4", "107.7", "1.2",   "0.6"};
  EXPECT_EQ(texts, expected);
  TMetReadings end = receiver.Readings();
  end.AirTemperature = -2.25;
  // MetWeatherBlocks builds one block from the start readings and one from the end readings, and
  // -2.25 is written without padding.
  const auto blocks = MetWeatherBlocks(receiver.Readings(), end);
  EXPECT_EQ(blocks.Start[11], "35.5");
  EXPECT_EQ(blocks.End[11], "-2.25");
  // The monitoring cycle: start, end, and the next acquisition starting where this one ended.
  TMetCaptures captures;
  CaptureAtStart(captures, receiver.Readings());
  CaptureAtEnd(captures, end);
  EXPECT_EQ(WeatherBlocks(captures).Start, texts);
  EXPECT_EQ(WeatherBlocks(captures).End[11], "-2.25");
  // CarryEndToStart copies the end block into the start block, so the next acquisition begins from
  // the last readings.
  CarryEndToStart(captures);
  EXPECT_EQ(WeatherBlocks(captures).Start[11], "-2.25");
}

// Three sentences and leading noise are cut into three pieces at every point a and every seventh
// point b ≥ a. The "noise" line has no "$", so it must count neither as a bad checksum nor as
// broken.
TEST(NmeaBuffer, EverySplitOfTheStreamGivesTheSameSentences) {
  const std::string stream = std::string("noise\r\n") + kGpgga + kWimda + kGpgga;
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    // Stepping b by 7 keeps the number of splits to about a seventh of all pairs.
    for (std::size_t b = a; b <= stream.size(); b += 7) {
      TMetReceiver receiver;
      TMetUpdate total;
      for (const auto& piece : {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}) {
        const TMetUpdate u = receiver.Receive(piece);
        total.Positions += u.Positions;
        total.Weather += u.Weather;
      }
      ASSERT_EQ(total.Positions, 2) << "split at " << a << ", " << b;
      ASSERT_EQ(total.Weather, 1) << "split at " << a << ", " << b;
      ASSERT_EQ(receiver.Buffer().BadChecksums() + receiver.Buffer().Broken(), 0);
    }
  }
}

// Each broken WIMDA sits between good GPGGAs, followed by an unknown GPXXX with a valid checksum.
// All three positions must still be read, no weather reading may be taken, and the pressure must
// stay 0.
TEST(NmeaBuffer, FaultsLoseOnlyTheSentenceTheyBreak) {
  struct Case {
    const char* what;
    std::string broken;
    long long badChecksums, brokenCount;
  };
  const std::string wimdaBody = "WIMDA,29.7544,I,1.0076,B,35.5,C,,C,42.1,,20.6,C,116.4,T,107.7,M,1.2,N,0.6,M";
  // Several cases count as bad checksums: wrong digits, digits that no longer match the changed
  // field (index 6 is the first digit of 29.7544), or a "*" with no digits. Without a "$" the text
  // is skipped uncounted. A sentence ended by the next "$" before any "*" counts as broken.
  const Case cases[] = {
      {"checksum disagrees", "$" + wimdaBody + "*26\r\n", 1, 0},
      {"altered field", "$" + std::string(wimdaBody).replace(6, 1, "3") + "*25\r\n", 1, 0},
      {"no checksum digits", "$" + wimdaBody + "*\r\n", 1, 0},
      {"no dollar", wimdaBody + "*25\r\n", 0, 0},
      {"no star, cut by the next sentence", "$" + wimdaBody + "\r\n", 0, 1},
      {"cut short", "$" + wimdaBody.substr(0, 20), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMetReceiver receiver;
    const TMetUpdate u = receiver.Receive(std::string(kGpgga) + c.broken + kGpgga + Sentence("GPXXX,1,2") + kGpgga);
    EXPECT_EQ(u.Positions, 3);
    EXPECT_EQ(u.Weather, 0);
    EXPECT_EQ(receiver.Buffer().BadChecksums(), c.badChecksums);
    EXPECT_EQ(receiver.Buffer().Broken(), c.brokenCount);
    EXPECT_DOUBLE_EQ(receiver.Readings().PressureInHg, 0);
  }
  // Lower-case checksum digits agree too.
  const std::string body = "GPGGA,000008,,,,,0,00,,,";
  char sum[4];
  // The ASSERT makes sure this body's checksum really has a hex letter, so the lower-case path is
  // exercised.
  std::snprintf(sum, sizeof sum, "%02x", NmeaChecksum(body));
  ASSERT_NE(std::string(sum).find_first_of("abcdef"), std::string::npos);
  TMetReceiver receiver;
  EXPECT_EQ(receiver.Receive("$" + body + "*" + sum + "\r\n").Positions, 1);
}

// With no "$" in the input, only the last kMaxPendingBytes are kept, and the comparison checks
// that it is the tail that survives.
TEST(NmeaBuffer, TextWithoutDollarKeepsAtMostFourKibibytes) {
  TMetReceiver receiver;
  std::string noise;
  for (int i = 0; i < 10000; ++i)
    noise.push_back(static_cast<char>('A' + i % 26));
  receiver.Receive(noise);
  ASSERT_EQ(receiver.Buffer().Pending().size(), kMaxPendingBytes);
  EXPECT_EQ(receiver.Buffer().Pending(), noise.substr(noise.size() - kMaxPendingBytes));
  // A sentence start without its end is bounded too.
  receiver.Receive("$GPGGA," + noise);
  EXPECT_LE(receiver.Buffer().Pending().size(), kMaxPendingBytes);
  EXPECT_EQ(receiver.Receive(kGpgga).Positions, 1);
  // Many sentences in one piece are all read, whatever the bound.
  std::string burst;
  for (int i = 0; i < 200; ++i)
    burst += kWimda;
  // The 200 sentences together run far past the bound, yet every one is counted. The bound limits
  // only what stays pending after a call.
  EXPECT_EQ(receiver.Receive(burst).Weather, 200);
}

// Open always fails, records the baud rate it was asked for, and puts the device path in its
// error. The other members do nothing.
struct FailingLink final : zelk::platform::SerialLink {
  zelk::Status Open(const std::string& device, int baud) override {
    openedAt = baud;
    return zelk::Status::Failure("cannot open " + device);
  }
  void Close() override {}
  bool IsOpen() const override { return false; }
  std::string Device() const override { return {}; }
  zelk::Status SetBaudRate(int) override { return zelk::Status::Success(); }
  zelk::Status Write(std::string_view) override { return zelk::Status::Success(); }
  std::size_t BytesAvailable() override { return 0; }
  std::string Read(std::size_t) override { return {}; }
  void DiscardInput() override {}
  int openedAt = 0;
};

TEST(MetStationPort, PortNumberAndOpenFailuresAreReported) {
  // Only "COM" followed by a positive whole number is taken: an empty number, zero, another prefix
  // and trailing letters all give nullopt.
  EXPECT_EQ(MetStationPortNumber("COM5"), 5);
  EXPECT_EQ(MetStationPortNumber("COM12"), 12);
  EXPECT_EQ(MetStationPortNumber("COM"), std::nullopt);
  EXPECT_EQ(MetStationPortNumber("COM0"), std::nullopt);
  EXPECT_EQ(MetStationPortNumber("LPT1"), std::nullopt);
  EXPECT_EQ(MetStationPortNumber("COM1x"), std::nullopt);
  FailingLink link;
  // The automatic open asks for 4800 baud and reports a fixed message. Opening by hand names the
  // port and appends the link's own error text.
  const auto automatic = OpenMetStationPort(link, "COM5", "/dev/ttyX", true);
  EXPECT_FALSE(automatic);
  EXPECT_EQ(link.openedAt, 4800);
  EXPECT_EQ(automatic.Message, "Unable to automatically open Meterological Station. Please open manually.");
  const auto byHand = OpenMetStationPort(link, "COM5", "/dev/ttyX", false);
  EXPECT_FALSE(byHand);
  EXPECT_EQ(byHand.Message, "Unable to open Meterological Station on COM5: cannot open /dev/ttyX");
  EXPECT_EQ(MetPortMenuCaption(true), "Close COM Port to Met Station");
  EXPECT_EQ(MetPortMenuCaption(false), "Open COM Port to Met Station");
}

} // namespace
