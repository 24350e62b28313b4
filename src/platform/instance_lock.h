#pragma once
// One workstation per data folder. The running workstation holds an exclusive lock on the lock file in its data
// folder for its whole life; the kernel drops the lock with the last descriptor, so a crashed workstation leaves
// no lock behind (the file itself stays, with the pid of its last holder for a human to read).
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zelk::platform {

inline constexpr const char* kInstanceLockFileName = "ZELK_II.lock";

class InstanceLock {
public:
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  const std::filesystem::path& File() const { return file_; }

private:
  friend Result<InstanceLock> LockDataFolder(const std::filesystem::path&, const std::string&);
  InstanceLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  void Release();

  int fd_ = -1;
  std::filesystem::path file_;
};

// Locks the data folder (made when missing, as the workstation would make it) for this process. Fails with the
// operator's message, naming the application title and the folder, when another workstation holds it or the
// folder cannot be locked; a refused workstation has changed no file of the folder.
Result<InstanceLock> LockDataFolder(const std::filesystem::path& folder, const std::string& applicationTitle);

} // namespace zelk::platform
