// The few file-system services the batch run and the window need: the current folder, folders,
// deletion by wildcard pattern and the kind of drive a folder lies on.
#pragma once

#include <string>
#include <vector>

namespace tavlo {

// The process's current folder, without a closing "/".
std::string CurrentFolder();

// Creates a folder; every error (an existing folder included) is ignored.
void CreateFolderQuietly(const std::string& path);

// Deletes the files matching a pattern whose last component holds the wildcards "*" and "?"; the
// pattern "DIR/*." matches the names without an extension. Only plain files are deleted; every error
// is ignored. Returns the number of files deleted.
int DeleteMatching(const std::string& pattern);

// Whether a file name (no folder) matches a wildcard pattern as DeleteMatching reads it.
bool WildcardMatches(const std::string& pattern, const std::string& name);

enum class DriveType {
  kUnknown = 0,
  kRemovable = 1,
  kFixed = 2,
  kNetwork = 3,
  kOptical = 4,
  kRamDisk = 5,
};

// The kind of drive holding `folder`, from the file system type it is mounted with.
DriveType DriveTypeOf(const std::string& folder);
// The same rule on a file system type name as /proc/self/mounts gives it ("ext4", "nfs4", "tmpfs").
DriveType DriveTypeOfFileSystem(const std::string& fs_type);

// True when a file can be opened for reading.
bool CanOpenForReading(const std::string& path);

}  // namespace tavlo
