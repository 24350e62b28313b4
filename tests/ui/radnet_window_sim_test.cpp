// The main window in RadNet mode against the simulator in its RadNet mode: the rate of the mast probe after
// a download, the refresh-rate list (its choice stored at once), and "T" from zelk-send saving the stopped
// spectrum into the continuous mode's folder without a restart.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/ini_file.h"
#include "online_window.h"
#include "send_support.h"
#include "sim_link_support.h"
#include "ui_test_support.h"
#include "workstation/ui/main_window.h"

namespace zelk {
namespace {

TEST(RadNetWindowSimTest, RateFieldRefreshListAndTheExternalSave) {
  testing::TestApplication();
  testing::TempFolder home;
  const auto socket = home.Path() / "commands";
  ::chmod(home.Path().c_str(), 0700);
  ::setenv("ZELK_COMMAND_SOCKET", socket.c_str(), 1);
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.Path().string())); // the documents folder lies below it
  // A line above the threshold of a fresh data folder's settings (600 V, coarse gain code 0).
  testing::LinkedSim sim(home.Path(), 1,
                         {"--radnet", "--beta-counts", "1234", "--mast-dose", "85", "--rate", "2000", "--single-line", "3000"});
  {
    testing::OnlineWindow online;
    auto& [operatorAtTheWindows, prompts, pacer, sound, window] = online;
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-RNMODE", "-RNCA", "60", "-RNFP", "st1"}, home.Path()));
    window.show();
    ::unsetenv("ZELK_COMMAND_SOCKET");
    prompts.shown.clear(); // the detector window's note of a fresh data folder
    auto* refresh = window.findChild<QComboBox*>("cmbRadNetRefresh");
    auto* rate = window.findChild<QLineEdit*>("edtRadNetRate");
    auto* large = window.findChild<QLabel*>("lblRadNetRate");
    ASSERT_TRUE(refresh && rate && large);
    EXPECT_TRUE(refresh->isVisible());
    EXPECT_EQ(refresh->currentText(), "5");

    // The download at 5 s of the running acquisition fills the rate field.
    for (int waited = 0; waited < 15000 && rate->text().isEmpty(); waited += 100)
      testing::Serve(100);
    EXPECT_TRUE(rate->text().startsWith("85 nSv/h,1234 S2N, HV = ")) << rate->text().toStdString();
    EXPECT_EQ(large->text(), "85 nSv/h");
    EXPECT_GT(window.Workstation().Slot(1).WeightedTotal, 0);
    testing::SaveScreenshotIfAsked(window, "radnet_main_window");

    refresh->setCurrentIndex(refresh->findText("20"));
    auto ini = core::TIniFile::Load(home.Path() / "RadNet.ini");
    ASSERT_TRUE(ini.Ok());
    EXPECT_EQ(ini.Value().ReadInteger("Values", "RefreshInterval", 0), 20);

    EXPECT_EQ(testing::RunSend(socket, "T").out, "84\n");
    testing::Serve(3000);
    EXPECT_FALSE(window.Acquisition().TimerRunning) << "T stops and does not restart";
    std::vector<std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path() / "Documents" / "RadNet_Gxxx"))
      saved.push_back(entry.path().filename().string());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(0, 3), "st1");
    EXPECT_EQ(saved[0].substr(saved[0].size() - 5), ".U001");
    EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().text;
    window.close();
  }
  qputenv("HOME", oldHome);
}

} // namespace
} // namespace zelk
