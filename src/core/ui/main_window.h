#pragma once
// The main window of the workstation. It owns the workstation state for the whole run, runs the
// start-up and close sequences of the core, and shows what they give back.
#include <QMainWindow>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "analysis/nuclide_library.h"
#include "core/radnet_settings.h"
#include "core/startup.h"
#include "core/ui/entry_registry.h"
#include "platform/pacer.h"
#include "platform/prompts.h"
#include "platform/sound.h"

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QCustomPlot;

namespace zelk::core::ui {

class TfrmWelcome;

class TfrmZELKMCA : public QMainWindow {
  Q_OBJECT
public:
  struct Platform {
    platform::Prompts& Prompts;
    platform::Pacer& Pacer;
    platform::Sound& Sound;
  };
  explicit TfrmZELKMCA(Platform platform);
  ~TfrmZELKMCA() override;

  // The start-up sequence. False when the program must end (the reason has been shown).
  bool FormCreate(const std::string& applicationTitle, const std::vector<std::string>& args,
                  const std::filesystem::path& dataRoot);

  TWorkstation& Workstation() { return ws_; }
  const analysis::TNuclideLibrary& Library() const { return library_; }
  const EntryRegistry& Entries() const { return entries_; }
  // The debug message list, shown with "-DEBUG".
  void Debug(const std::string& line);

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private slots:
  void RefreshLibraryClick();
  void VersionInformationClick();
  void ViewButtonClick(int view);
  void SampleInfoChanged();

private:
  void BuildMenus();
  void BuildPanels();
  void RegisterEntries();
  void ApplyEditionTexts();
  void ApplySettingsToWindow();
  void ApplyOfflineMode();
  void ApplyFormGeometry();
  void ApplyRadNetMode();
  bool LoadLibrary(const std::filesystem::path& path);
  void FillNuclideSelector();
  void UpdateStatusLine();
  void DrawCharts();
  void SetFeedback(const std::string& text);
  void ToggleDeveloperMode();

  Platform platform_;
  TWorkstation ws_;
  analysis::TNuclideLibrary library_;
  TRadNetSettings radNet_;
  EntryRegistry entries_;
  std::unique_ptr<TfrmWelcome> welcome_;

  // menus
  QAction* mnuExit = nullptr;
  QAction* mnuRefreshLibrary = nullptr;
  QAction* mnuVersionInformation = nullptr;
  QAction* mnuShowHints = nullptr;
  QAction* mnuShowNewUserHints = nullptr;
  QAction* mnuFullScreen = nullptr;
  std::array<QAction*, 5> mnuUpdatePeriod{};
  QActionGroup* grpUpdatePeriod = nullptr;

  // tool bar and status lines
  QComboBox* cmbNuclides = nullptr;
  QWidget* pnlHardwareStatus = nullptr;
  QLabel* lblSerialCaption = nullptr;
  QLabel* lblSerialNumber = nullptr;
  QLabel* lblHvStatus = nullptr;
  QLabel* lblHvText = nullptr;
  QLabel* lblPower = nullptr;
  QLabel* lblDeadTime = nullptr;
  QLabel* lblHint = nullptr;

  // side panel, charts and lower panel
  std::vector<QPushButton*> viewButtons_;
  QLabel* lblIndicator = nullptr;
  std::array<QWidget*, 4> pnlCharts{};
  std::array<QCustomPlot*, 4> charts{};
  QStackedWidget* pnlLower = nullptr;
  QLineEdit* edtSampleDescription = nullptr;
  QLineEdit* edtSampleQuantity = nullptr;
  QComboBox* cmbSampleUnits = nullptr;
  QCheckBox* chkUseQuantity = nullptr;
  QPlainTextEdit* memMess = nullptr;
};

}  // namespace zelk::core::ui
