// Form1 and the start-up: the folders, the drive check, the volume, folder and file lists, and the
// start button that hands the window's options to the batch run.
#include "app/form1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/window_platform.h"
#include "reader/messages.h"

namespace tavlo {

namespace {

const char kPGothic[] = "ＭＳ Ｐゴシック";
const char kGothic[] = "ＭＳ ゴシック";
const char kFilePattern[] = ".sfc";  // File1 lists "*.sfc", the case of the letters aside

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

bool HasDrawingExtension(const std::string& name) {
  const size_t n = sizeof kFilePattern - 1;
  if (name.size() < n) return false;
  return std::equal(name.end() - n, name.end(), kFilePattern,
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

struct ListedName {
  std::string bytes;
  QString shown;
};

// The folder names or drawing names in `folder`, in the order a person reads them: without regard to
// case, then by bytes. Dot names are hidden, as the desktop hides them. An unreadable folder lists none.
std::vector<ListedName> ListFolder(const std::string& folder, bool folders) {
  std::vector<ListedName> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_ec;
    if (folders ? it->is_directory(kind_ec) : it->is_regular_file(kind_ec) && HasDrawingExtension(name)) {
      QString shown = DisplayName(name);
      names.push_back(ListedName{std::move(name), std::move(shown)});
    }
  }
  std::sort(names.begin(), names.end(), [](const ListedName& a, const ListedName& b) {
    int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.bytes < b.bytes;
  });
  return names;
}

std::string ParentOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

// Mount points in /proc/self/mounts write space, tab, newline and backslash as octal escapes.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool IsInside(const std::string& folder, const std::string& mount_point) {
  if (mount_point == "/") return !folder.empty() && folder[0] == '/';
  return folder.compare(0, mount_point.size(), mount_point) == 0 &&
         (folder.size() == mount_point.size() || folder[mount_point.size()] == '/');
}

// The kernel's and the service manager's own mounts: nothing a person keeps drawings on. Removable
// disks mounted under /run/media stay.
bool IsSystemArea(const std::string& mount_point) {
  for (const char* area : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
    if (IsInside(mount_point, area)) return !IsInside(mount_point, "/run/media");
  }
  return false;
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

// Option1 is drawn lower than the style's round indicator; the indicator shrinks to the button's
// height so that it shows whole instead of cut at top and bottom.
class FittingIndicatorStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    int size = QProxyStyle::pixelMetric(metric, option, widget);
    if (widget != nullptr &&
        (metric == PM_ExclusiveIndicatorWidth || metric == PM_ExclusiveIndicatorHeight)) {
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

}  // namespace

ProgramFolders SettleFolders(const std::string& current_folder) {
  ProgramFolders folders;
  folders.AppFolder = SourceFolderOf(current_folder);
  if (folders.AppFolder.find(kDevFolderText) != std::string::npos) {
    folders.AppFolder = std::string(kDevAppFolder);
    folders.DevMode = true;
  }
  folders.MemoFolder = folders.AppFolder + "MEMO/";
  return folders;
}

bool DriveAccepted(DriveType type) {
  return type == DriveType::kRemovable || type == DriveType::kFixed || type == DriveType::kRamDisk;
}

ProgramFolders StartUp(const std::string& current_folder, MessageBox& message_box,
                       const std::function<DriveType(const std::string&)>& drive_type_of) {
  ProgramFolders folders = SettleFolders(current_folder);
  // The development folder may not exist on a fresh machine; without it no work file could be written.
  if (folders.DevMode) CreateFolderQuietly(folders.AppFolder.substr(0, folders.AppFolder.size() - 1));
  if (!DriveAccepted(drive_type_of(folders.AppFolder))) {
    message_box.ShowOk(FromUtf8(messages::kUnsuitableDrive));
  }
  CreateFolderQuietly(folders.AppFolder + "MEMO");
  CreateFolderQuietly(folders.AppFolder + "MEMO/PFG");
  return folders;
}

std::string SourceFolderOf(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

std::vector<Volume> VolumesOf(std::string_view mounts_text, const std::string& app_folder) {
  std::map<std::string, Volume> all;  // by mount point: a later mount over the same point wins
  std::istringstream lines{std::string(mounts_text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, mount_point, fs_type;
    if (!(fields >> device >> mount_point >> fs_type)) continue;
    mount_point = UnescapeMountField(mount_point);
    if (mount_point.empty() || mount_point[0] != '/') continue;
    if (mount_point.size() > 1 && mount_point.back() == '/') mount_point.pop_back();
    all[mount_point] = Volume{mount_point, fs_type, DriveTypeOfFileSystem(fs_type)};
  }
  std::string app_mount;
  for (const auto& [mount_point, volume] : all) {
    if (IsInside(app_folder, mount_point) && mount_point.size() >= app_mount.size()) app_mount = mount_point;
  }
  std::vector<Volume> volumes;
  for (auto& [mount_point, volume] : all) {
    bool offered = volume.type != DriveType::kUnknown && !IsSystemArea(mount_point);
    if (offered || mount_point == app_mount) volumes.push_back(std::move(volume));
  }
  return volumes;
}

std::vector<Volume> MountedVolumes(const std::string& app_folder) {
  std::ifstream mounts("/proc/self/mounts");
  std::stringstream text;
  text << mounts.rdbuf();
  std::vector<Volume> volumes = VolumesOf(text.str(), app_folder);
  // Files bound over files (containers mount /etc/hosts that way) are no volumes to browse.
  std::erase_if(volumes, [](const Volume& volume) {
    std::error_code ec;
    return !std::filesystem::is_directory(volume.mount_point, ec);
  });
  if (volumes.empty()) volumes.push_back(Volume{"/", "", DriveTypeOf("/")});
  return volumes;
}

std::optional<size_t> VolumeIndexOf(const std::vector<Volume>& volumes, const std::string& folder) {
  std::optional<size_t> best;
  for (size_t i = 0; i < volumes.size(); ++i) {
    if (IsInside(folder, volumes[i].mount_point) &&
        (!best || volumes[i].mount_point.size() > volumes[*best].mount_point.size())) {
      best = i;
    }
  }
  return best;
}

Form1::Form1(ProgramFolders folders, std::vector<Volume> volumes, MessageBox& message_box, BatchHooks hooks,
             QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      folders_(std::move(folders)),
      volumes_(std::move(volumes)),
      message_box_(message_box),
      hooks_(std::move(hooks)) {
  // A machine whose mount table could not be read still has its root to browse.
  if (volumes_.empty()) volumes_.push_back(Volume{"/", "", DriveTypeOf("/")});
  SubstituteMissingFonts();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(
      QString::fromUtf8("ＴＡＶＬＯ　Ver - 3 （sfcからBYLAYERだけのDXFなどを出力＋ワクチン機能）"));
  setFont(JapaneseFont(kPGothic, 12));
  setFixedSize(PxX(7300), PxY(3480));

  const QColor dark_shadow = palette().color(QPalette::Shadow);
  const QColor blue(0, 0, 192);
  const QColor green(0, 128, 0);

  // Labels and lines first: they lie beneath the controls, as drawn-on parts of the form.
  AddLabel("Label1", " 図面ファイルを選択して スタート", 360, 120, 4810, 280,
           JapaneseFont(kPGothic, 14, true), dark_shadow);
  AddLabel("Label2", "※ファイルの出力先は元のｓｆｃと同じフォルダー", 4800, 120, 2290, 490,
           JapaneseFont(kPGothic, 10, true), dark_shadow);
  AddLabel("Label4", "バイレイヤだけのＤＸＦ　　　　　　レポート", 360, 2520, 4210, 200,
           JapaneseFont(kPGothic, 10, true), dark_shadow);
  AddLabel("Label5", "\"B\"+元図名（ｄｘｆ）　　　　　　\"B\"+元図名（ｃｓｖ）", 360, 2850, 4210, 200,
           JapaneseFont(kPGothic, 10), dark_shadow);
  AddLabel("Label7", "ワクチン機能", 5280, 1440, 1570, 200, JapaneseFont(kPGothic, 10, true), blue);
  AddLabel("Label8", "チェック項目なしは出力なし", 5040, 2520, 2170, 150, JapaneseFont(kPGothic, 8), blue);
  AddLabel("Label6", "ファイル名=\"B\"+元図名(sfc)", 5040, 2760, 2050, 200, JapaneseFont(kPGothic, 8), blue);
  AddLabel("Label3", "追加すべき機能があればお知らせ下さい", 5040, 3000, 2050, 320, JapaneseFont(kPGothic, 8),
           green);
  AddLine("Line4", 4920, 1320, 7200, 1320);
  AddLine("Line2", 7200, 1320, 7200, 3360);
  AddLine("Line3", 4920, 3360, 7200, 3360);
  AddLine("Line1", 4920, 1320, 4920, 3360);

  Drive1 = new QComboBox(this);
  Drive1->setObjectName(QStringLiteral("Drive1"));
  Drive1->setFont(JapaneseFont(kPGothic, 11));
  Place(Drive1, 240, 480, 2290, 300);
  for (const Volume& volume : volumes_) {
    Drive1->addItem(DriveIcon(style(), volume.type), DisplayName(volume.mount_point));
    volume_folders_.push_back(volume.mount_point);
  }

  Dir1 = new QListWidget(this);
  Dir1->setObjectName(QStringLiteral("Dir1"));
  Dir1->setFont(JapaneseFont(kPGothic, 11));
  Dir1->setItemDelegate(new FolderLevelDelegate(Dir1));
  Place(Dir1, 240, 840, 2290, 1500);

  File1 = new QListWidget(this);
  File1->setObjectName(QStringLiteral("File1"));
  File1->setFont(JapaneseFont(kPGothic, 11));
  File1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Place(File1, 2640, 480, 2050, 1820);

  Command1 = new QPushButton(QString::fromUtf8("スタート"), this);
  Command1->setObjectName(QStringLiteral("Command1"));
  Command1->setFont(JapaneseFont(kGothic, 12, true));
  Place(Command1, 5040, 600, 1930, 490);

  // The window's only option button: auto-exclusive, so once selected nothing clears it again.
  Option1 = new QRadioButton(QString::fromUtf8("SXFの色NoでDXF出力"), this);
  Option1->setObjectName(QStringLiteral("Option1"));
  Option1->setFont(JapaneseFont(kPGothic, 9));
  Place(Option1, 360, 3120, 2290, 160);
  auto* indicator_style = new FittingIndicatorStyle;
  indicator_style->setParent(this);  // created after Option1, so deleted after it
  Option1->setStyle(indicator_style);

  const char* check_captions[3] = {"半角の”￥’”を全角に", "レイヤ名からNoを削除", "データーＮｏの付け替え"};
  for (int i = 0; i < 3; ++i) {
    Check1[i] = new QCheckBox(QString::fromUtf8(check_captions[i]), this);
    Check1[i]->setObjectName(QStringLiteral("Check1(%1)").arg(i));
    Check1[i]->setFont(JapaneseFont(kPGothic, 8));
    QPalette palette = Check1[i]->palette();
    palette.setColor(QPalette::WindowText, blue);
    Check1[i]->setPalette(palette);
    Place(Check1[i], 5040, 1680 + 240 * i, 2120, 250);
  }

  QWidget* focus_order[] = {Drive1, Dir1, File1, Command1, Option1, Check1[0], Check1[1], Check1[2]};
  for (size_t i = 1; i < std::size(focus_order); ++i) setTabOrder(focus_order[i - 1], focus_order[i]);
  Drive1->setFocus();

  connect(Drive1, &QComboBox::currentIndexChanged, this, &Form1::Drive1Change);
  connect(Dir1, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { OpenFolder(item->data(kPathRole).toByteArray().toStdString()); });
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1Click);

  // The volume of the program's folder is chosen first, and Dir1 opens at its root.
  int start = static_cast<int>(VolumeIndexOf(volumes_, folders_.AppFolder).value_or(0));
  if (Drive1->currentIndex() == start) {
    Drive1Change(start);
  } else {
    Drive1->setCurrentIndex(start);
  }
}

Form1::~Form1() = default;

int Form1::PxX(int twips) const { return static_cast<int>(std::lround(twips * logicalDpiX() / 1440.0)); }
int Form1::PxY(int twips) const { return static_cast<int>(std::lround(twips * logicalDpiY() / 1440.0)); }

void Form1::Place(QWidget* control, int left, int top, int width, int height) const {
  control->setGeometry(PxX(left), PxY(top), PxX(width), PxY(height));
}

FormLabel::FormLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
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
  qreal top = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width());
    line.setPosition(QPointF(0, top));
    top += LineStep();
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

void FormLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  QTextLayout layout(text(), font(), this);
  LayOut(layout);
  layout.draw(&painter, QPointF(0, 0));
}

FormLabel* Form1::AddLabel(const char* name, const char* caption, int left, int top, int width, int height,
                           const QFont& font, const QColor& colour) {
  auto* label = new FormLabel(QString::fromUtf8(caption), this);
  label->setObjectName(QString::fromUtf8(name));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  Place(label, left, top, width, height);
  return label;
}

QFrame* Form1::AddLine(const char* name, int x1, int y1, int x2, int y2) {
  auto* line = new QFrame(this);
  line->setObjectName(QString::fromUtf8(name));
  line->setFrameShape(y1 == y2 ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  line->setLineWidth(1);
  // A line one pixel wide covers both its end points.
  line->setGeometry(PxX(std::min(x1, x2)), PxY(std::min(y1, y2)),
                    PxX(std::max(x1, x2)) - PxX(std::min(x1, x2)) + 1,
                    PxY(std::max(y1, y2)) - PxY(std::min(y1, y2)) + 1);
  return line;
}

void Form1::Drive1Change(int index) {
  if (index < 0 || static_cast<size_t>(index) >= volumes_.size()) return;
  dir_volume_ = static_cast<size_t>(index);
  dir_root_ = volumes_[dir_volume_].mount_point;
  OpenFolder(volume_folders_[index]);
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
  for (const ListedName& name : ListFolder(folder, true)) {
    add(closed_icon, name.shown, prefix + name.bytes, static_cast<int>(path.size()));
  }

  SourceFolder_ = prefix;
  ShowFiles();
}

void Form1::ShowFiles() {
  File1->clear();
  for (const ListedName& name : ListFolder(SourceFolder_, false)) {
    auto* item = new QListWidgetItem(name.shown, File1);
    item->setData(kPathRole, QByteArray::fromStdString(name.bytes));
  }
}

void Form1::Command1Click() {
  if (batch_running_) return;
  batch_running_ = true;

  BatchRequest request;
  for (int row = 0; row < File1->count(); ++row) {
    const QListWidgetItem* item = File1->item(row);
    if (item->isSelected()) {
      request.drawings.push_back(
          BatchEntry{SourceFolder_, item->data(kPathRole).toByteArray().toStdString()});
    }
  }
  request.MemoFolder = folders_.MemoFolder;
  request.DevMode = folders_.DevMode;
  request.colour_numbers = Option1->isChecked();
  for (int i = 0; i < 3; ++i) request.repair_options[i] = Check1[i]->isChecked();

  BatchProgressDialog progress(this);
  BatchHooks hooks = hooks_;
  hooks.progress = [this, &progress](size_t index, size_t count, const BatchEntry& entry) {
    progress.Report(index, count, DisplayName(entry.file_name));
    if (hooks_.progress) hooks_.progress(index, count, entry);
  };
  try {
    RunBatch(request, message_box_, hooks);
  } catch (const std::exception&) {
    // The batch reports its own failures; anything else that escapes it must still not take the
    // window down mid-way through the event loop. The program ends as after any failure.
  }
  progress.hide();
  batch_running_ = false;
  emit BatchEnded();
}

void Form1::closeEvent(QCloseEvent* event) {
  // While the batch runs the window stays: the batch has no way back.
  if (batch_running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace tavlo
