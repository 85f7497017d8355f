// The drawing opened once, and the look at its size and modification time that tells whether it was
// written to since.
#include "textio/drawing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {

DrawingFile::DrawingFile(std::string path) : path_(std::move(path)) {
  const OpenedFile opened = OpenRegularForReading(path_, true);
  struct stat info {};
  if (opened.fd < 0 || fstat(opened.fd, &info) != 0) {
    if (opened.fd >= 0) close(opened.fd);
    FailWithPath(messages::kCannotOpenFile, path_);
  }
  fd_ = opened.fd;
  size_ = opened.size;
  modified_ = info.st_mtim;
}

DrawingFile::~DrawingFile() { close(fd_); }

void DrawingFile::ReadAt(uint64_t offset, char* into, size_t count) const {
  if (ReadFullAt(fd_, into, count, offset) != static_cast<ssize_t>(count)) {
    FailWithPath(messages::kCannotReadFile, path_);
  }
}

void DrawingFile::CheckUnchanged() const {
  struct stat info {};
  // A descriptor that can no longer be looked at reads no more either.
  const bool same = fstat(fd_, &info) == 0 && info.st_size >= 0 &&
                    static_cast<uint64_t>(info.st_size) == size_ && info.st_mtim.tv_sec == modified_.tv_sec &&
                    info.st_mtim.tv_nsec == modified_.tv_nsec;
  if (!same) FailWithPath(messages::kDrawingChanged, path_);
}

}  // namespace tavlo
