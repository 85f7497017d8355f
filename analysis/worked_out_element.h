// What working out one drawn record gives its usage cycle (its usage record, the box its outline
// leaves, the text font cell it counts in), and the one form in which every spool of the conversion
// keeps it: the pass-1 elements, the stretch log and the spooled usage records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/spool_file.h"

namespace tavlo {

// One usage record: the codes of its first line (linetype before colour) and the element's first two
// points.
struct UsageRecord {
  int16_t kind = 0, layer = 0, linetype = 0, colour = 0, width = 0;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The bounds of the outline a box is made of.
struct OutlineBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Parts it does not hold are left as they stand: a spool reads one element after another into the
// same value.
class WorkedOutElement {
 public:
  // The parts it may hold.
  static constexpr uint16_t kUsageRecord = 1;
  static constexpr uint16_t kBox = 2;       // its outline may leave a box
  static constexpr uint16_t kFontCell = 4;  // a text counted in a cell of TextFontUsage

  UsageRecord record;
  OutlineBox box;
  uint16_t font_cell = 0;
  // What the rounded coordinates read back as (read[i] for coordinate i, in the order x1, y1, x2, y2).
  double read[4];

  bool Holds(uint16_t part) const { return (head_ & part) != 0; }
  void Hold(uint16_t part) { head_ = static_cast<uint16_t>(head_ | part); }
  // Holding nothing, as a record that draws nothing.
  void Clear() { head_ = 0; }
  // The usage record's coordinates as ALL.SAN's text renders them, where it is kept for the text: the
  // bytes of their line (0: not rendered) and which of them read back as another value (bit i for
  // coordinate i; none without a rendering).
  unsigned rendered_bytes() const { return head_ >> kRenderedShift; }
  unsigned rounded() const { return (head_ >> kRoundedShift) & 0xFU; }
  void SetRendering(unsigned bytes, unsigned rounded) {
    head_ = static_cast<uint16_t>((head_ & kParts) | rounded << kRoundedShift | bytes << kRenderedShift);
  }
  void TakeRendering(const WorkedOutElement& from) {
    SetRendering(from.rendered_bytes(), from.rounded());
    std::memcpy(read, from.read, sizeof read);
  }
  // The usage record as the text gives it back.
  UsageRecord ReadBack() const {
    UsageRecord r = record;
    if (const unsigned bits = rounded(); bits != 0) {
      if ((bits & 1U) != 0) r.x1 = read[0];
      if ((bits & 2U) != 0) r.y1 = read[1];
      if ((bits & 4U) != 0) r.x2 = read[2];
      if ((bits & 8U) != 0) r.y2 = read[3];
    }
    return r;
  }

 private:
  friend size_t EncodeWorkedOut(const WorkedOutElement& e, char* out);
  friend void DecodeWorkedOut(const char* bytes, WorkedOutElement& e);
  static constexpr uint16_t kParts = 0x7U;
  static constexpr int kRoundedShift = 3;
  static constexpr int kRenderedShift = 7;
  // The head of the kept form: the parts in bits 0 to 2, the rounded coordinates in bits 3 to 6, the
  // rendered bytes above them (at most 2 + 4 * 23).
  uint16_t head_ = 0;

 public:
  // The parts beyond the usage record, which nearly no element holds.
  static constexpr uint16_t kBeyondTheRecord = kBox | kFontCell | 0xFU << kRoundedShift;
  static constexpr uint16_t kSizeBits = 0x7FU;
};

// The form kept: the head, then the usage record's five codes and four coordinates, the box's bounds,
// the font cell, and the read values of the rounded coordinates, each where the head says so. A
// coordinate that reads back as itself (nearly every one) is kept once.
namespace worked_out_form {

inline constexpr size_t kHeadBytes = sizeof(uint16_t);
inline constexpr size_t kCodeBytes = 5 * sizeof(int16_t);
inline constexpr size_t kPointBytes = 4 * sizeof(double);
inline constexpr size_t kFontBytes = sizeof(uint16_t);
inline constexpr size_t kLargestBytes = kHeadBytes + kCodeBytes + 3 * kPointBytes + kFontBytes;
// A usage record alone: nearly every element.
inline constexpr size_t kRecordAloneBytes = kHeadBytes + kCodeBytes + kPointBytes;

// The size of the form from the low bits of its head, worked out once: every read looks it up.
inline constexpr auto kSizes = [] {
  std::array<uint8_t, WorkedOutElement::kSizeBits + 1> sizes{};
  for (unsigned bits = 0; bits < sizes.size(); ++bits) {
    size_t size = kHeadBytes;
    if ((bits & WorkedOutElement::kUsageRecord) != 0) size += kCodeBytes + kPointBytes;
    if ((bits & WorkedOutElement::kBox) != 0) size += kPointBytes;
    if ((bits & WorkedOutElement::kFontCell) != 0) size += kFontBytes;
    for (unsigned rounded = bits >> 3; rounded != 0; rounded >>= 1) size += (rounded & 1) * sizeof(double);
    sizes[bits] = static_cast<uint8_t>(size);
  }
  return sizes;
}();

[[gnu::always_inline]] inline size_t SizeAt(const char* bytes) {
  uint16_t head = 0;
  std::memcpy(&head, bytes, sizeof head);
  return kSizes[head & WorkedOutElement::kSizeBits];
}

}  // namespace worked_out_form

// The usage record's codes and coordinates stand together, as the kept form has them.
static_assert(offsetof(UsageRecord, width) + sizeof(int16_t) == worked_out_form::kCodeBytes &&
              offsetof(UsageRecord, y2) + sizeof(double) - offsetof(UsageRecord, x1) ==
                  worked_out_form::kPointBytes);

// The element in its kept form into `out` (room for worked_out_form::kLargestBytes); its size.
[[gnu::always_inline]] inline size_t EncodeWorkedOut(const WorkedOutElement& e, char* out) {
  using namespace worked_out_form;
  std::memcpy(out, &e.head_, kHeadBytes);
  char* p = out + kHeadBytes;
  if (e.Holds(WorkedOutElement::kUsageRecord)) {
    std::memcpy(p, &e.record.kind, kCodeBytes);
    std::memcpy(p + kCodeBytes, &e.record.x1, kPointBytes);
    p += kCodeBytes + kPointBytes;
  }
  if ((e.head_ & WorkedOutElement::kBeyondTheRecord) == 0) return static_cast<size_t>(p - out);
  if (e.Holds(WorkedOutElement::kBox)) {
    std::memcpy(p, &e.box.min_x, kPointBytes);
    p += kPointBytes;
  }
  if (e.Holds(WorkedOutElement::kFontCell)) {
    std::memcpy(p, &e.font_cell, kFontBytes);
    p += kFontBytes;
  }
  for (unsigned i = 0, rounded = e.rounded(); rounded != 0; ++i, rounded >>= 1) {
    if ((rounded & 1) == 0) continue;
    std::memcpy(p, &e.read[i], sizeof(double));
    p += sizeof(double);
  }
  return static_cast<size_t>(p - out);
}

// The element kept at `bytes`, as EncodeWorkedOut kept it.
[[gnu::always_inline]] inline void DecodeWorkedOut(const char* bytes, WorkedOutElement& e) {
  using namespace worked_out_form;
  std::memcpy(&e.head_, bytes, kHeadBytes);
  const char* p = bytes + kHeadBytes;
  if (e.Holds(WorkedOutElement::kUsageRecord)) {
    std::memcpy(&e.record.kind, p, kCodeBytes);
    std::memcpy(&e.record.x1, p + kCodeBytes, kPointBytes);
    p += kCodeBytes + kPointBytes;
  }
  if ((e.head_ & WorkedOutElement::kBeyondTheRecord) == 0) return;
  if (e.Holds(WorkedOutElement::kBox)) {
    std::memcpy(&e.box.min_x, p, kPointBytes);
    p += kPointBytes;
  }
  if (e.Holds(WorkedOutElement::kFontCell)) {
    std::memcpy(&e.font_cell, p, kFontBytes);
    p += kFontBytes;
  }
  for (unsigned i = 0, rounded = e.rounded(); rounded != 0; ++i, rounded >>= 1) {
    if ((rounded & 1) == 0) continue;
    std::memcpy(&e.read[i], p, sizeof(double));
    p += sizeof(double);
  }
}

// The next element kept in `in` into `e`; false when `in` holds no more.
[[gnu::always_inline]] inline bool NextWorkedOut(SpoolFile::Reader& in, WorkedOutElement& e) {
  const char* bytes = nullptr;
  if (!in.NextItem(worked_out_form::kHeadBytes, worked_out_form::SizeAt, bytes)) return false;
  DecodeWorkedOut(bytes, e);
  return true;
}

// The element kept at the end of `spool`; false when the spool keeps no more.
[[gnu::always_inline]] inline bool AppendWorkedOut(SpoolFile& spool, const WorkedOutElement& e) {
  using namespace worked_out_form;
  char bytes[kLargestBytes];
  const size_t size = EncodeWorkedOut(e, bytes);
  // Nearly every element is a usage record alone, whose size the copy then knows.
  return size == kRecordAloneBytes ? spool.Append(bytes, kRecordAloneBytes) : spool.Append(bytes, size);
}

}  // namespace tavlo
