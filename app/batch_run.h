// The batch run: options into flags, the overwrite question, every drawing converted in list order,
// the work files deleted, and the result that both front ends show their own way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "reader/conversion.h"
#include "textio/stop_request.h"

namespace tavlo {

namespace messages {

inline constexpr std::string_view kOverwrite = "が上書きされます!!";
// Followed by the drawing's path.
inline constexpr std::string_view kDrawingUnreadable = "図面ファイルを読み込めません: ";
inline constexpr std::string_view kNoSuchDrawing = "図面ファイルがありません: ";
inline constexpr std::string_view kFolderGiven = "図面ファイルではなくフォルダーです: ";
inline constexpr std::string_view kNotADrawingName = "図面ファイル（.sfc、.p21、.sfz、.p2z）ではありません: ";
// The run ends with these before it converts anything; followed by the work folder.
inline constexpr std::string_view kWorkFolderBusy =
    "作業フォルダーは別の変換で使用中です。終わってからやり直して下さい: ";
inline constexpr std::string_view kWorkFolderNotLockable =
    "作業フォルダーをロックできないため変換しません。フォルダーを作成・書き込みできるか確かめて下さい: ";
inline constexpr std::string_view kWorkFolderNotPlain =
    "作業フォルダーがリンクなど通常のフォルダーではないため使えません: ";
inline constexpr std::string_view kWorkFolderUnwritable = "作業フォルダーに書き込めません: ";
// The secondary text of a failure: the drawings after the failed one, one per line.
inline constexpr std::string_view kLeftUnconverted = "次の図面は変換されていません:";
// A conversion that ended without a message of its own: this, the reason in brackets and the record
// it stopped at when the conversion gives them.
inline constexpr std::string_view kSilentEnd = "変換を中止しました";
// After kWorkFolderBusy, on a line of its own: the program that holds the work folder.
inline constexpr std::string_view kWorkFolderHolder = "使用中のプログラム: ";
// A file where an output of the drawing goes that this program did not write; followed by its path.
// The drawing is not converted.
inline constexpr std::string_view kOutputNotOwn =
    "このプログラムが出力したファイルではないため上書きしません: ";

}  // namespace messages

struct BatchEntry {
  std::string folder;     // SourceFolder of the drawing, ending in "/" (empty: the current folder)
  std::string file_name;  // the name as listed, e.g. "plan.rev2.sfc"
};

struct BatchRequest {
  std::vector<BatchEntry> drawings;                        // the selected drawings in list order
  std::string MemoFolder;                                  // ending in "/"
  bool DevMode = false;                                    // leaves the work files
  bool colour_numbers = false;                             // Option1
  RepairFlagSet RepairFlags;                               // Check1(0..2)
  FileEncoding report_encoding = FileEncoding::kShiftJis;  // the usage report's
  bool drawing_dxf = false;                                // the drawing itself as DXF too
  bool html_report = false;                                // B<name>.html as well
  // Files where outputs go that this program did not write are replaced too (they are asked about with
  // the program's own); otherwise they stop their drawing.
  bool replace_foreign = false;
  // Given to every conversion: once it is requested, the drawing being converted ends at its next
  // record, unconverted (cancelled), its earlier outputs as they were, and the batch ends. While the
  // batch runs, SIGINT, SIGTERM and SIGHUP make the request too (the batch's own one when there is
  // none).
  StopRequest* stop = nullptr;
};

enum class BatchOutcome {
  kConverted,  // every drawing converted, with every output asked for
  // a conversion failed, a drawing could not be read, one was converted without every output asked for,
  // or the work folder could not be used
  kFailed,
  kDeclined,        // the overwrite question was not answered with OK
  kWorkFolderBusy,  // another run holds the work folder: nothing was converted
};

enum class DrawingStatus {
  kNotConverted,  // not reached: an earlier conversion failed, or the batch was cancelled
  kConverted,
  // converted, but not everything asked for was written: the outputs in `left_out` were not made
  kConvertedInPart,
  kFailed,      // its conversion failed, or a file of the user's stands where an output goes
  kUnreadable,  // no drawing to read for it
  kCancelled,   // its conversion was stopped by a cancel or a signal: not converted, its earlier outputs as
                // they were
};

// The messages of one drawing's conversion by their text. The record a message's first line names
// ("plan.sfc #120") is set apart, so that the same check on other records, or on the same record in
// a later usage cycle, counts as the same message.
struct MessageTally {
  SjisText text;  // the message without the line naming its record
  int64_t count = 0;
  std::vector<SjisText> records;  // the first kTallyRecords records it named ("#120"), in order
  bool more_records = false;      // it named others after them
  // The drawing DXF's note on what it left out: one for the drawing, a line of the summary rather
  // than a box of its own.
  bool note = false;
};
inline constexpr size_t kTallyRecords = 20;

struct DrawingResult {
  BatchEntry entry;
  std::string read_name;  // the file name of the drawing read for it, once found
  DrawingStatus status = DrawingStatus::kNotConverted;
  std::vector<MessageTally> messages;  // in the order their texts first came up
  // kConvertedInPart: the extensions (as ExtensionList names them) of the outputs left out.
  std::vector<std::string> left_out;
  bool Converted() const {
    return status == DrawingStatus::kConverted || status == DrawingStatus::kConvertedInPart;
  }
  // By the base-name rule "plan.rev2.sfc" reads "plan.sfc": a drawing other than the one selected.
  bool ReadsAnother() const { return !read_name.empty() && read_name != entry.file_name; }
};

struct BatchResult {
  BatchOutcome outcome = BatchOutcome::kConverted;
  // One per requested drawing, in list order, once the batch has gone past its overwrite question.
  std::vector<DrawingResult> drawings;
  int messages_shown = 0;  // boxes shown on the way: the conversions' own and unreadable drawings
  bool cancelled = false;
  bool finished = false;  // went through its list (to its end or to a cancel) and cleaned up
  // A cancel made by a signal (SIGINT, SIGTERM, SIGHUP): the signal; 0 for none.
  int stop_signal = 0;
  int foreign_outputs = 0;  // files of the user's that stopped their drawing
};

struct BatchHooks {
  // Before each drawing is converted, once its file is found: its position (from 0), the number of
  // drawings, and what is known of it.
  std::function<void(size_t index, size_t count, const DrawingResult& drawing)> progress;
  // Asked after `progress`: true ends the batch before that drawing, with the usual clean-up.
  std::function<bool()> cancelled;
  // Replaces ConvertDrawing (tests).
  std::function<void(const ConversionOptions& options, MessageBox& message_box)> convert;
  // Each message of a conversion, once counted in its drawing's tally (`tally.count` is 1 the first
  // time its text comes up in the drawing). When set, it stands in for the message box: the front end
  // shows what it chooses of it.
  std::function<void(const DrawingResult& drawing, const MessageTally& tally, const SjisText& message)>
      message;
  // Another run holds the work folder; `problem` says so and names the program holding it. True waits
  // until the folder is free (or `cancelled` says to stop waiting); false ends the run as cancelled.
  // Without it the run ends with the problem in a box.
  std::function<bool(const SjisText& problem)> wait_for_work_folder;
};

// The BaseName of a list entry: its name up to, not including, the first ".".
std::string BaseNameOf(const std::string& file_name);
// The drawing file a list entry reads: its BaseName with the entry's own extension, which gives the
// drawing's form ("plan.rev2.p21" reads "plan.p21").
std::string DrawingNameOf(const std::string& file_name);
// Where the entry's output with this extension goes: its folder + "B" + BaseName + extension.
std::string OutputPathOf(const BatchEntry& entry, std::string_view extension);
// ".dxf", ".csv", when RepairFlags has any flag ".sfc", and on request "_drawing.dxf" and ".html".
std::vector<std::string> ExtensionList(RepairFlagSet repair_flags, bool drawing_dxf = false,
                                       bool html_report = false);

BatchResult RunBatch(const BatchRequest& request, MessageBox& message_box, const BatchHooks& hooks = {});

// The HTML reports of the drawings the batch converted, in list order (none unless it wrote them).
std::vector<std::string> HtmlReportsOf(const BatchRequest& request, const BatchResult& result);

// A path or file name as a message shows it: UTF-8 names as they are, others read as Shift-JIS (names
// unpacked from Windows archives).
SjisText NameText(const std::string& bytes);
// "plan.sfc を読み、Bplan.* に出力します" for a drawing that ReadsAnother (`done`: "...しました").
SjisText ReadsAnotherText(const DrawingResult& drawing, bool done);
// What the batch did, line by line: how many drawings were converted, where the outputs went, how many
// messages were shown, which drawings read another file, and which were not converted.
SjisText SummaryText(const BatchResult& result);
// Each drawing's messages with how often each came up and the first records it named, drawing after
// drawing; empty when there were none.
SjisText MessageListText(const BatchResult& result);

}  // namespace tavlo
