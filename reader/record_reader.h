// Reading a drawing as records: the drawing opened at its first line or at the resume point, lines
// joined into records, each record split into id and text and tokenised into its feature name and
// arguments, and the current record as every part reads it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/record_state.h"
#include "textio/drawing_file.h"
#include "textio/numbers.h"
#include "textio/sjis_text.h"
#include "textio/spool_file.h"
#include "textio/stop_request.h"
#include "textio/text_reader.h"

namespace tavlo {

// A polyline's point count from its number 5: rounded, halves to even, none when it is not above 0.
// The tokeniser finds the Y list by it and the polyline step reads the points by it, so both take the
// same count, whatever its size.
inline int64_t PolylinePointCountOf(double number5) { return std::max<int64_t>(ToInt64(number5), 0); }

// The current record: the last record split, or the last text tokenised. Read-only. Its id and text
// are decoded, and numbers a tokenising left unread are read, when they are first asked for; what
// they give is always what a full reading would have given.
class Record {
 public:
  // RecordId: the id of the last record of the drawing that was split (a placed text keeps it).
  SjisView Id() const;
  // RecordText, as the tokeniser left it (the repair check may have changed embedded apostrophes).
  const SjisText& Text() const;
  // FeatureName: the text up to "_feature".
  const SjisText& FeatureName() const { return state_.FeatureName; }
  // Number k (from 1); a slot beyond the count keeps what an earlier text put there, a slot never
  // filled reads 0. A number the reading has not checked yet may be beyond the range of a double (an
  // infinity); the reading fails the drawing for it only when it reads the number itself.
  double Number(size_t k) const { return k < state_.readable ? state_.NumberArgs[k] : UnreadNumber(k); }
  // Slots first .. first + count - 1 as they stand, when every one of them holds its value (the lists
  // of a polyline, read at once, always do); empty otherwise, and Number gives them one by one.
  std::span<const double> FilledSlots(size_t first, size_t count) const {
    if (first > state_.readable || count > state_.readable - first) return {};
    return {state_.NumberArgs.data() + first, count};
  }
  // String k (from 1), likewise.
  const SjisText& String(size_t k) const;
  // The same in pieces of whole characters, in order: a long string is then never held decoded whole.
  void StringPieces(size_t k, const std::function<void(SjisView piece)>& take) const;
  int64_t NumberCount() const { return state_.NumberCount; }
  int64_t StringCount() const { return state_.StringCount; }
  // The points of a polyline.
  int64_t PolylinePointCount() const { return PolylinePointCountOf(Number(5)); }
  // The line that closed the last record read.
  SjisView EndLine() const { return state_.end_line; }
  // The embedded apostrophes the last tokenising handed to the check.
  int64_t EmbeddedApostrophes() const { return state_.embedded_apostrophes; }
  // The text as Shift-JIS bytes: as read while nothing has decoded it, encoded again once decoded (the
  // repair check may have changed it); valid until the record changes or this is asked again.
  std::string_view TextBytes() const;
  // The bytes of the text last placed as bytes (TokeniseTextBytes), as they were placed.
  std::string_view PlacedBytes() const { return state_.placed_bytes; }
  // Whether nothing has decoded the text yet: TextBytes() then gives the bytes as read, encoding
  // nothing.
  bool TextIsBytes() const { return state_.text_pending; }
  // TextBytes() in pieces of whole characters, in order: a long record that let its bytes go is read
  // from the drawing a piece at a time, and not held whole.
  void TextBytePieces(const std::function<void(std::string_view piece)>& take) const;

 private:
  friend class RecordReader;
  double UnreadNumber(size_t k) const;
  mutable RecordState state_;
};

// What the tokeniser hands each embedded "\'" of a string argument to, a pair of characters inside the
// text being tokenised: the check may replace both characters by two others.
class EmbeddedApostropheCheck {
 public:
  virtual ~EmbeddedApostropheCheck() = default;
  virtual void Check(SjisChar& backslash, SjisChar& apostrophe) = 0;
};

// Pass 1 reads only the first four numbers of most records at once (a drawn element's layer
// defaults); this tells it the features whose handlers read their numbers after the fourth as well.
// Before such a record's handler runs, every number read late so far has been read.
using EveryNumberTest = bool (*)(SjisView feature_name);

enum class LineKind { kRecord, kOther, kEnd };

// One reading of a drawing at a time, and the current record. Records are counted (RecordNo grows by
// 10 for each one met outside the header) and tokenised as they are read.
class RecordReader {
 public:
  explicit RecordReader(std::string drawing_path,
                        TextReader::LineEnds line_ends = TextReader::LineEnds::kCrOrCrLf);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The drawing, opened at the first call (or at the first reading) and read by every reading after;
  // a failure names it when it cannot be opened.
  const DrawingFile& Drawing();
  // Another reading of the same drawing reads it through the same descriptor: given before it opens it.
  std::shared_ptr<const DrawingFile> SharedDrawing() const { return drawing_file_; }
  void ShareDrawing(std::shared_ptr<const DrawingFile> drawing) { drawing_file_ = std::move(drawing); }
  // Fails the conversion when the drawing was written to since it was opened (DrawingFile).
  void CheckDrawingUnchanged() const;

  // A record (its lines joined) or a line longer than this ends the reading with a message that names
  // the record by its number, before more of it is read. 256 MB unless told.
  void set_longest_record(size_t bytes) { longest_record_ = bytes; }
  size_t longest_record() const { return longest_record_; }
  // Gives back the memory the current record and its slots hold, for a reading that is done with them.
  void ReleaseRecordMemory();

  TextReader::LineEnds line_ends() const { return line_ends_; }
  void set_line_ends(TextReader::LineEnds line_ends) { line_ends_ = line_ends; }
  // The check for embedded apostrophes; none by default.
  void SetApostropheCheck(EmbeddedApostropheCheck* check) { check_ = check; }
  // Every record split and tokenised as characters, decoded first, as records that cannot be read on
  // their bytes are: slower, and the same tokens (the fuzz targets compare the two).
  void set_reads_characters(bool reads_characters) { reads_characters_ = reads_characters; }
  // Looked at for every record read, counted or tokenised (and every line of a figure taken): once it
  // is requested the reading fails with "変換を中断しました". Null: never.
  void set_stop(const StopRequest* stop) { stop_ = stop; }

  const Record& record() const { return record_; }
  // Record counters are as wide as a drawing can be long: 32 bits end after 214.7 million records.
  int64_t RecordNo() const { return record_no_; }
  int64_t ResumePoint() const { return resume_point_; }
  // ResumePoint = RecordNo: later readings go on after the current record.
  void SetResumePointHere() { resume_point_ = record_no_; }

  // Opens the drawing at its first line, header included; RecordNo and ResumePoint are 0.
  void OpenAtFirstLine();
  // Opens the drawing from its first line, RecordNo = 0, and skips to the record at ResumePoint, which
  // is split (not tokenised) and becomes the current record; reading goes on after it.
  void Open();
  // Closes the drawing. Numbers still unread are read first: a later reading keeps no lines of this one.
  void Close();
  bool AtEnd();

  // The next line, decoded (for the header).
  SjisView NextLine();
  // The next line, or the next whole record (its lines joined with nothing between them), which is
  // counted, split and tokenised. kEnd when the drawing has no lines left.
  LineKind NextLineOrRecord(EveryNumberTest reads_every_number = nullptr);
  // The other line NextLineOrRecord just read, decoded.
  SjisView Line() const { return line_; }
  // The next record, counted, split and tokenised; other lines are passed over where they stand in the
  // read buffer. False when the drawing ends first.
  bool NextRecord(EveryNumberTest reads_every_number = nullptr);
  // The same for a pass that must meet a record: the drawing ending first is
  // "データー解析失敗　続行不能".
  void NextRecordOrFail();
  // The next record whose joined line `mentions` gives true for, asked of its bytes (std::string_view)
  // and, when they pass, of its characters (SjisView); the records before it are only counted. It is
  // split and tokenised; the drawing ending first is "データー解析失敗　続行不能". Bytes that hold no
  // ASCII word hold none as characters either, so most records are passed over without decoding.
  template <typename Mentions>
  void NextRecordMentioning(const Mentions& mentions) {
    RecordMentioning(
        [this] { ReadCountedRecordOrFail(+[](std::string_view bytes) { return Mentions()(bytes); }); },
        mentions);
  }

  // Places a text that does not come from the drawing in RecordText and tokenises it; RecordId stays.
  void TokeniseText(SjisText text);
  // The same for the bytes of such a text (a line of a work file).
  void TokeniseTextBytes(std::string_view bytes);
  // The same without a copy: the bytes become the placed text, and `bytes` is left with what the placed
  // text held before (a buffer to read the next line into).
  void TokeniseOwnedTextBytes(std::string& bytes);
  // What tokenising a line of a work file left in the record when the line holds no string argument:
  // its bytes, its feature name and its numbers, which are then all its slots. Taken again, it leaves
  // the record as tokenising the same bytes would, without reading them.
  struct TokenisedLine {
    std::string bytes;
    size_t ascii_length = 0;
    SjisText feature_name;
    std::vector<double> numbers;
    size_t MemoryBytes() const {
      return bytes.size() + feature_name.size() * sizeof(char16_t) + numbers.size() * sizeof(double) +
             sizeof(TokenisedLine);
    }
  };
  // Fills `line` from the placed text just tokenised; false when it is no such line, with `line.bytes`
  // still the bytes as placed (when a text was placed) for tokenising it again.
  bool SaveTokenisedLine(TokenisedLine& line) const;
  // The record as TokeniseTextBytes(line.bytes) would leave it.
  void TakeTokenisedLine(const TokenisedLine& line);
  // A snapshot of the record NextRecord just read (appended to `into`), as the reading left it: its
  // number, its lines and the line that closed it, and, when it was split and tokenised on its bytes or
  // without a call to the check, its feature name and slots (its text is then taken again without being
  // read). kNone, appending nothing, for a record no snapshot can hold.
  enum class SnapshotForm { kNone, kWithoutSlots, kWithSlots };
  SnapshotForm SnapshotRecord(std::string& into) const;
  // The joined line of the record just read, as bytes.
  std::string_view LineBytes() const;
  // The record of the next snapshot in `in`, taken as NextRecord read it: counted, split and
  // tokenised, leaving the record as that reading did; a snapshot without its slots is split and
  // tokenised again (so its embedded apostrophes go to the check again). False when `in` holds no more.
  bool TakeSnapshot(SpoolFile::Reader& in);
  // As NextRecordMentioning takes the next record that mentions what `mentions` looks for, from the
  // snapshots in `in`: `to_next(in)` first passes over whatever `in` holds up to the next snapshot
  // worth looking at (records it passes over are neither counted nor read: the record taken leaves the
  // reading as it would be after them); `in` holding no more is "データー解析失敗　続行不能".
  template <typename Mentions, typename ToNext>
  void TakeSnapshotMentioning(SpoolFile::Reader& in, const Mentions& mentions, const ToNext& to_next) {
    RecordMentioning(
        [this, &in, &to_next] {
          to_next(in);
          TakeSnapshotLineOrFail(in);
        },
        mentions);
  }
  // Passes over the next snapshot in `in`; false when `in` holds no more.
  static bool PassOverSnapshot(SpoolFile::Reader& in);
  // As Open() leaves the reading, for a resume point whose record is the next snapshot in `in`: that
  // record becomes the current record, split and not tokenised, and no drawing is open; the records
  // after it are taken from `in`.
  void ReopenAtSnapshot(SpoolFile::Reader& in);
  // For a reading that takes the current record as one that reads every number at once would: the
  // numbers a tokenising for the first slots left unread are read now, each into its slot, as that
  // reading leaves them; false when one is beyond the range of a double (the slots before it are
  // filled). The drawing fails for such a number only where it would have failed without this.
  bool ReadOwnNumbers();
  // While set, the tokenisings for the first slots read every plain decimal into its slot in the same
  // pass that finds its end, for ReadOwnNumbers, which then has only the others left to read.
  void set_fills_unread_numbers(bool fills) { record_.state_.fills_unread = fills; }
  // From WatchOwnSlots to StopWatchingOwnSlots (which tells), the record notes whether anything asks
  // for a number or string slot beyond its own counts, which hold what earlier texts left: a reading
  // that came to this record after other texts would find other values there. Own numbers must have
  // been read (ReadOwnNumbers).
  void WatchOwnSlots();
  bool StopWatchingOwnSlots();
  // Number slot k of the current record takes a value a handler read itself (the pattern values of a
  // linetype); later texts see it in the slot as they see their own numbers.
  void SetNumber(size_t k, double value);

  // For the test build's check of the stretch log: a stand-in for the current record, which the
  // reading reads and tokenises into while it takes the current record's place (SwapCurrentRecord, once
  // to put it there and once to take it away); stop requests are not looked at meanwhile.
  struct StandIn {
    Record record;
    int64_t record_no = 0;
    SjisText line;
    std::vector<size_t> line_breaks;
    const StopRequest* stop = nullptr;
  };
  StandIn CopyCurrentRecord() const;
  void SwapCurrentRecord(StandIn& other);
  // The slots `from` filled of its own (1..NumberCount, 1..StringCount) into the stand-in's.
  static void CopyOwnSlots(const Record& from, StandIn& to);
  // Whether two records hold the same bits in every number slot and the same text in every string
  // slot (a slot one of them never made reads 0 or empty).
  static bool SameSlots(const Record& a, const Record& b);

 private:
  // The records `next_line` brings, only counted, up to one that mentions what `mentions` looks for,
  // which is split and tokenised.
  template <typename NextLine, typename Mentions>
  void RecordMentioning(const NextLine& next_line, const Mentions& mentions) {
    // The records passed over leave the current record as it is.
    KeepCurrentRecord();
    for (;;) {
      next_line();
      if (!mentions(std::string_view(record_.state_.line_bytes))) continue;
      // As characters a trail byte no longer reads as a letter.
      DecodeLine();
      if (!mentions(SjisView(line_))) continue;
      SplitDecodedLine();
      Tokenise(nullptr);
      return;
    }
  }
  // The next record's bytes, joined and counted; the drawing ending first is
  // "データー解析失敗　続行不能". Records of one line that `worth_reading` turns away are only counted,
  // their bytes looked at where they stand.
  void ReadCountedRecordOrFail(bool (*worth_reading)(std::string_view bytes));
  // The line that closes the record just read, when it is the one that closed the record before.
  bool SkipSameEndLine();
  void SkipHeader();
  // The record line just read into the line buffer, from the line `line` the drawing handed out.
  void TakeRecordLine(std::string_view line);
  void OpenDrawingFile();
  void FinishRecordBytes();
  void DecodeLine();
  void SplitDecodedLine();
  void SplitAsRead();
  // `placed_text`: the text is not the current record of the drawing (it was placed by the program).
  void Tokenise(EveryNumberTest reads_every_number, bool placed_text = false);
  void TokeniseRecord(EveryNumberTest reads_every_number);
  [[noreturn]] void FailUnclosedArgument(bool placed_text);
  void TokenisePlacedBytes();
  void ReleaseLongText();
  struct SnapshotHeader;
  // The number, lines and end line of the next snapshot into the current record; where its slots
  // stand, or null when `in` holds no more.
  const char* TakeSnapshotLine(SpoolFile::Reader& in, SnapshotHeader& header);
  // The same for a record that is only counted (as ReadCountedRecordOrFail), its slots passed over.
  void TakeSnapshotLineOrFail(SpoolFile::Reader& in);
  // Decodes what of the current record still waits on the line buffer, before a reading that keeps the
  // record current reads over it.
  void KeepCurrentRecord();
  // The same before a reading that replaces the current record: what waits is dropped, so that nothing
  // decodes from a line buffer that a failed reading left half filled.
  void ForgetLineOfCurrentRecord();
  void StopIfRequested() const {
    if (stop_ != nullptr && stop_->Requested()) [[unlikely]]
      Stop();
  }
  [[noreturn]] static void Stop();

  std::string drawing_path_;
  std::string next_line_;  // the line NextLineOrRecord reads, beside the current record
  std::shared_ptr<const DrawingFile> drawing_file_;
  size_t longest_record_ = size_t{256} << 20;
  TextReader::LineEnds line_ends_;
  std::unique_ptr<TextReader> drawing_;
  TextReader::Block spare_block_;  // the read buffer between two readings of the drawing
  EmbeddedApostropheCheck* check_ = nullptr;
  const StopRequest* stop_ = nullptr;
  bool reads_characters_ = false;
  int64_t record_no_ = 0;
  int64_t resume_point_ = 0;
  SjisText line_;  // the line or the joined record just read, when it was decoded
  // Where each line of the record in the line buffer ends: a line is decoded on its own, as it was read.
  std::vector<size_t> line_breaks_;
  Record record_;
};

// ValNumber of an argument text of the current record, for a handler that reads one itself; a number
// beyond the range of a double fails the drawing, naming the record.
double ArgumentNumber(const Record& record, SjisView text);

// True when the record line is a record end line: "SXF*/", "SXF3*/" or "SXF3.1*/".
bool IsRecordEndLine(SjisView line);

}  // namespace tavlo
