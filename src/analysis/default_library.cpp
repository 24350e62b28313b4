#include "analysis/default_library.h"

#include "files/atomic_file.h"

namespace zelk::embedded {
extern const std::string_view kDefaultLibraryZelk;
}

namespace zelk::analysis {

std::string_view ShippedLibraryBytes(std::string_view fileName) {
  // Every edition's default library holds the same nuclide data under the edition's own file name.
  if (fileName == "ZELKLib.lib" || fileName == "BRIX.lib" || fileName == "KOVA.lib") return embedded::kDefaultLibraryZelk;
  return {};
}

Result<bool> InstallShippedLibraryIfMissing(const std::filesystem::path& libraryFolder, const std::string& fileName) {
  const auto bytes = ShippedLibraryBytes(fileName);
  std::error_code ec;
  if (bytes.empty() || std::filesystem::exists(libraryFolder / fileName, ec)) return false;
  const Status written = files::WriteFileAtomically(libraryFolder / fileName, bytes);
  if (!written) return Result<bool>::Failure(written.Message);
  return true;
}

}  // namespace zelk::analysis
