#pragma once
// A file written piece by piece that appears whole or not at all: the pieces go to a temporary beside the
// target, which Commit renames over it; a writer destroyed without Commit removes its temporary. For outputs
// too large to hold in memory, or so many that syncing each to the disk would dominate (Sync off: the rename
// still shows only whole files, but a power cut may lose the newest ones).
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace zelk::files {

class TAtomicFileWriter {
public:
  enum class TSync { ToDisk, RenameOnly };
  TAtomicFileWriter() = default;
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  // Creates the temporary; the failure says "Cannot create file " + path.
  Status Open(const std::filesystem::path& path, TSync sync = TSync::ToDisk);
  // Appends; a failed append fails the Commit.
  void Write(std::string_view bytes);
  // Syncs (when asked) and renames the temporary over the target.
  Status Commit();

private:
  std::filesystem::path path_, temporary_;
  int fd_ = -1;
  bool ok_ = false;
  TSync sync_ = TSync::ToDisk;
};

// The whole bytes through a writer.
Status WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, TAtomicFileWriter::TSync sync);

} // namespace zelk::files
