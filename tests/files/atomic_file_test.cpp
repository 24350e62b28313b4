/*
 * Checks WriteFileAtomically and ReadWholeFile in a fresh temporary folder for each test. A file
 * must be replaced whole and keep its permissions, and no temporary may be left after success or
 * failure. The old file must stay intact when writing is refused, and failures must carry the
 * expected messages.
 */
#include "files/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zelk::files {
namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name keep the folders of parallel runs and of different tests
    // apart, and any leftover folder is removed first.
    folder_ = fs::temp_directory_path() / ("zelk_atomic_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Owner permissions are restored first, because one test makes the folder read-only and
    // remove_all could not delete inside it.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  // Counts the entries directly in the folder, so a temporary left beside the target shows up as
  // one extra entry.
  int EntriesInFolder() const {
    return static_cast<int>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }
  fs::path folder_;
};

TEST_F(AtomicFile, WritesAndReplacesTheWholeFile) {
  const auto path = folder_ / "a.csv";
  // The length argument keeps the embedded NUL. Writing the longer old content first means
  // leftover old bytes would show if the replacement did not truncate.
  const std::string bytes("x\0\xFF\r\n", 5);
  ASSERT_TRUE(WriteFileAtomically(path, "a much longer old content"));
  ASSERT_TRUE(WriteFileAtomically(path, bytes));
  EXPECT_EQ(ReadWholeFile(path).Value(), bytes);
  EXPECT_EQ(EntriesInFolder(), 1); // no temporary left behind
}

TEST_F(AtomicFile, ReplacedFileKeepsItsPermissions) {
  const auto path = folder_ / "a.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteFileAtomically(path, "new"));
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFile, FailedWriteNamesTheFileAndLeavesNoTemporary) {
  // The rename over a folder fails after the temporary was written: it must be removed again.
  const auto folderTarget = folder_ / "taken";
  fs::create_directory(folderTarget);
  const Status overFolder = WriteFileAtomically(folderTarget, "data");
  EXPECT_FALSE(overFolder.Ok);
  EXPECT_EQ(overFolder.Message, "Cannot create file " + folderTarget.string());
  // The single entry is the taken folder itself, so the temporary was removed.
  EXPECT_EQ(EntriesInFolder(), 1);

  // A parent that is a regular file: nothing can be created, the file stays as it was.
  const auto regular = folder_ / "plain";
  ASSERT_TRUE(WriteFileAtomically(regular, "old"));
  const Status belowFile = WriteFileAtomically(regular / "x.csv", "data");
  EXPECT_FALSE(belowFile.Ok);
  EXPECT_NE(belowFile.Message.find((regular / "x.csv").string()), std::string::npos);
  EXPECT_EQ(ReadWholeFile(regular).Value(), "old");
}

TEST_F(AtomicFile, UnwritableFolderOrFileKeepsTheOldFile) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind the superuser";
  const auto path = folder_ / "a.csv";
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  // The folder is still writable at this point, so only the file's own mode can make the write
  // fail.
  fs::permissions(path, fs::perms::owner_read);
  EXPECT_FALSE(WriteFileAtomically(path, "new").Ok); // a read-only file is not replaced
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Without write permission on the folder, no temporary can be created beside the file.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  const Status status = WriteFileAtomically(path, "new");
  // Permissions are restored right away, so the reads and the listing below run with normal
  // permissions.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_FALSE(status.Ok);
  EXPECT_EQ(ReadWholeFile(path).Value(), "old");
  EXPECT_EQ(EntriesInFolder(), 1);
}

TEST_F(AtomicFile, ReadFailuresCarryTheOperatorsMessage) {
  const auto missing = folder_ / "missing.usf";
  const auto read = ReadWholeFile(missing);
  ASSERT_FALSE(read.Ok());
  EXPECT_EQ(read.Message(), "Cannot open file " + missing.string());
  EXPECT_FALSE(ReadWholeFile(folder_).Ok()); // a folder is no file
}

} // namespace
} // namespace zelk::files
