// Usage records and boxes of a cycle (ALL.SAN, BUN.DAT), their weights per layer and attribute code,
// and each layer's dominant colour, linetype and width.
#include "analysis/usage_weights.h"

#include <algorithm>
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

constexpr int16_t kFirstPlacementClass = 15;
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

PrintWriter& Open(const std::unique_ptr<PrintWriter>& writer) {
  if (!writer) throw std::logic_error("a usage record outside a usage cycle");
  return *writer;
}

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
  conv.usage.BoxCount += 1;
  Open(conv.usage.boxes).PrintLine({box.min_x, box.min_y, box.max_x, box.max_y});
}

[[gnu::always_inline]] inline void AddRecord(Conversion& conv, const UsageRecord& record) {
  if (!conv.usage.records) throw std::logic_error("a usage record outside a usage cycle");
  conv.usage.records->Add(record);
}

[[gnu::always_inline]] inline bool WorkOut(Conversion& conv, double scale) {
  ClassifyElement(conv);
  Element& e = conv.CurrentElement;
  if (e.ElementClass <= 0 || e.ElementClass >= kFirstPlacementClass) return false;
  if (e.ElementClass == kClassArc || e.ElementClass == kClassEllipse || e.ElementClass == kClassEllipticArc) {
    // A curve drawn directly has no points of its own; it is weighed as its polyline at the cycle's
    // scale, as the curves of placed figures are.
    conv.geometry.CurveResolution = 1 / scale;
    ApproximateCurve(conv, CurvePoints::kUsage);
    e.ElementKind = kKindPoints;
  }
  return true;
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

void StartUsageCycle(Conversion& conv) {
  UsageState& usage = conv.usage;
  // The file is emptied: what the last cycle held is not written out. What the first cycle held of
  // a stretch it kept whole stays for the cycles that take the stretch again.
  SpoolMemory spare;
  if (usage.records) {
    if (usage.CycleNo == 2 && usage.stretch.complete) {
      usage.stretch.usage = usage.records->DropKeepingSpooled();
      if (usage.stretch.usage) {
        spare = usage.stretch.usage->ReleaseMemory();
        usage.stretch.usage_reader = std::make_unique<SpoolFile::Reader>(*usage.stretch.usage, 0);
      }
    } else {
      spare = usage.records->DropKeepingMemory();
    }
  }
  usage.records.reset();
  // The first cycle's held records may outlive it, so they have a file of their own.
  usage.records = std::make_unique<UsageRecordFile>(
      UsageRecordFile::Paths{conv.WorkPath(kRecordFile),
                             conv.WorkPath(usage.CycleNo == 1 ? kFirstHeldRecordFile : kHeldRecordFile)},
      usage.record_form, conv.work_budget,
      UsageRecordFile::Spool{conv.spool_allowance, kUsageSpoolShare * conv.options.spool_memory_bytes,
                             std::move(spare)});
  Restart(conv, usage.boxes, conv.WorkPath(kBoxFile));
  usage.BoxCount = 0;
}

void RecordUsage(Conversion& conv) {
  const Element& e = conv.CurrentElement;
  // A placement has no points of its own: those in CurrentElement are still the previous element's.
  if (e.ElementClass >= kFirstPlacementClass) return;
  RecordBox(conv);
  AddRecord(conv, UsageRecordOf(e));
}

void AddUsageRecord(Conversion& conv, const UsageRecord& record) { AddRecord(conv, record); }

bool WorkOutDrawnElement(Conversion& conv, double scale) { return WorkOut(conv, scale); }

void RecordDrawnElement(Conversion& conv) {
  if (WorkOut(conv, conv.usage.CycleScale)) RecordUsage(conv);
}

void WeighUsage(Conversion& conv) {
  UsageState& usage = conv.usage;
  if (usage.records) usage.records->Close();
  Close(usage.boxes);

  // What is weighed is what the file holds: coordinates as rendered, to 15 digits.
  BoxIndex boxes({conv.WorkPath(kBoxFile), conv.WorkPath(kBoxIndexFile), conv.WorkPath(kBoxRunsFile),
                  conv.WorkPath(kBoxMergedFile)},
                 usage.BoxCount, conv.work_budget);
  if (!usage.records) return;
  const WeightCells colours(usage.ColourWeights);
  const WeightCells linetypes(usage.LinetypeWeights);
  const WeightCells widths(usage.WidthWeights);
  // The counts are kept only for the page, in a loop of their own: every record of every cycle
  // passes here.
  auto weigh = [&](auto counting) {
    usage.records->ReadBack([&](const UsageRecord& record) {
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

void SettleUsageRecords(Conversion& conv) {
  if (conv.usage.records) conv.usage.records->Settle(conv.options.work_files_stay);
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
