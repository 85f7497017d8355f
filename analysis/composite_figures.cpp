// Composite figures: placement references and figure scales, the raw and converted figure work files,
// nested placements expanded into them, and the placements of a usage cycle weighed element by element.
#include "analysis/composite_figures.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include "analysis/element_geometry.h"
#include "analysis/usage_weights.h"
#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"
#include "textio/slots.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

constexpr int16_t kDrawnFlag = 2;    // the line is drawn or expanded when its figure is placed
constexpr int16_t kContentFlag = 1;  // on the definition line: the figure holds something to draw
constexpr int16_t kRawElementFlag = kDrawnFlag | kContentFlag;
// The flag and the blanks of its print zone before every record text.
constexpr int64_t kFlagZoneWidth = 14;

// One line of a figure file: the flag, and the record text that the print zone put at character 15 as
// the bytes where they stand, valid until the next line is read. Lines are copied and tokenised as
// bytes, so a long line is held once, as the file holds it.
struct FigureLine {
  int16_t flag = 0;
  std::string_view text;
};

// One figure work file, read a line at a time from its start.
class FigureLineReader {
 public:
  explicit FigureLineReader(const std::string& path) : reader_(path) {}
  bool Next(FigureLine& line) {
    if (reader_.AtEnd()) return false;
    line.flag = ToInt16(reader_.ReadNumber());
    if (!reader_.NextLineBytes(line.text)) line.text = {};
    return true;
  }
  // The same with the record text copied into `text`, for a caller that hands it on to the tokeniser:
  // a long line is then held once, not in the reader and again in the tokeniser.
  bool Next(int16_t& flag, std::string& text) {
    if (reader_.AtEnd()) return false;
    flag = ToInt16(reader_.ReadNumber());
    text.clear();
    reader_.ReadLineBytes(text);
    return true;
  }

 private:
  TextReader reader_;
};

// The line (flag, text) as the file holds it; returns its bytes.
int64_t WriteFigureLine(PrintWriter& out, int16_t flag, std::string_view text) {
  out.PrintItems({Int(flag, Sep::kComma)});
  out.PrintBytes(text);
  out.EndLine();
  return kFlagZoneWidth + static_cast<int64_t>(text.size()) + 2;
}

// The line (flag, RenderFeature(form)), written without holding the record text whole; returns its
// bytes.
int64_t WriteRenderedLine(PrintWriter& out, int16_t flag, const Conversion& conv, RenderForm form);

// The line (flag, text) of a record of the drawing, as a raw figure file takes it. A text nothing has
// decoded is its bytes, written a piece at a time as they are read (the characters would encode to
// the same bytes).
void WriteFigureLine(PrintWriter& out, int16_t flag, const Record& record) {
  out.PrintItems({Int(flag, Sep::kComma)});
  if (record.TextIsBytes()) {
    record.TextBytePieces([&out](std::string_view piece) { out.PrintBytes(piece); });
  } else {
    out.PrintText(record.Text());
  }
  out.EndLine();
}

bool IsDrawn(const FigureLine& line) { return (line.flag & kDrawnFlag) != 0; }

// A figure work file written anew; its bytes are spent from the conversion's work budget.
std::unique_ptr<PrintWriter> NewFigureFile(Conversion& conv, int32_t k) {
  auto out = std::make_unique<PrintWriter>(FigureFile(conv, k));
  out->ChargeTo(conv.work_budget);
  return out;
}

// A figure drawn nowhere still has its file converted and expanded; its points reach no usage
// record, so any resolution that keeps the curve work finite will do.
double ResolutionForScale(double scale) { return scale > 0 ? 1 / scale : 1; }

double FigureScale(const Conversion& conv, int32_t figure) { return Slot(conv.figures.FigureScales, figure); }

// The first figure number in 1..last with this name, 0 when there is none.
int32_t FindFigure(const Conversion& conv, SjisView name, int32_t last) {
  const std::vector<SjisText>& names = conv.figures.FigureNames;
  for (int32_t i = 1; i <= last && static_cast<size_t>(i) < names.size(); ++i) {
    if (names[static_cast<size_t>(i)] == name) return i;
  }
  return 0;
}

const SjisText& FigureName(const Conversion& conv, int32_t figure) {
  return Slot(conv.figures.FigureNames, figure);
}

int32_t FindGroupFigure(const Conversion& conv, SjisView name) {
  return FindFigure(conv, name, conv.defs.GroupFigureCount);
}

SjisText& FigureListEntry(Conversion& conv, size_t k) {
  std::vector<SjisText>& list = conv.defs.FigureList;
  if (list.size() <= k) list.resize(k + 1);
  return list[k];
}

void SetFigureName(Conversion& conv, int32_t figure, const SjisText& name) {
  std::vector<SjisText>& names = conv.figures.FigureNames;
  if (figure < 0) return;
  if (names.size() <= static_cast<size_t>(figure)) names.resize(static_cast<size_t>(figure) + 1);
  names[static_cast<size_t>(figure)] = name;
}

// The placement just tokenised becomes the current placement, with its rounded sine and cosine.
void TakePlacement(Conversion& conv) {
  PlacementStep(conv);
  SetPlacementRotation(conv);
}

// One tokenised record of a placed figure's file, moved to where the current placement puts it. A
// figure that is placed draws only lines, polylines and circles by then; anything else gives no
// element. An unevenly scaled circle is approximated as finely as `curve_scale` needs.
std::optional<RenderForm> PlaceFigureElement(Conversion& conv, double curve_scale) {
  Element& e = conv.CurrentElement;
  const SjisText& feature = conv.record().FeatureName();
  if (feature == u"line"sv) {
    LineStep(conv);
    ApplyPlacement(conv);
    return RenderForm::kLine;
  }
  if (feature == u"polyline"sv) {
    PolylineStep(conv);
    ApplyPlacement(conv);
    return RenderForm::kPolyline;
  }
  if (feature != u"circle"sv) return std::nullopt;
  CircleStep(conv);
  if (e.scale_x == e.scale_y) {
    // Only the centre moves; ApplyPlacement scales the radius held in point 2.
    e.PointCount = 1;
    ApplyPlacement(conv);
    e.PointCount = 2;
    return RenderForm::kCircle;
  }
  // Scaled unevenly a circle is an ellipse; it goes on as the polyline through it.
  e.centre_x = e.PointX[1];
  e.centre_y = e.PointY[1];
  e.radius_x = e.PointX[2];
  e.radius_y = e.PointX[2];
  e.start_angle = 0;
  e.sweep = 360;
  e.rotation = 0;
  conv.geometry.CurveResolution = ResolutionForScale(curve_scale);
  ApproximateCurve(conv);
  e.ElementKind = kKindPoints;
  ApplyPlacement(conv);
  return RenderForm::kPolyline;
}

// Counts the bytes of the lines that placements copy into a figure and ends the conversion when there
// are more than the options allow; the figure's own lines are as many as the drawing holds and do not
// count. Figures that place earlier figures several times each grow geometrically with the depth of
// the nesting: thirty levels of two placements would write 2^30 elements and fill the disk long before
// the conversion ended.
class ExpandedBytes {
 public:
  explicit ExpandedBytes(const Conversion& conv, int32_t figure) : conv_(conv), figure_(figure) {}
  void Add(int64_t bytes) {
    count_ += bytes;
    if (count_ <= conv_.options.max_expanded_figure_bytes) return;
    SjisText message = FromUtf8(messages::kFigureTooLarge);
    message += FigureName(conv_, figure_);
    throw ConversionFailure(std::move(message));
  }

 private:
  const Conversion& conv_;
  int32_t figure_;
  int64_t count_ = 0;
};

// Figure `placing` takes the place of the placement just tokenised inside it: every drawn line of
// the placed figure, moved into the placing figure's coordinates.
void WritePlacedFigure(Conversion& conv, int32_t placing, PrintWriter& out, ExpandedBytes& bytes) {
  TakePlacement(conv);
  const SjisText placed_name = conv.CurrentElement.placement_name;
  int32_t placed = FindGroupFigure(conv, placed_name);
  // A partial drawing or an unknown name inside a figure file leaves nothing sensible to expand: the
  // conversion ends without a message of its own, and the batch tells why and where.
  if (placed == 0) {
    const FigureState& fig = conv.figures;
    SjisText record = fig.first_unplaceable_id;
    record += FromUtf8(messages::kPlacedName);
    record += fig.first_unplaceable_id.empty() ? placed_name : fig.first_unplaceable_name;
    record += FromUtf8("）");
    throw ConversionFailure::Silent(FromUtf8(messages::kUnplaceableFigure), std::move(record));
  }
  // The expansion copies only figures that hold no placement any more; one defined later, or the
  // figure itself, may still hold one and would be copied in again and again.
  if (placed >= placing) {
    SjisText message = FromUtf8(messages::kFigurePlacementOrder);
    message += FigureName(conv, placing);
    message += FromUtf8(" → ");
    message += placed_name;
    throw ConversionFailure(std::move(message));
  }
  FigureLineReader in(FigureFile(conv, placed));
  int16_t flag = 0;
  std::string text;
  while (in.Next(flag, text)) {
    if ((flag & kDrawnFlag) == 0) continue;
    conv.reader.TokeniseOwnedTextBytes(text);
    std::optional<RenderForm> form = PlaceFigureElement(conv, FigureScale(conv, placing));
    if (!form) continue;
    bytes.Add(WriteRenderedLine(out, kDrawnFlag, conv, *form));
  }
}

// Figure n's converted file through the scratch file; true when it held a placement.
bool ExpandFigureOnce(Conversion& conv, int32_t n, int32_t scratch_figure) {
  bool changed = false;
  FigureLineReader in(FigureFile(conv, n));
  std::unique_ptr<PrintWriter> scratch = NewFigureFile(conv, scratch_figure);
  ExpandedBytes bytes(conv, n);
  FigureLine line;
  while (in.Next(line)) {
    if (!IsDrawn(line)) continue;
    // The word is ASCII: a text whose bytes do not hold it does not hold it as characters either.
    if (!Contains(line.text, "sfig_locate"sv)) {
      WriteFigureLine(*scratch, kDrawnFlag, line.text);
      continue;
    }
    // Tokenising may repair the text it decodes; what is kept is the text as the file holds it.
    conv.reader.TokeniseTextBytes(line.text);
    if (conv.record().FeatureName() != u"sfig_locate"sv) {
      WriteFigureLine(*scratch, kDrawnFlag, line.text);
      continue;
    }
    WritePlacedFigure(conv, n, *scratch, bytes);
    changed = true;
  }
  scratch->Commit();
  return changed;
}

void CopyDrawnLines(Conversion& conv, int32_t from, int32_t to) {
  FigureLineReader in(FigureFile(conv, from));
  std::unique_ptr<PrintWriter> out = NewFigureFile(conv, to);
  FigureLine line;
  while (in.Next(line)) WriteFigureLine(*out, kDrawnFlag, line.text);
  out->Commit();
}

// An integer field of a record text: '5', '-1'.
std::string IntegerField(int64_t value) { return "'" + std::to_string(value) + "'"; }

// The layer defaults of a layer code as read; codes outside the table have none.
const DefinitionTables::LayerDefault& DefaultsOf(const Conversion& conv, int16_t layer) {
  return Slot(conv.defs.LayerDefaults, layer);
}

// An attribute code the element lacks comes from its layer's defaults, then from layer 1's.
int16_t AttributeCode(const Conversion& conv, int16_t own, int16_t DefinitionTables::LayerDefault::*code) {
  if (own >= 1) return own;
  int16_t value = DefaultsOf(conv, conv.CurrentElement.layer).*code;
  if (value < 1) value = DefaultsOf(conv, 1).*code;
  return value == 0 ? int16_t{1} : value;
}

double PointOr0(const std::vector<double>& points, int64_t i) { return Slot(points, i); }

// CurrentElement's record text in the given form (RenderFeature), handed to `put` in pieces of a few
// kilobytes: a polyline of a million points is never held as one text.
template <typename Put>
void RenderFeaturePieces(const Conversion& conv, RenderForm form, Put&& put) {
  constexpr size_t kPiece = 64 << 10;
  using Defaults = DefinitionTables::LayerDefault;
  const Element& e = conv.CurrentElement;
  std::string text;
  switch (form) {
    case RenderForm::kLine:
      text = "line_feature(";
      break;
    case RenderForm::kPolyline:
      text = "polyline_feature(";
      break;
    case RenderForm::kCircle:
      text = "circle_feature(";
      break;
  }
  text += IntegerField(e.layer < 1 ? 1 : e.layer) + ",";
  text += IntegerField(AttributeCode(conv, e.colour, &Defaults::colour)) + ",";
  text += IntegerField(AttributeCode(conv, e.linetype, &Defaults::linetype)) + ",";
  text += IntegerField(AttributeCode(conv, e.width, &Defaults::width)) + ",";
  auto coordinates = [&](const std::vector<double>& values) {
    for (int64_t i = 1; i <= e.PointCount; ++i) {
      if (i > 1) text += ",";
      text += CoordinateBytes(PointOr0(values, i));
      if (text.size() >= kPiece) {
        put(std::string_view(text));
        text.clear();
      }
    }
  };
  switch (form) {
    case RenderForm::kLine:
      text += "'" + CoordinateBytes(PointOr0(e.PointX, 1)) + "',";
      text += "'" + CoordinateBytes(PointOr0(e.PointY, 1)) + "',";
      text += "'" + CoordinateBytes(PointOr0(e.PointX, 2)) + "',";
      text += "'" + CoordinateBytes(PointOr0(e.PointY, 2)) + "')";
      break;
    case RenderForm::kPolyline:
      text += IntegerField(e.PointCount) + ",'(";
      coordinates(e.PointX);
      text += ")','(";
      coordinates(e.PointY);
      text += ")')";
      break;
    case RenderForm::kCircle:
      text += "'" + CoordinateBytes(PointOr0(e.PointX, 1)) + "',";
      text += "'" + CoordinateBytes(PointOr0(e.PointY, 1)) + "',";
      text += "'" + CoordinateBytes(PointOr0(e.PointX, 2)) + "')";
      break;
  }
  put(std::string_view(text));
}

int64_t WriteRenderedLine(PrintWriter& out, int16_t flag, const Conversion& conv, RenderForm form) {
  out.PrintItems({Int(flag, Sep::kComma)});
  int64_t bytes = kFlagZoneWidth + 2;
  RenderFeaturePieces(conv, form, [&](std::string_view piece) {
    out.PrintBytes(piece);
    bytes += static_cast<int64_t>(piece.size());
  });
  out.EndLine();
  return bytes;
}

// Figure n's cached lines, or null where its lines are not cached (not at all, or no longer).
FigureState::FigureLines* CachedLinesOf(Conversion& conv, int32_t n) {
  FigureState& fig = conv.figures;
  if (!fig.caches_figure_lines) return nullptr;
  const auto k = static_cast<size_t>(n);
  if (fig.figure_lines.size() <= k) fig.figure_lines.resize(k + 1);
  FigureState::FigureLines& cached = fig.figure_lines[k];
  return cached.refused ? nullptr : &cached;
}

// The line just tokenised, cached while the figure lines cached stay within their bytes; past them
// the figure is given up and its lines are dropped.
void CacheFigureLine(Conversion& conv, FigureState::FigureLines& cached) {
  FigureState& fig = conv.figures;
  if (cached.refused) return;
  // A line that would pass them gives the figure up before it is copied.
  const Record& rec = conv.record();
  const size_t line_bytes =
      rec.TextBytes().size() + static_cast<size_t>(std::max<int64_t>(rec.NumberCount(), 0)) * sizeof(double);
  if (line_bytes > FigureState::kFigureLineCacheBytes -
                       std::min(fig.figure_line_bytes, FigureState::kFigureLineCacheBytes)) {
    for (const FigureState::CachedLine& dropped : cached.lines)
      fig.figure_line_bytes -= dropped.tokens.MemoryBytes();
    cached.refused = true;
    std::vector<FigureState::CachedLine>().swap(cached.lines);
    return;
  }
  FigureState::CachedLine& line = cached.lines.emplace_back();
  line.has_tokens = conv.reader.SaveTokenisedLine(line.tokens);
  fig.figure_line_bytes += line.tokens.MemoryBytes();
  if (fig.figure_line_bytes <= FigureState::kFigureLineCacheBytes) return;
  for (const FigureState::CachedLine& dropped : cached.lines)
    fig.figure_line_bytes -= dropped.tokens.MemoryBytes();
  cached.refused = true;
  std::vector<FigureState::CachedLine>().swap(cached.lines);
}

}  // namespace

std::string FigureFile(const Conversion& conv, int k) { return conv.WorkPath("PFG/") + StrNumber(k); }

void AddPlacementReference(Conversion& conv) {
  if (conv.defs.FigureCount < 0) return;
  FigureState& fig = conv.figures;
  SjisText& entry = FigureListEntry(conv, static_cast<size_t>(conv.defs.FigureCount));
  if (fig.indexed_entry != conv.defs.FigureCount) {
    fig.indexed_entry = conv.defs.FigureCount;
    fig.reference_index.clear();
  }
  const SjisText& name = conv.CurrentElement.placement_name;
  SjisText scale = StrNumberText(conv.CurrentElement.largest_scale);
  auto known = fig.reference_index.find(name);
  if (known == fig.reference_index.end()) {
    entry += name;
    entry += u',';
    fig.reference_index[name] = {entry.size(), scale.size()};
    entry += scale;
    entry += u',';
    return;
  }
  // The scales are compared as the entry will be read: the largest scale is the only one that counts,
  // and the order of the names is kept.
  FigureState::ScaleText& place = known->second;
  if (ValNumber(scale) <= ValNumber(SjisView(entry).substr(place.offset, place.length))) return;
  entry.replace(place.offset, place.length, scale);
  const size_t old_end = place.offset + place.length;
  const ptrdiff_t shift = static_cast<ptrdiff_t>(scale.size()) - static_cast<ptrdiff_t>(place.length);
  place.length = scale.size();
  if (shift == 0) return;
  for (auto& [other, text] : fig.reference_index) {
    if (text.offset >= old_end)
      text.offset = static_cast<size_t>(static_cast<ptrdiff_t>(text.offset) + shift);
  }
}

void ComputeFigureScales(Conversion& conv) {
  const int32_t count = conv.defs.FigureCount > 0 ? conv.defs.FigureCount : 0;
  FigureState& fig = conv.figures;
  fig.FigureNames.assign(static_cast<size_t>(count) + 1, SjisText());
  fig.FigureScales.assign(static_cast<size_t>(count) + 2, 0.0);
  fig.FigureScales[static_cast<size_t>(count) + 1] = 1;  // the drawing itself

  for (int32_t k = 1; k <= count; ++k) {
    SjisText& entry = FigureListEntry(conv, static_cast<size_t>(k));
    size_t p = entry.find(u',');
    fig.FigureNames[static_cast<size_t>(k)] = entry.substr(0, p);
    entry.erase(0, p == SjisText::npos ? entry.size() : p + 1);
  }

  // Figures are placed only by figures defined after them and by the drawing, so going down from
  // the last entry finishes every parent's scale before its own placements use it.
  for (int32_t k = count; k >= 1; --k) {
    SjisText& entry = FigureListEntry(conv, static_cast<size_t>(k));
    const double parent = fig.FigureScales[static_cast<size_t>(k) + 1];
    if (parent == 0 || entry.empty()) continue;
    SjisView refs = entry;
    size_t start = 0;
    for (;;) {
      size_t p = refs.find(u',', start);
      size_t q = p == SjisView::npos ? p : refs.find(u',', p + 1);
      if (q == SjisView::npos) break;
      SjisView child_name = refs.substr(start, p - start);
      double scale = ValNumber(refs.substr(p + 1, q - p - 1)) * parent;
      start = q + 1;
      int32_t child = FindFigure(conv, child_name, count);
      if (child == 0) Fail(messages::kCannotContinue);
      double& child_scale = fig.FigureScales[static_cast<size_t>(child)];
      if (child_scale < scale) child_scale = scale;
    }
    // Consumed: the references have done their work and need no memory any more.
    entry = SjisText();
  }
}

void StartSplitFigures(Conversion& conv) {
  FigureState& fig = conv.figures;
  fig.FinishedFigureNames = u" ";
  fig.current = 1;
  fig.flags_written = 0;
  // The batch creates the folder; a conversion started on its own must not fail for want of it.
  CreateFolderQuietly(conv.WorkPath("PFG"));
  fig.raw_file = NewFigureFile(conv, 2);
}

void SplitFigureRecord(Conversion& conv) {
  FigureState& fig = conv.figures;
  ClassifyElement(conv);
  // A placement of an empty figure gets flag 0 from the placement step and is left out.
  int16_t flag =
      conv.CurrentElement.ElementClass == kClassPlacement ? conv.CurrentElement.figure_flag : kRawElementFlag;
  fig.flags_written = static_cast<int16_t>(fig.flags_written | flag);
  if (flag > 0 && fig.raw_file) WriteFigureLine(*fig.raw_file, flag, conv.record());
  if (flag > 0 && conv.CurrentElement.ElementClass == kClassPlacement && fig.first_unplaceable_id.empty() &&
      FindFigure(conv, conv.CurrentElement.placement_name, fig.current - 1) == 0) {
    fig.first_unplaceable_id = conv.record().Id();
    fig.first_unplaceable_name = conv.CurrentElement.placement_name;
  }
}

bool CloseSplitFigure(Conversion& conv) {
  FigureState& fig = conv.figures;
  const int32_t group_count = conv.defs.GroupFigureCount;
  if (fig.current > group_count) return true;
  fig.flags_written = static_cast<int16_t>(fig.flags_written & kContentFlag);
  const SjisText& name = conv.record().String(1);
  if (fig.flags_written == 0) {
    fig.FinishedFigureNames += name;
    fig.FinishedFigureNames += u' ';
  }
  SetFigureName(conv, fig.current, name);
  if (fig.raw_file) {
    WriteFigureLine(*fig.raw_file, fig.flags_written, conv.record());
    fig.raw_file->Commit();
    fig.raw_file.reset();
  }
  fig.current += 1;
  fig.flags_written = 0;
  if (fig.current > group_count) return true;
  fig.raw_file = NewFigureFile(conv, fig.current + 1);
  return false;
}

void ConvertFigureCurves(Conversion& conv) {
  for (int32_t n = 1; n <= conv.defs.GroupFigureCount; ++n) {
    FigureLineReader in(FigureFile(conv, n + 1));
    std::unique_ptr<PrintWriter> out = NewFigureFile(conv, n);
    int16_t flag = 0;
    std::string text;
    while (in.Next(flag, text)) {
      // Handed to the tokeniser, not copied: a long line is held once. It is written back as placed.
      conv.reader.TokeniseOwnedTextBytes(text);
      const FigureLine line{flag, conv.record().PlacedBytes()};
      ClassifyElement(conv);
      switch (conv.CurrentElement.ElementClass) {
        case kClassArc:
        case kClassEllipse:
        case kClassEllipticArc:
          conv.geometry.CurveResolution = ResolutionForScale(FigureScale(conv, n));
          ApproximateCurve(conv);
          WriteRenderedLine(*out, kDrawnFlag, conv, RenderForm::kPolyline);
          break;
        case kClassText:
          // Placed texts are weighed by their outline, the closed five points the text step built.
          WriteRenderedLine(*out, kDrawnFlag, conv, RenderForm::kPolyline);
          break;
        case kClassLine:
        case kClassPolyline:
        case kClassCircle:
        case kClassPlacement:
          WriteFigureLine(*out, line.flag, line.text);
          break;
        default:
          // Records that are not drawn leave no usage record when drawn directly, so placed copies
          // leave none either; only the definition line is kept.
          if (conv.record().FeatureName() == u"sfig_org"sv) WriteFigureLine(*out, line.flag, line.text);
          break;
      }
    }
    out->Commit();
  }
}

void ExpandNestedPlacements(Conversion& conv) {
  const int32_t group_count = conv.defs.GroupFigureCount;
  const int32_t scratch = group_count + 1;
  // A changed figure would send the run back to figure 1 to look for placements again. Figures place
  // only figures defined before them, so by the time figure n is expanded every figure below it holds
  // no placement, and its own new lines hold none either: a run from figure 1 again would change no
  // file and end with the same scratch file. The run therefore goes on with figure n + 1, which keeps
  // the work linear in the number of figures.
  for (int32_t n = 1; n <= group_count; ++n) {
    if (ExpandFigureOnce(conv, n, scratch)) CopyDrawnLines(conv, scratch, n);
  }
}

void ExpandPlacement(Conversion& conv) {
  TakePlacement(conv);
  // Partial drawings and names that match no group figure are not expanded.
  int32_t placed = FindGroupFigure(conv, conv.CurrentElement.placement_name);
  if (placed == 0) return;
  const double curve_scale = FigureScale(conv, placed);
  // Each line of the figure, once it stands as the current record, is placed, weighed and drawn.
  auto place = [&conv, curve_scale] {
    if (!PlaceFigureElement(conv, curve_scale)) return;
    RecordUsage(conv);
    if (conv.picture != nullptr) conv.picture->TakePlacedElement(conv);
  };
  FigureState::FigureLines* cached = CachedLinesOf(conv, placed);
  if (cached != nullptr && cached->complete) {
    for (const FigureState::CachedLine& line : cached->lines) {
      if (line.has_tokens) {
        conv.reader.TakeTokenisedLine(line.tokens);
      } else {
        conv.reader.TokeniseTextBytes(line.tokens.bytes);
      }
      place();
    }
    return;
  }
  FigureLineReader in(FigureFile(conv, placed));
  int16_t flag = 0;
  std::string text;
  while (in.Next(flag, text)) {
    if ((flag & kDrawnFlag) == 0) continue;
    conv.reader.TokeniseOwnedTextBytes(text);
    if (cached != nullptr) CacheFigureLine(conv, *cached);
    place();
  }
  if (cached != nullptr) cached->complete = !cached->refused;
}

SjisText RenderFeature(const Conversion& conv, RenderForm form) {
  SjisText text;
  RenderFeaturePieces(conv, form, [&](std::string_view piece) { AppendDecoded(text, piece); });
  return text;
}

SjisText CoordinateText(double value) { return Ascii(CoordinateBytes(value)); }

std::string CoordinateBytes(double value) {
  std::string s = StrNumber(value);
  if (!s.empty()) s.erase(0, 1);  // the sign position
  if (s.find("E-") != std::string::npos) s = FormatNumber(std::fabs(value), NumberPattern::kFraction);
  if (s.find('.') == std::string::npos) {
    s += ".000000";
  } else if (s.front() == '.') {
    s.insert(0, "0");
  }
  if (value < 0) s.insert(0, "-");
  // Fifteen characters are the precision of every coordinate that passes through a figure file.
  if (s.size() > 15) s.resize(15);
  return s;
}

}  // namespace tavlo
