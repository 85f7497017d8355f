// ConvertDrawing: the passes over one drawing and the usage cycles, calling every other part of the
// conversion at its point.
#include "reader/convert.h"

#include "analysis/composite_figures.h"
#include "analysis/usage_weights.h"
#include "output/drawing_dxf.h"
#include "output/dxf_template.h"
#include "output/output_view.h"
#include "output/usage_report.h"
#include "reader/definition_tables.h"
#include "reader/messages.h"
#include "reader/record_reader.h"
#include "reader/reference_tables.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

bool Contains(SjisView text, SjisView word) { return text.find(word) != SjisView::npos; }
bool ContainsBytes(std::string_view bytes, std::string_view word) {
  return bytes.find(word) != std::string_view::npos;
}

// Pass 1: the definitions, the placement references and the repaired copy.
void ReadDefinitions(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.pass = 1;
  rec.ResumePoint = 0;
  rec.drawing = std::make_unique<TextReader>(conv.DrawingPath(), rec.line_ends, TextReader::Source::kDrawing);
  rec.RecordNo = 0;
  OpenRepairedDrawing(conv);
  // Without the repaired copy or an observer nothing looks at the other lines or at the texts of most
  // records. Without an observer nothing looks at a drawn element's numbers after the fourth (its
  // layer's defaults) either, the repaired copy included: those numbers are read only when a later
  // record or a definition handler could see them, so the numbers a drawing is checked by are the
  // same with and without the repair options.
  const bool watched = conv.options.RepairFlags > 0 || static_cast<bool>(conv.observer);
  for (;;) {
    if (rec.drawing->AtEnd()) Fail(messages::kNoDataSection);
    rec.drawing->ReadLineInto(rec.line);
    conv.Notify(Hook::kPass1Line);
    CopyLine(conv, rec.line);
    if (SjisView(rec.line).substr(0, 4) == u"DATA") break;
  }
  for (;;) {
    ReleaseLongText(rec);
    if (!watched) {
      if (!SkipToRecordBytes(conv)) break;
    } else {
      if (DrawingAtEnd(conv)) break;
      if (ReadRecordBytes(conv) == LineKind::kOther) {
        DecodeRecordLine(conv);
        conv.Notify(Hook::kPass1Line);
        CopyLine(conv, rec.line);
        continue;
      }
    }
    rec.RecordNo += 10;
    // The definition handlers decode the texts they keep.
    SplitRecordAsRead(conv, watched ? RecordTextUse::kNow : RecordTextUse::kOnDemand);
    Tokenise(conv, conv.observer ? NumberUse::kAll : NumberUse::kFirstFour);
    conv.Notify(Hook::kPass1Record);
    HandleDefinitionRecord(conv);
    if (MovesResumePoint(rec.FeatureName)) rec.ResumePoint = rec.RecordNo;
    if (rec.FeatureName == u"layer"sv) {
      conv.Notify(Hook::kPass1LayerStrip);
      if (conv.options.RepairFlags & 2) StripLayerNumbers(conv);
    }
    conv.Notify(Hook::kPass1WriteRecord);
    if (conv.options.RepairFlags > 0) WriteRepairedRecord(conv);
  }
  ReadUnreadNumbers(conv);
  conv.defs.GroupFigureCount = static_cast<int16_t>(conv.defs.FigureCount - conv.defs.PartialFigureCount);
  CloseDrawing(conv);
}

// The next record of a pass that must meet one before the drawing ends (passes 2 and 3), split and
// tokenised; other lines are passed over.
void ReadNextRecord(Conversion& conv, RecordTextUse use) {
  RecordState& rec = conv.record;
  ReleaseLongText(rec);
  ReadNextRecordBytes(conv);
  rec.RecordNo += 10;
  SplitRecordAsRead(conv, use);
  Tokenise(conv);
}

// Pass 2: the records of every group figure into its work file, then the figures worked out.
void ReadFigures(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.pass = 2;
  ComputeFigureScales(conv);
  StartSplitFigures(conv);
  for (;;) {
    ReadNextRecord(conv, RecordTextUse::kNow);
    conv.Notify(Hook::kPass2Record);
    if (rec.FeatureName == u"sfig_org"sv) {
      if (CloseSplitFigure(conv)) break;
    } else {
      SplitFigureRecord(conv);
    }
  }
  ConvertFigureCurves(conv);
  ExpandNestedPlacements(conv);
}

// Pass 3: every element drawn directly in the cycle's stretch, up to the next layer record.
void ReadElements(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.pass = 3;
  for (;;) {
    // The elements are worked out from their tokens: their texts are decoded only for an observer.
    ReadNextRecord(conv, RecordTextUse::kOnDemand);
    if (rec.FeatureName == u"layer"sv) return;
    conv.Notify(Hook::kPass3Record);
    RecordDrawnElement(conv);
  }
}

// Pass 4: the placements of the same stretch, up to an sfig_org record (which moves the resume
// point) or the layer record that ended pass 3.
void ReadPlacements(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.pass = 4;
  for (;;) {
    // A long figure line of the last placement is done with.
    ReleaseLongText(rec);
    ReadNextRecordBytes(conv);
    rec.RecordNo += 10;
    // The filter looks at the joined line, so a text that merely mentions a word passes it and is
    // dropped after tokenising. The words are ASCII: a record whose bytes hold none of them holds
    // none as characters either, and most records are passed over without decoding.
    if (!ContainsBytes(rec.line_bytes, "sfig_locate") && !ContainsBytes(rec.line_bytes, "sfig_org") &&
        !ContainsBytes(rec.line_bytes, "layer")) {
      continue;
    }
    DecodeRecordLine(conv);
    if (!Contains(rec.line, u"sfig_locate"sv) && !Contains(rec.line, u"sfig_org"sv) &&
        !Contains(rec.line, u"layer"sv)) {
      continue;
    }
    SplitRecord(conv);
    Tokenise(conv);
    if (rec.FeatureName == u"sfig_org"sv) {
      rec.ResumePoint = rec.RecordNo;
      return;
    }
    if (rec.FeatureName == u"layer"sv) return;
    if (rec.FeatureName == u"sfig_locate"sv) {
      conv.Notify(Hook::kPass4Placement);
      ExpandPlacement(conv);
    }
  }
}

void RunUsageCycle(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.cycles_begun = true;
  if (rec.CycleNo <= conv.defs.PartialFigureCount) {
    TokeniseText(conv, conv.defs.PartialFigureList[static_cast<size_t>(rec.CycleNo)]);
    double scale = rec.Number(5);
    if (scale == 0) Fail(messages::kPartialScaleZero);
    rec.CycleScale = 1 / scale;
  } else {
    rec.CycleScale = 1;
  }
  conv.Notify(Hook::kCycleStart);
  StartUsageCycle(conv);
  ReadElements(conv);
  CloseDrawing(conv);
  OpenDrawing(conv);
  ReadPlacements(conv);
  CloseDrawing(conv);
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kCycleEnd);
  WeighUsage(conv);
  // The next cycle reads on from the resume point, moved or not.
  if (rec.CycleNo <= conv.defs.PartialFigureCount) OpenDrawing(conv);
}

}  // namespace

void ConvertDrawing(const ConversionOptions& options, MessageBox& message_box, const HookObserver& observer) {
  Conversion conv(options, message_box);
  conv.observer = observer;
  conv.RemoveLeftoverOutputs();
  SetUpReferenceTables(conv.tables);
  // Drawings saved by tools that end lines with LF alone hold no CR at all.
  if (TextReader::HasNoCarriageReturn(conv.DrawingPath())) conv.record.line_ends = TextReader::LineEnds::kLf;

  ReadDefinitions(conv);
  OpenDrawing(conv);
  if (conv.defs.GroupFigureCount > 0) ReadFigures(conv);

  conv.Notify(Hook::kCreateWeightTables);
  CreateWeightTables(conv);
  for (conv.record.CycleNo = 1; conv.record.CycleNo <= conv.defs.PartialFigureCount + 1;
       ++conv.record.CycleNo) {
    RunUsageCycle(conv);
  }
  CloseDrawing(conv);
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kAfterLastCycle);
  ChooseDominant(conv);
  conv.Notify(Hook::kDominantChosen);
  const OutputView view = OutputViewOf(conv);
  WriteUsageReport(view, conv.AddOutput(".csv"));
  WriteLayerTemplate(view, conv.AddOutput(".dxf"));
  SjisText note;
  if (conv.options.drawing_dxf) note = WriteDrawingDxf(conv, view, conv.AddOutput(kDrawingDxfSuffix));
  conv.outputs.Commit();
  if (!note.empty()) conv.message_box.ShowOk(note);
}

}  // namespace tavlo
