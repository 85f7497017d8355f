// DXF group pairs as DXF files lay them out: each group code right-aligned in three columns on its
// line, each value on the next, numbers with the digits of their Print-style rendering. And the work
// files that hold a DXF file's sections while it is written: a large buffer in front of a plain file
// descriptor, so that cutting back and reading back need no second buffer to be kept in step.
#include "output/dxf_groups.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "output/dxf_strings.h"
#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo::dxf {

namespace {

[[noreturn]] void FailWorkFile(std::string_view message, const std::string& path) {
  Fail(std::string(message) + path);
}

// One pair through Pairs, appended to `out` at once.
template <typename Put>
void OnePair(std::string& out, const Put& put) {
  Pairs pairs(out);
  put(pairs);
  pairs.Flush();
}

}  // namespace

char* layout::GeneralNumber(char* p, double value) {
  std::string general;
  AppendPrintDouble(general, value);
  // Without Print's sign position blank and its blank at the end.
  const size_t first = general[0] == ' ' ? 1 : 0;
  const size_t length = general.size() - first - 1;
  return std::copy_n(general.data() + first, length, p);
}

void Int(std::string& out, int code, int64_t value) {
  OnePair(out, [&](Pairs& p) { p.Int(code, value); });
}
void Real(std::string& out, int code, double value) {
  OnePair(out, [&](Pairs& p) { p.Real(code, value); });
}
void Point(std::string& out, int code, double x, double y) {
  OnePair(out, [&](Pairs& p) { p.Point(code, x, y); });
}
void Text(std::string& out, int code, SjisView text) {
  OnePair(out, [&](Pairs& p) { p.Text(code, text); });
}
void Bytes(std::string& out, int code, std::string_view bytes) {
  OnePair(out, [&](Pairs& p) { p.Bytes(code, bytes); });
}
void Handle(std::string& out, int code, uint64_t handle) {
  OnePair(out, [&](Pairs& p) { p.Handle(code, handle); });
}

std::string Pair(int code, std::string_view value) {
  std::string pair;
  Bytes(pair, code, value);
  return pair;
}

std::string Pair(int code, int64_t value) {
  std::string pair;
  Int(pair, code, value);
  return pair;
}

void Pairs::Lines(std::string_view lines) {
  if (lines.size() > kRoom) {
    Flush();
    out_.append(lines);
    return;
  }
  Room();
  std::memcpy(p_, lines.data(), lines.size());
  p_ += lines.size();
}

void Pairs::Bytes(int code, std::string_view bytes) {
  Room();
  p_ = layout::Code(p_, code);
  if (bytes.size() <= kRoom / 2) {
    std::memcpy(p_, bytes.data(), bytes.size());
    p_ = layout::End(p_ + bytes.size());
    return;
  }
  Flush();
  // A long value goes to the file a piece at a time, so that the buffer never holds it whole.
  for (; bytes.size() > kPiece; bytes.remove_prefix(kPiece)) {
    out_.append(bytes.substr(0, kPiece));
    if (file_ != nullptr) file_->Settle();
  }
  out_.append(bytes);
  out_ += "\r\n";
}

void Pairs::Text(int code, SjisView text) {
  Room();
  p_ = layout::Code(p_, code);
  Flush();
  if (IsPlainValue(text)) {
    AppendEncoded(out_, text);
  } else {
    bool cut = false;
    AppendEncoded(out_, Value(text, cut));
    cut_ = cut_ || cut;
  }
  out_ += "\r\n";
}

void Pairs::Flush() {
  out_.append(buffer_, static_cast<size_t>(p_ - buffer_));
  p_ = buffer_;
  if (file_ != nullptr) file_->Settle();
}

WorkFile::WorkFile(std::string path, ByteBudget& budget) : path_(std::move(path)), budget_(budget) {
  // A new file in place of an earlier drawing's, as every work file; its descriptor reads back what it
  // wrote.
  const OpenedFile file = CreateWorkFile(path_, true);
  if (file.refused) FailWorkFile(messages::kWorkFileNotRegular, path_);
  if (file.fd < 0) FailWorkFile(messages::kWorkFileNotCreated, path_);
  fd_ = file.fd;
  buffer_.reserve(kFlushSize + (kFlushSize >> 2));
}

WorkFile::~WorkFile() {
  if (fd_ >= 0) close(fd_);
}

void WorkFile::Remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  (void)unlink(path_.c_str());
  buffer_ = std::string();
}

void WorkFile::Flush() {
  budget_.Charge(static_cast<int64_t>(buffer_.size()));
  if (!WriteAllAt(fd_, buffer_, flushed_)) FailWorkFile(messages::kWorkFileNotWritten, path_);
  flushed_ += buffer_.size();
  buffer_.clear();
}

void WorkFile::CutBack(uint64_t size) {
  if (size >= flushed_) {
    buffer_.resize(std::min<size_t>(buffer_.size(), static_cast<size_t>(size - flushed_)));
    return;
  }
  buffer_.clear();
  int cut = ftruncate(fd_, static_cast<off_t>(size));
  while (cut != 0 && errno == EINTR) cut = ftruncate(fd_, static_cast<off_t>(size));
  if (cut != 0) FailWorkFile(messages::kWorkFileNotWritten, path_);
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
  if (to > flushed_) Flush();
  out.PrintFileRange(fd_, from, to - from);
}

}  // namespace tavlo::dxf
