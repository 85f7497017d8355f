// The batch run: options into flags, the overwrite question, every drawing converted in list order,
// the work files deleted. It is the only place where a failed conversion is caught and shown.
#include "app/batch_run.h"

#include <dirent.h>

#include "platform/file_system.h"
#include "platform/work_folder.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The drawing BaseName + ".sfc" in the folder, found without regard to case ("PLAN.SFC" for PLAN);
// an exact match wins. Empty when there is none.
std::string FindDrawing(const std::string& folder, const std::string& base_name) {
  std::string wanted = base_name + ".sfc";
  if (CanOpenForReading(folder + wanted)) return folder + wanted;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (SameIgnoringAsciiCase(name, wanted) && CanOpenForReading(folder + name)) {
      found = folder + name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The message that ends the run before it converts anything when the work folder cannot serve it; empty
// when the lock is held. A run never converts unlocked: two runs on one folder would mix their work
// files and one of them would report another's drawing.
SjisText WorkFolderProblem(const std::string& memo_folder, const WorkFolderLock& lock) {
  auto message = [](std::string_view text, const std::string& path) {
    return FromUtf8(std::string(text) + path);
  };
  switch (lock.state()) {
    case WorkFolderLock::State::kHeld:
      return {};
    case WorkFolderLock::State::kBusy:
      return message(messages::kWorkFolderBusy, memo_folder);
    case WorkFolderLock::State::kRefused:
      return message(messages::kWorkFileNotRegular, lock.path());
    case WorkFolderLock::State::kFailed:
      break;
  }
  return message(messages::kWorkFolderNotLockable, memo_folder);
}

}  // namespace

std::string BaseNameOf(const std::string& file_name) { return file_name.substr(0, file_name.find('.')); }

std::vector<std::string> ExtensionList(int16_t repair_flags) {
  std::vector<std::string> extensions = {".dxf", ".csv"};
  if (repair_flags > 0) extensions.push_back(".sfc");
  return extensions;
}

int16_t RepairFlagsOf(const BatchRequest& request) {
  return static_cast<int16_t>((request.repair_options[0] ? 1 : 0) + (request.repair_options[1] ? 2 : 0) +
                              (request.repair_options[2] ? 4 : 0));
}

BatchOutcome RunBatch(const BatchRequest& request, MessageBox& message_box, const BatchHooks& hooks) {
  const int16_t colour_number_mode = request.colour_numbers ? 1 : 0;
  const int16_t repair_flags = RepairFlagsOf(request);
  const std::vector<std::string> extensions = ExtensionList(repair_flags);

  // A work folder or PFG that is a link would take the work files, and the clean-up, elsewhere.
  const std::string unsound = UnsoundWorkFolder(request.MemoFolder);
  if (!unsound.empty()) {
    message_box.ShowOk(FromUtf8(std::string(messages::kWorkFolderNotPlain) + unsound));
    return BatchOutcome::kFailed;
  }
  const WorkFolderLock lock(request.MemoFolder);
  if (SjisText problem = WorkFolderProblem(request.MemoFolder, lock); !problem.empty()) {
    message_box.ShowOk(problem);
    return BatchOutcome::kFailed;
  }

  SjisText overwrite_list;
  for (const BatchEntry& entry : request.drawings) {
    for (const std::string& extension : extensions) {
      std::string path = entry.folder + "B" + BaseNameOf(entry.file_name) + extension;
      if (CanOpenForReading(path)) overwrite_list += FromUtf8(path) + u"\r\n";
    }
  }
  if (!overwrite_list.empty() && !message_box.AskOkCancel(overwrite_list + FromUtf8(messages::kOverwrite))) {
    return BatchOutcome::kDeclined;
  }

  bool all_converted = true;
  for (size_t i = 0; i < request.drawings.size(); ++i) {
    const BatchEntry& entry = request.drawings[i];
    if (hooks.progress) hooks.progress(i, request.drawings.size(), entry);
    ConversionOptions options;
    options.BaseName = BaseNameOf(entry.file_name);
    options.MemoFolder = request.MemoFolder;
    options.SourceFolder = entry.folder;
    options.ColourNumberMode = colour_number_mode;
    options.RepairFlags = repair_flags;
    options.drawing_path = FindDrawing(entry.folder, options.BaseName);
    if (options.drawing_path.empty()) {
      // A listed name with more than one dot names another drawing, which may not be there.
      message_box.ShowOk(
          FromUtf8(std::string(messages::kDrawingUnreadable) + entry.folder + options.BaseName + ".sfc"));
      all_converted = false;
      continue;
    }
    try {
      if (hooks.convert) {
        hooks.convert(options, message_box);
      } else {
        ConvertDrawing(options, message_box);
      }
    } catch (const ConversionFailure& failure) {
      // A failed conversion ends the batch at once; the work files stay for a look at what happened.
      if (!failure.silent()) message_box.ShowOk(failure.message());
      return BatchOutcome::kFailed;
    }
  }

  if (!request.DevMode) DeleteWorkFiles(request.MemoFolder);
  return all_converted ? BatchOutcome::kConverted : BatchOutcome::kFailed;
}

}  // namespace tavlo
