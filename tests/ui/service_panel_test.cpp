// The service panel ("QTV Stuff") against the real simulator: the HV queries only where the analyser's
// firmware has them, and the two PDA buttons taking turns.
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "device/detector_table.h"
#include "device/ui/hardware_panel.h"
#include "device/ui/service_panel.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

// Links slot 1 over a real serial link to a simulator and builds a hardware panel and the service
// panel on top of it. Members initialise in declaration order, so the simulator exists before the
// constructor body opens its port. The panels are built last.
struct ServiceRig {
  testing::TempFolder folder;
  testing::LinkedSim sim{folder.Path(), 1};
  testing::RealLink real;
  testing::ScriptedPrompts prompts;
  core::TWorkstation ws;
  std::unique_ptr<device::ui::THardwarePanel> hardware;
  std::unique_ptr<device::ui::TServicePanel> service;

  ServiceRig() {
    testing::TestApplication();
    EXPECT_TRUE(real.link.Open((folder.Path() / "ports/COM1").string(), device::kNormalBaud));
    ws.Slot(1).IsOpen = true;
    hardware = std::make_unique<device::ui::THardwarePanel>(
        device::ui::THardwarePanel::Env{ws, prompts, [] { return 1; }, {}, {}, {}, [](bool) { return Status::Success(); }});
    // The context lookup gives the real link for analyser 1 and null for any other number.
    service = std::make_unique<device::ui::TServicePanel>(device::ui::TServicePanel::Env{
        ws, prompts, [this](int n) { return n == 1 ? &real.ctx : nullptr; }, [] { return 1; }, hardware.get(), {}, {},
        {}});
  }
};

TEST(ServicePanelTest, HvQueriesNeedFirmware108AndThePdaButtonsTakeTurns) {
  ServiceRig rig;
  auto& s = *rig.service;
  const struct {
    double firmware;
    bool offered;
  } cases[] = {{0, false}, {1.07, false}, {1.08, true}, {1.2, true}};
  for (const auto& c : cases) {
    rig.ws.Slot(1).FirmwareVersionValue = c.firmware;
    s.Refresh();
    EXPECT_EQ(s.btnReadHvPol->isEnabled(), c.offered) << c.firmware;
    EXPECT_EQ(s.btnReadHvUnit->isEnabled(), c.offered) << c.firmware;
  }

  ASSERT_TRUE(s.btnSetPda->isEnabled());
  s.btnSetPda->click();
  EXPECT_FALSE(s.btnSetPda->isEnabled());
  EXPECT_TRUE(s.btnEndPda->isEnabled());
  s.btnEndPda->click();
  EXPECT_TRUE(s.btnSetPda->isEnabled());
  EXPECT_FALSE(s.btnEndPda->isEnabled());
  // The simulator's received bytes, as hex, show that both clicks reached the device and in which
  // order, not only that the buttons changed.
  const std::string hex = rig.sim.ReceivedHex();
  const auto set = testing::FindBytes(hex, "6B"), end = testing::FindBytes(hex, "4B");
  ASSERT_NE(set, std::string::npos) << hex;
  ASSERT_NE(end, std::string::npos) << hex;
  EXPECT_LT(set, end) << "\"k\" then \"K\"";

  // Refused while acquiring: the buttons stay as they were.
  rig.ws.Slot(1).Acquiring = true;
  // Clearing first makes the count below cover only the refusal prompt.
  rig.prompts.shown.clear();
  s.btnSetPda->click();
  EXPECT_TRUE(s.btnSetPda->isEnabled());
  ASSERT_EQ(rig.prompts.shown.size(), 1u);
  EXPECT_EQ(rig.prompts.shown[0].text, device::kSetPdaRefusal);
}

} // namespace
} // namespace zelk
