// ZELK_II: the multichannel-analyser workstation.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/edition.h"
#include "workstation/ui/main_window.h"
#include "platform/data_root.h"
#include "platform/instance_lock.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt/termination.h"

namespace {

zelk::workstation::ui::TfrmZELKMCA* liveWindow = nullptr;
zelk::platform::QtPacer* livePacer = nullptr;
QtMessageHandler qtHandler = nullptr;

// Qt ends the program right after telling that the connection to the display broke (its server died). Before
// that, the workstation closes as on a termination signal: the spectrum kept, the high voltage switched off.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (qtHandler)
    qtHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  if (liveWindow != nullptr && message.contains("connection broke")) {
    auto* window = liveWindow;
    liveWindow = nullptr;
    livePacer->SetBlocking(true); // no event may be processed any more
    window->DisplayLost();
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The program's file name sets the application title, which fixes the edition: ZELK_II is the ZELK-II
  // edition, and the links BRIX_MCA, KOVA_MCA and KOVA_KOPTA to it the other editions.
  const std::string programName = std::filesystem::path(argc > 0 ? argv[0] : "ZELK_II").filename().string();
  const std::string title = zelk::core::ApplicationTitleOfProgram(programName);
  QApplication::setApplicationName(QString::fromStdString(programName));

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const auto dataRoot = zelk::platform::ResolveDataRoot(std::getenv("ZELK_HOME"), zelk::platform::ProgramDirectory());

  zelk::platform::QtPrompts prompts;
  prompts.SetApplicationTitle(title);
  // One workstation per data folder, decided before anything of the folder is read or written: two would
  // fight over the analyser ports and overwrite each other's settings at close.
  const auto folderLock = zelk::platform::LockDataFolder(dataRoot, title);
  if (!folderLock) {
    std::fprintf(stderr, "%s\n", folderLock.Message().c_str());
    // Without a screen (the offscreen platform) nobody could close the box: the line above tells it all.
    if (QGuiApplication::platformName() != "offscreen")
      prompts.Message(folderLock.Message(), zelk::platform::PromptIcon::Error, title);
    return 1;
  }
  zelk::platform::QtPacer pacer;
  zelk::platform::QtSound sound;
  zelk::workstation::ui::TfrmZELKMCA window({prompts, pacer, sound});
  prompts.SetParent(&window);
  if (!window.FormCreate(title, args, dataRoot)) return 0;

  // A termination signal closes without questions: the spectrum kept, the high voltage switched off.
  zelk::platform::InstallTerminationHandler([&window] { window.Terminate(); });
  liveWindow = &window;
  livePacer = &pacer;
  qtHandler = qInstallMessageHandler(OnQtMessage);
  window.show();
  std::fprintf(stderr, "ZELK_II started: %s (data folder %s)\n", window.windowTitle().toUtf8().constData(),
               dataRoot.string().c_str());
  const int code = app.exec();
  liveWindow = nullptr;
  return code;
}
