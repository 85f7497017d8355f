// The few file-system services the conversion, the batch run and the window need: the current folder,
// folders, wildcard patterns, and the safe opening of the files the program keeps for itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// The process's current folder, without a closing "/".
std::string CurrentFolder();

// Creates a folder; every error (an existing folder included) is ignored.
void CreateFolderQuietly(const std::string& path);

// Whether a file name (no folder) matches a wildcard pattern: "*" any run of characters, "?" one
// character, letters without regard to case; a pattern ending in "." ("*.") matches the names without
// an extension.
bool WildcardMatches(const std::string& pattern, const std::string& name);

// An ASCII capital in lower case, any other byte as it is: how names compare without regard to case.
char LowerAscii(char c);

// True when a regular file can be opened for reading (a FIFO or a device is not waited for).
bool CanOpenForReading(const std::string& path);

// A file of the program's own opened: a descriptor, or -1 with `refused` set when a link, a folder, a
// FIFO or a device stands at the path (nothing is then opened or changed through it), or with errno
// saying why it could not be opened.
struct OpenedFile {
  int fd = -1;
  bool refused = false;
  uint64_t size = 0;  // a regular file opened for reading: its size as it was opened
};

// Opens a regular file for reading without waiting on a FIFO or a device; with `follow_links` false a
// symbolic link at the path is refused too.
OpenedFile OpenRegularForReading(const std::string& path, bool follow_links);
// Creates a work file for writing, and with `read_back` for reading too. A regular file there is
// unlinked and a new one created, which costs less than emptying it when it is written thousands of
// times; an empty one of this user's with no other name is taken as it stands. Anything else is
// refused and left.
OpenedFile CreateWorkFile(const std::string& path, bool read_back = false);
// Opens a work file that this run created for appending: a regular file only, never through a link,
// and a FIFO or a device is refused without waiting on it.
OpenedFile OpenWorkFileForAppending(const std::string& path);

// Reads until `size` bytes are in or the file ends: the count read, or -1 (errno says why) when a
// call fails. A signal that interrupts a call is no failure.
ssize_t ReadFull(int fd, char* into, size_t size);
// The same from `offset`, leaving the file's position alone.
ssize_t ReadFullAt(int fd, char* into, size_t size, uint64_t offset);

// Writes every byte, where the file stands or at `offset`, as many calls as it takes (a signal that
// interrupts one is no failure); false, with errno saying why, when a call writes nothing.
bool WriteAll(int fd, std::string_view bytes);
bool WriteAllAt(int fd, std::string_view bytes, uint64_t offset);

}  // namespace tavlo
