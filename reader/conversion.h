// The state of one drawing's conversion: every table of the drawing lives in one Conversion, created
// for the drawing and dropped after it. The parts of the conversion meet through it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/message_box.h"
#include "reader/record_reader.h"
#include "repair/repair_flags.h"
#include "textio/byte_budget.h"
#include "textio/numbers.h"
#include "textio/output_set.h"
#include "textio/print_writer.h"
#include "textio/sjis_text.h"
#include "textio/stop_request.h"
#include "textio/text_reader.h"

namespace tavlo {

struct ConversionOptions {
  std::string BaseName;      // the drawing's file name up to its first "." (file-system bytes)
  std::string MemoFolder;    // the work folder, ending in "/"
  std::string SourceFolder;  // the drawing's folder, where the outputs go, ending in "/"
  int16_t ColourNumberMode = 0;
  RepairFlagSet RepairFlags;
  bool drawing_dxf = false;  // also the drawing itself as DXF
  bool html_report = false;  // also the HTML report with the picture of the drawing
  // The drawing file itself; empty means SourceFolder + BaseName + ".sfc".
  std::string drawing_path;
  // The usage report's character set; the other files are always Shift-JIS.
  FileEncoding report_encoding = FileEncoding::kShiftJis;
  // A record longer than this (its lines joined), or a line, ends the conversion with a message that
  // names the record: memory grows with the longest record (tests lower it).
  int64_t longest_record_bytes = int64_t{256} << 20;
  // The most bytes that placements may copy into one composite figure's file (tests lower it).
  int64_t max_expanded_figure_bytes = int64_t{100} << 20;
  // The most bytes the HTML report takes, whatever the drawing (tests lower it).
  uint64_t html_report_bytes = 20'000'000;
  // The work files of a conversion may take this many bytes and 64 more for every byte of the
  // drawing (tests lower it).
  int64_t work_bytes_allowance = int64_t{256} << 20;
  // The HTML report's work files, and the drawing DXF's work files with the file itself, have
  // allowances of their own, never the work files' ceiling: an output asked for besides the template
  // and the report that cannot be made is left out, and costs the others nothing. Negative: each as
  // large as the ceiling (tests lower them).
  int64_t html_report_work_bytes = -1;
  int64_t drawing_dxf_work_bytes = -1;
  // The passes as laid out: every cycle reads its stretch of the drawing again and weighs ALL.SAN as
  // read back. Slower, and every byte the same (the tests compare the two); also taken whenever an
  // observer watches the passes.
  bool plain_passes = false;
  // Whether the work files stay once the conversion has ended well (kept for a look, or left for a
  // later drawing of the batch that may fail); when the batch deletes them at once, ALL.SAN of the
  // last cycle need not be written out.
  bool work_files_stay = true;
  // The conversion's own spools: how much each keeps in memory before it goes to its file, and how many
  // bytes their files may take altogether (negative: as many as the work files' ceiling). Tests lower
  // both. The usage records' spool and the stretch log, which are read most, keep a multiple of it.
  size_t spool_memory_bytes = size_t{4} << 20;
  int64_t spool_file_bytes = -1;
  // Looked at for every record read: once requested, the conversion ends at the next record as a
  // failure ("変換を中断しました") that keeps every earlier output. Null: it never stops.
  const StopRequest* stop = nullptr;
};

inline constexpr int64_t kWorkBytesPerDrawingByte = 64;

// Fixed vocabulary of standard colours, linetypes and widths, and the code maps.
struct ReferenceTables {
  struct Pattern {
    float elements = 0;
    float total_length = 0;
  };
  std::array<SjisText, 17> StandardColourNames;
  std::array<SjisText, 17> DxfColourNames;
  std::array<SjisText, 33> LinetypeNames;
  std::array<SjisText, 33> LinetypeEnglishNames;
  std::array<Pattern, 33> LinetypePatterns{};
  std::array<Fixed, 17> WidthValues{};
  std::array<int16_t, 17> StandardToDxfColour{};
  int16_t ColourCube[5][5][5] = {};
  std::array<int16_t, 257> ColourToStandard{};
  std::array<int16_t, 33> LinetypeToStandard{};
  std::array<int16_t, 17> WidthToStandard{};
};

inline constexpr int kMaxUserColours = 240;
inline constexpr int kMaxUserLinetypes = 16;
inline constexpr int kMaxPitches = 16;
inline constexpr int kMaxUserWidths = 6;
inline constexpr int kMaxTextFonts = 1024;
inline constexpr int kMaxLayers = 256;
inline constexpr int kMaxFigures = 5000;
inline constexpr int kMaxPartialFigures = 100;

// What the drawing declares: sheet, user colours, linetypes, widths, fonts, layers, figures.
struct DefinitionTables {
  struct LayerDefault {
    int16_t rank = 0;
    int16_t colour = 0;
    int16_t linetype = 0;
    int16_t width = 0;
  };
  double SheetWidth = 0;
  double SheetHeight = 0;
  std::vector<SjisText> UserColourTexts = std::vector<SjisText>(kMaxUserColours + 1);
  int16_t UserColourCount = 0;
  int16_t UserLinetypeCount = 0;
  // The dash and gap lengths of each user linetype, slots 1.., as its record lists them (the first
  // kMaxPitches only), for the outputs that draw it.
  std::vector<std::vector<double>> UserLinetypePitches =
      std::vector<std::vector<double>>(kMaxUserLinetypes + 1);
  int16_t UserWidthCount = 0;
  // Slots 1..TextFontCount, made as the fonts are read (most drawings have a few of the 1024).
  std::vector<SjisText> TextFontNames;
  int16_t TextFontCount = 0;
  std::vector<SjisText> LayerNames = std::vector<SjisText>(kMaxLayers + 1);
  // The layer record's flag: 1 shown, 0 hidden (a record without one counts as shown).
  std::vector<int16_t> LayerShown = std::vector<int16_t>(kMaxLayers + 1, 1);
  int16_t LayerCount = 0;
  std::array<LayerDefault, kMaxLayers + 1> LayerDefaults{};
  // Slots 1..FigureCount (and the entry after them, of what the drawing places), made as they are
  // written: most drawings have a few figures of the 5000 they may have.
  std::vector<SjisText> FigureList;
  int16_t FigureCount = 0;
  std::vector<SjisText> PartialFigureList = std::vector<SjisText>(kMaxPartialFigures + 1);
  int16_t PartialFigureCount = 0;
  int16_t GroupFigureCount = 0;  // FigureCount - PartialFigureCount, fixed at the end of pass 1
};

// The element worked out from the last tokenised record; never cleared, a step sets only its fields.
struct Element {
  int16_t ElementClass = 0;  // 0 not drawn, 1 line, 2 polyline, 10 circle, 11 arc, 12 ellipse,
                             // 13 elliptic arc, 14 text, 16 placement
  int16_t ElementKind = 0;   // 1 line, 2 points, 10 circle as centre and radius, 16 placement
  int16_t layer = 0;
  int16_t colour = 0;
  int16_t linetype = 0;
  int16_t width = 0;
  int64_t PointCount = 0;
  // Points from slot 1; they grow as elements need them.
  std::vector<double> PointX = std::vector<double>(6);
  std::vector<double> PointY = std::vector<double>(6);
  double centre_x = 0, centre_y = 0;
  double radius_x = 0, radius_y = 0;
  double start_angle = 0, sweep = 0, end_angle = 0, rotation = 0;
  int16_t direction_flag = 0;
  SjisText placement_name;
  double insertion_x = 0, insertion_y = 0;
  double placement_angle = 0;
  double scale_x = 0, scale_y = 0;
  double largest_scale = 0;
  int16_t figure_flag = 0;  // the work-file flag the placement step gives a placement (3 or 0)

  // Makes room for points 1..count.
  void ReservePoints(size_t count);
};

struct GeometryState {
  double PlacementSine = 0;
  double PlacementCosine = 0;
  double CurveResolution = 1;
  // Per text font code 0..1024: [0] horizontal texts, [1] vertical texts.
  std::vector<std::array<int64_t, 2>> TextFontUsage = std::vector<std::array<int64_t, 2>>(kMaxTextFonts + 1);
};

struct FigureState {
  std::vector<SjisText> FigureNames;  // 1..FigureCount
  std::vector<double> FigureScales;   // 1..FigureCount + 1
  SjisText FinishedFigureNames;
  // SplitFigures: the current figure number and the flags written for it.
  int32_t current = 0;
  int16_t flags_written = 0;
  std::unique_ptr<PrintWriter> raw_file;
  // Where each placed name stands in the FigureList entry being filled: the offset and length of its
  // scale text. A name placed again keeps one reference, at the largest scale, since only that one
  // counts; so the entry grows with the names placed, not with the placements.
  struct ScaleText {
    size_t offset = 0;
    size_t length = 0;
  };
  int32_t indexed_entry = -1;
  std::unordered_map<SjisText, ScaleText> reference_index;
  // The first placement inside a figure of a name that is no figure defined before that figure: its
  // record and the name. Figures are expanded in the order they are defined, so it is the placement
  // the expansion stops at (with a message when it names a figure defined later, silently otherwise).
  SjisText first_unplaceable_id;
  SjisText first_unplaceable_name;
  // The figure line cache: the drawn lines of a figure as its first placement of the conversion
  // tokenised them, for the placements after it (the figure files no longer change by then). A line
  // with string arguments is cached as bytes alone and tokenised again. Cached only where the
  // conversion takes its fast paths, for figures of at most kFigureLineCacheBytes in all.
  struct CachedLine {
    bool has_tokens = false;
    RecordReader::TokenisedLine tokens;
  };
  struct FigureLines {
    bool complete = false;
    bool refused = false;
    std::vector<CachedLine> lines;
  };
  static constexpr size_t kFigureLineCacheBytes = size_t{16} << 20;
  bool caches_figure_lines = false;
  std::vector<FigureLines> figure_lines;  // by figure number
  size_t figure_line_bytes = 0;
};

struct UsageState {
  // The usage cycle: one per partial drawing, then the sheet's; its scale is that of its drawing.
  int16_t CycleNo = 0;
  double CycleScale = 1;
  // Rows are layer codes 0..LayerCount, columns attribute codes.
  std::vector<std::vector<double>> ColourWeights;
  std::vector<std::vector<double>> LinetypeWeights;
  std::vector<std::vector<double>> WidthWeights;
  // With the HTML report, per cell of the weight tables: the records weighed there, lines and the
  // other elements apart, and how many of each counted 10000 times inside a box.
  struct WeighedCount {
    int64_t lines = 0, others = 0, boxed_lines = 0, boxed_others = 0;
  };
  bool counts_weighed = false;
  std::vector<std::vector<WeighedCount>> ColourCounts;
  std::vector<std::vector<WeighedCount>> LinetypeCounts;
  std::vector<std::vector<WeighedCount>> WidthCounts;
  std::vector<int16_t> DominantColour;  // 1..LayerCount
  std::vector<int16_t> DominantLinetype;
  std::vector<int16_t> DominantWidth;
};

struct RepairState {
  PrintWriter* copy = nullptr;  // the repaired drawing while pass 1 writes it (one of the outputs)
  int64_t written_records = 0;
  // Embedded apostrophes are reported from the first usage cycle on; passes 1 and 2 read the same
  // records before, and stay quiet.
  bool reporting_apostrophes = false;
  std::array<SjisText, 256> LayerNumberPrefixes;
};

// The points at which the reading passes hand a record (or nothing) to the other parts.
enum class Hook {
  kPass1Record,         // each record of pass 1, before its definition handler
  kPass1WriteRecord,    // each record of pass 1, last
  kPass2Record,         // each record of pass 2
  kCreateWeightTables,  // before the first cycle
  kCycleStart,          // start of each cycle
  kPass3Record,         // each record of pass 3 but layer records
  kPass4Placement,      // each sfig_locate record of pass 4
  kCycleEnd,            // end of each cycle
  kAfterLastCycle,      // before the dominant attributes are chosen
  kDominantChosen,      // after them, before the report and the template are written
};

// Every output a conversion can write beside the drawing, named "B" + BaseName + suffix. An output
// is added with Conversion::AddOutput and put in place with the others at the end.
// The drawing itself as DXF, on request.
inline constexpr std::string_view kDrawingDxfSuffix = "_drawing.dxf";
inline constexpr std::string_view kOutputSuffixes[] = {".dxf", ".csv", ".sfc", kDrawingDxfSuffix, ".html"};
// The plan of putting them in place, written beside them while that is done (as a temporary file of
// "B" + BaseName + this).
inline constexpr std::string_view kCommitPlanSuffix = ".commit";

// The SFC text the passes read for a drawing in another form (a P21 file, a zip archive), made whole in
// the work folder before the passes start (reader/drawing_forms.h), and an archive's member unpacked.
inline constexpr std::string_view kRecordsWorkFile = "DRAWING.DAT";
inline constexpr std::string_view kUnpackedWorkFile = "UNPACKED.DAT";

class Conversion;
class UsageFiles;
using HookObserver = std::function<void(Hook, const Conversion&)>;

// What the passes show of the elements they weigh, at the points where they work them out: the
// picture of the drawing in the HTML report. Passes that re-read a stretch of the drawing call it
// again for the same records; the picture itself keeps each element once.
class ElementPicture {
 public:
  virtual ~ElementPicture() = default;
  // Pass 1, each record after its definition handler (the partial drawings and their placements).
  virtual void TakeDefinitionRecord(const Conversion& conv) = 0;
  // The start of each usage cycle, once CycleNo and CycleScale are set.
  virtual void StartCycle(const Conversion& conv) = 0;
  // Pass 3, each record but the layer record that ends it, once its element is worked out and weighed.
  virtual void TakeDrawnRecord(const Conversion& conv) = 0;
  // Pass 4, each element of an expanded placement, placed and weighed (CurrentElement).
  virtual void TakePlacedElement(const Conversion& conv) = 0;
};

class Conversion {
 public:
  Conversion(ConversionOptions options, MessageBox& message_box);

  ConversionOptions options;
  MessageBox& message_box;
  HookObserver observer;
  ElementPicture* picture = nullptr;  // while the HTML report is asked for
  // Every work file's writer is charged to it: ALL.SAN, BUN.DAT, the box index, the figure files.
  ByteBudget work_budget;
  // The conversion's own spools take their bytes from an allowance of the same size, never from the
  // work files' ceiling: what they keep can neither end a conversion nor move the point where it ends.
  ByteBudget spool_allowance;
  // The allowances of the HTML report's work files and of the drawing DXF's (ConversionOptions).
  ByteBudget html_report_allowance;
  ByteBudget drawing_dxf_allowance;

  ReferenceTables tables;
  DefinitionTables defs;
  // The drawing's reading and its current record.
  RecordReader reader;
  // Pass 1 has found a record that is not Shift-JIS (and said so), or looks no further.
  bool encoding_checked = false;
  Element CurrentElement;
  GeometryState geometry;
  FigureState figures;
  UsageState usage;
  RepairState repair;
  OutputSet outputs;  // the conversion's outputs until they are put in place together

  // MemoFolder + name.
  std::string WorkPath(std::string_view name) const;
  // SourceFolder + "B" + BaseName + extension.
  std::string OutputPath(std::string_view extension) const;
  // One of kOutputSuffixes as an output of this conversion, written until outputs.Commit().
  PrintWriter& AddOutput(std::string_view suffix);
  // Completes or undoes what a run killed while it put this drawing's outputs in place left half done,
  // then removes what killed runs left of the outputs (every one of kOutputSuffixes, whatever the
  // options); the temporary files of a live run stay.
  void RemoveLeftoverOutputs() const;
  // The drawing file.
  std::string DrawingPath() const;
  // The SFC text the passes read: the drawing itself, or kRecordsWorkFile for a drawing in another form.
  std::string RecordsPath() const;
  // BaseName as Shift-JIS text, for what is written into files and messages.
  SjisText BaseNameText() const;

  // The current record, as every part reads it.
  const Record& record() const { return reader.record(); }

  void Notify(Hook hook) {
    if (observer) observer(hook, *this);
  }

  // The usage cycles' work files, ALL.SAN and BUN.DAT (analysis/usage_weights.h), which the driver
  // owns while the cycles run: every part that records an element writes to them.
  UsageFiles& usage_files() {
    if (usage_files_ == nullptr) throw std::logic_error("a usage record outside a usage cycle");
    return *usage_files_;
  }

 private:
  // Set by the usage files for as long as they live.
  friend class UsageFiles;
  UsageFiles* usage_files_ = nullptr;
};

}  // namespace tavlo
