// The window on Qt's offscreen platform: its controls and their places, the lists, the start button's
// batch, the start-up rules and the message boxes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/form1.h"
#include "app/window_platform.h"
#include "tests/test_support.h"

namespace tavlo {
namespace {

// One QApplication for the whole program, on the offscreen platform unless told otherwise.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[12] = "window_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

std::string U8(const QString& text) { return text.toStdString(); }

// Pixels at the offscreen platform's 96 DPI: 15 twips to a pixel.
int Px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

std::string WithoutSlash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) texts.push_back(U8(list->item(i)->text()));
  return texts;
}

void PressKey(QWidget* widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Opens a folder of Dir1 as the keyboard does: the entry made current, then Enter.
void OpenDir1Entry(QListWidget* dir1, const std::string& text) {
  auto found = dir1->findItems(QString::fromStdString(text), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text;
  dir1->setCurrentItem(found[0]);
  PressKey(dir1, Qt::Key_Return);
}

// A window over a folder of drawings offered as a volume of its own, with its work folder beside it.
struct WindowFixture {
  explicit WindowFixture(BatchHooks hooks = {}) {
    std::filesystem::create_directories(folder.path() + "vol/sub/deep");
    std::filesystem::create_directories(folder.path() + "vol/Alpha");
    std::filesystem::create_directories(folder.path() + "vol/.git");
    std::filesystem::create_directories(folder.path() + "vol/x.sfc");
    std::filesystem::create_directories(folder.path() + "app/MEMO/PFG");
    for (const char* name :
         {"b.sfc", "A.SFC", "c.Sfc", "notes.txt", "plan.sfc.bak", ".hidden.sfc", "sub/deep.sfc"}) {
      testing::WriteFile(folder.path() + "vol/" + name, "ISO-10303-21;\r\n");
    }
    volume = WithoutSlash(folder.path()) + "/vol";
    ProgramFolders folders{folder.path() + "app/", folder.path() + "app/MEMO/", false};
    // The program's folder lies outside the drawings' volume, so the first volume is chosen.
    form = std::make_unique<Form1>(folders, std::vector<Volume>{{volume, "ext4", DriveType::kFixed}},
                                   messages, std::move(hooks));
    QObject::connect(form.get(), &Form1::BatchEnded, [this] { ++batches_ended; });
  }
  template <typename T>
  T* Find(const char* name) const {
    T* control = form->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  testing::TempFolder folder;
  std::string volume;
  testing::RecordingMessageBox messages;
  std::unique_ptr<Form1> form;
  int batches_ended = 0;
};

struct ControlCase {
  const char* name;
  const char* caption;
  int left, top, width, height;
  const char* family;
  int points;
  bool bold;
};

const char kP[] = "ＭＳ Ｐゴシック";

const ControlCase kControls[] = {
    {"Drive1", "", 240, 480, 2290, 300, kP, 11, false},
    {"Dir1", "", 240, 840, 2290, 1500, kP, 11, false},
    {"File1", "", 2640, 480, 2050, 1820, kP, 11, false},
    {"Command1", "スタート", 5040, 600, 1930, 490, "ＭＳ ゴシック", 12, true},
    {"Option1", "SXFの色NoでDXF出力", 360, 3120, 2290, 160, kP, 9, false},
    {"Check1(0)", "半角の”￥’”を全角に", 5040, 1680, 2120, 250, kP, 8, false},
    {"Check1(1)", "レイヤ名からNoを削除", 5040, 1920, 2120, 250, kP, 8, false},
    {"Check1(2)", "データーＮｏの付け替え", 5040, 2160, 2120, 250, kP, 8, false},
    {"Label1", " 図面ファイルを選択して スタート", 360, 120, 4810, 280, kP, 14, true},
    {"Label2", "※ファイルの出力先は元のｓｆｃと同じフォルダー", 4800, 120, 2290, 490, kP, 10, true},
    {"Label4", "バイレイヤだけのＤＸＦ　　　　　　レポート", 360, 2520, 4210, 200, kP, 10, true},
    {"Label5", "\"B\"+元図名（ｄｘｆ）　　　　　　\"B\"+元図名（ｃｓｖ）", 360, 2850, 4210, 200, kP, 10,
     false},
    {"Label7", "ワクチン機能", 5280, 1440, 1570, 200, kP, 10, true},
    {"Label8", "チェック項目なしは出力なし", 5040, 2520, 2170, 150, kP, 8, false},
    {"Label6", "ファイル名=\"B\"+元図名(sfc)", 5040, 2760, 2050, 200, kP, 8, false},
    {"Label3", "追加すべき機能があればお知らせ下さい", 5040, 3000, 2050, 320, kP, 8, false},
};

TEST(FormLayout, FixedWindowWithoutMinimizeOrMaximize) {
  WindowFixture fixture;
  Form1& form = *fixture.form;
  ASSERT_EQ(form.logicalDpiX(), 96);
  EXPECT_EQ(U8(form.windowTitle()),
            "ＴＡＶＬＯ　Ver - 3 （sfcからBYLAYERだけのDXFなどを出力＋ワクチン機能）");
  EXPECT_EQ(form.minimumSize(), QSize(Px(7300), Px(3480)));
  EXPECT_EQ(form.maximumSize(), QSize(Px(7300), Px(3480)));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(U8(form.font().family()), kP);
  EXPECT_EQ(form.font().pointSize(), 12);
}

TEST(FormLayout, ControlsAtTheirPlacesWithCaptionsAndFonts) {
  WindowFixture fixture;
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* control = fixture.Find<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), QRect(Px(c.left), Px(c.top), Px(c.width), Px(c.height)));
    QString caption;
    if (auto* label = qobject_cast<QLabel*>(control)) caption = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) caption = button->text();
    EXPECT_EQ(U8(caption), c.caption);
    EXPECT_EQ(U8(control->font().family()), c.family);
    EXPECT_EQ(control->font().pointSize(), c.points);
    EXPECT_EQ(control->font().bold(), c.bold);
  }
}

TEST(FormLayout, ColoursAndTransparentLabels) {
  WindowFixture fixture;
  const QColor dark_shadow = fixture.form->palette().color(QPalette::Shadow);
  const std::pair<const char*, QColor> colours[] = {
      {"Label1", dark_shadow},          {"Label2", dark_shadow},          {"Label4", dark_shadow},
      {"Label5", dark_shadow},          {"Label7", QColor(0, 0, 192)},    {"Label8", QColor(0, 0, 192)},
      {"Label6", QColor(0, 0, 192)},    {"Label3", QColor(0, 128, 0)},    {"Check1(0)", QColor(0, 0, 192)},
      {"Check1(1)", QColor(0, 0, 192)}, {"Check1(2)", QColor(0, 0, 192)},
  };
  for (const auto& [name, colour] : colours) {
    SCOPED_TRACE(name);
    QWidget* control = fixture.Find<QWidget>(name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->palette().color(QPalette::WindowText), colour);
    EXPECT_FALSE(control->autoFillBackground());
  }
}

TEST(FormLayout, FourLinesFrameTheRepairArea) {
  WindowFixture fixture;
  const QRect frame(QPoint(Px(4920), Px(1320)), QPoint(Px(7200), Px(3360)));
  const std::pair<const char*, QRect> lines[] = {
      {"Line4", QRect(frame.topLeft(), frame.topRight())},
      {"Line2", QRect(frame.topRight(), frame.bottomRight())},
      {"Line3", QRect(frame.bottomLeft(), frame.bottomRight())},
      {"Line1", QRect(frame.topLeft(), frame.bottomLeft())},
  };
  for (const auto& [name, geometry] : lines) {
    auto* line = fixture.Find<QFrame>(name);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->geometry(), geometry) << name;
  }
  // What shows of each control lies inside: Label8's box reaches past the right line, its text not.
  const QRectF inside = QRectF(frame.adjusted(1, 1, -1, -1));
  for (const char* name : {"Label7", "Check1(0)", "Check1(1)", "Check1(2)", "Label8", "Label6", "Label3"}) {
    QWidget* control = fixture.Find<QWidget>(name);
    ASSERT_NE(control, nullptr);
    QRectF shown(control->geometry());
    if (auto* label = qobject_cast<FormLabel*>(control)) shown.setSize(label->TextSize());
    EXPECT_TRUE(inside.contains(shown)) << name;
  }
}

// The requested fonts, or the IPA fonts standing in for them; with either, no caption spills over.
TEST(FormLayout, CaptionsRenderInJapaneseFontsAndFit) {
  WindowFixture fixture;
  for (const ControlCase& c : kControls) {
    if (*c.caption == '\0') continue;
    SCOPED_TRACE(c.name);
    QWidget* control = fixture.Find<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    const std::string shown = U8(QFontInfo(control->font()).family());
    const bool proportional = std::string(c.family) == kP;
    EXPECT_TRUE(shown == c.family || shown == (proportional ? "IPAPGothic" : "IPAGothic")) << shown;
    if (auto* label = qobject_cast<FormLabel*>(control)) {
      // Some labels are a pixel short of their lines' em cells; the glyphs sit above the last pixel.
      const QSizeF text = label->TextSize();
      EXPECT_LE(text.width(), label->width());
      EXPECT_LE(text.height(), label->height() + 1.0);
    } else {
      EXPECT_LE(control->sizeHint().width(), control->width());
    }
  }
}

TEST(FormFocus, TabOrderAndFirstFocus) {
  WindowFixture fixture;
  const std::vector<std::string> expected = {"Drive1",  "Dir1",      "File1",     "Command1",
                                             "Option1", "Check1(0)", "Check1(1)", "Check1(2)"};
  std::vector<std::string> order;
  QWidget* widget = fixture.Find<QWidget>("Drive1");
  while (widget != nullptr && order.size() < expected.size()) {
    order.push_back(U8(widget->objectName()));
    do {
      widget = widget->nextInFocusChain();
    } while (widget != fixture.form.get() && !(widget->focusPolicy() & Qt::TabFocus));
    if (widget == fixture.form.get()) break;
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(fixture.form->focusWidget(), fixture.Find<QWidget>("Drive1"));
}

TEST(FormOptions, Option1StaysSelectedAndCheckBoxesToggle) {
  WindowFixture fixture;
  auto* option = fixture.Find<QRadioButton>("Option1");
  ASSERT_NE(option, nullptr);
  EXPECT_FALSE(option->isChecked());
  option->click();
  EXPECT_TRUE(option->isChecked());
  option->click();
  PressKey(option, Qt::Key_Space);
  EXPECT_TRUE(option->isChecked());
  for (const char* name : {"Check1(0)", "Check1(1)", "Check1(2)"}) {
    auto* box = fixture.Find<QCheckBox>(name);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked()) << name;
    box->click();
    EXPECT_TRUE(box->isChecked()) << name;
    box->click();
    EXPECT_FALSE(box->isChecked()) << name;
  }
}

TEST(FormLists, FolderAndDrawingListsFollowTheChosenFolder) {
  WindowFixture fixture;
  auto* dir1 = fixture.Find<QListWidget>("Dir1");
  auto* file1 = fixture.Find<QListWidget>("File1");
  ASSERT_TRUE(dir1 && file1);
  EXPECT_EQ(file1->selectionMode(), QAbstractItemView::ExtendedSelection);

  // Starts at the volume's root: the root, then its folders; dot names hidden, folders named like
  // drawings listed as folders, drawings of any letter case listed in reading order.
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/");
  EXPECT_EQ(Texts(dir1), (std::vector<std::string>{fixture.volume, "Alpha", "sub", "x.sfc"}));
  EXPECT_EQ(Texts(file1), (std::vector<std::string>{"A.SFC", "b.sfc", "c.Sfc"}));

  OpenDir1Entry(dir1, "sub");
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/sub/");
  EXPECT_EQ(Texts(dir1), (std::vector<std::string>{fixture.volume, "sub", "deep"}));
  EXPECT_EQ(U8(dir1->currentItem()->text()), "sub");
  EXPECT_EQ(Texts(file1), (std::vector<std::string>{"deep.sfc"}));

  OpenDir1Entry(dir1, "deep");
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/sub/deep/");
  EXPECT_TRUE(Texts(file1).empty());

  OpenDir1Entry(dir1, fixture.volume);
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/");
  EXPECT_EQ(file1->count(), 3);
}

TEST(FormLists, RootVolumeKeepsItsSingleSlash) {
  testing::RecordingMessageBox messages;
  Form1 form(ProgramFolders{"/opt/tavlo/", "/opt/tavlo/MEMO/", false}, {{"/", "ext4", DriveType::kFixed}},
             messages);
  EXPECT_EQ(form.SourceFolder(), "/");
  auto* dir1 = form.findChild<QListWidget*>(QStringLiteral("Dir1"));
  ASSERT_NE(dir1, nullptr);
  ASSERT_GT(dir1->count(), 0);
  EXPECT_EQ(U8(dir1->item(0)->text()), "/");
  EXPECT_EQ(SourceFolderOf("/"), "/");
  EXPECT_EQ(SourceFolderOf("/data"), "/data/");
}

TEST(FormLists, ProgramsVolumeFirstAndEachVolumeKeepsItsFolder) {
  testing::TempFolder folder;
  const std::string a = folder.path() + "a", b = folder.path() + "b";
  std::filesystem::create_directories(a + "/inner");
  std::filesystem::create_directories(b + "/tools/MEMO");
  std::filesystem::create_directories(b + "/plans");
  testing::RecordingMessageBox messages;
  Form1 form(ProgramFolders{b + "/tools/", b + "/tools/MEMO/", false},
             {{a, "ext4", DriveType::kFixed}, {b, "vfat", DriveType::kRemovable}}, messages);
  auto* drive1 = form.findChild<QComboBox*>(QStringLiteral("Drive1"));
  auto* dir1 = form.findChild<QListWidget*>(QStringLiteral("Dir1"));
  ASSERT_TRUE(drive1 && dir1);
  ASSERT_EQ(drive1->count(), 2);
  EXPECT_EQ(drive1->currentIndex(), 1);
  EXPECT_EQ(form.SourceFolder(), b + "/");

  OpenDir1Entry(dir1, "plans");
  drive1->setCurrentIndex(0);
  EXPECT_EQ(form.SourceFolder(), a + "/");
  drive1->setCurrentIndex(1);
  EXPECT_EQ(form.SourceFolder(), b + "/plans/");
}

// Drawings unpacked from Windows archives keep Shift-JIS names: shown readable, opened by their bytes.
TEST(FormLists, ShiftJisFileNamesShownReadableAndPassedAsTheirBytes) {
  testing::TempFolder folder;
  const std::string name = testing::Sjis("図面") + ".sfc";
  testing::WriteFile(folder.path() + name, "ISO-10303-21;\r\n");
  std::filesystem::create_directories(folder.path() + "MEMO");
  std::vector<std::string> base_names;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
    base_names.push_back(options.BaseName);
  };
  testing::RecordingMessageBox messages;
  Form1 form(ProgramFolders{folder.path(), folder.path() + "MEMO/", false},
             {{WithoutSlash(folder.path()), "ext4", DriveType::kFixed}}, messages, hooks);
  auto* file1 = form.findChild<QListWidget*>(QStringLiteral("File1"));
  ASSERT_TRUE(file1 != nullptr && file1->count() == 1);
  EXPECT_EQ(U8(file1->item(0)->text()), "図面.sfc");
  file1->item(0)->setSelected(true);
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
  EXPECT_EQ(base_names, std::vector<std::string>{testing::Sjis("図面")});
}

struct BatchCase {
  bool option;
  std::array<bool, 3> checks;
  int16_t colour_number_mode;
  int16_t repair_flags;
};

TEST(FormBatch, StartRunsTheSelectedDrawingsInListOrderWithTheOptions) {
  const BatchCase cases[] = {
      {false, {false, false, false}, 0, 0},
      {true, {true, false, true}, 1, 5},
      {false, {false, true, false}, 0, 2},
      {true, {true, true, true}, 1, 7},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "option " << c.option << " flags " << c.repair_flags);
    std::vector<ConversionOptions> converted;
    std::vector<std::string> progress_texts;
    Form1* window = nullptr;
    bool closed_while_running = true;
    BatchHooks hooks;
    hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
      converted.push_back(options);
      auto* progress = qobject_cast<BatchProgressDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(progress, nullptr);
      EXPECT_TRUE(progress->findChildren<QAbstractButton*>().empty());
      progress->reject();
      EXPECT_TRUE(progress->isVisible());
      std::string texts;
      for (const QLabel* label : progress->findChildren<QLabel*>()) texts += U8(label->text()) + "|";
      progress_texts.push_back(texts);
      closed_while_running = window->close();
    };
    WindowFixture fixture(hooks);
    window = fixture.form.get();
    fixture.form->show();
    auto* file1 = fixture.Find<QListWidget>("File1");
    ASSERT_NE(file1, nullptr);
    // Selected last to first: the list's order counts, not the order of the clicks.
    file1->item(2)->setSelected(true);
    file1->item(0)->setSelected(true);
    if (c.option) fixture.Find<QRadioButton>("Option1")->click();
    for (int i = 0; i < 3; ++i) {
      fixture.Find<QCheckBox>(("Check1(" + std::to_string(i) + ")").c_str())->setChecked(c.checks[i]);
    }

    fixture.Find<QPushButton>("Command1")->click();

    ASSERT_EQ(converted.size(), 2u);
    EXPECT_EQ(converted[0].BaseName, "A");
    EXPECT_EQ(converted[1].BaseName, "c");
    for (const ConversionOptions& options : converted) {
      EXPECT_EQ(options.SourceFolder, fixture.volume + "/");
      EXPECT_EQ(options.MemoFolder, fixture.folder.path() + "app/MEMO/");
      EXPECT_EQ(options.ColourNumberMode, c.colour_number_mode);
      EXPECT_EQ(options.RepairFlags, c.repair_flags);
    }
    EXPECT_EQ(progress_texts[0], "変換中：A.SFC|0 / 2 完了|");
    EXPECT_EQ(progress_texts[1], "変換中：c.Sfc|1 / 2 完了|");
    EXPECT_FALSE(closed_while_running);
    EXPECT_TRUE(fixture.messages.shown.empty());
    EXPECT_EQ(fixture.batches_ended, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(FormBatch, StartWithNothingSelectedConvertsNothingAndEnds) {
  int conversions = 0;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions&, MessageBox&) { ++conversions; };
  WindowFixture fixture(hooks);
  fixture.Find<QPushButton>("Command1")->click();
  EXPECT_EQ(conversions, 0);
  EXPECT_TRUE(fixture.messages.shown.empty());
  EXPECT_EQ(fixture.batches_ended, 1);
  EXPECT_TRUE(fixture.form->close());
}

// The window and the command line run the same batch: the same drawing with the same options gives
// the same files, byte for byte, and the work files are gone afterwards.
TEST(FormBatch, WritesWhatTheCommandLineWrites) {
  const std::string sample = testing::ReadFile(TAVLO_SOURCE_DIR "/examples/sample.sfc");
  testing::TempFolder by_window, by_command;
  std::filesystem::create_directories(by_window.path() + "drawings");
  std::filesystem::create_directories(by_window.path() + "MEMO/PFG");
  testing::WriteFile(by_window.path() + "drawings/sample.sfc", sample);
  testing::WriteFile(by_command.path() + "sample.sfc", sample);

  testing::RecordingMessageBox messages;
  Form1 form(ProgramFolders{by_window.path(), by_window.path() + "MEMO/", false},
             {{by_window.path() + "drawings", "ext4", DriveType::kFixed}}, messages);
  auto* file1 = form.findChild<QListWidget*>(QStringLiteral("File1"));
  ASSERT_TRUE(file1 != nullptr && file1->count() == 1);
  file1->item(0)->setSelected(true);
  form.findChild<QRadioButton*>(QStringLiteral("Option1"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("Check1(0)"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("Check1(2)"))->click();
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();

  const std::string command = std::string(TAVLO_BATCH_PROGRAM) +
                              " --yes --sxf-colour-numbers --fullwidth-yen --renumber --work-dir " +
                              by_command.path() + " " + by_command.path() + "sample.sfc 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* output : {"Bsample.dxf", "Bsample.csv", "Bsample.sfc"}) {
    ASSERT_TRUE(testing::FileExists(by_window.path() + "drawings/" + output)) << output;
    EXPECT_EQ(testing::ReadFile(by_window.path() + "drawings/" + output),
              testing::ReadFile(by_command.path() + output))
        << output;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(by_window.path() + "MEMO")) {
    EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "TAVLO.LCK") << entry.path();
  }
}

TEST(StartUp, FoldersFromTheCurrentFolder) {
  const struct {
    const char* current;
    const char* app_folder;
    bool dev_mode;
  } cases[] = {
      {"/home/aki/tools", "/home/aki/tools/", false},
      {"/", "/", false},
      {"/home/aki/tavlo-dev/build", "/tmp/TAVLO/", true},
      {"/home/aki/tavlo-dev", "/tmp/TAVLO/", true},  // the closing "/" of AppFolder completes the text
      {"/home/aki/Tavlo-Dev/build", "/home/aki/Tavlo-Dev/build/", false},
      {"/home/aki/tavlo-devel", "/home/aki/tavlo-devel/", false},
  };
  for (const auto& c : cases) {
    ProgramFolders folders = SettleFolders(c.current);
    EXPECT_EQ(folders.AppFolder, c.app_folder) << c.current;
    EXPECT_EQ(folders.MemoFolder, std::string(c.app_folder) + "MEMO/") << c.current;
    EXPECT_EQ(folders.DevMode, c.dev_mode) << c.current;
  }
}

TEST(StartUp, WarnsOnceForAnUnsuitableDriveAndMakesTheWorkFolders) {
  testing::TempFolder folder;
  const std::string current = WithoutSlash(folder.path());
  testing::RecordingMessageBox messages;
  std::vector<std::string> asked;
  ProgramFolders folders = StartUp(current, messages, [&](const std::string& f) {
    asked.push_back(f);
    return DriveType::kNetwork;
  });
  EXPECT_EQ(folders.AppFolder, folder.path());
  EXPECT_EQ(folders.MemoFolder, folder.path() + "MEMO/");
  EXPECT_EQ(asked, std::vector<std::string>{folder.path()});
  EXPECT_EQ(messages.shown, std::vector<std::string>{"プログラムのインストール先はハードディスクなどに！"});
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "MEMO/PFG"));

  // A second start finds the work folders there and says nothing.
  testing::RecordingMessageBox again;
  StartUp(current, again, [](const std::string&) { return DriveType::kFixed; });
  EXPECT_TRUE(again.shown.empty());
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "MEMO/PFG"));
}

// Network shares and optical discs get the warning; local, removable and RAM disks do not, and a
// type nobody knows is warned about rather than trusted.
TEST(DriveRule, FileSystemTypes) {
  const std::pair<const char*, bool> accepted[] = {
      {"ext4", true},   {"ext3", true},     {"xfs", true},         {"btrfs", true},   {"zfs", true},
      {"f2fs", true},   {"ntfs3", true},    {"fuseblk", true},     {"overlay", true}, {"vfat", true},
      {"exfat", true},  {"tmpfs", true},    {"ramfs", true},       {"nfs", false},    {"nfs4", false},
      {"cifs", false},  {"smb3", false},    {"fuse.sshfs", false}, {"9p", false},     {"ceph", false},
      {"davfs", false}, {"iso9660", false}, {"udf", false},        {"proc", false},   {"", false},
  };
  for (const auto& [fs_type, ok] : accepted) {
    EXPECT_EQ(DriveAccepted(DriveTypeOfFileSystem(fs_type)), ok) << fs_type;
  }
  EXPECT_EQ(DriveTypeOfFileSystem("ext4"), DriveType::kFixed);
  EXPECT_EQ(DriveTypeOfFileSystem("nfs4"), DriveType::kNetwork);
  EXPECT_EQ(DriveTypeOfFileSystem("iso9660"), DriveType::kOptical);
  EXPECT_EQ(DriveTypeOfFileSystem("tmpfs"), DriveType::kRamDisk);
  EXPECT_EQ(DriveTypeOfFileSystem("proc"), DriveType::kUnknown);
}

TEST(Volumes, RealVolumesFromTheMountTable) {
  const char mounts[] =
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/vda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "/dev/sdb1 /run/media/aki/USB\\040STICK vfat rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "/dev/sr0 /media/cd iso9660 ro 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/loop3 /snap/core/123 squashfs ro 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n"
      "/dev/sdd1 /data xfs rw 0 0\n"
      "portal /run/user/1000/doc fuse.portal rw 0 0\n";
  std::vector<Volume> volumes = VolumesOf(mounts, "/home/aki/tools/");
  std::vector<std::pair<std::string, DriveType>> got;
  got.reserve(volumes.size());
  for (const Volume& v : volumes) got.emplace_back(v.mount_point, v.type);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, DriveType>>{
                     {"/", DriveType::kFixed},
                     {"/data", DriveType::kFixed},  // mounted over: the later mount is the one seen
                     {"/media/cd", DriveType::kOptical},
                     {"/mnt/nfs", DriveType::kNetwork},
                     {"/run/media/aki/USB STICK", DriveType::kRemovable},
                     {"/tmp", DriveType::kRamDisk},
                 }));
  EXPECT_EQ(volumes[1].fs_type, "xfs");

  // The program's own volume is offered even when it is of a kind the list leaves out.
  std::vector<Volume> from_run = VolumesOf(mounts, "/run/user/1000/tavlo/");
  ASSERT_TRUE(VolumeIndexOf(from_run, "/run/user/1000/tavlo/"));
  EXPECT_EQ(from_run[*VolumeIndexOf(from_run, "/run/user/1000/tavlo/")].mount_point, "/run/user/1000");

  // A mount point is a whole folder name: "/data" does not hold "/database".
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/database/x/")].mount_point, "/");
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/data/x/")].mount_point, "/data");
  EXPECT_EQ(volumes[*VolumeIndexOf(volumes, "/data/")].mount_point, "/data");
}

// Answers the next modal box once it is open: records it and presses `button` (or Escape).
void AnswerNextBox(std::string& text, QStringList& buttons, QMessageBox::StandardButton button) {
  QTimer::singleShot(0, [&text, &buttons, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    text = U8(box->text());
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    if (button == QMessageBox::NoButton) {
      PressKey(box, Qt::Key_Escape);
    } else {
      box->button(button)->click();
    }
  });
}

TEST(MessageBoxes, ModalBoxesWithOkOrOkAndCancel) {
  QtMessageBox boxes;
  std::string text;
  QStringList buttons;
  AnswerNextBox(text, buttons, QMessageBox::Ok);
  boxes.ShowOk(FromUtf8("/data/<a>/Bplan.dxf\r\nが上書きされます!!"));
  EXPECT_EQ(text, "/data/<a>/Bplan.dxf\nが上書きされます!!");
  EXPECT_EQ(buttons, QStringList{"OK"});

  const std::pair<QMessageBox::StandardButton, bool> answers[] = {
      {QMessageBox::Ok, true}, {QMessageBox::Cancel, false}, {QMessageBox::NoButton, false}};
  for (const auto& [button, expected] : answers) {
    buttons.clear();
    AnswerNextBox(text, buttons, button);
    EXPECT_EQ(boxes.AskOkCancel(FromUtf8("上書き?")), expected) << button;
    EXPECT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.contains("OK"));
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("キャンセル")));
  }
}

}  // namespace
}  // namespace tavlo
