// Backgrounds and the static curve through the main window's File menu, offline, as an operator: the indicator,
// the check marks, the curve over chart 1; and the weather-station entries of the monitoring edition.
#include <QAction>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/ui/spectrum_chart.h"
#include "workstation/ui/main_window.h"
#include "ui_test_support.h"

namespace zelk::workstation::ui {
namespace {

// One converter spectrum file is used three ways: loaded into slot 1, loaded as the static
// display, and loaded as the background.
const std::filesystem::path kSpectrum = std::filesystem::path(ZELK_TEST_DATA_DIR) / "usf" / "converter_1024.usf";

// Returns the first QAction whose text matches exactly, mnemonic ampersands included; if none
// matches, the test is marked failed and null is returned.
QAction* Entry(QWidget& window, const QString& text) {
  for (QAction* a : window.findChildren<QAction*>())
    if (a->text() == text)
      return a;
  ADD_FAILURE() << text.toStdString();
  return nullptr;
}

// Null when no QLabel has that object name.
QLabel* Label(QWidget& window, const char* name) { return window.findChild<QLabel*>(name); }

class AuxiliarySpectraWindowTest : public ::testing::Test {
protected:
  void SetUp() override { testing::TestApplication(); }
  // Each window starts with the "-Offline" argument in the fixture's fresh home folder, using the
  // fake prompts, pacer and sound, so every file-dialog answer comes from fake.prompts.
  std::unique_ptr<TfrmZELKMCA> Start(const std::string& title) {
    auto window = std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{fake.prompts, fake.pacer, fake.sound});
    EXPECT_TRUE(window->FormCreate(title, {"-Offline"}, home.Path()));
    window->resize(1400, 900);
    window->show();
    return window;
  }
  testing::TempFolder home;
  testing::FakePlatform fake;
};

TEST_F(AuxiliarySpectraWindowTest, BackgroundAndStaticEntriesShowTheirStateAndTheCurve) {
  auto window = Start("ZELK-II MCA");
  ASSERT_TRUE(window->LoadSpectrumInto(1, kSpectrum));
  QAction* subtract = Entry(*window, "Show &Background Subtracted");
  QAction* showStatic = Entry(*window, "Sho&w Static Spectrum");
  ASSERT_TRUE(subtract && showStatic);
  // Subtraction stays disabled until a background is loaded.
  EXPECT_FALSE(subtract->isEnabled());
  EXPECT_FALSE(Label(*window, "lblBackground")->isVisibleTo(window.get()));

  // The file-dialog answer is queued right before the entry that opens the dialog, which takes it
  // from the front of the queue.
  fake.prompts.files = {kSpectrum.string()};
  Entry(*window, "Loa&d Spectrum to Static Display...")->trigger();
  EXPECT_TRUE(showStatic->isChecked());
  auto* chart = window->findChild<core::ui::TSpectrumChart*>();
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->HasOverlay("Static"));

  fake.prompts.files = {kSpectrum.string()};
  Entry(*window, "Load Spectrum as &Background...")->trigger();
  // gtest evaluates the streamed message only when the expectation fails, so front() is read only
  // when shown is non-empty.
  EXPECT_TRUE(fake.prompts.shown.empty()) << fake.prompts.shown.front().text;
  EXPECT_TRUE(subtract->isEnabled());
  EXPECT_TRUE(subtract->isChecked());
  EXPECT_TRUE(Label(*window, "lblBackground")->isVisibleTo(window.get()));
  EXPECT_EQ(Label(*window, "lblBackground")->text(), "Bkgd Subtracted");
  testing::SaveScreenshotIfAsked(*window, "background_and_static");

  // Unchecking subtraction keeps the background loaded, so the indicator stays visible with a
  // different text.
  subtract->trigger();
  EXPECT_EQ(Label(*window, "lblBackground")->text(), "Bkgd Loaded");
  showStatic->trigger();
  EXPECT_FALSE(chart->HasOverlay("Static"));
  // Clearing the background disables the subtract entry again and hides the indicator.
  Entry(*window, "C&lear Background")->trigger();
  EXPECT_FALSE(subtract->isEnabled());
  EXPECT_FALSE(Label(*window, "lblBackground")->isVisibleTo(window.get()));
}

TEST_F(AuxiliarySpectraWindowTest, TheWeatherStationEntriesAreTheMonitoringEditionsOnly) {
  // The window title alone selects the edition, and only the "KOVA KOPTA" window shows the weather
  // entries.
  for (const auto& [title, shown] : {std::pair{"ZELK-II MCA", false}, std::pair{"KOVA KOPTA", true}}) {
    auto window = Start(title);
    QAction* port = Entry(*window, "Open COM Port to Met Station");
    QAction* panel = Entry(*window, "Show GPS/Meteorological");
    ASSERT_TRUE(port && panel) << title;
    EXPECT_EQ(port->isVisible(), shown) << title;
    EXPECT_EQ(panel->isVisible(), shown) << title;
    if (!shown)
      continue;
    panel->trigger();
    auto* met = window->findChild<QWidget*>("pnlMet");
    ASSERT_NE(met, nullptr);
    EXPECT_TRUE(met->isVisibleTo(window.get()));
    // Showing the weather panel also hides the hardware status panel.
    EXPECT_FALSE(window->findChild<QWidget*>("pnlHardwareStatus")->isVisibleTo(window.get()));
    testing::SaveScreenshotIfAsked(*window, "monitoring_weather_panel");
  }
}

} // namespace
} // namespace zelk::workstation::ui
