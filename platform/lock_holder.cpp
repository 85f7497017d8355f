// Lock holders from /proc/locks and /proc/PID/comm.
#include "platform/lock_holder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tavlo {

std::optional<long> LockingProcessIn(const std::string& locks_table, unsigned device_major,
                                     unsigned device_minor, unsigned long long inode) {
  // "1: FLOCK  ADVISORY  WRITE 2571 fe:00:10954173 0 EOF"; a process waiting for the lock is listed
  // below its holder as "1: -> FLOCK ...", and holds nothing.
  // On a layered file system the lock is listed on the layer's device, not the one stat gives: a
  // single lock on the inode, whatever its device, is taken for it then.
  std::optional<long> exact, by_inode;
  int inode_matches = 0;
  std::istringstream lines(locks_table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (!(fields >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long file_inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &file_inode) != 3) continue;
    if (file_inode != inode || pid <= 0) continue;
    if (major == device_major && minor == device_minor) exact = pid;
    if (by_inode != pid) ++inode_matches;
    by_inode = pid;
  }
  if (exact) return exact;
  return inode_matches == 1 ? by_inode : std::nullopt;
}

std::optional<LockHolder> HolderOfLock(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  std::ifstream table("/proc/locks");
  if (!table) return std::nullopt;
  std::ostringstream text;
  text << table.rdbuf();
  std::optional<long> pid = LockingProcessIn(text.str(), major(info.st_dev), minor(info.st_dev), info.st_ino);
  if (!pid) return std::nullopt;
  LockHolder holder;
  holder.pid = *pid;
  std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
  std::getline(comm, holder.program);
  return holder;
}

}  // namespace tavlo
