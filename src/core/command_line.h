#pragma once
// The workstation's command line: switches and a spectrum file to open.
#include <optional>
#include <string>
#include <vector>

namespace zelk::core {

inline constexpr int kSearchComPort = 1000; // ComPort value meaning "search the ports"

enum class TRadNetAcqMode { None, Continuous, GCal, RCal };

struct TFormSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TFormSize&) const = default;
};

struct TFormPos {
  int Left = 0;
  int Top = 0;
  bool operator==(const TFormPos&) const = default;
};

struct TCommandLineOptions {
  bool OfflineMode = false;     // "-Offline" or a file argument
  bool QuadMode = false;        // "-Quad"
  bool SimplifiedMode = false;  // "-Simplified"
  bool DebugMode = false;       // "-DEBUG"
  int ComPort = kSearchComPort; // "-COM n": port "COMn" to open directly; 1000 = search
  // "-COM /dev/...": a device to open directly (a value starting with '/'); ComPort then stays 1000.
  std::string ComDevicePath;
  bool RadNetMode = false;                             // "-RNMODE"
  bool BareSpectrumFiles = false;                      // "-SEC"
  std::optional<TFormSize> FormSize;                   // "-SIZE w h"
  std::optional<TFormPos> FormPos;                     // "-POS left top"
  int RadNetContinuousSec = 0;                         // "-RNCA s"
  int RadNetSingleSec = 0;                             // "-RNSA s" / "-RNSR s"
  TRadNetAcqMode RadNetAcqMode = TRadNetAcqMode::None; // the last of -RNCA/-RNSA/-RNSR
  std::string RadNetFilePrefix;                        // "-RNFP text"
  std::string FileToOpen;                              // a non-switch argument
  std::string FileKind;                                // "usf", "E01" or empty

  // A port (number or device) was named, so no search is needed.
  bool OpensPortDirectly() const { return ComPort != kSearchComPort || !ComDevicePath.empty(); }
  bool operator==(const TCommandLineOptions&) const = default;
};

struct TCommandLineResult {
  TCommandLineOptions Options;
  std::vector<std::string> Messages; // operator messages, in the order they arose
};

// Parses the arguments (without the program name) in order. Switches are compared without regard to
// case and consume their values from the following arguments; a value missing at the end gives the
// switch's message. Every problem is reported and parsing continues.
TCommandLineResult ParseCommandLine(const std::vector<std::string>& args);

} // namespace zelk::core
