#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::files {

// Writes the bytes to a temporary file in the same folder and renames it over the target, so a
// crash, a full disk or a failed write never leaves a truncated file. The old file stays on failure.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file as bytes; a failure carries "Cannot open file " + path.
Result<std::string> ReadWholeFile(const std::filesystem::path& path);

} // namespace zelk::files
