// The work folder of one batch: the checks at its start, the lock that keeps a second batch out, and
// the clean-up of the work files at its end. None of them reaches anything through a link.
#pragma once

#include <string>

namespace tavlo {

// Creates MemoFolder and its PFG, ignoring every error (an existing folder in particular). PFG is made
// only inside a MemoFolder that is a real folder, never through a link.
void CreateWorkFolders(const std::string& memo_folder);

// MemoFolder, or its PFG, when either is a symbolic link or not a folder at all (as given, ending in
// "/"); empty when both are sound. A PFG that is not there yet is sound: the conversion creates it.
std::string UnsoundWorkFolder(const std::string& memo_folder);

// Holds the work folder for one batch: an advisory lock on MemoFolder + "TAVLO.LCK" that the system
// releases when the process ends, however it ends, so two batches never mix their work files.
class WorkFolderLock {
 public:
  enum class State {
    kHeld,     // this batch has the folder
    kBusy,     // another run holds it
    kRefused,  // a link, a folder or a special file stands where the lock file goes
    kFailed,   // the lock could not be taken (no folder, no right to create the file, ...)
  };

  explicit WorkFolderLock(const std::string& memo_folder);
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  State state() const { return state_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  State state_ = State::kFailed;
};

// Deletes the work files: the regular files matching "*.san" and "*.dat" in MemoFolder and the
// extension-less ones in its PFG, in that order. A work folder that is a link is not entered and a
// link among the files is left; every other error is ignored. Returns the number of files deleted.
int DeleteWorkFiles(const std::string& memo_folder);

}  // namespace tavlo
