// The Shift-JIS check of pass 1 and the look at the whole file that tells a UTF-8 drawing.
#include "reader/encoding_check.h"

#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "reader/messages.h"

namespace tavlo {
namespace {

// Whether the whole file is valid UTF-8, read in blocks: asked once, of a drawing already found not
// to be Shift-JIS.
bool WholeFileIsUtf8(const std::string& path) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return false;
  constexpr size_t kBlock = size_t{64} << 10;
  std::string block;
  size_t carried = 0;  // the bytes of a sequence cut at the end of the block before
  bool valid = true;
  for (;;) {
    block.resize(carried + kBlock);
    const ssize_t got = ReadFull(file.fd, block.data() + carried, kBlock);
    if (got < 0) {
      valid = false;
      break;
    }
    const size_t size = carried + static_cast<size_t>(got);
    const size_t whole = Utf8WholeSequences(std::string_view(block.data(), size), valid);
    if (!valid || got == 0) {
      valid = valid && whole == size;
      break;
    }
    carried = size - whole;
    block.erase(0, whole);
  }
  close(file.fd);
  return valid;
}

}  // namespace

void CheckRecordEncoding(Conversion& conv) {
  if (conv.encoding_checked) return;
  if (FirstInvalidSjis(conv.reader.LineBytes()) == std::string_view::npos) return;
  conv.encoding_checked = true;
  SjisText message = FromUtf8(messages::kNotShiftJis);
  message += conv.record().Id();
  if (WholeFileIsUtf8(conv.DrawingPath())) message += FromUtf8(messages::kLooksLikeUtf8);
  conv.message_box.ShowOk(message);
}

}  // namespace tavlo
