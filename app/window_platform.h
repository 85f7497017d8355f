// The window system's side of the batch: message boxes as modal Qt dialogs, and the progress dialog
// shown while the drawings are converted.
#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>

#include "platform/message_box.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavlo {

// A message box: the text, an optional secondary text below it, and OK or OK and キャンセル (Enter
// answers OK, Escape キャンセル). A text of many lines shows them in a list that scrolls, keeping its
// last line (the question) and the buttons in view whatever the number of lines.
class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& caption, const QString& text, const QString& detail, bool with_cancel,
                QWidget* parent);
};

// Modal boxes over whatever window is active; texts are shown as plain text, one line per CR LF. A box
// about a drawing carries the drawing's file name in its caption.
class QtMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText& text) override;
  bool AskOkCancel(const SjisText& text) override;
  void ShowOkAbout(const MessageSubject& subject, const SjisText& text) override;
};

// The drawing being converted and how many are done, with a キャンセル button that ends the batch after
// that drawing. Escape and the close button ask for the same.
class BatchProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BatchProgressDialog(QWidget* parent);
  // Before drawing `index` (from 0) of `count`, with a note under its name (empty for none). Handles
  // what the user did meanwhile (a press of キャンセル), since the batch holds the event loop.
  void Report(size_t index, size_t count, const QString& drawing, const QString& note);
  bool CancelRequested() const { return cancel_requested_; }

 public slots:
  void RequestCancel();
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* drawing_label_;
  QLabel* note_label_;
  QLabel* count_label_;
  QProgressBar* bar_;
  QPushButton* cancel_button_;
  bool cancel_requested_ = false;
};

}  // namespace tavlo
