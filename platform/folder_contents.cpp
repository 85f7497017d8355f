// Folder scans: the drawing of a name without regard to case, the window's folder and drawing lists,
// and the kind of a path.
#include "platform/folder_contents.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/file_system.h"

namespace tavlo {
namespace {

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string LowerAsciiText(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// The entries of a folder that pass `keep`, dot names aside; an unreadable folder has none.
template <typename Keep>
std::vector<std::string> NamesIn(const std::string& folder, Keep keep) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.empty() || name[0] == '.') continue;
    if (keep(*it, name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace

bool HasDrawingExtension(const std::string& name) {
  constexpr std::string_view kExtension = ".sfc";
  return name.size() >= kExtension.size() &&
         LowerAsciiText(name.substr(name.size() - kExtension.size())) == kExtension;
}

std::string FindDrawing(const std::string& folder, const std::string& file_name) {
  if (CanOpenForReading(folder + file_name)) return folder + file_name;
  std::vector<std::string> matches =
      NamesIn(folder, [&file_name](const std::filesystem::directory_entry&, const std::string& name) {
        return SameIgnoringAsciiCase(name, file_name);
      });
  // Several spellings of one name: the first in byte order, so the choice does not depend on the
  // order the file system lists them in.
  std::sort(matches.begin(), matches.end());
  for (const std::string& name : matches) {
    if (CanOpenForReading(folder + name)) return folder + name;
  }
  return {};
}

std::vector<std::string> SubfolderNames(const std::string& folder) {
  return NamesIn(folder, [](const std::filesystem::directory_entry& entry, const std::string&) {
    std::error_code ec;
    return entry.is_directory(ec);
  });
}

std::vector<std::string> DrawingNames(const std::string& folder) {
  std::vector<std::string> drawings =
      NamesIn(folder, [](const std::filesystem::directory_entry& entry, const std::string& name) {
        std::error_code ec;
        return entry.is_regular_file(ec) && HasDrawingExtension(name);
      });
  std::set<std::string> lower;
  for (const std::string& name : drawings) lower.insert(LowerAsciiText(name));
  std::erase_if(drawings, [&lower](const std::string& name) {
    return name[0] == 'B' && lower.count(LowerAsciiText(name.substr(1))) > 0;
  });
  return drawings;
}

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISDIR(info.st_mode)) return PathKind::kFolder;
  if (S_ISREG(info.st_mode)) return PathKind::kPlainFile;
  return PathKind::kOther;
}

}  // namespace tavlo
