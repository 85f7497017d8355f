// ALL.SAN of a usage cycle: the cycle's usage records in order, written as text as they come, or held
// with the values the text would give when read back and written out only where it is looked at.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "textio/byte_budget.h"
#include "textio/numbers.h"
#include "textio/print_writer.h"
#include "textio/spool_file.h"
#include "textio/text_reader.h"

namespace tavlo {

// One usage record: the codes of its first line (linetype before colour) and the element's first two
// points.
struct UsageRecord {
  int16_t kind = 0, layer = 0, linetype = 0, colour = 0, width = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Held, the records go to a spool of the conversion's own as they will be weighed: each coordinate as
// the text gives it back, 15 significant digits. The work budget is spent as the text's buffer would
// spend it, at the same records, so that a conversion that passes the ceiling ends at the same point.
// The text is written out where it can be seen: when the file is kept after the conversion, and when
// the conversion fails (as far as the text would have reached the file by then). A spool that cannot
// keep more turns the file into text on the spot, and it goes on as text.
class UsageRecordFile {
 public:
  enum class Form { kText, kHeld };
  struct Paths {
    std::string text;   // ALL.SAN
    std::string spool;  // the held records, once memory holds no more
  };
  struct Spool {
    ByteBudget& allowance;
    size_t memory_bytes;
    SpoolMemory reused = {};  // an earlier cycle's spool memory
  };
  // ALL.SAN is created empty as every work file is, in either form.
  UsageRecordFile(const Paths& paths, Form form, ByteBudget& budget, Spool spool);
  // Held and not settled (the conversion failed): the text written out as it would stand.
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
  // Another cycle empties the file: nothing held is written out.
  void Drop() { settled_ = true; }
  // Where the next record will stand among those held (0 when the file is text).
  uint64_t HeldBytes() const { return spool_ ? spool_->size() : 0; }
  // Another cycle empties the file, and keeps what it held for the cycles after it: the held records,
  // all in the spool's file, so that its memory can go to the next cycle's (null when the file is
  // text or the spool's file cannot take them). Nothing held is written out.
  std::unique_ptr<SpoolFile> DropKeepingHeld();
  // The same, keeping only the held records' memory, for the next cycle's.
  SpoolMemory DropKeepingMemory();
  // From now on each record added is first compared with the next of the records an earlier cycle
  // held, read by `earlier` from byte `from` up to byte `to`: when its four coordinates are the
  // earlier record's, bit for bit, it takes their rendering from it (its bytes and the values read
  // back), since the rendering depends on them alone. Records of the same elements come in the same
  // order. The reader is the caller's, made once for every cycle that follows the same records.
  void FollowEarlierRecords(SpoolFile::Reader& earlier, uint64_t from, uint64_t to);
  void StopFollowing() { earlier_ = nullptr; }

  bool held() const { return form_ == Form::kHeld; }

 private:
  // A held record: its codes, the coordinates as the text renders them and as it gives them back. In
  // the spool a coordinate that reads back as itself (nearly every one) is kept once: the codes, a tag,
  // the four rendered, then the read values of those that do not. The tag holds a bit for each
  // coordinate that does not read back as itself and, above them, the bytes of the coordinates' line
  // (at most 2 + 4 * 23).
  struct Held {
    int16_t codes[5];
    double printed[4];
    double read[4];
  };
  static constexpr size_t kHeldHeadBytes = sizeof(Held::codes) + sizeof(uint16_t) + sizeof(Held::printed);
  static constexpr uint16_t kRoundedBits = 0xF;
  static constexpr int kPointBytesShift = 4;
  static bool NextHeld(SpoolFile::Reader& in, Held& held);
  // The tag and read values of the earlier record in step with a record of these coordinates, when
  // that record has the same ones.
  bool TakeEarlierRendering(const double (&printed)[4], uint16_t& tag, char*& read_values);

  void SpendLine(int64_t bytes);
  void TurnIntoText();
  // The text of the held records from byte `from` to byte `to` (both at line ends) to the writer.
  void WriteOut(uint64_t from, uint64_t to);

  Form form_;
  ByteBudget& budget_;
  std::unique_ptr<PrintWriter> writer_;
  std::unique_ptr<SpoolFile> spool_;
  SpoolFile::Reader* earlier_ = nullptr;  // while following an earlier cycle's records
  uint64_t earlier_end_ = 0;
  std::string text_path_;
  int64_t buffered_ = 0;  // the text's bytes its writer would still hold
  uint64_t flushed_ = 0;  // and those it would have sent to the file
  bool closed_ = false;
  bool settled_ = false;
};

// Inline: every cycle reads its records back through it.
inline bool UsageRecordFile::NextHeld(SpoolFile::Reader& in, Held& held) {
  const char* bytes = nullptr;
  if (!in.Next(kHeldHeadBytes, bytes)) return false;
  uint16_t tag = 0;
  std::memcpy(held.codes, bytes, sizeof held.codes);
  std::memcpy(&tag, bytes + sizeof held.codes, sizeof tag);
  std::memcpy(held.printed, bytes + sizeof held.codes + sizeof tag, sizeof held.printed);
  std::memcpy(held.read, held.printed, sizeof held.read);
  for (unsigned i = 0, rounded = tag & kRoundedBits; rounded != 0; ++i, rounded >>= 1) {
    if ((rounded & 1) == 0) continue;
    if (!in.Next(sizeof(double), bytes)) return false;
    std::memcpy(&held.read[i], bytes, sizeof(double));
  }
  return true;
}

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
  Held held;
  while (NextHeld(in, held)) {
    record = {held.codes[0], held.codes[1], held.codes[2], held.codes[3], held.codes[4],
              held.read[0],  held.read[1],  held.read[2],  held.read[3]};
    take(record);
  }
}

}  // namespace tavlo
