#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zelk::analysis {

// The bytes of a default library that ships inside the program: every edition's ("ZELKLib.lib", "BRIX.lib",
// "KOVA.lib"), the same nuclide data; empty for any other name.
std::string_view ShippedLibraryBytes(std::string_view fileName);

// Writes the shipped library of that name into the folder when the file is missing there. Returns
// true when a file was written; a name that does not ship writes nothing.
Result<bool> InstallShippedLibraryIfMissing(const std::filesystem::path& libraryFolder, const std::string& fileName);

}  // namespace zelk::analysis
