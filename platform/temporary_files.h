// Temporary files beside a file that is being replaced: the new content while it is written, and the
// old content kept until the replacement holds. Each is named path + ".tmp-" and six letters or digits
// and held under an advisory lock while in use, so that a later run removes only what a killed run
// left, never a file that a live run is still writing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavlo {

// A temporary file and the descriptor that holds its lock. Dropping it deletes the file, as Remove()
// does; Release() lets go of one that was renamed into place.
class HeldTemporary {
 public:
  HeldTemporary() = default;
  HeldTemporary(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~HeldTemporary() { Remove(); }
  HeldTemporary(HeldTemporary&& other) noexcept;
  HeldTemporary& operator=(HeldTemporary&& other) noexcept;
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  bool exists() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Open for reading and writing (a new temporary), or -1 when the file could not be held.
  int fd() const { return fd_; }

  // Deletes the file while it is still held, then lets it go.
  void Remove();
  // Lets the file go where it stands, for one that was renamed into place.
  void Release();

 private:
  std::string path_;
  int fd_ = -1;
};

// A new empty regular file beside `path`, with the permissions `mode`, open for writing and held.
// Without one (errno says why) the result does not exist.
HeldTemporary CreateHeldTemporary(const std::string& path, mode_t mode);

// The file at `path` kept under a temporary name as well: a second hard link to it, held when it is a
// regular file. Where the file system has no hard links (FAT) a regular file is copied instead. The
// result does not exist when neither works; errno says why.
HeldTemporary KeepUnderTemporaryName(const std::string& path);

// The temporary files of `path` that no live run holds (left by killed runs), each held now for the
// caller, who reads them and removes them: regular files only, never through a link.
std::vector<HeldTemporary> TakeDeadTemporaries(const std::string& path);

// Removes the temporary files of the files `names` in `folder` (ending in "/", or empty for the current
// folder) that no live run holds: regular files only, never through a link. One listing of the folder
// serves every name. Returns how many went.
int RemoveDeadTemporaries(const std::string& folder, const std::vector<std::string>& names);

}  // namespace tavlo
