// Message boxes and the batch's progress dialog on Qt Widgets.
#include "app/window_platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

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

QString Shown(const SjisText& text) {
  QString shown = QString::fromUtf8(ToUtf8(text));
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QChar('\r'), QChar('\n'));
  return shown;
}

// Plain text always: a path with "<" in it must not be taken for markup.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Lines in a read-only list of kListedLines rows that scrolls, as wide as its widest line up to two
// thirds of the screen; the paths in it can still be selected and copied.
QPlainTextEdit* LineList(const QStringList& lines, QWidget* parent) {
  auto* list = new QPlainTextEdit(parent);
  list->setObjectName(QStringLiteral("MessageList"));
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::NoWrap);
  list->setPlainText(lines.join(QChar('\n')));
  const QFontMetrics metrics(list->font());
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  const int margins = 2 * (list->frameWidth() + static_cast<int>(list->document()->documentMargin()));
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const int screen_width = screen != nullptr ? screen->availableGeometry().width() : 800;
  const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  list->setFixedWidth(std::min(widest + margins + scroll_bar + 4, screen_width * 2 / 3));
  list->setFixedHeight(metrics.lineSpacing() * kListedLines + margins);
  return list;
}

int ShowBox(const QString& caption, const SjisText& text, const SjisText& detail, bool with_cancel) {
  MessageDialog box(caption, Shown(text), Shown(detail), with_cancel, BoxParent());
  return box.exec();
}

QString FileNameOf(const QString& path) { return path.mid(path.lastIndexOf(QChar('/')) + 1); }

}  // namespace

MessageDialog::MessageDialog(const QString& caption, const QString& text, const QString& detail,
                             bool with_cancel, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  QStringList lines = text.split(QChar('\n'));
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

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  if (with_cancel) buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  ok->setFocus();
}

void QtMessageBox::ShowOk(const SjisText& text) { ShowBox(QString::fromUtf8(kBoxTitle), text, {}, false); }

bool QtMessageBox::AskOkCancel(const SjisText& text) {
  return ShowBox(QString::fromUtf8(kBoxTitle), text, {}, true) == QDialog::Accepted;
}

void QtMessageBox::ShowOkAbout(const MessageSubject& subject, const SjisText& text) {
  ShowBox(FileNameOf(Shown(subject.drawing)) + QStringLiteral(" - ") + QString::fromUtf8(kBoxTitle), text,
          subject.detail, false);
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

void BatchProgressDialog::Report(size_t index, size_t count, const QString& drawing, const QString& note) {
  const int room = width() - 24;
  drawing_label_->setText(
      fontMetrics().elidedText(QString::fromUtf8("変換中：") + drawing, Qt::ElideMiddle, room));
  note_label_->setText(fontMetrics().elidedText(note, Qt::ElideMiddle, room));
  note_label_->setVisible(!note.isEmpty());
  count_label_->setText(QString::fromUtf8("%1 / %2 完了").arg(index).arg(count));
  bar_->setRange(0, static_cast<int>(count));
  bar_->setValue(static_cast<int>(index));
  if (!isVisible()) show();
  // The conversion holds the one thread: between drawings the dialog paints and takes the clicks
  // made meanwhile.
  QCoreApplication::processEvents();
}

void BatchProgressDialog::RequestCancel() {
  cancel_requested_ = true;
  cancel_button_->setEnabled(false);
  count_label_->setText(QString::fromUtf8("この図面の後で終わります"));
}

void BatchProgressDialog::reject() { RequestCancel(); }

void BatchProgressDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  RequestCancel();
}

}  // namespace tavlo
