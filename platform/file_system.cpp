// The file-system services of the platform layer: current folder, folders, wildcard patterns, the kind
// of drive a folder lies on (from the file system it is mounted with), and the program's own files
// opened only as regular files.
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace tavlo {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// The mounts table's octal escapes ("\040" for a blank) turned back into characters.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int value = 0;
      bool octal = true;
      for (size_t k = 1; k <= 3; ++k) {
        char c = field[i + k];
        if (c < '0' || c > '7') octal = false;
        value = value * 8 + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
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

DriveType DriveTypeOfFileSystem(const std::string& fs_type) {
  static constexpr std::string_view kNetwork[] = {
      "nfs",         "nfs4",  "cifs",   "smb3",        "smbfs",     "fuse.sshfs",     "sshfs",
      "afs",         "ncpfs", "coda",   "ceph",        "glusterfs", "fuse.glusterfs", "davfs",
      "fuse.davfs2", "9p",    "lustre", "fuse.rclone", "fuse.s3fs", "gfs2",           "ocfs2"};
  static constexpr std::string_view kOptical[] = {"iso9660", "udf"};
  static constexpr std::string_view kRam[] = {"tmpfs", "ramfs"};
  static constexpr std::string_view kRemovable[] = {"vfat", "msdos", "exfat"};
  static constexpr std::string_view kFixed[] = {"ext2", "ext3", "ext4",     "xfs",     "btrfs",    "zfs",
                                                "f2fs", "jfs",  "reiserfs", "nilfs2",  "bcachefs", "hfsplus",
                                                "apfs", "ntfs", "ntfs3",    "fuseblk", "overlay"};
  auto in = [&fs_type](const auto& list) {
    for (std::string_view name : list) {
      if (fs_type == name) return true;
    }
    return false;
  };
  if (in(kNetwork)) return DriveType::kNetwork;
  if (in(kOptical)) return DriveType::kOptical;
  if (in(kRam)) return DriveType::kRamDisk;
  if (in(kRemovable)) return DriveType::kRemovable;
  if (in(kFixed)) return DriveType::kFixed;
  return DriveType::kUnknown;
}

DriveType DriveTypeOf(const std::string& folder) {
  char* resolved = realpath(folder.c_str(), nullptr);
  if (resolved == nullptr) return DriveType::kUnknown;
  std::string path = resolved;
  free(resolved);
  std::ifstream mounts("/proc/self/mounts");
  std::string line, best_type;
  size_t best_length = 0;
  bool found = false;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, mount_point, type;
    if (!(fields >> device >> mount_point >> type)) continue;
    mount_point = UnescapeMountField(mount_point);
    bool covers = mount_point == "/" || path == mount_point ||
                  (path.compare(0, mount_point.size(), mount_point) == 0 && path[mount_point.size()] == '/');
    // The last of equally long mount points is the one on top.
    if (covers && (!found || mount_point.size() >= best_length)) {
      best_length = mount_point.size();
      best_type = type;
      found = true;
    }
  }
  return found ? DriveTypeOfFileSystem(best_type) : DriveType::kUnknown;
}

bool CanOpenForReading(const std::string& path) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return false;
  close(file.fd);
  return true;
}

OpenedFile OpenRegularForReading(const std::string& path, bool follow_links) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that never comes.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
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
  }
  return file;
}

OpenedFile CreateWorkFile(const std::string& path) {
  OpenedFile file;
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      file.refused = true;
      return file;
    }
    (void)unlink(path.c_str());
  }
  // O_EXCL with O_CREAT creates no file through a link, also one planted after the look above.
  file.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file.fd < 0 && errno == EEXIST) {
    file.refused = lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode);
    errno = EEXIST;
  }
  return file;
}

}  // namespace tavlo
