/*
 * Streams bytes into a uniquely named temporary file beside the target and makes them visible only
 * when Commit renames it over the target. Open picks the temporary name and copies the old file's
 * permission bits, Write appends while the shared ok_ flag holds, and Commit syncs when asked,
 * closes and renames. fd_ at -1 means no temporary is open. Calls go Open, any Writes, then
 * Commit, which is the sequence WriteFileWhole runs once.
 */
#include "files/atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

namespace zelk::files {

// Commit sets fd_ to -1, so a descriptor still held here means no Commit ran; the temporary is
// closed and deleted and the target keeps its old content.
TAtomicFileWriter::~TAtomicFileWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temporary_.c_str());
  }
}

Status TAtomicFileWriter::Open(const std::filesystem::path& path, TSync sync) {
  static std::atomic<unsigned> counter{0};
  const Status failure = Status::Failure("Cannot create file " + path.string());
  // A second Open while a temporary is still open is refused, as is a path naming no file.
  if (fd_ >= 0 || path.empty() || !path.has_filename())
    return failure;
  // A file the operator may not write stays as it is, as an ordinary write would leave it.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
    return failure;
  path_ = path;
  sync_ = sync;
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Up to 100 names are tried. O_EXCL makes open fail with EEXIST on a name already taken, which
  // moves on to the next counter value; any other error ends the loop at once.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-w" +
                           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(stamp % 1000000007ULL));
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST)
      break;
  }
  if (fd_ < 0)
    return failure;
  struct stat old {};
  // ok_ is false only when a regular file exists at the target and copying its mode bits fails;
  // Open still succeeds, but the later Commit fails.
  ok_ = !(::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) || ::fchmod(fd_, old.st_mode & 07777) == 0;
  return Status::Success();
}

void TAtomicFileWriter::Write(std::string_view bytes) {
  // After the first error the remaining writes are skipped. A short write loops on the rest, and
  // EINTR retries the same bytes.
  while (ok_ && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno != EINTR)
        ok_ = false;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

Status TAtomicFileWriter::Commit() {
  const Status failure = Status::Failure("Cannot create file " + path_.string());
  if (fd_ < 0)
    return failure;
  bool ok = ok_ && (sync_ == TSync::RenameOnly || ::fsync(fd_) == 0);
  // close runs even after a failed write so the descriptor is released; the rename happens only
  // when every earlier step succeeded.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  ok = ok && ::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary_.c_str());
    return failure;
  }
  // The rename is already done, so a folder that cannot be opened is skipped rather than reported.
  if (sync_ == TSync::ToDisk) {
    const auto folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return Status::Success();
}

Status WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, TAtomicFileWriter::TSync sync) {
  TAtomicFileWriter writer;
  if (Status opened = writer.Open(path, sync); !opened)
    return opened;
  writer.Write(bytes);
  return writer.Commit();
}

} // namespace zelk::files
