// The "High Voltage Ramp" window with a fast tick: it counts down to "COMPLETE!" and closes itself,
// and Cancel shows the HV read back from the analyser.
#include "script/ui/hv_ramp_window.h"

#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui_test_support.h"

namespace zelk::script::ui {
namespace {

TEST(HvRampWindow, CountsDownAndClosesItselfAfterComplete) {
  testing::TestApplication();
  TfrmHvRamp window(PlanHvRamp(500, "500.5", true, 100), true, {}, nullptr, 10);  // D = 0.5 -> 0
  EXPECT_EQ(window.TimeLine(), "0 seconds to go") << "COMPLETE! only after the first tick";
  QStringList lines;
  // The time line is read when the dialog finishes, to show that it reads "COMPLETE!" at the
  // moment the window closes itself.
  QObject::connect(&window, &QDialog::finished, [&] { lines << window.TimeLine(); });
  const int result = window.exec();
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(lines, QStringList{"COMPLETE!"});

  TfrmHvRamp longer(PlanHvRamp(500, "530", true, 10), false, {}, nullptr, 10);  // D = 3
  EXPECT_EQ(longer.TimeLine(), "3 seconds to go");
  QStringList ticks;
  QTimer watch;
  // This timer polls every millisecond inside the dialog's event loop and records each new time
  // line, so ticks ends up as the sequence of countdown texts.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (ticks.isEmpty() || ticks.back() != longer.TimeLine())
      ticks << longer.TimeLine();
  });
  watch.start(1);
  longer.exec();
  EXPECT_EQ(longer.Progress(), 3);
  EXPECT_EQ(longer.TimeLine(), "COMPLETE!");
  EXPECT_TRUE(ticks.contains("0 seconds to go")) << ticks.join(" | ").toStdString();
}

TEST(HvRampWindow, EscCancelsOnlyWhereCancelIsOffered) {
  testing::TestApplication();
  int asked = 0;
  const auto readBack = [&]() -> std::optional<double> {
    ++asked;
    return 800.0;
  };
  TfrmHvRamp informing(PlanHvRamp(0, "1000", false, 6), false, readBack, nullptr, 10); // D = 4, no Cancel
  // The single shot fires once the dialog's event loop starts. Calling reject() there stands in
  // for Esc.
  QTimer::singleShot(0, &informing, [&] { informing.reject(); }); // Esc
  informing.exec();
  EXPECT_EQ(informing.Progress(), 4) << "ran to its end: Esc did not close it";
  // Without Cancel the read-back callback is never called.
  EXPECT_EQ(asked, 0);

  TfrmHvRamp cancelling(PlanHvRamp(0, "1000", true, 100), true, readBack, nullptr, 1000);
  QTimer::singleShot(0, &cancelling, [&] { cancelling.reject(); });
  // A cancellable window ends Accepted even when Esc rejects it, and it calls the read-back once.
  EXPECT_EQ(cancelling.exec(), QDialog::Accepted);
  EXPECT_EQ(asked, 1) << "Esc cancels: the HV is read back";
  EXPECT_EQ(cancelling.ReadBackText().toStdString(), "800.0");
}

TEST(HvRampWindow, CancelShowsTheHvReadBackWithOneDecimal) {
  testing::TestApplication();
  int asked = 0;
  TfrmHvRamp window(PlanHvRamp(0, "1000", true, 100), true, [&]() -> std::optional<double> {
    ++asked;
    // 32768 × 2000 / 16383 / 4 is about 1000.061, which shows as "1000.1" with one decimal.
    return 32768 * 2000.0 / 16383.0 / 4.0;
  });
  // The first push button found is clicked as Cancel once the event loop runs.
  QTimer::singleShot(0, &window, [&] { window.findChild<QPushButton*>()->click(); });
  window.exec();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(window.ReadBackText().toStdString(), "1000.1");
}

}  // namespace
}  // namespace zelk::script::ui
