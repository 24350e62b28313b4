/*
 * Checks three small rules: an override path wins over the program folder unless it is null or
 * empty; a stored library path in Windows or Unix form reduces to its last component; and a
 * BusyGuard takes a BusyFlag only while no other guard holds it.
 */
#include "platform/data_root.h"
#include "platform/pacer.h"

#include <gtest/gtest.h>

namespace zelk::platform {
namespace {

TEST(DataRoot, ZelkHomeOverridesProgramFolderUnlessEmpty) {
  EXPECT_EQ(ResolveDataRoot("/tmp/zh", "/opt/zelk/bin"), std::filesystem::path("/tmp/zh"));
  EXPECT_EQ(ResolveDataRoot("", "/opt/zelk/bin"), std::filesystem::path("/opt/zelk/bin"));
  EXPECT_EQ(ResolveDataRoot(nullptr, "/opt/zelk/bin"), std::filesystem::path("/opt/zelk/bin"));
}

TEST(DataRoot, StoredWindowsAndUnixPathsGiveTheirBaseName) {
  const struct {
    const char* stored;
    const char* base;
  } cases[] = {{"C:\\old\\lib\\My.lib", "My.lib"}, {"/home/a/ZELKLib.lib", "ZELKLib.lib"}, {"Plain.lib", "Plain.lib"},
               {"C:\\dir\\", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(BaseNameOfStoredPath(c.stored), c.base) << c.stored;
}

TEST(BusyGuard, SecondSequenceIsRefusedWhileTheFirstHoldsTheFlag) {
  BusyFlag flag;
  {
    BusyGuard first(flag);
    ASSERT_TRUE(first.Acquired());
    BusyGuard second(flag);
    EXPECT_FALSE(second.Acquired());
    EXPECT_TRUE(flag.Busy());
  }
  // Both guards are gone here; the flag is free again and can be taken anew.
  EXPECT_FALSE(flag.Busy());
  BusyGuard again(flag);
  EXPECT_TRUE(again.Acquired());
}

}  // namespace
}  // namespace zelk::platform
