// The conversion's own spools: bytes appended in memory, spilled to a work file of their own in large
// blocks when memory holds no more, and read back from any offset.
#include "textio/spool_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/file_system.h"
#include "textio/conversion_failure.h"

namespace tavlo {

SpoolFile::SpoolFile(std::string path, ByteBudget& allowance, size_t memory_bytes, SpoolMemory reused)
    : path_(std::move(path)), allowance_(allowance), memory_bytes_(std::max<size_t>(memory_bytes, 1)) {
  if (reused.bytes && reused.size == memory_bytes_) memory_ = std::move(reused.bytes);
}

SpoolMemory SpoolFile::ReleaseMemory() {
  failed_ = true;
  memory_used_ = 0;
  return {std::move(memory_), memory_bytes_};
}

SpoolFile::~SpoolFile() {
  if (fd_ < 0) return;
  close(fd_);
  (void)unlink(path_.c_str());
}

bool SpoolFile::AppendBeyondMemory(const void* bytes, size_t size) {
  if (failed_) return false;
  if (!memory_) memory_.reset(new char[memory_bytes_]);
  const char* from = static_cast<const char*>(bytes);
  while (size > 0) {
    if (memory_used_ == memory_bytes_ && !Spill()) return false;
    const size_t part = std::min(size, memory_bytes_ - memory_used_);
    std::memcpy(memory_.get() + memory_used_, from, part);
    memory_used_ += part;
    from += part;
    size -= part;
  }
  return true;
}

bool SpoolFile::Spill() {
  if (fd_ < 0) {
    const OpenedFile created = CreateWorkFile(path_, true);
    if (created.fd < 0) {
      failed_ = true;
      return false;
    }
    fd_ = created.fd;
  }
  if (!allowance_.Spend(static_cast<int64_t>(memory_used_))) {
    failed_ = true;
    return false;
  }
  if (!WriteAllAt(fd_, std::string_view(memory_.get(), memory_used_), file_bytes_)) {
    failed_ = true;
    return false;
  }
  file_bytes_ += memory_used_;
  memory_used_ = 0;
  return true;
}

void SpoolFile::Read(void* into, size_t size, uint64_t offset) const {
  char* out = static_cast<char*>(into);
  while (size > 0 && offset < file_bytes_) {
    const size_t part = static_cast<size_t>(std::min<uint64_t>(size, file_bytes_ - offset));
    const ssize_t got = pread(fd_, out, part, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) FailWithPath("ファイルを読めません: ", path_);
    out += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  if (size > 0) std::memcpy(out, memory_.get() + (offset - file_bytes_), size);
}

SpoolFile::Reader::Reader(const SpoolFile& spool, uint64_t offset, size_t block_bytes)
    : spool_(spool), offset_(offset), block_bytes_(block_bytes) {}

bool SpoolFile::Reader::NextFromFile(size_t size, const char*& bytes) {
  // Next found the bytes neither in memory nor in the block: the block is read again from here.
  if (size > spool_.size() || offset_ > spool_.size() - size) return false;
  const size_t count =
      static_cast<size_t>(std::min<uint64_t>(std::max(block_bytes_, size), spool_.size() - offset_));
  if (count > block_room_) {
    block_.reset(new char[count]);
    block_room_ = count;
  }
  // Nothing of the old block stays good while it is filled again (a read can fail half way).
  block_size_ = 0;
  spool_.Read(block_.get(), count, offset_);
  block_size_ = count;
  block_offset_ = offset_;
  bytes = block_.get();
  offset_ += size;
  return true;
}

}  // namespace tavlo
