// Several simulated analysers in the main window: in the four-analyser layout every chart shows its own
// analyser's spectrum and an alias follows its analyser into another slot after a restart; in
// dual-analyser mode "Combined" and the counts field add both analysers, each equal to its simulator's
// tally, and the saved file carries both analysers' counts.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "script/ui/data_dialogs.h"
#include <qcustomplot.h>

#include "acquisition/acquisition_update.h"
#include "workstation/ui/main_window.h"
#include "core/ui/spectrum_chart.h"
#include "files/atomic_file.h"
#include "files/number_format.h"
#include "files/usf/usf_file.h"
#include "online_window.h"
#include "sim_link_support.h"
#include "ui_test_support.h"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using core::ui::TSpectrumChart;
using testing::LinkedSim;
using testing::Tally;

// Answers the "Enter Data" window of "Set Alias for MCA #n..." with a text.
class AliasEntryDriver {
public:
  // Polls every 20 ms for the active modal window. When it is an Enter Data dialog, the driver
  // types the text and accepts. Polling is needed because the dialog's exec blocks the caller. The
  // driver acts for as long as it lives, so callers scope it around one call.
  explicit AliasEntryDriver(QString text) : text_(std::move(text)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* entry = qobject_cast<script::ui::TfrmEnterData*>(QApplication::activeModalWidget())) {
        entry->Field()->setText(text_);
        entry->accept();
      }
    });
    timer_.start(20);
  }

private:
  QString text_;
  QTimer timer_;
};

// A nuclide library with one gamma line, for a simulator's source.
fs::path OneLineLibrary(const fs::path& folder, const std::string& name, double keV) {
  const fs::path path = folder / (name + ".lib");
  // Writes a single CRLF-ended line naming the nuclide and giving the line's energy in keV. Any
  // existing file of that name is overwritten.
  std::ofstream(path) << name << ",1,test line," << keV << ",100\r\n";
  return path;
}

// Returns the index of the first maximum, so ties keep the lower channel. An all-zero spectrum
// gives channel 0.
int PeakChannel(const core::TSpectrum& spectrum) {
  int peak = 0;
  for (int c = 1; c < spectrum.ChannelCount; ++c)
    if (spectrum.Counts[static_cast<std::size_t>(c)] > spectrum.Counts[static_cast<std::size_t>(peak)])
      peak = c;
  return peak;
}

// The channel where the chart's curve is highest.
double ChartPeakChannel(TSpectrumChart& chart) {
  // Scans graph 0's points. Ties keep the first point, and an empty graph gives -1.
  auto data = chart.Plot()->graph(0)->data();
  double key = -1, best = -1;
  for (auto it = data->constBegin(); it != data->constEnd(); ++it)
    if (it->value > best)
      best = it->value, key = it->key;
  return key;
}

// Charts are told apart by their plot's object name, chtSpectrum followed by the slot number. A
// missing chart throws, which fails the test.
TSpectrumChart& Chart(QWidget& window, int n) {
  for (auto* chart : window.findChildren<TSpectrumChart*>())
    if (chart->Plot()->objectName() == QString("chtSpectrum%1").arg(n))
      return *chart;
  throw std::runtime_error("no chart " + std::to_string(n));
}

// The slot's spectrum equals the simulator's tally channel for channel (dead-time corrected weights).
void ExpectSlotEqualsTally(const core::TMcaSlot& slot, const Tally& tally) {
  ASSERT_GT(tally.events, 1000) << "the simulator sent too little to prove anything";
  EXPECT_EQ(slot.EventsTotal, tally.events);
  EXPECT_EQ(slot.PulsesTotal, tally.pulses);
  int mismatches = 0;
  for (int c = 0; c < core::kMaxChannels; ++c) {
    const auto it = tally.channels.find(c);
    // A channel missing from the tally must be empty in the spectrum. The tally's second weight is
    // the one compared.
    const std::int64_t expected = it == tally.channels.end() ? 0 : it->second.second;
    // Every channel is compared, but only the first five mismatches are reported. The final count
    // still covers all of them.
    if (static_cast<std::int64_t>(slot.Spectrum.Counts[static_cast<std::size_t>(c)]) != expected && ++mismatches <= 5)
      ADD_FAILURE() << "channel " << c << ": spectrum " << slot.Spectrum.Counts[static_cast<std::size_t>(c)]
                    << ", tally " << expected;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SeveralAnalysersSimTest, FourChartsShowTheirOwnAnalysersAndAnAliasFollowsItsAnalyser) {
  testing::TestApplication();
  testing::TempFolder home;
  // The energies lie far apart, so each analyser's peak falls in a clearly different channel,
  // rising from slot 1 to slot 4.
  const double lines[] = {250, 500, 800, 1200}; // keV: each analyser sees its own source
  std::vector<std::unique_ptr<LinkedSim>> sims;
  for (int k = 1; k <= 4; ++k) {
    const std::string name = "line" + std::to_string(k);
    // Each simulator gets its own serial and tally file, so counts and later slot identity trace
    // back to one analyser. All events stop after four seconds, inside the wait below.
    sims.push_back(std::make_unique<LinkedSim>(
        home.Path(), k,
        std::vector<std::string>{"--serial", "20040" + std::to_string(k), "--library",
                                 OneLineLibrary(home.Path(), name, lines[k - 1]).string(), "--rate", "1500",
                                 "--quiet-after-seconds", "4", "--tally",
                                 (home.Path() / ("tally" + std::to_string(k))).string()}));
  }
  {
    // The first window lives in its own scope, so it is gone before the second window starts on
    // the same home folder.
    testing::OnlineWindow op;
    auto& window = op.window;
    op.prompts.answers = {platform::PromptAnswer::No};
    ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Quad"}, home.Path()));
    window.show();
    for (int n = 2; n <= 4; ++n) {
      op.prompts.answers = {platform::PromptAnswer::No};
      window.OpenAnalyserSlotClick(n);
      ASSERT_TRUE(window.Workstation().Slot(n).IsOpen) << n << ::testing::PrintToString(op.prompts.Texts());
      // The serial shows that slot n is linked to simulator n.
      EXPECT_EQ(window.Workstation().Slot(n).SerialNumber, "20040" + std::to_string(n));
    }
    {
      // The driver lives only for the SetAliasClick call, so its timer cannot answer any later
      // dialog.
      AliasEntryDriver typing("Bench B");
      window.SetAliasClick(3);
    }
    EXPECT_EQ(window.Workstation().Slot(3).Alias, "Bench B");
    EXPECT_EQ(Chart(window, 3).Title(), "MCA 3: Bench B");

    window.StartClick();
    ASSERT_TRUE(window.Acquisition().TimerRunning) << ::testing::PrintToString(op.prompts.Texts());
    testing::Serve(7500); // four seconds of events, then quiet updates
    window.StopClick();

    std::vector<int> peaks;
    for (int k = 1; k <= 4; ++k) {
      SCOPED_TRACE("MCA #" + std::to_string(k));
      const auto& slot = window.Workstation().Slot(k);
      ExpectSlotEqualsTally(slot, testing::RequestTally(*sims[k - 1], home.Path() / ("tally" + std::to_string(k))));
      peaks.push_back(PeakChannel(slot.Spectrum));
      // The chart's highest point must fall on the slot's peak channel. That holds only if chart k
      // draws slot k's spectrum.
      EXPECT_EQ(ChartPeakChannel(Chart(window, k)), peaks.back()) << "chart " << k << " draws slot " << k;
    }
    // With ascending line energies, each peak must sit more than 20 channels above the one before.
    for (int k = 1; k < 4; ++k)
      EXPECT_LT(peaks[k - 1] + 20, peaks[k]) << "each analyser's own line: " << ::testing::PrintToString(peaks);

    op.prompts.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes}; // don't save; close: yes
    window.close();
    op.operatorAtTheWindows.Stop();
  }
  // Started again, the aliased analyser (COM3) is opened as MCA #4: its alias comes with it.
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {"-Quad"}, home.Path()));
  // Slot 3 is skipped, so the third simulator's analyser is opened in slot 4. Its serial and alias
  // must follow it there, while slot 2 stays without an alias.
  for (int n : {2, 4}) {
    op.prompts.answers = {platform::PromptAnswer::No};
    window.OpenAnalyserSlotClick(n);
  }
  const auto& fourth = window.Workstation().Slot(4);
  ASSERT_TRUE(fourth.IsOpen);
  EXPECT_EQ(fourth.SerialNumber, "200403");
  EXPECT_EQ(fourth.Alias, "Bench B");
  EXPECT_EQ(Chart(window, 4).Title(), "MCA 4: Bench B");
  EXPECT_EQ(window.Workstation().Slot(2).Alias, "");
  op.operatorAtTheWindows.Stop();
}

TEST(SeveralAnalysersSimTest, DualModeCombinesBothAnalysersAndSavesBoth) {
  testing::TestApplication();
  testing::TempFolder home;
  std::vector<std::unique_ptr<LinkedSim>> sims;
  // Different rates make the two analysers' totals differ, so a swapped or duplicated view would
  // show up in the counts.
  for (int k = 1; k <= 2; ++k)
    sims.push_back(std::make_unique<LinkedSim>(
        home.Path(), k,
        std::vector<std::string>{"--serial", "20050" + std::to_string(k), "--rate", k == 1 ? "1500" : "2500",
                                 "--quiet-after-seconds", "4", "--tally",
                                 (home.Path() / ("tally" + std::to_string(k))).string()}));
  testing::OnlineWindow op;
  auto& window = op.window;
  op.prompts.answers = {platform::PromptAnswer::No};
  ASSERT_TRUE(window.FormCreate("ZELK-II MCA", {}, home.Path()));
  window.show();
  op.prompts.answers = {platform::PromptAnswer::No};
  // Opening the second analyser turns on dual mode, and the display choice starts on Combined.
  window.OpenSecondAnalyserClick();
  auto& ws = window.Workstation();
  ASSERT_TRUE(ws.DualMcaMode) << ::testing::PrintToString(op.prompts.Texts());
  EXPECT_EQ(ws.Slot(2).SerialNumber, "200502");
  auto* display = window.findChild<QComboBox*>("cmbDisplayChoice");
  EXPECT_EQ(display->currentText(), "Combined");
  EXPECT_EQ(window.findChild<QLabel*>("lblSerialNumber2")->text(), "200502");

  window.StartClick();
  ASSERT_TRUE(window.Acquisition().TimerRunning) << ::testing::PrintToString(op.prompts.Texts());
  testing::Serve(7500);
  window.StopClick();

  const Tally first = testing::RequestTally(*sims[0], home.Path() / "tally1");
  const Tally second = testing::RequestTally(*sims[1], home.Path() / "tally2");
  {
    SCOPED_TRACE("MCA #1");
    ExpectSlotEqualsTally(ws.Slot(1), first);
  }
  {
    SCOPED_TRACE("MCA #2");
    ExpectSlotEqualsTally(ws.Slot(2), second);
  }
  // Sums the corrected weight over every tally channel. This is the total the counts field is
  // expected to show.
  const auto weighted = [](const Tally& tally) {
    double sum = 0;
    for (const auto& [channel, counts] : tally.channels)
      sum += static_cast<double>(counts.second);
    return sum;
  };
  auto* counts = window.findChild<QLabel*>("lblCounts");
  const struct {
    int choice;
    double expected;
  } views[] = {{2, weighted(first) + weighted(second)}, {1, weighted(second)}, {0, weighted(first)}};
  for (const auto& view : views) {
    display->setCurrentIndex(view.choice);
    EXPECT_EQ(counts->text().toStdString(), acquisition::CountsText(view.expected)) << display->currentText().toStdString();
  }
  display->setCurrentIndex(2);
  // With Combined chosen, chart 1's points must sum to both totals, which holds when it plots a
  // channel-by-channel sum.
  auto data = window.findChild<QCustomPlot*>("chtSpectrum1")->graph(0)->data();
  double drawn = 0;
  for (auto it = data->constBegin(); it != data->constEnd(); ++it)
    drawn += it->value;
  EXPECT_EQ(drawn, weighted(first) + weighted(second)) << "chart 1 draws the channel-by-channel sum";

  const fs::path saved = home.Path() / "dual.usf";
  // The save prompt is answered with this path.
  op.prompts.files = {saved.string()};
  ASSERT_TRUE(window.SaveSpectrumClick()) << ::testing::PrintToString(op.prompts.Texts());
  const auto bytes = files::ReadWholeFile(saved);
  ASSERT_TRUE(bytes) << bytes.Message();
  const files::TextTable cells = usf::ReadSpectrumTable(bytes.Value());
  EXPECT_EQ(cells.Cell(usf::kValueField, usf::line::kSecondSerial), "200502");
  int checked = 0;
  // Only channels where both analysers counted are compared, since only there do the sum and the
  // two separate columns tell each other apart. More than 100 such channels are required.
  for (int c = 0; c < 4096; ++c) {
    const double a = ws.Slot(1).Spectrum.Counts[static_cast<std::size_t>(c)];
    const double b = ws.Slot(2).Spectrum.Counts[static_cast<std::size_t>(c)];
    if (a == 0 || b == 0)
      continue;
    ++checked;
    // Cells are compared as text in FormatFixed's four-decimal form, not as parsed numbers.
    EXPECT_EQ(cells.Cell(usf::kCountField, c), files::FormatFixed(a + b, 4)) << c;
    EXPECT_EQ(cells.Cell(usf::kFirstAnalyserField, c), files::FormatFixed(a, 4)) << c;
    EXPECT_EQ(cells.Cell(usf::kSecondAnalyserField, c), files::FormatFixed(b, 4)) << c;
  }
  EXPECT_GT(checked, 100);
  op.operatorAtTheWindows.Stop();
}

} // namespace
} // namespace zelk
