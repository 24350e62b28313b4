#pragma once
// A workstation controller on a temporary data folder against the real simulator with a detector (germanium
// unless a test chooses another) and a source of known activities, counting four simulated seconds per real second (--speed 4). The counting time
// the workstation measures is real time: a rate it computes is four times the detector's.
#include <QCoreApplication>

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller_rig.h"
#include "files/number_format.h"
#include "online_window.h"
#include "platform/clock.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/qt_serial_link.h"
#include "platform/qt/qt_timer.h"
#include "sim_link_support.h"
#include "sim_source_support.h"
#include "ui_test_support.h"
#include "workstation/controller.h"

namespace zelk::testing {

// The controller on the Qt platform (real serial ports, timers and event loop) with scripted operator answers,
// as the workstation's program builds it.
struct QtController {
  ScriptedPrompts prompts;
  platform::QtPacer pacer;
  SilentSound sound;
  FakeProgramRunner programs;
  platform::SystemClock clock;
  platform::QtTimer acquisitionTimer;
  platform::QtTimer statusTimer;
  platform::QtEventQueue queue;
  FakeView view;
  workstation::TWorkstationController ctl{
      workstation::TControllerPlatform{prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
                                       [] { return std::make_unique<platform::QtSerialLink>(); },
                                       [] { return std::vector<std::filesystem::path>{}; }, programs},
      view};
};

class SimWorkstationTest : public ::testing::Test {
protected:
  static constexpr double kSpeed = 4;
  static constexpr int kCountMs = 30000;

  // A workstation on the data folder against a simulator emitting the given activities (Bq) of the lines of
  // the workstation's own library file.
  void Open(const std::map<std::string, double>& activities, int seed) {
    TestApplication();
    sim = std::make_unique<LinkedSim>(
        home.Path(), 1, SourceArgs(detector, {activities.begin(), activities.end()}, kSpeed, seed));
    ctl = std::make_unique<workstation::TWorkstationController>(
        workstation::TControllerPlatform{prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
                                         [] { return std::make_unique<platform::QtSerialLink>(); },
                                         [] { return std::vector<std::filesystem::path>{}; }, programs},
        view);
    ASSERT_TRUE(ctl->ChooseEdition("ZELK-II MCA"));
    ctl->ApplyCommandLine({});
    prompts.answers = {platform::PromptAnswer::Yes}; // "Enable High Voltage to ... volts?"
    ASSERT_TRUE(ctl->StartUp(home.Path(), home.Path()));
    ctl->StartUpFinished();
    ASSERT_NE(ctl->LinkFor(1), nullptr) << "the simulator was not found";
    SetSourceGain(*ctl);
    Serve(1500); // the HV settles
  }

  void Close() {
    ASSERT_TRUE(ctl->RequestClose(workstation::TCloseMode::WithoutQuestions));
    ctl.reset();
    sim.reset();
  }

  void Count() {
    ASSERT_TRUE(ctl->Clear());
    ASSERT_TRUE(ctl->Start());
    Serve(kCountMs);
    ASSERT_TRUE(ctl->Stop());
  }

  const core::TSpectrum& Spectrum() const { return ctl->Workstation().Slot(1).Spectrum; }

  void CalibrateEnergy(double firstKeV, double secondKeV) { CalibrateOnTwoLines(*ctl, prompts, firstKeV, secondKeV, 40); }

  std::string detector = "hpge"; // the simulator's --detector
  TempFolder home;
  std::unique_ptr<LinkedSim> sim;
  ScriptedPrompts prompts;
  platform::QtPacer pacer;
  SilentSound sound;
  FakeProgramRunner programs;
  platform::SystemClock clock;
  platform::QtTimer acquisitionTimer;
  platform::QtTimer statusTimer;
  platform::QtEventQueue queue;
  FakeView view;
  std::unique_ptr<workstation::TWorkstationController> ctl;
};

} // namespace zelk::testing
