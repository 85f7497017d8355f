// The window on Qt's offscreen platform: its controls and their places, the lists with their clicks
// and drops, the start button's batch with its progress, cancel and summary, what the window remembers,
// the start-up rules and the message boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

#include "app/form1.h"
#include "app/window_platform.h"
#include "app/window_settings.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

// One QApplication for the whole program, on the offscreen platform unless told otherwise.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform is read when QApplication is constructed, so the variable has to be set before
    // that. A value already in the environment is kept, which lets the tests run on another
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  // Ends the application after the last test while the test program is still running, instead of
  // leaving it to the destruction of global objects.
  void TearDown() override { app_.reset(); }

 private:
  // QApplication takes argc by reference and uses argv for as long as it lives. Hence these are
  // members, declared before app_ so that they are destroyed after it.
  int argc_ = 1;
  // Eleven characters and the terminating null make 12.
  char name_[12] = "window_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object; it must not be deleted here.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Gives UTF-8, the encoding of the expected texts in this file, so that the two can be compared as
// plain strings.
std::string U8(const QString& text) { return text.toStdString(); }

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The window's boxes as a script: what each was shown, in UTF-8, and the answers given. A summary is
// recorded among `shown` too, its question after a blank line, and its list apart.
class ScriptedBoxes : public WindowBoxes {
 public:
  void ShowOk(const SjisText& text) override { recorded.ShowOk(text); }
  bool AskOkCancel(const SjisText& text) override {
    recorded.answer = answer;
    return recorded.AskOkCancel(text);
  }
  void ShowOkAbout(const MessageSubject& subject, const SjisText& text) override {
    recorded.ShowOkAbout(subject, text);
  }
  MessageReply ShowConversionMessage(const SjisText& drawing, const SjisText& text) override {
    conversion_messages.push_back(testing::Utf8(drawing) + "|" + testing::Utf8(text));
    return message_reply ? message_reply(conversion_messages.size()) : MessageReply{};
  }
  bool ShowSummary(const SjisText& text, const SjisText& list, const SjisText& question) override {
    recorded.ShowOk(question.empty() ? text : text + u"\r\n\r\n" + question);
    lists.push_back(testing::Utf8(list));
    return answer;
  }
  bool AskToWait(const SjisText& problem) override {
    waits.push_back(testing::Utf8(problem));
    return wait_reply ? wait_reply() : false;
  }
  void ShowAbout(const SjisText& text) override { abouts.push_back(testing::Utf8(text)); }

  testing::RecordingMessageBox recorded;
  std::vector<std::string>& shown = recorded.shown;
  std::vector<testing::RecordingMessageBox::Subject>& subjects = recorded.subjects;
  bool answer = true;
  std::vector<std::string> conversion_messages;  // drawing|text
  std::function<MessageReply(size_t shown_so_far)> message_reply;
  std::vector<std::string> lists;  // the summaries' lists, in order
  std::vector<std::string> waits;
  std::function<bool()> wait_reply;
  std::vector<std::string> abouts;
};

// Runs `work` on the window's thread and waits for it: a conversion's hook runs on the batch's thread.
void OnWindowThread(const std::function<void()>& work) {
  QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

// Pixels at the offscreen platform's 96 DPI: 15 twips to a pixel.
int Px(int twips) { return static_cast<int>(std::lround(twips / 15.0)); }

// Cuts the last character without looking at it, so the argument has to end in a slash: "/tmp/x/"
// gives "/tmp/x". Volumes and start folders are written without it, source folders with it.
std::string WithoutSlash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

// The entries in row order, whether selected or not.
std::vector<std::string> Texts(const QListWidget* list) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(list->count()));
  for (int i = 0; i < list->count(); ++i) texts.push_back(U8(list->item(i)->text()));
  return texts;
}

// Sends both events directly instead of posting them, so whatever the key sets off has happened
// when this returns. The release goes to the same widget, which therefore has to outlive the
// press.
void PressKey(QWidget* widget, Qt::Key key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Settings of their own in a folder of the test, with `home` as the folder of the first start.
std::unique_ptr<WindowSettings> SettingsIn(const testing::TempFolder& folder, const std::string& home) {
  // The file name is fixed, so two objects made for the same folder share one settings file. The
  // tests use that to play a second start of the program.
  return std::make_unique<WindowSettings>(QString::fromStdString(folder.path() + "settings.ini"), home);
}

// Clicks a list entry with the mouse, as a person does: press and release on it.
void ClickItem(QListWidget* list, QListWidgetItem* item, bool twice = false) {
  // A fatal failure in this helper leaves just the helper; the calling test goes on with its next
  // line.
  ASSERT_NE(item, nullptr);
  // The rectangle is in the viewport's coordinates, which is why the events below go to the
  // viewport and not to the list. The point is worked out once: the second half of a double click
  // hits whatever entry the first click put there.
  const QPoint at = list->visualItemRect(item).center();
  const QPointF global = list->viewport()->mapToGlobal(QPointF(at));
  // Qt reports the second press of a double click as a double-click event in place of a press. A
  // single click uses the first two steps, a double click all four.
  const QEvent::Type steps[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease};
  for (size_t i = 0; i < (twice ? 4u : 2u); ++i) {
    // The last-but-one argument is the state of the buttons after the event: the left one is held
    // after a press or double click, and none after a release.
    const bool down = steps[i] != QEvent::MouseButtonRelease;
    QMouseEvent event(steps[i], QPointF(at), global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
  }
}

QListWidgetItem* ItemNamed(QListWidget* list, const std::string& text) {
  // A missing or ambiguous text is recorded as a failure but does not stop the test. With no match
  // the result is null, with several it is the first one.
  auto found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
  EXPECT_EQ(found.size(), 1) << text;
  return found.isEmpty() ? nullptr : found[0];
}

// Opens a folder of Dir1 as the keyboard does: the entry made current, then Enter.
void OpenDir1Entry(QListWidget* dir1, const std::string& text) {
  auto found = dir1->findItems(QString::fromStdString(text), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text;
  dir1->setCurrentItem(found[0]);
  PressKey(dir1, Qt::Key_Return);
}

// A window over a folder of drawings offered as a volume of its own, with its work folder beside it;
// the first start opens at the volume's root.
struct WindowFixture {
  explicit WindowFixture(BatchHooks hooks = {}) {
    std::filesystem::create_directories(folder.path() + "vol/sub/deep");
    std::filesystem::create_directories(folder.path() + "vol/Alpha");
    std::filesystem::create_directories(folder.path() + "vol/.git");
    std::filesystem::create_directories(folder.path() + "vol/x.sfc");
    std::filesystem::create_directories(folder.path() + "app/MEMO/PFG");
    for (const char* name :
         {"b.sfc", "A.SFC", "c.Sfc", "Bb.sfc", "notes.txt", "plan.sfc.bak", ".hidden.sfc", "sub/deep.sfc"}) {
      // One header for all: Bb.sfc holds b.sfc's, as its repaired copy does.
      testing::WriteFile(folder.path() + "vol/" + name, "ISO-10303-21;\r\nDATA;\r\n");
    }
    volume = WithoutSlash(folder.path()) + "/vol";
    settings = SettingsIn(folder, volume);
    ProgramFolders folders{folder.path() + "app/", folder.path() + "app/MEMO/", false};
    form = std::make_unique<Form1>(folders, std::vector<Volume>{{volume, "ext4", DriveType::kFixed}},
                                   *settings, messages, std::move(hooks));
    QObject::connect(form.get(), &Form1::BatchEnded, [this](int status) {
      ++batches_ended;
      exit_status = status;
    });
  }
  template <typename T>
  T* Find(const char* name) const {
    T* control = form->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  // Selects File1's entries by their names and presses スタート.
  void Start(std::initializer_list<const char*> names) {
    auto* file1 = Find<QListWidget>("File1");
    for (const char* name : names) ItemNamed(file1, name)->setSelected(true);
    Find<QPushButton>("Command1")->click();
  }

  testing::TempFolder folder;
  std::string volume;
  ScriptedBoxes messages;
  std::unique_ptr<WindowSettings> settings;
  std::unique_ptr<Form1> form;
  int batches_ended = 0;
  int exit_status = -1;  // what BatchEnded gave the program to end with
};

// Conversions that only count themselves.
BatchHooks Counting(int& conversions) {
  BatchHooks hooks;
  hooks.convert = [&conversions](const ConversionOptions&, MessageBox&) { ++conversions; };
  return hooks;
}

// The expected state of one control. The layout test and the font test both run over the table of
// these.
struct ControlCase {
  const char* name;
  const char* caption;
  // In twips, as Px takes them: a width of 2290 is 152.67 pixels, rounded to 153.
  int left, top, width, height;
  const char* family;
  int points;
  bool bold;
};

// The proportional font, which the form itself has too; the font test compares with it to tell
// which substitute is allowed.
const char kP[] = "ＭＳ Ｐゴシック";

const ControlCase kControls[] = {
    {"Drive1", "", 240, 480, 2290, 300, kP, 11, false},
    {"Dir1", "", 240, 840, 2290, 1500, kP, 11, false},
    {"File1", "", 2640, 480, 2050, 1820, kP, 11, false},
    {"Command1", "スタート", 5040, 600, 1930, 490, "ＭＳ ゴシック", 12, true},
    {"Option1", "SXFの色NoでDXF出力", 360, 3120, 2290, 160, kP, 9, false},
    {"CheckHtml", "HTMLレポート", 2760, 3120, 1400, 160, kP, 8, false},
    {"CheckUtf8", "レポートをUTF-8で", 4240, 3120, 2050, 160, kP, 8, false},
    {"Check1(0)", "半角の”￥’”を全角に", 5040, 1680, 2120, 250, kP, 8, false},
    {"Check1(1)", "レイヤ名からNoを削除", 5040, 1920, 2120, 250, kP, 8, false},
    {"Check1(2)", "データーＮｏの付け替え", 5040, 2160, 2120, 250, kP, 8, false},
    {"DrawingDxf", "図面もDXF出力", 2760, 3300, 2050, 160, kP, 9, false},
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

// How much wider than designed the form is shown: the right-hand column moves out by as much, and
// the drawing list is as much wider.
int Shift(const WindowFixture& fixture) { return fixture.form->width() - Px(7300); }

QRect Placed(const WindowFixture& fixture, int left, int top, int width, int height, const char* name = "") {
  QRect placed(Px(left) + (left >= 4800 ? Shift(fixture) : 0), Px(top), Px(width), Px(height));
  if (std::string(name) == "File1") placed.setWidth(placed.width() + Shift(fixture));
  return placed;
}

TEST(FormLayout, FixedWindowWithoutMinimizeOrMaximize) {
  WindowFixture fixture;
  Form1& form = *fixture.form;
  ASSERT_EQ(form.logicalDpiX(), 96);
  EXPECT_EQ(U8(form.windowTitle()),
            "ＴＡＶＬＯ　Ver - 3 （sfcからBYLAYERだけのDXFなどを出力＋ワクチン機能）");
  // The form as designed under its menu bar, wider than designed: the whole title shows in the title
  // bar, with the icon and the close button beside it.
  const QWidget* client = fixture.Find<QWidget>("Client");
  const QWidget* menu = fixture.Find<QWidget>("MenuBar");
  ASSERT_TRUE(client && menu);
  EXPECT_EQ(client->geometry(), QRect(0, menu->height(), form.width(), Px(3480)));
  EXPECT_EQ(form.minimumSize(), QSize(form.width(), menu->height() + Px(3480)));
  EXPECT_EQ(form.maximumSize(), form.minimumSize());
  QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title_font.setBold(true);
  const QFontMetrics title(title_font);
  EXPECT_GE(form.width(), title.horizontalAdvance(form.windowTitle()) + 4 * title.height());
  EXPECT_GE(form.width(), Px(9000));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(U8(form.font().family()), kP);
  EXPECT_EQ(form.font().pointSize(), 12);
  // The title bar shows the program's own icon, drawn from its SVG.
  EXPECT_FALSE(form.windowIcon().pixmap(32, 32).isNull());
}

TEST(FormLayout, ControlsAtTheirPlacesWithCaptionsAndFonts) {
  WindowFixture fixture;
  for (const ControlCase& c : kControls) {
    SCOPED_TRACE(c.name);
    QWidget* control = fixture.Find<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), Placed(fixture, c.left, c.top, c.width, c.height, c.name));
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
  // Taken from the form's palette and not written as a number, since this colour comes from the
  // style and may differ between platforms.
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
    // Without a background of its own the control lets the form show through.
    EXPECT_FALSE(control->autoFillBackground());
  }
}

TEST(FormLayout, FourLinesFrameTheRepairArea) {
  WindowFixture fixture;
  const QRect frame(QPoint(Px(4920) + Shift(fixture), Px(1320)), QPoint(Px(7200) + Shift(fixture), Px(3360)));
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
    // QFontInfo tells the font really used for drawing, whereas the family of font() is just the
    // one asked for, which the layout test has compared already.
    const std::string shown = U8(QFontInfo(control->font()).family());
    // The substitute must match in kind: IPAPGothic for the proportional font and IPAGothic for
    // the fixed-width one, because their character widths decide whether a caption fits.
    const bool proportional = std::string(c.family) == kP;
    EXPECT_TRUE(shown == c.family || shown == (proportional ? "IPAPGothic" : "IPAGothic")) << shown;
    if (auto* label = qobject_cast<FormLabel*>(control)) {
      // Some labels are a pixel short of their lines' em cells; the glyphs sit above the last pixel.
      const QSizeF text = label->TextSize();
      EXPECT_LE(text.width(), label->width());
      EXPECT_LE(text.height(), label->height() + 1.0);
    } else {
      // The size hint is held to the width alone. Controls such as Option1 are 160 twips, 11
      // pixels, high, so their height is tested by the ink of the glyphs instead.
      EXPECT_LE(control->sizeHint().width(), control->width());
      // The ink of the caption, centred in the control, is not cut at top or bottom.
      const QRect ink = QFontMetrics(control->font()).tightBoundingRect(QString::fromUtf8(c.caption));
      EXPECT_LE(ink.height(), control->height());
    }
  }
}

// A label breaks its lines between words only: "元の" and "ｓｆｃ" stay whole, and so do "お知らせ".
TEST(FormLayout, LabelsBreakBetweenWords) {
  WindowFixture fixture;
  // The expected lines joined together give the caption of kControls again, with leading and wide
  // spaces kept; a caption changed there has to be changed here too.
  const std::pair<const char*, std::vector<std::string>> breaks[] = {
      {"Label1", {" 図面ファイルを選択して スタート"}},
      {"Label2", {"※ファイルの出力先は元の", "ｓｆｃと同じフォルダー"}},
      {"Label4", {"バイレイヤだけのＤＸＦ　　　　　　レポート"}},
      {"Label5", {"\"B\"+元図名（ｄｘｆ）　　　　　　\"B\"+元図名（ｃｓｖ）"}},
      {"Label7", {"ワクチン機能"}},
      {"Label8", {"チェック項目なしは出力なし"}},
      {"Label6", {"ファイル名=\"B\"+元図名(sfc)"}},
      {"Label3", {"追加すべき機能があれば", "お知らせ下さい"}},
  };
  for (const auto& [name, lines] : breaks) {
    auto* label = fixture.Find<FormLabel>(name);
    ASSERT_NE(label, nullptr);
    std::vector<std::string> shown;
    for (const QString& line : label->Lines()) shown.push_back(U8(line));
    EXPECT_EQ(shown, lines) << name;
  }
}

TEST(FormFocus, TabOrderAndFirstFocus) {
  WindowFixture fixture;
  const std::vector<std::string> expected = {"Drive1",    "Dir1",      "File1",     "Command1",
                                             "Option1",   "Check1(0)", "Check1(1)", "Check1(2)",
                                             "CheckHtml", "CheckUtf8", "DrawingDxf"};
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
  // The keyboard starts in the list of drawings.
  EXPECT_EQ(fixture.form->focusWidget(), fixture.Find<QWidget>("File1"));
}

// Option1 is a radio button without a partner: it starts off, and once on the user cannot turn it
// off again, neither by mouse nor by the space bar. The check boxes go both ways.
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
  // drawings listed as folders, drawings of any letter case listed in reading order, and the repaired
  // copy Bb.sfc left out beside its drawing b.sfc.
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/");
  // Dir1 holds the way from the volume down to the open folder, then that folder's subfolders. The
  // volume is written as its full path, the others by their last name.
  EXPECT_EQ(Texts(dir1), (std::vector<std::string>{fixture.volume, "Alpha", "sub", "x.sfc"}));
  EXPECT_EQ(Texts(file1), (std::vector<std::string>{"A.SFC", "b.sfc", "c.Sfc"}));

  // A single click opens a folder.
  ClickItem(dir1, ItemNamed(dir1, "sub"));
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/sub/");
  // One level down, "sub" belongs to the way and "deep" is the subfolder to go on to. The current
  // entry moves along to the open folder.
  EXPECT_EQ(Texts(dir1), (std::vector<std::string>{fixture.volume, "sub", "deep"}));
  EXPECT_EQ(U8(dir1->currentItem()->text()), "sub");
  EXPECT_EQ(Texts(file1), (std::vector<std::string>{"deep.sfc"}));

  // Enter opens the current entry.
  OpenDir1Entry(dir1, "deep");
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/sub/deep/");
  EXPECT_TRUE(Texts(file1).empty());
  // The first entry leads back to the root, where the same three drawings are listed again.
  OpenDir1Entry(dir1, fixture.volume);
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/");
  EXPECT_EQ(file1->count(), 3);

  // A double click opens once, not also "deep", which the first click put under the pointer.
  ClickItem(dir1, ItemNamed(dir1, "sub"), true);
  EXPECT_EQ(fixture.form->SourceFolder(), fixture.volume + "/sub/");
}

TEST(FormLists, RootVolumeKeepsItsSingleSlash) {
  testing::TempFolder folder;
  auto settings = SettingsIn(folder, "/");
  ScriptedBoxes messages;
  Form1 form(ProgramFolders{"/opt/tavlo/", "/opt/tavlo/MEMO/", false}, {{"/", "ext4", DriveType::kFixed}},
             *settings, messages);
  EXPECT_EQ(form.SourceFolder(), "/");
  auto* dir1 = form.findChild<QListWidget*>(QStringLiteral("Dir1"));
  ASSERT_NE(dir1, nullptr);
  ASSERT_GT(dir1->count(), 0);
  EXPECT_EQ(U8(dir1->item(0)->text()), "/");
  EXPECT_EQ(SourceFolderOf("/"), "/");
  EXPECT_EQ(SourceFolderOf("/data"), "/data/");
}

TEST(FormLists, StartFolderOnItsVolumeAndEachVolumeKeepsItsFolder) {
  testing::TempFolder folder;
  const std::string a = folder.path() + "a", b = folder.path() + "b";
  std::filesystem::create_directories(a + "/inner");
  std::filesystem::create_directories(b + "/home/plans");
  auto settings = SettingsIn(folder, b + "/home");
  ScriptedBoxes messages;
  Form1 form(ProgramFolders{folder.path() + "app/", folder.path() + "app/MEMO/", false},
             {{a, "ext4", DriveType::kFixed}, {b, "vfat", DriveType::kRemovable}}, *settings, messages);
  auto* drive1 = form.findChild<QComboBox*>(QStringLiteral("Drive1"));
  auto* dir1 = form.findChild<QListWidget*>(QStringLiteral("Dir1"));
  ASSERT_TRUE(drive1 && dir1);
  ASSERT_EQ(drive1->count(), 2);
  EXPECT_EQ(drive1->currentIndex(), 1);
  EXPECT_EQ(form.SourceFolder(), b + "/home/");
  EXPECT_EQ(Texts(dir1), (std::vector<std::string>{b, "home", "plans"}));

  OpenDir1Entry(dir1, "plans");
  drive1->setCurrentIndex(0);
  EXPECT_EQ(form.SourceFolder(), a + "/");
  drive1->setCurrentIndex(1);
  EXPECT_EQ(form.SourceFolder(), b + "/home/plans/");
}

// The folder list opens at the home folder the first time, then where the last batch was, as long as
// that folder is there.
TEST(FormLists, OpensWhereTheLastBatchWas) {
  WindowFixture fixture;
  OpenDir1Entry(fixture.Find<QListWidget>("Dir1"), "sub");
  fixture.Start({"deep.sfc"});
  EXPECT_EQ(fixture.settings->StartFolder(), fixture.volume + "/sub");

  ScriptedBoxes messages;
  auto reopened = SettingsIn(fixture.folder, fixture.volume);
  const std::vector<Volume> volumes{{fixture.volume, "ext4", DriveType::kFixed}};
  Form1 again(fixture.form->folders(), volumes, *reopened, messages);
  EXPECT_EQ(again.SourceFolder(), fixture.volume + "/sub/");

  std::filesystem::remove_all(fixture.volume + "/sub");
  Form1 gone(fixture.form->folders(), volumes, *SettingsIn(fixture.folder, fixture.volume), messages);
  EXPECT_EQ(gone.SourceFolder(), fixture.volume + "/");
}

// An option kept between starts: one call restores it and keeps every change.
TEST(FormLists, RememberedCheckBoxKeepsItsState) {
  testing::TempFolder folder;
  // The two rounds share one settings file. In the first nothing is stored, so the box starts off,
  // is set and comes back on. The second finds it on, clears it and expects it off; a false value
  // must be stored as well, not just a true one.
  for (bool state : {true, false}) {
    QCheckBox box;
    SettingsIn(folder, "/")->Remember(&box, QStringLiteral("options/html_report"));
    EXPECT_EQ(box.isChecked(), !state);
    auto settings = SettingsIn(folder, "/");
    settings->Remember(&box, QStringLiteral("options/html_report"));
    box.setChecked(state);
    QCheckBox next;
    SettingsIn(folder, "/")->Remember(&next, QStringLiteral("options/html_report"));
    EXPECT_EQ(next.isChecked(), state);
  }
}

// Drawings unpacked from Windows archives keep Shift-JIS names: shown readable, opened by their bytes.
TEST(FormLists, ShiftJisFileNamesShownReadableAndPassedAsTheirBytes) {
  testing::TempFolder folder;
  const std::string name = testing::Sjis("図面") + ".sfc";
  testing::WriteFile(folder.path() + name, "ISO-10303-21;\r\n");
  std::filesystem::create_directories(folder.path() + "MEMO/PFG");
  std::vector<std::string> base_names;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
    base_names.push_back(options.BaseName);
  };
  ScriptedBoxes messages;
  auto settings = SettingsIn(folder, WithoutSlash(folder.path()));
  Form1 form(ProgramFolders{folder.path(), folder.path() + "MEMO/", false},
             {{WithoutSlash(folder.path()), "ext4", DriveType::kFixed}}, *settings, messages, hooks);
  auto* file1 = form.findChild<QListWidget*>(QStringLiteral("File1"));
  ASSERT_TRUE(file1 != nullptr && file1->count() == 1);
  EXPECT_EQ(U8(file1->item(0)->text()), "図面.sfc");
  file1->item(0)->setSelected(true);
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
  EXPECT_EQ(base_names, std::vector<std::string>{testing::Sjis("図面")});
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].substr(0, messages.shown[0].find("\r\n")), "1 図面を変換しました。");
}

// The caller owns the result; Drop keeps it alive until both events, which just point to it, have
// been handled.
QMimeData* UrlsOf(const std::vector<std::string>& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  data->setUrls(urls);
  return data;
}

// Whether the window takes the drop; when it does, the drop itself.
bool Drop(Form1& form, const std::vector<std::string>& paths) {
  std::unique_ptr<QMimeData> data(UrlsOf(paths));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  // A window that refuses the drag receives no drop, as with a real drag, so the refusal by itself
  // is the answer.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  return drop.isAccepted();
}

// In row order, not in the order in which the entries were selected.
std::vector<std::string> SelectedTexts(const QListWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->isSelected()) texts.push_back(U8(list->item(i)->text()));
  }
  return texts;
}

TEST(FormDrops, DroppedDrawingsAreSelectedInTheirFolderAndAFolderOpens) {
  WindowFixture fixture;
  auto* file1 = fixture.Find<QListWidget>("File1");
  const std::string& v = fixture.volume;
  EXPECT_TRUE(fixture.form->acceptDrops());

  ASSERT_TRUE(Drop(*fixture.form, {v + "/sub/deep.sfc"}));
  EXPECT_EQ(fixture.form->SourceFolder(), v + "/sub/");
  EXPECT_EQ(SelectedTexts(file1), std::vector<std::string>{"deep.sfc"});

  // Drawings of the first one's folder are selected; one from elsewhere is not taken along.
  ASSERT_TRUE(Drop(*fixture.form, {v + "/c.Sfc", v + "/A.SFC", v + "/sub/deep.sfc", v + "/notes.txt"}));
  EXPECT_EQ(fixture.form->SourceFolder(), v + "/");
  // c.Sfc was dropped first and settles the folder. The result is in list order, and neither the
  // drawing from "sub" nor the text file is selected.
  EXPECT_EQ(SelectedTexts(file1), (std::vector<std::string>{"A.SFC", "c.Sfc"}));

  ASSERT_TRUE(Drop(*fixture.form, {v + "/sub/deep"}));
  EXPECT_EQ(fixture.form->SourceFolder(), v + "/sub/deep/");

  // Nothing the window can take: other files, missing ones, and places outside every volume.
  EXPECT_FALSE(Drop(*fixture.form, {v + "/notes.txt", v + "/gone.sfc"}));
  // This folder exists but lies beside the volume, not in it, so no list of the window could show
  // it.
  EXPECT_FALSE(Drop(*fixture.form, {fixture.folder.path() + "app"}));
  // A refused drop leaves the folder opened before it as it was.
  EXPECT_EQ(fixture.form->SourceFolder(), v + "/sub/deep/");
}

struct BatchCase {
  bool option;
  std::array<bool, 3> checks;
  int16_t colour_number_mode;
  // One bit for each repair box, 1, 2 and 4 in the order of Check1: boxes 0 and 2 give 1 + 4 = 5,
  // all three give 7.
  int16_t repair_flags;
};

// The dialog is a child of the window while a batch runs and is gone afterwards, so this is for
// use within the convert hook.
BatchProgressDialog* ProgressOf(const Form1* window) {
  auto* progress = window->findChild<BatchProgressDialog*>();
  EXPECT_NE(progress, nullptr);
  return progress;
}

std::string LabelTexts(const QWidget* dialog) {
  std::string texts;
  for (const QLabel* label : dialog->findChildren<QLabel*>()) {
    // Tests whether the label would show when the dialog does, so a hidden line leaves no text.
    // The extra line about another name thus appears just where it applies.
    if (label->isVisibleTo(dialog)) texts += U8(label->text()) + "|";
  }
  return texts;
}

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
    BatchHooks hooks;
    hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
      converted.push_back(options);
      OnWindowThread([&] {
        BatchProgressDialog* progress = ProgressOf(window);
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(progress->isVisible());
        progress_texts.push_back(LabelTexts(progress));
        // The window's controls wait while the batch runs.
        EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("Command1"))->isEnabled());
      });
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
      EXPECT_EQ(options.RepairFlags.bits(), c.repair_flags);
    }
    EXPECT_EQ(progress_texts[0], "変換中：A.SFC|0 / 2 完了|");
    EXPECT_EQ(progress_texts[1], "変換中：c.Sfc|1 / 2 完了|");
    // The end of the batch is told, then the window ends.
    EXPECT_EQ(fixture.messages.shown,
              std::vector<std::string>{"2 図面を変換しました。\r\n出力先: " + fixture.volume + "/"});
    EXPECT_EQ(fixture.batches_ended, 1);
    EXPECT_EQ(window->findChild<BatchProgressDialog*>(), nullptr);
  }
}

// キャンセル, Escape on the progress, and the window's close button each end the batch after the drawing
// being converted, which the summary then tells.
TEST(FormBatch, ABatchStopsAfterTheDrawingBeingConverted) {
  const std::function<void(Form1*, BatchProgressDialog*)> stops[] = {
      [](Form1*, BatchProgressDialog* progress) {
        auto buttons = progress->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(U8(buttons[0]->text()), "キャンセル");
        buttons[0]->click();
      },
      [](Form1*, BatchProgressDialog* progress) { PressKey(progress, Qt::Key_Escape); },
      [](Form1* window, BatchProgressDialog*) { EXPECT_FALSE(window->close()); },
  };
  for (const auto& stop : stops) {
    std::vector<std::string> converted;
    Form1* window = nullptr;
    BatchHooks hooks;
    hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
      converted.push_back(options.BaseName);
      if (converted.size() == 1) OnWindowThread([&] { stop(window, ProgressOf(window)); });
    };
    WindowFixture fixture(hooks);
    window = fixture.form.get();
    fixture.form->show();
    testing::WriteFile(fixture.folder.path() + "app/MEMO/ALL.SAN", "work");
    fixture.Start({"A.SFC", "b.sfc", "c.Sfc"});
    EXPECT_EQ(converted, std::vector<std::string>{"A"});
    EXPECT_FALSE(testing::FileExists(fixture.folder.path() + "app/MEMO/ALL.SAN"));
    EXPECT_EQ(fixture.messages.shown,
              std::vector<std::string>{
                  "1 図面を変換しました。キャンセルしたので、残りの図面は変換していません。\r\n"
                  "出力先: " +
                  fixture.volume + "/\r\n変換していない図面:\r\nb.sfc\r\nc.Sfc"});
    EXPECT_EQ(fixture.batches_ended, 1);
    EXPECT_TRUE(fixture.form->isVisible());  // the close during the batch waited for its end
  }
}

// A failure shows its own box, about its drawing, and the window ends without a summary.
TEST(FormBatch, AFailureIsToldAboutItsDrawingAndWhatWasLeft) {
  BatchHooks hooks;
  hooks.convert = [](const ConversionOptions& options, MessageBox&) {
    if (options.BaseName == "b") Fail(messages::kNoDataSection);
  };
  WindowFixture fixture(hooks);
  fixture.Start({"A.SFC", "b.sfc", "c.Sfc"});
  EXPECT_EQ(fixture.messages.shown, std::vector<std::string>{std::string(messages::kNoDataSection)});
  EXPECT_EQ(fixture.messages.subjects,
            (std::vector<testing::RecordingMessageBox::Subject>{
                {fixture.volume + "/b.sfc", "次の図面は変換されていません:\r\nc.Sfc"}}));
  EXPECT_EQ(fixture.batches_ended, 1);

  // The messages counted before the failure are not lost: the summary follows the failure's box.
  BatchHooks with_messages;
  with_messages.convert = [](const ConversionOptions& options, MessageBox& box) {
    box.ShowOk(FromUtf8("注意"));
    box.ShowOk(FromUtf8("注意"));
    if (options.BaseName == "b") Fail(messages::kNoDataSection);
  };
  WindowFixture counted(with_messages);
  counted.Start({"A.SFC", "b.sfc", "c.Sfc"});
  ASSERT_EQ(counted.messages.shown.size(), 2u);
  EXPECT_EQ(counted.messages.shown[0], messages::kNoDataSection);
  EXPECT_TRUE(StartsWith(counted.messages.shown[1], "1 図面を変換しました。")) << counted.messages.shown[1];
  EXPECT_NE(counted.messages.shown[1].find("変換できなかった図面:\r\nb.sfc\r\n変換していない図面:\r\nc.Sfc"),
            std::string::npos);
  EXPECT_EQ(counted.messages.lists,
            std::vector<std::string>{"A.SFC:\r\n  注意（2 回）\r\nb.sfc:\r\n  注意（2 回）"});
}

// "plan.rev2.sfc" reads plan.sfc: the progress says so under the name, and the summary after it.
TEST(FormBatch, ADrawingReadForAnotherNameIsToldInProgressAndSummary) {
  std::string progress_text;
  Form1* window = nullptr;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions&, MessageBox&) {
    OnWindowThread([&] { progress_text = LabelTexts(ProgressOf(window)); });
  };
  WindowFixture fixture(hooks);
  window = fixture.form.get();
  testing::WriteFile(fixture.volume + "/plan.sfc", "");
  testing::WriteFile(fixture.volume + "/plan.rev2.sfc", "");
  OpenDir1Entry(fixture.Find<QListWidget>("Dir1"), fixture.volume);
  fixture.Start({"plan.rev2.sfc"});
  EXPECT_EQ(progress_text, "変換中：plan.rev2.sfc|plan.sfc を読み、Bplan.* に出力します|0 / 1 完了|");
  ASSERT_EQ(fixture.messages.shown.size(), 1u);
  EXPECT_NE(fixture.messages.shown[0].find("plan.rev2.sfc: plan.sfc を読み、Bplan.* に出力しました"),
            std::string::npos);
}

// スタート with nothing selected says what to do and the window stays for it.
TEST(FormBatch, StartWithNothingSelectedAsksForADrawingAndStays) {
  int conversions = 0;
  WindowFixture fixture(Counting(conversions));
  fixture.form->show();
  fixture.Find<QPushButton>("Command1")->click();
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(fixture.messages.shown, std::vector<std::string>{"図面ファイルを選択して下さい"});
  EXPECT_EQ(fixture.batches_ended, 0);
  EXPECT_TRUE(fixture.form->isVisible());
  EXPECT_TRUE(fixture.Find<QPushButton>("Command1")->isEnabled());
  fixture.Start({"b.sfc"});
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(fixture.batches_ended, 1);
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

  ScriptedBoxes messages;
  auto settings = SettingsIn(by_window, by_window.path() + "drawings");
  Form1 form(ProgramFolders{by_window.path(), by_window.path() + "MEMO/", false},
             {{by_window.path() + "drawings", "ext4", DriveType::kFixed}}, *settings, messages);
  std::vector<std::string> opened;
  form.open_report = [&](const std::string& path) { opened.push_back(path); };
  auto* file1 = form.findChild<QListWidget*>(QStringLiteral("File1"));
  ASSERT_TRUE(file1 != nullptr && file1->count() == 1);
  file1->item(0)->setSelected(true);
  form.findChild<QRadioButton*>(QStringLiteral("Option1"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("Check1(0)"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("Check1(2)"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("DrawingDxf"))->click();
  form.findChild<QCheckBox*>(QStringLiteral("CheckHtml"))->click();
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();

  const std::string command =
      std::string(TAVLO_BATCH_PROGRAM) +
      " --yes --sxf-colour-numbers --fullwidth-yen --renumber --drawing-dxf --html-report "
      "--work-dir " +
      by_command.path() + " " + by_command.path() + "sample.sfc 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* output :
       {"Bsample.dxf", "Bsample.csv", "Bsample.sfc", "Bsample_drawing.dxf", "Bsample.html"}) {
    ASSERT_TRUE(testing::FileExists(by_window.path() + "drawings/" + output)) << output;
    EXPECT_EQ(testing::ReadFile(by_window.path() + "drawings/" + output),
              testing::ReadFile(by_command.path() + output))
        << output;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(by_window.path() + "MEMO")) {
    EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "TAVLO.LCK") << entry.path();
  }
  // The summary offers the report; OK opens it.
  ASSERT_FALSE(messages.shown.empty());
  EXPECT_NE(messages.shown.back().find("HTMLレポートを開きますか？"), std::string::npos)
      << messages.shown.back();
  EXPECT_EQ(opened, std::vector<std::string>{by_window.path() + "drawings/Bsample.html"});
}

// The summary of a batch with HTML reports offers to open them: on OK the first ten, in list order; on
// Cancel none. Without the option it only tells what the batch did.
TEST(FormBatch, TheSummaryOffersToOpenTheReports) {
  struct Case {
    bool html;
    int drawings;
    bool answer;
    size_t opened;
    const char* offer;
  };
  const Case cases[] = {
      {false, 2, true, 0, nullptr},
      {true, 1, false, 0, "HTMLレポートを開きますか？"},
      {true, 2, true, 2, "HTMLレポート（2 件）を開きますか？"},
      {true, 12, true, 10, "HTMLレポートのうち最初の 10 件を開きますか？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drawings);
    testing::TempFolder folder;
    std::filesystem::create_directories(folder.path() + "MEMO/PFG");
    for (int i = 0; i < c.drawings; ++i) {
      testing::WriteFile(folder.path() + "d" + std::to_string(100 + i) + ".sfc", "ISO-10303-21;\r\n");
    }
    BatchHooks hooks;
    hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
      EXPECT_EQ(options.html_report, c.html);
    };
    ScriptedBoxes messages;
    messages.answer = c.answer;
    auto settings = SettingsIn(folder, WithoutSlash(folder.path()));
    Form1 form(ProgramFolders{folder.path(), folder.path() + "MEMO/", false},
               {{WithoutSlash(folder.path()), "ext4", DriveType::kFixed}}, *settings, messages, hooks);
    std::vector<std::string> opened;
    form.open_report = [&](const std::string& path) { opened.push_back(path); };
    form.findChild<QCheckBox*>(QStringLiteral("CheckHtml"))->setChecked(c.html);
    auto* file1 = form.findChild<QListWidget*>(QStringLiteral("File1"));
    for (int row = 0; row < file1->count(); ++row) file1->item(row)->setSelected(true);
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();

    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& summary = messages.shown[0];
    EXPECT_EQ(summary.find("HTMLレポート") != std::string::npos, c.offer != nullptr) << summary;
    if (c.offer != nullptr) {
      EXPECT_NE(summary.find(c.offer), std::string::npos) << summary;
    }
    ASSERT_EQ(opened.size(), c.opened);
    for (size_t i = 0; i < opened.size(); ++i) {
      EXPECT_EQ(opened[i], folder.path() + "Bd" + std::to_string(100 + i) + ".html");
    }
  }
}

// A drawing of `partials` partial drawings, each placed, and `texts` texts on the sheet after them,
// each holding the feet mark 5\'0 (an embedded apostrophe): every usage cycle reads the sheet's texts
// again and reports each one, (partials + 1) * texts messages of one text.
std::string FeetMarkDrawing(int partials, int texts) {
  std::vector<std::string> records = {R"(drawing_sheet_feature(\'S\','3','0','420','297'))"};
  for (int i = 1; i <= partials; ++i) {
    const std::string name = "P" + std::to_string(i);
    records.push_back(R"(sfig_org_feature(\')" + name + R"(\','1'))");
    records.push_back(R"(sfig_locate_feature('1',\')" + name + R"(\','0','0','0','1','1'))");
  }
  for (int i = 0; i < texts; ++i) {
    records.push_back(
        R"(text_string_feature('1','1','1',\'5\'0\','10','20','5','30','0','30','10','5','1'))");
  }
  records.push_back(R"(layer_feature(\'A\','1'))");
  return testing::DrawingOfRecords(records);
}

// A drawing of many lines, for a conversion to be caught in the middle of.
std::string LongDrawing(int lines) {
  std::vector<std::string> records;
  records.reserve(static_cast<size_t>(lines) + 1);
  for (int i = 0; i < lines; ++i) {
    records.push_back("line_feature('1','2','1','1','0','" + std::to_string(i) + "','10','0')");
  }
  records.push_back(R"(layer_feature(\'A\','1'))");
  return testing::DrawingOfRecords(records);
}

// Writes drawings into the fixture's volume, shows them selected, and presses スタート.
void StartWith(WindowFixture& fixture, const std::vector<std::pair<std::string, std::string>>& drawings) {
  std::vector<std::string> paths;
  for (const auto& [name, bytes] : drawings) {
    testing::WriteFile(fixture.volume + "/" + name, bytes);
    paths.push_back(fixture.volume + "/" + name);
  }
  ASSERT_TRUE(fixture.form->OpenPaths(paths));
  fixture.Find<QPushButton>("Command1")->click();
}

const char kFeetMark[] = "文字列中に半角の[\\']あり\r\n（大半のＣＡＤは事故）";

// 550 messages of one text (50 texts read in 11 cycles): one box, the rest counted; the summary lists
// the message with its count and the first twenty records it named. The command shows every one.
TEST(FormMessages, AMessageIsShownOnceADrawingAndCountedInTheSummary) {
  WindowFixture fixture;
  StartWith(fixture, {{"feet.sfc", FeetMarkDrawing(10, 50)}});
  ASSERT_EQ(fixture.messages.conversion_messages.size(), 1u);
  EXPECT_EQ(fixture.messages.conversion_messages[0],
            fixture.volume + "/feet.sfc|feet.sfc #220\r\n" + kFeetMark);
  ASSERT_EQ(fixture.messages.lists.size(), 1u);
  std::string records = "    レコード:";
  for (int record = 220; record <= 410; record += 10) records += " #" + std::to_string(record);
  EXPECT_EQ(
      fixture.messages.lists[0],
      "feet.sfc:\r\n  文字列中に半角の[\\']あり （大半のＣＡＤは事故）（550 回）\r\n" + records + " ほか");
  ASSERT_EQ(fixture.messages.shown.size(), 1u);
  EXPECT_EQ(fixture.messages.shown[0],
            "1 図面を変換しました。\r\n出力先: " + fixture.volume + "/\r\n\r\n図面ごとのメッセージと回数:");

  std::string err;
  const std::string command =
      std::string(TAVLO_BATCH_PROGRAM) + " --yes " + fixture.volume + "/feet.sfc 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) err.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  size_t count = 0;
  for (size_t at = 0; (at = err.find("文字列中に半角の", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 550u);
}

// A text is shown once in each drawing, unless 「このメッセージを以後表示しない」 was ticked: then not
// again in the batch. キャンセル in a message's box ends the batch: the drawing stops at its next
// record, unconverted, and the drawings after it are not converted.
TEST(FormMessages, TheBoxHidesATextForTheBatchOrCancelsIt) {
  struct Case {
    WindowBoxes::MessageReply reply;
    size_t boxes;
    const char* summary;
  };
  const Case cases[] = {
      {{false, false}, 2, "2 図面を変換しました。"},
      {{false, true}, 1, "2 図面を変換しました。"},
      {{true, false},
       1,
       "0 図面を変換しました。キャンセルしたので、残りの図面は変換していません。\r\n"
       "キャンセルで変換を中止した図面:\r\na.sfc\r\n変換していない図面:\r\nb.sfc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes);
    WindowFixture fixture;
    fixture.messages.message_reply = [&](size_t) { return c.reply; };
    StartWith(fixture, {{"a.sfc", FeetMarkDrawing(1, 3)}, {"b.sfc", FeetMarkDrawing(1, 3)}});
    EXPECT_EQ(fixture.messages.conversion_messages.size(), c.boxes);
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(StartsWith(fixture.messages.shown[0], c.summary)) << fixture.messages.shown[0];
    EXPECT_EQ(testing::FileExists(fixture.volume + "/Ba.csv"), !c.reply.cancel_batch);
    EXPECT_EQ(fixture.batches_ended, 1);
  }
}

// The drawing DXF's note goes into the summary's list, never into a box of its own; messages of
// several texts each get their box once.
TEST(FormMessages, TheDrawingDxfNoteIsToldInTheSummary) {
  BatchHooks hooks;
  hooks.convert = [](const ConversionOptions& options, MessageBox& box) {
    box.ShowOk(FromUtf8("ファイルを読めません: x"));
    box.ShowOk(FromUtf8("ファイルを読めません: x"));
    box.ShowOk(FromUtf8("ファイルを読めません: y"));
    box.ShowOk(FromUtf8(std::string(messages::kDrawingDxfNote) + "B" + options.BaseName +
                        "_drawing.dxf\r\n未対応の種類のため出力しなかったレコード: foo: 3 件"));
  };
  WindowFixture fixture(hooks);
  fixture.Start({"b.sfc"});
  EXPECT_EQ(fixture.messages.conversion_messages,
            (std::vector<std::string>{fixture.volume + "/b.sfc|ファイルを読めません: x",
                                      fixture.volume + "/b.sfc|ファイルを読めません: y"}));
  ASSERT_EQ(fixture.messages.lists.size(), 1u);
  EXPECT_EQ(fixture.messages.lists[0],
            "b.sfc:\r\n  ファイルを読めません: x（2 回）\r\n  ファイルを読めません: y（1 回）\r\n"
            "  図面DXF: Bb_drawing.dxf\r\n  未対応の種類のため出力しなかったレコード: foo: 3 件");
}

// The batch runs on a thread of its own: the window's timers fire and its events are handled while a
// drawing converts (the conversion here waits in its first record until the timer has fired).
TEST(FormBatch, TheWindowStaysAliveWhileADrawingConverts) {
  std::atomic<bool> fired{false};
  std::atomic<bool> waited_for_it{false};
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox& box) {
    bool first = true;
    ConvertDrawing(options, box, [&](Hook hook, const Conversion&) {
      if (hook != Hook::kPass1Record || !first) return;
      first = false;
      // Not a timed assertion: a window whose event loop stood still would never fire the timer.
      for (int i = 0; i < 6000 && !fired; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      waited_for_it = fired.load();
    });
  };
  WindowFixture fixture(hooks);
  fixture.form->show();
  QTimer::singleShot(0, [&] { fired = true; });
  StartWith(fixture, {{"long.sfc", LongDrawing(2000)}});
  EXPECT_TRUE(waited_for_it);
  EXPECT_TRUE(testing::FileExists(fixture.volume + "/Blong.dxf"));
}

// キャンセル after a long drawing's first records ends it at the next record: not converted, its
// earlier outputs as they were and no temporary file left; the drawing after it is not converted.
TEST(FormBatch, CancelStopsTheDrawingBeingConvertedAndKeepsItsEarlierOutputs) {
  Form1* window = nullptr;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox& box) {
    int records = 0;
    ConvertDrawing(options, box, [&](Hook hook, const Conversion&) {
      if (hook != Hook::kPass1Record || ++records != 10) return;
      OnWindowThread([&] {
        auto buttons = ProgressOf(window)->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 1);
        buttons[0]->click();
      });
    });
  };
  WindowFixture fixture(hooks);
  window = fixture.form.get();
  fixture.form->show();
  for (const char* output : {"Blong.dxf", "Blong.csv"})
    testing::WriteEarlierOutput(fixture.volume + "/" + output);
  StartWith(fixture, {{"long.sfc", LongDrawing(2000)}, {"next.sfc", LongDrawing(2)}});
  for (const char* output : {"Blong.dxf", "Blong.csv"}) {
    EXPECT_EQ(testing::ReadFile(fixture.volume + "/" + output),
              testing::EarlierOutput(testing::OutputSuffixOf(output)))
        << output;
  }
  EXPECT_FALSE(testing::FileExists(fixture.volume + "/Bnext.dxf"));
  for (const auto& entry : std::filesystem::directory_iterator(fixture.volume)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
  ASSERT_EQ(fixture.messages.shown.size(), 2u);  // the overwrite question, then the summary
  EXPECT_EQ(fixture.messages.shown[1],
            "0 図面を変換しました。キャンセルしたので、残りの図面は変換していません。\r\n"
            "キャンセルで変換を中止した図面:\r\nlong.sfc\r\n変換していない図面:\r\nnext.sfc");
  EXPECT_EQ(fixture.batches_ended, 1);
  EXPECT_EQ(fixture.exit_status, 0);
}

// A stop signal while the window converts ends the drawing as キャンセル does, and the program with
// 128 + the signal, as the command ends.
TEST(FormBatch, AStopSignalEndsTheProgramWithItsStatus) {
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox& box) {
    int records = 0;
    ConvertDrawing(options, box, [&](Hook hook, const Conversion&) {
      if (hook == Hook::kPass1Record && ++records == 10) raise(SIGTERM);
    });
  };
  WindowFixture fixture(hooks);
  fixture.form->show();
  StartWith(fixture, {{"long.sfc", LongDrawing(2000)}});
  EXPECT_FALSE(testing::FileExists(fixture.volume + "/Blong.dxf"));
  EXPECT_EQ(fixture.batches_ended, 1);
  EXPECT_EQ(fixture.exit_status, 128 + SIGTERM);
}

// A conversion that ends the seed's silent way still shows a failure's box, about its drawing.
TEST(FormBatch, TheSilentEndShowsABox) {
  BatchHooks hooks;
  hooks.convert = [](const ConversionOptions& options, MessageBox&) {
    if (options.BaseName == "b") throw ConversionFailure::Silent();
  };
  WindowFixture fixture(hooks);
  fixture.Start({"A.SFC", "b.sfc", "c.Sfc"});
  EXPECT_EQ(fixture.messages.shown, std::vector<std::string>{"変換を中止しました"});
  EXPECT_EQ(fixture.messages.subjects,
            (std::vector<testing::RecordingMessageBox::Subject>{
                {fixture.volume + "/b.sfc", "次の図面は変換されていません:\r\nc.Sfc"}}));
  EXPECT_EQ(fixture.batches_ended, 1);
}

// Declining the overwrite question says that nothing was converted, then the program ends.
TEST(FormBatch, DecliningTheOverwriteQuestionSaysNothingWasConverted) {
  int conversions = 0;
  WindowFixture fixture(Counting(conversions));
  testing::WriteEarlierOutput(fixture.volume + "/Bb.dxf");
  fixture.messages.answer = false;
  fixture.Start({"b.sfc"});
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(
      fixture.messages.shown,
      (std::vector<std::string>{fixture.volume + "/Bb.dxf\r\nが上書きされます!!", "変換しませんでした"}));
  EXPECT_EQ(fixture.batches_ended, 1);
}

// Another run holds the work folder: the box names the program holding it and offers to wait. Waiting
// converts once the other run lets the folder go; キャンセル converts nothing and says so.
TEST(FormBatch, ABusyWorkFolderNamesItsHolderAndCanBeWaitedFor) {
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait);
    int conversions = 0;
    WindowFixture fixture(Counting(conversions));
    const std::string lock = fixture.folder.path() + "app/MEMO/TAVLO.LCK";
    int held = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    fixture.messages.wait_reply = [&] {
      // The other run ends some time after the answer.
      if (wait) QTimer::singleShot(50, [&] { close(std::exchange(held, -1)); });
      return wait;
    };
    fixture.Start({"b.sfc"});
    if (held >= 0) close(held);
    ASSERT_EQ(fixture.messages.waits.size(), 1u);
    const std::string& problem = fixture.messages.waits[0];
    EXPECT_EQ(problem.find(messages::kWorkFolderBusy), 0u) << problem;
    EXPECT_NE(
        problem.find("\r\n使用中のプログラム: window_test（プロセス " + std::to_string(getpid()) + "）"),
        std::string::npos)
        << problem;
    EXPECT_EQ(conversions, wait ? 1 : 0);
    ASSERT_EQ(fixture.messages.shown.size(), 1u);
    EXPECT_TRUE(StartsWith(fixture.messages.shown[0], wait ? "1 図面を変換しました。" : "変換しませんでした"))
        << fixture.messages.shown[0];
    EXPECT_EQ(fixture.batches_ended, 1);
  }
}

// Two selected names that write the same outputs are converted once, and the summary says so.
TEST(FormBatch, NamesThatWriteTheSameOutputsAreConvertedOnce) {
  std::vector<std::string> converted;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
    converted.push_back(options.BaseName);
  };
  WindowFixture fixture(hooks);
  testing::WriteFile(fixture.volume + "/plan.sfc", "");
  testing::WriteFile(fixture.volume + "/plan.rev2.sfc", "");
  OpenDir1Entry(fixture.Find<QListWidget>("Dir1"), fixture.volume);
  fixture.Start({"plan.rev2.sfc", "plan.sfc", "b.sfc"});
  EXPECT_EQ(converted, (std::vector<std::string>{"b", "plan"}));
  ASSERT_EQ(fixture.messages.shown.size(), 1u);
  const std::string& summary = fixture.messages.shown[0];
  EXPECT_TRUE(StartsWith(summary, "2 図面を変換しました。")) << summary;
  EXPECT_NE(
      summary.find("\r\nplan.sfc: plan.rev2.sfc と同じ Bplan.* に出力するので、変換は一度だけにしました"),
      std::string::npos)
      << summary;
}

// 「レポートをUTF-8で」 asks for the report in UTF-8, and is remembered.
TEST(FormOptions, TheReportInUtf8IsAskedForAndRemembered) {
  std::vector<FileEncoding> encodings;
  BatchHooks hooks;
  hooks.convert = [&](const ConversionOptions& options, MessageBox&) {
    encodings.push_back(options.report_encoding);
  };
  WindowFixture fixture(hooks);
  auto* utf8 = fixture.Find<QCheckBox>("CheckUtf8");
  ASSERT_NE(utf8, nullptr);
  EXPECT_FALSE(utf8->isChecked());
  utf8->click();
  fixture.Start({"b.sfc"});
  EXPECT_EQ(encodings, std::vector<FileEncoding>{FileEncoding::kUtf8WithBom});
  ScriptedBoxes boxes;
  auto reopened = SettingsIn(fixture.folder, fixture.volume);
  Form1 again(fixture.form->folders(), {{fixture.volume, "ext4", DriveType::kFixed}}, *reopened, boxes);
  EXPECT_TRUE(again.findChild<QCheckBox*>(QStringLiteral("CheckUtf8"))->isChecked());
}

// Enter in the list of drawings starts; Escape closes the window, but not while a batch runs.
TEST(FormFocus, EnterStartsAndEscapeCloses) {
  int conversions = 0;
  WindowFixture fixture(Counting(conversions));
  fixture.form->show();
  auto* file1 = fixture.Find<QListWidget>("File1");
  ItemNamed(file1, "b.sfc")->setSelected(true);
  PressKey(file1, Qt::Key_Return);
  EXPECT_EQ(conversions, 1);

  WindowFixture idle;
  idle.form->show();
  PressKey(idle.Find<QListWidget>("File1"), Qt::Key_Escape);
  EXPECT_FALSE(idle.form->isVisible());
}

// The list that has the keyboard's focus shows a ring around it in the highlight colour.
TEST(FormFocus, TheFocusRingShowsOnEveryList) {
  WindowFixture fixture;
  fixture.form->show();
  fixture.form->activateWindow();
  QApplication::setActiveWindow(fixture.form.get());
  auto ring_shown = [](QListWidget* list) {
    const QImage image = list->grab().toImage();
    return image.pixelColor(0, image.height() / 2) == list->palette().color(QPalette::Highlight) &&
           image.pixelColor(image.width() / 2, image.height() - 1) ==
               list->palette().color(QPalette::Highlight);
  };
  for (const char* name : {"File1", "Dir1"}) {
    SCOPED_TRACE(name);
    auto* list = fixture.Find<QListWidget>(name);
    list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_TRUE(ring_shown(list));
    for (const char* other : {"File1", "Dir1"}) {
      if (std::string(other) != name) {
        EXPECT_FALSE(ring_shown(fixture.Find<QListWidget>(other))) << other;
      }
    }
  }
}

// ヘルプ: F1 opens the manual; the About box tells the version the build gives both programs, the
// licence and where the manual and the README are.
TEST(FormHelp, TheManualAndTheAboutBox) {
  WindowFixture fixture;
  std::vector<std::string> opened;
  fixture.form->open_manual = [&](const std::string& path) { opened.push_back(path); };
  auto* manual = fixture.form->findChild<QAction*>(QStringLiteral("ManualAction"));
  auto* about = fixture.form->findChild<QAction*>(QStringLiteral("AboutAction"));
  ASSERT_TRUE(manual && about);
  EXPECT_EQ(manual->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(manual->shortcutContext(), Qt::WindowShortcut);
  EXPECT_TRUE(fixture.form->actions().contains(manual));
  manual->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], fixture.form->manual);
  EXPECT_TRUE(testing::FileExists(opened[0]));

  const std::string cmake = testing::ReadFile(TAVLO_SOURCE_DIR "/CMakeLists.txt");
  const size_t at = cmake.find("project(tavlo VERSION ");
  ASSERT_NE(at, std::string::npos);
  const std::string version = cmake.substr(at + 22, cmake.find(' ', at + 22) - at - 22);
  EXPECT_EQ(ProgramVersion(), version);
  about->trigger();
  ASSERT_EQ(fixture.messages.abouts.size(), 1u);
  const std::string& text = fixture.messages.abouts[0];
  EXPECT_EQ(text.substr(0, 6 + version.size()), "TAVLO " + version);
  EXPECT_NE(text.find("GPL-3.0-or-later"), std::string::npos) << text;
  EXPECT_NE(text.find("使い方（F1）: " + fixture.form->manual), std::string::npos) << text;
  EXPECT_NE(text.find("README: " + std::filesystem::canonical(TAVLO_SOURCE_DIR "/README.md").string()),
            std::string::npos)
      << text;

  FILE* pipe = popen(TAVLO_BATCH_PROGRAM " --version", "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(line), "tavlo-batch " + version + "\n");
}

// The manual installed beside the program is found first; without one, the source tree's.
TEST(FormHelp, TheManualIsFoundWhereItIsInstalled) {
  testing::TempFolder folder;
  std::filesystem::create_directories(folder.path() + "bin");
  EXPECT_EQ(ManualPath(folder.path() + "bin"),
            std::filesystem::canonical(TAVLO_SOURCE_DIR "/docs/manual.html").string());
  std::filesystem::create_directories(folder.path() + "share/doc/tavlo");
  testing::WriteFile(folder.path() + "share/doc/tavlo/manual.html", "<html></html>");
  EXPECT_EQ(ManualPath(folder.path() + "bin"),
            std::filesystem::canonical(folder.path() + "share/doc/tavlo/manual.html").string());
}

// The desktop entry opens the drawings a file manager gives it, of every type the MIME file declares.
TEST(FormHelp, TheDesktopEntryTakesTheDrawingsOfItsMimeTypes) {
  const std::string entry = testing::ReadFile(TAVLO_SOURCE_DIR "/app/tavlo.desktop");
  const std::string mime = testing::ReadFile(TAVLO_SOURCE_DIR "/app/tavlo-mime.xml");
  EXPECT_NE(entry.find("\nExec=tavlo %F\n"), std::string::npos);
  std::string declared;
  for (size_t at = 0; (at = mime.find("<mime-type type=\"", at)) != std::string::npos;) {
    at += 17;
    declared += mime.substr(at, mime.find('"', at) - at) + ";";
  }
  EXPECT_EQ(declared,
            "application/x-sxf-sfc;application/x-sxf-p21;application/x-sxf-sfz;application/x-sxf-p2z;");
  EXPECT_NE(entry.find("\nMimeType=" + declared + "\n"), std::string::npos) << declared;
  for (const char* glob : {"*.sfc", "*.p21", "*.sfz", "*.p2z"}) {
    EXPECT_NE(mime.find("<glob pattern=\"" + std::string(glob) + "\"/>"), std::string::npos) << glob;
  }
}

// The repaired copy of a P21 drawing is left out of the list as an SFC drawing's is; a drawing of the
// user's own of that name is listed.
TEST(FormLists, TheRepairedCopyOfAP21DrawingIsNotListed) {
  WindowFixture fixture;
  const std::string folder = fixture.volume + "/p21/";
  std::filesystem::create_directories(folder);
  const std::string header =
      "ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('SCADEC level2 AP202_mode'),'2;1');\r\n"
      "FILE_NAME('plan.p21','2026-1-1T00:00:00',(''),(''),'x$$3.0','x','');\r\n"
      "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\r\nENDSEC;\r\nDATA;\r\n";
  testing::WriteFile(folder + "plan.p21", header + "ENDSEC;\r\nEND-ISO-10303-21;\r\n");
  testing::WriteFile(folder + "site.p21", header + "ENDSEC;\r\nEND-ISO-10303-21;\r\n");
  // The header the repaired copy of plan.p21 is given, and a drawing of the user's own beside site.p21.
  std::string copy = header;
  copy.replace(copy.find("AP202_mode"), 10, "feature_mode");
  testing::WriteFile(folder + "Bplan.sfc", copy + "ENDSEC;\r\nEND-ISO-10303-21;\r\n");
  testing::WriteFile(folder + "Bsite.sfc", header);
  ASSERT_TRUE(fixture.form->OpenPaths({folder}));
  EXPECT_EQ(Texts(fixture.Find<QListWidget>("File1")),
            (std::vector<std::string>{"Bsite.sfc", "plan.p21", "site.p21"}));
}

// Drawings given on the command line open as a drop of them does: their folder, them selected.
TEST(FormLists, DrawingsGivenAtTheStartAreSelectedInTheirFolder) {
  WindowFixture fixture;
  const std::string& v = fixture.volume;
  EXPECT_TRUE(fixture.form->OpenPaths({v + "/sub/deep.sfc"}));
  EXPECT_EQ(fixture.form->SourceFolder(), v + "/sub/");
  EXPECT_EQ(SelectedTexts(fixture.Find<QListWidget>("File1")), std::vector<std::string>{"deep.sfc"});
  EXPECT_FALSE(fixture.form->OpenPaths({v + "/gone.sfc"}));
}

// Development mode depends on "/tavlo-dev/" in the current folder with a slash added at its end.
// Letter case counts, and "tavlo-devel" does not match because the slash does not follow "dev".
// The cache folder is used in the other cases.
TEST(StartUp, FoldersFromTheCurrentFolderAndTheCacheFolder) {
  const struct {
    const char* current;
    const char* app_folder;
    bool dev_mode;
  } cases[] = {
      {"/home/aki/tools", "/home/aki/.cache/tavlo/", false},
      {"/", "/home/aki/.cache/tavlo/", false},
      {"/home/aki/tavlo-dev/build", "/tmp/TAVLO/", true},
      {"/home/aki/tavlo-dev", "/tmp/TAVLO/", true},  // the closing "/" of the folder completes the text
      {"/home/aki/Tavlo-Dev/build", "/home/aki/.cache/tavlo/", false},
      {"/home/aki/tavlo-devel", "/home/aki/.cache/tavlo/", false},
  };
  for (const auto& c : cases) {
    ProgramFolders folders = SettleFolders(c.current, "/home/aki/.cache");
    EXPECT_EQ(folders.AppFolder, c.app_folder) << c.current;
    EXPECT_EQ(folders.MemoFolder, std::string(c.app_folder) + "MEMO/") << c.current;
    EXPECT_EQ(folders.DevMode, c.dev_mode) << c.current;
  }
}

// The work folder goes into the cache folder, made as far as it is missing; an unsuitable drive is
// warned about once, saying where the work folder lies.
TEST(StartUp, WarnsOnceForAnUnsuitableDriveAndMakesTheWorkFolders) {
  testing::TempFolder folder;
  // Neither of these two folders exists yet, so the start-up has to make the whole way down to
  // them.
  const std::string cache = folder.path() + "fresh/.cache";
  testing::RecordingMessageBox messages;
  std::vector<std::string> asked;
  // The lambda answers in place of a look at the real drive and notes which folder it was asked
  // about: the program's folder in the cache, once.
  ProgramFolders folders = StartUp("/home/aki", cache, messages, [&](const std::string& f) {
    asked.push_back(f);
    return DriveType::kNetwork;
  });
  EXPECT_EQ(folders.AppFolder, cache + "/tavlo/");
  EXPECT_EQ(folders.MemoFolder, cache + "/tavlo/MEMO/");
  EXPECT_EQ(asked, std::vector<std::string>{cache + "/tavlo/"});
  EXPECT_EQ(messages.shown,
            std::vector<std::string>{"プログラムのインストール先はハードディスクなどに！\r\n"
                                     "作業フォルダー: " +
                                     folders.MemoFolder +
                                     "\r\n"
                                     "（XDG_CACHE_HOME でハードディスク上のフォルダーを指定できます）"});
  EXPECT_TRUE(std::filesystem::is_directory(folders.MemoFolder + "PFG"));

  // A second start finds the work folders there and says nothing.
  testing::RecordingMessageBox again;
  StartUp("/home/aki", cache, again, [](const std::string&) { return DriveType::kFixed; });
  EXPECT_TRUE(again.shown.empty());
}

// Answers the next modal box once it is open: keeps its caption and texts, then presses `key` on the
// widget that has the focus (Enter answers OK, Escape キャンセル).
struct SeenBox {
  std::string caption, texts, list;
  QStringList buttons;
  bool fits_screen = false;
  bool fits_text = false;     // every label shows its whole text
  bool fits_caption = false;  // the box is as wide as its caption in the title font, and more
  std::string check_box;      // the check box's caption, if any
  bool tick = false;          // tick the check box before answering
};
void AnswerNextBox(SeenBox& seen, Qt::Key key) {
  QTimer::singleShot(0, [&seen, key] {
    auto* box = qobject_cast<MessageDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.caption = U8(box->windowTitle());
    seen.texts.clear();
    seen.fits_text = true;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      seen.texts += U8(label->text()) + "|";
      seen.fits_text = seen.fits_text && label->width() >= label->sizeHint().width() &&
                       box->rect().contains(label->geometry());
    }
    QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title_font.setBold(true);
    seen.fits_caption = box->width() > QFontMetrics(title_font).horizontalAdvance(box->windowTitle());
    seen.check_box.clear();
    for (QCheckBox* check : box->findChildren<QCheckBox*>()) {
      seen.check_box = U8(check->text());
      check->setChecked(seen.tick);
    }
    seen.list.clear();
    for (const QPlainTextEdit* list : box->findChildren<QPlainTextEdit*>())
      seen.list += U8(list->toPlainText());
    seen.buttons.clear();
    const QRect screen = box->screen()->availableGeometry();
    seen.fits_screen = box->height() <= screen.height() && box->width() <= screen.width();
    for (const QPushButton* b : box->findChildren<QPushButton*>()) {
      seen.buttons << b->text();
      seen.fits_screen = seen.fits_screen && b->isVisible() && box->rect().contains(b->geometry());
    }
    QWidget* focus = QApplication::focusWidget();
    PressKey(focus != nullptr ? focus : box, key);
  });
}

// The text must come through with its "<a>" intact, and its CR LF line break as a plain newline.
// ShowOk offers one button; AskOkCancel offers two and tells which key answered.
TEST(MessageBoxes, ModalBoxesWithOkOrOkAndCancel) {
  QtMessageBox boxes;
  SeenBox seen;
  AnswerNextBox(seen, Qt::Key_Return);
  boxes.ShowOk(FromUtf8("/data/<a>/Bplan.dxf\r\nが上書きされます!!"));
  EXPECT_EQ(seen.caption, "TAVLO");
  EXPECT_EQ(seen.texts, "/data/<a>/Bplan.dxf\nが上書きされます!!|");
  EXPECT_EQ(seen.buttons, QStringList{"OK"});

  for (const auto& [key, expected] : {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_Escape, false}}) {
    AnswerNextBox(seen, key);
    EXPECT_EQ(boxes.AskOkCancel(FromUtf8("上書き?")), expected) << key;
    EXPECT_EQ(seen.buttons, (QStringList{"OK", QString::fromUtf8("キャンセル")}));
  }
}

// 200 existing outputs: the list scrolls, the warning and both buttons stay on the screen.
TEST(MessageBoxes, ALongListScrollsAndTheButtonsStayInView) {
  QtMessageBox boxes;
  std::string list;
  SjisText text;
  for (int i = 1; i <= 200; ++i) {
    std::string line = "/data/plans/Bplan" + std::to_string(i) + ".dxf";
    // The list joins the lines with single newlines and has none at the end, while the text passed
    // in ends its lines with CR LF.
    list += (i > 1 ? "\n" : "") + line;
    text += FromUtf8(line + "\r\n");
  }
  text += FromUtf8("が上書きされます!!");
  for (const auto& [key, expected] : {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_Escape, false}}) {
    SeenBox seen;
    AnswerNextBox(seen, key);
    EXPECT_EQ(boxes.AskOkCancel(text), expected);
    EXPECT_EQ(seen.list, list);
    // Just the closing warning is left in the label; the 200 paths have gone to the list.
    EXPECT_EQ(seen.texts, "が上書きされます!!|");
    EXPECT_TRUE(seen.fits_screen);
  }
}

// A box about a drawing names it in its caption and says below what was left undone.
TEST(MessageBoxes, ABoxAboutADrawingNamesItInItsCaption) {
  QtMessageBox boxes;
  SeenBox seen;
  AnswerNextBox(seen, Qt::Key_Return);
  boxes.ShowOkAbout(
      MessageSubject{FromUtf8("/data/図面/a2.sfc"), FromUtf8("次の図面は変換されていません:\r\na3.sfc")},
      FromUtf8("DATA行が見つかりません　処理不能"));
  EXPECT_EQ(seen.caption, "a2.sfc - TAVLO");
  EXPECT_EQ(
      seen.texts,
      "a2.sfc "
      "を変換できませんでした\nDATA行が見つかりません　処理不能|次の図面は変換されていません:\na3.sfc|");
  EXPECT_EQ(seen.buttons, QStringList{"OK"});
  EXPECT_TRUE(seen.fits_text);
  EXPECT_TRUE(seen.fits_caption);
}

// A conversion's message: OK, a キャンセル that ends the batch, and the check box that hides its text.
TEST(MessageBoxes, AConversionsMessageOffersToHideItOrToCancel) {
  QtMessageBox boxes;
  struct Case {
    Qt::Key key;
    bool tick;
    bool cancel;
  };
  for (const Case& c : {Case{Qt::Key_Return, false, false}, Case{Qt::Key_Return, true, false},
                        Case{Qt::Key_Escape, false, true}}) {
    SeenBox seen;
    seen.tick = c.tick;
    AnswerNextBox(seen, c.key);
    const WindowBoxes::MessageReply reply = boxes.ShowConversionMessage(
        FromUtf8("/data/feet.sfc"), FromUtf8(std::string("feet.sfc #220\r\n") + kFeetMark));
    EXPECT_EQ(seen.caption, "feet.sfc - TAVLO");
    EXPECT_EQ(seen.texts, std::string("feet.sfc #220\n文字列中に半角の[\\']あり\n（大半のＣＡＤは事故）|"));
    EXPECT_EQ(seen.check_box, "このメッセージを以後表示しない");
    EXPECT_EQ(seen.buttons, (QStringList{"OK", QString::fromUtf8("キャンセル")}));
    EXPECT_EQ(reply.hide_from_now_on, c.tick);
    EXPECT_EQ(reply.cancel_batch, c.cancel);
  }
}

// The summary keeps its messages in a list that scrolls, under the text and above the question; the
// wait for a busy work folder offers 待つ and キャンセル.
TEST(MessageBoxes, TheSummaryListsItsMessagesAndTheWaitAsks) {
  QtMessageBox boxes;
  SjisText list;
  std::string shown_list;
  for (int i = 1; i <= 40; ++i) {
    const std::string line = "  message " + std::to_string(i) + "（1 回）";
    list += FromUtf8((i > 1 ? "\r\n" : "") + line);
    shown_list += (i > 1 ? "\n" : "") + line;
  }
  SeenBox seen;
  AnswerNextBox(seen, Qt::Key_Return);
  EXPECT_TRUE(
      boxes.ShowSummary(FromUtf8("1 図面を変換しました。"), list, FromUtf8("HTMLレポートを開きますか？")));
  EXPECT_EQ(seen.texts, "1 図面を変換しました。|HTMLレポートを開きますか？|");
  EXPECT_EQ(seen.list, shown_list);
  EXPECT_TRUE(seen.fits_screen);
  EXPECT_EQ(seen.buttons, (QStringList{"OK", QString::fromUtf8("キャンセル")}));

  AnswerNextBox(seen, Qt::Key_Return);
  EXPECT_TRUE(boxes.ShowSummary(FromUtf8("変換しませんでした"), {}, {}));
  EXPECT_EQ(seen.texts, "変換しませんでした|");
  EXPECT_EQ(seen.list, "");
  EXPECT_EQ(seen.buttons, QStringList{"OK"});

  for (const auto& [key, expected] : {std::pair{Qt::Key_Return, true}, std::pair{Qt::Key_Escape, false}}) {
    AnswerNextBox(seen, key);
    EXPECT_EQ(boxes.AskToWait(FromUtf8("作業フォルダーは別の変換で使用中です。")), expected);
    EXPECT_EQ(seen.texts, "作業フォルダーは別の変換で使用中です。|終わるまで待ちますか？|");
    EXPECT_EQ(seen.buttons, (QStringList{QString::fromUtf8("待つ"), QString::fromUtf8("キャンセル")}));
  }
}

}  // namespace
}  // namespace tavlo
