// ConvertDrawing: the passes over one drawing and the usage cycles, calling every other part of the
// conversion at its point.
#include "reader/convert.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/composite_figures.h"
#include "analysis/pass1_elements.h"
#include "analysis/stretch_log.h"
#include "analysis/stretch_source.h"
#include "analysis/usage_weights.h"
#include "output/drawing_dxf.h"
#include "output/drawing_picture.h"
#include "output/dxf_template.h"
#include "output/html_report.h"
#include "output/output_view.h"
#include "output/usage_report.h"
#include "reader/definition_tables.h"
#include "reader/drawing_forms.h"
#include "reader/encoding_check.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// The picture of the HTML report while the passes draw it. A failure of the picture's own (its work
// files' allowance spent, a work file that cannot be made or written) gives the page up, never the
// conversion: the picture is dropped with its work files, and the page is left out.
class PagePicture final : public ElementPicture {
 public:
  explicit PagePicture(Conversion& conv)
      : picture_(std::in_place, conv.WorkPath(""), conv.html_report_allowance),
        page_bytes_(conv.options.html_report_bytes) {}

  void TakeDefinitionRecord(const Conversion& conv) override {
    Guarded([&] { picture_->TakeDefinitionRecord(conv); });
  }
  void StartCycle(const Conversion& conv) override {
    Guarded([&] { picture_->StartCycle(conv); });
  }
  void TakeDrawnRecord(const Conversion& conv) override {
    Guarded([&] { picture_->TakeDrawnRecord(conv); });
  }
  void TakePlacedElement(const Conversion& conv) override {
    Guarded([&] { picture_->TakePlacedElement(conv); });
  }

  // The page, or the failure that gave it up.
  void WritePage(const OutputView& view, PrintWriter& out) {
    if (!picture_) throw ConversionFailure(failure_);
    try {
      WriteHtmlReport(view, *picture_, page_bytes_, out);
    } catch (const ConversionFailure&) {
      picture_->RemoveWorkFiles();
      picture_.reset();
      throw;
    }
  }

 private:
  template <typename Take>
  void Guarded(const Take& take) {
    if (!picture_) return;
    try {
      take();
    } catch (const ConversionFailure& failure) {
      if (failure.silent()) throw;
      failure_ = failure.message();
      picture_->RemoveWorkFiles();
      picture_.reset();
    }
  }

  std::optional<DrawingPicture> picture_;
  uint64_t page_bytes_;
  SjisText failure_;
};

// An output asked for besides the template and the report. When it cannot be made (its work files'
// allowance spent, a full disk, a failure of its own) it is left out: its earlier file stays, the
// other outputs are written, and the drawing ends with a message that names it and says why. True when
// it was written.
template <typename Write>
bool WriteOptionalOutput(Conversion& conv, std::string_view suffix, const Write& write,
                         ConversionResult& result, std::vector<SjisText>& messages) {
  PrintWriter* out = nullptr;
  try {
    out = &conv.AddOutput(suffix);
    write(*out);
    // Its last write fails here (a full disk), not where the outputs are put in place.
    out->Finish();
    return true;
  } catch (const ConversionFailure& failure) {
    // A stop request, or a drawing written to while it is read, ends the conversion, not the output.
    if (failure.silent() || (conv.options.stop != nullptr && conv.options.stop->Requested())) throw;
    conv.reader.CheckDrawingUnchanged();
    if (out != nullptr) conv.outputs.Drop(*out);
    result.left_out.emplace_back(suffix);
    messages.push_back(FromUtf8("B" + conv.options.BaseName + std::string(suffix)) +
                       FromUtf8(messages::kOutputLeftOut) + failure.message());
    return false;
  }
}

// Pass 1: the definitions, the placement references and the repaired copy; and the sheet's elements
// where `pass1` takes them.
void ReadDefinitions(Conversion& conv, Pass1Elements* pass1) {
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
    CheckRecordEncoding(conv);
    if (pass1 != nullptr && !pass1->TakeRecord()) pass1 = nullptr;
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

// Pass 3: every element drawn directly in the cycle's stretch, up to the next layer record.
void ReadElements(Conversion& conv, StretchSource& source) {
  const Record& record = conv.record();
  source.StartElements();
  for (;;) {
    source.NextElementRecord();
    if (record.FeatureName() == u"layer"sv) {
      source.EndOfElements();
      return;
    }
    conv.Notify(Hook::kPass3Record);
    RecordDrawnElement(conv);
    source.ElementWorkedOut();
    if (conv.picture != nullptr) conv.picture->TakeDrawnRecord(conv);
  }
}

// Pass 4: the placements of the same stretch, read again from the resume point, up to an sfig_org
// record (which moves the resume point) or the layer record that ended pass 3.
void ReadPlacements(Conversion& conv, StretchSource& source) {
  RecordReader& reader = conv.reader;
  const Record& record = reader.record();
  source.OpenForPlacements();
  for (;;) {
    // The filter looks at the joined line, so a text that merely mentions a word passes it and is
    // dropped after tokenising.
    source.NextPlacementRecord();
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

// The cycle's scale: that of its partial drawing, from the text pass 1 stored for it; the sheet's 1.
void SetCycleScale(Conversion& conv) {
  UsageState& usage = conv.usage;
  if (usage.CycleNo > conv.defs.PartialFigureCount) {
    usage.CycleScale = 1;
    return;
  }
  conv.reader.TokeniseText(conv.defs.PartialFigureList[static_cast<size_t>(usage.CycleNo)]);
  const double scale = conv.record().Number(5);
  if (scale == 0) Fail(messages::kPartialScaleZero);
  usage.CycleScale = 1 / scale;
}

// One usage cycle. `source`: where passes 3 and 4 take the records of its stretch from; `pass1`: the
// cycle's elements, worked out in pass 1, which it records instead of reading either pass.
void RunUsageCycle(Conversion& conv, UsageFiles& usage_files, StretchSource& source, Pass1Elements* pass1) {
  RecordReader& reader = conv.reader;
  ReportApostrophesFromNowOn(conv);
  SetCycleScale(conv);
  conv.Notify(Hook::kCycleStart);
  usage_files.StartCycle();
  if (conv.picture != nullptr) conv.picture->StartCycle(conv);
  if (pass1 != nullptr) {
    // Pass 3 would record them, and pass 4 would find nothing to place.
    pass1->RecordForTheCycle();
  } else {
    ReadElements(conv, source);
    reader.Close();
    ReadPlacements(conv, source);
  }
  reader.Close();
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kCycleEnd);
  usage_files.Weigh();
}

// The reading of the next cycle, from the resume point, moved or not: the stretch log's where it
// holds that point, or the drawing opened there.
StretchSource& OpenForNextCycle(Conversion& conv, StretchLog* log, DrawingStretch& drawing) {
  if (log != nullptr) {
    if (StretchSource* replay = log->ReplayFromResumePoint()) return *replay;
  }
  conv.reader.Open();
  return drawing;
}

// Which fast paths a conversion takes, decided here once for all of it. Watched, every pass runs as
// laid out, so that an observer sees every record as it is read. With the page, whose picture takes
// every element each cycle works out, every cycle works its elements out itself: pass 1 works out none
// for the cycle, and the stretch log logs none worked out.
struct FastPaths {
  bool spooled_usage_records = false;
  bool figure_line_cache = false;
  bool stretch_log = false;
  bool worked_out_entries = false;
  bool pass1_elements = false;
};

FastPaths FastPathsOf(const Conversion& conv) {
  if (conv.options.plain_passes || conv.observer) return {};
  const bool every_element_seen = conv.picture != nullptr;
  return {.spooled_usage_records = true,
          .figure_line_cache = true,
          .stretch_log = true,
          .worked_out_entries = !every_element_seen,
          .pass1_elements = !every_element_seen};
}

}  // namespace

ConversionResult ConvertDrawing(const ConversionOptions& options, MessageBox& message_box,
                                const HookObserver& observer) {
  Conversion conv(options, message_box);
  conv.observer = observer;
  EmbeddedApostropheRepair apostrophes(conv);
  conv.reader.SetApostropheCheck(&apostrophes);
  std::optional<PagePicture> page;
  if (options.html_report) {
    conv.picture = &page.emplace(conv);
    conv.usage.counts_weighed = true;
  }
  conv.RemoveLeftoverOutputs();
  SetUpReferenceTables(conv.tables);
  // A drawing in another form is read whole into an SFC text before any pass reads a record of it.
  PrepareRecords(conv);
  // Drawings saved by tools that end lines with LF alone hold no CR at all.
  if (TextReader::HasNoCarriageReturn(conv.reader.Drawing()))
    conv.reader.set_line_ends(TextReader::LineEnds::kLf);

  const FastPaths fast = FastPathsOf(conv);
  conv.figures.caches_figure_lines = fast.figure_line_cache;
  std::optional<Pass1Elements> pass1;
  if (fast.pass1_elements) pass1.emplace(conv);
  ReadDefinitions(conv, pass1 ? &*pass1 : nullptr);
  if (pass1 && !pass1->StandForTheCycle()) pass1.reset();
  conv.reader.Open();
  if (conv.defs.GroupFigureCount > 0) ReadFigures(conv);

  conv.Notify(Hook::kCreateWeightTables);
  CreateWeightTables(conv);
  UsageFiles usage_files(
      conv, fast.spooled_usage_records ? UsageRecordFile::Form::kSpooled : UsageRecordFile::Form::kText);
  DrawingStretch drawing(conv.reader);
  // The cycles after the first read tails of its stretch: it logs the stretch for them.
  std::optional<StretchLog> log;
  if (fast.stretch_log && conv.defs.PartialFigureCount > 0)
    log.emplace(conv, usage_files, fast.worked_out_entries);
  StretchSource* source = log ? &log->Logging(drawing) : &drawing;
  UsageState& usage = conv.usage;
  for (usage.CycleNo = 1; usage.CycleNo <= conv.defs.PartialFigureCount + 1; ++usage.CycleNo) {
    RunUsageCycle(conv, usage_files, *source, usage.CycleNo == 1 && pass1 ? &*pass1 : nullptr);
    if (usage.CycleNo <= conv.defs.PartialFigureCount)
      source = &OpenForNextCycle(conv, log ? &*log : nullptr, drawing);
  }
  pass1.reset();
  conv.reader.Close();
  log.reset();
  usage_files.Settle(conv.options.work_files_stay);
  CloseRepairedDrawing(conv);
  conv.Notify(Hook::kAfterLastCycle);
  ChooseDominant(conv);
  conv.Notify(Hook::kDominantChosen);
  // The outputs need neither the last record read nor the last element: a long one gives its memory
  // back before they are written.
  conv.reader.ReleaseRecordMemory();
  conv.CurrentElement = Element();
  const OutputView view = OutputViewOf(conv);
  WriteUsageReport(view, conv.AddOutput(".csv"));
  WriteLayerTemplate(view, conv.AddOutput(".dxf"));
  ConversionResult result;
  std::vector<SjisText> left_out;
  SjisText note;
  // The note is about a DXF that was written.
  if (conv.options.drawing_dxf &&
      !WriteOptionalOutput(
          conv, kDrawingDxfSuffix, [&](PrintWriter& out) { note = WriteDrawingDxf(conv, view, out); }, result,
          left_out)) {
    note.clear();
  }
  // The picture went through work files of its own, which its allowance counts; the page is an
  // output, as the repaired copy is.
  if (page) {
    WriteOptionalOutput(
        conv, ".html", [&](PrintWriter& out) { page->WritePage(view, out); }, result, left_out);
  }
  // Outputs of a drawing that changed while it was read would mix what two versions of it hold.
  conv.reader.CheckDrawingUnchanged();
  conv.outputs.Commit();
  if (!note.empty()) conv.message_box.ShowOk(note);
  for (const SjisText& message : left_out) conv.message_box.ShowOk(message);
  return result;
}

}  // namespace tavlo
