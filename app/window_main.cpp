// tavlo: the window. Start-up settles the folders and checks the drive, then Form1 waits for the one
// batch it serves and the program ends after it.
#include <QApplication>

#include "app/form1.h"
#include "app/window_platform.h"
#include "platform/file_system.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets the desktop match the window to tavlo.desktop and its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("tavlo"));

  tavlo::QtMessageBox message_box;
  // Started from a folder with "/tavlo-dev/" in its path, the program works in "/tmp/TAVLO/" and keeps
  // its work files (DevMode); otherwise it works where it was started.
  tavlo::ProgramFolders folders = tavlo::StartUp(tavlo::CurrentFolder(), message_box);
  tavlo::Form1 form(folders, tavlo::MountedVolumes(folders.AppFolder), message_box);
  QObject::connect(&form, &tavlo::Form1::BatchEnded, &app, [] { QCoreApplication::exit(0); });
  form.show();
  return app.exec();
}
