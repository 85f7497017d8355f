// Input text files, read sequentially from the start in large blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "textio/drawing_file.h"
#include "textio/sjis_text.h"

namespace tavlo {

class TextReader {
 public:
  enum class LineEnds {
    kCrOrCrLf,  // a line ends at CR LF or CR alone; a lone LF is an ordinary character
    kLf,        // for files in which no CR occurs at all: a line ends at LF
  };

  enum class Source {
    kWorkFile,  // one of the program's own: never read through a link
    kDrawing,   // the user's drawing, which may well be a link to one
  };

  // Fails with a ConversionFailure naming the file when it cannot be opened. Only a regular file is
  // read: a FIFO or a device is refused rather than waited on.
  explicit TextReader(std::string path, LineEnds line_ends = LineEnds::kCrOrCrLf,
                      Source source = Source::kWorkFile);
  // The drawing, from its first byte, through its own descriptor, which stays open when the reading
  // ends; the drawing outlives the reading.
  TextReader(const DrawingFile& drawing, LineEnds line_ends);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The characters up to the next line end, which is consumed; the rest of the file on a last line.
  SjisText ReadLine();
  // The same as raw bytes, appended to `line`; false when nothing was left to read.
  bool ReadLineBytes(std::string& line);
  // The next line's bytes where they stand, valid until the next read; false when nothing was left.
  bool NextLineBytes(std::string_view& line);
  // The next line that starts with `first`, as NextLineBytes gives it; the lines before it are passed
  // over. False when none is left. With `long_line`, a line that does not stand whole in the read
  // buffer is not read: `*long_line` is set, `line` is empty and the reading stands at its start.
  bool NextLineStartingWith(char first, std::string_view& line, bool* long_line = nullptr);
  // Passes over the next line. One that stands whole in the read buffer is `short_line`, where it
  // stands; a longer one is never held: `look` gets its bytes a block at a time and `short_line` is
  // empty. False when nothing was left to read.
  bool PassOverLine(std::string_view& short_line,
                    const std::function<void(std::string_view piece)>& look = {});
  // Passes over the next line when it is `line` (a line of ASCII), as NextLineBytes would read it;
  // false, nothing read, when it is another line or does not stand whole in the read buffer.
  bool SkipLineIf(std::string_view line) {
    const char end_byte = line_ends_ == LineEnds::kLf ? '\n' : '\r';
    // As NextLineBytes hands a line out where it stands: its end and the byte after it in the block.
    if (pos_ > block_.size() || block_.size() - pos_ < line.size() + 2) return false;
    const char* start = block_.data() + pos_;
    if (start[line.size()] != end_byte) return false;
    spill_handed_out_ = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (start[i] != line[i]) return false;
    }
    pos_ += line.size() + 1;
    if (end_byte == '\r' && block_[pos_] == '\n') ++pos_;
    return true;
  }
  // The line last handed out is no longer looked at: a very long one gives its memory back.
  void ReleaseLine() { ReleaseIfLarge(spill_); }
  // The line last handed out by NextLineBytes, moved into `into` (which gives its buffer in return)
  // when it ran over the end of a block: a long line is then not copied. False, nothing moved, when it
  // stood in the block.
  bool TakeLongLine(std::string& into) {
    if (!spill_handed_out_) return false;
    std::swap(into, spill_);
    spill_handed_out_ = false;
    return true;
  }
  // A line longer than `bytes` is not read whole: `too_long` is called with its first bytes as soon as
  // the line is known to be longer, and ends the reading (it throws).
  void LimitLines(size_t bytes, std::function<void(std::string_view start)> too_long) {
    longest_line_ = bytes;
    too_long_ = std::move(too_long);
  }
  // The next line decoded into `line`, replacing what it held, without a new allocation once the
  // buffer is large enough; false when nothing was left to read.
  bool ReadLineInto(SjisText& line);
  // Skips spaces and line ends, reads up to a space, comma or line end, then skips the spaces after
  // it and one comma or line end.
  double ReadNumber();
  bool AtEnd();

  // True when the file holds no CR at all (looked at without reading it as text).
  static bool HasNoCarriageReturn(const std::string& path);
  static bool HasNoCarriageReturn(const DrawingFile& drawing);

  // The read buffer, kept by a caller that opens the same file again and again: handed back when the
  // reading ends and handed to the next reading before it reads, it is allocated (and its pages
  // touched) once.
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t count = 0;
    const char* data() const { return bytes.get(); }
    size_t size() const { return count; }
    char operator[](size_t i) const { return bytes[i]; }
  };
  void AdoptBlock(Block block);
  Block ReleaseBlock();

  const std::string& path() const { return path_; }
  // Where in the file the line handed out last (by NextLineBytes, NextLineStartingWith or
  // ReadLineBytes) starts.
  uint64_t LineOffset() const { return line_offset_; }
  // The bytes of the file not read yet, as large as it was when it was opened.
  uint64_t BytesLeft() const {
    const uint64_t at = offset_ - block_.size() + pos_;
    return size_when_opened_ > at ? size_when_opened_ - at : 0;
  }

 private:
  bool Fill();  // false at the end of the file
  // -1 at the end.
  int Peek() { return pos_ < block_.size() ? static_cast<unsigned char>(block_[pos_]) : PeekAfterFill(); }
  void Skip() {
    if (pos_ < block_.size() || Fill()) ++pos_;
  }
  int PeekAfterFill();
  static void ReleaseIfLarge(std::string& buffer);

  std::string path_;
  LineEnds line_ends_;
  int fd_ = -1;
  bool owns_fd_ = true;
  uint64_t offset_ = 0;  // where the next read from the file starts
  uint64_t line_offset_ = 0;
  void NoteLineStart() { line_offset_ = offset_ - block_.size() + pos_; }
  uint64_t size_when_opened_ = 0;
  // The bytes read last; never zero-filled, and sized to the file when the file is small, since
  // the figure work files are opened once for every placement.
  Block block_;
  size_t pos_ = 0;
  std::string spill_;              // a line that runs over the end of a block
  bool spill_handed_out_ = false;  // the line NextLineBytes handed out last is spill_
  size_t longest_line_ = std::numeric_limits<size_t>::max();
  std::function<void(std::string_view start)> too_long_;
  void CheckLength(std::string_view line, size_t length) const {
    if (length > longest_line_ && too_long_) too_long_(line.substr(0, 64));
  }
};

}  // namespace tavlo
