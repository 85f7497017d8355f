// Who holds a lock file: the process, as the system's table of file locks names it, and its program.
#pragma once

#include <optional>
#include <string>

namespace tavlo {

struct LockHolder {
  long pid = 0;
  std::string program;  // the program's name as the system keeps it (at most 15 bytes); may be empty
};

// The process holding a lock on the file `path` (an advisory lock as flock(2) or fcntl(2) takes it),
// or nothing when no lock can be found for it (none held, or the system does not tell).
std::optional<LockHolder> HolderOfLock(const std::string& path);
// The same, read from a table in the form of /proc/locks, for the file of this device and inode.
std::optional<long> LockingProcessIn(const std::string& locks_table, unsigned device_major,
                                     unsigned device_minor, unsigned long long inode);

}  // namespace tavlo
