// Temporary files held under flock(2): created by mkstemp, kept as a second hard link (or a copy where
// the file system has none), and swept when nothing holds them any more.
#include "platform/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/file_system.h"

namespace tavlo {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr size_t kUniqueLength = 6;  // mkstemp's XXXXXX
constexpr int kAttempts = 100;

bool IsAsciiLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `name` is a temporary file of the file named `of`, as mkstemp names them.
bool IsTemporaryOf(std::string_view name, std::string_view of) {
  if (name.size() != of.size() + kTemporaryMark.size() + kUniqueLength) return false;
  if (name.substr(0, of.size()) != of || name.substr(of.size(), kTemporaryMark.size()) != kTemporaryMark) {
    return false;
  }
  for (char c : name.substr(of.size() + kTemporaryMark.size())) {
    if (!IsAsciiLetterOrDigit(c)) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NamesFile(const std::string& name, int fd) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(opened, named);
}

enum class Hold {
  kHeld,
  kLost,       // the name no longer names the file: a sweep took it before it was held
  kUnguarded,  // the name stands but cannot be held (no flock on this file system, or another holder)
};

// Takes the lock on a file just given `name`. A sweep of another run may take a fresh temporary in the
// moment before that; the name then names nothing or something else.
Hold HoldAt(int fd, const std::string& name, bool fresh) {
  bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // A fresh file that someone else holds is a sweep's, about to be removed.
  if (!locked && fresh && errno == EWOULDBLOCK) return Hold::kLost;
  if (!NamesFile(name, fd)) return Hold::kLost;
  return locked ? Hold::kHeld : Hold::kUnguarded;
}

std::string TemporaryPattern(const std::string& path) {
  return path + std::string(kTemporaryMark) + std::string(kUniqueLength, 'X');
}

// Replaces the pattern's closing X's with letters and digits as mkstemp would choose them; false when
// the system gives no random bytes.
bool FillWithRandomLetters(std::string& pattern) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, kUniqueLength> random{};
  if (getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
    return false;
  }
  for (size_t i = 0; i < kUniqueLength; ++i) {
    pattern[pattern.size() - kUniqueLength + i] = kLetters[random[i] % kLetters.size()];
  }
  return true;
}

bool NoHardLinks(int error) {
  return error == EPERM || error == EMLINK || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

HeldTemporary CopyUnderTemporaryName(const std::string& path) {
  int source = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return {};
  struct stat info {};
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(source);
    errno = EPERM;
    return {};
  }
  HeldTemporary copy = CreateHeldTemporary(path, info.st_mode & 07777);
  bool copied = copy.exists();
  std::array<char, 1 << 16> buffer{};
  while (copied) {
    ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = WriteAll(copy.fd(), std::string_view(buffer.data(), static_cast<size_t>(got)));
  }
  int error = errno;
  close(source);
  if (!copied) {
    copy.Remove();
    errno = error;
  }
  return copy;
}

}  // namespace

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void HeldTemporary::Remove() {
  if (exists()) (void)unlink(path_.c_str());
  Release();
}

void HeldTemporary::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}

HeldTemporary CreateHeldTemporary(const std::string& path, mode_t mode) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = TemporaryPattern(path);
    int fd = mkstemp(name.data());
    if (fd < 0) return {};
    if (HoldAt(fd, name, true) == Hold::kLost) {
      close(fd);
      continue;
    }
    // mkstemp makes the file readable by its owner only; an output should get what an ordinary
    // creation would give it.
    (void)fchmod(fd, mode);
    return HeldTemporary(std::move(name), fd);
  }
  errno = EAGAIN;
  return {};
}

HeldTemporary KeepUnderTemporaryName(const std::string& path) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string name = TemporaryPattern(path);
    if (!FillWithRandomLetters(name)) {
      // Without random bytes, mkstemp finds a free name (its file removed again at once).
      int placeholder = mkstemp(name.data());
      if (placeholder < 0) return {};
      close(placeholder);
      (void)unlink(name.c_str());
    }
    // The link takes the name only where nothing stands: a name taken meanwhile is another attempt.
    if (link(path.c_str(), name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      if (NoHardLinks(errno)) return CopyUnderTemporaryName(path);
      return {};
    }
    // A link or a special file kept so is not opened: it holds no content to guard.
    int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) return HeldTemporary(std::move(name), -1);
    if (HoldAt(fd, name, false) == Hold::kLost) {
      close(fd);
      continue;
    }
    return HeldTemporary(std::move(name), fd);
  }
  errno = EAGAIN;
  return {};
}

namespace {

// The temporary files in `folder` of the files `names` that no live run holds, each handed to `take`
// with the folder's descriptor, its name and its descriptor, locked: regular files only, never through
// a link. One listing of the folder serves every name. `take` returns whether it keeps the descriptor.
template <typename Take>
void ForEachDeadTemporary(const std::string& folder, const std::vector<std::string>& names,
                          const Take& take) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const std::string_view listed = entry->d_name;
    if (std::none_of(names.begin(), names.end(),
                     [listed](const std::string& name) { return IsTemporaryOf(listed, name); })) {
      continue;
    }
    int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {
    }, named{};
    // Only a lock taken shows that no run writes the file any more; where none can be taken the file
    // stays.
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named) &&
        take(dir_fd, entry->d_name, fd)) {
      continue;
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

std::vector<HeldTemporary> TakeDeadTemporaries(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::vector<HeldTemporary> taken;
  ForEachDeadTemporary(folder, {path.substr(folder.size())}, [&](int, const char* name, int fd) {
    taken.emplace_back(folder + name, fd);
    return true;
  });
  return taken;
}

int RemoveDeadTemporaries(const std::string& folder, const std::vector<std::string>& names) {
  int removed = 0;
  ForEachDeadTemporary(folder, names, [&removed](int dir_fd, const char* name, int) {
    if (unlinkat(dir_fd, name, 0) == 0) ++removed;
    return false;
  });
  return removed;
}

}  // namespace tavlo
