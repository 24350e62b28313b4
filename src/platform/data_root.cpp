#include "platform/data_root.h"

namespace zelk::platform {

std::filesystem::path ResolveDataRoot(const char* zelkHome, const std::filesystem::path& programDir) {
  if (zelkHome != nullptr && *zelkHome != '\0') return std::filesystem::path(zelkHome);
  return programDir;
}

std::string BaseNameOfStoredPath(const std::string& storedPath) {
  const auto cut = storedPath.find_last_of("\\/");
  return cut == std::string::npos ? storedPath : storedPath.substr(cut + 1);
}

}  // namespace zelk::platform
