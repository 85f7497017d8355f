// ConvertDrawing: the passes over one drawing and the usage cycles, calling every other part of the
// conversion at its point.
#include "reader/convert.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/composite_figures.h"
#include "analysis/early_elements.h"
#include "analysis/kept_stretch.h"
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
    CheckRecordEncoding(conv);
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

// Pass 3: every element drawn directly in the cycle's stretch, up to the next layer record.
void ReadElements(Conversion& conv) {
  RecordReader& reader = conv.reader;
  UsageState& usage = conv.usage;
  const bool replays = usage.stretch.replay != nullptr;
  const bool keeps = usage.CycleNo == 1 && usage.stretch.records != nullptr;
  if (replays && usage.stretch.usage_reader) {
    usage.records->FollowFirstCycleRecords(*usage.stretch.usage_reader, usage.stretch.replay_usage_start,
                                        usage.stretch.usage_end);
  }
  for (;;) {
    if (!replays) {
      reader.NextRecordOrFail();
      if (keeps) KeepForLaterCycles(conv);
    } else if (!TakeKeptElement(conv)) {
      // Recorded as it was kept.
      continue;
    }
    if (reader.record().FeatureName() == u"layer"sv) {
      if (keeps) CompleteKeptStretch(conv);
      usage.records->StopFollowing();
      return;
    }
    conv.Notify(Hook::kPass3Record);
    RecordDrawnElement(conv);
    if (keeps) KeepWorkedOut(conv);
    if (conv.picture != nullptr) conv.picture->TakeDrawnRecord(conv);
  }
}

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
      TakeKeptPlacementRecord(conv);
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

// The reading for the next cycle, from the resume point: the first cycle's records taken from the
// resume point on where they were kept, or the drawing opened.
void OpenForNextCycle(Conversion& conv) {
  if (!ReopenKeptStretch(conv)) conv.reader.Open();
}

// Pass 4 reads the same stretch from the resume point again, from where pass 3 took it.
void OpenForPlacements(Conversion& conv) {
  if (conv.usage.stretch.replay == nullptr) {
    conv.reader.Open();
    return;
  }
  ReopenKeptStretchForPlacements(conv);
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
    StartKeptStretch(conv);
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

  // Unwatched, the conversion may keep what it weighs in its own spools; watched, every pass runs as
  // laid out, so that an observer sees every record read as it is read.
  const bool plain = options.plain_passes || observer;
  conv.usage.record_form = plain ? UsageRecordFile::Form::kText : UsageRecordFile::Form::kSpooled;
  conv.figures.caches_figure_lines = !plain;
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
  DropKeptStretch(conv);
  SettleUsageRecords(conv);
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
