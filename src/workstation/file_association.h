#pragma once
// "Associate usf files..." / "Unassociate file types...": the workstation as the current user's handler
// of ".usf" files, the desktop's way: a shared-MIME type for "*.usf", a desktop entry whose command is
// the program with the file name as its one argument, and the type's default application, all under the
// user's data and configuration folders (XDG_DATA_HOME, XDG_CONFIG_HOME).
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zelk::workstation {

inline constexpr const char* kUsfMimeType = "application/x-zelk-usf";
inline constexpr const char* kUsfTypeDescription = "Universal Spectrum File (usf) Type";
inline constexpr const char* kUsfDesktopEntry = "zelk-ii-usf.desktop";

struct TAssociationFolders {
  std::filesystem::path DataHome;   // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path ConfigHome; // $XDG_CONFIG_HOME, else ~/.config
};
// The folders from the environment (XDG_DATA_HOME, XDG_CONFIG_HOME, HOME).
TAssociationFolders AssociationFoldersFromEnvironment();

// The desktop entry's command for a program: the path quoted for the desktop entry format (a blank, a quote,
// a dollar or a backslash in it stays part of the path), then "%f".
std::string DesktopExecLine(const std::filesystem::path& program);

// Writes the MIME type, the desktop entry (its icon the program's own) and the default application. The
// caller then tells the desktop (update-mime-database, update-desktop-database) that associations changed.
Status AssociateUsfFiles(const TAssociationFolders& folders, const std::filesystem::path& program);
// Removes the three; an entry that is not there is not an error. Lines of other types in the default
// application list stay.
Status UnassociateUsfFiles(const TAssociationFolders& folders);

} // namespace zelk::workstation
