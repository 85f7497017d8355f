// ALL.SAN of a usage cycle as text, or spooled with its text's byte count spent as the text's writer
// would spend it, and written out as text where it is looked at.
#include "analysis/usage_records.h"

#include <bit>
#include <cstring>
#include <utility>

#include "textio/numbers.h"

namespace tavlo {

namespace {

constexpr int64_t kLineEnd = 2;  // CR LF

int64_t CodeLineBytes(const UsageRecord& r) {
  const int16_t codes[5] = {r.kind, r.layer, r.linetype, r.colour, r.width};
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
  if (form_ != Form::kSpooled || settled_) return;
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
  WorkedOutElement& spooled = spooled_;
  spooled.Clear();
  spooled.Hold(WorkedOutElement::kUsageRecord);
  spooled.record = record;
  if (!TakeFirstCycleRendering()) {
    const double printed[4] = {record.x1, record.y1, record.x2, record.y2};
    unsigned point_bytes = kLineEnd;
    unsigned rounded = 0;
    for (unsigned i = 0; i < 4; ++i) {
      const PrintedValue form = PrintedForm(printed[i]);
      point_bytes += static_cast<unsigned>(form.bytes);
      if (std::bit_cast<uint64_t>(form.value) != std::bit_cast<uint64_t>(printed[i])) {
        rounded |= 1U << i;
        spooled.read[i] = form.value;
      }
    }
    spooled.SetRendering(point_bytes, rounded);
  }
  if (!AppendWorkedOut(*spool_, spooled)) {
    TurnIntoText();
    Add(record);
    return;
  }
  SpendLine(CodeLineBytes(record));
  SpendLine(spooled.rendered_bytes());
}

bool UsageRecordFile::TakeFirstCycleRendering() {
  if (!first_cycle_ || first_cycle_->offset() >= first_cycle_end_) return false;
  WorkedOutElement& first = first_cycle_record_;
  if (!NextWorkedOut(*first_cycle_, first)) {
    first_cycle_ = nullptr;
    return false;
  }
  // The same bits: -0 is not 0 to the rendering, and a NaN is a NaN.
  const UsageRecord& a = spooled_.record;
  const UsageRecord& b = first.record;
  if (std::bit_cast<uint64_t>(a.x1) != std::bit_cast<uint64_t>(b.x1) ||
      std::bit_cast<uint64_t>(a.y1) != std::bit_cast<uint64_t>(b.y1) ||
      std::bit_cast<uint64_t>(a.x2) != std::bit_cast<uint64_t>(b.x2) ||
      std::bit_cast<uint64_t>(a.y2) != std::bit_cast<uint64_t>(b.y2)) {
    return false;
  }
  spooled_.TakeRendering(first);
  return true;
}

std::unique_ptr<SpoolFile> UsageRecordFile::DropKeepingSpooled() {
  Drop();
  first_cycle_ = nullptr;
  if (!spool_ || !spool_->MoveToFile()) return nullptr;
  return std::move(spool_);
}

SpoolMemory UsageRecordFile::DropKeepingMemory() {
  Drop();
  first_cycle_ = nullptr;
  return spool_ ? spool_->ReleaseMemory() : SpoolMemory{};
}

void UsageRecordFile::FollowFirstCycleRecords(SpoolFile::Reader& first, uint64_t from, uint64_t to) {
  first.Seek(from);
  first_cycle_ = &first;
  first_cycle_end_ = to;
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
  if (closed_) return;
  closed_ = true;
  if (form_ == Form::kText) {
    writer_->Commit();
    return;
  }
  if (buffered_ == 0) return;
  if (!budget_.Spend(buffered_)) {
    buffered_ = 0;
    budget_.Exceeded();
  }
  flushed_ += static_cast<uint64_t>(buffered_);
  buffered_ = 0;
}

void UsageRecordFile::Settle(bool write_out) {
  if (form_ != Form::kSpooled || settled_) return;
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
  WorkedOutElement& spooled = spooled_;
  while (at < to && NextWorkedOut(in, spooled)) {
    const UsageRecord& r = spooled.record;
    line([&] {
      char codes[5 * kPrintIntegerRoom];
      char* p = codes;
      for (int16_t code : {r.kind, r.layer, r.linetype, r.colour, r.width}) p = PutPrintInteger(p, code);
      text.append(codes, static_cast<size_t>(p - codes));
    });
    if (at >= to) break;
    line([&] {
      for (double value : {r.x1, r.y1, r.x2, r.y2}) AppendPrintDouble(text, value);
    });
  }
  writer_->PrintLines(text);
}

}  // namespace tavlo
