// What the window remembers between starts, all in one place: the folder of the last batch, and any
// check box that is to keep its state.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QCheckBox;
class QSettings;

namespace tavlo {

class WindowSettings {
 public:
  // The user's own settings of the program (under ~/.config/tavlo/), with the user's home folder as
  // the folder of the first start.
  WindowSettings();
  // Settings kept in `file`, with `home` as the folder of the first start (tests).
  WindowSettings(const QString& file, std::string home);
  ~WindowSettings();
  WindowSettings(const WindowSettings&) = delete;
  WindowSettings& operator=(const WindowSettings&) = delete;

  // Where the folder list opens: the folder of the last batch while it is there, else the home folder.
  std::string StartFolder() const;
  void SetLastFolder(const std::string& folder);

  // Keeps the state of `box` under `key`: restored now, written at every change. Adding an option that
  // is remembered between starts is this one call.
  void Remember(QCheckBox* box, const QString& key);

 private:
  std::unique_ptr<QSettings> settings_;
  std::string home_;
};

}  // namespace tavlo
