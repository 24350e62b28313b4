/*
 * Tests copying a loaded spectrum file's energy calibration points into the detector's calibration
 * archive under CalFiles. SetUp gives each test a fresh temporary folder, points the golden
 * workstation's working paths at it and reads the converter file's table as the source; TearDown
 * removes the folder. A successful copy first keeps the old archive bytes as a .EFT backup, then
 * writes the file's points to a .dat archive. A refusal must leave the folder, the archive and the
 * workstation as they were. The archive name is built from workstation fields and must stay inside
 * CalFiles.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "files/grid_file.h"
#include "usf/usf_test_support.h"

namespace zelk::usf {
namespace {

using namespace testing;

class CalibrationCopy : public ::testing::Test {
protected:
  void SetUp() override {
    UseUtc();
    std::string pattern = (fs::temp_directory_path() / "zelk-usf-cal-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and returns null on failure, so the folder name is read
    // back from pattern.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::create_directories(folder_ / "CalFiles");
    ws_ = GoldenWorkstation();
    ws_.Paths = core::WorkingPathsUnder(folder_);
    // The spectrum file table: the converter's three points.
    table_ = ReadSpectrumTable(ReadBytes(kUsfData / "converter_1024.usf"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // The archive name the golden workstation should give, without its suffix; the tests append
  // .dat, .DAT or .EFT.
  fs::path Stem() const { return folder_ / "CalFiles" / "210042ECalSN-4471Lab 2, shelf A1.5m"; }

  fs::path folder_;
  core::TWorkstation ws_;
  files::TextTable table_;
};

// Three value rows and one empty quoted row, each ending in CRLF: the earlier archive content that
// the backup must keep byte for byte.
const std::string kOldArchive = "661.7,95\r\n32.89,20\r\n1460.8,205\r\n\"\",\"\"\r\n";

std::string WithSuffix(const fs::path& stem, const char* suffix) { return stem.string() + suffix; }

TEST_F(CalibrationCopy, BacksUpTheArchiveAndWritesThePointsOfTheFile) {
  // An existing archive may be spelled either way and the lookup finds it; the copy still writes
  // the lower-case spelling.
  for (const char* spelling : {".dat", ".DAT"}) {
    SCOPED_TRACE(spelling);
    fs::remove_all(folder_ / "CalFiles");
    fs::create_directories(folder_ / "CalFiles");
    WriteBytes(WithSuffix(Stem(), spelling), kOldArchive);
    EXPECT_EQ(CalibrationArchivePath(ws_).string(), WithSuffix(Stem(), spelling));

    auto copied = CopyCalibrationFromSpectrumFile(ws_, table_);
    ASSERT_TRUE(copied) << copied.Message();
    EXPECT_EQ(copied.Value().BackupPath.string(), WithSuffix(Stem(), ".EFT"));
    EXPECT_EQ(copied.Value().ArchivePath.string(), WithSuffix(Stem(), ".dat")); // one spelling written
    EXPECT_EQ(ReadBytes(WithSuffix(Stem(), ".EFT")), kOldArchive);

    const auto archive = files::ReadGridText(ReadBytes(WithSuffix(Stem(), ".dat")));
    // There are 14 rows: rows 0 to 2 hold the file's points, for example energy 29.05 at channel
    // 50 and 140.25 at channel 250, and the eleven rows after them stay empty.
    EXPECT_EQ(archive.RowCount(), 14);
    EXPECT_EQ(archive.Cell(0, 0), "29.05");
    EXPECT_EQ(archive.Cell(1, 0), "50");
    EXPECT_EQ(archive.Cell(0, 2), "140.25");
    EXPECT_EQ(archive.Cell(1, 2), "250");
    for (int r = 3; r < 14; ++r) {
      EXPECT_EQ(archive.Cell(0, r), "") << r;
      EXPECT_EQ(archive.Cell(1, r), "") << r;
    }
    // Read back under the written spelling from now on.
    EXPECT_EQ(CalibrationArchivePath(ws_).string(), WithSuffix(Stem(), ".dat"));
  }
}

TEST_F(CalibrationCopy, RefusalsWriteNothingAndChangeNothing) {
  const std::string before = Snapshot(ws_);
  // No archive exists yet, so the copy is refused before anything is written.
  auto copied = CopyCalibrationFromSpectrumFile(ws_, table_);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.Message(), "Cannot open file " + WithSuffix(Stem(), ".dat"));
  EXPECT_TRUE(fs::is_empty(folder_ / "CalFiles"));

  WriteBytes(WithSuffix(Stem(), ".dat"), kOldArchive);
  // An empty table stands for no loaded spectrum file; the existing archive must stay as it was
  // and no backup may appear.
  copied = CopyCalibrationFromSpectrumFile(ws_, files::TextTable());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.Message(), "No spectrum file has been loaded.");
  EXPECT_EQ(ReadBytes(WithSuffix(Stem(), ".dat")), kOldArchive);
  EXPECT_FALSE(fs::exists(WithSuffix(Stem(), ".EFT")));
  EXPECT_EQ(Snapshot(ws_), before);
}

TEST_F(CalibrationCopy, ArchiveNameCannotLeaveCalFiles) {
  // Slot 1's serial number and detector column 1 feed the archive name; their separators and dot
  // segments are dropped, which leaves only x and y.
  ws_.Slot(1).SerialNumber = "../../x";
  ws_.Slot(1).Detectors[0].SetText(1, "..\\..\\y");
  EXPECT_EQ(CalibrationArchivePath(ws_).parent_path(), folder_ / "CalFiles");
  EXPECT_EQ(CalibrationArchivePath(ws_).filename().string(), "xECalyLab 2, shelf A1.5m.dat");
}

} // namespace
} // namespace zelk::usf
