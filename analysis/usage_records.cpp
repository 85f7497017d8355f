// ALL.SAN of a usage cycle as text, or held in a spool with its text's byte count spent as the text's
// writer would spend it, and written out as text where it is looked at.
#include "analysis/usage_records.h"

#include <bit>
#include <cstring>
#include <utility>

#include "textio/numbers.h"

namespace tavlo {

namespace {

constexpr int64_t kLineEnd = 2;  // CR LF

int64_t CodeLineBytes(const int16_t (&codes)[5]) {
  int64_t bytes = kLineEnd;
  for (int16_t code : codes) bytes += PrintIntegerBytes(code);
  return bytes;
}

}  // namespace

UsageRecordFile::UsageRecordFile(const Paths& paths, Form form, ByteBudget& budget, Spool spool)
    : form_(form), budget_(budget), text_path_(paths.text) {
  writer_ = std::make_unique<PrintWriter>(paths.text, PrintWriter::Mode::kDirect);
  if (form_ == Form::kText) {
    writer_->ChargeTo(budget);
  } else {
    spool_ = std::make_unique<SpoolFile>(paths.spool, spool.allowance, spool.memory_bytes,
                                         std::move(spool.reused));
  }
}

UsageRecordFile::~UsageRecordFile() {
  if (form_ != Form::kHeld || settled_) return;
  // As the text's writer would have left the file: what it had sent, and what it still held when the
  // budget lets that go too.
  try {
    uint64_t bytes = flushed_;
    if (buffered_ > 0 && budget_.Spend(buffered_)) bytes += static_cast<uint64_t>(buffered_);
    WriteOut(0, bytes);
  } catch (...) {
    // An early end of the conversion in any case; the writer keeps what it has.
  }
}

void UsageRecordFile::Add(const UsageRecord& record) {
  if (form_ == Form::kText) {
    writer_->PrintLine({record.kind, record.layer, record.linetype, record.colour, record.width});
    writer_->PrintLine({record.x1, record.y1, record.x2, record.y2});
    return;
  }
  const int16_t codes[5] = {record.kind, record.layer, record.linetype, record.colour, record.width};
  const double printed[4] = {record.x1, record.y1, record.x2, record.y2};
  char bytes[kHeldHeadBytes + sizeof printed];
  char* read_values = bytes + kHeldHeadBytes;
  uint16_t tag = 0;
  if (!TakeEarlierRendering(printed, tag, read_values)) {
    uint16_t rounded = 0;
    int64_t point_bytes = kLineEnd;
    for (int i = 0; i < 4; ++i) {
      const PrintedValue form = PrintedForm(printed[i]);
      point_bytes += form.bytes;
      if (std::bit_cast<uint64_t>(form.value) != std::bit_cast<uint64_t>(printed[i])) {
        rounded |= static_cast<uint16_t>(1U << i);
        std::memcpy(read_values, &form.value, sizeof form.value);
        read_values += sizeof form.value;
      }
    }
    tag = static_cast<uint16_t>(rounded | point_bytes << kPointBytesShift);
  }
  std::memcpy(bytes, codes, sizeof codes);
  std::memcpy(bytes + sizeof codes, &tag, sizeof tag);
  std::memcpy(bytes + sizeof codes + sizeof tag, printed, sizeof printed);
  // Nearly every record is of the first size, which the copy then knows.
  const bool kept = (tag & kRoundedBits) == 0
                        ? spool_->Append(bytes, kHeldHeadBytes)
                        : spool_->Append(bytes, static_cast<size_t>(read_values - bytes));
  if (!kept) {
    TurnIntoText();
    Add(record);
    return;
  }
  SpendLine(CodeLineBytes(codes));
  SpendLine(tag >> kPointBytesShift);
}

bool UsageRecordFile::TakeEarlierRendering(const double (&printed)[4], uint16_t& tag, char*& read_values) {
  if (!earlier_ || earlier_->offset() >= earlier_end_) return false;
  const char* head = nullptr;
  uint16_t earlier_tag = 0;
  if (!earlier_->Next(kHeldHeadBytes, head)) {
    earlier_ = nullptr;
    return false;
  }
  std::memcpy(&earlier_tag, head + sizeof(Held::codes), sizeof earlier_tag);
  // The same bits: -0 is not 0 to the rendering, and a NaN is a NaN.
  uint64_t earlier_bits[4];
  std::memcpy(earlier_bits, head + sizeof(Held::codes) + sizeof earlier_tag, sizeof earlier_bits);
  bool same = true;
  for (int i = 0; i < 4; ++i) same &= earlier_bits[i] == std::bit_cast<uint64_t>(printed[i]);
  // The read values of the earlier record follow its head; they are passed over when it differs.
  for (unsigned rounded = earlier_tag & kRoundedBits; rounded != 0; rounded &= rounded - 1) {
    const char* value = nullptr;
    if (!earlier_->Next(sizeof(double), value)) {
      earlier_ = nullptr;
      return false;
    }
    if (!same) continue;
    std::memcpy(read_values, value, sizeof(double));
    read_values += sizeof(double);
  }
  if (same) tag = earlier_tag;
  return same;
}

std::unique_ptr<SpoolFile> UsageRecordFile::DropKeepingHeld() {
  Drop();
  earlier_ = nullptr;
  if (!spool_ || !spool_->MoveToFile()) return nullptr;
  return std::move(spool_);
}

SpoolMemory UsageRecordFile::DropKeepingMemory() {
  Drop();
  earlier_ = nullptr;
  return spool_ ? spool_->ReleaseMemory() : SpoolMemory{};
}

void UsageRecordFile::FollowEarlierRecords(SpoolFile::Reader& earlier, uint64_t from, uint64_t to) {
  earlier.Seek(from);
  earlier_ = &earlier;
  earlier_end_ = to;
}

// As the text's writer does after every line: a full buffer goes to the file, spent from the budget,
// and the conversion ends when the budget cannot take it.
void UsageRecordFile::SpendLine(int64_t bytes) {
  buffered_ += bytes;
  if (buffered_ < static_cast<int64_t>(PrintWriter::kBufferBytes)) return;
  if (!budget_.Spend(buffered_)) {
    buffered_ = 0;
    budget_.Exceeded();
  }
  flushed_ += static_cast<uint64_t>(buffered_);
  buffered_ = 0;
}

void UsageRecordFile::Close() {
  if (form_ == Form::kText) {
    writer_->Commit();
    return;
  }
  closed_ = true;
  if (buffered_ == 0) return;
  if (!budget_.Spend(buffered_)) {
    buffered_ = 0;
    budget_.Exceeded();
  }
  flushed_ += static_cast<uint64_t>(buffered_);
  buffered_ = 0;
}

void UsageRecordFile::Settle(bool write_out) {
  if (form_ != Form::kHeld || settled_) return;
  settled_ = true;
  if (!write_out) return;
  WriteOut(0, flushed_);
  writer_->Commit();
}

void UsageRecordFile::TurnIntoText() {
  // The text the writer would have sent is spent already; what it would still hold is spent when it
  // goes, as from now on everything is.
  WriteOut(0, flushed_);
  writer_->Flush();
  writer_->ChargeTo(budget_);
  WriteOut(flushed_, flushed_ + static_cast<uint64_t>(buffered_));
  form_ = Form::kText;
  spool_.reset();
}

void UsageRecordFile::WriteOut(uint64_t from, uint64_t to) {
  if (from >= to) return;
  std::string text;
  uint64_t at = 0;
  auto line = [&](auto&& render) {
    const size_t start = text.size();
    render();
    text += "\r\n";
    const uint64_t length = text.size() - start;
    // Lines before `from` were written already; the text ends at a line's end.
    if (at < from) text.resize(start);
    at += length;
    if (text.size() >= PrintWriter::kBufferBytes) {
      writer_->PrintLines(text);
      text.clear();
    }
  };
  SpoolFile::Reader in(*spool_, 0);
  Held held;
  while (at < to && NextHeld(in, held)) {
    line([&] {
      char codes[5 * kPrintIntegerRoom];
      char* p = codes;
      for (int16_t code : held.codes) p = PutPrintInteger(p, code);
      text.append(codes, static_cast<size_t>(p - codes));
    });
    if (at >= to) break;
    line([&] {
      for (double value : held.printed) AppendPrintDouble(text, value);
    });
  }
  writer_->PrintLines(text);
}

}  // namespace tavlo
