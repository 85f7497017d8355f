// tavlo: the window. Start-up settles the folders and checks the drive of the work folder, then Form1
// waits for the one batch it serves and the program ends after it.
#include <QApplication>
#include <QIcon>

#include "app/form1.h"
#include "app/window_platform.h"
#include "app/window_settings.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets the desktop match the window to tavlo.desktop and its icon; the message boxes carry it too.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/tavlo.svg")));

  tavlo::QtMessageBox message_box;
  // The work folder lies in the user's cache folder. Started from a folder with "/tavlo-dev/" in its
  // path, the program works in "/tmp/TAVLO/" instead and keeps its work files (DevMode).
  tavlo::ProgramFolders folders = tavlo::StartUp(tavlo::CurrentFolder(), tavlo::CacheFolder(), message_box);
  tavlo::WindowSettings settings;
  tavlo::Form1 form(folders, tavlo::MountedVolumes(settings.StartFolder()), settings, message_box);
  QObject::connect(&form, &tavlo::Form1::BatchEnded, &app, [] { QCoreApplication::exit(0); });
  form.show();
  return app.exec();
}
