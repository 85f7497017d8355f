// Usage records and boxes of a cycle, their weights per layer, and each layer's dominant colour,
// linetype and width.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/element_geometry.h"
#include "analysis/usage_records.h"
#include "analysis/worked_out_element.h"
#include "reader/conversion.h"
#include "textio/print_writer.h"
#include "textio/spool_file.h"

namespace tavlo {

// The usage cycles' work files, which the driver owns for the conversion and the conversion shows its
// parts (Conversion::usage_files()): ALL.SAN, each cycle's usage records (spooled where the conversion
// takes its fast paths), and BUN.DAT, its boxes. A cycle empties both when it starts and weighs them
// when it ends.
class UsageFiles {
 public:
  UsageFiles(Conversion& conv, UsageRecordFile::Form form);
  ~UsageFiles();
  UsageFiles(const UsageFiles&) = delete;
  UsageFiles& operator=(const UsageFiles&) = delete;

  // Start of each cycle: ALL.SAN and BUN.DAT empty, no box counted.
  void StartCycle();
  void AddRecord(const UsageRecord& record) { records_->Add(record); }
  void AddBox(const OutlineBox& box) {
    box_count_ += 1;
    boxes_->PrintLine({box.min_x, box.min_y, box.max_x, box.max_y});
  }
  int64_t box_count() const { return box_count_; }
  // The end of the cycle's records and boxes: both files closed.
  void Close();
  // End of each cycle: the files closed and the records weighed into the tables.
  void Weigh();
  // After the last cycle of a conversion that ended well: ALL.SAN written out when it stays.
  void Settle(bool write_out);

  // The first cycle's records, spooled, stay for the cycles after it, which follow them where they
  // give the same records again (UsageRecordFile::FollowFirstCycleRecords). Asked during the first
  // cycle; kept when the second starts, where they were spooled.
  void KeepFirstCycleRecords() { keeps_first_cycle_ = true; }
  // Where the cycle's next record will stand among those spooled.
  uint64_t SpooledBytes() const { return records_->SpooledBytes(); }
  // The cycle's records follow the first cycle's from byte `from` up to byte `to`, where it kept them.
  void FollowFirstCycleRecords(uint64_t from, uint64_t to);
  void StopFollowing() { records_->StopFollowing(); }

 private:
  Conversion& conv_;
  UsageRecordFile::Form form_;
  bool keeps_first_cycle_ = false;
  std::unique_ptr<SpoolFile> first_cycle_;
  std::unique_ptr<SpoolFile::Reader> first_cycle_reader_;
  // On an early end BUN.DAT's writer goes first, then ALL.SAN: each spends what it would still have
  // sent to its file from what the work budget has left, in that order.
  std::unique_ptr<UsageRecordFile> records_;
  std::unique_ptr<PrintWriter> boxes_;
  int64_t box_count_ = 0;
};

// Before the first cycle.
void CreateWeightTables(Conversion& conv);
// One element of CurrentElement at the usage stage: its box, if it leaves one, then its usage record.
void RecordUsage(Conversion& conv);
// The usage record of an element: the codes of its first line and its first two points.
inline UsageRecord UsageRecordOf(const Element& e) {
  return {e.ElementKind, e.layer,     e.linetype,  e.colour,   e.width,
          e.PointX[1],   e.PointY[1], e.PointX[2], e.PointY[2]};
}
void AddUsageRecord(Conversion& conv, const UsageRecord& record);
// The outline a box is made of: an element of kBoxPointCount points whose last is its first, and the
// bounds of its first four.
bool OutlineBoxOf(const Element& e, OutlineBox& box);
// An outline on the layer named exactly "0", small against the sheet at the cycle's scale, leaves a
// box for the cycle's records (BUN.DAT).
bool LeavesBox(const Conversion& conv, int16_t layer, const OutlineBox& box);
void RecordBoxOnLayer(Conversion& conv, int16_t layer, const OutlineBox& box);
// Whether the element worked out leaves a usage record: a drawn element, and no placement (pass 4
// weighs what it places).
inline bool RecordsUsage(const Element& e) {
  return e.ElementClass > 0 && e.ElementClass < kFirstPlacementClass;
}
// What working the tokenised record out for a usage cycle wrote of CurrentElement, as its step
// declares it (element_geometry.h): a curve worked out as its polyline at the cycle's scale.
ElementWrites UsageWritesOf(const Element& e);
// What working out the tokenised record into CurrentElement came to: no drawn element (or a
// placement, which pass 4 weighs by what it places), a drawn element, or a curve of too many points to
// work out (ApproximateCurve would end the conversion; nothing of it is worked out).
enum class WorkedOut { kNotDrawn, kDrawn, kTooManyPoints };
// Classifies the tokenised record into CurrentElement and works out a curve as its polyline at the
// scale, as pass 3 does, for a reading that must not end where pass 3 would.
WorkedOut WorkOutDrawnElement(Conversion& conv, double scale);
// Pass 3: the tokenised record worked out and recorded when it is drawn.
void RecordDrawnElement(Conversion& conv);
// After the last cycle.
void ChooseDominant(Conversion& conv);

}  // namespace tavlo
