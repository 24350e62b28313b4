/*
 * Handles the weather station's serial port. It parses the stored port name, opens the port with
 * an operator's message on failure, and passes what arrives to the receiver. It also keeps the
 * start and end captures of the readings that a spectrum file writes.
 */
#include "monitor/met_station.h"

namespace zelk::monitor {

std::string MetPortMenuCaption(bool portOpen) {
  return portOpen ? "Close COM Port to Met Station" : "Open COM Port to Met Station";
}

std::optional<int> MetStationPortNumber(std::string_view setting) {
  // Four to six characters leave one to three digits, and only three casings of COM pass. Example:
  // "COM12" gives 12, while "COM0", "COM256" and "cOM3" give nothing.
  if (setting.size() < 4 || setting.size() > 6)
    return std::nullopt;
  const std::string_view prefix = setting.substr(0, 3);
  if (!(prefix == "COM" || prefix == "com" || prefix == "Com"))
    return std::nullopt;
  int number = 0;
  for (const char c : setting.substr(3)) {
    if (c < '0' || c > '9')
      return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 255)
    return std::nullopt;
  return number;
}

Status OpenMetStationPort(platform::SerialLink& link, const std::string& portName, const std::string& device,
                          bool automatic) {
  // Each call starts from a closed link.
  if (link.IsOpen())
    link.Close();
  // An empty device name fails without calling Open.
  Status opened = device.empty() ? Status::Failure("no such port") : link.Open(device, kMetStationBaud);
  if (opened)
    return opened;
  // At start-up the failure's reason is replaced by the fixed text.
  if (automatic)
    return Status::Failure(kAutoOpenFailedMessage);
  // Opened by hand, a failure is reported too: a silent failure leaves the panel frozen unexplained.
  return Status::Failure("Unable to open Meterological Station on " + portName + ": " + opened.Message);
}

void CaptureAtStart(TMetCaptures& captures, const TMetReadings& readings) {
  captures.StartMetCapture = MetCaptureTexts(readings);
}

void CaptureAtEnd(TMetCaptures& captures, const TMetReadings& readings) {
  captures.EndMetCapture = MetCaptureTexts(readings);
}

void CarryEndToStart(TMetCaptures& captures) {
  captures.StartMetCapture = captures.EndMetCapture;
}

usf::TWeatherBlocks WeatherBlocks(const TMetCaptures& captures) {
  return {captures.StartMetCapture, captures.EndMetCapture};
}

TMetUpdate ReadMetStationPort(platform::SerialLink& link, TMetReceiver& receiver) {
  if (!link.IsOpen())
    return {};
  const std::string bytes = link.Read();
  // A closed port or an empty read returns an empty update without calling the receiver.
  return bytes.empty() ? TMetUpdate{} : receiver.Receive(bytes);
}

} // namespace zelk::monitor
