// Folder scans: the drawing of a name without regard to case, the window's folder and drawing lists,
// and the kind of a path.
#include "platform/folder_contents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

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

// The drawings' extensions, in lower case, and their forms.
constexpr std::pair<std::string_view, DrawingForm> kDrawingExtensions[] = {{".sfc", DrawingForm::kSfc},
                                                                           {".p21", DrawingForm::kP21},
                                                                           {".sfz", DrawingForm::kSfz},
                                                                           {".p2z", DrawingForm::kP2z}};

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

// Lines end at CR LF, CR or LF alike: a repaired copy ends its lines with CR LF whatever the drawing did.
std::optional<std::vector<std::string>> SfcHeaderLinesOfText(std::string_view bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) break;  // a line cut off by the limit
    lines.emplace_back(bytes.substr(start, end - start));
    if (std::string_view(lines.back()).substr(0, 4) == "DATA") return lines;
    start = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> SfcHeaderLines(const std::string& path) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return std::nullopt;
  std::string bytes(kLongestSfcHeader, '\0');
  const ssize_t got = ReadFull(file.fd, bytes.data(), bytes.size());
  close(file.fd);
  if (got <= 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(got));
  return SfcHeaderLinesOfText(bytes);
}

bool IsRepairedCopyOf(const std::string& copy, const std::string& drawing) {
  const std::optional<std::vector<std::string>> copy_header = SfcHeaderLines(copy);
  if (!copy_header) return false;
  const std::optional<std::vector<std::string>> drawing_header = SfcHeaderLines(drawing);
  return drawing_header && *copy_header == *drawing_header;
}

DrawingForm DrawingFormOf(const std::string& name) {
  if (name.size() < 4) return DrawingForm::kNone;
  const std::string extension = LowerAsciiText(name.substr(name.size() - 4));
  for (auto [known, form] : kDrawingExtensions) {
    if (extension == known) return form;
  }
  return DrawingForm::kNone;
}

bool HasDrawingExtension(const std::string& name) { return DrawingFormOf(name) != DrawingForm::kNone; }

std::string ExtensionOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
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

std::vector<std::string> DrawingNames(const std::string& folder, const RepairedCopyTest& is_repaired_copy) {
  std::vector<std::string> drawings =
      NamesIn(folder, [](const std::filesystem::directory_entry& entry, const std::string& name) {
        std::error_code ec;
        return entry.is_regular_file(ec) && HasDrawingExtension(name);
      });
  std::map<std::string, std::string> by_lower_name;
  for (const std::string& name : drawings) by_lower_name.emplace(LowerAsciiText(name), name);
  std::erase_if(drawings, [&](const std::string& name) {
    // Every form's repaired copy is an SFC text.
    if (name[0] != 'B' || DrawingFormOf(name) != DrawingForm::kSfc) return false;
    const std::string stem = LowerAsciiText(name.substr(1, name.size() - 5));
    for (auto [extension, form] : kDrawingExtensions) {
      const auto drawing = by_lower_name.find(stem + std::string(extension));
      if (drawing != by_lower_name.end() && is_repaired_copy(folder + name, folder + drawing->second))
        return true;
    }
    return false;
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
