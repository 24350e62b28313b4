/*
 * Registers and unregisters the program as the current user's opener of ".usf" files. It writes a
 * shared-MIME package and a desktop entry under the data folder, and edits the default-application
 * list under the config folder. Writes go through an atomic file write after the parent folders
 * are created. Editing the list keeps every line except this type's in the default section.
 */
#include "workstation/file_association.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "files/atomic_file.h"

namespace zelk::workstation {
namespace fs = std::filesystem;

namespace {

// Only an absolute value (starting with '/') is used, so a relative XDG value is ignored. The
// fallback lies under HOME, or under the temp folder when HOME is unset or empty.
fs::path FromEnv(const char* name, const fs::path& fallbackUnderHome) {
  if (const char* v = std::getenv(name); v != nullptr && *v == '/')
    return v;
  const char* home = std::getenv("HOME");
  return (home != nullptr && *home != '\0' ? fs::path(home) : fs::temp_directory_path()) / fallbackUnderHome;
}

fs::path MimePackage(const TAssociationFolders& f) { return f.DataHome / "mime" / "packages" / "zelk-ii-usf.xml"; }
fs::path DesktopFile(const TAssociationFolders& f) { return f.DataHome / "applications" / kUsfDesktopEntry; }
fs::path MimeAppsList(const TAssociationFolders& f) { return f.ConfigHome / "mimeapps.list"; }

Status Write(const fs::path& path, const std::string& text) {
  std::error_code ec;
  // Parent folders are created first so the atomic write has a folder to write into.
  fs::create_directories(path.parent_path(), ec);
  if (ec)
    return Status::Failure("Unable to create folder " + path.parent_path().string() + ": " + ec.message());
  return files::WriteFileAtomically(path, text);
}

// The default-application list without our type's line; `add` puts it (back) under "[Default Applications]".
std::string EditMimeApps(const std::string& old, bool add) {
  const std::string ours = std::string(kUsfMimeType) + "=";
  std::istringstream in(old);
  std::string line, out, section;
  bool placed = false, sawDefaults = false;
  while (std::getline(in, line)) {
    // A trailing CR is removed, so CRLF lines are rewritten with LF only.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty() && line.front() == '[') {
      section = line;
      out += line + "\n";
      if (section == "[Default Applications]") {
        sawDefaults = true;
        // The placed flag keeps a repeated section header from adding a second line for this type.
        if (add && !placed) {
          out += ours + kUsfDesktopEntry + "\n";
          placed = true;
        }
      }
      continue;
    }
    // Any existing line for this type is dropped, so repeated associating leaves exactly one.
    if (section == "[Default Applications]" && line.rfind(ours, 0) == 0)
      continue;
    out += line + "\n";
  }
  // Without a default section, one is appended. For example, an empty list becomes "[Default
  // Applications]" followed by the type's line.
  if (add && !sawDefaults)
    out += std::string(out.empty() || out.back() == '\n' ? "" : "\n") + "[Default Applications]\n" + ours +
           kUsfDesktopEntry + "\n";
  return out;
}

std::string ReadOrEmpty(const fs::path& path) {
  auto read = files::ReadWholeFile(path);
  // A missing or unreadable file counts as an empty list.
  return read ? read.Value() : std::string();
}

} // namespace

TAssociationFolders AssociationFoldersFromEnvironment() {
  return {FromEnv("XDG_DATA_HOME", ".local/share"), FromEnv("XDG_CONFIG_HOME", ".config")};
}

std::string DesktopExecLine(const fs::path& program) {
  // Inside a quoted argument ", `, $ and \ take a backslash; the value's own escape rules then double every
  // backslash once more.
  std::string quoted = "\"";
  // For example, "/a$b" becomes "\"/a\\$b\" %f" as file text. Each backslash in the path is
  // written as four, and newlines and CRs are dropped.
  for (const char ch : program.string()) {
    if (ch == '\\') {
      quoted += "\\\\\\\\"; // a backslash escaped for the command, then for the value
      continue;
    }
    if (ch == '"' || ch == '`' || ch == '$')
      quoted += "\\\\";
    if (ch == '\n' || ch == '\r')
      continue;
    quoted += ch;
  }
  return quoted + "\" %f";
}

Status AssociateUsfFiles(const TAssociationFolders& folders, const fs::path& program) {
  const std::string mime = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                       "  <mime-type type=\"") +
                           kUsfMimeType + "\">\n    <comment>" + kUsfTypeDescription +
                           "</comment>\n    <glob pattern=\"*.usf\"/>\n  </mime-type>\n</mime-info>\n";
  std::string icon = program.string();
  // Line breaks become spaces so the icon value stays on its own line of the entry.
  for (char& ch : icon)
    if (ch == '\n' || ch == '\r')
      ch = ' ';
  const std::string desktop = std::string("[Desktop Entry]\nType=Application\nName=ZELK-II\nComment=") +
                              kUsfTypeDescription + "\nExec=" + DesktopExecLine(program) + "\nIcon=" + icon +
                              "\nMimeType=" + kUsfMimeType + ";\nNoDisplay=true\nTerminal=false\n";
  // Files are written in order, and the first failure returns at once, leaving any files already
  // written in place.
  if (Status s = Write(MimePackage(folders), mime); !s)
    return s;
  if (Status s = Write(DesktopFile(folders), desktop); !s)
    return s;
  return Write(MimeAppsList(folders), EditMimeApps(ReadOrEmpty(MimeAppsList(folders)), true));
}

Status UnassociateUsfFiles(const TAssociationFolders& folders) {
  std::error_code ec;
  for (const auto& path : {MimePackage(folders), DesktopFile(folders)}) {
    // With an error code, removing a file that is not there returns false without setting it, so
    // only real failures stop the loop.
    fs::remove(path, ec);
    if (ec)
      return Status::Failure("Unable to remove " + path.string() + ": " + ec.message());
  }
  // With no list, there is nothing to edit, and no list file is created.
  if (!fs::exists(MimeAppsList(folders)))
    return Status::Success();
  return files::WriteFileAtomically(MimeAppsList(folders),
                                    EditMimeApps(ReadOrEmpty(MimeAppsList(folders)), false));
}

} // namespace zelk::workstation
