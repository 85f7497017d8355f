// The work folder's checks, its lock and its clean-up, all made on descriptors of the folder itself so
// that a link planted as MEMO, PFG, the lock file or a work file leads nowhere.
#include "platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tavlo {
namespace {

constexpr const char* kLockName = "TAVLO.LCK";

// A folder path without its closing "/": with one, the last component would be followed even as a
// link.
std::string WithoutClosingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder.empty() ? "." : folder;
}

// The folder itself, never a link in its place; -1 otherwise.
int OpenFolder(const std::string& folder) {
  return open(WithoutClosingSlash(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenSubfolder(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// False when something other than a regular file stands as `name` in the folder.
bool RegularOrAbsent(int folder, const char* name) {
  struct stat info {};
  if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

// Deletes the regular files of the folder whose names match one of the patterns, those of the first
// pattern first, from one listing of the folder; links and subfolders stay.
int DeleteMatchingIn(int folder, std::initializer_list<const char*> patterns) {
  int listing = dup(folder);
  if (listing < 0) return 0;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return 0;
  }
  // The copy shares the folder's reading position with the descriptor: an earlier listing left it at
  // the end.
  rewinddir(dir);
  std::vector<std::vector<std::string>> matches(patterns.size());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    size_t k = 0;
    for (const char* pattern : patterns) {
      if (WildcardMatches(pattern, name)) {
        matches[k].push_back(std::move(name));
        break;
      }
      ++k;
    }
  }
  closedir(dir);
  int deleted = 0;
  for (const std::vector<std::string>& names : matches) {
    for (const std::string& name : names) {
      struct stat info {};
      if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
      if (unlinkat(folder, name.c_str(), 0) == 0) ++deleted;
    }
  }
  return deleted;
}

}  // namespace

void CreateWorkFolders(const std::string& memo_folder) {
  (void)mkdir(WithoutClosingSlash(memo_folder).c_str(), 0777);
  int memo = OpenFolder(memo_folder);
  if (memo < 0) return;
  (void)mkdirat(memo, "PFG", 0777);
  close(memo);
}

std::string UnsoundWorkFolder(const std::string& memo_folder) {
  struct stat info {};
  const std::string memo = WithoutClosingSlash(memo_folder);
  if (lstat(memo.c_str(), &info) != 0) return {};  // not there: taking the lock says so
  if (!S_ISDIR(info.st_mode)) return memo_folder;
  if (lstat((memo + "/PFG").c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return memo + "/PFG/";
  return {};
}

WorkFolderLock::WorkFolderLock(const std::string& memo_folder)
    : path_(WithoutClosingSlash(memo_folder) + "/" + kLockName) {
  int folder = OpenFolder(memo_folder);
  if (folder < 0) return;
  if (!RegularOrAbsent(folder, kLockName)) {
    state_ = State::kRefused;
  } else {
    // Read-only is enough for the lock, so a lock file that another user created serves as well.
    fd_ = openat(folder, kLockName, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat info {};
    if (fd_ < 0) {
      state_ = errno == ELOOP || errno == EISDIR ? State::kRefused : State::kFailed;
    } else if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      state_ = State::kRefused;
    } else if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      state_ = State::kHeld;
    } else {
      state_ = errno == EWOULDBLOCK ? State::kBusy : State::kFailed;
    }
    if (state_ != State::kHeld && fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  close(folder);
}

WorkFolderLock::~WorkFolderLock() {
  if (fd_ >= 0) close(fd_);
}

int DeleteWorkFiles(const std::string& memo_folder) {
  int memo = OpenFolder(memo_folder);
  if (memo < 0) return 0;
  int deleted = DeleteMatchingIn(memo, {"*.san", "*.dat"});
  int figures = OpenSubfolder(memo, "PFG");
  if (figures >= 0) {
    deleted += DeleteMatchingIn(figures, {"*."});
    close(figures);
  }
  close(memo);
  return deleted;
}

}  // namespace tavlo
