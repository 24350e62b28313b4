#pragma once
// The weather station's serial port ("Met Station"): which port, opening it, and reading what it sent.
#include <optional>
#include <string>
#include <string_view>

#include "monitor/nmea.h"
#include "platform/result.h"
#include "platform/serial_link.h"

namespace zelk::monitor {

inline constexpr int kMetStationBaud = 4800;
inline constexpr char kMetStationPortKey[] = "LastMetStationPortNum";
inline constexpr char kDefaultMetStationPort[] = "COM1";
inline constexpr char kAutoOpenFailedMessage[] =
    "Unable to automatically open Meterological Station. Please open manually.";

// The menu entry's caption: the next action.
std::string MetPortMenuCaption(bool portOpen);

// The port number of a "COMn" setting (the digits after "COM"); nothing when there are none.
std::optional<int> MetStationPortNumber(std::string_view setting);

// Opens the met-station port (4800 baud, no flow control). A failure carries the operator's message:
// at start-up the fixed "please open manually" text, when opened by hand the port and the reason.
Status OpenMetStationPort(platform::SerialLink& link, const std::string& portName, const std::string& device,
                          bool automatic);

// The workstation's two captures of the readings, written as a spectrum file's start and end blocks.
struct TMetCaptures {
  usf::TMetCaptureTexts StartMetCapture = MetCaptureTexts(TMetReadings{});
  usf::TMetCaptureTexts EndMetCapture = MetCaptureTexts(TMetReadings{});
};
// At an acquisition's start (the monitoring edition's automatic start): the start capture.
void CaptureAtStart(TMetCaptures& captures, const TMetReadings& readings);
// At a preset end, before the analyses and the save: the end capture.
void CaptureAtEnd(TMetCaptures& captures, const TMetReadings& readings);
// After the restart: the next acquisition starts where this one ended.
void CarryEndToStart(TMetCaptures& captures);
// The blocks the spectrum file writer takes.
usf::TWeatherBlocks WeatherBlocks(const TMetCaptures& captures);

// Reads everything the open port has delivered into the receiver.
TMetUpdate ReadMetStationPort(platform::SerialLink& link, TMetReceiver& receiver);

} // namespace zelk::monitor
