// The window system's side of the batch: message boxes as modal Qt dialogs, and the modal progress
// dialog shown while the drawings are converted.
#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>

#include "platform/message_box.h"

class QLabel;
class QProgressBar;

namespace tavlo {

// Modal boxes over whatever window is active; the text is shown as plain text, one line per CR LF.
class QtMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText& text) override;
  bool AskOkCancel(const SjisText& text) override;
};

// The drawing being converted and how many are done. It has no cancel button and ignores Escape and
// the close button: a batch that has begun runs to its end.
class BatchProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BatchProgressDialog(QWidget* parent);
  // Before drawing `index` (from 0) of `count`; repaints at once, since the batch blocks the event loop.
  void Report(size_t index, size_t count, const QString& drawing);

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* drawing_label_;
  QLabel* count_label_;
  QProgressBar* bar_;
};

}  // namespace tavlo
