// Arbitrary bytes as a detector table file: the reader never crashes, always gives at least one row with a
// selected row inside the table, and the captions, identities and file-name stems of its rows are safe.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/detector_database.h"
#include "device/detector_table.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string pattern =
        (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) / "zelk-dets-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      std::abort();
    return fs::path(pattern);
  }();
  return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelk::device;
  {
    std::ofstream out(Folder() / "200001Dets.dat", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto table = ReadDetectorTable(Folder(), "200001");
  if (!table)
    return 0;
  const auto& rows = table.Value().Rows;
  if (rows.empty())
    std::abort();
  if (table.Value().SelectedRow < 0 || table.Value().SelectedRow >= static_cast<int>(rows.size()))
    std::abort();
  if (DetectorCount(rows) > static_cast<int>(rows.size()))
    std::abort();
  for (const auto& row : rows) {
    (void)SelectionCaption(row);
    (void)AddDeleteCaption(row);
    (void)DetectorIdentity(row);
    if (const auto stem = DetectorFileStem(row)) {
      if (stem->find('/') != std::string::npos || stem->find('\\') != std::string::npos)
        std::abort();
    }
  }
  return 0;
}
