// Isoforge: the nuclide-library editor.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "isoforge/library_editor.h"
#include "isoforge/ui/library_dialogs.h"
#include "isoforge/ui/library_editor_window.h"
#include "platform/data_root.h"
#include "platform/qt/qt_platform.h"

// The welcome screen is created and shown before the data folder is checked, so it is already up
// while the folder is prepared and while any error message is on screen.
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(zelk::isoforge::kProgramTitle);
  zelk::platform::QtPrompts prompts;
  prompts.SetApplicationTitle(zelk::isoforge::kProgramTitle);
  zelk::platform::QtSound sound;

  // The welcome screen closes itself after three seconds.
  auto* welcome = new zelk::isoforge::ui::TfrmAbout(true);
  // Nothing in main deletes this heap object, so the screen frees itself once it closes.
  welcome->setAttribute(Qt::WA_DeleteOnClose);
  welcome->show();

  // An unset ZELK_HOME reaches ResolveDataRoot as a null pointer, alongside the program's own
  // directory.
  const auto dataRoot = zelk::platform::ResolveDataRoot(std::getenv("ZELK_HOME"), zelk::platform::ProgramDirectory());
  const auto folder = zelk::isoforge::EnsureLibraryFolder(dataRoot);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.Message().c_str());
    // On the offscreen platform nobody could close a message box, so the stderr text above is the
    // only report.
    if (QGuiApplication::platformName() != "offscreen")
      prompts.Message(folder.Message(), zelk::platform::PromptIcon::Error, zelk::isoforge::kProgramTitle);
    return 1;
  }

  zelk::isoforge::ui::TfrmLibraryEditor window(prompts, sound, folder.Value());
  // Prompts from here on are parented to the editor window; the error prompt above had no window
  // yet.
  prompts.SetParent(&window);
  window.show();
  // Showing the editor would otherwise cover the welcome screen that is still counting down.
  welcome->raise();
  return app.exec();
}
