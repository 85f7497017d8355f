// Message boxes, the window's own boxes and the batch's progress dialog on Qt Widgets.
#include "app/window_platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace tavlo {

namespace {

const char kBoxTitle[] = "TAVLO";
// A text of more lines than this shows them in a list that scrolls.
constexpr int kListedLines = 12;

// Over the modal dialog that is open, else over the active window, so a box never hides behind the
// window it belongs to.
QWidget* BoxParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// CR LF pairs are replaced before lone CRs: the other order would turn "a\r\nb" into "a\n\nb" and
// show an empty line between the two. The dialogs count and split lines at LF, so their texts go
// through here first.
QString Shown(const SjisText& text) {
  QString shown = QString::fromUtf8(ToUtf8(text));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QChar('\r'), QChar('\n'));
  return shown;
}

// A string_view need not end in a zero byte, so its length is passed along.
QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text always: a path with "<" in it must not be taken for markup.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A box without a parent has no screen to ask, so the primary screen stands in, and 800 pixels
// when there is none at all.
int ScreenWidth(const QWidget* widget) {
  const QScreen* screen = widget != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry().width() : 800;
}

// Lines in a read-only list of at most kListedLines rows that scrolls, as wide as its widest line up to
// two thirds of the screen; the paths in it can still be selected and copied.
QPlainTextEdit* LineList(const QStringList& lines, QWidget* parent) {
  auto* list = new QPlainTextEdit(parent);
  list->setObjectName(QStringLiteral("MessageList"));
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  list->setPlainText(lines.join(QChar('\n')));
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // The frame and the document margin lie on both sides, hence the factor of two; the sum serves
  // the width and the height alike.
  const int margins = 2 * (list->frameWidth() + static_cast<int>(list->document()->documentMargin()));
  const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // With wrapping off, a line wider than the cap is reached by the horizontal scroll bar. On a
  // screen 1200 pixels wide, a list that needs 1000 is cut to 800.
  list->setFixedWidth(std::min(widest + margins + scroll_bar + 4, ScreenWidth(parent) * 2 / 3));
  const int rows = std::min(static_cast<int>(lines.size()), kListedLines);
  // The horizontal scroll bar's height is added so that it does not cover the last row when it
  // appears.
  list->setFixedHeight(metrics.lineSpacing() * rows + margins + scroll_bar);
  return list;
}

// Blocks in a nested event loop until the box is closed. The first button gives QDialog::Accepted;
// other buttons, Escape and the close button give Rejected.
int Run(MessageDialog& box) { return box.exec(); }

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; "/w/plan" gives "plan".
QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QChar('/')) + 1); }

QString AboutCaption(const SjisText& drawing) {
  return FileNameOf(Shown(drawing)) + QStringLiteral(" - ") + QString::fromUtf8(kBoxTitle);
}

const QStringList kOk = {QStringLiteral("OK")};
QStringList OkCancel() { return {QStringLiteral("OK"), QString::fromUtf8("キャンセル")}; }

}  // namespace

// Lays the common ground for both ways of building a box: caption, layout and minimum width, but
// no text and no buttons. The caller adds its widgets and then calls AddButtons.
MessageDialog::MessageDialog(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  // The dialog follows its layout's size hint and cannot be resized by hand, so the spacer below
  // and the fixed sizes of the lists decide how large it gets.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The window manager cuts a caption longer than the box: the box is made wide enough for it (the
  // icon and the close button beside it), up to two thirds of the screen.
  QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title_font.setBold(true);
  const QFontMetrics title(title_font);
  const int caption_width = title.horizontalAdvance(caption) + 4 * title.height();
  layout->addItem(new QSpacerItem(std::min(caption_width, ScreenWidth(parent) * 2 / 3), 0, QSizePolicy::Fixed,
                                  QSizePolicy::Fixed));
}

MessageDialog::MessageDialog(const QString& caption, const QString& text, const QString& detail,
                             bool with_cancel, QWidget* parent)
    : MessageDialog(caption, text, detail, with_cancel ? OkCancel() : kOk, QString(), parent) {}

MessageDialog::MessageDialog(const QString& caption, const QString& text, const QString& detail,
                             const QStringList& buttons, const QString& check_box, QWidget* parent)
    : MessageDialog(caption, parent) {
  QLayout* layout = this->layout();
  QStringList lines = text.split(QChar('\n'));
  // One line more than the list's rows is allowed because the last line leaves the list: 13 lines
  // would leave 12, which need no scrolling, so they stay a label. 14 lines give a list of 13 with
  // the last line under it.
  if (lines.size() > kListedLines + 1) {
    // The last line says what the list is about ("が上書きされます!!"): it stays in view.
    QString last = lines.takeLast();
    layout->addWidget(LineList(lines, this));
    layout->addWidget(PlainLabel(last, this));
  } else {
    layout->addWidget(PlainLabel(text, this));
  }
  if (!detail.isEmpty()) {
    QStringList detail_lines = detail.split(QChar('\n'));
    if (detail_lines.size() > kListedLines + 1) {
      // The first line heads the list below it.
      layout->addWidget(PlainLabel(detail_lines.takeFirst(), this));
      layout->addWidget(LineList(detail_lines, this));
    } else {
      layout->addWidget(PlainLabel(detail, this));
    }
  }
  // Without a check box text check_box_ stays null, which Checked() reports as not ticked.
  if (!check_box.isEmpty()) {
    check_box_ = new QCheckBox(check_box, this);
    check_box_->setObjectName(QStringLiteral("DoNotShowAgain"));
    layout->addWidget(check_box_);
  }
  // Comes last because each widget is appended to the layout: the buttons belong under everything
  // else.
  AddButtons(buttons);
}

// Returns a box on the heap that the caller runs and deletes; ShowSummary holds it in a
// unique_ptr. Unlike the public constructors, it uses the list even for a single line, and leaves
// out an empty list or question.
MessageDialog* MessageDialog::WithList(const QString& caption, const QString& text, const QString& list,
                                       const QString& question, const QStringList& buttons, QWidget* parent) {
  auto* box = new MessageDialog(caption, parent);
  QLayout* layout = box->layout();
  layout->addWidget(PlainLabel(text, box));
  if (!list.isEmpty()) layout->addWidget(LineList(list.split(QChar('\n')), box));
  if (!question.isEmpty()) layout->addWidget(PlainLabel(question, box));
  box->AddButtons(buttons);
  return box;
}

// Needs at least one text, since the first button is used after the loop. The button box may place
// buttons in the desktop's own order, so the role, not the position on screen, decides what a
// button answers.
void MessageDialog::AddButtons(const QStringList& buttons) {
  auto* box = new QDialogButtonBox(this);
  QPushButton* first = nullptr;
  for (qsizetype i = 0; i < buttons.size(); ++i) {
    QPushButton* button =
        box->addButton(buttons[i], i == 0 ? QDialogButtonBox::AcceptRole : QDialogButtonBox::RejectRole);
    if (i == 0) first = button;
  }
  first->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout()->addWidget(box);
  first->setFocus();
}

bool MessageDialog::Checked() const { return check_box_ != nullptr && check_box_->isChecked(); }

void QtMessageBox::ShowOk(const SjisText& text) {
  MessageDialog box(QString::fromUtf8(kBoxTitle), Shown(text), QString(), false, BoxParent());
  Run(box);
}

bool QtMessageBox::AskOkCancel(const SjisText& text) {
  MessageDialog box(QString::fromUtf8(kBoxTitle), Shown(text), QString(), true, BoxParent());
  return Run(box) == QDialog::Accepted;
}

// The drawing's name stands first in the text too: the caption may still be cut by a narrow screen.
void QtMessageBox::ShowOkAbout(const MessageSubject& subject, const SjisText& text) {
  // The heading counts as a line of the text: 12 lines of message still make a label, while 13
  // make 14 with it and go into a list.
  const QString heading = FileNameOf(Shown(subject.drawing)) + Utf8(messages::kNotConverted);
  MessageDialog box(AboutCaption(subject.drawing), heading + QChar('\n') + Shown(text), Shown(subject.detail),
                    false, BoxParent());
  Run(box);
}

WindowBoxes::MessageReply QtMessageBox::ShowConversionMessage(const SjisText& drawing, const SjisText& text) {
  MessageDialog box(AboutCaption(drawing), Shown(text), QString(), OkCancel(),
                    Utf8(messages::kDoNotShowAgain), BoxParent());
  MessageReply reply;
  // Anything but OK ends the batch, Escape and the close button included. The tick is read
  // separately, so it is reported even when the batch is cancelled.
  reply.cancel_batch = Run(box) != QDialog::Accepted;
  reply.hide_from_now_on = box.Checked();
  return reply;
}

// With an empty question only OK is offered, yet closing the box by Escape still returns false.
bool QtMessageBox::ShowSummary(const SjisText& text, const SjisText& list, const SjisText& question) {
  std::unique_ptr<MessageDialog> box(
      MessageDialog::WithList(QString::fromUtf8(kBoxTitle), Shown(text), Shown(list), Shown(question),
                              question.empty() ? kOk : OkCancel(), BoxParent()));
  return Run(*box) == QDialog::Accepted;
}

// Waiting is the first button and so the answer to Enter; Escape gives up.
bool QtMessageBox::AskToWait(const SjisText& problem) {
  MessageDialog box(QString::fromUtf8(kBoxTitle), Shown(problem), QString::fromUtf8("終わるまで待ちますか？"),
                    {QString::fromUtf8("待つ"), QString::fromUtf8("キャンセル")}, QString(), BoxParent());
  return Run(box) == QDialog::Accepted;
}

void QtMessageBox::ShowAbout(const SjisText& text) {
  MessageDialog box(QString::fromUtf8("TAVLOについて"), Shown(text), QString(), kOk, QString(), BoxParent());
  Run(box);
}

BatchProgressDialog::BatchProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      drawing_label_(new QLabel(this)),
      note_label_(new QLabel(this)),
      count_label_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_button_(new QPushButton(QString::fromUtf8("キャンセル"), this)) {
  setObjectName(QStringLiteral("BatchProgress"));
  setWindowTitle(QString::fromUtf8(kBoxTitle));
  for (QLabel* label : {drawing_label_, note_label_, count_label_}) label->setTextFormat(Qt::PlainText);
  note_label_->hide();
  bar_->setTextVisible(false);
  // Push buttons in a dialog are auto-default, so without this Enter could press the cancel button
  // and end the batch.
  cancel_button_->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(drawing_label_);
  layout->addWidget(note_label_);
  layout->addWidget(bar_);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(count_label_, 1);
  bottom->addWidget(cancel_button_);
  layout->addLayout(bottom);
  connect(cancel_button_, &QPushButton::clicked, this, &BatchProgressDialog::RequestCancel);
  // Wide enough for a name of some twenty characters; longer names are elided, not let to resize it.
  setFixedWidth(fontMetrics().horizontalAdvance(QString(24, QChar(0x3042))));
}

// `index` is also the number of drawings already done: with index 2 of 5 the third drawing is
// named while the label and the bar stand at 2 of 5.
void BatchProgressDialog::Report(size_t index, size_t count, const QString& drawing, const QString& note) {
  // The width is fixed in the constructor; 24 pixels are held back so that elided names fit inside
  // the layout's margins.
  const int room = width() - 24;
  drawing_label_->setText(
      fontMetrics().elidedText(QString::fromUtf8("変換中：") + drawing, Qt::ElideMiddle, room));
  note_label_->setText(fontMetrics().elidedText(note, Qt::ElideMiddle, room));
  note_label_->setVisible(!note.isEmpty());
  // Once a cancel is requested its message stays in this label, though the name and the bar still
  // follow the batch.
  if (!cancel_requested_) count_label_->setText(QString::fromUtf8("%1 / %2 完了").arg(index).arg(count));
  // Setting a real range also ends the busy display that ShowWaiting may have left on the bar.
  bar_->setRange(0, static_cast<int>(count));
  bar_->setValue(static_cast<int>(index));
  if (!isVisible()) show();
}

void BatchProgressDialog::ShowWaiting() {
  drawing_label_->setText(QString::fromUtf8("作業フォルダーが空くのを待っています"));
  note_label_->hide();
  // An empty range makes the bar show a busy animation instead of a share done, as the length of
  // the wait is unknown.
  bar_->setRange(0, 0);
  if (!isVisible()) show();
}

// The button, Escape and the close button all end up here, and the flag is never reset, so
// CancelPressed is emitted at most once. The flag is set before the signal, so a slot that asks
// CancelRequested() already gets true.
void BatchProgressDialog::RequestCancel() {
  if (cancel_requested_) return;
  cancel_requested_ = true;
  cancel_button_->setEnabled(false);
  count_label_->setText(QString::fromUtf8("キャンセルしています"));
  emit CancelPressed();
}

// QDialog's own reject would hide the dialog; here it stays up while the batch comes to its stop.
void BatchProgressDialog::reject() { RequestCancel(); }

void BatchProgressDialog::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open, so closing it only asks for the cancel.
  event->ignore();
  RequestCancel();
}

}  // namespace tavlo
