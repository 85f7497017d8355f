// A spool of the conversion's own: bytes kept from one pass for a later one, in memory while they are
// few and in a work file of their own beyond that, read back in order from any point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "textio/byte_budget.h"

namespace tavlo {

// A spool's memory, handed on by a spool done with it to the next one of the same size: its pages are
// the process's already, which a spool made for every usage cycle would otherwise take anew.
struct SpoolMemory {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// What it keeps is the conversion's business alone: nothing outside reads it, so its file is removed
// when the spool is dropped (it never stays among the work files a run leaves), and its bytes are
// spent from an allowance of their own, never from the work files' ceiling. A spool that cannot keep
// more (the allowance spent, its file refused or unwritable) says so and keeps nothing more; its user
// then goes on the plain way. It never fails the conversion.
class SpoolFile {
 public:
  static constexpr size_t kReadBlock = size_t{1} << 20;
  // `path` is where its file goes once more than `memory_bytes` are kept; `reused` is taken when it
  // is of that size.
  SpoolFile(std::string path, ByteBudget& allowance, size_t memory_bytes = size_t{4} << 20,
            SpoolMemory reused = {});
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Keeps the bytes after those kept before; false, keeping nothing more from now on, when it cannot.
  bool Append(const void* bytes, size_t size) {
    if (size <= memory_bytes_ - memory_used_ && memory_) {
      std::memcpy(memory_.get() + memory_used_, bytes, size);
      memory_used_ += size;
      return true;
    }
    return AppendBeyondMemory(bytes, size);
  }
  template <typename T>
  bool AppendValue(const T& value) {
    return Append(&value, sizeof value);
  }
  bool failed() const { return failed_; }
  // The bytes kept so far.
  uint64_t size() const { return file_bytes_ + memory_used_; }
  // What memory holds, moved to the file; false when the file cannot take it.
  bool MoveToFile() { return memory_used_ == 0 || Spill(); }
  // Its memory, for another spool; it keeps nothing more, and holds only what its file holds.
  SpoolMemory ReleaseMemory();

  // Reads the kept bytes in order from an offset, a block at a time.
  class Reader {
   public:
    // `block_bytes`: how much a read from the file takes at once, for a reader that reads on in order;
    // one that takes a record here and there reads little more than the record.
    Reader(const SpoolFile& spool, uint64_t offset, size_t block_bytes = kReadBlock);
    // The next `size` bytes, valid until the next call; false when fewer than that are left.
    bool Next(size_t size, const char*& bytes) {
      // Nearly every read lies in memory or inside the block read last, and is taken where it stands
      // (bytes once kept never change, so the block stays good as the spool grows).
      const SpoolFile& spool = spool_;
      if (offset_ >= spool.file_bytes_ && size <= spool.memory_used_ &&
          offset_ - spool.file_bytes_ <= spool.memory_used_ - size) {
        bytes = spool.memory_.get() + (offset_ - spool.file_bytes_);
        offset_ += size;
        return true;
      }
      if (offset_ >= block_offset_ && size <= block_size_ && offset_ - block_offset_ <= block_size_ - size) {
        bytes = block_.get() + (offset_ - block_offset_);
        offset_ += size;
        return true;
      }
      return NextFromFile(size, bytes);
    }
    template <typename T>
    bool NextValue(T& value);
    // The next item whose first `head` bytes tell its whole size, `size_of(first bytes)` (at least
    // `head`): taken in one step where it stands, as nearly every item does. False when fewer bytes
    // than that are left.
    template <typename SizeOf>
    bool NextItem(size_t head, const SizeOf& size_of, const char*& bytes) {
      const char* at = nullptr;
      const size_t standing = StandingBytes(at);
      if (head <= standing) {
        const size_t size = size_of(at);
        if (size <= standing) {
          bytes = at;
          offset_ += size;
          return true;
        }
      }
      const uint64_t start = offset_;
      if (!Next(head, at)) return false;
      const size_t size = size_of(at);
      offset_ = start;
      return Next(size, bytes);
    }
    uint64_t offset() const { return offset_; }
    // Reads on from another offset; the block read last is kept, for an offset inside it.
    void Seek(uint64_t offset) { offset_ = offset; }

   private:
    bool NextFromFile(size_t size, const char*& bytes);
    // How many bytes from the offset on stand together in memory or in the block read last, and where.
    size_t StandingBytes(const char*& at) const {
      const SpoolFile& spool = spool_;
      if (offset_ >= spool.file_bytes_ && offset_ - spool.file_bytes_ < spool.memory_used_) {
        at = spool.memory_.get() + (offset_ - spool.file_bytes_);
        return spool.memory_used_ - (offset_ - spool.file_bytes_);
      }
      if (offset_ >= block_offset_ && offset_ - block_offset_ < block_size_) {
        at = block_.get() + (offset_ - block_offset_);
        return block_size_ - (offset_ - block_offset_);
      }
      return 0;
    }

    const SpoolFile& spool_;
    uint64_t offset_;
    size_t block_bytes_;
    // The block read last; its buffer is filled by every read, so it is never zero-filled.
    std::unique_ptr<char[]> block_;
    size_t block_size_ = 0;
    size_t block_room_ = 0;
    uint64_t block_offset_ = 0;
  };

 private:
  bool AppendBeyondMemory(const void* bytes, size_t size);
  bool Spill();
  void Read(void* into, size_t size, uint64_t offset) const;

  std::string path_;
  ByteBudget& allowance_;
  size_t memory_bytes_;
  int fd_ = -1;
  bool failed_ = false;
  uint64_t file_bytes_ = 0;  // the bytes in the file, the first ones
  // The bytes after them; made when the first bytes come, and never zero-filled.
  std::unique_ptr<char[]> memory_;
  size_t memory_used_ = 0;
};

template <typename T>
bool SpoolFile::Reader::NextValue(T& value) {
  const char* bytes = nullptr;
  if (!Next(sizeof value, bytes)) return false;
  std::memcpy(&value, bytes, sizeof value);
  return true;
}

}  // namespace tavlo
