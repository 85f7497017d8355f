// Where the program keeps its own files: the user's home and cache folders, fresh private folders for
// one run, and whether a folder can take the work files.
#pragma once

#include <string>

namespace tavlo {

// The user's home folder ($HOME, else the account's), without a closing "/"; "/" when there is none.
std::string HomeFolder();

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else the home folder's
// ".cache"; without a closing "/".
std::string CacheFolder();

// Creates a folder and the folders above it that are missing, readable by the user alone; every error
// is ignored (whether it worked shows in IsWritableFolder).
void CreateFoldersQuietly(const std::string& path);

// A folder that exists and in which files can be created.
bool IsWritableFolder(const std::string& path);

// A fresh folder of the user's own for one run under the system's temporary folder ($TMPDIR, else
// /tmp), named `prefix` and six random characters. It is held under a lock on the folder itself for as
// long as this object lives, so that a later run's sweep (RemoveDeadPrivateFolders) takes it only once
// its run is gone, however that run ended; at the end it is removed with everything in it, unless kept.
class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // False when no folder could be made.
  bool Make(const std::string& prefix);
  // Left where it is at the end (name such a folder with a prefix the sweep does not take).
  void Keep() { keep_ = true; }
  // Ending in "/".
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

// Removes the folders under the system's temporary folder named `prefix` and six letters or digits
// that are the user's own and that no live run holds: those of runs killed before they could remove
// them. A folder whose work folder MEMO is locked by a running batch stays too. Returns how many went.
int RemoveDeadPrivateFolders(const std::string& prefix);

// Removes a folder with everything in it. Links inside are removed as links, never followed; errors
// are ignored.
void RemoveFolderTree(const std::string& path);

}  // namespace tavlo
