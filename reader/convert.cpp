// ConvertDrawing: the passes over one drawing and the usage cycles, calling every other part of the
// conversion at its point.
#include "reader/convert.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/composite_figures.h"
#include "analysis/early_elements.h"
#include "analysis/usage_weights.h"
#include "output/drawing_dxf.h"
#include "output/drawing_picture.h"
#include "output/dxf_template.h"
#include "output/html_report.h"
#include "output/output_view.h"
#include "output/usage_report.h"
#include "reader/definition_tables.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// The first cycle's stretch, once memory holds no more of it; memory holds its end, which every later
// cycle reads.
constexpr std::string_view kKeptStretchFile = "STRETCH.DAT";
constexpr size_t kKeptStretchShare = 2;

// Pass 1: the definitions, the placement references and the repaired copy; and the sheet's elements
// where `early` takes them.
void ReadDefinitions(Conversion& conv, EarlyElements* early) {
  RecordReader& reader = conv.reader;
  const Record& record = reader.record();
  reader.OpenAtFirstLine();
  OpenRepairedDrawing(conv);
  for (;;) {
    if (reader.AtEnd()) Fail(messages::kNoDataSection);
    const SjisView line = reader.NextLine();
    CopyLine(conv, line);
    if (line.substr(0, 4) == u"DATA") break;
  }
  // Only the repaired copy looks at the other lines; without it they are passed over where they
  // stand. Most records are read for their first four numbers only (a drawn element's layer
  // defaults): the others are read when a later record or a definition handler could see them, so
  // the numbers a drawing is checked by are the same with and without the repair options.
  const bool copying = conv.options.RepairFlags.Any();
  for (;;) {
    if (copying) {
      const LineKind kind = reader.NextLineOrRecord(&ReadsEveryNumber);
      if (kind == LineKind::kEnd) break;
      if (kind == LineKind::kOther) {
        CopyLine(conv, reader.Line());
        continue;
      }
    } else if (!reader.NextRecord(&ReadsEveryNumber)) {
      break;
    }
    conv.Notify(Hook::kPass1Record);
    if (early != nullptr && !early->TakeRecord()) early = nullptr;
    HandleDefinitionRecord(conv);
    if (conv.picture != nullptr) conv.picture->TakeDefinitionRecord(conv);
    if (MovesResumePoint(record.FeatureName())) reader.SetResumePointHere();
    conv.Notify(Hook::kPass1WriteRecord);
    if (copying) WriteRepairedRecord(conv);
  }
  conv.defs.GroupFigureCount = static_cast<int16_t>(conv.defs.FigureCount - conv.defs.PartialFigureCount);
  reader.Close();
}

// Pass 2: the records of every group figure into its work file, then the figures worked out.
void ReadFigures(Conversion& conv) {
  RecordReader& reader = conv.reader;
  ComputeFigureScales(conv);
  StartSplitFigures(conv);
  for (;;) {
    reader.NextRecordOrFail();
    conv.Notify(Hook::kPass2Record);
    if (reader.record().FeatureName() == u"sfig_org"sv) {
      if (CloseSplitFigure(conv)) break;
    } else {
      SplitFigureRecord(conv);
    }
  }
  // The cycles read on after the last group figure's definition.
  reader.SetResumePointHere();
  ConvertFigureCurves(conv);
  ExpandNestedPlacements(conv);
}

// The first cycle's stretch kept for the cycles after it, from its first sfig_org record on: a later
// cycle resumes at one of them, so the records before the first are never taken again. After a record
// that could not be kept no later cycle takes any.
void KeepForLaterCycles(Conversion& conv) {
  UsageState::KeptStretch& stretch = conv.usage.stretch;
  if (!stretch.records) return;
  if (conv.reader.record().FeatureName() == u"sfig_org"sv) {
    stretch.starts.push_back(
        {conv.reader.RecordNo(), stretch.records->size(), conv.usage.records->HeldBytes()});
  } else if (stretch.starts.empty()) {
    return;
  }
  if (!conv.reader.KeepRecord(*stretch.records)) {
    stretch.records.reset();
    stretch.starts.clear();
  }
}

// Pass 3: every element drawn directly in the cycle's stretch, up to the next layer record.
void ReadElements(Conversion& conv) {
  RecordReader& reader = conv.reader;
  UsageState& usage = conv.usage;
  SpoolFile::Reader* const replay = usage.stretch.replay;
  const bool keeps = usage.CycleNo == 1 && usage.stretch.records != nullptr;
  if (replay != nullptr && usage.stretch.usage_reader) {
    usage.records->FollowEarlierRecords(*usage.stretch.usage_reader, usage.stretch.replay_usage_start,
                                        usage.stretch.usage_end);
  }
  for (;;) {
    if (replay == nullptr) {
      reader.NextRecordOrFail();
      if (keeps) KeepForLaterCycles(conv);
    } else if (!reader.TakeKeptRecord(*replay)) {
      Fail(messages::kCannotContinue);
    }
    if (reader.record().FeatureName() == u"layer"sv) {
      if (keeps && usage.stretch.records) {
        usage.stretch.complete = true;
        usage.stretch.usage_end = usage.records->HeldBytes();
      }
      usage.records->StopFollowing();
      return;
    }
    conv.Notify(Hook::kPass3Record);
    RecordDrawnElement(conv);
    if (conv.picture != nullptr) conv.picture->TakeDrawnRecord(conv);
  }
}

// What pass 4 looks for anywhere in a record's joined line, as bytes and as characters.
struct MentionsPlacementWords {
  bool operator()(std::string_view bytes) const {
    // Both figure words start alike, and most records hold neither: those are looked through twice.
    if (!Contains(bytes, "sfig_"sv)) return Contains(bytes, "layer"sv);
    return Contains(bytes, "sfig_locate"sv) || Contains(bytes, "sfig_org"sv) || Contains(bytes, "layer"sv);
  }
  bool operator()(SjisView text) const {
    return Contains(text, u"sfig_locate"sv) || Contains(text, u"sfig_org"sv) || Contains(text, u"layer"sv);
  }
};

// Pass 4: the placements of the same stretch, up to an sfig_org record (which moves the resume
// point) or the layer record that ended pass 3.
void ReadPlacements(Conversion& conv) {
  RecordReader& reader = conv.reader;
  const Record& record = reader.record();
  SpoolFile::Reader* const replay = conv.usage.stretch.replay;
  for (;;) {
    // The filter looks at the joined line, so a text that merely mentions a word passes it and is
    // dropped after tokenising.
    if (replay == nullptr) {
      reader.NextRecordMentioning(MentionsPlacementWords());
    } else {
      reader.TakeKeptRecordMentioning(*replay, MentionsPlacementWords());
    }
    if (record.FeatureName() == u"sfig_org"sv) {
      reader.SetResumePointHere();
      return;
    }
    if (record.FeatureName() == u"layer"sv) return;
    if (record.FeatureName() == u"sfig_locate"sv) {
      conv.Notify(Hook::kPass4Placement);
      ExpandPlacement(conv);
    }
  }
}

// The reading for the next cycle, from the resume point: the drawing opened, or the first cycle's
// records taken from the resume point on where they were kept.
void OpenForNextCycle(Conversion& conv) {
  UsageState::KeptStretch& stretch = conv.usage.stretch;
  stretch.replay = nullptr;
  if (stretch.complete) {
    const int64_t resume_point = conv.reader.ResumePoint();
    const auto start = std::find_if(stretch.starts.begin(), stretch.starts.end(),
                                    [&](const auto& kept) { return kept.record_no == resume_point; });
    if (start != stretch.starts.end()) {
      if (!stretch.reader) stretch.reader = std::make_unique<SpoolFile::Reader>(*stretch.records, 0);
      stretch.replay_start = start->offset;
      stretch.replay_usage_start = start->usage_offset;
      stretch.replay = stretch.reader.get();
      stretch.replay->Seek(start->offset);
      conv.reader.ReopenAtKeptRecord(*stretch.replay);
      return;
    }
  }
  conv.reader.Open();
}

// Pass 4 reads the same stretch from the resume point again, from where pass 3 took it.
void OpenForPlacements(Conversion& conv) {
  UsageState::KeptStretch& stretch = conv.usage.stretch;
  if (stretch.replay == nullptr) {
    conv.reader.Open();
    return;
  }
  stretch.replay->Seek(stretch.replay_start);
  conv.reader.ReopenAtKeptRecord(*stretch.replay);
}

// `early`: the cycle's elements, worked out in pass 1.
void RunUsageCycle(Conversion& conv, EarlyElements* early) {
  RecordReader& reader = conv.reader;
  UsageState& usage = conv.usage;
  ReportApostrophesFromNowOn(conv);
  if (usage.CycleNo <= conv.defs.PartialFigureCount) {
    reader.TokeniseText(conv.defs.PartialFigureList[static_cast<size_t>(usage.CycleNo)]);
    double scale = reader.record().Number(5);
    if (scale == 0) Fail(messages::kPartialScaleZero);
    usage.CycleScale = 1 / scale;
  } else {
    usage.CycleScale = 1;
  }
  conv.Notify(Hook::kCycleStart);
  StartUsageCycle(conv);
  if (usage.CycleNo == 1 && usage.keeps_stretch && usage.CycleNo <= conv.defs.PartialFigureCount) {
    usage.stretch.records = std::make_unique<SpoolFile>(conv.WorkPath(kKeptStretchFile), conv.spool_allowance,
                                                        kKeptStretchShare * conv.options.spool_memory_bytes);
  }
  if (conv.picture != nullptr) conv.picture->StartCycle(conv);
  if (early != nullptr) {
    // Pass 3 would record them, and pass 4 would find nothing to place.
    early->RecordForTheCycle();
  } else {
    ReadElements(conv);
    reader.Close();
    OpenForPlacements(conv);
    ReadPlacements(conv);
  }
  reader.Close();
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kCycleEnd);
  WeighUsage(conv);
  // The next cycle reads on from the resume point, moved or not.
  usage.stretch.replay = nullptr;
  if (usage.CycleNo <= conv.defs.PartialFigureCount) OpenForNextCycle(conv);
}

}  // namespace

void ConvertDrawing(const ConversionOptions& options, MessageBox& message_box, const HookObserver& observer) {
  Conversion conv(options, message_box);
  conv.observer = observer;
  EmbeddedApostropheRepair apostrophes(conv);
  conv.reader.SetApostropheCheck(&apostrophes);
  std::optional<DrawingPicture> picture;
  if (options.html_report) conv.picture = &picture.emplace(conv.WorkPath(""), conv.work_budget);
  conv.RemoveLeftoverOutputs();
  SetUpReferenceTables(conv.tables);
  // Drawings saved by tools that end lines with LF alone hold no CR at all.
  if (TextReader::HasNoCarriageReturn(conv.DrawingPath()))
    conv.reader.set_line_ends(TextReader::LineEnds::kLf);

  // Unwatched, the conversion may keep what it weighs in its own spools; watched, every pass runs as
  // laid out, so that an observer sees every record read as it is read.
  const bool plain = options.plain_passes || observer;
  conv.usage.record_form = plain ? UsageRecordFile::Form::kText : UsageRecordFile::Form::kHeld;
  conv.figures.keeps_figures = !plain;
  conv.usage.keeps_stretch = !plain;

  // Unwatched and without a picture, pass 1 may work out the sheet's elements as it reads them.
  std::optional<EarlyElements> early;
  if (!plain && conv.picture == nullptr) early.emplace(conv);
  ReadDefinitions(conv, early ? &*early : nullptr);
  if (early && !early->StandForTheCycle()) early.reset();
  conv.reader.Open();
  if (conv.defs.GroupFigureCount > 0) ReadFigures(conv);

  conv.Notify(Hook::kCreateWeightTables);
  CreateWeightTables(conv);
  for (conv.usage.CycleNo = 1; conv.usage.CycleNo <= conv.defs.PartialFigureCount + 1; ++conv.usage.CycleNo) {
    RunUsageCycle(conv, conv.usage.CycleNo == 1 && early ? &*early : nullptr);
  }
  early.reset();
  conv.reader.Close();
  conv.usage.stretch.replay = nullptr;
  conv.usage.stretch.reader.reset();
  conv.usage.stretch.records.reset();
  conv.usage.stretch.usage_reader.reset();
  conv.usage.stretch.usage.reset();
  SettleUsageRecords(conv);
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kAfterLastCycle);
  ChooseDominant(conv);
  conv.Notify(Hook::kDominantChosen);
  const OutputView view = OutputViewOf(conv);
  WriteUsageReport(view, conv.AddOutput(".csv"));
  WriteLayerTemplate(view, conv.AddOutput(".dxf"));
  SjisText note;
  if (conv.options.drawing_dxf) note = WriteDrawingDxf(conv, view, conv.AddOutput(kDrawingDxfSuffix));
  // The picture went through work files of its own, which the work files' ceiling counts; the page
  // is an output, as the repaired copy is.
  if (picture) WriteHtmlReport(view, *picture, conv.AddOutput(".html"));
  conv.outputs.Commit();
  if (!note.empty()) conv.message_box.ShowOk(note);
}

}  // namespace tavlo
