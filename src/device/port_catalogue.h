#pragma once
// The "COMn" names of the serial ports and the devices behind them. In order of precedence:
// <data root>/ports/COMn links (the simulator makes them), the "[Ports]" section of the settings file
// ("COMn=/dev/..."), then the system's ports in their order, numbered into the free COM numbers.
// Only ports whose device exists are listed, so a search over COM1 to COM399 probes only those.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini_file.h"

namespace zelk::device {

inline constexpr std::string_view kPortsSection = "Ports";
inline constexpr std::string_view kPortLinkFolder = "ports";

enum class TPortSource { Link, Settings, System, Direct };

struct TPortEntry {
  int Number = 0;             // n of "COMn"; 0 for a device named directly that has no COM number
  std::string Name;           // "COMn", or the device path when Number is 0
  std::filesystem::path Device;
  TPortSource Source = TPortSource::System;
  bool operator==(const TPortEntry&) const = default;
};

// n of "COMn" (case ignored, n from 1 to 9999); nothing for any other text.
std::optional<int> ComNumberFromName(std::string_view name);
std::string ComName(int number); // "COM" + n

// The catalogue in COM order. systemPorts: the computer's serial devices in the system's order; a device
// already listed through a link or the settings file is not listed again.
std::vector<TPortEntry> BuildPortCatalogue(const std::filesystem::path& dataRoot, const core::TIniFile& settings,
                                           const std::vector<std::filesystem::path>& systemPorts);

// The entries whose COM number lies in first..last, in COM order.
std::vector<TPortEntry> PortsInRange(const std::vector<TPortEntry>& catalogue, int first, int last);

// "COMn" -> its entry; a device path -> its entry when listed, else (when the device exists) a Direct entry
// with Number 0 and the path as its name. Nothing when the name is not listed or the device is missing.
std::optional<TPortEntry> ResolvePort(const std::vector<TPortEntry>& catalogue, std::string_view nameOrDevice);
std::optional<TPortEntry> ResolvePort(const std::vector<TPortEntry>& catalogue, int comNumber);

} // namespace zelk::device
