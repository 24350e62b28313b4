/*
 * Tests loading and saving the RadNet settings file, each test in a fresh temporary folder that
 * TearDown removes. When the file is missing, defaults are placed under the given documents
 * folder. The tests also check validation of the refresh interval, the keeping of unrelated keys
 * on save, and the message given when a configured folder cannot be created.
 */
#include "core/radnet_settings.h"

#include <fstream>
#include <gtest/gtest.h>

#include "core/ini_file.h"

namespace zelk::core {
namespace {

class RadNetSettingsTest : public ::testing::Test {
protected:
  // mkdtemp replaces the X characters in place, so the pattern must be a writable array, not a
  // string literal.
  void SetUp() override {
    char pattern[] = "/tmp/zelk-radnet-XXXXXX";
    root = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

// The defaults are written back to the file, shown by the GCAL entry read afterwards, and their
// folders are created without any message.
TEST_F(RadNetSettingsTest, MissingFileGivesDocumentFoldersWrittenBackAndCreated) {
  const auto load = LoadRadNetSettings(root / "RadNet.ini", root / "Documents");
  EXPECT_TRUE(load.Messages.empty());
  EXPECT_EQ(load.Settings.RCALFiles, root / "Documents/RadNet_RCAL/");
  EXPECT_EQ(load.Settings.GFiles, root / "Documents/RadNet_Gxxx/");
  EXPECT_EQ(load.Settings.RefreshInterval, 5);
  EXPECT_TRUE(std::filesystem::is_directory(root / "Documents/RadNet_GCAL"));
  auto ini = TIniFile::Load(root / "RadNet.ini");
  ASSERT_TRUE(ini.Ok());
  EXPECT_EQ(ini.Value().ReadString("Values", "GCALFiles", ""), (root / "Documents/RadNet_GCAL/").string());
}

// Only listed intervals survive: 5 and 60 are kept, while 15, 0 and a non-number become 10. Each
// case rewrites the file from scratch, saves 30, and checks that the unrelated Other key is still
// there.
TEST_F(RadNetSettingsTest, RefreshIntervalOutsideTheListBecomesTenAndSaveKeepsOtherKeys) {
  const struct {
    const char* stored;
    int expected;
  } cases[] = {{"5", 5}, {"60", 60}, {"15", 10}, {"0", 10}, {"soon", 10}};
  for (const auto& c : cases) {
    std::ofstream(root / "RadNet.ini") << "[Values]\r\nRefreshInterval=" << c.stored << "\r\nOther=keep\r\n";
    auto load = LoadRadNetSettings(root / "RadNet.ini", root);
    EXPECT_EQ(load.Settings.RefreshInterval, c.expected) << c.stored;
    load.Settings.RefreshInterval = 30;
    ASSERT_TRUE(SaveRadNetSettings(root / "RadNet.ini", load.Settings).Ok);
    auto ini = TIniFile::Load(root / "RadNet.ini");
    EXPECT_EQ(ini.Value().ReadInteger("Values", "RefreshInterval", 0), 30);
    EXPECT_EQ(ini.Value().ReadString("Values", "Other", ""), "keep");
  }
}

// A regular file named blocked makes blocked/sub impossible to create, giving exactly one message
// with the quoted path.
TEST_F(RadNetSettingsTest, FolderThatCannotBeCreatedIsReportedByName) {
  std::ofstream(root / "blocked") << "a file, not a folder";
  std::ofstream(root / "RadNet.ini") << "[Values]\r\nRCALFiles=" << (root / "blocked/sub").string() << "\r\n";
  const auto load = LoadRadNetSettings(root / "RadNet.ini", root);
  ASSERT_EQ(load.Messages.size(), 1u);
  EXPECT_EQ(load.Messages[0], "Unable to create RCal directory \"" + (root / "blocked/sub").string() + "\"");
}

}  // namespace
}  // namespace zelk::core
