// tavlo: the window. Start-up settles the folders and checks the drive of the work folder, then Form1
// waits for the one batch it serves and the program ends after it. Drawings given on the command line
// (the desktop's 「このアプリで開く」) open with their folder, selected.
#include <QApplication>
#include <QIcon>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/window_platform.h"
#include "app/window_settings.h"
#include "platform/file_system.h"
#include "platform/folder_contents.h"
#include "platform/user_folders.h"

int main(int argc, char** argv) {
  // Takes out the arguments meant for Qt; the rest are the drawings, as file-system bytes.
  QApplication app(argc, argv);
  // Lets the desktop match the window to tavlo.desktop and its icon; the message boxes carry it too.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavlo.svg")));

  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    if (path.empty()) continue;
    if (path[0] != '/') path.insert(0, tavlo::CurrentFolder() + "/");
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    given.push_back(path);
  }

  tavlo::QtMessageBox message_box;
  // The work folder lies in the user's cache folder. Started from a folder with "/tavlo-dev/" in its
  // path, the program works in "/tmp/TAVLO/" instead and keeps its work files (DevMode).
  tavlo::ProgramFolders folders = tavlo::StartUp(tavlo::CurrentFolder(), tavlo::CacheFolder(), message_box);
  tavlo::WindowSettings settings;
  const std::string start = given.empty() ? settings.StartFolder() : given.front();
  tavlo::Form1 form(folders, tavlo::MountedVolumes(start), settings, message_box);
  QObject::connect(&form, &tavlo::Form1::BatchEnded, &app,
                   [](int status) { QCoreApplication::exit(status); });
  form.show();
  if (!given.empty() && !form.OpenPaths(given)) {
    tavlo::SjisText text = tavlo::FromUtf8("次の図面ファイルを開けませんでした:");
    for (const std::string& path : given) text += u"\r\n" + tavlo::NameText(path);
    message_box.ShowOk(text);
  }
  return app.exec();
}
