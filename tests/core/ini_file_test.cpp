/*
 * Tests TIniFile. Parsing treats section and key names without regard to case, and the typed
 * readers fall back to a default and say when a value was unreadable. Further tests cover the cap
 * on overlong values, writes that keep unknown content and its order, real numbers written in the
 * shortest form that reads back, and files on disk in Windows-1252 or in UTF-8 behind a byte order
 * mark. The disk tests use a fixture that gives each test its own temporary folder.
 */
#include "core/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/atomic_file.h"

namespace zelk::core {
namespace {

using ::testing::ElementsAre;

// The mark, the stray line before any section, lines without '=', a line with an empty key and a
// ';' line all yield no key. Names and values are trimmed, and a lone CR also ends a line.
// "[Broken heading" opens no section, so the keys after it stay in Values, in written order and
// written case.
TEST(IniFile, ParsesSectionsAndKeysWithoutRegardToCaseAcrossLineEndsAndJunk) {
  const auto ini = TIniFile::Parse("\xEF\xBB\xBF"
                                   "stray line\r\n"
                                   "[Values]\r\n"
                                   "  MainSpectrumColor = 16777215 \r\n"
                                   "no equals sign here\n"
                                   "; a comment=not a key\n"
                                   "=no key\n"
                                   "[Broken heading\n"
                                   "Empty=\r"
                                   "LastScript=C:\\a=b.scr\n"
                                   "\n"
                                   "[ alarms ]\n"
                                   "Level=3");
  EXPECT_TRUE(ini.HasSection("VALUES"));
  EXPECT_TRUE(ini.HasSection("Alarms"));
  EXPECT_EQ(ini.Find("values", "mainspectrumCOLOR"), "16777215");
  EXPECT_EQ(ini.Find("Values", "Empty"), "");
  EXPECT_EQ(ini.Find("Values", "LastScript"), "C:\\a=b.scr"); // split at the first '='
  EXPECT_EQ(ini.Find("Alarms", "level"), "3");
  EXPECT_FALSE(ini.Find("Values", "Level").has_value());
  EXPECT_FALSE(ini.Find("Values", "; a comment").has_value());
  EXPECT_THAT(ini.Keys("Values"), ElementsAre("MainSpectrumColor", "Empty", "LastScript"));
}

// For a missing, empty or unreadable value the default 9 is returned, but only an unreadable one
// sets the flag. Integers accept "$" and "0x" hex and 64-bit values, but not "2.5".
TEST(IniFile, ReadersTakeTheDefaultForMissingAndUnreadableValuesAndSayWhich) {
  const auto ini =
      TIniFile::Parse("[V]\nInt=42\nNeg=-7\nHex=$FF\nHex2=0x10\nBadInt=4x\nReal=2.5\nComma=2,5\nBadReal=two\nInf=inf\n"
                      "True=1\nFalse=0\nOther=5\nWord=TRUE\nBadBool=yes\nEmpty=\nBig=99999999999\n");
  const struct {
    const char* key;
    std::int64_t value;
    bool unreadable;
  } ints[] = {{"Int", 42, false},  {"Neg", -7, false},          {"Hex", 255, false},
              {"Hex2", 16, false}, {"BadInt", 9, true},         {"Missing", 9, false},
              {"Empty", 9, false}, {"Big", 99999999999, false}, {"Real", 9, true}};
  for (const auto& c : ints) {
    // The flag starts at the opposite of the expected result, which proves the reader writes it in
    // every case.
    bool unreadable = !c.unreadable;
    EXPECT_EQ(ini.ReadInteger("v", c.key, 9, &unreadable), c.value) << c.key;
    EXPECT_EQ(unreadable, c.unreadable) << c.key;
  }
  const struct {
    const char* key;
    double value;
    bool unreadable;
  } reals[] = {{"Real", 2.5, false},  {"Comma", 2.5, false}, {"Int", 42, false},
               {"BadReal", -1, true}, {"Inf", -1, true},     {"Missing", -1, false}};
  // A comma works as the decimal point, and "inf" counts as unreadable.
  for (const auto& c : reals) {
    bool unreadable = !c.unreadable;
    EXPECT_EQ(ini.ReadFloat("V", c.key, -1, &unreadable), c.value) << c.key;
    EXPECT_EQ(unreadable, c.unreadable) << c.key;
  }
  const struct {
    const char* key;
    bool defaultValue;
    bool value;
    bool unreadable;
  } bools[] = {{"True", false, true, false},  {"False", true, false, false}, {"Other", false, true, false},
               {"Word", false, true, false},  {"BadBool", true, true, true}, {"BadBool", false, false, true},
               {"Missing", true, true, false}};
  // "0" is false and any other number is true, "TRUE" is true, and "yes" is unreadable and gives
  // back the default.
  for (const auto& c : bools) {
    bool unreadable = !c.unreadable;
    EXPECT_EQ(ini.ReadBool("V", c.key, c.defaultValue, &unreadable), c.value) << c.key;
    EXPECT_EQ(unreadable, c.unreadable) << c.key;
  }
  // Only a missing key gives the default; an empty value is returned as "".
  EXPECT_EQ(ini.ReadString("V", "Missing", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadString("V", "Empty", "dflt"), "");
}

// Three values exceed kMaxIniValue: the two long values and the over-long junk line, each cut and
// counted. The two-byte character that crosses the bound is dropped whole, leaving the 4095 'a'. A
// value of exactly kMaxIniValue is neither cut nor counted.
TEST(IniFile, OverlongValuesAreCutAndCounted) {
  const std::string huge(100000, 'L');
  const std::string accents = std::string(4095, 'a') + "\xC3\xA9"; // a two-byte character across the bound
  const TIniFile ini = TIniFile::Parse("[Values]\nLastLibrary=" + huge + "\nAlias=" + accents +
                                       "\nShort=" + std::string(kMaxIniValue, 's') + "\n" + huge + "\n");
  EXPECT_EQ(ini.CutValues(), 3); // two values and a junk line
  EXPECT_EQ(ini.ReadString("Values", "LastLibrary", ""), std::string(kMaxIniValue, 'L'));
  EXPECT_EQ(ini.ReadString("Values", "Alias", ""), std::string(4095, 'a'));
  EXPECT_EQ(ini.ReadString("Values", "Short", "").size(), kMaxIniValue);
  EXPECT_LT(ini.ToText().size(), 4 * kMaxIniValue + 100);
  EXPECT_EQ(TIniFile::Parse("[Values]\nA=1\n").CutValues(), 0);
}

// The key found without regard to case keeps its place but takes the new spelling. New keys go
// after the section's junk line, and the new section goes last. Each section heading gets a blank
// line before it, the leading comment stays, and the CR LF in a value becomes two spaces.
TEST(IniFile, WritingKeepsUnknownSectionsKeysAndOrder) {
  auto ini =
      TIniFile::Parse("; settings\r\n[Alarms]\r\nLevel=3\r\n[Values]\r\nmainspectrumcolor=1\r\nUnknown=keep\r\njunk\r\n"
                      "[MCSValues]\r\nDwell=10\r\n");
  ini.WriteInteger("Values", "MainSpectrumColor", 255);
  ini.WriteBool("values", "Persist", true);
  ini.WriteFloat("Values", "Sensitivity", 0.1 + 0.2);
  ini.WriteString("Values", "LastScript", "line1\r\nline2");
  ini.WriteString("New", "Key", "v");
  EXPECT_EQ(ini.ToText(), "; settings\r\n"
                          "\r\n[Alarms]\r\nLevel=3\r\n"
                          "\r\n[Values]\r\nMainSpectrumColor=255\r\nUnknown=keep\r\njunk\r\nPersist=1\r\n"
                          "Sensitivity=0.30000000000000004\r\nLastScript=line1  line2\r\n"
                          "\r\n[MCSValues]\r\nDwell=10\r\n"
                          "\r\n[New]\r\nKey=v\r\n");
  // The text reads back to the same values.
  const auto again = TIniFile::Parse(ini.ToText());
  // 0.1 + 0.2 was written with 17 significant digits, so it reads back exactly.
  EXPECT_EQ(again.ReadFloat("Values", "Sensitivity", 0), 0.1 + 0.2);
  EXPECT_EQ(again.ToText(), ini.ToText());
  EXPECT_TRUE(ini.DeleteKey("VALUES", "unknown"));
  EXPECT_FALSE(ini.HasKey("Values", "Unknown"));
  // DeleteKey reports whether a key was removed, so a second delete gives false.
  EXPECT_FALSE(ini.DeleteKey("Values", "Unknown"));
}

// The shortest text wins, with no trailing ".0"; the loop below checks that tiny, huge, repeating
// and extreme doubles read back exactly.
TEST(IniFile, RealsAreWrittenWithAPointInTheShortestFormThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.0, "1"}, {0.025, "0.025"}, {-0.025, "-0.025"}, {900.0, "900"}, {1234.5678, "1234.5678"}};
  for (const auto& c : cases) {
    TIniFile ini;
    ini.WriteFloat("V", "R", c.value);
    EXPECT_EQ(ini.Find("V", "R"), c.text);
  }
  for (double value : {1e-7, 123456789012345678.0, 1.0 / 3.0, 2.2250738585072014e-308, 1.7976931348623157e308}) {
    TIniFile ini;
    ini.WriteFloat("V", "R", value);
    EXPECT_EQ(ini.ReadFloat("V", "R", -1), value) << *ini.Find("V", "R");
  }
}

class IniFileOnDisk : public ::testing::Test {
protected:
  // The folder name joins the random seed and the test name, so tests do not share a folder; it is
  // emptied both before and after each test.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zelk_ini_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// The one non-ASCII character is held as UTF-8 in memory but saved as the single byte shown, with
// CR LF line ends, and it loads back unchanged.
TEST_F(IniFileOnDisk, SavesInWindows1252AndLoadsBack) {
  TIniFile ini;
  ini.WriteString("Values", "SampleUnits", "\u00B5g");
  const auto path = dir_ / "ZELK_II.ini";
  ASSERT_TRUE(ini.Save(path).Ok);
  const auto bytes = files::ReadWholeFile(path);
  ASSERT_TRUE(bytes.Ok());
  EXPECT_EQ(bytes.Value(), "[Values]\r\nSampleUnits=\xB5g\r\n");
  const auto loaded = TIniFile::Load(path);
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(loaded.Value().Find("values", "sampleunits"), "\u00B5g");
}

// After the mark, bytes that are valid UTF-8 are read as UTF-8, not as Windows-1252.
TEST_F(IniFileOnDisk, AFileWithAByteOrderMarkIsReadAsUtf8) {
  const auto path = dir_ / "bom.ini";
  ASSERT_TRUE(files::WriteFileAtomically(path, "\xEF\xBB\xBF[Values]\nSampleUnits=\xC2\xB5g\n").Ok);
  const auto loaded = TIniFile::Load(path);
  ASSERT_TRUE(loaded.Ok());
  EXPECT_EQ(loaded.Value().Find("Values", "SampleUnits"), "\u00B5g");
}

TEST(IniFile, AByteOrderMarkBeforeBytesThatAreNotUtf8IsIgnored) {
  // 0xB5 alone is no UTF-8: the file is Windows-1252 despite the mark.
  const auto ini = TIniFile::FromFileBytes("\xEF\xBB\xBF[Values]\r\nSampleUnits=\xB5g\r\n");
  EXPECT_EQ(ini.Find("Values", "SampleUnits"), "\u00B5g");
  EXPECT_EQ(ini.ToFileBytes(), "[Values]\r\nSampleUnits=\xB5g\r\n");
  // Text that would be written as a mark is kept, behind an empty line so that it reads back the same.
  const auto junk = TIniFile::FromFileBytes("\xEF\xBB\xBF\xEF\xBB\xBFjunk\xB5\r\n[Values]\r\nA=1\r\n");
  const std::string bytes = junk.ToFileBytes();
  EXPECT_EQ(bytes, "\r\n\xEF\xBB\xBFjunk\xB5\r\n\r\n[Values]\r\nA=1\r\n");
  EXPECT_EQ(TIniFile::FromFileBytes(bytes).ToFileBytes(), bytes);
}

// A missing file loads as an empty, successful ini, while a folder with the file's name makes Load
// fail.
TEST_F(IniFileOnDisk, AMissingFileIsEmptyAndAnUnreadableOneIsReported) {
  const auto missing = TIniFile::Load(dir_ / "none.ini");
  ASSERT_TRUE(missing.Ok());
  EXPECT_FALSE(missing.Value().HasSection("Values"));
  // A folder in place of the file cannot be read.
  std::filesystem::create_directories(dir_ / "folder.ini");
  EXPECT_FALSE(TIniFile::Load(dir_ / "folder.ini").Ok());
}

// Saving into a folder that does not exist fails, and the status carries a message.
TEST_F(IniFileOnDisk, AFailedSaveIsReported) {
  TIniFile ini;
  ini.WriteString("Values", "New", "2");
  const auto status = ini.Save(dir_ / "no such folder" / "ZELK_II.ini");
  EXPECT_FALSE(status.Ok);
  EXPECT_FALSE(status.Message.empty());
}

} // namespace
} // namespace zelk::core
