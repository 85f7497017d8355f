// The main window Form1: drive, folder and file lists, the options and the start button; and the
// start-up that settles the program's folders and checks the drive its work folder lies on.
#pragma once

#include <QLabel>
#include <QSizeF>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch_run.h"
#include "platform/message_box.h"
#include "platform/volumes.h"
#include "textio/sjis_text.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QTextLayout;

namespace tavlo {

class BatchProgressDialog;
class WindowBoxes;
class WindowSettings;

namespace messages {
// Followed by a line naming the work folder and one on how to move it.
inline constexpr std::string_view kUnsuitableDrive = "プログラムのインストール先はハードディスクなどに！";
// スタート with no drawing selected.
inline constexpr std::string_view kSelectDrawings = "図面ファイルを選択して下さい";
// The summary of a batch that converted nothing: the overwrite question or the wait declined.
inline constexpr std::string_view kNothingConverted = "変換しませんでした";
}  // namespace messages

// The program's version, as the build gives it.
std::string_view ProgramVersion();

// The manual installed with the program ("manual.html" in share/doc/tavlo beside the program's bin
// folder), else the one in the source tree the program was built from; empty when there is none.
std::string ManualPath(const std::string& program_folder);
// What the About box says: the version, the licence and where the manual is.
SjisText AboutText(const std::string& manual);

// A program started from a folder whose path holds this text runs from a build of the development
// tree: it then works in kDevAppFolder and leaves its work files for inspection.
inline constexpr std::string_view kDevFolderText = "/tavlo-dev/";
inline constexpr std::string_view kDevAppFolder = "/tmp/TAVLO/";

// The folders the program settles at start-up and keeps for its whole life.
struct ProgramFolders {
  std::string AppFolder;   // ending in "/": the program's own folder in the user's cache folder
  std::string MemoFolder;  // AppFolder + "MEMO/"
  bool DevMode = false;
};

// AppFolder, MemoFolder and DevMode for a program started in `current_folder` whose user keeps cached
// files in `cache_folder`; touches nothing.
ProgramFolders SettleFolders(const std::string& current_folder, const std::string& cache_folder);

// The whole start-up before the window opens: the folders, the warning when the work folder lies on an
// unsuitable drive, and the work folders MEMO and MEMO/PFG (errors ignored, an existing folder
// included).
ProgramFolders StartUp(const std::string& current_folder, const std::string& cache_folder,
                       MessageBox& message_box,
                       const std::function<DriveType(const std::string&)>& drive_type_of = DriveTypeOf);

// A folder as SourceFolder holds it: "/" appended unless it ends in one already (the root).
std::string SourceFolderOf(const std::string& folder);

// A label of the form: transparent, text from the top left, its lines broken only between the phrases
// it is given (a phrase wider than the label alone is broken where it must be). Lines step by the
// font's em, as the fonts the window was drawn with have it; the stand-in fonts' deeper descent would
// otherwise push a second line out of a label sized for two.
class FormLabel : public QLabel {
  Q_OBJECT

 public:
  // The caption is the phrases one after the other.
  FormLabel(const QStringList& phrases, QWidget* parent);
  // The width of the widest line and the height of all lines, laid out within the label's width.
  QSizeF TextSize() const;
  // The caption's lines as they are drawn.
  QStringList Lines() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal LineStep() const;
  void LayOut(QTextLayout& layout) const;

  std::vector<int> phrase_ends_;
};

// The window. It serves one batch: after the start button's batch it signals BatchEnded with the
// program's exit status (128 + the signal when a stop signal ended the batch) and the program ends.
// The batch runs on a thread of its own, so that the window keeps drawing and taking the user's
// clicks; its boxes are shown on the window's thread while the batch waits.
class Form1 : public QWidget {
  Q_OBJECT

 public:
  // `volumes` must hold the volume of `settings.StartFolder()`, where the folder list opens.
  Form1(ProgramFolders folders, std::vector<Volume> volumes, WindowSettings& settings, WindowBoxes& boxes,
        BatchHooks hooks = {}, QWidget* parent = nullptr);
  ~Form1() override;

  const ProgramFolders& folders() const { return folders_; }

  // Opens a written HTML report for the user (the desktop's browser); tests put their own here.
  std::function<void(const std::string& path)> open_report;
  // Opens the manual (F1): the desktop's browser; tests put their own here.
  std::function<void(const std::string& path)> open_manual;
  // Where the manual lies, for F1 and the About box; empty when there is none.
  std::string manual;
  // The summary box offers to open this many of a batch's HTML reports at most.
  static constexpr size_t kReportsOpened = 10;
  const std::string& SourceFolder() const { return SourceFolder_; }

  // Shows the folder of the first drawing or folder of `paths` (file-system bytes) with the drawings
  // among them that lie in it selected, as a drop of them does; false when none can be taken.
  bool OpenPaths(const std::vector<std::string>& paths);

  // The design's client area in twips: the form as drawn, and the least width it is shown with (its
  // title needs more in most title fonts). Controls from kRightColumn on keep their place from the
  // right edge.
  static constexpr int kFormWidth = 7300;
  static constexpr int kFormHeight = 3480;
  static constexpr int kClientWidth = 9000;
  static constexpr int kRightColumn = 4800;

 signals:
  void BatchEnded(int exit_status);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int PxX(int twips) const;
  int PxY(int twips) const;
  // A left edge in pixels: the right-hand column moved out by shift_.
  int X(int twips) const;
  void Place(QWidget* control, int left, int top, int width, int height) const;
  FormLabel* AddLabel(const char* name, const QStringList& phrases, int left, int top, int width, int height,
                      const QFont& font, const QColor& colour);
  QFrame* AddLine(const char* name, int x1, int y1, int x2, int y2);
  // The parts of the form, in the order they are made: its size and the menu, the labels and lines
  // beneath the controls, the drive, folder and drawing lists, the start button with the options, and
  // the tab order and the controls' connections.
  void SizeToTitle();
  void AddLabelsAndLines();
  void AddFolderAndDrawingLists();
  void AddButtonAndOptions();
  void ConnectControls();

  void Drive1Change(int index);
  // Shows `folder` in Dir1 and File1, on the volume that holds it; false when no volume does.
  bool OpenAt(const std::string& folder);
  void OpenFolder(const std::string& folder);
  void OpenDir1Item(const QListWidgetItem* item);
  void ShowFiles();
  void AddHelpMenu();
  void Command1Click();
  // The batch on a thread of its own, the window's event loop turning meanwhile; nothing when something
  // other than a drawing's failure ended it.
  std::optional<BatchResult> RunOnWorker(const BatchRequest& request, BatchProgressDialog& progress);
  void SetControlsEnabled(bool enabled);
  // The box at the end of a batch: what it did, the messages of its drawings, and the offer to open
  // its HTML reports. `merged` says which selected names wrote another's outputs.
  void ShowSummary(const BatchRequest& request, const BatchResult& result, const SjisText& merged);

  ProgramFolders folders_;
  std::vector<Volume> volumes_;
  std::vector<std::string> volume_folders_;  // the folder Dir1 last showed on each volume
  WindowSettings& settings_;
  WindowBoxes& boxes_;
  BatchHooks hooks_;
  size_t dir_volume_ = 0;  // the volume Dir1 shows
  std::string dir_root_;   // its mount point, where Dir1 starts
  std::string SourceFolder_;
  BatchProgressDialog* progress_ = nullptr;  // while the batch runs

  QComboBox* Drive1 = nullptr;
  QListWidget* Dir1 = nullptr;
  QListWidget* File1 = nullptr;
  QPushButton* Command1 = nullptr;
  QRadioButton* Option1 = nullptr;
  std::array<QCheckBox*, 3> Check1{};
  QCheckBox* DrawingDxf = nullptr;  // the drawing itself as DXF besides the template, remembered
  QCheckBox* CheckHtml = nullptr;   // 「HTMLレポート」, remembered between starts
  QCheckBox* CheckUtf8 = nullptr;   // 「レポートをUTF-8で」: the usage report in UTF-8, remembered
  QWidget* client_ = nullptr;       // the form's controls, under the menu bar
  int shift_ = 0;                   // how much wider than designed the form is shown, in pixels
};

}  // namespace tavlo
