// Usage records and boxes of a cycle (ALL.SAN, BUN.DAT), their weights per layer and attribute code,
// and each layer's dominant colour, linetype and width.
#include "analysis/usage_weights.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/box_index.h"
#include "analysis/element_geometry.h"
#include "textio/numbers.h"
#include "textio/slots.h"

namespace tavlo {
namespace {

constexpr size_t kStandardCodes = 16;
constexpr double kBoxFactor = 10000;
// The usage records' spool keeps more in memory than the conversion's others: every cycle writes it
// and reads it back, and its memory goes on from one cycle to the next.
constexpr size_t kUsageSpoolShare = 4;

const char* const kRecordFile = "ALL.SAN";
// The cycle's usage records spooled, where memory holds them no more.
const char* const kHeldRecordFile = "ALLSAN.DAT";
const char* const kFirstHeldRecordFile = "ALLSAN1.DAT";
const char* const kBoxFile = "BUN.DAT";
// The box index and its sorting files: work files of the same pattern, which the batch deletes.
const char* const kBoxIndexFile = "BUNIDX.DAT";
const char* const kBoxRunsFile = "BUNRUN1.DAT";
const char* const kBoxMergedFile = "BUNRUN2.DAT";

void Close(std::unique_ptr<PrintWriter>& writer) {
  if (!writer) return;
  writer->Commit();
  writer.reset();
}

// A new writer over the file, its bytes spent from the work budget; the old one goes first, so its
// buffer cannot land in the emptied file.
void Restart(Conversion& conv, std::unique_ptr<PrintWriter>& writer, std::string path) {
  writer.reset();
  writer = std::make_unique<PrintWriter>(std::move(path), PrintWriter::Mode::kDirect);
  writer->ChargeTo(conv.work_budget);
}

// The work of the functions below, inline where an element is recorded: every element of every cycle
// passes through them.
[[gnu::always_inline]] inline bool BoxOf(const Element& e, OutlineBox& box) {
  if (e.PointCount != kBoxPointCount) return false;
  if (e.PointX[1] != e.PointX[5] || e.PointY[1] != e.PointY[5]) return false;
  box = {1E+39, 1E+39, -1E+39, -1E+39};
  for (size_t i = 1; i <= 4; ++i) {
    box.min_x = std::min(box.min_x, e.PointX[i]);
    box.max_x = std::max(box.max_x, e.PointX[i]);
    box.min_y = std::min(box.min_y, e.PointY[i]);
    box.max_y = std::max(box.max_y, e.PointY[i]);
  }
  return true;
}

[[gnu::always_inline]] inline bool IsBox(const Conversion& conv, int16_t layer, const OutlineBox& box) {
  if (Slot(conv.defs.LayerNames, layer) != u"0") return false;
  const double scale = conv.usage.CycleScale;
  const double sheet_tenth = conv.defs.SheetWidth * scale * conv.defs.SheetHeight * scale / 10;
  return (box.max_x - box.min_x) * (box.max_y - box.min_y) <= sheet_tenth;
}

[[gnu::always_inline]] inline void BoxOnLayer(Conversion& conv, int16_t layer, const OutlineBox& box) {
  if (!IsBox(conv, layer, box)) return;
  conv.usage_files().AddBox(box);
}

[[gnu::always_inline]] inline void AddRecord(Conversion& conv, const UsageRecord& record) {
  conv.usage_files().AddRecord(record);
}

// A curve drawn directly has no points of its own; it is weighed as its polyline at the cycle's scale,
// as the curves of placed figures are.
bool WeighedAsPolyline(const Element& e) {
  return e.ElementClass == kClassArc || e.ElementClass == kClassEllipse ||
         e.ElementClass == kClassEllipticArc;
}

// The working out of WorkOut: the record classified, a curve approximated at the scale. False when
// the curve has too many points to approximate and `kMayFail` is not set (nothing of it is then
// approximated); with it set, the conversion ends.
template <bool kMayFail>
[[gnu::always_inline]] inline bool Classify(Conversion& conv, double scale) {
  ClassifyElement(conv);
  Element& e = conv.CurrentElement;
  if (!RecordsUsage(e) || !WeighedAsPolyline(e)) return true;
  conv.geometry.CurveResolution = 1 / scale;
  const double segments = CurveSegments(conv);
  if constexpr (!kMayFail) {
    if (!ApproximatesCurve(segments)) return false;
  }
  ApproximateCurve(conv, CurvePoints::kUsage, segments);
  e.ElementKind = kKindPoints;
  return true;
}

#ifdef TAVLO_CHECK_FAST_PATHS
// The test build's check of what the steps declare they write: the record worked out into two
// elements that hold nothing any record gives (each field and point a value of its own) writes the
// fields and points its step declares, no more and no fewer, and gives the same in both (it reads
// nothing of the element before it). The element and the geometry then stand as they were.
Element Poisoned(int which, size_t points) {
  const auto code = static_cast<int16_t>(which == 0 ? 0x5A5A : 0x2525);
  const double value =
      std::bit_cast<double>(which == 0 ? uint64_t{0x7FF4DEAD5A5A0001} : uint64_t{0x7FF4BEEF25250002});
  Element e;
  e.ElementClass = e.ElementKind = e.layer = e.colour = e.linetype = e.width = e.direction_flag =
      e.figure_flag = code;
  e.PointCount = code;
  e.PointX.assign(points, value);
  e.PointY.assign(points, value);
  for (double* field : {&e.centre_x, &e.centre_y, &e.radius_x, &e.radius_y, &e.start_angle, &e.sweep,
                        &e.end_angle, &e.rotation, &e.insertion_x, &e.insertion_y, &e.placement_angle,
                        &e.scale_x, &e.scale_y, &e.largest_scale}) {
    *field = value;
  }
  e.placement_name = which == 0 ? u"\uFFFE" : u"\uFFFF";
  return e;
}

void CheckDeclaredWrites(Conversion& conv, double scale) {
  Element before = conv.CurrentElement;
  const double resolution = conv.geometry.CurveResolution;
  // A text counts its font once more each time it is worked out; the cell is asked for only where the
  // step asked for the same slots, which a reading may watch.
  auto restore = [&] {
    if (StepWrites(conv.CurrentElement).counts_font) {
      const int64_t cell = TextFontCell(conv);
      if (cell >= 0)
        conv.geometry.TextFontUsage[static_cast<size_t>(cell / 2)][static_cast<size_t>(cell % 2)] -= 1;
    }
    conv.CurrentElement = before;
    conv.geometry.CurveResolution = resolution;
  };
  // A step that makes room for more points works out the same at the larger size.
  size_t points = before.PointX.size();
  Element poisons[2];
  Element runs[2];
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (int which = 0; which < 2; ++which) {
      poisons[which] = Poisoned(which, points);
      conv.CurrentElement = poisons[which];
      if (!Classify<false>(conv, scale)) {
        // Pass 3 ends the conversion there, and pass 1 gives its elements up.
        restore();
        return;
      }
      runs[which] = conv.CurrentElement;
      restore();
    }
    if (runs[0].PointX.size() <= points && runs[1].PointX.size() <= points) break;
    points = std::max(runs[0].PointX.size(), runs[1].PointX.size());
  }
  const ElementWrites declared = UsageWritesOf(runs[0]);
  const uint32_t written = DifferingFields(runs[0], poisons[0]) | DifferingFields(runs[1], poisons[1]);
  if (written != declared.fields || (DifferingFields(runs[0], runs[1]) & declared.fields) != 0) {
    throw std::logic_error("a step writes other fields than it declares (class " +
                           std::to_string(runs[0].ElementClass) + ")");
  }
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  for (size_t k = 1; k < points; ++k) {
    bool point_written = false;
    for (int which = 0; which < 2; ++which) {
      point_written |= bits(runs[which].PointX[k]) != bits(poisons[which].PointX[k]) ||
                       bits(runs[which].PointY[k]) != bits(poisons[which].PointY[k]);
    }
    if (point_written != (static_cast<int64_t>(k) <= declared.points) ||
        (point_written && (bits(runs[0].PointX[k]) != bits(runs[1].PointX[k]) ||
                           bits(runs[0].PointY[k]) != bits(runs[1].PointY[k])))) {
      throw std::logic_error("a step writes other points than it declares (class " +
                             std::to_string(runs[0].ElementClass) + ", point " + std::to_string(k) + ")");
    }
  }
}
#endif

// As pass 3 works the record out; `kMayFail`: a curve of too many points ends the conversion, else it
// is left unworked (kTooManyPoints).
template <bool kMayFail>
[[gnu::always_inline]] inline WorkedOut WorkOut(Conversion& conv, double scale) {
#ifdef TAVLO_CHECK_FAST_PATHS
  CheckDeclaredWrites(conv, scale);
#endif
  if (!Classify<kMayFail>(conv, scale)) return WorkedOut::kTooManyPoints;
  return RecordsUsage(conv.CurrentElement) ? WorkedOut::kDrawn : WorkedOut::kNotDrawn;
}

// A small closed outline on the layer named exactly "0" leaves a box for the cycle's records.
void RecordBox(Conversion& conv) {
  const Element& e = conv.CurrentElement;
  // Most outlines of kBoxPointCount points are texts on other layers: the name is looked at first.
  if (e.PointCount != kBoxPointCount || Slot(conv.defs.LayerNames, e.layer) != u"0") return;
  OutlineBox box;
  if (BoxOf(e, box)) BoxOnLayer(conv, e.layer, box);
}

// The cells of a weight table by layer and code, or null for a code outside its row or column; the
// table keeps its shape while the records are weighed.
class WeightCells {
 public:
  explicit WeightCells(std::vector<std::vector<double>>& table)
      : rows_(table.data()), row_count_(table.size()) {}
  // A negative code, widened, is beyond every size.
  double* operator()(int16_t row, int16_t column) const {
    if (static_cast<size_t>(row) >= row_count_) return nullptr;
    std::vector<double>& cells = rows_[static_cast<size_t>(row)];
    return static_cast<size_t>(column) < cells.size() ? cells.data() + static_cast<size_t>(column) : nullptr;
  }

 private:
  std::vector<double>* rows_;
  size_t row_count_;
};

// The heaviest of codes 1..last; only a strictly heavier code replaces the best, so ties go low.
int16_t Heaviest(const std::vector<std::vector<double>>& table, size_t row, size_t last) {
  double best = -1;
  int16_t code = 0;
  for (size_t c = 1; c <= last; ++c) {
    const double weight = Slot(Slot(table, row), c);
    if (weight > best) {
      best = weight;
      code = static_cast<int16_t>(c);
    }
  }
  return code;
}

size_t CodeCount(int16_t user_count) {
  return static_cast<size_t>(std::max<int16_t>(user_count, 0)) + kStandardCodes;
}

}  // namespace

bool OutlineBoxOf(const Element& e, OutlineBox& box) { return BoxOf(e, box); }

bool LeavesBox(const Conversion& conv, int16_t layer, const OutlineBox& box) {
  return IsBox(conv, layer, box);
}

void RecordBoxOnLayer(Conversion& conv, int16_t layer, const OutlineBox& box) {
  BoxOnLayer(conv, layer, box);
}

void CreateWeightTables(Conversion& conv) {
  const DefinitionTables& defs = conv.defs;
  UsageState& usage = conv.usage;
  const size_t rows = static_cast<size_t>(std::max<int16_t>(defs.LayerCount, 0)) + 1;
  usage.ColourWeights.assign(rows, std::vector<double>(CodeCount(defs.UserColourCount) + 1, 0.0));
  usage.LinetypeWeights.assign(rows, std::vector<double>(CodeCount(defs.UserLinetypeCount) + 1, 0.0));
  usage.WidthWeights.assign(rows, std::vector<double>(kStandardCodes + 1, 0.0));
  if (usage.counts_weighed) {
    using Count = UsageState::WeighedCount;
    usage.ColourCounts.assign(rows, std::vector<Count>(CodeCount(defs.UserColourCount) + 1));
    usage.LinetypeCounts.assign(rows, std::vector<Count>(CodeCount(defs.UserLinetypeCount) + 1));
    usage.WidthCounts.assign(rows, std::vector<Count>(kStandardCodes + 1));
  }
}

UsageFiles::UsageFiles(Conversion& conv, UsageRecordFile::Form form) : conv_(conv), form_(form) {
  conv_.usage_files_ = this;
}

UsageFiles::~UsageFiles() { conv_.usage_files_ = nullptr; }

void UsageFiles::StartCycle() {
  // The file is emptied: what the last cycle spooled is not written out. The first cycle's records
  // stay where the cycles after it follow them.
  SpoolMemory spare;
  if (records_) {
    if (keeps_first_cycle_) {
      keeps_first_cycle_ = false;
      first_cycle_ = records_->DropKeepingSpooled();
      if (first_cycle_) {
        spare = first_cycle_->ReleaseMemory();
        first_cycle_reader_ = std::make_unique<SpoolFile::Reader>(*first_cycle_, 0);
      }
    } else {
      spare = records_->DropKeepingMemory();
    }
  }
  records_.reset();
  // The first cycle's spooled records may outlive it, so they have a file of their own.
  records_ = std::make_unique<UsageRecordFile>(
      UsageRecordFile::Paths{
          conv_.WorkPath(kRecordFile),
          conv_.WorkPath(conv_.usage.CycleNo == 1 ? kFirstHeldRecordFile : kHeldRecordFile)},
      form_, conv_.work_budget,
      UsageRecordFile::Spool{conv_.spool_allowance, kUsageSpoolShare * conv_.options.spool_memory_bytes,
                             std::move(spare)});
  Restart(conv_, boxes_, conv_.WorkPath(kBoxFile));
  box_count_ = 0;
}

void UsageFiles::FollowFirstCycleRecords(uint64_t from, uint64_t to) {
  if (first_cycle_reader_) records_->FollowFirstCycleRecords(*first_cycle_reader_, from, to);
}

void UsageFiles::Close() {
  if (records_) records_->Close();
  tavlo::Close(boxes_);
}

void UsageFiles::Settle(bool write_out) {
  first_cycle_reader_.reset();
  first_cycle_.reset();
  if (records_) records_->Settle(write_out);
}

void RecordUsage(Conversion& conv) {
  const Element& e = conv.CurrentElement;
  // A placement has no points of its own: those in CurrentElement are still the previous element's.
  if (e.ElementClass >= kFirstPlacementClass) return;
  RecordBox(conv);
  AddRecord(conv, UsageRecordOf(e));
}

ElementWrites UsageWritesOf(const Element& e) {
  ElementWrites writes = StepWrites(e);
  if (RecordsUsage(e) && WeighedAsPolyline(e)) {
    const ElementWrites polyline = UsageApproximationWrites(e);
    writes.fields |= polyline.fields;
    writes.points = polyline.points;
    writes.follows_scale = polyline.follows_scale;
    writes.points_at_every_scale = polyline.points_at_every_scale;
  }
  return writes;
}

void AddUsageRecord(Conversion& conv, const UsageRecord& record) { AddRecord(conv, record); }

WorkedOut WorkOutDrawnElement(Conversion& conv, double scale) { return WorkOut<false>(conv, scale); }

void RecordDrawnElement(Conversion& conv) {
  if (WorkOut<true>(conv, conv.usage.CycleScale) == WorkedOut::kDrawn) RecordUsage(conv);
}

void UsageFiles::Weigh() {
  Conversion& conv = conv_;
  UsageState& usage = conv.usage;
  Close();

  // What is weighed is what the file holds: coordinates as rendered, to 15 digits.
  BoxIndex boxes({conv.WorkPath(kBoxFile), conv.WorkPath(kBoxIndexFile), conv.WorkPath(kBoxRunsFile),
                  conv.WorkPath(kBoxMergedFile)},
                 box_count_, conv.work_budget);
  if (!records_) return;
  const WeightCells colours(usage.ColourWeights);
  const WeightCells linetypes(usage.LinetypeWeights);
  const WeightCells widths(usage.WidthWeights);
  // The counts are kept only for the page, in a loop of their own: every record of every cycle
  // passes here.
  auto weigh = [&](auto counting) {
    records_->ReadBack([&](const UsageRecord& record) {
      double* colour_slot = colours(record.layer, record.colour);
      double* linetype_slot = linetypes(record.layer, record.linetype);
      double* width_slot = widths(record.layer, record.width);
      // A code the tables have no column for cannot be weighed; the record is left out whole.
      if (colour_slot == nullptr || linetype_slot == nullptr || width_slot == nullptr) return;

      const bool line = record.kind == kKindLine;
      double weight = line ? 1 : 0.1;
      const bool boxed = boxes.HoldsBoth(record.x1, record.y1, record.x2, record.y2);
      if (boxed) weight *= kBoxFactor;
      *colour_slot += weight;
      *linetype_slot += weight;
      *width_slot += weight;
      if constexpr (decltype(counting)::value) {
        const auto layer = static_cast<size_t>(record.layer);
        for (UsageState::WeighedCount* count :
             {&usage.ColourCounts[layer][static_cast<size_t>(record.colour)],
              &usage.LinetypeCounts[layer][static_cast<size_t>(record.linetype)],
              &usage.WidthCounts[layer][static_cast<size_t>(record.width)]}) {
          (boxed ? (line ? count->boxed_lines : count->boxed_others)
                 : (line ? count->lines : count->others)) += 1;
        }
      }
    });
  };
  if (usage.counts_weighed) {
    weigh(std::true_type{});
  } else {
    weigh(std::false_type{});
  }
}

void ChooseDominant(Conversion& conv) {
  const DefinitionTables& defs = conv.defs;
  UsageState& usage = conv.usage;
  const size_t layers = static_cast<size_t>(std::max<int16_t>(defs.LayerCount, 0));
  usage.DominantColour.assign(layers + 1, 0);
  usage.DominantLinetype.assign(layers + 1, 0);
  usage.DominantWidth.assign(layers + 1, 0);
  // Row 0 and column 0 take weight but are never chosen.
  for (size_t layer = 1; layer <= layers; ++layer) {
    usage.DominantColour[layer] = Heaviest(usage.ColourWeights, layer, CodeCount(defs.UserColourCount));
    usage.DominantLinetype[layer] = Heaviest(usage.LinetypeWeights, layer, CodeCount(defs.UserLinetypeCount));
    usage.DominantWidth[layer] = Heaviest(usage.WidthWeights, layer, kStandardCodes);
  }
}

}  // namespace tavlo
