// ALL.SAN of a usage cycle: the cycle's usage records in order, written as text as they come, or
// spooled with the values the text would give when read back and written out only where it is looked
// at.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "analysis/worked_out_element.h"
#include "textio/byte_budget.h"
#include "textio/numbers.h"
#include "textio/print_writer.h"
#include "textio/spool_file.h"
#include "textio/text_reader.h"

namespace tavlo {

// Spooled, the records go to a spool of the conversion's own as they will be weighed: each coordinate
// as the text gives it back, 15 significant digits. The work budget is spent as the text's buffer would
// spend it, at the same records, so that a conversion that passes the ceiling ends at the same point.
// The text is written out where it can be seen: when the file is kept after the conversion, and when
// the conversion fails (as far as the text would have reached the file by then). A spool that cannot
// keep more turns the file into text on the spot, and it goes on as text.
class UsageRecordFile {
 public:
  enum class Form { kText, kSpooled };
  struct Paths {
    std::string text;   // ALL.SAN
    std::string spool;  // the spooled records, once memory holds no more
  };
  struct Spool {
    ByteBudget& allowance;
    size_t memory_bytes;
    SpoolMemory reused = {};  // an earlier cycle's spool memory
  };
  // ALL.SAN is created empty as every work file is, in either form.
  UsageRecordFile(const Paths& paths, Form form, ByteBudget& budget, Spool spool);
  // Spooled and not settled (the conversion failed): the text written out as it would stand.
  ~UsageRecordFile();
  UsageRecordFile(const UsageRecordFile&) = delete;
  UsageRecordFile& operator=(const UsageRecordFile&) = delete;

  void Add(const UsageRecord& record);
  // The end of the cycle's records, as closing the file: the rest of the bytes spent.
  void Close();
  // Every record as the weighing reads it back, in order.
  template <typename Take>
  void ReadBack(Take&& take);
  // The conversion ended well: the text is written out when the file stays, dropped otherwise.
  void Settle(bool write_out);
  // Another cycle empties the file: nothing spooled is written out.
  void Drop() { settled_ = true; }
  // Where the next record will stand among those spooled (0 when the file is text).
  uint64_t SpooledBytes() const { return spool_ ? spool_->size() : 0; }
  // Another cycle empties the file, and keeps what it spooled for the cycles after it: the spooled
  // records, all in the spool's file, so that its memory can go to the next cycle's (null when the
  // file is text or the spool's file cannot take them). Nothing spooled is written out.
  std::unique_ptr<SpoolFile> DropKeepingSpooled();
  // The same, keeping only the spooled records' memory, for the next cycle's.
  SpoolMemory DropKeepingMemory();
  // From now on each record added is first compared with the next of the records the first cycle
  // spooled, read by `first` from byte `from` up to byte `to`: when its four coordinates are that
  // record's, bit for bit, it takes their rendering from it (its bytes and the values read back),
  // since the rendering depends on them alone. Records of the same elements come in the same order.
  // The reader is the caller's, made once for every cycle that follows the same records.
  void FollowFirstCycleRecords(SpoolFile::Reader& first, uint64_t from, uint64_t to);
  void StopFollowing() { first_cycle_ = nullptr; }

  bool spooled() const { return form_ == Form::kSpooled; }

 private:
  // In the spool a record is kept as a worked-out element of a usage record and its rendering.
  // The rendering of the first cycle's record in step with the one `spooled_` holds, when that record
  // has the same coordinates.
  bool TakeFirstCycleRendering();

  void SpendLine(int64_t bytes);
  void TurnIntoText();
  // The text of the spooled records from byte `from` to byte `to` (both at line ends) to the writer.
  void WriteOut(uint64_t from, uint64_t to);

  Form form_;
  ByteBudget& budget_;
  std::unique_ptr<PrintWriter> writer_;
  std::unique_ptr<SpoolFile> spool_;
  // The record being spooled, and the first cycle's in step with it: read into again and again.
  WorkedOutElement spooled_;
  WorkedOutElement first_cycle_record_;
  SpoolFile::Reader* first_cycle_ = nullptr;  // while following the first cycle's records
  uint64_t first_cycle_end_ = 0;
  std::string text_path_;
  int64_t buffered_ = 0;  // the text's bytes its writer would still hold
  uint64_t flushed_ = 0;  // and those it would have sent to the file
  bool closed_ = false;
  bool settled_ = false;
};

template <typename Take>
void UsageRecordFile::ReadBack(Take&& take) {
  UsageRecord record;
  if (form_ == Form::kText) {
    TextReader in(text_path_);
    while (!in.AtEnd()) {
      record.kind = ToInt16(in.ReadNumber());
      record.layer = ToInt16(in.ReadNumber());
      record.linetype = ToInt16(in.ReadNumber());
      record.colour = ToInt16(in.ReadNumber());
      record.width = ToInt16(in.ReadNumber());
      record.x1 = in.ReadNumber();
      record.y1 = in.ReadNumber();
      record.x2 = in.ReadNumber();
      record.y2 = in.ReadNumber();
      take(record);
    }
    return;
  }
  SpoolFile::Reader in(*spool_, 0);
  WorkedOutElement& spooled = spooled_;
  while (NextWorkedOut(in, spooled)) take(spooled.ReadBack());
}

}  // namespace tavlo
