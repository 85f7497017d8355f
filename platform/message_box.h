// The message boxes of the window system, as the conversion and the batch run see them.
#pragma once

#include "textio/sjis_text.h"

namespace tavlo {

// What a box shown for one drawing of a batch is about.
struct MessageSubject {
  SjisText drawing;  // the drawing's path; the window puts its file name in the caption
  SjisText detail;   // a secondary text, empty for none: what the news of the box leaves undone
};

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // A modal box with an OK button; returns when it is closed.
  virtual void ShowOk(const SjisText& text) = 0;
  // A modal box with OK and Cancel; true only for OK.
  virtual bool AskOkCancel(const SjisText& text) = 0;
  // A box with an OK button about one drawing. A box that has no room for what it is about shows the
  // text alone.
  virtual void ShowOkAbout(const MessageSubject& subject, const SjisText& text) {
    (void)subject;
    ShowOk(text);
  }
};

}  // namespace tavlo
