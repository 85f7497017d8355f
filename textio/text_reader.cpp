// Input text files read in large blocks: lines (CR LF or CR alone, or LF for files without any CR) and
// the numbers of the work files.
#include "textio/text_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

namespace {

// Large enough that reading costs few calls, small enough that a drawing read three times over
// touches few pages of memory: the block is read again in place.
constexpr size_t kBlockSize = size_t{64} << 10;

}  // namespace

TextReader::TextReader(std::string path, LineEnds line_ends, Source source)
    : path_(std::move(path)), line_ends_(line_ends) {
  OpenedFile opened = OpenRegularForReading(path_, source == Source::kDrawing);
  if (opened.refused && source == Source::kWorkFile) FailWithPath(messages::kWorkFileNotRegular, path_);
  if (opened.fd < 0) FailWithPath("ファイルを開けません: ", path_);
  fd_ = opened.fd;
  size_when_opened_ = opened.size;
}

TextReader::TextReader(const DrawingFile& drawing, LineEnds line_ends)
    : path_(drawing.path()),
      line_ends_(line_ends),
      fd_(drawing.fd()),
      owns_fd_(false),
      size_when_opened_(drawing.size()) {}

TextReader::~TextReader() {
  if (fd_ >= 0 && owns_fd_) close(fd_);
}

SjisText TextReader::ReadLine() {
  SjisText line;
  ReadLineInto(line);
  return line;
}

bool TextReader::ReadLineInto(SjisText& line) {
  line.clear();
  // The line's bytes are decoded as a whole, so that a character whose two bytes lie in different
  // blocks stays one character.
  std::string_view bytes;
  if (!NextLineBytes(bytes)) return false;
  AppendDecoded(line, bytes);
  ReleaseIfLarge(spill_);
  return true;
}

bool TextReader::ReadLineBytes(std::string& line) {
  spill_handed_out_ = false;
  if (!Fill()) return false;
  // Neither CR nor LF can be the second byte of a Shift-JIS character, so the line end is found
  // among the bytes without decoding them.
  const char end_byte = line_ends_ == LineEnds::kLf ? '\n' : '\r';
  const size_t before = line.size();
  NoteLineStart();
  bool room_made = false;
  while (Fill()) {
    const char* start = block_.data() + pos_;
    size_t left = block_.size() - pos_;
    const void* found = std::memchr(start, end_byte, left);  // NOLINT(bugprone-not-null-terminated-result)
    // What names a line too long: its first bytes.
    const std::string_view head =
        line.size() > before ? std::string_view(line).substr(before) : std::string_view(start, left);
    if (found == nullptr) {
      // A line longer than the limit is given up before the rest of it is read.
      CheckLength(head, line.size() - before + left);
      // A line longer than a block gets its room at once, as much as the rest of the file (and the
      // longest line) allows: grown step by step it would be copied, and held twice on the way. The
      // room it does not fill is never touched.
      if (!room_made && line.size() - before + left > kBlockSize) {
        const uint64_t rest = size_when_opened_ > offset_ ? size_when_opened_ - offset_ : 0;
        const uint64_t most = std::min<uint64_t>(rest, longest_line_);
        line.reserve(line.size() + left + static_cast<size_t>(most) + 1);
        room_made = true;
      }
      line.append(start, left);
      pos_ = block_.size();
      continue;
    }
    size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
    CheckLength(head, line.size() - before + length);
    line.append(start, length);
    pos_ += length + 1;
    if (end_byte == '\r' && Peek() == '\n') Skip();
    return true;
  }
  return true;  // a last line without a line end
}

bool TextReader::NextLineBytes(std::string_view& line) {
  if (!Fill()) return false;
  const char end_byte = line_ends_ == LineEnds::kLf ? '\n' : '\r';
  const char* start = block_.data() + pos_;
  size_t left = block_.size() - pos_;
  const void* found = std::memchr(start, end_byte, left);  // NOLINT(bugprone-not-null-terminated-result)
  // A line whose end, and the byte after it, lie in the block is handed out where it stands.
  if (found != nullptr && static_cast<const char*>(found) + 1 < start + left) {
    size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
    CheckLength(std::string_view(start, length), length);
    spill_handed_out_ = false;
    NoteLineStart();
    line = std::string_view(start, length);
    pos_ += length + 1;
    if (end_byte == '\r' && block_[pos_] == '\n') ++pos_;
    return true;
  }
  // The line before, handed out from here, is no longer looked at.
  ReleaseIfLarge(spill_);
  spill_.clear();
  ReadLineBytes(spill_);
  spill_handed_out_ = true;
  line = spill_;
  return true;
}

bool TextReader::PassOverLine(std::string_view& short_line,
                              const std::function<void(std::string_view)>& look) {
  short_line = {};
  if (!Fill()) return false;
  const char end_byte = line_ends_ == LineEnds::kLf ? '\n' : '\r';
  {
    const char* start = block_.data() + pos_;
    const size_t left = block_.size() - pos_;
    const void* found = std::memchr(start, end_byte, left);  // NOLINT(bugprone-not-null-terminated-result)
    if (found != nullptr && static_cast<const char*>(found) + 1 < start + left)
      return NextLineBytes(short_line);
  }
  // A short line that runs over the end of the block is still given whole (an end line may).
  constexpr size_t kShortLine = 4096;
  spill_handed_out_ = false;
  NoteLineStart();
  ReleaseIfLarge(spill_);
  spill_.clear();
  uint64_t length = 0;
  while (Fill()) {
    const char* start = block_.data() + pos_;
    const size_t left = block_.size() - pos_;
    const void* found = std::memchr(start, end_byte, left);  // NOLINT(bugprone-not-null-terminated-result)
    const size_t part =
        found == nullptr ? left : static_cast<size_t>(static_cast<const char*>(found) - start);
    length += part;
    if (length <= kShortLine) spill_.append(start, part);
    CheckLength(spill_, static_cast<size_t>(length));
    if (look) look(std::string_view(start, part));
    pos_ += part;
    if (found == nullptr) continue;
    ++pos_;
    if (end_byte == '\r' && Peek() == '\n') Skip();
    break;
  }
  // A last line without a line end ends at the end of the file.
  if (length <= kShortLine) short_line = spill_;
  return true;
}

bool TextReader::NextLineStartingWith(char first, std::string_view& line, bool* long_line) {
  const char end_byte = line_ends_ == LineEnds::kLf ? '\n' : '\r';
  while (Fill()) {
    const char* start = block_.data() + pos_;
    const size_t left = block_.size() - pos_;
    if (*start == first) {
      if (long_line != nullptr) {
        // A line that does not stand whole in the block is left for the caller to pass over or read.
        const void* end = std::memchr(start, end_byte, left);  // NOLINT(bugprone-not-null-terminated-result)
        *long_line = end == nullptr || static_cast<const char*>(end) + 1 >= start + left;
        if (*long_line) {
          line = {};
          return true;
        }
      }
      return NextLineBytes(line);
    }
    // A line passed over is left where it stands when its end, and the byte after it, lie in the block.
    // An empty line (one stands between records) is its end; a long one is looked at a block at a time.
    const char* found =
        *start == end_byte ? start : static_cast<const char*>(std::memchr(start, end_byte, left));  // NOLINT
    if (found == nullptr || found + 1 >= start + left) {
      PassOverLine(line);
      continue;
    }
    CheckLength(std::string_view(start, static_cast<size_t>(found - start)),
                static_cast<size_t>(found - start));
    pos_ += static_cast<size_t>(found - start) + 1;
    if (end_byte == '\r' && block_[pos_] == '\n') ++pos_;
  }
  return false;
}

double TextReader::ReadNumber() {
  const bool lf_ends = line_ends_ == LineEnds::kLf;
  // A line end is CR LF, CR alone or (in LF files) LF; a lone LF elsewhere is an ordinary character.
  auto is_line_end = [lf_ends](int c) { return c == '\r' || (lf_ends && c == '\n'); };
  auto is_delimiter = [&](int c) { return c == ' ' || c == ',' || is_line_end(c); };
  // Usually the number is a plain decimal, and it, the spaces after it and its delimiter, with the
  // byte after that (an LF may follow a CR), lie in the block: they are read where they stand, in one
  // pass and without a call.
  const char* const limit = block_.data() + block_.size();
  const char* start = block_.data() + pos_;
  // Spaces and line ends before the number, also a lone LF (the number reader would ignore it).
  while (start < limit && (*start == ' ' || *start == '\r' || *start == '\n')) ++start;
  double value = 0;
  if (const char* end = ReadPlainNumber(start, limit, value);
      end != nullptr && end < limit && is_delimiter(*end)) {
    const char* next = end;
    while (next < limit && *next == ' ') ++next;
    if (limit - next > 1) {
      if (*next == ',' || is_line_end(*next)) next += *next == '\r' && next[1] == '\n' ? 2 : 1;
      pos_ = static_cast<size_t>(next - block_.data());
      return value;
    }
  }
  // Anything else, from the same place; out of line, so that its frame does not weigh on the common
  // case above.
  auto other = [&]() __attribute__((noinline)) {
    auto skip_line_end = [&]() {
      int c = Peek();
      Skip();
      if (c == '\r' && Peek() == '\n') Skip();
    };
    // A lone LF before the number is passed over as well: the number reader would ignore it anyway.
    for (int c = Peek(); c == ' ' || c == '\n' || is_line_end(c); c = Peek()) {
      if (c == ' ' || c == '\n') {
        Skip();
      } else {
        skip_line_end();
      }
    }
    double number = 0;
    // The text up to the delimiter goes to ValNumber: where it stands when it lies in the block,
    // gathered byte by byte when it runs over the block's end.
    size_t end = pos_;
    while (end < block_.size() && !is_delimiter(static_cast<unsigned char>(block_[end]))) ++end;
    if (end < block_.size()) {
      number = ValNumber(std::string_view(block_.data() + pos_, end - pos_));
      pos_ = end;
    } else {
      std::string token;
      for (int c = Peek(); c != -1 && !is_delimiter(c); c = Peek()) {
        token.push_back(static_cast<char>(c));
        Skip();
      }
      number = ValNumber(std::string_view(token));
    }
    while (Peek() == ' ') Skip();
    int c = Peek();
    if (c == ',') {
      Skip();
    } else if (is_line_end(c)) {
      skip_line_end();
    }
    return number;
  };
  return other();
}

bool TextReader::AtEnd() { return !Fill(); }

void TextReader::AdoptBlock(Block block) {
  // Only before the first read: what the block holds is no part of this file.
  if (block_.capacity != 0 || !block.bytes) return;
  block_ = std::move(block);
  block_.count = 0;
  pos_ = 0;
}

TextReader::Block TextReader::ReleaseBlock() {
  Block block = std::move(block_);
  block_ = Block();
  pos_ = 0;
  return block;
}

bool TextReader::HasNoCarriageReturn(const std::string& path) {
  const DrawingFile file(path);
  return HasNoCarriageReturn(file);
}

bool TextReader::HasNoCarriageReturn(const DrawingFile& drawing) {
  // Nearly every drawing has a CR in its first line: a small first look, on the stack, finds it; the
  // rest of a file without one is looked at in larger blocks.
  std::array<char, 4096> first{};
  ssize_t count = ReadFullAt(drawing.fd(), first.data(), first.size(), 0);
  bool found = count > 0 && std::memchr(first.data(), '\r', static_cast<size_t>(count)) != nullptr;
  if (!found && count == static_cast<ssize_t>(first.size())) {
    constexpr size_t kLookBlock = size_t{64} << 10;
    std::unique_ptr<char[]> block(new char[kLookBlock]);
    uint64_t offset = first.size();
    while (!found && (count = ReadFullAt(drawing.fd(), block.get(), kLookBlock, offset)) > 0) {
      found = std::memchr(block.get(), '\r', static_cast<size_t>(count)) != nullptr;
      offset += static_cast<uint64_t>(count);
    }
  }
  if (count < 0) FailWithPath("ファイルを読めません: ", drawing.path());
  return !found;
}

bool TextReader::Fill() {
  if (pos_ < block_.size()) return true;
  if (fd_ < 0) return false;
  if (block_.capacity == 0) {
    size_t wanted = kBlockSize;
    if (size_when_opened_ < kBlockSize) {
      wanted = std::max<size_t>(static_cast<size_t>(size_when_opened_) + 1, 4096);
    }
    block_.bytes.reset(new char[wanted]);
    block_.capacity = wanted;
  }
  pos_ = 0;
  block_.count = 0;
  const ssize_t count = ReadFullAt(fd_, block_.bytes.get(), block_.capacity, offset_);
  if (count < 0) FailWithPath("ファイルを読めません: ", path_);
  block_.count = static_cast<size_t>(count);
  offset_ += static_cast<uint64_t>(count);
  return count > 0;
}

// A buffer that held one very long line gives its memory back rather than keep it for short ones.
void TextReader::ReleaseIfLarge(std::string& buffer) {
  if (buffer.capacity() > (size_t{4} << 20)) std::string().swap(buffer);
}

int TextReader::PeekAfterFill() { return Fill() ? static_cast<unsigned char>(block_[pos_]) : -1; }

}  // namespace tavlo
