// Message boxes and the batch's progress dialog on Qt Widgets.
#include "app/window_platform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlo {

namespace {

const char kBoxTitle[] = "TAVLO";

// Over the modal dialog that is open (the progress dialog), else over the active window, so a box never
// hides behind the window it belongs to.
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
int ShowBox(const SjisText& text, QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kBoxTitle), Shown(text), buttons, BoxParent());
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
  box.setDefaultButton(QMessageBox::Ok);
  if (QAbstractButton* cancel = box.button(QMessageBox::Cancel)) {
    cancel->setText(QString::fromUtf8("キャンセル"));
    box.setEscapeButton(cancel);
  } else {
    box.setEscapeButton(QMessageBox::Ok);
  }
  return box.exec();
}

}  // namespace

void QtMessageBox::ShowOk(const SjisText& text) { ShowBox(text, QMessageBox::Ok); }

bool QtMessageBox::AskOkCancel(const SjisText& text) {
  return ShowBox(text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

BatchProgressDialog::BatchProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      drawing_label_(new QLabel(this)),
      count_label_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("BatchProgress"));
  setWindowTitle(QString::fromUtf8(kBoxTitle));
  setModal(true);
  drawing_label_->setTextFormat(Qt::PlainText);
  count_label_->setTextFormat(Qt::PlainText);
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(drawing_label_);
  layout->addWidget(bar_);
  layout->addWidget(count_label_);
  // Wide enough for a name of some twenty characters; longer names are elided, not let to resize it.
  setFixedWidth(fontMetrics().horizontalAdvance(QString(24, QChar(0x3042))));
}

void BatchProgressDialog::Report(size_t index, size_t count, const QString& drawing) {
  QString line = QString::fromUtf8("変換中：") + drawing;
  drawing_label_->setText(fontMetrics().elidedText(line, Qt::ElideMiddle, width() - 24));
  count_label_->setText(QString::fromUtf8("%1 / %2 完了").arg(index).arg(count));
  bar_->setRange(0, static_cast<int>(count));
  bar_->setValue(static_cast<int>(index));
  if (!isVisible()) show();
  // The conversion holds the one thread; let the dialog paint, but leave the user's input for later.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void BatchProgressDialog::reject() {}

void BatchProgressDialog::closeEvent(QCloseEvent* event) { event->ignore(); }

}  // namespace tavlo
