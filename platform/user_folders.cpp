// The user's home and cache folders from the environment, private folders for one run, and the test
// whether work files can be written in a folder.
#include "platform/user_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tavlo {
namespace {

std::string WithoutClosingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && tmp[0] == '/') ? WithoutClosingSlash(tmp) : "/tmp";
}

constexpr size_t kUniqueLength = 6;  // mkdtemp's XXXXXX
constexpr int kAttempts = 100;

bool IsPrivateFolderName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a batch holds the work folder inside (an earlier version of the program held only that).
bool WorkFolderHeld(int folder) {
  const int lock = openat(folder, "MEMO/TAVLO.LCK", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (lock < 0) return false;
  const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(lock);
  return held;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutClosingSlash(home);
  if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
    if (account->pw_dir[0] == '/') return WithoutClosingSlash(account->pw_dir);
  }
  return "/";
}

std::string CacheFolder() {
  // A relative path in the variable is not valid and is passed over, as the desktop does.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return WithoutClosingSlash(cache);
  std::string home = HomeFolder();
  return (home == "/" ? "" : home) + "/.cache";
}

void CreateFoldersQuietly(const std::string& path) {
  std::string step;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start + 1);
    if (slash == std::string::npos) slash = path.size();
    step = path.substr(0, slash);
    (void)mkdir(step.c_str(), 0700);
    start = slash;
  }
}

bool IsWritableFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

PrivateFolder::~PrivateFolder() {
  // Removed while still held, so that no sweep meets it half removed and unheld.
  if (!path_.empty() && !keep_) RemoveFolderTree(path_);
  if (fd_ >= 0) close(fd_);
}

bool PrivateFolder::Make(const std::string& prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string folder = TemporaryFolder() + "/" + prefix + std::string(kUniqueLength, 'X');
    if (mkdtemp(folder.data()) == nullptr) return false;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // a sweep of another run took it before it was held
    // A fresh folder that someone else holds is a sweep's, about to be removed. Where the file system
    // has no locks the folder goes unheld, and no sweep can take it either.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      close(fd);
      continue;
    }
    struct stat opened {
    }, named{};
    if (fstat(fd, &opened) != 0 || lstat(folder.c_str(), &named) != 0 || !SameFile(opened, named)) {
      close(fd);
      continue;
    }
    path_ = folder + "/";
    fd_ = fd;
    return true;
  }
  return false;
}

int RemoveDeadPrivateFolders(const std::string& prefix) {
  const std::string tmp = TemporaryFolder();
  DIR* dir = opendir(tmp.c_str());
  if (dir == nullptr) return 0;
  const int dir_fd = dirfd(dir);
  std::vector<std::string> dead;
  std::vector<int> held;
  while (dirent* entry = readdir(dir)) {
    if (!IsPrivateFolderName(entry->d_name, prefix)) continue;
    struct stat named {};
    if (fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
        named.st_uid != geteuid()) {
      continue;
    }
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    // Only a lock taken shows that no run uses the folder any more; where none can be taken it stays.
    if (fstat(fd, &opened) == 0 && SameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        !WorkFolderHeld(fd)) {
      dead.push_back(tmp + "/" + entry->d_name);
      held.push_back(fd);
    } else {
      close(fd);
    }
  }
  closedir(dir);
  // Removed while held, as their runs would have removed them.
  for (const std::string& folder : dead) RemoveFolderTree(folder);
  for (int fd : held) close(fd);
  return static_cast<int>(dead.size());
}

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace tavlo
