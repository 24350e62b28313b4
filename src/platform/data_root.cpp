/*
 * Resolves the data folder and the program's folder, and strips the folder part from stored path
 * text.
 */
#include "platform/data_root.h"

#include <system_error>

namespace zelk::platform {

std::filesystem::path ResolveDataRoot(const char* zelkHome, const std::filesystem::path& programDir) {
  if (zelkHome != nullptr && *zelkHome != '\0') return std::filesystem::path(zelkHome);
  return programDir;
}

std::filesystem::path ProgramDirectory() {
  std::error_code ec;
  // On Linux this link names the running program; when it cannot be read, the current directory
  // stands in.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec)
    return std::filesystem::current_path(ec);
  return program.parent_path();
}

std::string BaseNameOfStoredPath(const std::string& storedPath) {
  const auto cut = storedPath.find_last_of("\\/");
  return cut == std::string::npos ? storedPath : storedPath.substr(cut + 1);
}

}  // namespace zelk::platform
