// Form1 and the start-up: the folders, the drive check, the volume, folder and file lists with their
// clicks and drops, and the start button that hands the window's options to the batch run and shows
// what it did.
#include "app/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "app/batch_run_outputs.h"
#include "app/window_platform.h"
#include "app/window_settings.h"
#include "platform/folder_contents.h"
#include "platform/user_folders.h"
#include "platform/work_folder.h"
#include "textio/stop_request.h"

namespace tavlo {

namespace {

const char kPGothic[] = "ＭＳ Ｐゴシック";
const char kGothic[] = "ＭＳ ゴシック";

// The blue of the repair frame's captions and labels.
QColor RepairBlue() { return {0, 0, 192}; }

constexpr int kPathRole = Qt::UserRole;       // the file-system bytes of an entry (QByteArray)
constexpr int kLevelRole = Qt::UserRole + 1;  // how far down the path a Dir1 entry lies

// Drawings come from Windows machines, so a name that is not UTF-8 is most likely Shift-JIS; the name
// is only shown that way, the bytes themselves are what the batch opens.
QString DisplayName(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString name = utf8(QByteArray::fromStdString(bytes));
  if (!utf8.hasError()) return name;
  return QString::fromUtf8(ToUtf8(DecodeSjis(bytes)));
}

struct ListedName {
  std::string bytes;
  QString shown;
};

// Folder or drawing names in the order a person reads them: without regard to case, then by bytes.
std::vector<ListedName> Listed(std::vector<std::string> names) {
  std::vector<ListedName> listed;
  listed.reserve(names.size());
  for (std::string& name : names) {
    QString shown = DisplayName(name);
    listed.push_back(ListedName{std::move(name), std::move(shown)});
  }
  std::sort(listed.begin(), listed.end(), [](const ListedName& a, const ListedName& b) {
    int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.bytes < b.bytes;
  });
  return listed;
}

std::string ParentOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

// A dropped URL as file-system bytes, or empty for anything that is not a local file.
std::string LocalPathOf(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What a drop brings that the window can take: folders, and drawings by their names.
bool Droppable(const std::string& path) {
  PathKind kind = KindOfPath(path);
  return kind == PathKind::kFolder ||
         (kind == PathKind::kPlainFile && HasDrawingExtension(path.substr(path.rfind('/') + 1)));
}

QIcon DriveIcon(const QStyle* style, DriveType type) {
  switch (type) {
    case DriveType::kNetwork:
      return style->standardIcon(QStyle::SP_DriveNetIcon);
    case DriveType::kOptical:
      return style->standardIcon(QStyle::SP_DriveCDIcon);
    case DriveType::kRemovable:
      return style->standardIcon(QStyle::SP_DriveFDIcon);
    default:
      return style->standardIcon(QStyle::SP_DriveHDIcon);
  }
}

// Beside the title in its bar: the icon, the close button and the margins, in heights of the title font.
constexpr int kTitleRoom = 6;

// A list shows that it has the keyboard's focus by a ring in the highlight colour around it: the
// style marks only the current entry, and a list without one would not show its focus at all.
template <typename List>
class WithFocusRing : public List {
 public:
  explicit WithFocusRing(QWidget* parent) : List(parent) {
    const int room = kRing - this->frameWidth();
    if (room > 0) this->setViewportMargins(room, room, room, room);
  }

 protected:
  static constexpr int kRing = 2;
  bool event(QEvent* event) override {
    const bool handled = List::event(event);
    if (event->type() == QEvent::Paint && this->hasFocus()) {
      QPainter painter(this);
      QPen pen(this->palette().color(QPalette::Highlight), kRing);
      pen.setJoinStyle(Qt::MiterJoin);
      painter.setPen(pen);
      painter.drawRect(QRectF(this->rect()).adjusted(kRing / 2.0, kRing / 2.0, -kRing / 2.0, -kRing / 2.0));
    }
    return handled;
  }
  void focusInEvent(QFocusEvent* event) override {
    List::focusInEvent(event);
    this->update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    List::focusOutEvent(event);
    this->update();
  }
};

// File1 starts the batch at Enter, as the start button does.
class DrawingList : public WithFocusRing<QListWidget> {
 public:
  using WithFocusRing::WithFocusRing;
  std::function<void()> start;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      start();
      return;
    }
    WithFocusRing::keyPressEvent(event);
  }
};

// Dir1 opens a folder at a single click, as the desktop's file dialogs do, and at Enter. The second
// click of a double click would land on whatever the opened folder put under the pointer, so it does
// nothing.
class FolderList : public WithFocusRing<QListWidget> {
 public:
  using WithFocusRing::WithFocusRing;
  std::function<void(const QListWidgetItem*)> open;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem() != nullptr) {
      open(currentItem());
      return;
    }
    WithFocusRing::keyPressEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
};

// Dir1 indents each folder below the one above it, as a folder list shows a path.
class FolderLevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() + Indent(option, index));
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += Indent(option, index);
    return size;
  }

 private:
  static int Indent(const QStyleOptionViewItem& option, const QModelIndex& index) {
    return index.data(kLevelRole).toInt() * option.fontMetrics.height() * 2 / 3;
  }
};

// Option1 and the options beside it are drawn lower than the style's indicators; the indicator shrinks
// to the button's height so that it shows whole instead of cut at top and bottom.
class FittingIndicatorStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    int size = QProxyStyle::pixelMetric(metric, option, widget);
    if (widget != nullptr && (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight ||
                              metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)) {
      return std::min(size, widget->height());
    }
    return size;
  }
};

QFont JapaneseFont(const char* family, int points, bool bold = false) {
  QFont font(QString::fromUtf8(family), points, bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// The window asks for the fonts of the Japanese desktop it was drawn for; where they are missing the
// IPA fonts stand in, having the same widths, so every caption still fits its control.
void SubstituteMissingFonts() {
  const std::pair<const char*, const char*> stand_ins[] = {{kPGothic, "IPAPGothic"}, {kGothic, "IPAGothic"}};
  for (const auto& [family, stand_in] : stand_ins) {
    QString name = QString::fromUtf8(family);
    if (!QFontDatabase::hasFamily(name) && QFont::substitute(name) == name) {
      QFont::insertSubstitution(name, QString::fromUtf8(stand_in));
    }
  }
}

// Where each label's lines may break: between these phrases, so that no line breaks inside a word.
struct LabelCase {
  const char* name;
  QStringList phrases;
  int left, top, width, height;
  int points;
  bool bold;
};

QStringList Phrases(std::initializer_list<const char*> utf8) {
  QStringList phrases;
  for (const char* phrase : utf8) phrases << QString::fromUtf8(phrase);
  return phrases;
}

// The boxes of a batch running on its own thread: each is shown through `on_window_thread`, which
// returns once it has been answered.
class WindowThreadBoxes : public MessageBox {
 public:
  WindowThreadBoxes(MessageBox& boxes, std::function<void(const std::function<void()>&)> on_window_thread)
      : boxes_(boxes), on_window_thread_(std::move(on_window_thread)) {}
  void ShowOk(const SjisText& text) override {
    on_window_thread_([&] { boxes_.ShowOk(text); });
  }
  bool AskOkCancel(const SjisText& text) override {
    bool ok = false;
    on_window_thread_([&] { ok = boxes_.AskOkCancel(text); });
    return ok;
  }
  void ShowOkAbout(const MessageSubject& subject, const SjisText& text) override {
    on_window_thread_([&] { boxes_.ShowOkAbout(subject, text); });
  }

 private:
  MessageBox& boxes_;
  std::function<void(const std::function<void()>&)> on_window_thread_;
};

// Selected names that write the same outputs ("plan.rev2.sfc" and "plan.sfc" both write Bplan.*)
// would have the second conversion replace the first's: each set of outputs is converted once, for
// the first of its names. What was left out, line by line for the summary.
SjisText MergeSameOutputs(std::vector<BatchEntry>& drawings) {
  SjisText merged;
  std::vector<BatchEntry> kept;
  for (BatchEntry& entry : drawings) {
    const std::string outputs = OutputPathOf(entry, "");
    auto first = std::find_if(kept.begin(), kept.end(), [&](const BatchEntry& earlier) {
      return OutputPathOf(earlier, "") == outputs;
    });
    if (first == kept.end()) {
      kept.push_back(std::move(entry));
      continue;
    }
    if (!merged.empty()) merged += u"\r\n";
    merged += NameText(entry.file_name) + FromUtf8(": ") + NameText(first->file_name) +
              FromUtf8(" と同じ B") + NameText(BaseNameOf(entry.file_name)) +
              FromUtf8(".* に出力するので、変換は一度だけにしました");
  }
  drawings = std::move(kept);
  return merged;
}

}  // namespace

std::string_view ProgramVersion() { return TAVLO_VERSION; }

std::string ManualPath(const std::string& program_folder) {
  const std::string candidates[] = {program_folder + "/../share/doc/tavlo/manual.html",
                                    std::string(TAVLO_SOURCE_DOCS) + "/manual.html"};
  for (const std::string& candidate : candidates) {
    if (KindOfPath(candidate) == PathKind::kPlainFile) {
      std::error_code ec;
      std::string path = std::filesystem::weakly_canonical(candidate, ec).string();
      return ec ? candidate : path;
    }
  }
  return {};
}

SjisText AboutText(const std::string& manual) {
  SjisText text = FromUtf8("TAVLO ") + Ascii(std::string(ProgramVersion()));
  text += FromUtf8("\r\nSFC図面からBYLAYERだけのDXFとレポートを出力し、図面を修正します");
  text += FromUtf8("\r\n\r\nライセンス: GPL-3.0-or-later（GNU 一般公衆利用許諾書 第3版以降）");
  text += FromUtf8("\r\nこのプログラムは無保証です。");
  if (manual.empty()) {
    text += FromUtf8("\r\n\r\n使い方の説明書は見つかりませんでした（README.md をご覧下さい）");
  } else {
    text += FromUtf8("\r\n\r\n使い方（F1）: ") + NameText(manual);
    const std::string folder = manual.substr(0, manual.rfind('/') + 1);
    // Installed, the README lies beside the manual; in the source tree, a folder up.
    for (const std::string& readme : {folder + "README.md", folder + "../README.md"}) {
      if (KindOfPath(readme) != PathKind::kPlainFile) continue;
      std::error_code ec;
      std::string path = std::filesystem::weakly_canonical(readme, ec).string();
      text += FromUtf8("\r\nREADME: ") + NameText(ec ? readme : path);
      break;
    }
  }
  return text;
}

ProgramFolders SettleFolders(const std::string& current_folder, const std::string& cache_folder) {
  ProgramFolders folders;
  if (SourceFolderOf(current_folder).find(kDevFolderText) != std::string::npos) {
    folders.AppFolder = std::string(kDevAppFolder);
    folders.DevMode = true;
  } else {
    folders.AppFolder = SourceFolderOf(cache_folder) + "tavlo/";
  }
  folders.MemoFolder = folders.AppFolder + "MEMO/";
  return folders;
}

ProgramFolders StartUp(const std::string& current_folder, const std::string& cache_folder,
                       MessageBox& message_box,
                       const std::function<DriveType(const std::string&)>& drive_type_of) {
  ProgramFolders folders = SettleFolders(current_folder, cache_folder);
  // The program's folder (and the cache folder above it, on a fresh account) must be there to be
  // looked at; without it no work file could be written either.
  CreateFoldersQuietly(folders.AppFolder.substr(0, folders.AppFolder.size() - 1));
  if (!DriveAccepted(drive_type_of(folders.AppFolder))) {
    SjisText warning = FromUtf8(messages::kUnsuitableDrive);
    warning += FromUtf8("\r\n作業フォルダー: ") + NameText(folders.MemoFolder);
    warning += FromUtf8("\r\n（XDG_CACHE_HOME でハードディスク上のフォルダーを指定できます）");
    message_box.ShowOk(warning);
  }
  CreateWorkFolders(folders.MemoFolder);
  return folders;
}

std::string SourceFolderOf(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

Form1::Form1(ProgramFolders folders, std::vector<Volume> volumes, WindowSettings& settings,
             WindowBoxes& boxes, BatchHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      folders_(std::move(folders)),
      volumes_(std::move(volumes)),
      settings_(settings),
      boxes_(boxes),
      hooks_(std::move(hooks)) {
  // A machine whose mount table could not be read still has its root to browse.
  if (volumes_.empty()) volumes_.push_back(Volume{"/", "", DriveTypeOf("/")});
  SubstituteMissingFonts();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(
      QString::fromUtf8("ＴＡＶＬＯ　Ver - 3 （sfcからBYLAYERだけのDXFなどを出力＋ワクチン機能）"));
  setWindowIcon(QIcon(QStringLiteral(":/tavlo.svg")));
  setFont(JapaneseFont(kPGothic, 12));
  setAcceptDrops(true);

  SizeToTitle();
  AddLabelsAndLines();
  AddFolderAndDrawingLists();
  AddButtonAndOptions();
  open_report = [](const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  open_manual = open_report;
  manual = ManualPath(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString());
  ConnectControls();

  // The folder list opens where the user was: the folder of the last batch, or the home folder.
  if (!OpenAt(settings_.StartFolder())) OpenAt(volumes_.front().mount_point);
  // The drawings are what the user comes for: the keyboard starts in their list.
  File1->setFocus();
}

void Form1::SizeToTitle() {
  // The title bar shows the whole title: the form is wider than it was designed, as wide as the title
  // in the desktop's title font needs and never narrower than kClientWidth. The right-hand column (the
  // start button, the repair frame) keeps its place from the right edge, and the drawing list takes
  // the room between.
  QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title_font.setBold(true);
  const QFontMetrics title(title_font);
  const int width =
      std::max(PxX(kClientWidth), title.horizontalAdvance(windowTitle()) + kTitleRoom * title.height());
  shift_ = width - PxX(kFormWidth);
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("Client"));
  AddHelpMenu();
  const int menu_height = findChild<QMenuBar*>()->sizeHint().height();
  findChild<QMenuBar*>()->setGeometry(0, 0, width, menu_height);
  client_->setGeometry(0, menu_height, width, PxY(kFormHeight));
  setFixedSize(width, menu_height + PxY(kFormHeight));
}

void Form1::AddLabelsAndLines() {
  const QColor dark_shadow = palette().color(QPalette::Shadow);
  const QColor blue = RepairBlue();
  const QColor green(0, 128, 0);
  // They come first: they lie beneath the controls, as drawn-on parts of the form.
  const LabelCase labels[] = {
      {"Label1", Phrases({" 図面ファイルを", "選択して ", "スタート"}), 360, 120, 4810, 280, 14, true},
      {"Label2", Phrases({"※ファイルの", "出力先は", "元の", "ｓｆｃと", "同じ", "フォルダー"}), 4800, 120,
       2290, 490, 10, true},
      {"Label4", Phrases({"バイレイヤだけのＤＸＦ　　　　　　", "レポート"}), 360, 2520, 4210, 200, 10, true},
      {"Label5", Phrases({"\"B\"+元図名（ｄｘｆ）　　　　　　", "\"B\"+元図名（ｃｓｖ）"}), 360, 2850, 4210,
       200, 10, false},
  };
  for (const LabelCase& label : labels) {
    AddLabel(label.name, label.phrases, label.left, label.top, label.width, label.height,
             JapaneseFont(kPGothic, label.points, label.bold), dark_shadow);
  }
  AddLabel("Label7", Phrases({"ワクチン機能"}), 5280, 1440, 1570, 200, JapaneseFont(kPGothic, 10, true),
           blue);
  AddLabel("Label8", Phrases({"チェック項目なしは", "出力なし"}), 5040, 2520, 2170, 150,
           JapaneseFont(kPGothic, 8), blue);
  AddLabel("Label6", Phrases({"ファイル名=", "\"B\"+元図名(sfc)"}), 5040, 2760, 2050, 200,
           JapaneseFont(kPGothic, 8), blue);
  AddLabel("Label3", Phrases({"追加", "すべき", "機能が", "あれば", "お知らせ", "下さい"}), 5040, 3000, 2050,
           320, JapaneseFont(kPGothic, 8), green);
  AddLine("Line4", 4920, 1320, 7200, 1320);
  AddLine("Line2", 7200, 1320, 7200, 3360);
  AddLine("Line3", 4920, 3360, 7200, 3360);
  AddLine("Line1", 4920, 1320, 4920, 3360);
}

void Form1::AddFolderAndDrawingLists() {
  Drive1 = new QComboBox(client_);
  Drive1->setObjectName(QStringLiteral("Drive1"));
  Drive1->setFont(JapaneseFont(kPGothic, 11));
  Place(Drive1, 240, 480, 2290, 300);
  for (const Volume& volume : volumes_) {
    Drive1->addItem(DriveIcon(style(), volume.type), DisplayName(volume.mount_point));
    volume_folders_.push_back(volume.mount_point);
  }

  auto* dir1 = new FolderList(client_);
  dir1->open = [this](const QListWidgetItem* item) { OpenDir1Item(item); };
  Dir1 = dir1;
  Dir1->setObjectName(QStringLiteral("Dir1"));
  Dir1->setFont(JapaneseFont(kPGothic, 11));
  Dir1->setItemDelegate(new FolderLevelDelegate(Dir1));
  Place(Dir1, 240, 840, 2290, 1500);

  auto* file1 = new DrawingList(client_);
  file1->start = [this] { Command1Click(); };
  File1 = file1;
  File1->setObjectName(QStringLiteral("File1"));
  File1->setFont(JapaneseFont(kPGothic, 11));
  File1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Place(File1, 2640, 480, 2050, 1820);
  // The room the wider form gives goes to the drawings' names.
  File1->resize(File1->width() + shift_, File1->height());
}

void Form1::AddButtonAndOptions() {
  Command1 = new QPushButton(QString::fromUtf8("スタート"), client_);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setFont(JapaneseFont(kGothic, 12, true));
  Place(Command1, 5040, 600, 1930, 490);

  // The window's only option button: auto-exclusive, so once selected nothing clears it again.
  Option1 = new QRadioButton(QString::fromUtf8("SXFの色NoでDXF出力"), client_);
  Option1->setObjectName(QStringLiteral("Option1"));
  Option1->setFont(JapaneseFont(kPGothic, 9));
  Place(Option1, 360, 3120, 2290, 160);
  auto* indicator_style = new FittingIndicatorStyle;
  indicator_style->setParent(this);  // created after Option1, so deleted after it and the boxes below
  Option1->setStyle(indicator_style);
  // Outside the repair frame, right of Option1, stand the options remembered between starts: the HTML
  // report's at (2760, 3120) with the report's character set beside it, the drawing DXF's below at
  // (2760, 3300), each 160 high with Option1's font, each a check box placed there and handed to
  // settings_.Remember(). The upper ones are a point smaller: the sound mark of 「ポ」 would stand out
  // of the box on a desktop scaled 1.5 times.
  auto remembered = [&](const char* caption, const char* name, int points, int left, int top, int width,
                        const char* key) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), client_);
    box->setObjectName(QString::fromUtf8(name));
    box->setFont(JapaneseFont(kPGothic, points));
    Place(box, left, top, width, 160);
    box->setStyle(indicator_style);
    settings_.Remember(box, QString::fromUtf8(key));
    return box;
  };
  CheckHtml = remembered("HTMLレポート", "CheckHtml", 8, 2760, 3120, 1400, "options/html_report");
  CheckUtf8 = remembered("レポートをUTF-8で", "CheckUtf8", 8, 4240, 3120, 2050, "options/report_utf8");
  DrawingDxf = remembered("図面もDXF出力", "DrawingDxf", 9, 2760, 3300, 2050, "options/drawing_dxf");

  const char* check_captions[3] = {"半角の”￥’”を全角に", "レイヤ名からNoを削除", "データーＮｏの付け替え"};
  for (int i = 0; i < 3; ++i) {
    Check1[i] = new QCheckBox(QString::fromUtf8(check_captions[i]), client_);
    Check1[i]->setObjectName(QStringLiteral("Check1(%1)").arg(i));
    Check1[i]->setFont(JapaneseFont(kPGothic, 8));
    QPalette palette = Check1[i]->palette();
    palette.setColor(QPalette::WindowText, RepairBlue());
    Check1[i]->setPalette(palette);
    Place(Check1[i], 5040, 1680 + 240 * i, 2120, 250);
  }
}

void Form1::ConnectControls() {
  QWidget* focus_order[] = {Drive1,    Dir1,      File1,     Command1,  Option1,   Check1[0],
                            Check1[1], Check1[2], CheckHtml, CheckUtf8, DrawingDxf};
  for (size_t i = 1; i < std::size(focus_order); ++i) setTabOrder(focus_order[i - 1], focus_order[i]);

  connect(Drive1, &QComboBox::currentIndexChanged, this, &Form1::Drive1Change);
  connect(Dir1, &QListWidget::itemClicked, this, &Form1::OpenDir1Item);
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1Click);
}

void Form1::AddHelpMenu() {
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("MenuBar"));
  bar->setFont(JapaneseFont(kPGothic, 9));
  QMenu* help = bar->addMenu(QString::fromUtf8("ヘルプ(&H)"));
  help->setObjectName(QStringLiteral("HelpMenu"));
  QAction* manual_action = help->addAction(QString::fromUtf8("使い方(&U)"));
  manual_action->setObjectName(QStringLiteral("ManualAction"));
  manual_action->setShortcut(QKeySequence(Qt::Key_F1));
  manual_action->setShortcutContext(Qt::WindowShortcut);
  connect(manual_action, &QAction::triggered, this, [this] {
    if (manual.empty()) {
      boxes_.ShowOk(AboutText(manual));
    } else {
      open_manual(manual);
    }
  });
  QAction* about = help->addAction(QString::fromUtf8("TAVLOについて(&A)"));
  about->setObjectName(QStringLiteral("AboutAction"));
  connect(about, &QAction::triggered, this, [this] { boxes_.ShowAbout(AboutText(manual)); });
  // The shortcut works wherever the focus is in the window, the menu closed.
  addAction(manual_action);
}

Form1::~Form1() = default;

int Form1::PxX(int twips) const { return static_cast<int>(std::lround(twips * logicalDpiX() / 1440.0)); }
int Form1::PxY(int twips) const { return static_cast<int>(std::lround(twips * logicalDpiY() / 1440.0)); }

int Form1::X(int twips) const { return PxX(twips) + (twips >= kRightColumn ? shift_ : 0); }

void Form1::Place(QWidget* control, int left, int top, int width, int height) const {
  control->setGeometry(X(left), PxY(top), PxX(width), PxY(height));
}

FormLabel::FormLabel(const QStringList& phrases, QWidget* parent) : QLabel(phrases.join(QString()), parent) {
  int end = 0;
  for (const QString& phrase : phrases) phrase_ends_.push_back(end += static_cast<int>(phrase.size()));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setWordWrap(true);
  setAutoFillBackground(false);
}

qreal FormLabel::LineStep() const {
  const QFont& shown = font();
  if (shown.pointSizeF() > 0) return shown.pointSizeF() * logicalDpiY() / 72.0;
  return shown.pixelSize();
}

void FormLabel::LayOut(QTextLayout& layout) const {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const int length = static_cast<int>(text().size());
  qreal top = 0;
  for (int start = 0; start < length;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // As many whole phrases as fit the width.
    int end = start;
    for (int phrase_end : phrase_ends_) {
      if (phrase_end <= start) continue;
      line.setNumColumns(phrase_end - start);
      if (line.naturalTextWidth() > width()) break;
      end = phrase_end;
    }
    if (end > start) {
      line.setNumColumns(end - start);
    } else {
      line.setLineWidth(width());
    }
    line.setPosition(QPointF(0, top));
    top += LineStep();
    start += std::max(line.textLength(), 1);
  }
  layout.endLayout();
}

QSizeF FormLabel::TextSize() const {
  QTextLayout layout(text(), font(), const_cast<FormLabel*>(this));
  LayOut(layout);
  qreal widest = 0;
  for (int i = 0; i < layout.lineCount(); ++i) widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
  return QSizeF(widest, layout.lineCount() * LineStep());
}

QStringList FormLabel::Lines() const {
  QTextLayout layout(text(), font(), const_cast<FormLabel*>(this));
  LayOut(layout);
  QStringList lines;
  for (int i = 0; i < layout.lineCount(); ++i) {
    lines << text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
  }
  return lines;
}

void FormLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  QTextLayout layout(text(), font(), this);
  LayOut(layout);
  layout.draw(&painter, QPointF(0, 0));
}

FormLabel* Form1::AddLabel(const char* name, const QStringList& phrases, int left, int top, int width,
                           int height, const QFont& font, const QColor& colour) {
  auto* label = new FormLabel(phrases, client_);
  label->setObjectName(QString::fromUtf8(name));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  Place(label, left, top, width, height);
  return label;
}

QFrame* Form1::AddLine(const char* name, int x1, int y1, int x2, int y2) {
  auto* line = new QFrame(client_);
  line->setObjectName(QString::fromUtf8(name));
  line->setFrameShape(y1 == y2 ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  // A line one pixel wide covers both its end points.
  line->setGeometry(X(std::min(x1, x2)), PxY(std::min(y1, y2)), X(std::max(x1, x2)) - X(std::min(x1, x2)) + 1,
                    PxY(std::max(y1, y2)) - PxY(std::min(y1, y2)) + 1);
  return line;
}

void Form1::Drive1Change(int index) {
  if (index < 0 || static_cast<size_t>(index) >= volumes_.size()) return;
  dir_volume_ = static_cast<size_t>(index);
  dir_root_ = volumes_[dir_volume_].mount_point;
  OpenFolder(volume_folders_[index]);
}

bool Form1::OpenAt(const std::string& folder) {
  std::optional<size_t> volume = VolumeIndexOf(volumes_, folder);
  if (!volume) return false;
  volume_folders_[*volume] = folder;
  const int index = static_cast<int>(*volume);
  if (Drive1->currentIndex() == index) {
    Drive1Change(index);
  } else {
    Drive1->setCurrentIndex(index);
  }
  return true;
}

void Form1::OpenDir1Item(const QListWidgetItem* item) {
  if (progress_ != nullptr || item == nullptr) return;
  OpenFolder(item->data(kPathRole).toByteArray().toStdString());
}

void Form1::OpenFolder(const std::string& folder) {
  volume_folders_[dir_volume_] = folder;

  // The path from the volume's root down to the folder, each open, then the folder's own subfolders.
  std::vector<std::string> path;
  for (std::string step = folder; IsInside(step, dir_root_) && step != dir_root_; step = ParentOf(step)) {
    path.push_back(step);
  }
  path.push_back(dir_root_);
  std::reverse(path.begin(), path.end());

  Dir1->clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto add = [this](const QIcon& icon, const QString& shown, const std::string& target, int level) {
    auto* item = new QListWidgetItem(icon, shown, Dir1);
    item->setData(kPathRole, QByteArray::fromStdString(target));
    item->setData(kLevelRole, level);
    return item;
  };
  for (size_t i = 0; i < path.size(); ++i) {
    std::string shown = i == 0 ? path[i] : path[i].substr(path[i].rfind('/') + 1);
    QListWidgetItem* item = add(open_icon, DisplayName(shown), path[i], static_cast<int>(i));
    if (i + 1 == path.size()) Dir1->setCurrentItem(item);
  }
  const std::string prefix = SourceFolderOf(folder);
  for (const ListedName& name : Listed(SubfolderNames(prefix))) {
    add(closed_icon, name.shown, prefix + name.bytes, static_cast<int>(path.size()));
  }

  SourceFolder_ = prefix;
  ShowFiles();
}

void Form1::ShowFiles() {
  File1->clear();
  for (const ListedName& name : Listed(DrawingNames(SourceFolder_, IsOwnRepairedCopy))) {
    auto* item = new QListWidgetItem(name.shown, File1);
    item->setData(kPathRole, QByteArray::fromStdString(name.bytes));
  }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (progress_ != nullptr || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    std::string path = LocalPathOf(url);
    if (!path.empty() && Droppable(path)) {
      event->acceptProposedAction();
      return;
    }
  }
}

void Form1::dropEvent(QDropEvent* event) {
  if (progress_ != nullptr || !event->mimeData()->hasUrls()) return;
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) paths.push_back(LocalPathOf(url));
  if (OpenPaths(paths)) event->acceptProposedAction();
}

bool Form1::OpenPaths(const std::vector<std::string>& paths) {
  // The first folder or drawing decides the folder shown; the drawings given from it are selected.
  std::string folder;
  std::set<std::string> drawings;
  for (const std::string& path : paths) {
    if (path.empty() || !Droppable(path)) continue;
    const bool is_folder = KindOfPath(path) == PathKind::kFolder;
    const size_t slash = path.rfind('/');
    std::string parent = is_folder ? path : (slash == 0 ? "/" : path.substr(0, slash));
    if (folder.empty()) {
      folder = parent;
      if (is_folder) break;
    }
    if (!is_folder && parent == folder) drawings.insert(path.substr(slash + 1));
  }
  if (folder.empty() || !OpenAt(folder)) return false;
  for (int row = 0; row < File1->count(); ++row) {
    QListWidgetItem* item = File1->item(row);
    item->setSelected(drawings.count(item->data(kPathRole).toByteArray().toStdString()) > 0);
  }
  File1->setFocus();
  return true;
}

void Form1::SetControlsEnabled(bool enabled) {
  for (QWidget* control :
       {static_cast<QWidget*>(Drive1), static_cast<QWidget*>(Dir1), static_cast<QWidget*>(File1),
        static_cast<QWidget*>(Command1), static_cast<QWidget*>(Option1), static_cast<QWidget*>(Check1[0]),
        static_cast<QWidget*>(Check1[1]), static_cast<QWidget*>(Check1[2]), static_cast<QWidget*>(CheckHtml),
        static_cast<QWidget*>(CheckUtf8), static_cast<QWidget*>(DrawingDxf)}) {
    control->setEnabled(enabled);
  }
}

void Form1::Command1Click() {
  if (progress_ != nullptr) return;

  BatchRequest request;
  for (int row = 0; row < File1->count(); ++row) {
    const QListWidgetItem* item = File1->item(row);
    if (item->isSelected()) {
      request.drawings.push_back(
          BatchEntry{SourceFolder_, item->data(kPathRole).toByteArray().toStdString()});
    }
  }
  if (request.drawings.empty()) {
    boxes_.ShowOk(FromUtf8(messages::kSelectDrawings));
    File1->setFocus();
    return;
  }
  const SjisText merged = MergeSameOutputs(request.drawings);
  request.MemoFolder = folders_.MemoFolder;
  request.DevMode = folders_.DevMode;
  request.colour_numbers = Option1->isChecked();
  constexpr RepairFlag kCheckedRepairs[3] = {RepairFlag::kFullWidthYen, RepairFlag::kStripLayerNumbers,
                                             RepairFlag::kRenumber};
  for (int i = 0; i < 3; ++i) request.RepairFlags.Set(kCheckedRepairs[i], Check1[i]->isChecked());
  request.drawing_dxf = DrawingDxf->isChecked();
  request.html_report = CheckHtml->isChecked();
  if (CheckUtf8->isChecked()) request.report_encoding = FileEncoding::kUtf8WithBom;
  settings_.SetLastFolder(volume_folders_[dir_volume_]);

  // Not modal: the window's own close button must still reach closeEvent, which cancels the batch.
  // The controls are disabled instead, so that nothing else starts meanwhile.
  BatchProgressDialog progress(this);
  progress_ = &progress;
  SetControlsEnabled(false);
  std::optional<BatchResult> result = RunOnWorker(request, progress);
  progress.hide();
  progress_ = nullptr;
  SetControlsEnabled(true);

  if (!result) {
    // Not a failure of a drawing, which the batch tells itself: the system ran out of something.
    boxes_.ShowOk(FromUtf8("変換を続けられませんでした（メモリーやディスクが足りない可能性があります）"));
  } else if (result->outcome == BatchOutcome::kDeclined ||
             (result->outcome == BatchOutcome::kWorkFolderBusy && result->cancelled)) {
    boxes_.ShowSummary(FromUtf8(messages::kNothingConverted), {}, {});
  } else if (result->finished || !MessageListText(*result).empty()) {
    // A failure has told of itself in its own box; the summary follows it only with the messages
    // the drawings before it had, which were counted rather than shown.
    ShowSummary(request, *result, merged);
  }
  // A stop signal ends the window's process as it ends the command's.
  emit BatchEnded(result && result->stop_signal != 0 ? 128 + result->stop_signal : 0);
}

std::optional<BatchResult> Form1::RunOnWorker(const BatchRequest& batch, BatchProgressDialog& progress) {
  StopRequest stop;
  BatchRequest request = batch;
  request.stop = &stop;
  connect(&progress, &BatchProgressDialog::CancelPressed, this, [&stop] { stop.Request(); });

  // Everything the batch shows is shown on the window's thread while the batch's thread waits.
  auto on_window_thread = [this](const std::function<void()>& show) {
    QMetaObject::invokeMethod(this, show, Qt::BlockingQueuedConnection);
  };
  WindowThreadBoxes boxes(boxes_, on_window_thread);
  BatchHooks hooks = hooks_;
  hooks.progress = [&](size_t index, size_t count, const DrawingResult& drawing) {
    on_window_thread([&] {
      QString note;
      if (drawing.ReadsAnother()) note = QString::fromUtf8(ToUtf8(ReadsAnotherText(drawing, false)));
      progress.Report(index, count, DisplayName(drawing.entry.file_name), note);
      if (hooks_.progress) hooks_.progress(index, count, drawing);
    });
  };
  hooks.cancelled = [this, &stop] { return stop.Requested() || (hooks_.cancelled && hooks_.cancelled()); };
  // A message is shown the first time its text comes up in a drawing, unless the user asked not to see
  // it again in this batch; the rest are counted for the summary. The drawing DXF's note is told there.
  std::set<SjisText> hidden;
  hooks.message = [&](const DrawingResult& drawing, const MessageTally& tally, const SjisText& message) {
    if (tally.note || tally.count > 1 || stop.Requested()) return;
    on_window_thread([&] {
      if (hidden.count(tally.text) > 0 || progress.CancelRequested()) return;
      const WindowBoxes::MessageReply reply =
          boxes_.ShowConversionMessage(NameText(drawing.entry.folder + drawing.read_name), message);
      if (reply.hide_from_now_on) hidden.insert(tally.text);
      if (reply.cancel_batch) progress.RequestCancel();
    });
  };
  hooks.wait_for_work_folder = [&](const SjisText& problem) {
    bool waits = false;
    on_window_thread([&] {
      waits = boxes_.AskToWait(problem);
      if (waits) progress.ShowWaiting();
    });
    return waits;
  };

  std::optional<BatchResult> result;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    try {
      result = RunBatch(request, boxes, hooks);
    } catch (const std::exception&) {
      // The batch reports its own failures; what escapes it must still not take the window down.
      result.reset();
    }
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  // The application was told to end meanwhile (every event loop leaves then): the batch is stopped,
  // and the loop turns on until it has ended, since its boxes wait on this thread.
  while (!done) {
    stop.Request();
    loop.exec();
  }
  worker.join();
  return result;
}

void Form1::ShowSummary(const BatchRequest& request, const BatchResult& result, const SjisText& merged) {
  SjisText text = SummaryText(result);
  if (!merged.empty()) text += u"\r\n" + merged;
  const SjisText list = MessageListText(result);
  if (!list.empty()) text += FromUtf8("\r\n\r\n図面ごとのメッセージと回数:");
  const std::vector<std::string> reports = HtmlReportsOf(request, result);
  if (reports.empty()) {
    boxes_.ShowSummary(text, list, {});
    return;
  }
  // A long batch would open a browser tab for every drawing: the first few are offered, the others
  // lie beside their drawings.
  std::string offer =
      reports.size() == 1 ? "HTMLレポートを開きますか？"
      : reports.size() <= kReportsOpened
          ? "HTMLレポート（" + std::to_string(reports.size()) + " 件）を開きますか？"
          : "HTMLレポートのうち最初の " + std::to_string(kReportsOpened) + " 件を開きますか？";
  if (!boxes_.ShowSummary(text, list, FromUtf8(offer))) return;
  for (size_t i = 0; i < reports.size() && i < kReportsOpened; ++i) open_report(reports[i]);
}

void Form1::closeEvent(QCloseEvent* event) {
  // During the batch the window stays: the drawing being converted stops at its next record, and the
  // batch then ends as after キャンセル.
  if (progress_ != nullptr) {
    progress_->RequestCancel();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void Form1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && progress_ == nullptr) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tavlo
