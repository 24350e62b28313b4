/*
 * Creates the pseudo-terminal pair that the simulated analyser talks through, and manages the
 * COM<n> symbolic link that points at its slave. OpenPty gets and unlocks the master, opens the
 * slave, sets the slave to raw mode at 115200 baud and makes the master non-blocking. On any
 * failure it closes what it opened and returns the error text. MakePortLink publishes the link,
 * and RemovePortLink withdraws it only when it still names the given target.
 */
#include "sim_pty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace zelk::sim {

Result<TPty> OpenPty() {
  TPty pty;
  pty.MasterFd = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.MasterFd < 0)
    return Result<TPty>::Failure(std::string("posix_openpt: ") + std::strerror(errno));
  const char* name = nullptr;
  // grantpt and unlockpt must succeed before ptsname gives a slave name that can be opened. The
  // message is built before ClosePty so that closing cannot change the errno it reports.
  if (grantpt(pty.MasterFd) != 0 || unlockpt(pty.MasterFd) != 0 || (name = ptsname(pty.MasterFd)) == nullptr) {
    const std::string message = std::string("pseudo-terminal: ") + std::strerror(errno);
    ClosePty(pty);
    return Result<TPty>::Failure(message);
  }
  pty.SlavePath = name;
  pty.SlaveFd = open(name, O_RDWR | O_NOCTTY);
  termios tio{};
  if (pty.SlaveFd < 0 || tcgetattr(pty.SlaveFd, &tio) != 0) {
    const std::string message = "open " + pty.SlavePath + ": " + std::strerror(errno);
    ClosePty(pty);
    return Result<TPty>::Failure(message);
  }
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tcsetattr(pty.SlaveFd, TCSANOW, &tio);
  // Only the master is made non-blocking, so a read on it returns at once when the workstation has
  // sent nothing.
  fcntl(pty.MasterFd, F_SETFL, fcntl(pty.MasterFd, F_GETFL) | O_NONBLOCK);
  return pty;
}

void ClosePty(TPty& pty) {
  if (pty.SlaveFd >= 0)
    close(pty.SlaveFd);
  if (pty.MasterFd >= 0)
    close(pty.MasterFd);
  pty.SlaveFd = pty.MasterFd = -1;
}

Status MakePortLink(const std::filesystem::path& dir, int comNumber, const std::string& target) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec)
    return Status::Failure("Cannot create " + dir.string() + ": " + ec.message());
  const auto link = dir / ("COM" + std::to_string(comNumber));
  // The link is made first under a hidden name unique to this process and then renamed over
  // COM<n>, so the port search never sees a missing or half-made link.
  const auto temp = dir / (".COM" + std::to_string(comNumber) + "." + std::to_string(getpid()));
  std::filesystem::remove(temp, ec);
  std::filesystem::create_symlink(target, temp, ec);
  if (!ec)
    std::filesystem::rename(temp, link, ec);
  if (ec) {
    std::error_code ignored;
    // On failure the temporary link is removed, and the error from that removal is dropped in
    // favour of the first one.
    std::filesystem::remove(temp, ignored);
    return Status::Failure("Cannot link " + link.string() + ": " + ec.message());
  }
  return Status::Success();
}

void RemovePortLink(const std::filesystem::path& dir, int comNumber, const std::string& target) {
  std::error_code ec;
  const auto link = dir / ("COM" + std::to_string(comNumber));
  if (std::filesystem::read_symlink(link, ec) == target && !ec)
    std::filesystem::remove(link, ec);
}

} // namespace zelk::sim
