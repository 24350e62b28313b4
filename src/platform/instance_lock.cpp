#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace zelk::platform {

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    file_ = std::move(other.file_);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  Release();
}

void InstanceLock::Release() {
  // The file is not removed: a workstation starting meanwhile may already have it open, and would then lock a
  // file that no longer has a name while a third one makes a new one.
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

Result<InstanceLock> LockDataFolder(const std::filesystem::path& folder, const std::string& applicationTitle) {
  using R = Result<InstanceLock>;
  const auto cannot = [&](const std::string& reason) {
    return R::Failure(applicationTitle + " cannot lock the data folder " + folder.string() + ": " + reason + ".");
  };
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return cannot(ec.message());
  const std::filesystem::path file = folder / kInstanceLockFileName;
  // Close-on-exec: a program the workstation starts must not keep the folder locked after the workstation ends.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0)
    return cannot(std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
      return R::Failure(applicationTitle + " is already running on the data folder " + folder.string() + ".");
    return cannot(std::strerror(error));
  }
  // Only the holder writes: the pid of the running workstation, for a human who finds the file. The lock does not
  // depend on it, so a failed write does not refuse the start.
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] const bool written =
      ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  return InstanceLock(fd, file);
}

} // namespace zelk::platform
