// The batch run: options into flags, the overwrite question, every drawing converted in list order,
// the work files deleted. It is the only place where a failed conversion is caught and shown, and it
// keeps the account of what it did for the front ends to show.
#include "app/batch_run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/batch_run_outputs.h"
#include "output/drawing_dxf.h"
#include "platform/file_system.h"
#include "platform/folder_contents.h"
#include "platform/lock_holder.h"
#include "platform/stop_signals.h"
#include "platform/user_folders.h"
#include "platform/work_folder.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

SjisText Utf8Text(std::string_view utf8) { return FromUtf8(utf8); }

// The message that ends the run before it converts anything when the work folder cannot serve it; empty
// when the lock is held. A run never converts unlocked: two runs on one folder would mix their work
// files and one of them would report another's drawing.
SjisText WorkFolderProblem(const std::string& memo_folder, const WorkFolderLock& lock) {
  auto message = [](std::string_view text, const std::string& path) {
    return FromUtf8(std::string(text) + path);
  };
  switch (lock.state()) {
    case WorkFolderLock::State::kHeld:
      break;
    case WorkFolderLock::State::kBusy: {
      SjisText busy = message(messages::kWorkFolderBusy, memo_folder);
      if (std::optional<LockHolder> holder = HolderOfLock(lock.path())) {
        busy += u"\r\n" + Utf8Text(messages::kWorkFolderHolder);
        if (!holder->program.empty()) busy += NameText(holder->program) + Utf8Text("（");
        busy += Utf8Text("プロセス ") + Ascii(std::to_string(holder->pid));
        if (!holder->program.empty()) busy += Utf8Text("）");
      }
      return busy;
    }
    case WorkFolderLock::State::kRefused:
      return message(messages::kWorkFileNotRegular, lock.path());
    case WorkFolderLock::State::kFailed:
      return message(messages::kWorkFolderNotLockable, memo_folder);
  }
  // Without the right to write there, the first work file would fail, naming a file the user never
  // sees (" 2" in PFG); a PFG not there yet is made by the conversion.
  for (const std::string& folder : {memo_folder, memo_folder + "PFG/"}) {
    if (!IsWritableFolder(folder) && (folder == memo_folder || KindOfPath(folder) != PathKind::kMissing)) {
      return message(messages::kWorkFolderUnwritable, folder);
    }
  }
  return {};
}

// A message whose first line names a record as the conversion writes it, "plan.sfc #120": that
// record, and where the message's own text starts after it; nothing for any other message.
std::optional<std::pair<SjisView, size_t>> RecordNamedBy(SjisView message) {
  const size_t line_end = message.find(u"\r\n");
  if (line_end == SjisView::npos) return std::nullopt;
  const SjisView first = message.substr(0, line_end);
  const size_t hash = first.rfind(u" #");
  if (hash == SjisView::npos || hash < 4 || hash + 2 == first.size()) return std::nullopt;
  for (char16_t c : first.substr(hash + 2)) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  SjisText extension(first.substr(hash - 4, 4));
  for (char16_t& c : extension) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  if (extension != u".sfc") return std::nullopt;
  return std::pair{first.substr(hash + 1), line_end + 2};
}

// The boxes a conversion shows, about its drawing: each message counted in the drawing's tally, then
// handed to the front end's hook or shown; the boxes shown are counted for the summary.
class DrawingMessageBox : public MessageBox {
 public:
  DrawingMessageBox(MessageBox& shown_on, const BatchHooks& hooks, DrawingResult& drawing, SjisText name,
                    int& count)
      : shown_on_(shown_on), hooks_(hooks), drawing_(drawing), name_(std::move(name)), count_(count) {}
  void ShowOk(const SjisText& text) override {
    const MessageTally& tally = Count(text);
    if (hooks_.message) {
      hooks_.message(drawing_, tally, text);
      return;
    }
    ++count_;
    shown_on_.ShowOkAbout(MessageSubject{name_, {}}, text);
  }
  bool AskOkCancel(const SjisText& text) override {
    ++count_;
    return shown_on_.AskOkCancel(text);
  }

 private:
  const MessageTally& Count(const SjisText& message) {
    SjisText text = message;
    SjisText record;
    if (auto named = RecordNamedBy(message)) {
      record = SjisText(named->first);
      text = message.substr(named->second);
    }
    auto [at, added] = index_.try_emplace(text, drawing_.messages.size());
    if (added) {
      MessageTally tally;
      tally.note = SjisView(text).substr(0, FromUtf8(messages::kDrawingDxfNote).size()) ==
                   FromUtf8(messages::kDrawingDxfNote);
      tally.text = std::move(text);
      drawing_.messages.push_back(std::move(tally));
    }
    MessageTally& tally = drawing_.messages[at->second];
    ++tally.count;
    // A record named again (the same check in a later usage cycle) is listed once.
    if (!record.empty() &&
        std::find(tally.records.begin(), tally.records.end(), record) == tally.records.end()) {
      if (tally.records.size() < kTallyRecords) {
        tally.records.push_back(std::move(record));
      } else {
        tally.more_records = true;
      }
    }
    return tally;
  }

  MessageBox& shown_on_;
  const BatchHooks& hooks_;
  DrawingResult& drawing_;
  SjisText name_;
  int& count_;
  std::unordered_map<SjisText, size_t> index_;  // a text's place in the drawing's tally
};

// What is wrong with a drawing as it was given, before its base name is looked at: the name as the
// message to show, or empty when it is a plain file named like a drawing.
std::string_view ProblemOfGiven(const BatchEntry& entry) {
  switch (KindOfPath(entry.folder + entry.file_name)) {
    case PathKind::kMissing:
      return messages::kNoSuchDrawing;
    case PathKind::kFolder:
      return messages::kFolderGiven;
    case PathKind::kOther:
      return messages::kDrawingUnreadable;
    case PathKind::kPlainFile:
      break;
  }
  return HasDrawingExtension(entry.file_name) ? std::string_view() : messages::kNotADrawingName;
}

// Drawings of one folder are named by their file names alone; from several folders, with theirs.
bool OneFolder(const std::vector<DrawingResult>& drawings) {
  for (const DrawingResult& drawing : drawings) {
    if (drawing.entry.folder != drawings.front().entry.folder) return false;
  }
  return true;
}

SjisText ListedName(const DrawingResult& drawing, bool one_folder) {
  return NameText(one_folder ? drawing.entry.file_name : drawing.entry.folder + drawing.entry.file_name);
}

// The names of the drawings with `status`, one per line after `heading`; nothing when there are none.
SjisText NamesWith(const std::vector<DrawingResult>& drawings, DrawingStatus status, std::string_view heading,
                   size_t from = 0) {
  const bool one_folder = OneFolder(drawings);
  SjisText text;
  for (size_t i = from; i < drawings.size(); ++i) {
    if (drawings[i].status != status) continue;
    if (text.empty()) text = Utf8Text(heading);
    text += u"\r\n" + ListedName(drawings[i], one_folder);
  }
  return text;
}

// The drawings converted without every output asked for, one per line after a heading, each with the
// outputs left out: "plan.sfc: Bplan.html". Nothing when there are none.
SjisText LeftOutText(const std::vector<DrawingResult>& drawings) {
  const bool one_folder = OneFolder(drawings);
  SjisText text;
  for (const DrawingResult& drawing : drawings) {
    if (drawing.status != DrawingStatus::kConvertedInPart) continue;
    if (text.empty()) text = Utf8Text("一部の出力を書き出せなかった図面:");
    text += u"\r\n" + ListedName(drawing, one_folder) + u":";
    for (const std::string& extension : drawing.left_out) {
      text += u" " + NameText("B" + BaseNameOf(drawing.entry.file_name) + extension);
    }
  }
  return text;
}

void AppendLine(SjisText& text, const SjisText& line) {
  if (line.empty()) return;
  if (!text.empty()) text += u"\r\n";
  text += line;
}

bool Cancelled(const StopRequest& stop, const BatchHooks& hooks) {
  return stop.Requested() || (hooks.cancelled && hooks.cancelled());
}

// "変換を中止しました（reason）: record" for the conversion's silent end.
SjisText SilentEndText(const ConversionFailure& failure) {
  SjisText text = Utf8Text(messages::kSilentEnd);
  if (!failure.reason().empty()) text += Utf8Text("（") + failure.reason() + Utf8Text("）");
  if (!failure.record().empty()) text += Utf8Text(": ") + failure.record();
  return text;
}

}  // namespace

std::string BaseNameOf(const std::string& file_name) { return file_name.substr(0, file_name.find('.')); }

std::string DrawingNameOf(const std::string& file_name) {
  return BaseNameOf(file_name) + ExtensionOf(file_name);
}

std::string OutputPathOf(const BatchEntry& entry, std::string_view extension) {
  return entry.folder + "B" + BaseNameOf(entry.file_name) + std::string(extension);
}

std::vector<std::string> HtmlReportsOf(const BatchRequest& request, const BatchResult& result) {
  std::vector<std::string> reports;
  if (!request.html_report) return reports;
  for (const DrawingResult& drawing : result.drawings) {
    if (drawing.Converted() && std::count(drawing.left_out.begin(), drawing.left_out.end(), ".html") == 0) {
      reports.push_back(OutputPathOf(drawing.entry, ".html"));
    }
  }
  return reports;
}

std::vector<std::string> ExtensionList(RepairFlagSet repair_flags, bool drawing_dxf, bool html_report) {
  std::vector<std::string> extensions = {".dxf", ".csv"};
  if (repair_flags.Any()) extensions.push_back(".sfc");
  if (drawing_dxf) extensions.emplace_back(kDrawingDxfExtension);
  if (html_report) extensions.emplace_back(".html");
  return extensions;
}

SjisText NameText(const std::string& bytes) { return IsUtf8(bytes) ? FromUtf8(bytes) : DecodeSjis(bytes); }

SjisText ReadsAnotherText(const DrawingResult& drawing, bool done) {
  SjisText text = NameText(drawing.read_name);
  text += Utf8Text(" を読み、B");
  text += NameText(BaseNameOf(drawing.entry.file_name));
  text += Utf8Text(done ? ".* に出力しました" : ".* に出力します");
  return text;
}

namespace {

// One run of the batch, in its steps: the work folder locked, the outputs it replaces asked about,
// each drawing converted, the work files cleaned up.
class BatchRun {
 public:
  BatchRun(const BatchRequest& request, MessageBox& message_box, const BatchHooks& hooks, StopRequest& stop,
           BatchResult& result)
      : request_(request),
        message_box_(message_box),
        hooks_(hooks),
        stop_(stop),
        result_(result),
        extensions_(ExtensionList(request.RepairFlags, request.drawing_dxf, request.html_report)) {}

  // The work folder, held for the run: false, the problem shown, when the run cannot have it.
  bool LockWorkFolder();
  // The outputs of the user's that the run will replace, asked about once: false when they may not be.
  bool MayReplaceOutputs();
  // Every drawing in list order: false when a failed conversion ended the run, which then leaves the
  // work files for a look at what happened.
  bool ConvertDrawings();
  // After the last drawing, or a cancel: the work files deleted unless they are kept.
  void CleanUp();

 private:
  ConversionOptions OptionsFor(size_t i) const;
  // The drawing to read for a listed one: false, its message shown, when there is none to read.
  bool FindDrawingToRead(DrawingResult& drawing, ConversionOptions& options);
  // Whether a file of the user's own stands where one of the drawing's outputs goes, which stops the
  // drawing (its message shown).
  bool FindsForeignOutputs(DrawingResult& drawing, const ConversionOptions& options);
  enum class Ended { kConverted, kStopped, kFailed };
  Ended Convert(size_t i, const ConversionOptions& options);

  const BatchRequest& request_;
  MessageBox& message_box_;
  const BatchHooks& hooks_;
  StopRequest& stop_;
  BatchResult& result_;
  const std::vector<std::string> extensions_;
  std::optional<WorkFolderLock> lock_;
  bool all_converted_ = true;
};

bool BatchRun::LockWorkFolder() {
  // A work folder or PFG that is a link would take the work files, and the clean-up, elsewhere.
  const std::string unsound = UnsoundWorkFolder(request_.MemoFolder);
  if (!unsound.empty()) {
    message_box_.ShowOk(Utf8Text(messages::kWorkFolderNotPlain) + NameText(unsound));
    return false;
  }
  lock_.emplace(request_.MemoFolder);
  if (lock_->state() == WorkFolderLock::State::kBusy) {
    const SjisText problem = WorkFolderProblem(request_.MemoFolder, *lock_);
    const bool waits = hooks_.wait_for_work_folder && hooks_.wait_for_work_folder(problem);
    // The other run's end releases the lock; it is tried again a few times a second until then.
    while (waits && lock_->state() == WorkFolderLock::State::kBusy && !Cancelled(stop_, hooks_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock_.reset();
      lock_.emplace(request_.MemoFolder);
    }
    if (lock_->state() == WorkFolderLock::State::kBusy) {
      // The front end that was asked has shown the problem already, and the user chose not to wait.
      result_.outcome = BatchOutcome::kWorkFolderBusy;
      result_.cancelled = static_cast<bool>(hooks_.wait_for_work_folder);
      if (!hooks_.wait_for_work_folder) message_box_.ShowOk(problem);
      return false;
    }
  }
  if (SjisText problem = WorkFolderProblem(request_.MemoFolder, *lock_); !problem.empty()) {
    message_box_.ShowOk(problem);
    return false;
  }
  return true;
}

bool BatchRun::MayReplaceOutputs() {
  // A file of the user's own where an output goes is not replaced, so it is not asked about either
  // (its drawing stops when its turn comes).
  SjisText overwrite_list;
  for (const BatchEntry& entry : request_.drawings) {
    if (!ProblemOfGiven(entry).empty()) continue;  // nothing will be written for it
    const std::string drawing_path = FindDrawing(entry.folder, DrawingNameOf(entry.file_name));
    for (const std::string& extension : extensions_) {
      std::string path = OutputPathOf(entry, extension);
      if (!CanOpenForReading(path)) continue;
      if (request_.replace_foreign || IsOwnOutput(path, extension, drawing_path)) {
        overwrite_list += NameText(path) + u"\r\n";
      }
    }
  }
  if (overwrite_list.empty() || message_box_.AskOkCancel(overwrite_list + Utf8Text(messages::kOverwrite))) {
    return true;
  }
  // A signal while the question waits answers it Cancel.
  result_.stop_signal = stop_.Signal();
  result_.outcome = BatchOutcome::kDeclined;
  return false;
}

ConversionOptions BatchRun::OptionsFor(size_t i) const {
  const BatchEntry& entry = result_.drawings[i].entry;
  ConversionOptions options;
  options.BaseName = BaseNameOf(entry.file_name);
  options.MemoFolder = request_.MemoFolder;
  options.SourceFolder = entry.folder;
  options.ColourNumberMode = request_.colour_numbers ? 1 : 0;
  options.RepairFlags = request_.RepairFlags;
  options.drawing_dxf = request_.drawing_dxf;
  options.report_encoding = request_.report_encoding;
  options.html_report = request_.html_report;
  options.stop = &stop_;
  // The batch deletes the work files after its last drawing unless they are kept; those of an
  // earlier drawing stay when a later one fails.
  options.work_files_stay = request_.DevMode || i + 1 < result_.drawings.size();
  return options;
}

bool BatchRun::FindDrawingToRead(DrawingResult& drawing, ConversionOptions& options) {
  const BatchEntry& entry = drawing.entry;
  std::string_view problem = ProblemOfGiven(entry);
  std::string unreadable = entry.folder + entry.file_name;
  if (problem.empty()) {
    // A listed name with more than one dot names another drawing, which may not be there.
    const std::string read_name = DrawingNameOf(entry.file_name);
    options.drawing_path = FindDrawing(entry.folder, read_name);
    problem = messages::kDrawingUnreadable;
    unreadable = entry.folder + read_name;
  }
  if (options.drawing_path.empty()) {
    drawing.status = DrawingStatus::kUnreadable;
    ++result_.messages_shown;
    message_box_.ShowOkAbout(MessageSubject{NameText(entry.folder + entry.file_name), {}},
                             Utf8Text(problem) + NameText(unreadable));
    return false;
  }
  drawing.read_name = options.drawing_path.substr(entry.folder.size());
  return true;
}

bool BatchRun::FindsForeignOutputs(DrawingResult& drawing, const ConversionOptions& options) {
  if (request_.replace_foreign) return false;
  // Looked at now rather than before the batch: an earlier drawing of the batch may have written the
  // same names ("plan.rev2.sfc" writes Bplan.* as "plan.sfc" does).
  SjisText foreign;
  for (const std::string& extension : extensions_) {
    const std::string path = OutputPathOf(drawing.entry, extension);
    if (KindOfPath(path) != PathKind::kPlainFile || IsOwnOutput(path, extension, options.drawing_path)) {
      continue;
    }
    AppendLine(foreign, Utf8Text(messages::kOutputNotOwn) + NameText(path));
    ++result_.foreign_outputs;
  }
  if (foreign.empty()) return false;
  drawing.status = DrawingStatus::kFailed;
  ++result_.messages_shown;
  message_box_.ShowOkAbout(MessageSubject{NameText(options.drawing_path), {}}, foreign);
  return true;
}

BatchRun::Ended BatchRun::Convert(size_t i, const ConversionOptions& options) {
  DrawingResult& drawing = result_.drawings[i];
  const SjisText drawing_name = NameText(options.drawing_path);
  DrawingMessageBox drawing_messages(message_box_, hooks_, drawing, drawing_name, result_.messages_shown);
  ConversionResult converted;
  try {
    if (hooks_.convert) {
      hooks_.convert(options, drawing_messages);
    } else {
      converted = ConvertDrawing(options, drawing_messages);
    }
  } catch (const ConversionFailure& failure) {
    if (stop_.Requested()) {
      // Stopped by a cancel or a signal: not a failure of the drawing. Its earlier outputs stand, and
      // the batch ends with the usual clean-up.
      drawing.status = DrawingStatus::kCancelled;
      return Ended::kStopped;
    }
    // A failed conversion ends the batch at once; the work files stay for a look at what happened.
    // The silent end is told too, with its reason and record: the batch must never end without a
    // word.
    drawing.status = DrawingStatus::kFailed;
    message_box_.ShowOkAbout(
        MessageSubject{drawing_name, NamesWith(result_.drawings, DrawingStatus::kNotConverted,
                                               messages::kLeftUnconverted, i + 1)},
        failure.silent() ? SilentEndText(failure) : failure.message());
    return Ended::kFailed;
  }
  // An output left out has had its message, which says which and why; the batch goes on, and does not
  // end as converted.
  if (!converted.complete()) all_converted_ = false;
  drawing.status = converted.complete() ? DrawingStatus::kConverted : DrawingStatus::kConvertedInPart;
  drawing.left_out = std::move(converted.left_out);
  return Ended::kConverted;
}

bool BatchRun::ConvertDrawings() {
  for (const BatchEntry& entry : request_.drawings) {
    result_.drawings.push_back(DrawingResult{entry, {}, {}, {}, {}});
  }
  for (size_t i = 0; i < result_.drawings.size(); ++i) {
    if (stop_.Requested()) {
      result_.cancelled = true;
      all_converted_ = false;
      break;
    }
    DrawingResult& drawing = result_.drawings[i];
    ConversionOptions options = OptionsFor(i);
    if (!FindDrawingToRead(drawing, options)) {
      all_converted_ = false;
      continue;
    }
    if (hooks_.progress) hooks_.progress(i, result_.drawings.size(), drawing);
    if (Cancelled(stop_, hooks_)) {
      result_.cancelled = true;
      all_converted_ = false;
      break;
    }
    if (FindsForeignOutputs(drawing, options)) {
      all_converted_ = false;
      continue;
    }
    const Ended ended = Convert(i, options);
    if (ended == Ended::kFailed) return false;
    if (ended == Ended::kStopped) {
      result_.cancelled = true;
      all_converted_ = false;
      break;
    }
  }
  return true;
}

void BatchRun::CleanUp() {
  if (!request_.DevMode) DeleteWorkFiles(request_.MemoFolder);
  result_.finished = true;
  result_.stop_signal = stop_.Signal();
  result_.outcome = all_converted_ ? BatchOutcome::kConverted : BatchOutcome::kFailed;
}

}  // namespace

BatchResult RunBatch(const BatchRequest& request, MessageBox& message_box, const BatchHooks& hooks) {
  BatchResult result;
  result.outcome = BatchOutcome::kFailed;
  StopRequest own_stop;
  StopRequest& stop = request.stop != nullptr ? *request.stop : own_stop;
  // The signals that ask a program to stop end the batch as a cancel does, and say which they were.
  const StopOnSignals signals(stop);
  BatchRun run(request, message_box, hooks, stop, result);
  if (run.LockWorkFolder() && run.MayReplaceOutputs() && run.ConvertDrawings()) run.CleanUp();
  return result;
}

SjisText SummaryText(const BatchResult& result) {
  int converted = 0;
  std::vector<std::string> output_folders;
  for (const DrawingResult& drawing : result.drawings) {
    if (!drawing.Converted()) continue;
    ++converted;
    const std::string& folder = drawing.entry.folder;
    if (std::find(output_folders.begin(), output_folders.end(), folder) == output_folders.end()) {
      output_folders.push_back(folder);
    }
  }
  SjisText text = Ascii(std::to_string(converted)) + Utf8Text(" 図面を変換しました。");
  // A signal ends the batch as a cancel does; the summary says which it was.
  const bool by_signal = result.stop_signal != 0;
  if (result.cancelled) {
    text += Utf8Text(by_signal ? "中断したので、残りの図面は変換していません。"
                               : "キャンセルしたので、残りの図面は変換していません。");
  }
  for (const std::string& folder : output_folders) {
    AppendLine(text, Utf8Text("出力先: ") + NameText(folder.empty() ? std::string("./") : folder));
  }
  if (result.messages_shown > 0) {
    AppendLine(text, Utf8Text("途中で表示したメッセージ: ") + Ascii(std::to_string(result.messages_shown)) +
                         Utf8Text(" 件"));
  }
  const bool one_folder = !result.drawings.empty() && OneFolder(result.drawings);
  for (const DrawingResult& drawing : result.drawings) {
    if (drawing.ReadsAnother() && drawing.Converted()) {
      AppendLine(text, ListedName(drawing, one_folder) + Utf8Text(": ") + ReadsAnotherText(drawing, true));
    }
  }
  AppendLine(text, LeftOutText(result.drawings));
  AppendLine(text, NamesWith(result.drawings, DrawingStatus::kFailed, "変換できなかった図面:"));
  AppendLine(text, NamesWith(result.drawings, DrawingStatus::kUnreadable, "読めなかった図面:"));
  AppendLine(text, NamesWith(result.drawings, DrawingStatus::kCancelled,
                             by_signal ? "中断で変換を中止した図面:" : "キャンセルで変換を中止した図面:"));
  AppendLine(text, NamesWith(result.drawings, DrawingStatus::kNotConverted, "変換していない図面:"));
  return text;
}

SjisText MessageListText(const BatchResult& result) {
  const bool one_folder = !result.drawings.empty() && OneFolder(result.drawings);
  SjisText text;
  for (const DrawingResult& drawing : result.drawings) {
    if (drawing.messages.empty()) continue;
    AppendLine(text, ListedName(drawing, one_folder) + u":");
    for (const MessageTally& tally : drawing.messages) {
      SjisText shown = tally.text;
      if (tally.note) {
        // The note is its own list: each of its lines under the drawing.
        for (size_t at = 0; at != SjisText::npos;) {
          const size_t end = shown.find(u"\r\n", at);
          AppendLine(text, u"  " + shown.substr(at, end == SjisText::npos ? end : end - at));
          at = end == SjisText::npos ? end : end + 2;
        }
        continue;
      }
      for (size_t at; (at = shown.find(u"\r\n")) != SjisText::npos;) shown.replace(at, 2, u" ");
      AppendLine(text,
                 u"  " + shown + Utf8Text("（") + Ascii(std::to_string(tally.count)) + Utf8Text(" 回）"));
      if (tally.records.empty()) continue;
      SjisText records = Utf8Text("    レコード:");
      for (const SjisText& record : tally.records) records += u" " + record;
      if (tally.more_records) records += Utf8Text(" ほか");
      AppendLine(text, records);
    }
  }
  return text;
}

}  // namespace tavlo
