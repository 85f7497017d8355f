// The output set: temporary files written in full and synced first, every target checked and its
// present file kept under a second name, the plan written beside them, then the outputs renamed into
// place one by one and put back on a failure; and the plans of killed runs completed or undone.
#include "textio/output_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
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

// The plan of one commit: for each output, the names (in the outputs' folder) of the target, of the
// new file and of the earlier file kept aside (empty when there was none), and the new file's inode,
// by which a later run tells whether it was put in place. Names are written in hexadecimal, so that
// any byte of a file name keeps the plan's lines apart; the last line says the plan is whole.
struct PlanEntry {
  std::string target, written, kept;
  uint64_t inode = 0;
};
constexpr std::string_view kPlanFirstLine = "tavlo commit plan 1\n";
constexpr std::string_view kPlanLastLine = "end\n";
constexpr size_t kLongestPlan = size_t{1} << 20;

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

std::string PlanText(const std::vector<PlanEntry>& entries) {
  std::string plan(kPlanFirstLine);
  for (const PlanEntry& entry : entries) {
    plan += Hex(entry.target) + ' ' + Hex(entry.written) + ' ' +
            (entry.kept.empty() ? "-" : Hex(entry.kept)) + ' ' + std::to_string(entry.inode) + '\n';
  }
  plan += kPlanLastLine;
  return plan;
}

// The entries of a whole plan; nothing for a plan cut off (its run was killed while writing it, so
// it put nothing in place) or one that is no plan.
std::optional<std::vector<PlanEntry>> ParsePlan(std::string_view plan) {
  if (!plan.starts_with(kPlanFirstLine) || !plan.ends_with(kPlanLastLine)) return std::nullopt;
  plan.remove_prefix(kPlanFirstLine.size());
  plan.remove_suffix(kPlanLastLine.size());
  std::vector<PlanEntry> entries;
  while (!plan.empty()) {
    const size_t end = plan.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = plan.substr(0, end);
    plan.remove_prefix(end + 1);
    std::vector<std::string_view> fields;
    for (size_t space; (space = line.find(' ')) != std::string_view::npos; line.remove_prefix(space + 1)) {
      fields.push_back(line.substr(0, space));
    }
    fields.push_back(line);
    if (fields.size() != 4) return std::nullopt;
    PlanEntry entry;
    std::optional<std::string> target = FromHex(fields[0]), written = FromHex(fields[1]);
    std::optional<std::string> kept = fields[2] == "-" ? std::string() : FromHex(fields[2]);
    if (!target || !written || !kept || target->empty() || written->empty()) return std::nullopt;
    for (const std::string& name : {*target, *written, *kept}) {
      if (name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    }
    entry.target = std::move(*target);
    entry.written = std::move(*written);
    entry.kept = std::move(*kept);
    try {
      entry.inode = std::stoull(std::string(fields[3]));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The inode of the regular file `name` in the folder, never through a link; 0 when there is none.
uint64_t InodeAt(int folder, const std::string& name) {
  struct stat info {};
  if (name.empty() || fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return 0;
  }
  return static_cast<uint64_t>(info.st_ino);
}

// A file named in a plan, locked while the plan is settled so that another run's sweep of dead
// temporaries does not take it meanwhile.
class PlannedFile {
 public:
  PlannedFile(int folder, const std::string& name)
      : fd_(name.empty() ? -1
                         : openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0) (void)flock(fd_, LOCK_EX | LOCK_NB);
  }
  ~PlannedFile() {
    if (fd_ >= 0) close(fd_);
  }
  PlannedFile(const PlannedFile&) = delete;
  PlannedFile& operator=(const PlannedFile&) = delete;

 private:
  int fd_;
};

void SettlePlan(int folder, const std::vector<PlanEntry>& entries) {
  std::vector<std::unique_ptr<PlannedFile>> held;
  for (const PlanEntry& entry : entries) {
    held.push_back(std::make_unique<PlannedFile>(folder, entry.written));
    held.push_back(std::make_unique<PlannedFile>(folder, entry.kept));
  }
  // Each output is waiting under its temporary name, in place, or neither (lost, or already put back).
  std::vector<bool> waiting, placed;
  bool complete = true;
  for (const PlanEntry& entry : entries) {
    waiting.push_back(entry.inode != 0 && InodeAt(folder, entry.written) == entry.inode);
    placed.push_back(!waiting.back() && entry.inode != 0 && InodeAt(folder, entry.target) == entry.inode);
    complete = complete && (waiting.back() || placed.back());
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const PlanEntry& entry = entries[i];
    if (complete) {
      if (waiting[i]) (void)renameat(folder, entry.written.c_str(), folder, entry.target.c_str());
    } else if (placed[i]) {
      if (entry.kept.empty()) {
        (void)unlinkat(folder, entry.target.c_str(), 0);
      } else if (InodeAt(folder, entry.kept) != 0) {
        (void)renameat(folder, entry.kept.c_str(), folder, entry.target.c_str());
      }
    }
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
  // A write that fails (a full disk) fails here, before any target is touched. An output renamed over
  // its earlier file must hold its bytes first, or a crash of the system could leave neither: every
  // output's writing-out is started before the first is waited for.
  for (const auto& writer : writers) {
    writer->Finish();
    (void)sync_file_range(writer->temporary().fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  for (const auto& writer : writers) {
    if (fdatasync(writer->temporary().fd()) != 0) FailWithPath(messages::kCannotWriteFile, writer->path());
  }
  std::vector<HeldTemporary> backups;
  backups.reserve(writers.size());
  for (const auto& writer : writers) backups.push_back(KeepPresentFile(writer->path()));

  HeldTemporary plan;
  if (!journal_.empty() && writers.size() > 1) {
    std::vector<PlanEntry> entries;
    for (size_t i = 0; i < writers.size(); ++i) {
      struct stat written {};
      if (fstat(writers[i]->temporary().fd(), &written) != 0) {
        FailWithPath(messages::kCannotWriteFile, writers[i]->path());
      }
      entries.push_back({NameOf(writers[i]->path()), NameOf(writers[i]->temporary().path()),
                         backups[i].exists() ? NameOf(backups[i].path()) : std::string(),
                         static_cast<uint64_t>(written.st_ino)});
    }
    plan = CreateHeldTemporary(journal_, 0600);
    if (!plan.exists()) FailWithPath(messages::kCannotCreateFile, journal_);
    if (!WriteAll(plan.fd(), PlanText(entries)) || fsync(plan.fd()) != 0) {
      FailWithPath(messages::kCannotWriteFile, plan.path());
    }
  }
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
  // The plan goes first: the earlier files it names are of no use once every output is in place.
  plan.Remove();
  for (HeldTemporary& backup : backups) backup.Remove();
}

int SettleInterruptedCommits(const std::string& journal) {
  const size_t slash = journal.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : journal.substr(0, slash + 1);
  const int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return 0;
  std::vector<HeldTemporary> plans = TakeDeadTemporaries(journal);
  for (HeldTemporary& plan : plans) {
    std::string text(kLongestPlan, '\0');
    const ssize_t got = ReadFull(plan.fd(), text.data(), text.size());
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    if (std::optional<std::vector<PlanEntry>> entries = ParsePlan(text)) SettlePlan(folder_fd, *entries);
    plan.Remove();
  }
  close(folder_fd);
  return static_cast<int>(plans.size());
}

}  // namespace tavlo
