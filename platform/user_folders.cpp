// The user's home and cache folders from the environment, private folders for one run, and the test
// whether work files can be written in a folder.
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tavlo {
namespace {

std::string WithoutClosingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return WithoutClosingSlash(home);
  if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
    if (account->pw_dir[0] == '/') return WithoutClosingSlash(account->pw_dir);
  }
  return "/";
}

std::string CacheFolder() {
  // A relative path in the variable is not valid and is passed over, as the desktop does.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return WithoutClosingSlash(cache);
  std::string home = HomeFolder();
  return (home == "/" ? "" : home) + "/.cache";
}

void CreateFoldersQuietly(const std::string& path) {
  std::string step;
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start + 1);
    if (slash == std::string::npos) slash = path.size();
    step = path.substr(0, slash);
    (void)mkdir(step.c_str(), 0700);
    start = slash;
  }
}

bool IsWritableFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> MakePrivateFolder(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && tmp[0] == '/') ? WithoutClosingSlash(tmp) : "/tmp";
  pattern += "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return pattern + "/";
}

void RemoveFolderTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace tavlo
