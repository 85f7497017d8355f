// The main window Form1: drive, folder and file lists, the options and the start button; and the
// start-up that settles the program's folders and checks the drive it runs from.
#pragma once

#include <QLabel>
#include <QSizeF>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "platform/file_system.h"
#include "platform/message_box.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTextLayout;

namespace tavlo {

// A program started from a folder whose path holds this text runs from a build of the development
// tree: it then works in kDevAppFolder and leaves its work files for inspection.
inline constexpr std::string_view kDevFolderText = "/tavlo-dev/";
inline constexpr std::string_view kDevAppFolder = "/tmp/TAVLO/";

// The folders the program settles at start-up and keeps for its whole life.
struct ProgramFolders {
  std::string AppFolder;   // ending in "/"
  std::string MemoFolder;  // AppFolder + "MEMO/"
  bool DevMode = false;
};

// AppFolder, MemoFolder and DevMode for a program started in `current_folder`; touches nothing.
ProgramFolders SettleFolders(const std::string& current_folder);

// Removable disks, fixed disks and RAM disks hold the work files well; anything else gets the warning.
bool DriveAccepted(DriveType type);

// The whole start-up before the window opens: the folders, the drive warning and the work folders
// MEMO and MEMO/PFG (errors ignored, an existing folder included).
ProgramFolders StartUp(const std::string& current_folder, MessageBox& message_box,
                       const std::function<DriveType(const std::string&)>& drive_type_of = DriveTypeOf);

// A folder as SourceFolder holds it: "/" appended unless it ends in one already (the root).
std::string SourceFolderOf(const std::string& folder);

// A mounted volume as Drive1 lists it.
struct Volume {
  std::string mount_point;  // file-system bytes; no closing "/" except for the root itself
  std::string fs_type;      // as /proc/self/mounts gives it
  DriveType type = DriveType::kUnknown;
};

// The volumes worth offering from a mount table in the form of /proc/self/mounts, sorted by mount
// point: no pseudo file systems and nothing of the system's own areas, but always the volume that
// holds `app_folder`. A mount point mounted over again is listed once.
std::vector<Volume> VolumesOf(std::string_view mounts_text, const std::string& app_folder);
// VolumesOf the running machine, keeping only mount points that are folders.
std::vector<Volume> MountedVolumes(const std::string& app_folder);
// The position of the volume holding `folder` (the longest mount point above it).
std::optional<size_t> VolumeIndexOf(const std::vector<Volume>& volumes, const std::string& folder);

// A label of the form: transparent, text from the top left, wrapped within its width. Lines step by
// the font's em, as the fonts the window was drawn with have it; the stand-in fonts' deeper descent
// would otherwise push a second line out of a label sized for two.
class FormLabel : public QLabel {
  Q_OBJECT

 public:
  FormLabel(const QString& caption, QWidget* parent);
  // The width of the widest line and the height of all lines, laid out within the label's width.
  QSizeF TextSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal LineStep() const;
  void LayOut(QTextLayout& layout) const;
};

// The window. It serves one batch: after the start button's batch it signals BatchEnded and the
// program ends.
class Form1 : public QWidget {
  Q_OBJECT

 public:
  Form1(ProgramFolders folders, std::vector<Volume> volumes, MessageBox& message_box, BatchHooks hooks = {},
        QWidget* parent = nullptr);
  ~Form1() override;

  const ProgramFolders& folders() const { return folders_; }
  const std::string& SourceFolder() const { return SourceFolder_; }

 signals:
  void BatchEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int PxX(int twips) const;
  int PxY(int twips) const;
  void Place(QWidget* control, int left, int top, int width, int height) const;
  FormLabel* AddLabel(const char* name, const char* caption, int left, int top, int width, int height,
                      const QFont& font, const QColor& colour);
  QFrame* AddLine(const char* name, int x1, int y1, int x2, int y2);

  void Drive1Change(int index);
  void OpenFolder(const std::string& folder);
  void ShowFiles();
  void Command1Click();

  ProgramFolders folders_;
  std::vector<Volume> volumes_;
  std::vector<std::string> volume_folders_;  // the folder Dir1 last showed on each volume
  MessageBox& message_box_;
  BatchHooks hooks_;
  size_t dir_volume_ = 0;  // the volume Dir1 shows
  std::string dir_root_;   // its mount point, where Dir1 starts
  std::string SourceFolder_;
  bool batch_running_ = false;

  QComboBox* Drive1 = nullptr;
  QListWidget* Dir1 = nullptr;
  QListWidget* File1 = nullptr;
  QPushButton* Command1 = nullptr;
  QRadioButton* Option1 = nullptr;
  std::array<QCheckBox*, 3> Check1{};
};

}  // namespace tavlo
