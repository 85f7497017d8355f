// Where the program keeps its own files: the user's home and cache folders, fresh private folders for
// one run, and whether a folder can take the work files.
#pragma once

#include <optional>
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

// A new folder of the user's own under the system's temporary folder ($TMPDIR, else /tmp), named
// `prefix` and six random characters, ending in "/"; nothing when it cannot be made.
std::optional<std::string> MakePrivateFolder(const std::string& prefix);

// Removes a folder with everything in it. Links inside are removed as links, never followed; errors
// are ignored.
void RemoveFolderTree(const std::string& path);

}  // namespace tavlo
