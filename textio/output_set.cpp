// The output set: temporary files written in full first, every target checked and its present file
// kept under a second name, then the outputs renamed into place one by one and put back on a failure.
#include "textio/output_set.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/temporary_files.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

// What stands at an output's path before it is replaced: nothing (the backup does not exist), or the
// same file under a temporary name.
HeldTemporary KeepPresentFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    FailWithPath(messages::kOutputNotReplaceable, path);
  }
  if (S_ISDIR(info.st_mode)) FailWithPath(messages::kOutputIsFolder, path);
  HeldTemporary backup = KeepUnderTemporaryName(path);
  if (!backup.exists()) FailWithPath(messages::kOutputNotReplaceable, path);
  return backup;
}

// Back to what stood there before: the kept file under its own name again, or no file at all.
void PutBack(const std::string& path, HeldTemporary& backup) {
  if (!backup.exists()) {
    (void)unlink(path.c_str());
    return;
  }
  if (std::rename(backup.path().c_str(), path.c_str()) == 0) {
    backup.Release();
  } else {
    backup.Remove();
  }
}

}  // namespace

PrintWriter& OutputSet::Add(std::string path) {
  writers_.push_back(std::make_unique<PrintWriter>(std::move(path), PrintWriter::Mode::kReplacing));
  return *writers_.back();
}

void OutputSet::Drop(const PrintWriter& writer) {
  auto added = std::find_if(writers_.begin(), writers_.end(),
                            [&writer](const std::unique_ptr<PrintWriter>& w) { return w.get() == &writer; });
  if (added == writers_.end()) return;
  (*added)->Abandon();
  writers_.erase(added);
}

void OutputSet::Commit() {
  std::vector<std::unique_ptr<PrintWriter>> writers = std::move(writers_);
  writers_.clear();
  // A write that fails (a full disk) fails here, before any target is touched.
  for (const auto& writer : writers) writer->Finish();
  std::vector<HeldTemporary> backups;
  backups.reserve(writers.size());
  for (const auto& writer : writers) backups.push_back(KeepPresentFile(writer->path()));
  size_t placed = 0;
  try {
    for (; placed < writers.size(); ++placed) {
      if (before_replacing) before_replacing(writers[placed]->path());
      writers[placed]->Commit();
    }
  } catch (...) {
    for (size_t i = placed; i-- > 0;) PutBack(writers[i]->path(), backups[i]);
    throw;
  }
  for (HeldTemporary& backup : backups) backup.Remove();
}

}  // namespace tavlo
