// The message boxes of the window system, as the conversion and the batch run see them.
#pragma once

#include "textio/sjis_text.h"

namespace tavlo {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // A modal box with an OK button; returns when it is closed.
  virtual void ShowOk(const SjisText& text) = 0;
  // A modal box with OK and Cancel; true only for OK.
  virtual bool AskOkCancel(const SjisText& text) = 0;
};

}  // namespace tavlo
