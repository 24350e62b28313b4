// One workstation per data folder: the lock conflicts between two holders in one process (each with its own
// descriptor), is free again once released, never across folders, and a refused start writes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/instance_lock.h"
#include "support/fakes.h"

namespace zelk::platform {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  testing::TempFolder home;
  auto first = LockDataFolder(home.Path(), "KOVA MCA");
  ASSERT_TRUE(first) << first.Message();
  EXPECT_EQ(first.Value().File(), home.Path() / "ZELK_II.lock");
  EXPECT_EQ(ReadFile(home.Path() / "ZELK_II.lock"), std::to_string(::getpid()) + "\n");

  // A refused start must not touch the file: it is not the holder's to write.
  { std::ofstream(home.Path() / "ZELK_II.lock") << "holder's text"; }
  const auto second = LockDataFolder(home.Path(), "KOVA MCA");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.Message(), "KOVA MCA is already running on the data folder " + home.Path().string() + ".");
  EXPECT_EQ(ReadFile(home.Path() / "ZELK_II.lock"), "holder's text");

  // Moved, the lock is still held; destroyed, it is free.
  {
    InstanceLock moved = std::move(first).Value();
    EXPECT_FALSE(LockDataFolder(home.Path(), "ZELK-II MCA"));
  }
  auto again = LockDataFolder(home.Path(), "ZELK-II MCA");
  EXPECT_TRUE(again) << again.Message();
}

TEST(InstanceLockTest, FoldersAreLockedApartAndAMissingOneIsMade) {
  testing::TempFolder top;
  const auto one = LockDataFolder(top.Path() / "one", "ZELK-II MCA");
  const auto nested = LockDataFolder(top.Path() / "two" / "deeper", "ZELK-II MCA");
  ASSERT_TRUE(one) << one.Message();
  ASSERT_TRUE(nested) << nested.Message();
  EXPECT_TRUE(std::filesystem::is_regular_file(top.Path() / "two" / "deeper" / "ZELK_II.lock"));
  EXPECT_FALSE(LockDataFolder(top.Path() / "two" / "deeper", "ZELK-II MCA"));
}

TEST(InstanceLockTest, AFolderThatCannotBeLockedIsNamedWithTheReason) {
  testing::TempFolder top;
  { std::ofstream(top.Path() / "plain") << "a file, not a folder"; }
  std::filesystem::create_directory(top.Path() / "linked");
  std::filesystem::create_symlink(top.Path() / "elsewhere.lock", top.Path() / "linked" / "ZELK_II.lock");
  for (const auto& folder : {top.Path() / "plain", top.Path() / "plain" / "below", top.Path() / "linked"}) {
    SCOPED_TRACE(folder);
    const auto refused = LockDataFolder(folder, "BRIX MCA");
    ASSERT_FALSE(refused);
    const std::string start = "BRIX MCA cannot lock the data folder " + folder.string() + ": ";
    EXPECT_EQ(refused.Message().rfind(start, 0), 0u) << refused.Message();
    EXPECT_GT(refused.Message().size(), start.size() + 1) << "the reason is given";
  }
  EXPECT_FALSE(std::filesystem::exists(top.Path() / "elsewhere.lock")) << "a link is not followed";
}

// A program the workstation starts (an editor, a converter) must not keep the folder locked.
TEST(InstanceLockTest, AStartedProgramDoesNotInheritTheLock) {
  testing::TempFolder home;
  pid_t child = -1;
  {
    const auto lock = LockDataFolder(home.Path(), "ZELK-II MCA");
    ASSERT_TRUE(lock) << lock.Message();
    char sleepPath[] = "/bin/sleep", seconds[] = "20";
    char* args[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, sleepPath, nullptr, nullptr, args, environ), 0);
  }
  const auto after = LockDataFolder(home.Path(), "ZELK-II MCA");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(after) << after.Message();
}

} // namespace
} // namespace zelk::platform
