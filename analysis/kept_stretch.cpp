// The first cycle's stretch kept as entries, one for each record: the record as kept, or the element
// worked out.
//
// A cycle reads its stretch from its resume point to the layer record after it, and works out every
// record there from its own tokens and the cycle's scale. An element is kept worked out when what it
// gives is the same in every cycle: a line, polyline, circle or text, or a record that draws nothing
// (curves follow the scale), kept with its slots (a record tokenised again could hand embedded
// apostrophes to the check), mentioning none of the words pass 4 looks for (pass 4 takes those records
// again). The first element that depends on what came before it (a slot beyond its own counts, a
// polyline of fewer than two points, which takes the element's points before it) makes every later
// cycle take all the records again.
//
// What the records leave behind, in the current element and in the record's slots, is what later
// records and passes may see: so a later cycle takes again the record of every entry kept worked out
// that is the last of its stretch to leave something there. Those are few: the last to set each of
// the element's fields, and for the points and slots, which every record fills from the first, those
// that fill further than any record after them.
#include "analysis/kept_stretch.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "analysis/element_geometry.h"
#include "analysis/usage_weights.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

using KeptStretch = UsageState::KeptStretch;

// The entries once memory holds no more of them; memory holds their end, which every later cycle
// reads.
constexpr std::string_view kKeptStretchFile = "STRETCH.DAT";
constexpr size_t kKeptStretchShare = 2;
// The records of the elements kept worked out: a later cycle takes a few of them, here and there.
constexpr std::string_view kRetakeRecordsFile = "RETAKE.DAT";
constexpr size_t kRetakeReadBlock = size_t{16} << 10;

// An entry is a tag, then the record as kept (kFull), or the element worked out.
constexpr uint8_t kFull = 1;
constexpr uint8_t kMentions = 2;  // a kept record pass 4 looks at

// The worked-out element of an entry whose tag was just read; `in` holding less is
// "データー解析失敗　続行不能".
void TakeWorkedOut(SpoolFile::Reader& in, WorkedOutElement& e) {
  if (!NextWorkedOut(in, e)) Fail(messages::kCannotContinue);
}

bool IsDrawn(int16_t element_class) {
  return element_class == kClassLine || element_class == kClassPolyline || element_class == kClassCircle ||
         element_class == kClassArc || element_class == kClassEllipse || element_class == kClassEllipticArc ||
         element_class == kClassText;
}

// The same in every cycle, from the record's own tokens.
bool IsWorkedOutAlike(int16_t element_class) {
  return element_class == kClassNotDrawn || element_class == kClassLine || element_class == kClassPolyline ||
         element_class == kClassCircle || element_class == kClassText;
}

// The element's points a record sets, from the first: for a curve the fewest it sets at any scale.
int64_t PointsSet(const Element& e) {
  switch (e.ElementClass) {
    case kClassLine:
    case kClassCircle:
    case kClassArc:
    case kClassEllipse:
    case kClassEllipticArc:
      return 2;
    case kClassPolyline:
      return e.PointCount;
    case kClassText:
      return kBoxPointCount;
    default:
      return 0;
  }
}

void Set(KeptStretch::Writer& writer, int64_t entry, int64_t retake) { writer = {entry, retake, 1}; }

// A record fills slots 1..extent of a group: the writers it fills as far as, or further, leave
// nothing behind.
void Fill(std::vector<KeptStretch::Writer>& writers, int64_t extent, int64_t entry, int64_t retake) {
  if (extent <= 0) return;
  while (!writers.empty() && writers.back().extent <= extent) writers.pop_back();
  writers.push_back({entry, retake, extent});
}

// The staged record is kept no longer than until its entry is made; a long one's memory goes with it.
constexpr size_t kLongStagedRecord = size_t{1} << 20;
void ForgetStaged(KeptStretch& stretch) {
  stretch.staged_form = RecordReader::SnapshotForm::kNone;
  if (stretch.staged.capacity() > kLongStagedRecord) std::string().swap(stretch.staged);
}

void DropStretchRecords(KeptStretch& stretch) {
  stretch.records.reset();
  stretch.retake_records.reset();
  stretch.starts.clear();
  ForgetStaged(stretch);
}

bool AppendFull(KeptStretch& stretch) {
  const uint8_t tag = kFull | (stretch.staged_mentions ? kMentions : 0);
  return stretch.records->AppendValue(tag) &&
         stretch.records->Append(stretch.staged.data(), stretch.staged.size());
}

// The reading at the resume point's entry, split and not tokenised, as Open() leaves it.
void ReopenAt(Conversion& conv, uint64_t offset) {
  SpoolFile::Reader& in = *conv.usage.stretch.replay;
  in.Seek(offset);
  uint8_t tag = 0;
  if (!in.NextValue(tag) || (tag & kFull) == 0) throw std::logic_error("no kept record at the resume point");
  conv.reader.ReopenAtSnapshot(in);
}

}  // namespace

void StartKeptStretch(Conversion& conv) {
  conv.usage.stretch.records =
      std::make_unique<SpoolFile>(conv.WorkPath(kKeptStretchFile), conv.spool_allowance,
                                  kKeptStretchShare * conv.options.spool_memory_bytes);
}

void DropKeptStretch(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  stretch.replay = nullptr;
  stretch.reader.reset();
  stretch.retake_reader.reset();
  DropStretchRecords(stretch);
  stretch.usage_reader.reset();
  stretch.usage.reset();
}

void KeepForLaterCycles(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  if (!stretch.records) return;
  RecordReader& reader = conv.reader;
  if (reader.record().FeatureName() == u"sfig_org"sv) {
    if (stretch.starts.empty()) {
      // Where the picture takes the elements, the cycles after the first work them out themselves.
      stretch.works_out = conv.picture == nullptr;
      stretch.retake_records = std::make_unique<SpoolFile>(
          conv.WorkPath(kRetakeRecordsFile), conv.spool_allowance, conv.options.spool_memory_bytes);
    }
    stretch.starts.push_back({reader.RecordNo(), stretch.entries, stretch.records->size(),
                              stretch.retake_records->size(), conv.usage.records->SpooledBytes()});
  } else if (stretch.starts.empty()) {
    return;
  }
  stretch.staged.clear();
  stretch.staged_form = reader.SnapshotRecord(stretch.staged);
  if (stretch.staged_form == RecordReader::SnapshotForm::kNone) {
    DropStretchRecords(stretch);
    return;
  }
  stretch.staged_mentions = MentionsPlacementWords()(reader.LineBytes());
  if (stretch.works_out) reader.WatchOwnSlots();
}

void KeepWorkedOut(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  if (!stretch.records || stretch.staged_form == RecordReader::SnapshotForm::kNone) return;
  if (stretch.works_out && conv.reader.StopWatchingOwnSlots()) stretch.works_out = false;
  const Element& e = conv.CurrentElement;
  if (e.ElementClass == kClassPolyline && e.PointCount < 2) stretch.works_out = false;

  const bool worked_out = stretch.works_out && stretch.staged_form == RecordReader::SnapshotForm::kWithSlots &&
                          !stretch.staged_mentions && IsWorkedOutAlike(e.ElementClass);
  int64_t retake = -1;
  bool kept = false;
  if (worked_out) {
    WorkedOutElement element;
    if (e.ElementClass != kClassNotDrawn) {
      element.Hold(WorkedOutElement::kUsageRecord);
      element.record = UsageRecordOf(e);
      if (OutlineBoxOf(e, element.box)) element.Hold(WorkedOutElement::kBox);
    }
    if (e.ElementClass == kClassText) {
      const int64_t cell = TextFontCell(conv);
      if (cell >= 0) {
        element.Hold(WorkedOutElement::kFontCell);
        element.font_cell = static_cast<uint16_t>(cell);
      }
    }
    retake = static_cast<int64_t>(stretch.retake_records->size());
    kept = stretch.records->AppendValue(uint8_t{0}) && AppendWorkedOut(*stretch.records, element) &&
           stretch.retake_records->Append(stretch.staged.data(), stretch.staged.size());
  } else {
    kept = AppendFull(stretch);
  }
  if (!kept) {
    DropStretchRecords(stretch);
    return;
  }

  const int64_t entry = stretch.entries++;
  ForgetStaged(stretch);
  const bool drawn = IsDrawn(e.ElementClass);
  Set(stretch.class_writer, entry, retake);
  if (drawn || e.ElementClass == kClassPlacement) Set(stretch.kind_writer, entry, retake);
  if (drawn) Set(stretch.codes_writer, entry, retake);
  Fill(stretch.point_writers, PointsSet(e), entry, retake);
  Fill(stretch.number_writers, conv.record().NumberCount(), entry, retake);
  Fill(stretch.string_writers, conv.record().StringCount(), entry, retake);
}

void CompleteKeptStretch(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  if (!stretch.records) return;
  if (stretch.staged_form != RecordReader::SnapshotForm::kNone) {
    if (stretch.works_out) conv.reader.StopWatchingOwnSlots();
    const bool kept = AppendFull(stretch);
    ForgetStaged(stretch);
    if (!kept) {
      DropStretchRecords(stretch);
      return;
    }
    ++stretch.entries;
  }
  stretch.complete = true;
  stretch.usage_end = conv.usage.records->SpooledBytes();
  stretch.retakes_all = !stretch.works_out;
  auto retake = [&](const KeptStretch::Writer& writer) {
    if (writer.retake >= 0) stretch.retaken.emplace_back(writer.entry, static_cast<uint64_t>(writer.retake));
  };
  for (const KeptStretch::Writer* writer :
       {&stretch.class_writer, &stretch.kind_writer, &stretch.codes_writer}) {
    retake(*writer);
  }
  for (const auto* writers : {&stretch.point_writers, &stretch.number_writers, &stretch.string_writers}) {
    std::for_each(writers->begin(), writers->end(), retake);
  }
  std::sort(stretch.retaken.begin(), stretch.retaken.end());
  stretch.retaken.erase(std::unique(stretch.retaken.begin(), stretch.retaken.end()), stretch.retaken.end());
  std::vector<KeptStretch::Writer>().swap(stretch.point_writers);
  std::vector<KeptStretch::Writer>().swap(stretch.number_writers);
  std::vector<KeptStretch::Writer>().swap(stretch.string_writers);
}

bool ReopenKeptStretch(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  stretch.replay = nullptr;
  if (!stretch.complete) return false;
  const int64_t resume_point = conv.reader.ResumePoint();
  const auto start = std::find_if(stretch.starts.begin(), stretch.starts.end(),
                                  [&](const auto& kept) { return kept.record_no == resume_point; });
  if (start == stretch.starts.end()) return false;
  if (!stretch.reader) stretch.reader = std::make_unique<SpoolFile::Reader>(*stretch.records, 0);
  if (!stretch.retake_reader) {
    stretch.retake_reader = std::make_unique<SpoolFile::Reader>(
        *stretch.retake_records, 0, stretch.retakes_all ? SpoolFile::kReadBlock : kRetakeReadBlock);
  }
  stretch.replay_start = start->offset;
  stretch.replay_usage_start = start->usage_offset;
  stretch.replay = stretch.reader.get();
  ReopenAt(conv, start->offset);
  // The resume point's record is not taken again: the cycle reads on after it.
  stretch.replay_entry = start->entry + 1;
  stretch.next_retaken =
      static_cast<size_t>(std::lower_bound(stretch.retaken.begin(), stretch.retaken.end(),
                                           std::pair<int64_t, uint64_t>(stretch.replay_entry, 0)) -
                          stretch.retaken.begin());
  stretch.retake_reader->Seek(start->retake_offset);
  return true;
}

void ReopenKeptStretchForPlacements(Conversion& conv) { ReopenAt(conv, conv.usage.stretch.replay_start); }

bool TakeKeptElement(Conversion& conv) {
  KeptStretch& stretch = conv.usage.stretch;
  SpoolFile::Reader& in = *stretch.replay;
  uint8_t tag = 0;
  if (!in.NextValue(tag)) Fail(messages::kCannotContinue);
  const int64_t entry = stretch.replay_entry++;
  if ((tag & kFull) != 0) {
    if (!conv.reader.TakeSnapshot(in)) Fail(messages::kCannotContinue);
    return true;
  }
  WorkedOutElement element;
  TakeWorkedOut(in, element);
  if (stretch.retakes_all || (stretch.next_retaken < stretch.retaken.size() &&
                              stretch.retaken[stretch.next_retaken].first == entry)) {
    if (!stretch.retakes_all) stretch.retake_reader->Seek(stretch.retaken[stretch.next_retaken++].second);
    if (!conv.reader.TakeSnapshot(*stretch.retake_reader))
      throw std::logic_error("the record of an element kept worked out is missing");
    return true;
  }
  if (element.Holds(WorkedOutElement::kFontCell)) CountTextFont(conv, element.font_cell);
  if (element.Holds(WorkedOutElement::kUsageRecord)) {
    if (element.Holds(WorkedOutElement::kBox)) RecordBoxOnLayer(conv, element.record.layer, element.box);
    AddUsageRecord(conv, element.record);
  }
  return false;
}

void TakeKeptPlacementRecord(Conversion& conv) {
  // Records that mention none of the words are passed over unread: pass 4 only counts them.
  conv.reader.TakeSnapshotMentioning(*conv.usage.stretch.replay, MentionsPlacementWords(),
                                       [](SpoolFile::Reader& in) {
                                         for (;;) {
                                           uint8_t tag = 0;
                                           if (!in.NextValue(tag)) Fail(messages::kCannotContinue);
                                           if ((tag & kFull) != 0) {
                                             if ((tag & kMentions) != 0) return;
                                             if (!RecordReader::PassOverSnapshot(in))
                                               Fail(messages::kCannotContinue);
                                             continue;
                                           }
                                           WorkedOutElement passed_over;
                                           TakeWorkedOut(in, passed_over);
                                         }
                                       });
}

}  // namespace tavlo
