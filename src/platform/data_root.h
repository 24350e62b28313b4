#pragma once
#include <filesystem>
#include <string>

namespace zelk::platform {

// The folder that holds the settings file and the working folders: the directory of the program
// file, or $ZELK_HOME when that is set and not empty.
std::filesystem::path ResolveDataRoot(const char* zelkHome, const std::filesystem::path& programDir);

// The folder of the running program file, links resolved: an edition started through its link beside the
// program has the program's folder. Plain Linux, so that the command-line tools agree with the workstation.
std::filesystem::path ProgramDirectory();

// The base name of a path stored by an older program: the text after the last '\' or '/'.
std::string BaseNameOfStoredPath(const std::string& storedPath);

}  // namespace zelk::platform
