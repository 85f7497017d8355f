// DXF group pairs rendered Print-style, and the work files that hold a DXF file's sections while it is
// written: a large buffer in front of a plain file descriptor, so that cutting back and reading back
// need no second buffer to be kept in step.
#include "output/dxf_groups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo::dxf {

namespace {

void Code(std::string& out, int code) {
  char line[kPrintIntegerRoom + 2];
  char* end = PutPrintInteger(line, code);
  *end++ = '\r';
  *end++ = '\n';
  out.append(line, static_cast<size_t>(end - line));
}

[[noreturn]] void FailWorkFile(std::string_view message, const std::string& path) {
  Fail(std::string(message) + path);
}

}  // namespace

void Int(std::string& out, int code, int64_t value) {
  Code(out, code);
  char line[kPrintIntegerRoom + 2];
  char* end = PutPrintInteger(line, value);
  *end++ = '\r';
  *end++ = '\n';
  out.append(line, static_cast<size_t>(end - line));
}

void Real(std::string& out, int code, double value) {
  Code(out, code);
  AppendPrintDouble(out, value);
  out += "\r\n";
}

void Text(std::string& out, int code, SjisView text) {
  Code(out, code);
  AppendEncoded(out, text);
  out += "\r\n";
}

void Bytes(std::string& out, int code, std::string_view bytes) {
  Code(out, code);
  out.append(bytes);
  out += "\r\n";
}

void Handle(std::string& out, int code, uint64_t handle) {
  Code(out, code);
  char digits[17];
  char* end = std::to_chars(digits, digits + sizeof digits, handle, 16).ptr;
  for (char* c = digits; c != end; ++c) {
    if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
  }
  out.append(digits, static_cast<size_t>(end - digits));
  out += "\r\n";
}

WorkFile::WorkFile(std::string path) : path_(std::move(path)) {
  // A new file in place of an earlier drawing's; the descriptor reads back what it wrote.
  (void)unlink(path_.c_str());
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) FailWorkFile(messages::kWorkFileNotCreated, path_);
  buffer_.reserve(kFlushSize + (kFlushSize >> 2));
}

WorkFile::~WorkFile() {
  if (fd_ >= 0) close(fd_);
}

void WorkFile::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = pwrite(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(flushed_ + done));
    if (n <= 0) FailWorkFile(messages::kWorkFileNotWritten, path_);
    done += static_cast<size_t>(n);
  }
  flushed_ += buffer_.size();
  written_ += buffer_.size();
  buffer_.clear();
}

void WorkFile::CutBack(uint64_t size) {
  if (size >= flushed_) {
    buffer_.resize(std::min<size_t>(buffer_.size(), static_cast<size_t>(size - flushed_)));
    return;
  }
  written_ += buffer_.size();
  buffer_.clear();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) FailWorkFile(messages::kWorkFileNotWritten, path_);
  flushed_ = size;
}

void WorkFile::ReadAt(uint64_t offset, size_t length, std::string& into) {
  into.clear();
  if (offset >= flushed_) {
    into.assign(buffer_, static_cast<size_t>(offset - flushed_), length);
    return;
  }
  if (offset + length > flushed_) Flush();
  into.resize(length);
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd_, into.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n <= 0) FailWorkFile(messages::kWorkFileNotWritten, path_);
    done += static_cast<size_t>(n);
  }
}

void WorkFile::CopyTo(PrintWriter& out, uint64_t from, uint64_t to) {
  if (to > flushed_ && from < flushed_) Flush();
  if (from >= flushed_) {
    out.PrintLines(std::string_view(buffer_).substr(static_cast<size_t>(from - flushed_),
                                                    static_cast<size_t>(to - from)));
    return;
  }
  std::string chunk;
  for (uint64_t at = from; at < to;) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(to - at, kFlushSize));
    ReadAt(at, length, chunk);
    out.PrintLines(chunk);
    at += length;
  }
}

}  // namespace tavlo::dxf
