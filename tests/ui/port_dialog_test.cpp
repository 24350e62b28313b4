// The port selection dialog: the catalogue's ports in COM order, the last choice preset, and OK only for
// a text that names a port.
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "device/ui/port_dialog.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

TEST(PortDialogTest, ListsTheCatalogueAndAcceptsOnlyPortNames) {
  testing::TestApplication();
  const std::vector<device::TPortEntry> ports = {{1, "COM1", "/dev/ttyS0", device::TPortSource::System},
                                                 {3, "COM3", "/tmp/ports/COM3", device::TPortSource::Link},
                                                 {12, "COM12", "/dev/ttyUSB0", device::TPortSource::Settings}};
  device::ui::TfrmSelComPort dialog(ports, "COM3", nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Select COM Port");
  ASSERT_EQ(dialog.cmbPortNums->count(), 3);
  EXPECT_EQ(dialog.cmbPortNums->itemText(2), "COM12");
  EXPECT_EQ(dialog.Choice(), "COM3");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());

  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"COM12", true}, {"com7", true},        {" COM4 ", true}, {"COM", false},
               {"COMx", false}, {"/dev/ttyS0", false}, {"", false},      {"COM0", false}};
  for (const auto& c : cases) {
    dialog.cmbPortNums->setCurrentText(c.text);
    EXPECT_EQ(dialog.OkButton()->isEnabled(), c.accepted) << c.text;
  }
}

} // namespace
} // namespace zelk
