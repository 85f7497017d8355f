// The drawing a conversion reads, opened once: every pass reads the one descriptor, so that a drawing
// saved anew under its name (as editors save, by a rename) cannot reach a conversion under way, and a
// drawing changed in place is noticed before its outputs are put in place.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tavlo {

class DrawingFile {
 public:
  // Opens a regular file (a link to one is followed); fails with a ConversionFailure naming the file
  // when it cannot be opened.
  explicit DrawingFile(std::string path);
  ~DrawingFile();
  DrawingFile(const DrawingFile&) = delete;
  DrawingFile& operator=(const DrawingFile&) = delete;

  // Read with pread only: readings of the one file do not move each other.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Its size when it was opened.
  uint64_t size() const { return size_; }
  // `count` bytes from `offset` into `into`; fails the conversion naming the file when they cannot all
  // be read.
  void ReadAt(uint64_t offset, char* into, size_t count) const;

  // Ends the conversion with "図面ファイルが変換中に変更されました: " + the path when the file's size or
  // modification time is no longer what it was when it was opened.
  void CheckUnchanged() const;

 private:
  std::string path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  timespec modified_{};
};

}  // namespace tavlo
