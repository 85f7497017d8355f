// Output text files: item lists rendered Print-style, buffered in large blocks, and the replacing mode
// that keeps an old file intact until the new one is complete.
#include "textio/print_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {

namespace {

constexpr size_t kBufferSize = PrintWriter::kBufferBytes;
constexpr size_t kFirstBufferSize = size_t{4} << 10;
constexpr int64_t kZoneWidth = 14;
// The longest code Print-style: "-32768 ".
constexpr size_t kMaxCodeLength = 7;

[[noreturn]] void FailCreate(const std::string& path) { FailWithPath(messages::kCannotCreateFile, path); }
[[noreturn]] void FailWrite(const std::string& path) { FailWithPath(messages::kCannotWriteFile, path); }

// The permissions a file created by an ordinary open would get, so that the replacing mode does not
// leave the output readable by its owner only; an existing file keeps its own.
mode_t CreationMode(const std::string& path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PrintItem Int(int16_t value, Sep sep) { return {value, sep}; }
PrintItem Dbl(double value, Sep sep) { return {value, sep}; }
PrintItem Fix(Fixed value, Sep sep) { return {value, sep}; }
PrintItem Text(SjisText value, Sep sep) { return {std::move(value), sep}; }

PrintWriter::PrintWriter(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {
  int fd = -1;
  if (mode_ == Mode::kDirect) {
    OpenedFile work_file = CreateWorkFile(path_);
    if (work_file.refused) FailWithPath(messages::kWorkFileNotRegular, path_);
    fd = work_file.fd;
  } else {
    // The temporary stays held while it is written, so that a later run's sweep of what killed runs
    // left never takes it.
    // Written through a descriptor of its own, whose closing reports what the file system could not
    // store (a network file system says so only then).
    temporary_ = CreateHeldTemporary(path_, CreationMode(path_));
    if (temporary_.exists()) {
      fd = dup(temporary_.fd());
      if (fd < 0) temporary_.Remove();
    }
  }
  if (fd < 0) FailCreate(path_);
  fd_ = fd;
  // The buffer grows as the file does, up to a buffer's worth: most files are small, and a large
  // buffer made for each would be new memory every time.
  buffer_.reserve(kFirstBufferSize);
}

void PrintWriter::SetEncoding(FileEncoding encoding) {
  if (encoding == FileEncoding::kUtf8WithBom && encoding_ != encoding) Append("\xEF\xBB\xBF", 0);
  encoding_ = encoding;
}

PrintWriter::~PrintWriter() {
  if (fd_ >= 0) {
    // Only a conversion that ends early drops a work file's writer unfinished (every other is
    // finished, which reports a failing write): what was written so far stays in the work file, as
    // it would after an early end of the program, as well as it can.
    assert(mode_ != Mode::kDirect || buffer_.empty() || std::uncaught_exceptions() > 0);
    if (mode_ == Mode::kDirect && SpendBuffer()) (void)WriteAll(fd_, buffer_);
    close(fd_);
  }
  temporary_.Remove();
}

void PrintWriter::PrintItems(std::initializer_list<PrintItem> items) {
  for (const PrintItem& item : items) {
    if (const auto* text = std::get_if<SjisText>(&item.value)) {
      PrintText(*text);
    } else {
      if (fd_ < 0) FailWrite(path_);
      // Numbers are ASCII: one character per byte.
      const size_t before = buffer_.size();
      if (const auto* integer = std::get_if<int16_t>(&item.value)) {
        AppendPrintInteger(buffer_, *integer);
      } else if (const auto* number = std::get_if<double>(&item.value)) {
        AppendPrintDouble(buffer_, *number);
      } else {
        buffer_ += PrintFixed(std::get<Fixed>(item.value));
      }
      column_ += static_cast<int64_t>(buffer_.size() - before);
      if (buffer_.size() >= kBufferSize) Flush();
    }
    switch (item.sep) {
      case Sep::kSemicolon:
        break;
      case Sep::kComma: {
        int64_t next_zone = (column_ / kZoneWidth + 1) * kZoneWidth;
        Append(std::string(static_cast<size_t>(next_zone - column_), ' '), next_zone - column_);
        break;
      }
      case Sep::kEndOfLine:
        EndLine();
        break;
    }
  }
}

void PrintWriter::PrintLine(std::initializer_list<int16_t> values) {
  if (fd_ < 0) FailWrite(path_);
  // Put together here and appended in one piece (a long list in several): each append costs more
  // than writing a code does.
  char line[16 * kMaxCodeLength + 2];
  char* p = line;
  for (int16_t value : values) {
    if (p + kMaxCodeLength + 2 > line + sizeof line) {
      buffer_.append(line, static_cast<size_t>(p - line));
      p = line;
    }
    p = PutPrintInteger(p, value);
  }
  *p++ = '\r';
  *p++ = '\n';
  buffer_.append(line, static_cast<size_t>(p - line));
  column_ = 0;
  if (buffer_.size() >= kBufferSize) Flush();
}

void PrintWriter::PrintLine(std::initializer_list<double> values) {
  if (fd_ < 0) FailWrite(path_);
  for (double value : values) AppendPrintDouble(buffer_, value);
  buffer_ += "\r\n";
  column_ = 0;
  if (buffer_.size() >= kBufferSize) Flush();
}

void PrintWriter::PrintText(SjisView text) {
  if (fd_ < 0) FailWrite(path_);
  column_ += static_cast<int64_t>(text.size());
  // A long text goes out a piece at a time: the buffer holds a piece of it, never the whole.
  constexpr size_t kPiece = size_t{64} << 10;
  do {
    const SjisView piece = text.substr(0, kPiece);
    if (encoding_ == FileEncoding::kUtf8WithBom) {
      buffer_ += ToUtf8(piece);
    } else {
      AppendEncoded(buffer_, piece);
    }
    text.remove_prefix(piece.size());
    if (buffer_.size() >= kBufferSize) Flush();
  } while (!text.empty());
}

void PrintWriter::PrintBytes(std::string_view bytes) {
  if (encoding_ == FileEncoding::kUtf8WithBom) {
    PrintText(DecodeSjis(bytes));
    return;
  }
  // Counted as decoded characters, so that a print zone after raw bytes still lands where it should.
  int64_t characters = 0;
  for (size_t i = 0; i < bytes.size(); ++i, ++characters) {
    if (IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() &&
        IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      ++i;
    }
  }
  Append(bytes, characters);
}

void PrintWriter::PrintLines(std::string_view bytes) {
  Append(bytes, 0);
  column_ = 0;
}

void PrintWriter::PrintFileRange(int fd, uint64_t offset, uint64_t length) {
  if (fd_ < 0) FailWrite(path_);
  Flush();
  if (budget_ != nullptr) budget_->Charge(static_cast<int64_t>(length));
  const int out = fd_;
  auto in_offset = static_cast<off_t>(offset);
  uint64_t left = length;
  while (left > 0) {
    const ssize_t copied = copy_file_range(fd, &in_offset, out, nullptr, static_cast<size_t>(left), 0);
    if (copied > 0) {
      left -= static_cast<uint64_t>(copied);
      continue;
    }
    // A signal may stop the copy before it copied anything: it goes on.
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      FailWrite(path_);
    // Where the system cannot copy between these two files, the bytes are read and written here.
    std::string chunk(static_cast<size_t>(std::min<uint64_t>(left, kBufferSize)), '\0');
    const ssize_t got = pread(fd, chunk.data(), chunk.size(), in_offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) FailWrite(path_);
    in_offset += got;
    left -= static_cast<uint64_t>(got);
    if (!WriteAll(out, std::string_view(chunk.data(), static_cast<size_t>(got)))) FailWrite(path_);
  }
  column_ = 0;
}

void PrintWriter::EndLine() {
  Append("\r\n", 0);
  column_ = 0;
}

void PrintWriter::Finish() {
  if (fd_ < 0) {
    if (finished_) return;
    FailWrite(path_);
  }
  Flush();
  const int fd = std::exchange(fd_, -1);
  if (close(fd) != 0) {
    temporary_.Remove();
    FailWrite(path_);
  }
  finished_ = true;
}

void PrintWriter::Commit() {
  Finish();
  finished_ = false;
  if (mode_ != Mode::kReplacing) return;
  // Renamed while still held: a sweep must not find the temporary unheld before it is in place.
  if (std::rename(temporary_.path().c_str(), path_.c_str()) != 0) {
    temporary_.Remove();
    FailCreate(path_);
  }
  temporary_.Release();
}

void PrintWriter::Abandon() {
  if (fd_ >= 0) {
    if (mode_ == Mode::kDirect && SpendBuffer()) (void)WriteAll(fd_, buffer_);
    buffer_.clear();
    close(fd_);
    fd_ = -1;
  }
  finished_ = false;
  temporary_.Remove();
}

void PrintWriter::Flush() {
  if (buffer_.empty()) return;
  size_t size = buffer_.size();
  if (!SpendBuffer()) {
    buffer_.clear();  // so that closing the file does not write it either
    budget_->Exceeded();
  }
  const bool written = WriteAll(fd_, std::string_view(buffer_.data(), size));
  buffer_.clear();
  if (!written) FailWrite(path_);
}

bool PrintWriter::SpendBuffer() {
  return budget_ == nullptr || budget_->Spend(static_cast<int64_t>(buffer_.size()));
}

void PrintWriter::Append(std::string_view bytes, int64_t characters) {
  if (fd_ < 0) FailWrite(path_);
  column_ += characters;
  // A long piece goes out a buffer at a time: the buffer holds one buffer's worth, never the piece.
  while (buffer_.size() + bytes.size() >= kBufferSize) {
    const size_t room = kBufferSize > buffer_.size() ? kBufferSize - buffer_.size() : 0;
    buffer_.append(bytes.substr(0, room));
    bytes.remove_prefix(std::min(room, bytes.size()));
    Flush();
  }
  buffer_.append(bytes);
}

}  // namespace tavlo
