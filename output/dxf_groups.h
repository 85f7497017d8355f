// DXF group pairs rendered as the layer template renders them (codes and numbers Print-style, texts as
// they stand, lines ending in CR LF), and the work files that hold the sections of a DXF file while it
// is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "textio/print_writer.h"
#include "textio/sjis_text.h"

namespace tavlo::dxf {

// A group code line followed by its value line, appended to `out`.
void Int(std::string& out, int code, int64_t value);
void Real(std::string& out, int code, double value);
void Text(std::string& out, int code, SjisView text);
// A value that is ASCII, or Shift-JIS bytes already encoded.
void Bytes(std::string& out, int code, std::string_view bytes);
// A handle, written as DXF writes handles: upper-case hexadecimal digits.
void Handle(std::string& out, int code, uint64_t handle);

// One section of a DXF file, or a store of the writer's own, kept in a work file: appended to through
// a large buffer, cut back to an earlier size, read back and copied into the finished file.
class WorkFile {
 public:
  // Creates the file empty (an existing one is replaced).
  explicit WorkFile(std::string path);
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // What is appended goes here; Settle() then writes the buffer out once it is large.
  std::string& out() { return buffer_; }
  void Settle() {
    if (buffer_.size() >= kFlushSize) Flush();
  }
  uint64_t size() const { return flushed_ + buffer_.size(); }
  // Forgets everything after the first `size` bytes.
  void CutBack(uint64_t size);
  // `length` bytes from `offset`, in place of what `into` held.
  void ReadAt(uint64_t offset, size_t length, std::string& into);
  // Bytes [from, to) appended to the finished file.
  void CopyTo(PrintWriter& out, uint64_t from, uint64_t to);
  // Every byte appended, cut back or not, for the work-file ceiling.
  uint64_t bytes_written() const { return written_ + buffer_.size(); }

 private:
  static constexpr size_t kFlushSize = size_t{1} << 20;
  void Flush();

  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t flushed_ = 0;
  uint64_t written_ = 0;
};

}  // namespace tavlo::dxf
