#pragma once
// Fakes of the platform interfaces: a clock that moves only when told, a pacer that advances it,
// prompts with scripted answers that record every text shown, and a silent sound.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pacer.h"
#include "platform/program_runner.h"
#include "platform/prompts.h"
#include "platform/sound.h"

namespace zelk::testing {

class FakeClock final : public platform::Clock {
public:
  std::chrono::system_clock::time_point Now() const override {
    return start_ + std::chrono::milliseconds(steadyMs_);
  }
  long long SteadyMs() const override { return steadyMs_; }
  void Advance(long long ms) { steadyMs_ += ms; }

private:
  std::chrono::system_clock::time_point start_ = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
  long long steadyMs_ = 0;
};

class FakePacer final : public platform::Pacer {
public:
  explicit FakePacer(FakeClock& clock) : clock_(clock) {}
  void Wait(int ms) override {
    waits.push_back(ms);
    clock_.Advance(ms);
    if (onWait)
      onWait(); // what the event loop would deliver meanwhile (a test's timers)
  }
  std::vector<int> waits;
  std::function<void()> onWait;

private:
  FakeClock& clock_;
};

class ScriptedPrompts final : public platform::Prompts {
public:
  struct Shown {
    std::string text;
    std::string title;
    platform::PromptIcon icon;
    bool question;
  };
  void Message(const std::string& text, platform::PromptIcon icon, const std::string& title) override;
  // Answers the next question from the script; an unscripted question is recorded and answered Closed.
  platform::PromptAnswer Ask(const std::string& text, platform::PromptButtons buttons, platform::PromptIcon icon,
                             const std::string& title) override;

  // Answers the next file dialog from the script; an unscripted dialog is recorded and cancelled.
  std::optional<std::string> ChooseFile(const platform::FileDialogRequest& request) override;

  std::deque<platform::PromptAnswer> answers;
  std::deque<std::optional<std::string>> files;
  std::vector<platform::FileDialogRequest> fileRequests;
  std::vector<Shown> shown;
  std::vector<std::string> Texts() const;
};

class SilentSound final : public platform::Sound {
public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

// Programs the logic starts: recorded, nothing runs. A waited-for program first runs `onRun` (where a test
// plays the program, e.g. writes the converter's output) and then ends with `exitCode`.
class FakeProgramRunner final : public platform::ProgramRunner {
public:
  struct Start {
    std::filesystem::path program;
    std::vector<std::string> args;
    bool waited = false;
  };
  std::vector<Start> starts;
  bool startable = true;
  int exitCode = 0;
  std::function<void(const std::vector<std::string>&)> onRun;

  bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    starts.push_back({program, args, false});
    return startable;
  }
  std::optional<int> RunAndWait(const std::filesystem::path& program, const std::vector<std::string>& args) override {
    starts.push_back({program, args, true});
    if (!startable)
      return std::nullopt;
    if (onRun)
      onRun(args);
    return exitCode;
  }
};

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/zelk-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

private:
  std::filesystem::path path_;
};

}  // namespace zelk::testing
