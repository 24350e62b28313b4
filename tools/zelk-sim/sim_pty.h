#pragma once
// The pseudo-terminal on which the simulated analyser sits, and the port link that lets the
// workstation's port search find it.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zelk::sim {

struct TPty {
  int MasterFd = -1;
  int SlaveFd = -1; // held open so the line stays up while the workstation reopens it
  std::string SlavePath;
};

// Opens a pseudo-terminal pair with the slave in raw mode and the master non-blocking.
Result<TPty> OpenPty();
void ClosePty(TPty& pty);

// Makes dir/COM<n> a symbolic link to target, replacing an old link atomically.
Status MakePortLink(const std::filesystem::path& dir, int comNumber, const std::string& target);
// Removes the link only when it still points to target (another instance may have taken it over).
void RemovePortLink(const std::filesystem::path& dir, int comNumber, const std::string& target);

} // namespace zelk::sim
