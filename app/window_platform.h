// The window system's side of the batch: message boxes as modal Qt dialogs, the boxes only the window
// shows (a conversion's message, the summary, the wait for a busy work folder, the About box), and the
// progress dialog shown while the drawings are converted.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <string_view>

#include "platform/message_box.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tavlo {

namespace messages {
// The first line of a failure's box, after the drawing's file name.
inline constexpr std::string_view kNotConverted = " を変換できませんでした";
inline constexpr std::string_view kDoNotShowAgain = "このメッセージを以後表示しない";
}  // namespace messages

// The boxes of the window: those of every front end, and the window's own.
class WindowBoxes : public MessageBox {
 public:
  struct MessageReply {
    bool cancel_batch = false;      // キャンセル: the batch ends
    bool hide_from_now_on = false;  // 「このメッセージを以後表示しない」 was ticked
  };
  // A conversion's message, the first time its text comes up in a drawing: OK, a キャンセル that ends
  // the batch, and the check box that keeps the text from being shown again in this batch.
  virtual MessageReply ShowConversionMessage(const SjisText& drawing, const SjisText& text) = 0;
  // The end of the batch: `text`, then `list` in a list that scrolls (none when empty), then
  // `question` with OK and キャンセル (OK alone when it is empty). True for OK.
  virtual bool ShowSummary(const SjisText& text, const SjisText& list, const SjisText& question) = 0;
  // Another run holds the work folder, as `problem` says: true to wait for it, false to give up.
  virtual bool AskToWait(const SjisText& problem) = 0;
  virtual void ShowAbout(const SjisText& text) = 0;
};

// A box: a caption, a text, an optional secondary text, an optional check box and its buttons (the
// first answers Enter, the second, if any, Escape). A text of many lines shows them in a list that
// scrolls, keeping its last line (the question) and the buttons in view whatever the number of lines.
// The box is as wide as its widest line, and wide enough for its caption.
class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& caption, const QString& text, const QString& detail, bool with_cancel,
                QWidget* parent);
  MessageDialog(const QString& caption, const QString& text, const QString& detail,
                const QStringList& buttons, const QString& check_box, QWidget* parent);
  // A text, then `list` always in a list that scrolls, then `question` under it.
  static MessageDialog* WithList(const QString& caption, const QString& text, const QString& list,
                                 const QString& question, const QStringList& buttons, QWidget* parent);
  bool Checked() const;

 private:
  MessageDialog(const QString& caption, QWidget* parent);
  void AddButtons(const QStringList& buttons);
  QCheckBox* check_box_ = nullptr;
};

// Modal boxes over whatever window is active; texts are shown as plain text, one line per CR LF. A box
// about a drawing carries the drawing's file name in its caption, and a failure's box in its text too.
class QtMessageBox : public WindowBoxes {
 public:
  void ShowOk(const SjisText& text) override;
  bool AskOkCancel(const SjisText& text) override;
  void ShowOkAbout(const MessageSubject& subject, const SjisText& text) override;
  MessageReply ShowConversionMessage(const SjisText& drawing, const SjisText& text) override;
  bool ShowSummary(const SjisText& text, const SjisText& list, const SjisText& question) override;
  bool AskToWait(const SjisText& problem) override;
  void ShowAbout(const SjisText& text) override;
};

// The drawing being converted and how many are done, with a キャンセル button that ends the batch: the
// drawing being converted stops at its next record. Escape and the close button ask for the same.
class BatchProgressDialog : public QDialog {
  Q_OBJECT

 public:
  explicit BatchProgressDialog(QWidget* parent);
  // Before drawing `index` (from 0) of `count`, with a note under its name (empty for none).
  void Report(size_t index, size_t count, const QString& drawing, const QString& note);
  // While the batch waits for the work folder that another run holds.
  void ShowWaiting();
  bool CancelRequested() const { return cancel_requested_; }

 signals:
  void CancelPressed();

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
