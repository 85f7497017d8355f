// The file-system services of the platform layer: current folder, folders, wildcard patterns, and the
// program's own files opened only as regular files.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string_view>

namespace tavlo {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

namespace {

// "*" any run of characters, "?" one character; letters compare without regard to case, as the
// window system's patterns do.
bool GlobMatches(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Opens the file with `flags` when it is a regular file; anything else is refused and closed again.
OpenedFile OpenRegular(const std::string& path, int flags) {
  OpenedFile file;
  file.fd = open(path.c_str(), flags);
  if (file.fd < 0) {
    file.refused = errno == ELOOP;
    return file;
  }
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(file.fd);
    file.fd = -1;
    file.refused = true;
    return file;
  }
  file.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  return file;
}

}  // namespace

std::string CurrentFolder() {
  std::array<char, PATH_MAX> buffer{};
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  std::string folder = buffer.data();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

void CreateFolderQuietly(const std::string& path) { (void)mkdir(path.c_str(), 0777); }

bool WildcardMatches(const std::string& pattern, const std::string& name) {
  // A pattern ending in "." matches the names that have no extension.
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string::npos) {
    return GlobMatches(std::string_view(pattern).substr(0, pattern.size() - 1), name);
  }
  return GlobMatches(pattern, name);
}

bool CanOpenForReading(const std::string& path) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return false;
  close(file.fd);
  return true;
}

OpenedFile OpenRegularForReading(const std::string& path, bool follow_links) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
  return OpenRegular(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW));
}

OpenedFile CreateWorkFile(const std::string& path, bool read_back) {
  OpenedFile file;
  struct stat existing {};
  const int access = read_back ? O_RDWR : O_WRONLY;
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      file.refused = true;
      return file;
    }
    // An empty file of this user's with no other name is all a new one would be: it is opened where it
    // stands, which spares the file system a removal and a creation (the files of a usage cycle are
    // made again in every cycle, mostly empty).
    if (existing.st_size == 0 && existing.st_nlink == 1 && existing.st_uid == geteuid()) {
      // O_NONBLOCK: something put there since the look above is not waited on, and is let go.
      const int fd = open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat opened {};
      if (fd >= 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == existing.st_dev &&
          opened.st_ino == existing.st_ino && opened.st_size == 0 && opened.st_nlink == 1) {
        file.fd = fd;
        return file;
      }
      if (fd >= 0) close(fd);
    }
    (void)unlink(path.c_str());
  }
  // O_EXCL with O_CREAT creates no file through a link, also one planted after the look above.
  file.fd = open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.fd < 0 && errno == EEXIST) {
    file.refused = lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    errno = EEXIST;
  }
  return file;
}

OpenedFile OpenWorkFileForAppending(const std::string& path) {
  return OpenRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

ssize_t ReadFull(int fd, char* into, size_t size) {
  size_t count = 0;
  while (count < size) {
    const ssize_t got = read(fd, into + count, size - count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    count += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(count);
}

ssize_t ReadFullAt(int fd, char* into, size_t size, uint64_t offset) {
  size_t count = 0;
  while (count < size) {
    const ssize_t got = pread(fd, into + count, size - count, static_cast<off_t>(offset + count));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    count += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(count);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace tavlo
