/*
 * Builds the list of numbered serial ports from three sources taken in order: links in the data
 * root's port folder, the settings file's port section, then the system's devices. Entries can
 * then be looked up by number or by device. The add lambda keeps the first entry for each number
 * and records the device's resolved identity, so later system devices that are the same file as an
 * earlier entry are skipped. Entries are kept in a map keyed by number, so the result comes out in
 * ascending number.
 */
#include "device/port_catalogue.h"

#include <algorithm>
#include <map>
#include <system_error>

namespace zelk::device {

namespace fs = std::filesystem;

std::optional<int> ComNumberFromName(std::string_view name) {
  // Four to seven characters means one to four digits after the prefix, so the number is at most
  // 9999; clearing bit 0x20 lets lower-case letters match the upper-case prefix, and "COM0" is
  // refused.
  if (name.size() < 4 || name.size() > 7) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if ((name[i] & ~0x20) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

std::string ComName(int number) { return "COM" + std::to_string(number); }

namespace {

bool DeviceExists(const fs::path& device) {
  std::error_code ec;
  return !device.empty() && fs::exists(device, ec); // follows links: a dangling link is not a port
}

// Resolving links makes a link and the device it points to compare equal; when resolution fails,
// the normalised path is used instead.
fs::path Identity(const fs::path& device) {
  std::error_code ec;
  fs::path canonical = fs::canonical(device, ec);
  return ec ? device.lexically_normal() : canonical;
}

} // namespace

std::vector<TPortEntry> BuildPortCatalogue(const fs::path& dataRoot, const core::TIniFile& settings,
                                           const std::vector<fs::path>& systemPorts) {
  std::map<int, TPortEntry> byNumber;
  std::vector<fs::path> listed;
  const auto add = [&](int number, const fs::path& device, TPortSource source) {
    if (byNumber.count(number) != 0 || !DeviceExists(device)) return;
    byNumber[number] = TPortEntry{number, ComName(number), device, source};
    listed.push_back(Identity(device));
  };

  std::error_code ec;
  const fs::path linkFolder = dataRoot / kPortLinkFolder;
  if (!dataRoot.empty() && fs::is_directory(linkFolder, ec)) {
    std::vector<std::pair<int, fs::path>> links;
    // An iteration error ends the scan and keeps the links found so far.
    for (fs::directory_iterator it(linkFolder, ec), end; !ec && it != end; it.increment(ec)) {
      if (auto n = ComNumberFromName(it->path().filename().string())) links.emplace_back(*n, it->path());
    }
    // Sorting by number, then by path, decides which of two names for one number wins; for
    // example, "COM3" sorts before "com3".
    std::sort(links.begin(), links.end());
    for (const auto& [n, path] : links) add(n, path, TPortSource::Link);
  }

  // Settings keys only fill numbers that no link took, and an empty value is skipped.
  for (const std::string& key : settings.Keys(kPortsSection)) {
    const auto n = ComNumberFromName(key);
    if (!n) continue;
    const std::string device = settings.ReadString(kPortsSection, key, "");
    if (!device.empty()) add(*n, device, TPortSource::Settings);
  }

  int next = 1;
  for (const fs::path& device : systemPorts) {
    if (!DeviceExists(device)) continue;
    if (std::find(listed.begin(), listed.end(), Identity(device)) != listed.end()) continue;
    while (byNumber.count(next) != 0) ++next;
    add(next, device, TPortSource::System);
  }

  std::vector<TPortEntry> catalogue;
  for (auto& [n, entry] : byNumber) catalogue.push_back(std::move(entry));
  return catalogue;
}

std::vector<TPortEntry> PortsInRange(const std::vector<TPortEntry>& catalogue, int first, int last) {
  std::vector<TPortEntry> out;
  for (const auto& e : catalogue) {
    // Both bounds are inclusive; a first above last gives an empty list.
    if (e.Number >= first && e.Number <= last) out.push_back(e);
  }
  return out;
}

std::optional<TPortEntry> ResolvePort(const std::vector<TPortEntry>& catalogue, int comNumber) {
  for (const auto& e : catalogue) {
    if (e.Number == comNumber) return e;
  }
  return std::nullopt;
}

std::optional<TPortEntry> ResolvePort(const std::vector<TPortEntry>& catalogue, std::string_view nameOrDevice) {
  // A COMn text never falls back to a device lookup, so an unlisted number gives nothing.
  if (auto n = ComNumberFromName(nameOrDevice)) return ResolvePort(catalogue, *n);
  if (nameOrDevice.empty()) return std::nullopt;
  const fs::path device(nameOrDevice);
  if (!DeviceExists(device)) return std::nullopt;
  const fs::path id = Identity(device);
  for (const auto& e : catalogue) {
    if (e.Device == device || Identity(e.Device) == id) return e;
  }
  // An existing device outside the catalogue is returned unnumbered, with its path as the name.
  return TPortEntry{0, std::string(nameOrDevice), device, TPortSource::Direct};
}

} // namespace zelk::device
