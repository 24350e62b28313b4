#pragma once
// The controller as a script, a remote command or a button drives it, without a window: a view that keeps
// what the operator would see, timers fired by hand, and posted work run on demand.
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/timer.h"
#include "support/fakes.h"
#include "workstation/controller.h"
#include "workstation/view.h"
#include "device/fake_analyser.h"
#include <filesystem>
#include <fstream>
#include <memory>

namespace zelk::testing {

class FakeTimer final : public platform::Timer {
public:
  void SetHandler(std::function<void()> handler) override { handler_ = std::move(handler); }
  void Start(int intervalMs) override {
    active_ = true;
    interval_ = intervalMs;
  }
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }
  int Interval() const { return interval_; }
  // One timeout, as the event loop would deliver it (only while running).
  void Fire() {
    if (active_ && handler_)
      handler_();
  }

private:
  std::function<void()> handler_;
  bool active_ = false;
  int interval_ = 0;
};

// Posted work waits until the test runs it: RunPosted plays the event loop.
class FakeQueue final : public platform::EventQueue {
public:
  explicit FakeQueue(FakeClock& clock) : clock_(clock) {}
  void Post(std::function<void()> work, int delayMs) override {
    pending_.push_back({clock_.SteadyMs() + std::max(0, delayMs), std::move(work)});
  }
  std::size_t Pending() const { return pending_.size(); }
  // Runs what is due, advancing the clock to each item's time, until nothing is left (at most `limit` items).
  int RunPosted(int limit = 10000) {
    int ran = 0;
    while (!pending_.empty() && ran < limit) {
      auto next = std::min_element(pending_.begin(), pending_.end(),
                                   [](const Item& a, const Item& b) { return a.dueMs < b.dueMs; });
      Item item = std::move(*next);
      pending_.erase(next);
      if (item.dueMs > clock_.SteadyMs())
        clock_.Advance(item.dueMs - clock_.SteadyMs());
      item.work();
      ++ran;
    }
    return ran;
  }

private:
  struct Item {
    long long dueMs;
    std::function<void()> work;
  };
  FakeClock& clock_;
  std::deque<Item> pending_;
};

class FakeView final : public workstation::TWorkstationView {
public:
  workstation::TMainViewState state;
  int redraws = 0;
  int displayChanges = 0;
  std::vector<int> panels;
  std::vector<core::TSampleInfo> samples;
  std::map<int, std::string> chartTitles;
  std::string caption;
  std::string applicationTitle;
  std::vector<std::string> debug;
  std::vector<std::pair<int, std::string>> ramps; // slot, to-text
  int rings = 0;
  int closes = 0;
  std::function<workstation::TDetectorChoice(int, workstation::TDetectorWindowMode)> chooseDetector;
  std::optional<usf::TPanelShown> panelShown;

  void ShowState(const workstation::TMainViewState& s) override { state = s; }
  void Redraw() override { ++redraws; }
  void DisplayChanged() override { ++displayChanges; }
  void ShowPanel(int slot) override { panels.push_back(slot); }
  void ShowSampleInfo(const core::TSampleInfo& sample) override { samples.push_back(sample); }
  void ShowChartTitle(int chart, const std::string& title) override { chartTitles[chart] = title; }
  void ShowCaption(const std::string& text) override { caption = text; }
  void ShowApplicationTitle(const std::string& title) override { applicationTitle = title; }
  void ShowOpeningCaption(const std::string&) override {}
  void ShowFeedback(const std::string&) override {}
  void Debug(const std::string& line) override { debug.push_back(line); }
  void ClearDebug() override {}
  std::string ShowHvRamp(int slot, const std::string& toText, const script::THvRampPlan&, bool) override {
    ramps.emplace_back(slot, toText);
    return {};
  }
  workstation::TDetectorChoice ChooseDetector(int slot, workstation::TDetectorWindowMode mode) override {
    return chooseDetector ? chooseDetector(slot, mode) : workstation::TDetectorChoice::Chosen;
  }
  std::optional<std::string> ChoosePort(const std::vector<device::TPortEntry>&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> EnterData(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::array<std::string, 4>> barCodes; // the "Scan Bar Codes" answer; nothing: Cancel
  std::optional<std::array<std::string, 4>> ScanBarCodes(const std::array<bool, 4>&) override { return barCodes; }
  void RingUntilAcknowledged() override { ++rings; }
  void CloseWindow() override { ++closes; }
  std::optional<usf::TPanelShown> PanelShown() override { return panelShown; }
  void ShowBatteryTable() override {}
  void DetectorChanged() override {}
  std::vector<roi::TReportDocument> reports; // every report shown, in order
  void ShowReport(const roi::TReportDocument& doc, const std::filesystem::path&) override { reports.push_back(doc); }
  std::vector<std::string> clipboard;               // every text copied to the clipboard
  std::vector<std::filesystem::path> desktopOpened; // every file handed to the desktop to open
  void CopyToClipboard(const std::string& text) override { clipboard.push_back(text); }
  void OpenWithDesktop(const std::filesystem::path& path) override { desktopOpened.push_back(path); }
};

// The platform of a controller under test. Links come from `newLink` (fake analysers or real ports).
struct ControllerPlatform {
  ScriptedPrompts prompts;
  FakeClock clock;
  FakePacer pacer{clock};
  SilentSound sound;
  FakeProgramRunner programs;
  FakeTimer acquisitionTimer;
  FakeTimer statusTimer;
  FakeQueue queue{clock};
  std::function<std::unique_ptr<platform::SerialLink>()> newLink;

  workstation::TControllerPlatform Platform() {
    return {prompts, pacer, sound, clock, acquisitionTimer, statusTimer, queue,
            [this] { return newLink(); }, [] { return std::vector<std::filesystem::path>{}; }, programs};
  }
};

}  // namespace zelk::testing

namespace zelk::workstation {

// Three-byte event frames of single pulses, as an acquiring analyser sends them: `count` events at a channel.
inline std::string Events(int count, int channel) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += '\xFF';
    bytes += static_cast<char>(1 << 4 | channel >> 8);
    bytes += static_cast<char>(channel & 0xFF);
  }
  return bytes;
}

// A workstation started against fake analysers on COM1.. (serials 200001..), the HV question answered No.
struct Rig {
  testing::TempFolder home;
  testing::ControllerPlatform p;
  testing::FakeView view;
  std::vector<testing::FakeAnalyser*> analysers; // one per link the controller made, in order
  std::unique_ptr<TWorkstationController> ctl;

  explicit Rig(int ports = 1, std::vector<std::string> args = {}, std::string alias = {},
               std::string edition = "ZELK-II MCA", std::string values = {},
               const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    if (!alias.empty())
      std::ofstream(home.Path() / "200001_Alias.txt") << alias << "\r\n";
    // The port catalogue lists only devices that exist: stand-ins in the data folder.
    std::filesystem::create_directories(home.Path() / "dev");
    std::ofstream ini(home.Path() / "ZELK_II.ini");
    ini << "[Ports]\n";
    for (int n = 1; n <= ports; ++n) {
      std::ofstream(Device(n)).put('\n');
      ini << "COM" << n << "=" << Device(n).string() << "\n";
    }
    if (!values.empty())
      ini << "[Values]\n" << values;
    ini.close();
    if (prepare)
      prepare(home.Path());
    p.newLink = [this] {
      auto link = std::make_unique<testing::FakeAnalyser>(p.clock);
      // Each analyser answers on its own port only, with its own serial number.
      for (int n = 1; n <= 4; ++n) {
        testing::TFakeBox box;
        box.Serial = "20000" + std::to_string(n);
        link->boxes[Device(n).string()] = box;
      }
      link->box.Silent = true;
      analysers.push_back(link.get());
      return link;
    };
    ctl = std::make_unique<TWorkstationController>(p.Platform(), view);
    EXPECT_TRUE(ctl->ChooseEdition(edition));
    ctl->ApplyCommandLine(args);
    p.prompts.answers = {platform::PromptAnswer::No}; // HV question
    EXPECT_TRUE(ctl->StartUp(home.Path(), home.Path()));
    ctl->StartUpFinished();
    EXPECT_TRUE(ws().Slot(1).IsOpen);
    p.prompts.shown.clear();
  }
  std::filesystem::path Device(int n) const { return home.Path() / "dev" / ("fake" + std::to_string(n)); }
  core::TWorkstation& ws() { return ctl->Workstation(); }
  testing::FakeAnalyser& Analyser(int slot) {
    return static_cast<testing::FakeAnalyser&>(ctl->LinkFor(slot)->Link);
  }
  // One acquisition update: a second passes and the timer fires.
  void Second() {
    p.clock.Advance(1000);
    p.acquisitionTimer.Fire();
  }
  std::string Wire(int slot) { return Analyser(slot).WrittenBytes(); }
  void ForgetWire(int slot) { Analyser(slot).written.clear(); }
};

} // namespace zelk::workstation
