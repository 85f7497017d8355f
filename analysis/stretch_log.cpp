// The stretch log: the first cycle's stretch as entries, one for each record (a snapshot of the record,
// or the element worked out), and the later cycles' record source that takes them.
//
// A cycle reads its stretch from its resume point to the layer record after it, and works out every
// record there from its own tokens and the cycle's scale. An element is logged worked out when what it
// gives is the same in every cycle: its step's writes do not follow the scale (curves do), the record
// has a snapshot with its slots (a record tokenised again could hand embedded apostrophes to the
// check), and it mentions none of the words pass 4 looks for (pass 4 takes those records again). The
// first element that depends on what came before it (a slot beyond its own counts, a usage record that
// reads points its step did not write) makes every later cycle work every record out again.
//
// What the records leave behind, in the current element and in the record's slots, is what later
// records and passes may see: so a later cycle works out again the source record of every worked-out
// entry that is the last of its stretch to leave something there. Those are found from what each step
// declares it writes (element_geometry.h) and what each record's tokenising fills (its own slots): the
// last entry to write each field of the element, and for the points and slots, which every record fills
// from the first, those that fill further than any entry after them.
#include "analysis/stretch_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "analysis/element_geometry.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// The entries once memory holds no more of them; memory holds their end, which every later cycle
// reads.
constexpr std::string_view kEntriesFile = "STRETCH.DAT";
constexpr size_t kEntriesSpoolShare = 2;
// The source records of the worked-out entries: a later cycle takes a few of them, here and there.
constexpr std::string_view kSourceRecordsFile = "SOURCES.DAT";
constexpr size_t kSourceReadBlock = size_t{16} << 10;

// An entry is a tag, then a snapshot of the record (kSnapshot), or the element worked out.
constexpr uint8_t kSnapshot = 1;
constexpr uint8_t kMentions = 2;  // a snapshot pass 4 looks at
constexpr uint8_t kWorkedOut = 0;

// The worked-out element of an entry whose tag was just read; `in` holding less is
// "データー解析失敗　続行不能".
void TakeWorkedOut(SpoolFile::Reader& in, WorkedOutElement& e) {
  if (!NextWorkedOut(in, e)) Fail(messages::kCannotContinue);
}

// What working the current record out gave the cycle, as a worked-out entry keeps it.
void WorkedOutOf(const Conversion& conv, const ElementWrites& writes, WorkedOutElement& out) {
  const Element& e = conv.CurrentElement;
  out.Clear();
  if (RecordsUsage(e)) {
    out.Hold(WorkedOutElement::kUsageRecord);
    out.record = UsageRecordOf(e);
    if (OutlineBoxOf(e, out.box)) out.Hold(WorkedOutElement::kBox);
  }
  if (writes.counts_font) {
    const int64_t cell = TextFontCell(conv);
    if (cell >= 0) {
      out.Hold(WorkedOutElement::kFontCell);
      out.font_cell = static_cast<uint16_t>(cell);
    }
  }
}

}  // namespace

// The first cycle's source: the drawing's, observed.
class StretchLog::Logger final : public StretchSource {
 public:
  Logger(StretchLog& log, StretchSource& drawing) : log_(log), drawing_(drawing) {}
  void StartElements() override { drawing_.StartElements(); }
  void NextElementRecord() override {
    drawing_.NextElementRecord();
    log_.Log();
  }
  void ElementWorkedOut() override {
    drawing_.ElementWorkedOut();
    log_.LogWorkedOut();
  }
  void EndOfElements() override {
    drawing_.EndOfElements();
    log_.Complete();
  }
  void OpenForPlacements() override { drawing_.OpenForPlacements(); }
  void NextPlacementRecord() override { drawing_.NextPlacementRecord(); }

 private:
  StretchLog& log_;
  StretchSource& drawing_;
};

// A later cycle's source: the log's entries from the resume point on.
class StretchLog::Replay final : public StretchSource {
 public:
  explicit Replay(StretchLog& log) : log_(log) {}
  void StartElements() override;
  void NextElementRecord() override { log_.NextReplayedRecord(); }
  void ElementWorkedOut() override;
  void EndOfElements() override { log_.usage_.StopFollowing(); }
  void OpenForPlacements() override { log_.ReopenAt(log_.replay_offset_); }
  void NextPlacementRecord() override { log_.NextReplayedPlacementRecord(); }

 private:
  StretchLog& log_;
};

#ifdef TAVLO_CHECK_FAST_PATHS
// The test build's check of a replayed stretch: beside the cycle as the log replays it, the same
// stretch as the passes as laid out would leave it (a stand-in element and a stand-in record), each
// worked-out entry worked out there from its source record as it is replayed, and every entry taken
// again written there as its step and its tokenising declare. A replayed worked-out element must be
// what working out its source record gives, and before the layer record that ends the stretch the
// element and every slot must stand as the stand-ins do.
class StretchLog::ReplayCheck {
 public:
  void Start(const Conversion& conv) {
    element_ = conv.CurrentElement;
    record_ = conv.reader.CopyCurrentRecord();
  }

  // An entry taken again, worked out in the cycle.
  void Taken(const Conversion& conv) {
    const Element& e = conv.CurrentElement;
    const ElementWrites writes = UsageWritesOf(e);
    CopyFields(e, element_, writes.fields);
    element_.ReservePoints(static_cast<size_t>(std::max<int64_t>(writes.points, 0)));
    for (int64_t k = 1; k <= writes.points; ++k) {
      element_.PointX[static_cast<size_t>(k)] = e.PointX[static_cast<size_t>(k)];
      element_.PointY[static_cast<size_t>(k)] = e.PointY[static_cast<size_t>(k)];
    }
    RecordReader::CopyOwnSlots(conv.record(), record_);
  }

  // A worked-out entry recorded as it was logged: its source record (the next in `sources`) worked out
  // in the stand-ins.
  void Replayed(Conversion& conv, SpoolFile::Reader& sources, const WorkedOutElement& logged) {
    RecordReader& reader = conv.reader;
    reader.SwapCurrentRecord(record_);
    std::swap(conv.CurrentElement, element_);
    WorkedOutElement worked_out;
    bool same = false;
    if (reader.TakeSnapshot(sources)) {
      WorkOutDrawnElement(conv, conv.usage.CycleScale);
      const ElementWrites writes = UsageWritesOf(conv.CurrentElement);
      WorkedOutOf(conv, writes, worked_out);
      same = Same(worked_out, logged);
      // The replay counts the font as it was logged.
      if (worked_out.Holds(WorkedOutElement::kFontCell)) UncountTextFont(conv, worked_out.font_cell);
    }
    std::swap(conv.CurrentElement, element_);
    reader.SwapCurrentRecord(record_);
    if (!same) Broken("a worked-out entry holds other than its source record gives");
  }

  // Before the layer record: what the stretch left is what the passes as laid out leave.
  void End(const Conversion& conv) const {
    if (DifferingFields(conv.CurrentElement, element_) != 0) Broken("the element differs in its fields");
    const Element& e = conv.CurrentElement;
    const size_t points = std::max(e.PointX.size(), element_.PointX.size());
    auto at = [](const std::vector<double>& v, size_t k) {
      return k < v.size() ? std::bit_cast<uint64_t>(v[k]) : uint64_t{0};
    };
    for (size_t k = 1; k < points; ++k) {
      if (at(e.PointX, k) != at(element_.PointX, k) || at(e.PointY, k) != at(element_.PointY, k))
        Broken("the element differs in point " + std::to_string(k));
    }
    if (!RecordReader::SameSlots(conv.record(), record_.record)) Broken("the record's slots differ");
  }

 private:
  static void CopyFields(const Element& from, Element& to, uint32_t fields) {
    const Element before = to;
    to = from;
    // Every field the step did not write keeps what the stand-in held.
    auto keep = [&](uint32_t field, auto... members) {
      if ((fields & field) == 0) ((to.*members = before.*members), ...);
    };
    keep(ElementWrites::kClass, &Element::ElementClass);
    keep(ElementWrites::kKind, &Element::ElementKind);
    keep(ElementWrites::kCodes, &Element::layer, &Element::colour, &Element::linetype, &Element::width);
    keep(ElementWrites::kPointCount, &Element::PointCount);
    keep(ElementWrites::kCentre, &Element::centre_x, &Element::centre_y);
    keep(ElementWrites::kRadii, &Element::radius_x, &Element::radius_y);
    keep(ElementWrites::kStartAngle, &Element::start_angle);
    keep(ElementWrites::kSweep, &Element::sweep);
    keep(ElementWrites::kEndAngle, &Element::end_angle);
    keep(ElementWrites::kRotation, &Element::rotation);
    keep(ElementWrites::kDirection, &Element::direction_flag);
    keep(ElementWrites::kPlacement, &Element::placement_name, &Element::insertion_x, &Element::insertion_y,
         &Element::placement_angle, &Element::scale_x, &Element::scale_y, &Element::largest_scale,
         &Element::figure_flag);
    to.PointX = before.PointX;
    to.PointY = before.PointY;
  }

  static bool Same(const WorkedOutElement& a, const WorkedOutElement& b) {
    for (uint16_t part :
         {WorkedOutElement::kUsageRecord, WorkedOutElement::kBox, WorkedOutElement::kFontCell}) {
      if (a.Holds(part) != b.Holds(part)) return false;
    }
    const auto bits = [](const auto& value) {
      std::array<char, sizeof value> out;
      std::memcpy(out.data(), &value, sizeof value);
      return out;
    };
    const UsageRecord& r = a.record;
    const UsageRecord& s = b.record;
    return (!a.Holds(WorkedOutElement::kUsageRecord) ||
            (r.kind == s.kind && r.layer == s.layer && r.linetype == s.linetype && r.colour == s.colour &&
             r.width == s.width && bits(r.x1) == bits(s.x1) && bits(r.y1) == bits(s.y1) &&
             bits(r.x2) == bits(s.x2) && bits(r.y2) == bits(s.y2))) &&
           (!a.Holds(WorkedOutElement::kBox) || bits(a.box) == bits(b.box)) &&
           (!a.Holds(WorkedOutElement::kFontCell) || a.font_cell == b.font_cell);
  }

  static void UncountTextFont(Conversion& conv, int64_t cell) {
    conv.geometry.TextFontUsage[static_cast<size_t>(cell / 2)][static_cast<size_t>(cell % 2)] -= 1;
  }

  [[noreturn]] static void Broken(const std::string& what) {
    throw std::logic_error("the stretch log replayed a stretch otherwise than the passes read it: " + what);
  }

  Element element_;
  RecordReader::StandIn record_;
};
#else
class StretchLog::ReplayCheck {};
#endif

StretchLog::StretchLog(Conversion& conv, UsageFiles& usage, bool keeps_worked_out)
    : conv_(conv),
      usage_(usage),
      may_keep_worked_out_(keeps_worked_out),
      entries_(std::make_unique<SpoolFile>(conv.WorkPath(kEntriesFile), conv.spool_allowance,
                                           kEntriesSpoolShare * conv.options.spool_memory_bytes)) {}

StretchLog::~StretchLog() = default;

StretchSource& StretchLog::Logging(StretchSource& drawing) {
  logger_ = std::make_unique<Logger>(*this, drawing);
  return *logger_;
}

void StretchLog::ForgetPending() {
  // The pending entry is kept no longer than until it is made; a long record's memory goes with it.
  constexpr size_t kLongPendingRecord = size_t{1} << 20;
  pending_form_ = RecordReader::SnapshotForm::kNone;
  if (pending_.capacity() > kLongPendingRecord) std::string().swap(pending_);
}

void StretchLog::DropEntries() {
  entries_.reset();
  source_records_.reset();
  resume_entries_.clear();
  ForgetPending();
}

bool StretchLog::AppendPending() {
  const uint8_t tag = kSnapshot | (pending_mentions_ ? kMentions : 0);
  return entries_->AppendValue(tag) && entries_->Append(pending_.data(), pending_.size());
}

void StretchLog::Log() {
  if (!entries_) return;
  RecordReader& reader = conv_.reader;
  if (reader.record().FeatureName() == u"sfig_org"sv) {
    if (resume_entries_.empty()) {
      keeps_worked_out_ = may_keep_worked_out_;
      source_records_ = std::make_unique<SpoolFile>(conv_.WorkPath(kSourceRecordsFile), conv_.spool_allowance,
                                                    conv_.options.spool_memory_bytes);
    }
    resume_entries_.push_back(
        {reader.RecordNo(), entry_count_, entries_->size(), source_records_->size(), usage_.SpooledBytes()});
  } else if (resume_entries_.empty()) {
    return;
  }
  pending_.clear();
  pending_form_ = reader.SnapshotRecord(pending_);
  if (pending_form_ == RecordReader::SnapshotForm::kNone) {
    DropEntries();
    return;
  }
  pending_mentions_ = MentionsPlacementWords()(reader.LineBytes());
  if (keeps_worked_out_) reader.WatchOwnSlots();
}

void StretchLog::LogWorkedOut() {
  if (!entries_ || pending_form_ == RecordReader::SnapshotForm::kNone) return;
  if (keeps_worked_out_ && conv_.reader.StopWatchingOwnSlots()) keeps_worked_out_ = false;
  const Element& e = conv_.CurrentElement;
  const ElementWrites writes = UsageWritesOf(e);
  // A usage record that reads points its step did not write (at this scale or another) takes them
  // from the element before it.
  if (RecordsUsage(e) && writes.points_at_every_scale < 2) keeps_worked_out_ = false;

  const bool worked_out = keeps_worked_out_ && pending_form_ == RecordReader::SnapshotForm::kWithSlots &&
                          !pending_mentions_ && !writes.follows_scale;
  int64_t source = -1;
  bool logged = false;
  if (worked_out) {
    WorkedOutOf(conv_, writes, element_);
    source = static_cast<int64_t>(source_records_->size());
    logged = entries_->AppendValue(kWorkedOut) && AppendWorkedOut(*entries_, element_) &&
             source_records_->Append(pending_.data(), pending_.size());
  } else {
    logged = AppendPending();
  }
  if (!logged) {
    DropEntries();
    return;
  }
  const int64_t entry = entry_count_++;
  ForgetPending();
  for (int field = 0; field < ElementWrites::kFieldCount; ++field) {
    if ((writes.fields >> field & 1U) != 0) field_writers_[field] = {entry, source, 1};
  }
  // A group of slots filled 1..extent: the last writers it fills as far as, or further, leave nothing
  // behind.
  auto fill = [entry, source](std::vector<LastWriter>& writers, int64_t extent) {
    if (extent <= 0) return;
    while (!writers.empty() && writers.back().extent <= extent) writers.pop_back();
    writers.push_back({entry, source, extent});
  };
  fill(point_writers_, writes.points_at_every_scale);
  fill(number_writers_, conv_.record().NumberCount());
  fill(string_writers_, conv_.record().StringCount());
}

void StretchLog::Complete() {
  if (!entries_) return;
  if (pending_form_ != RecordReader::SnapshotForm::kNone) {
    if (keeps_worked_out_) conv_.reader.StopWatchingOwnSlots();
    const bool logged = AppendPending();
    ForgetPending();
    if (!logged) {
      DropEntries();
      return;
    }
    ++entry_count_;
  }
  complete_ = true;
  usage_end_ = usage_.SpooledBytes();
  usage_.KeepFirstCycleRecords();
  reworks_every_entry_ = !keeps_worked_out_;
  auto rework = [&](const LastWriter& writer) {
    if (writer.source >= 0) reworked_.emplace_back(writer.entry, static_cast<uint64_t>(writer.source));
  };
  std::for_each(std::begin(field_writers_), std::end(field_writers_), rework);
  for (const auto* writers : {&point_writers_, &number_writers_, &string_writers_}) {
    std::for_each(writers->begin(), writers->end(), rework);
  }
  std::sort(reworked_.begin(), reworked_.end());
  reworked_.erase(std::unique(reworked_.begin(), reworked_.end()), reworked_.end());
  std::vector<LastWriter>().swap(point_writers_);
  std::vector<LastWriter>().swap(number_writers_);
  std::vector<LastWriter>().swap(string_writers_);
}

void StretchLog::ReopenAt(uint64_t offset) {
  SpoolFile::Reader& in = *reader_;
  in.Seek(offset);
  uint8_t tag = 0;
  if (!in.NextValue(tag) || (tag & kSnapshot) == 0) throw std::logic_error("no snapshot at the resume point");
  conv_.reader.ReopenAtSnapshot(in);
}

StretchSource* StretchLog::ReplayFromResumePoint() {
  if (!complete_) return nullptr;
  const int64_t resume_point = conv_.reader.ResumePoint();
  const auto start = std::find_if(resume_entries_.begin(), resume_entries_.end(),
                                  [&](const ResumeEntry& entry) { return entry.record_no == resume_point; });
  if (start == resume_entries_.end()) return nullptr;
  if (!reader_) reader_ = std::make_unique<SpoolFile::Reader>(*entries_, 0);
  if (!source_reader_) {
    source_reader_ = std::make_unique<SpoolFile::Reader>(
        *source_records_, 0, reworks_every_entry_ ? SpoolFile::kReadBlock : kSourceReadBlock);
  }
  if (!replay_) replay_ = std::make_unique<Replay>(*this);
  replay_offset_ = start->offset;
  replay_usage_offset_ = start->usage_offset;
  ReopenAt(start->offset);
  // The resume point's record is not taken again: the cycle reads on after it.
  replay_entry_ = start->entry + 1;
  next_reworked_ = static_cast<size_t>(
      std::lower_bound(reworked_.begin(), reworked_.end(), std::pair<int64_t, uint64_t>(replay_entry_, 0)) -
      reworked_.begin());
  source_reader_->Seek(start->source_offset);
  return replay_.get();
}

void StretchLog::Replay::StartElements() {
  log_.usage_.FollowFirstCycleRecords(log_.replay_usage_offset_, log_.usage_end_);
#ifdef TAVLO_CHECK_FAST_PATHS
  if (!log_.check_) log_.check_ = std::make_unique<ReplayCheck>();
  log_.check_->Start(log_.conv_);
#endif
}

void StretchLog::Replay::ElementWorkedOut() {
#ifdef TAVLO_CHECK_FAST_PATHS
  log_.check_->Taken(log_.conv_);
#endif
}

void StretchLog::NextReplayedRecord() {
  SpoolFile::Reader& in = *reader_;
  WorkedOutElement& element = element_;
  for (;;) {
    uint8_t tag = 0;
    if (!in.NextValue(tag)) Fail(messages::kCannotContinue);
    const int64_t entry = replay_entry_++;
    if ((tag & kSnapshot) != 0) {
#ifdef TAVLO_CHECK_FAST_PATHS
      // The last entry is the layer record that ends the stretch.
      if (entry == entry_count_ - 1) check_->End(conv_);
#endif
      if (!conv_.reader.TakeSnapshot(in)) Fail(messages::kCannotContinue);
      return;
    }
    TakeWorkedOut(in, element);
    if (reworks_every_entry_ ||
        (next_reworked_ < reworked_.size() && reworked_[next_reworked_].first == entry)) {
      if (!reworks_every_entry_) source_reader_->Seek(reworked_[next_reworked_++].second);
      if (!conv_.reader.TakeSnapshot(*source_reader_))
        throw std::logic_error("the source record of a worked-out entry is missing");
      return;
    }
#ifdef TAVLO_CHECK_FAST_PATHS
    check_->Replayed(conv_, *source_reader_, element);
#endif
    // Recorded as working it out records it.
    if (element.Holds(WorkedOutElement::kFontCell)) CountTextFont(conv_, element.font_cell);
    if (element.Holds(WorkedOutElement::kUsageRecord)) {
      if (element.Holds(WorkedOutElement::kBox)) RecordBoxOnLayer(conv_, element.record.layer, element.box);
      AddUsageRecord(conv_, element.record);
    }
  }
}

void StretchLog::NextReplayedPlacementRecord() {
  // Entries that mention none of the words are passed over unread: pass 4 only counts their records.
  WorkedOutElement& passed_over = element_;
  conv_.reader.TakeSnapshotMentioning(*reader_, MentionsPlacementWords(), [&](SpoolFile::Reader& in) {
    for (;;) {
      uint8_t tag = 0;
      if (!in.NextValue(tag)) Fail(messages::kCannotContinue);
      if ((tag & kSnapshot) != 0) {
        if ((tag & kMentions) != 0) return;
        if (!RecordReader::PassOverSnapshot(in)) Fail(messages::kCannotContinue);
        continue;
      }
      TakeWorkedOut(in, passed_over);
    }
  });
}

}  // namespace tavlo
