// The main window driven offscreen: start-up paths, the show/hide lists of the start-up modes, and
// the settings written at close.
#include "workstation/ui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

#include "acquisition/ui/acquisition_bar.h"
#include "device/ui/hardware_panel.h"
#include "core/mode_visibility.h"
#include "support/fakes.h"
#include "ui_test_support.h"
#include "core/ui/spectrum_chart.h"
#include <qcustomplot.h>
#include <cmath>

namespace zelk::workstation::ui {
using namespace core;
using core::ui::TSpectrumChart;
namespace {

using platform::PromptAnswer;
using testing::ScriptedPrompts;

// Each test gets a fresh temporary home folder and fake platform. `prompts` is a reference into
// `fake`, so the answers a test scripts and the prompts it reads back are the fake's own.
class MainWindowTest : public ::testing::Test {
protected:
  // Runs before every test body, so whatever `testing::TestApplication` prepares is in place
  // before `MakeWindow` builds any widget.
  void SetUp() override { testing::TestApplication(); }

  // Only constructs the window on the fake's prompts, pacer and sound; nothing starts up until the
  // test calls `FormCreate`. The `unique_ptr` ends the window with the test, or with the loop
  // iteration that made it.
  std::unique_ptr<TfrmZELKMCA> MakeWindow() {
    return std::make_unique<TfrmZELKMCA>(TfrmZELKMCA::Platform{prompts, fake.pacer, fake.sound});
  }

  testing::TempFolder home;
  testing::FakePlatform fake;
  // Members are initialised in declaration order, so this reference must stay declared after
  // `fake`, or it would bind to a member not yet constructed.
  ScriptedPrompts& prompts = fake.prompts;
};

TEST_F(MainWindowTest, OfflineStartCreatesFoldersAndDefaultLibraryAndWritesEverySettingAtClose) {
  auto window = MakeWindow();
  // `FormCreate` returns false when start-up ends the program, as the later tests show. `ASSERT`
  // stops here, so nothing below runs on a window that never started.
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  EXPECT_EQ(window->windowTitle().toStdString(), "ZELK-II MCA (Offline)");
  // Each folder is checked on its own, and the streamed name tells which one is missing.
  for (const char* dir : {"Spectra", "CalFiles", "CalFiles/Archive", "Reports", "Library", "Scripts"})
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() / dir)) << dir;
  EXPECT_TRUE(std::filesystem::is_regular_file(home.Path() / "Library/ZELKLib.lib"));
  const auto& nuclides = window->Library().EnabledNuclides;
  EXPECT_NE(std::find(nuclides.begin(), nuclides.end(), "Cs-137"), nuclides.end());
  EXPECT_EQ(window->findChild<QLabel*>("lblIndicator")->text().toStdString(), "Spectrum Clear");
  // gtest streams the message only when the expectation fails, that is, when `shown` is not empty,
  // so `front()` is never read on an empty list.
  EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().text;

  window->findChild<QPushButton*>("btnSmooth24")->click();
  window->show();
  EXPECT_TRUE(window->close());
  // Offline close asks nothing (no unsaved spectrum) and never the "Are you sure" question.
  EXPECT_TRUE(prompts.shown.empty());

  // The settings file is written into the home folder passed to `FormCreate`.
  auto ini = TIniFile::Load(home.Path() / "ZELK_II.ini");
  ASSERT_TRUE(ini.Ok());
  // An empty file filled with the edition's default values gives the reference list of keys. Every
  // key in its "Values" section must also be in the file written at close, so a setting that is
  // never written fails here.
  TIniFile defaults;
  WriteSettingsValues(defaults, DefaultSettingsValues(*EditionFromTitle("ZELK-II MCA")),
                      *EditionFromTitle("ZELK-II MCA"));
  for (const auto& key : defaults.Keys("Values"))
    EXPECT_TRUE(ini.Value().HasKey("Values", key)) << key;
  // The fallback of 1 is returned only when the key is absent, so 24 proves the button's choice
  // reached the file.
  EXPECT_EQ(ini.Value().ReadInteger("Values", "SmoothFactor", 1), 24);
}

// Only Yes continues, in offline mode. No and Closed (the question dismissed) both make
// `FormCreate` return false.
TEST_F(MainWindowTest, NoAnalyserFoundAsksForOfflineModeAndNoEndsTheProgram) {
  const struct {
    PromptAnswer answer;
    bool continues;
  } cases[] = {{PromptAnswer::Yes, true}, {PromptAnswer::No, false}, {PromptAnswer::Closed, false}};
  for (const auto& c : cases) {
    // `prompts` belongs to the fixture and outlives each window, so each case clears it and queues
    // exactly one answer, for the one question expected.
    prompts.shown.clear();
    prompts.answers = {c.answer};
    // With no arguments, start-up looks for an analyser, and none answers on the fake platform, so
    // the question is asked.
    auto window = MakeWindow();
    EXPECT_EQ(window->FormCreate("ZELK-II MCA", {}, home.Path()), c.continues);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "ZELK-II Not Found.  Open in Offline Mode?");
    EXPECT_EQ(prompts.shown[0].title, "No Communication");
    // The title is checked only where start-up went on.
    if (c.continues) {
      EXPECT_EQ(window->windowTitle().toStdString(), "ZELK-II MCA (Offline)");
    }
  }
}

TEST_F(MainWindowTest, RadNetModeEndsSilentlyWhenNoAnalyserAnswers) {
  auto window = MakeWindow();
  // Without `-Offline`, RadNet mode gives up without asking anything, unlike the normal start in
  // the test above.
  EXPECT_FALSE(window->FormCreate("ZELK-II MCA", {"-RNMODE"}, home.Path()));
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(MainWindowTest, WrongTitleEndsTheProgramWithItsMessage) {
  auto window = MakeWindow();
  EXPECT_FALSE(window->FormCreate("ZELK MCA", {"-Offline"}, home.Path()));
  ASSERT_EQ(prompts.Texts(), std::vector<std::string>{"Invalid exe name! Application will close."});
  EXPECT_FALSE(std::filesystem::exists(home.Path() / "Spectra"));
}

// Each case lists entries that must be hidden and entries that must stay shown under its mode
// arguments.
TEST_F(MainWindowTest, ModesHideTheirEntries) {
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> hidden;
    std::vector<std::string> shown;
  } cases[] = {
      {{"-Offline"},
       {entry::kChart2, entry::kChart4},
       {"Sample Info", entry::kHardwareStatusLine, "Refresh Library", entry::kTotalCountPreset}},
      {{"-Offline", "-Quad"}, {}, {entry::kChart2, entry::kChart3, entry::kChart4, "Sample Info"}},
      {{"-Offline", "-Simplified"},
       {"Sample Info", entry::kHardwareStatusLine, entry::kChart3, entry::kTotalCountPreset},
       {"Full Screen"}},
      {{"-Offline", "-Quad", "-Simplified"}, {"Sample Info", entry::kTotalCountPreset}, {entry::kChart2}},
  };
  for (const auto& c : cases) {
    auto window = MakeWindow();
    ASSERT_TRUE(window->FormCreate("ZELK-II MCA", c.args, home.Path()));
    // `Has` is checked alongside `IsHidden`, so an expected hidden entry also proves the entry is
    // registered at all.
    for (const auto& key : c.hidden) {
      EXPECT_TRUE(window->Entries().Has(key)) << key;
      // `c.args.back()` labels a failure with the last mode argument, for example "-Simplified" in
      // the third case.
      EXPECT_TRUE(window->Entries().IsHidden(key)) << key << " with " << c.args.back();
    }
    for (const auto& key : c.shown)
      EXPECT_FALSE(window->Entries().IsHidden(key)) << key << " with " << c.args.back();
    // True only in the two "-Simplified" cases, whose hidden lists contain `kTotalCountPreset`. In
    // the first case it is false, so both acquisition-bar widgets must not be hidden.
    const bool presetHidden =
        std::find(c.hidden.begin(), c.hidden.end(), entry::kTotalCountPreset) != c.hidden.end();
    EXPECT_EQ(window->AcquisitionBar()->chkPresetCounts->isHidden(), presetHidden);
    EXPECT_EQ(window->AcquisitionBar()->intedtPresetCounts->isHidden(), presetHidden) << "the field goes with its box";
    // All cases share `home`, so each later start reads the settings file this close writes.
    window->close();
  }
}

// Service keys in the elapsed-time field: Ctrl+Alt+Shift+T shows and hides the minimum-offset field with its
// "Set Offset" button, Ctrl+Alt+Shift+S the "QTV Stuff" button.
TEST_F(MainWindowTest, ServiceKeysOfTheElapsedTimeFieldToggleTheirControls) {
  auto window = MakeWindow();
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  QWidget* field = window->AcquisitionBar()->edtElapsed;
  // `sendEvent` delivers the key press synchronously to the field, so its effect can be checked on
  // the next line without running an event loop.
  const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(field, &event);
  };
  const auto all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  // The button is found by its caption. It must exist before the toggles are tested.
  QPushButton* qtv = nullptr;
  for (auto* b : window->findChildren<QPushButton*>())
    if (b->text() == "QTV Stuff")
      qtv = b;
  ASSERT_NE(qtv, nullptr);
  EXPECT_TRUE(window->HardwarePanel()->btnSetOffset->isHidden());
  EXPECT_TRUE(qtv->isHidden());
  press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier); // not the service key
  EXPECT_TRUE(window->HardwarePanel()->btnSetOffset->isHidden());
  // With all three modifiers, the key shows both the offset button and the minimum-offset field.
  press(Qt::Key_T, all);
  EXPECT_FALSE(window->HardwarePanel()->btnSetOffset->isHidden());
  EXPECT_FALSE(window->HardwarePanel()->intedtMinOffset->isHidden());
  press(Qt::Key_S, all);
  EXPECT_FALSE(qtv->isHidden());
  // The same key again hides them: each press toggles.
  press(Qt::Key_T, all);
  EXPECT_TRUE(window->HardwarePanel()->btnSetOffset->isHidden());
  window->close();
}

// The monitoring edition's acquisition bar and RadNet mode's rate display and yellow elapsed time.
TEST_F(MainWindowTest, MonitoringAndRadNetLayouts) {
  const struct {
    const char* title;
    std::vector<std::string> args;
    bool monitoring, radNet;
  } cases[] = {{"KOVA KOPTA", {"-Offline"}, true, false},
               {"ZELK-II MCA", {"-Offline", "-RNMODE"}, false, true},
               {"ZELK-II MCA", {"-Offline"}, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + std::string(c.radNet ? " -RNMODE" : ""));
    // A separate folder per case keeps one edition's written settings from reaching the next
    // start.
    testing::TempFolder folder;
    auto window = MakeWindow();
    ASSERT_TRUE(window->FormCreate(c.title, c.args, folder.Path()));
    // `isVisible` on a child is false while its window is hidden, so the window is shown before
    // those checks.
    window->show();
    auto* bar = window->AcquisitionBar();
    EXPECT_EQ(bar->chkPresetTime->isVisible(), !c.monitoring);
    // An implication: under monitoring, the time preset must be checked; elsewhere either state
    // passes.
    EXPECT_TRUE(bar->chkPresetTime->isChecked() || !c.monitoring) << "the time preset is always on";
    // Under monitoring, the time field stays visible but read-only.
    EXPECT_EQ(bar->intedtPresetTime->isReadOnly(), c.monitoring);
    EXPECT_TRUE(bar->intedtPresetTime->isVisible());
    EXPECT_EQ(bar->chkPresetCounts->isVisible(), !c.monitoring);
    EXPECT_EQ(bar->intedtPresetCounts->isVisible(), !c.monitoring);
    EXPECT_EQ(bar->edtElapsed->styleSheet().contains("yellow"), c.radNet);
    EXPECT_EQ(window->findChild<QLabel*>("lblRadNetRate")->isVisible(), c.radNet);
    EXPECT_EQ(window->findChild<QLineEdit*>("edtRadNetRate")->isVisible(), c.radNet);
    window->close();
  }
}

// "Create Bkgd" draws the continuum under a peak on chart 1, with the second derivative in developer mode.
TEST_F(MainWindowTest, CreateBkgdDrawsTheBaselineUnderThePeak) {
  auto window = MakeWindow();
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  window->show();
  auto& spectrum = window->Workstation().Slot(1).Spectrum;
  spectrum.RealTimeSec = 100;
  for (int c = 0; c < 4096; ++c)
    spectrum.Counts[static_cast<std::size_t>(c)] = 40 + 2000 * std::exp(-0.5 * std::pow((c - 1000) / 12.0, 2));
  // Ctrl+Alt+Z sent to the window turns developer mode on. The second-derivative overlay is drawn
  // only then.
  QKeyEvent developer(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  QCoreApplication::sendEvent(window.get(), &developer);
  window->findChild<QPushButton*>("btnCreateBkgd")->click();
  TSpectrumChart* chart1 = testing::ChartOf(*window, 1);
  ASSERT_NE(chart1, nullptr);
  EXPECT_TRUE(chart1->HasOverlay("Series5 (baseline)"));
  EXPECT_TRUE(chart1->HasOverlay("2nd derivative")) << "drawn in developer mode";
  const auto& baseline = window->Controller().SpectrumAnalysis().Baseline;
  EXPECT_GT(window->Controller().SpectrumAnalysis().BaselineRegionCount, 0);
  // The baseline at the peak centre lies between 10 and 200, far below the 2040 counts there.
  EXPECT_LT(baseline[1000], 200) << "the baseline passes under the peak";
  EXPECT_GT(baseline[1000], 10);
  EXPECT_NEAR(baseline[500], 40, 10) << "and follows the continuum away from it";
  window->close();
}

TEST_F(MainWindowTest, EachEditionHasItsOwnIcon) {
  std::set<QRgb> tiles;
  for (const char* title : {"ZELK-II MCA", "BRIX MCA", "KOVA MCA", "KOVA KOPTA"}) {
    SCOPED_TRACE(title);
    testing::TempFolder folder;
    auto window = MakeWindow();
    ASSERT_TRUE(window->FormCreate(title, {"-Offline"}, folder.Path()));
    // Each edition's icon is rendered at 32×32 and the pixel at (16, 30) is kept. Four distinct
    // colours in the set mean no two editions share that tile colour.
    const QImage image = window->windowIcon().pixmap(32, 32).toImage();
    ASSERT_FALSE(image.isNull());
    tiles.insert(image.pixel(16, 30)); // the tile below the curve
    window->close();
  }
  EXPECT_EQ(tiles.size(), 4u);
}

// Developer mode (Ctrl+Alt+Z anywhere) and Ctrl+Alt+Shift+D in the elapsed-time field show the "Developer"
// view button; the view's "Defaults" restores the peak-search widths, which the settings file keeps.
TEST_F(MainWindowTest, DeveloperModeShowsTheDeveloperViewWithItsSettings) {
  auto window = MakeWindow();
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  window->show();
  auto* developer = window->findChild<QPushButton*>("btnDeveloper");
  ASSERT_NE(developer, nullptr);
  EXPECT_TRUE(developer->isHidden());
  const auto press = [](QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QCoreApplication::sendEvent(target, &event);
  };
  // The first Ctrl+Alt+Z turns developer mode on and reports it with a prompt.
  press(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(developer->isHidden());
  EXPECT_EQ(prompts.Texts().back(), "Debug mode is now enabled");
  developer->click();
  auto* panel = window->findChild<QWidget*>("pnlDeveloper");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  auto* smooth = window->findChild<QSpinBox*>("intedtSmooth");
  ASSERT_NE(smooth, nullptr);
  // The spin box writes straight into the settings values, as the next line checks.
  smooth->setValue(33);
  EXPECT_EQ(window->Workstation().Settings.Values.Smooth, 33);
  // A value set away from its default, so that "Defaults" must restore it too: 40 becomes 15.
  window->Workstation().Settings.Values.keVofCentroid = 40;
  window->findChild<QPushButton*>("btnDefaults")->click();
  const auto& v = window->Workstation().Settings.Values;
  EXPECT_EQ(std::make_tuple(v.Smooth, v.MinWidth, v.MaxWidth, v.keVofCentroid, v.PercentofCentroid),
            std::make_tuple(14, 10, 50, 15.0, 3.0));
  EXPECT_EQ(smooth->value(), 14);
  // Offline, the alarm buttons have no analyser to switch: said, not sent.
  window->findChild<QPushButton*>("btnAlarm0On")->click();
  EXPECT_EQ(prompts.Texts().back(), "MCA #1 is not open: its alarm outputs cannot be switched.");

  // The same key again turns developer mode off and closes the open developer view with its
  // button.
  press(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(developer->isHidden());
  EXPECT_FALSE(panel->isVisible()) << "the view goes with its button";
  // The elapsed-time field's Ctrl+Alt+Shift+D shows the button again, without the developer-mode
  // prompt being checked.
  press(window->AcquisitionBar()->edtElapsed, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_FALSE(developer->isHidden());

  // Ctrl+Alt+Shift+Q: the square-root and square scales of the horizontal axis.
  QAction* sqrtAxis = nullptr;
  QAction* quadratic = nullptr;
  for (auto* action : window->findChildren<QAction*>()) {
    if (action->text() == "Sqrt X Axis")
      sqrtAxis = action;
    if (action->text() == "Quadratic X axis")
      quadratic = action;
  }
  ASSERT_TRUE(sqrtAxis && quadratic);
  EXPECT_FALSE(sqrtAxis->isVisible());
  press(window->AcquisitionBar()->edtElapsed, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_TRUE(sqrtAxis->isVisible() && quadratic->isVisible());
  // Sqrt, then Quadratic (which unchecks Sqrt), then Quadratic again, which returns to Linear:
  // triggering the checked scale turns it off.
  sqrtAxis->trigger();
  EXPECT_EQ(window->Controller().Display().XScale, TXAxisScale::Sqrt);
  quadratic->trigger();
  EXPECT_EQ(window->Controller().Display().XScale, TXAxisScale::Quadratic);
  EXPECT_FALSE(sqrtAxis->isChecked()) << "one scale at a time";
  quadratic->trigger();
  EXPECT_EQ(window->Controller().Display().XScale, TXAxisScale::Linear);
  window->close();
  std::ifstream ini(home.Path() / "ZELK_II.ini");
  const std::string written((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("Smooth=14"), std::string::npos);
}

TEST_F(MainWindowTest, MissingLastLibraryFallsBackToTheDefaultWithItsMessage) {
  {
    // The inner block closes the stream, so the file is complete before `FormCreate` reads it. The
    // library it names does not exist.
    std::ofstream ini(home.Path() / "ZELK_II.ini");
    ini << "[Values]\r\nLastLibrary=C:\\old\\lib\\Gone.lib\r\n";
  }
  auto window = MakeWindow();
  ASSERT_TRUE(window->FormCreate("ZELK-II MCA", {"-Offline"}, home.Path()));
  // The fallback message is the only prompt, and the default library is then the one loaded.
  EXPECT_EQ(prompts.Texts(), std::vector<std::string>{
                                 "ZELK-II Library File Missing!  Attempting to load default library (ZELKLib.lib)"});
  EXPECT_EQ(window->Library().LibraryFileName, "ZELKLib.lib");
  window->close();
}

} // namespace
} // namespace zelk::workstation::ui

namespace zelk::workstation::ui {
using namespace core;
using core::ui::TSpectrumChart;
namespace {

// A plain test without the fixture, so it prepares its own application, folder and fake platform.
TEST(MainWindowRadNet, RadNetModeReadsAndWritesItsOwnSettingsFile) {
  testing::TestApplication();
  testing::TempFolder home;
  testing::FakePlatform fake;
  auto& prompts = fake.prompts;
  const QByteArray oldHome = qgetenv("HOME");
  qputenv("HOME", QByteArray::fromStdString(home.Path().string())); // the documents folder lies below it
  {
    // The window lives in the inner block, so it is destroyed before HOME is restored.
    TfrmZELKMCA window({prompts, fake.pacer, fake.sound});
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Offline", "-RNMODE"}, home.Path()));
    // In RadNet mode the title has no "(Offline)" suffix, even with `-Offline` given.
    EXPECT_EQ(window.windowTitle().toStdString(), "ZELK-II MCA");
    EXPECT_TRUE(window.close());
  }
  qputenv("HOME", oldHome);
  EXPECT_TRUE(prompts.shown.empty()) << prompts.shown.front().text;
  // RadNet mode writes RadNet.ini, not ZELK_II.ini.
  auto ini = TIniFile::Load(home.Path() / "RadNet.ini");
  ASSERT_TRUE(ini.Ok());
  EXPECT_EQ(ini.Value().ReadInteger("Values", "RefreshInterval", 0), 5);
  const auto gFiles = ini.Value().ReadString("Values", "GFiles", "");
  EXPECT_NE(gFiles.find("RadNet_Gxxx"), std::string::npos) << gFiles;
  // The "GFiles" value must name a folder that exists and contain "RadNet_Gxxx".
  EXPECT_TRUE(std::filesystem::is_directory(gFiles));
}

} // namespace
} // namespace zelk::workstation::ui
