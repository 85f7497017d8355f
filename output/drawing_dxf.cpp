// The drawing's DXF: one more reading of the drawing writes every element into work files, group
// figures and partial drawings as blocks, dimensions, labels and balloons as blocks of their own, and
// the file is then put together section by section, its tables knowing every layer and block.
//
// The records of a figure are those since the previous sfig_org record, so its name is known only
// when its entities are written: the entities of every figure go one after the other into one work
// file, and each figure's stretch of it becomes its block. What follows the last sfig_org record is
// the sheet itself, the ENTITIES section. A drawing with partial drawings is read once before: the
// scale each partial drawing is placed at gives its dashes and hatches their pitch on the sheet while
// its entities are written, and its placements go onto the sheet wherever the drawing writes them.
// A composite curve's members come before it too: they are written as they come and taken back when
// a composite curve closes them, for a hidden one is only the boundary of a hatch.
#include "output/drawing_dxf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "output/drawing_dimensions.h"
#include "output/drawing_elements.h"
#include "output/drawing_entities.h"
#include "output/drawing_fonts.h"
#include "output/drawing_records.h"
#include "output/dxf_groups.h"
#include "output/dxf_names.h"
#include "output/dxf_tables.h"
#include "output/output_text.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

namespace {

using drawing::Codes;
using drawing::Edge;
using drawing::EntityWriter;
using drawing::Shape;

// Why a record is not in the DXF, or is there in another form; each is one line of the note.
enum class Reason { kUnknownKind, kBadArguments, kNoBoundary, kUndefinedFigure, kSymbolAsName, kCutText };

// The note after the DXF is written: one counted line per reason and record kind.
class Note {
 public:
  void Count(Reason reason, SjisView feature) {
    for (Line& line : lines_) {
      if (line.reason == reason && line.feature == feature) {
        ++line.count;
        return;
      }
    }
    // A drawing full of made-up kinds must not make the note as long as itself.
    constexpr size_t kMostLines = 20;
    constexpr size_t kLongestName = 64;
    if (lines_.size() == kMostLines) {
      ++others_;
      return;
    }
    lines_.push_back({reason, SjisText(feature.substr(0, kLongestName)), 1});
  }

  // Empty when there is nothing to say.
  SjisText Text(const Conversion& conv) const {
    if (lines_.empty() && others_ == 0) return {};
    SjisText text = FromUtf8(messages::kDrawingDxfNote);
    text += FromUtf8("B" + conv.options.BaseName + std::string(kDrawingDxfExtension));
    for (const Line& line : lines_) {
      text += u"\r\n";
      text += FromUtf8(ReasonText(line.reason));
      text += u' ';
      text += line.feature;
      text += FromUtf8("_feature: " + std::to_string(line.count));
      text += FromUtf8(messages::kRecordCount);
    }
    if (others_ > 0) {
      text += u"\r\n";
      text += FromUtf8(std::string(messages::kNoteOthers) + std::to_string(others_));
      text += FromUtf8(messages::kRecordCount);
    }
    return text;
  }

 private:
  static std::string_view ReasonText(Reason reason) {
    switch (reason) {
      case Reason::kUnknownKind:
        return messages::kLeftOutUnknownKind;
      case Reason::kBadArguments:
        return messages::kLeftOutBadArguments;
      case Reason::kNoBoundary:
        return messages::kLeftOutNoBoundary;
      case Reason::kUndefinedFigure:
        return messages::kLeftOutUndefinedFigure;
      case Reason::kSymbolAsName:
        return messages::kSymbolWrittenAsName;
      case Reason::kCutText:
        return messages::kCutLongText;
    }
    return {};
  }

  struct Line {
    Reason reason;
    SjisText feature;
    int64_t count;
  };
  std::vector<Line> lines_;
  int64_t others_ = 0;
};

// Shapes kept in a work file for the boundaries of hatches: kind (a closed one's with its high bit
// set), codes, value count, values. A long shape's values go to the file as they are appended, a
// piece at a time.
constexpr uint8_t kClosedShape = 0x80;

void AppendShape(dxf::WorkFile& file, const Shape& shape) {
  std::string& out = file.out();
  const auto count = static_cast<uint32_t>(shape.values.size());
  const uint32_t size = 1 + 4 * sizeof(int16_t) + sizeof count + count * sizeof(double);
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.push_back(static_cast<char>(static_cast<uint8_t>(shape.kind) | (shape.closed ? kClosedShape : 0)));
  const int16_t codes[4] = {shape.codes.layer, shape.codes.colour, shape.codes.linetype, shape.codes.width};
  out.append(reinterpret_cast<const char*>(codes), sizeof codes);
  out.append(reinterpret_cast<const char*>(&count), sizeof count);
  constexpr size_t kPieceValues = size_t{8} << 10;
  for (size_t at = 0; at < count; at += kPieceValues) {
    const size_t values = std::min<size_t>(kPieceValues, count - at);
    out.append(reinterpret_cast<const char*>(shape.values.data() + at), values * sizeof(double));
    file.Settle();
  }
  file.Settle();
}

// The shape kept at `bytes` (behind its size), as AppendShape wrote it.
void ReadShape(std::string_view bytes, Shape& shape) {
  const auto kind = static_cast<uint8_t>(bytes[0]);
  shape.kind = static_cast<Shape::Kind>(kind & ~kClosedShape);
  shape.closed = (kind & kClosedShape) != 0;
  int16_t codes[4];
  std::memcpy(codes, bytes.data() + 1, sizeof codes);
  shape.codes = {codes[0], codes[1], codes[2], codes[3]};
  uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 1 + sizeof codes, sizeof count);
  shape.values.resize(count);
  std::memcpy(shape.values.data(), bytes.data() + 1 + sizeof codes + sizeof count, count * sizeof(double));
}

template <typename T>
void AppendRaw(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
template <typename T>
T RawAt(std::string_view bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// The next record of a reading; a record of a kind the DXF does not know, whose text the split after
// its "=" may have cut (no blank or more than one around the "="), is taken again from its "=".
bool NextRecord(DrawingRecords& records) {
  if (!records.Next()) return false;
  if (!drawing::IsKnownKind(records.FeatureName())) records.Respell();
  return true;
}

// A placement's block, position, angle and scales: layer, name, x, y, angle, scale x, scale y. False
// when they cannot be written.
struct PlacementArgs {
  int16_t layer = 0;
  SjisText name;
  drawing::Point at;
  double angle = 0;
  double scale_x = 0;
  double scale_y = 0;
};
bool ReadPlacement(const DrawingRecords& records, PlacementArgs& placement) {
  if (records.NumberCount() < 6 || records.StringCount() < 1) return false;
  placement = {ToInt16(records.Number(1)),
               drawing::Unescaped(records.String(1)),
               {records.Number(2), records.Number(3)},
               records.Number(4),
               records.Number(5),
               records.Number(6)};
  return ReadsBackFinite(placement.at.x) && ReadsBackFinite(placement.at.y) &&
         ReadsBackFinite(placement.angle) && ReadsBackFinite(placement.scale_x) &&
         ReadsBackFinite(placement.scale_y) && placement.scale_x != 0 && placement.scale_y != 0;
}

// The scale a partial drawing is placed at on the sheet: the larger of its first placement's scales.
double PaperScale(const PlacementArgs& placement) {
  return std::max(std::fabs(placement.scale_x), std::fabs(placement.scale_y));
}

// What a first reading of a drawing with partial drawings finds out about its figures before their
// entities are written: the kind of each figure in the order of their sfig_org records, and the scale
// each partial drawing is placed at (0 for one never placed). A placement names the first figure of
// its name that comes before it.
struct FigurePlan {
  bool planned = false;
  std::vector<int> kinds;
  std::vector<double> paper_scales;
};

FigurePlan PlanFigures(const Conversion& conv) {
  FigurePlan plan;
  if (conv.defs.PartialFigureCount <= 0) return plan;
  plan.planned = true;
  DrawingRecords records(conv);
  std::unordered_map<SjisText, size_t> first;
  PlacementArgs placement;
  while (NextRecord(records)) {
    const SjisView name = records.FeatureName();
    if (name == u"sfig_org") {
      first.emplace(drawing::Unescaped(records.String(1)), plan.kinds.size());
      plan.kinds.push_back(ToInt32(records.Number(1)));
      plan.paper_scales.push_back(0);
    } else if (name == u"sfig_locate" && ReadPlacement(records, placement)) {
      const auto figure = first.find(placement.name);
      if (figure == first.end()) continue;
      const size_t k = figure->second;
      if (plan.kinds[k] < 3 && plan.paper_scales[k] == 0) plan.paper_scales[k] = PaperScale(placement);
    }
  }
  return plan;
}

// The pairs that open a block (its entity, owned by its block record) and that close it.
void BlockBegin(std::string& out, uint64_t handle, uint64_t record, const SjisText& name, drawing::Point base,
                bool anonymous) {
  dxf::Bytes(out, 0, "BLOCK");
  dxf::Handle(out, 5, handle);
  dxf::Handle(out, 330, record);
  dxf::Bytes(out, 100, "AcDbEntity");
  dxf::Bytes(out, 8, "0");
  dxf::Bytes(out, 100, "AcDbBlockBegin");
  dxf::Text(out, 2, name);
  dxf::Int(out, 70, anonymous ? 1 : 0);
  dxf::Real(out, 10, base.x);
  dxf::Real(out, 20, base.y);
  dxf::Text(out, 3, name);
  dxf::Bytes(out, 1, "");
}

void BlockEnd(std::string& out, uint64_t handle, uint64_t record) {
  dxf::Bytes(out, 0, "ENDBLK");
  dxf::Handle(out, 5, handle);
  dxf::Handle(out, 330, record);
  dxf::Bytes(out, 100, "AcDbEntity");
  dxf::Bytes(out, 8, "0");
  dxf::Bytes(out, 100, "AcDbBlockEnd");
}

// The pairs of one table of the drawing's DXF. Every entry gets its handle, its owner and the
// subclass markers of R2000, a linetype's pattern elements their shape flag, and an entry ends with
// what `finish` adds; `colour` may change an entry's colour.
class R2000Table : public dxf_tables::TableSink {
 public:
  R2000Table(std::string& out, drawing::Handles& handles, std::string_view name,
             std::string_view record_class, int64_t entries)
      : out_(out), handles_(handles), record_class_(record_class), handle_(handles.Take()) {
    dxf::Bytes(out, 0, "TABLE");
    dxf::Bytes(out, 2, name);
    dxf::Handle(out, 5, handle_);
    dxf::Handle(out, 330, 0);
    dxf::Bytes(out, 100, "AcDbSymbolTable");
    dxf::Int(out, 70, entries);
    if (name == "DIMSTYLE") dxf::Bytes(out, 100, "AcDbDimStyleTable");
  }

  void Text(int16_t code, const SjisText& value) override {
    if (code == 0) return Entry(EncodeSjis(value));
    dxf::Text(out_, code, code == 6 && linetype ? linetype(entries_ - 1) : value);
    if (code == 49) dxf::Int(out_, 74, 0);
  }
  void Int(int16_t code, int16_t value) override {
    dxf::Int(out_, code, code == 62 && colour ? colour(entries_ - 1, value) : value);
    if (code == 49) dxf::Int(out_, 74, 0);
  }
  void Double(int16_t code, double value) override {
    // The view of a sheet at the edge of the range, as near as the file can state it.
    dxf::Real(out_, code, WithinReadable(value));
    if (code == 49) dxf::Int(out_, 74, 0);
  }
  void End() {
    Finish();
    dxf::Bytes(out_, 0, "ENDTAB");
  }
  uint64_t handle() const { return handle_; }
  uint64_t last_entry() const { return last_entry_; }

  std::function<void(std::string& out, size_t entry)> finish;
  std::function<int16_t(size_t entry, int16_t colour)> colour;
  std::function<SjisText(size_t entry)> linetype;

 private:
  void Entry(std::string_view type) {
    Finish();
    ++entries_;
    dxf::Bytes(out_, 0, type);
    last_entry_ = handles_.Take();
    dxf::Handle(out_, type == "DIMSTYLE" ? 105 : 5, last_entry_);
    dxf::Handle(out_, 330, handle_);
    dxf::Bytes(out_, 100, "AcDbSymbolTableRecord");
    dxf::Bytes(out_, 100, record_class_);
  }
  void Finish() {
    if (entries_ > 0 && finish) finish(out_, entries_ - 1);
  }

  std::string& out_;
  drawing::Handles& handles_;
  std::string record_class_;
  uint64_t handle_;
  uint64_t last_entry_ = 0;
  size_t entries_ = 0;
};

class DrawingDxf {
 public:
  DrawingDxf(Conversion& conv, const OutputView& view)
      : conv_(conv),
        view_(view),
        plan_(PlanFigures(conv)),
        records_(conv),
        looks_(view),
        writer_(looks_, handles_),
        styles_(static_cast<int16_t>(view.fonts.size())),
        body_(conv.WorkPath("DXFBODY.DAT"), conv.drawing_dxf_allowance),
        curves_(conv.WorkPath("DXFCURVE.DAT"), conv.drawing_dxf_allowance),
        curve_index_(conv.WorkPath("DXFCINDX.DAT"), conv.drawing_dxf_allowance),
        deferred_(conv.WorkPath("DXFANNO.DAT"), conv.drawing_dxf_allowance),
        annotation_blocks_(conv.WorkPath("DXFBLOCK.DAT"), conv.drawing_dxf_allowance),
        sheet_placements_(conv.WorkPath("DXFSHEET.DAT"), conv.drawing_dxf_allowance),
        layer_shown_(view.layers.size() + 1, true) {
    // The sheet's block record is known from the start when placements from inside other figures
    // are to go onto the sheet.
    if (plan_.planned) model_record_ = handles_.Take();
    // The arrow blocks keep the names CAD programs know them by: a figure of such a name gets a suffix.
    for (int shape = 0; shape <= drawing::kArrowShapes; ++shape)
      block_names_.Next(Ascii(drawing::ArrowBlockName(shape)));
    OpenContainer();
  }

  SjisText Run(PrintWriter& out) {
    while (NextRecord(records_)) Counted([this] { Handle(); });
    EndRun();
    WriteAnnotationBlocks();
    Assemble(out);
    return note_.Text(conv_);
  }

  // A DXF given up leaves no work files to take room from the outputs written after it.
  void RemoveWorkFiles() {
    for (dxf::WorkFile* file :
         {&body_, &curves_, &curve_index_, &deferred_, &annotation_blocks_, &sheet_placements_})
      file->Remove();
  }

 private:
  // A group figure or partial drawing: its stretch of the body and its block.
  struct Container {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t record = 0;     // the handle of its block record, the owner of its entities
    SjisText block;          // the block's name in the DXF
    int kind = 0;            // the sfig_org record's kind: 1 and 2 partial drawings, 3 and 4 group figures
    double paper_scale = 0;  // a partial drawing's scale on the sheet, 0 until it is placed
  };

  // Composite-curve members written since the last record of another kind.
  struct MemberRun {
    bool open = false;
    uint64_t body_start = 0;
    uint64_t curve_start = 0;
    uint64_t edges = 0;
  };

  // Handles a record, and counts it where the writer left out one of its entities (a number that does
  // not read back) or cut a text of it.
  // A record whose text was counted as cut already is not counted again.
  template <typename F>
  void Counted(F&& handle, bool cut_counted = false) {
    const uint64_t left_out = writer_.left_out();
    const uint64_t cut = writer_.cut();
    handle();
    if (writer_.left_out() != left_out) note_.Count(Reason::kBadArguments, records_.FeatureName());
    if (writer_.cut() != cut && !cut_counted) note_.Count(Reason::kCutText, records_.FeatureName());
  }

  // Whether the records being read are the sheet's, as far as the plan knows.
  bool SheetOpen() const { return plan_.planned && containers_.size() == plan_.kinds.size(); }

  // The scale the figure being read is placed at on the sheet: a partial drawing's, 1 elsewhere.
  double OpenPaperScale() const {
    const size_t k = containers_.size();
    if (!plan_.planned || k >= plan_.kinds.size() || plan_.kinds[k] >= 3 || !(plan_.paper_scales[k] > 0))
      return 1;
    return plan_.paper_scales[k];
  }

  void OpenContainer() {
    open_start_ = body_.size();
    open_record_ = SheetOpen() ? model_record_ : handles_.Take();
    writer_.Target(body_, open_record_);
    // A partial drawing's dashes keep the sheet's pitch.
    writer_.set_linetype_scale(1 / OpenPaperScale());
  }

  void Handle() {
    const SjisView name = records_.FeatureName();
    // One shape for every record, so that its values keep their room.
    Shape& shape = shape_;
    if (drawing::IsCurveKind(name)) {
      if (!drawing::ReadShape(records_, shape)) return note_.Count(Reason::kBadArguments, name);
      if (!run_.open) run_ = {true, body_.size(), curves_.size(), 0};
      writer_.Write(shape);
      AppendShape(curves_, shape);
      run_.edges += drawing::EdgeCount(shape);
      return;
    }
    if (name == u"composite_curve_org") return CloseCurve();
    EndRun();
    if (drawing::IsShapeKind(name)) {
      if (!drawing::ReadShape(records_, shape)) return note_.Count(Reason::kBadArguments, name);
      writer_.Write(shape);
    } else if (name == u"text_string") {
      if (!drawing::WriteText(records_, writer_, styles_)) note_.Count(Reason::kBadArguments, name);
    } else if (name == u"point_marker") {
      if (!drawing::WritePointMarker(records_, writer_)) note_.Count(Reason::kBadArguments, name);
    } else if (drawing::IsAnnotationKind(name)) {
      Annotation();
    } else if (drawing::IsHatchKind(name)) {
      Hatch();
    } else if (name == u"sfig_locate") {
      Placement();
    } else if (name == u"sfig_org") {
      CloseContainer();
    } else if (drawing::IsSymbolKind(name)) {
      note_.Count(drawing::WriteSymbolName(records_, writer_) ? Reason::kSymbolAsName : Reason::kBadArguments,
                  name);
    } else if (name == u"layer") {
      ++layers_seen_;
      if (layers_seen_ < static_cast<int>(layer_shown_.size()) && records_.NumberCount() >= 1) {
        layer_shown_[static_cast<size_t>(layers_seen_)] = ToInt32(records_.Number(1)) != 0;
      }
    } else if (!drawing::IsDeclarationKind(name)) {
      note_.Count(Reason::kUnknownKind, name);
    }
  }

  // A record of another kind ends the members of a composite curve: they stay drawn as they are.
  void EndRun() {
    if (!run_.open) return;
    curves_.CutBack(run_.curve_start);
    run_.open = false;
  }

  // composite_curve_org: colour, linetype, width, shown flag. Its members become composite curve
  // number n, which hatches name by n.
  void CloseCurve() {
    const uint64_t start = run_.open ? run_.curve_start : curves_.size();
    const uint64_t edges = run_.open ? run_.edges : 0;
    std::string& index = curve_index_.out();
    AppendRaw<uint64_t>(index, start);
    AppendRaw<uint64_t>(index, curves_.size() - start);
    AppendRaw<uint64_t>(index, edges);
    curve_index_.Settle();
    ++curve_count_;
    if (!run_.open) return;
    body_.CutBack(run_.body_start);
    run_.open = false;
    if (records_.NumberCount() >= 4 && ToInt32(records_.Number(4)) != 0) {
      // A shown composite curve draws its members in its own colour, linetype and width.
      const Codes own = {0, ToInt16(records_.Number(1)), ToInt16(records_.Number(2)),
                         ToInt16(records_.Number(3))};
      ForEachMember(start, curves_.size() - start, [&](Shape& member) {
        member.codes = {member.codes.layer, own.colour, own.linetype, own.width};
        writer_.Write(member);
      });
    }
  }

  template <typename F>
  void ForEachMember(uint64_t offset, uint64_t length, F&& f) {
    std::string bytes;
    Shape member;
    for (uint64_t at = offset; at < offset + length;) {
      curves_.ReadAt(at, sizeof(uint32_t), bytes);
      const auto size = RawAt<uint32_t>(bytes, 0);
      curves_.ReadAt(at + sizeof(uint32_t), size, bytes);
      ReadShape(bytes, member);
      f(member);
      at += sizeof(uint32_t) + size;
    }
  }

  // The stretch of the curve store that composite curve `code` holds, and its edge count; false when
  // the code names none, or one without members.
  bool Curve(double code, uint64_t& offset, uint64_t& length, uint64_t& edges) {
    if (!(code >= 1 && code <= static_cast<double>(curve_count_)) || code != std::floor(code)) return false;
    std::string entry;
    curve_index_.ReadAt((static_cast<uint64_t>(code) - 1) * 24, 24, entry);
    offset = RawAt<uint64_t>(entry, 0);
    length = RawAt<uint64_t>(entry, 8);
    edges = RawAt<uint64_t>(entry, 16);
    return edges > 0;
  }

  void Hatch() {
    const SjisView name = records_.FeatureName();
    drawing::HatchArgs hatch;
    if (!drawing::ReadHatch(records_, hatch, OpenPaperScale()))
      return note_.Count(Reason::kBadArguments, name);
    struct Loop {
      uint64_t offset, length, edges;
    };
    std::vector<Loop> loops(1);
    if (!Curve(hatch.outer, loops[0].offset, loops[0].length, loops[0].edges)) {
      return note_.Count(Reason::kNoBoundary, name);
    }
    for (double code : hatch.inner) {
      Loop loop{};
      if (Curve(code, loop.offset, loop.length, loop.edges)) {
        loops.push_back(loop);
      } else {
        note_.Count(Reason::kNoBoundary, name);
      }
    }
    std::vector<Edge> edges;
    for (const EntityWriter::HatchStyle& part : hatch.parts) {
      writer_.HatchBegin(part, loops.size());
      for (size_t i = 0; i < loops.size(); ++i) {
        writer_.HatchLoop(i == 0, loops[i].edges);
        ForEachMember(loops[i].offset, loops[i].length, [&](Shape& member) {
          edges.clear();
          drawing::AppendEdges(member, edges);
          for (const Edge& edge : edges) writer_.HatchEdge(edge);
        });
        writer_.HatchLoopEnd();
      }
      writer_.HatchEnd(part);
    }
  }

  // A label or balloon is a leader where it stands. A dimension is placed now, as a DIMENSION or an
  // INSERT of its block, and its block is written at the end, when the scale of the partial drawing it
  // belongs to is known.
  void Annotation() {
    const SjisView name = records_.FeatureName();
    if (drawing::IsLeaderKind(name)) {
      if (!drawing::WriteLeader(records_, writer_, styles_, dim_styles_, OpenPaperScale()))
        note_.Count(Reason::kBadArguments, name);
      return;
    }
    drawing::Point anchor;
    if (!drawing::AnnotationAnchor(records_, anchor)) return note_.Count(Reason::kBadArguments, name);
    drawing::DimensionArgs dimension;
    drawing::DimStyle style;
    const bool as_dimension = drawing::ReadDimension(records_, styles_, OpenPaperScale(), dimension, style);
    const uint64_t cut = writer_.cut();
    if (as_dimension) {
      writer_.Dimension(dimension, AnnotationBlock(true, ++dimension_blocks_), dim_styles_.Name(style));
    } else {
      // A dimension DXF could hold as a DIMENSION but for a number of it stays a block, and says so.
      if (name != u"curve_dim") writer_.LeftOut();
      writer_.Insert(ToInt16(records_.Number(1)), AnnotationBlock(false, ++insert_blocks_), anchor, 1, 1, 0);
    }
    const std::string_view text = records_.TextBytes();
    std::string& out = deferred_.out();
    AppendRaw<uint32_t>(out, static_cast<uint32_t>(containers_.size()));
    // Whether it is a DIMENSION, and whether its text was cut there already.
    AppendRaw<uint8_t>(out, (as_dimension ? kDimension : 0) | (writer_.cut() != cut ? kCutCounted : 0));
    AppendRaw<uint64_t>(out, text.size());
    out.append(text);
    deferred_.Settle();
  }

  // What the deferred record of an annotation says of it.
  static constexpr uint8_t kDimension = 1;
  static constexpr uint8_t kCutCounted = 2;

  // The blocks of dimensions are *D1, *D2, ..., the blocks inserted *U1, *U2, ...
  static SjisText AnnotationBlock(bool dimension, uint64_t n) {
    return Ascii((dimension ? "*D" : "*U") + std::to_string(n));
  }

  // sfig_locate: an INSERT of the figure's block where the placement stands, or on the sheet for a
  // partial drawing: the block of a partial drawing holds that drawing's own records only.
  void Placement() {
    const SjisView name = records_.FeatureName();
    PlacementArgs placement;
    if (records_.NumberCount() < 6 || records_.StringCount() < 1)
      return note_.Count(Reason::kBadArguments, name);
    const bool writable = ReadPlacement(records_, placement);
    auto figure = figures_.find(placement.name);
    if (figure == figures_.end()) return note_.Count(Reason::kUndefinedFigure, name);
    if (!writable) return note_.Count(Reason::kBadArguments, name);
    Container& placed = containers_[figure->second];
    const bool onto_sheet = placed.kind < 3 && plan_.planned && !SheetOpen();
    if (onto_sheet) writer_.Target(sheet_placements_, model_record_);
    writer_.Insert(placement.layer, placed.block, placement.at, placement.scale_x, placement.scale_y,
                   placement.angle);
    if (onto_sheet) writer_.Target(body_, open_record_);
    if (placed.kind < 3 && placed.paper_scale == 0) placed.paper_scale = PaperScale(placement);
  }

  // sfig_org: name, kind. The records since the previous one are its figure.
  void CloseContainer() {
    Container figure;
    figure.start = open_start_;
    figure.end = body_.size();
    figure.record = open_record_;
    figure.kind = ToInt32(records_.Number(1));
    figure.paper_scale = figure.kind < 3 ? 0 : 1;
    const SjisText name = drawing::Unescaped(records_.String(1));
    figure.block = block_names_.Next(name);
    // A placement names the first figure of its name.
    figures_.emplace(name, containers_.size());
    containers_.push_back(std::move(figure));
    OpenContainer();
  }

  // The block records of the dimensions' blocks, then of the inserted ones, have handles in a row.
  uint64_t AnnotationRecord(bool dimension, uint64_t n) const {
    return annotation_records_ + (dimension ? 0 : dimension_blocks_) + n - 1;
  }

  void WriteAnnotationBlocks() {
    annotation_records_ = handles_.next();
    for (uint64_t i = 0; i < dimension_blocks_ + insert_blocks_; ++i) handles_.Take();
    std::string bytes;
    uint64_t dimensions = 0, inserts = 0;
    constexpr size_t kHead = sizeof(uint32_t) + sizeof(uint8_t) + sizeof(uint64_t);
    for (uint64_t at = 0; at < deferred_.size();) {
      deferred_.ReadAt(at, kHead, bytes);
      const auto container = RawAt<uint32_t>(bytes, 0);
      const auto flags = RawAt<uint8_t>(bytes, sizeof(uint32_t));
      const bool dimension = (flags & kDimension) != 0;
      const auto length = RawAt<uint64_t>(bytes, sizeof(uint32_t) + sizeof(uint8_t));
      deferred_.ReadAt(at + kHead, static_cast<size_t>(length), bytes);
      at += kHead + length;
      const uint64_t n = dimension ? ++dimensions : ++inserts;
      records_.Reread(bytes);
      const double paper_scale = container < containers_.size() ? containers_[container].paper_scale : 1;
      // A dimension's block is drawn where its points are; an inserted one is placed at its anchor.
      drawing::Point anchor;
      if (!dimension) drawing::AnnotationAnchor(records_, anchor);
      const uint64_t record = AnnotationRecord(dimension, n);
      BlockBegin(annotation_blocks_.out(), handles_.Take(), record, AnnotationBlock(dimension, n), anchor,
                 true);
      writer_.Target(annotation_blocks_, record);
      writer_.set_linetype_scale(paper_scale > 0 ? 1 / paper_scale : 1);
      Counted(
          [&] { drawing::WriteAnnotation(records_, writer_, styles_, paper_scale > 0 ? paper_scale : 1); },
          (flags & kCutCounted) != 0);
      BlockEnd(annotation_blocks_.out(), handles_.Take(), record);
      annotation_blocks_.Settle();
    }
    WriteArrowBlocks();
  }

  // The arrow blocks the dimension styles name, each an arrow of size 1 pointing along X at the origin
  // in the look of the dimension or leader that draws it.
  void WriteArrowBlocks() {
    writer_.set_linetype_scale(1);
    writer_.set_by_block(true);
    for (int shape = 0; shape <= drawing::kArrowShapes; ++shape) {
      if (!dim_styles_.ArrowUsed(shape)) continue;
      const uint64_t record = handles_.Take();
      arrow_records_[static_cast<size_t>(shape)] = record;
      const SjisText name = Ascii(drawing::ArrowBlockName(shape));
      BlockBegin(annotation_blocks_.out(), handles_.Take(), record, name, {}, false);
      writer_.Target(annotation_blocks_, record);
      drawing::WriteArrow(writer_, {}, shape, {0, 0}, {1, 0}, 1);
      BlockEnd(annotation_blocks_.out(), handles_.Take(), record);
    }
    writer_.set_by_block(false);
    annotation_blocks_.Settle();
  }

  void Assemble(PrintWriter& out);

  const Conversion& conv_;
  const OutputView& view_;
  FigurePlan plan_;
  DrawingRecords records_;
  drawing::Looks looks_;
  drawing::Handles handles_;
  EntityWriter writer_;
  drawing::TextStyles styles_;
  dxf::WorkFile body_;
  dxf::WorkFile curves_;
  dxf::WorkFile curve_index_;
  dxf::WorkFile deferred_;
  dxf::WorkFile annotation_blocks_;
  dxf::WorkFile sheet_placements_;  // placements of partial drawings read inside other figures
  std::vector<bool> layer_shown_;
  int layers_seen_ = 0;
  std::vector<Container> containers_;
  std::unordered_map<SjisText, size_t> figures_;
  DxfNameSequence block_names_;
  uint64_t open_start_ = 0;
  uint64_t open_record_ = 0;
  uint64_t model_record_ = 0;  // the sheet's block record, where the plan knows it in advance
  MemberRun run_;
  uint64_t curve_count_ = 0;
  uint64_t dimension_blocks_ = 0;  // *D1, *D2, ...
  uint64_t insert_blocks_ = 0;     // *U1, *U2, ...
  uint64_t annotation_records_ = 0;
  drawing::DimStyles dim_styles_;
  std::array<uint64_t, drawing::kArrowShapes + 1> arrow_records_{};  // by arrow shape, 0 for none
  Note note_;
  Shape shape_;
};

void DrawingDxf::Assemble(PrintWriter& out) {
  // The limits of a sheet at the edge of the range as near as the file can say them.
  const double sheet_width = WithinReadable(view_.sheet_width);
  const double sheet_height = WithinReadable(view_.sheet_height);
  // Every handle the file holds is taken before the header, which states the next one.
  std::string tables;
  dxf::Bytes(tables, 0, "SECTION");
  dxf::Bytes(tables, 2, "TABLES");
  {
    R2000Table vport(tables, handles_, "VPORT", "AcDbViewportTableRecord", 1);
    vport.Ascii(0, "VPORT");
    vport.Ascii(2, "*Active");
    vport.Int(70, 0);
    // The first view shows the sheet.
    const double width = sheet_width > 0 ? sheet_width : 1;
    const double height = sheet_height > 0 ? sheet_height : 1;
    vport.Double(12, width / 2);
    vport.Double(22, height / 2);
    vport.Double(40, height);
    vport.Double(41, width / height);
    vport.End();
  }
  {
    const std::vector<drawing::UserLinetype>& own = looks_.UserLinetypes();
    R2000Table ltype(tables, handles_, "LTYPE", "AcDbLinetypeTableRecord",
                     static_cast<int64_t>(18 + own.size()));
    for (std::string_view name : {"ByBlock", "ByLayer", "Continuous"}) {
      ltype.Ascii(0, "LTYPE");
      ltype.Ascii(2, name);
      ltype.Int(70, 0);
      ltype.Ascii(3, name == "Continuous" ? "Solid line" : "");
      ltype.Int(72, 65);
      ltype.Int(73, 0);
      ltype.Int(40, 0);
    }
    dxf_tables::WriteLinetypeEntries(ltype, view_.tables);
    // The drawing's own linetypes, each with its pattern.
    for (const drawing::UserLinetype& linetype : own) {
      ltype.Ascii(0, "LTYPE");
      ltype.Text(2, linetype.name);
      ltype.Int(70, 0);
      ltype.Text(3, linetype.description);
      ltype.Int(72, 65);
      ltype.Int(73, static_cast<int16_t>(linetype.pattern.size()));
      double total = 0;
      for (double length : linetype.pattern) total += std::fabs(length);
      ltype.Double(40, total);
      for (double length : linetype.pattern) ltype.Double(49, length);
    }
    ltype.End();
  }
  const uint64_t plot_style = handles_.Take();
  {
    const bool own_zero = !looks_.HasLayerZero();
    R2000Table layers(tables, handles_, "LAYER", "AcDbLayerTableRecord",
                      static_cast<int64_t>(view_.layers.size()) + (own_zero ? 1 : 0));
    // Entry i is layer "0" of the DXF itself when the drawing has none, then the drawing's layers.
    auto layer_of = [own_zero](size_t entry) { return static_cast<int16_t>(own_zero ? entry : entry + 1); };
    layers.finish = [&](std::string& out, size_t entry) {
      const int16_t layer = layer_of(entry);
      const drawing::Look& look = layer == 0 ? looks_.DefaultLook() : looks_.LayerLook(layer);
      if (look.rgb >= 0) dxf::Int(out, 420, look.rgb);
      dxf::Int(out, 370, look.lineweight);
      dxf::Handle(out, 390, plot_style);
    };
    // A hidden layer is off: its colour is negative.
    layers.colour = [&](size_t entry, int16_t colour) {
      const int16_t layer = layer_of(entry);
      const bool shown = layer == 0 || static_cast<size_t>(layer) >= layer_shown_.size() ||
                         layer_shown_[static_cast<size_t>(layer)];
      return static_cast<int16_t>(shown ? colour : -std::abs(colour));
    };
    // Every layer's linetype is one the table defines: the drawing's own where it dominates.
    layers.linetype = [&](size_t entry) {
      const int16_t layer = layer_of(entry);
      return looks_.LinetypeName((layer == 0 ? looks_.DefaultLook() : looks_.LayerLook(layer)).linetype);
    };
    if (own_zero) {
      layers.Ascii(0, "LAYER");
      layers.Ascii(2, "0");
      layers.Int(70, 0);
      layers.Int(62, looks_.DefaultLook().colour);
      layers.Text(6, looks_.LinetypeName(looks_.DefaultLook().linetype));
    }
    dxf_tables::WriteLayerEntries(layers, view_);
    layers.End();
  }
  // The STYLE entries' handles, for the dimension styles that name them.
  std::vector<std::pair<SjisText, uint64_t>> style_handles;
  {
    auto used = [this](int font, int direction) {
      return view_.fonts[static_cast<size_t>(font - 1)].usage[static_cast<size_t>(direction)] != 0 ||
             styles_.Used(font, direction);
    };
    int64_t count = 1;
    for (int font = 1; font <= static_cast<int>(view_.fonts.size()); ++font)
      count += (used(font, 0) ? 1 : 0) + (used(font, 1) ? 1 : 0);
    R2000Table styles(tables, handles_, "STYLE", "AcDbTextStyleTableRecord", count);
    // The fonts of the entries, the Standard style's first; an entry's extended data ends it.
    std::vector<drawing::StyleFont> entry_fonts;
    styles.finish = [&](std::string& out, size_t entry) {
      const drawing::StyleFont& style_font = entry_fonts[entry];
      if (style_font.family.empty()) return;
      dxf::Bytes(out, 1001, "ACAD");
      dxf::Text(out, 1000, style_font.family);
      // The character set in the second byte: 128 is Shift-JIS.
      dxf::Int(out, 1071, style_font.japanese ? 128 << 8 : 0);
    };
    // No fixed height: a text states its own, and so does a new one.
    auto entry = [&styles, &entry_fonts, &style_handles](const SjisText& name,
                                                         const drawing::StyleFont& style_font) {
      styles.Ascii(0, "STYLE");
      style_handles.emplace_back(name, styles.last_entry());
      styles.Text(2, name);
      styles.Int(70, 0);
      styles.Int(40, 0);
      styles.Int(41, 1);
      styles.Int(50, 0);
      styles.Int(71, 0);
      styles.Double(42, 2.5);
      styles.Text(3, style_font.file);
      styles.Ascii(4, "");
      entry_fonts.push_back(style_font);
    };
    entry(u"Standard", {u"txt", {}, false});
    // One style per font and direction written, each naming its font's file and, where it has one,
    // its family in the extended data. A vertical text is written a character at a time, upright: its
    // style is not a vertical one.
    for (int font = 1; font <= static_cast<int>(view_.fonts.size()); ++font) {
      const drawing::StyleFont style_font =
          drawing::StyleFontOf(view_.fonts[static_cast<size_t>(font - 1)].name);
      for (int direction = 0; direction <= 1; ++direction) {
        if (used(font, direction)) entry(Ascii(drawing::TextStyles::StyleName(font, direction)), style_font);
      }
    }
    styles.End();
  }
  R2000Table(tables, handles_, "VIEW", "AcDbViewTableRecord", 0).End();
  R2000Table(tables, handles_, "UCS", "AcDbUCSTableRecord", 0).End();
  {
    R2000Table appids(tables, handles_, "APPID", "AcDbRegAppTableRecord", 1);
    appids.Ascii(0, "APPID");
    appids.Ascii(2, "ACAD");
    appids.Int(70, 0);
    appids.End();
  }
  {
    const std::vector<drawing::DimStyles::Entry>& own = dim_styles_.entries();
    R2000Table dimstyles(tables, handles_, "DIMSTYLE", "AcDbDimStyleTableRecord",
                         static_cast<int64_t>(1 + own.size()));
    dimstyles.Ascii(0, "DIMSTYLE");
    dimstyles.Ascii(2, "Standard");
    dimstyles.Int(70, 0);
    for (const drawing::DimStyles::Entry& style : own) {
      dimstyles.Ascii(0, "DIMSTYLE");
      const SjisText text_style = Ascii(style.style.text_style);
      const auto named = std::find_if(style_handles.begin(), style_handles.end(),
                                      [&text_style](const auto& named) { return named.first == text_style; });
      drawing::DimStylePairs(tables, style, named != style_handles.end() ? named->second : 0, arrow_records_);
    }
    dimstyles.End();
  }

  // The blocks: the two spaces, the annotations, the figures. The sheet's stretch of the body is
  // model space; its handle was taken when that stretch began.
  const uint64_t model_record = open_record_;
  const uint64_t paper_record = handles_.Take();
  const uint64_t model_layout = handles_.Take();
  const uint64_t paper_layout = handles_.Take();
  const uint64_t space_blocks = handles_.Take();
  handles_.Take();
  handles_.Take();
  handles_.Take();
  const uint64_t figure_blocks = handles_.next();
  for (size_t i = 0; i < containers_.size(); ++i) {
    handles_.Take();
    handles_.Take();
  }
  const uint64_t root = handles_.Take();
  const uint64_t groups = handles_.Take();
  const uint64_t layouts = handles_.Take();
  const uint64_t placeholder = handles_.Take();

  int64_t arrow_blocks = 0;
  for (uint64_t arrow_record : arrow_records_) arrow_blocks += arrow_record != 0 ? 1 : 0;
  R2000Table records(
      tables, handles_, "BLOCK_RECORD", "AcDbBlockTableRecord",
      static_cast<int64_t>(2 + dimension_blocks_ + insert_blocks_ + containers_.size()) + arrow_blocks);

  std::string part;
  dxf::Bytes(part, 0, "SECTION");
  dxf::Bytes(part, 2, "HEADER");
  // Version and code page first, in this order, as the layer template has them.
  dxf::Bytes(part, 9, "$ACADVER");
  dxf::Bytes(part, 1, "AC1018");
  dxf::Bytes(part, 9, "$DWGCODEPAGE");
  dxf::Bytes(part, 3, "ANSI_932");
  dxf::Bytes(part, 9, "$INSBASE");
  dxf::Int(part, 10, 0);
  dxf::Int(part, 20, 0);
  dxf::Int(part, 30, 0);
  dxf::Bytes(part, 9, "$EXTMIN");
  dxf::Int(part, 10, 0);
  dxf::Int(part, 20, 0);
  dxf::Int(part, 30, 0);
  dxf::Bytes(part, 9, "$EXTMAX");
  dxf::Real(part, 10, sheet_width);
  dxf::Real(part, 20, sheet_height);
  dxf::Int(part, 30, 0);
  dxf::Bytes(part, 9, "$LIMMIN");
  dxf::Int(part, 10, 0);
  dxf::Int(part, 20, 0);
  dxf::Bytes(part, 9, "$LIMMAX");
  dxf::Real(part, 10, sheet_width);
  dxf::Real(part, 20, sheet_height);
  // Dashes at the pitch the drawing exchange standard gives them on the sheet.
  dxf::Bytes(part, 9, "$LTSCALE");
  dxf::Int(part, 40, 1);
  // Millimetres.
  dxf::Bytes(part, 9, "$INSUNITS");
  dxf::Int(part, 70, 4);
  // New dimensions take the style most of the drawing's use.
  if (const drawing::DimStyles::Entry* current = dim_styles_.Current())
    drawing::DimensionVariables(part, *current);
  dxf::Bytes(part, 9, "$HANDSEED");
  dxf::Handle(part, 5, handles_.next());
  dxf::Bytes(part, 0, "ENDSEC");
  dxf::Bytes(part, 0, "SECTION");
  dxf::Bytes(part, 2, "CLASSES");
  dxf::Bytes(part, 0, "ENDSEC");
  out.PrintLines(part);
  out.PrintLines(tables);
  tables.clear();

  // Block records: handles of their own, not taken from the counter, for the spaces and annotations.
  auto record = [&](std::string& into, uint64_t handle, const SjisText& name) {
    dxf::Bytes(into, 0, "BLOCK_RECORD");
    dxf::Handle(into, 5, handle);
    dxf::Handle(into, 330, records.handle());
    dxf::Bytes(into, 100, "AcDbSymbolTableRecord");
    dxf::Bytes(into, 100, "AcDbBlockTableRecord");
    dxf::Text(into, 2, name);
  };
  part.clear();
  record(part, model_record, u"*Model_Space");
  dxf::Handle(part, 340, model_layout);
  record(part, paper_record, u"*Paper_Space");
  dxf::Handle(part, 340, paper_layout);
  for (const bool dimension : {true, false}) {
    for (uint64_t n = 1; n <= (dimension ? dimension_blocks_ : insert_blocks_); ++n) {
      record(part, AnnotationRecord(dimension, n), AnnotationBlock(dimension, n));
      dxf::Handle(part, 340, 0);
      if (part.size() > (size_t{1} << 20)) {
        out.PrintLines(part);
        part.clear();
      }
    }
  }
  for (int shape = 0; shape <= drawing::kArrowShapes; ++shape) {
    const uint64_t arrow_record = arrow_records_[static_cast<size_t>(shape)];
    if (arrow_record == 0) continue;
    record(part, arrow_record, Ascii(drawing::ArrowBlockName(shape)));
    dxf::Handle(part, 340, 0);
  }
  for (const Container& figure : containers_) {
    record(part, figure.record, figure.block);
    dxf::Handle(part, 340, 0);
  }
  dxf::Bytes(part, 0, "ENDTAB");
  dxf::Bytes(part, 0, "ENDSEC");
  dxf::Bytes(part, 0, "SECTION");
  dxf::Bytes(part, 2, "BLOCKS");
  BlockBegin(part, space_blocks, model_record, u"*Model_Space", {}, false);
  BlockEnd(part, space_blocks + 1, model_record);
  BlockBegin(part, space_blocks + 2, paper_record, u"*Paper_Space", {}, false);
  BlockEnd(part, space_blocks + 3, paper_record);
  out.PrintLines(part);
  annotation_blocks_.CopyTo(out, 0, annotation_blocks_.size());
  for (size_t i = 0; i < containers_.size(); ++i) {
    const Container& figure = containers_[i];
    part.clear();
    BlockBegin(part, figure_blocks + 2 * i, figure.record, figure.block, {}, false);
    out.PrintLines(part);
    body_.CopyTo(out, figure.start, figure.end);
    part.clear();
    BlockEnd(part, figure_blocks + 2 * i + 1, figure.record);
    out.PrintLines(part);
  }
  part.clear();
  dxf::Bytes(part, 0, "ENDSEC");
  dxf::Bytes(part, 0, "SECTION");
  dxf::Bytes(part, 2, "ENTITIES");
  out.PrintLines(part);
  sheet_placements_.CopyTo(out, 0, sheet_placements_.size());
  body_.CopyTo(out, open_start_, body_.size());

  part.clear();
  dxf::Bytes(part, 0, "ENDSEC");
  dxf::Bytes(part, 0, "SECTION");
  dxf::Bytes(part, 2, "OBJECTS");
  auto dictionary = [&](uint64_t handle, uint64_t owner, std::string_view kind) {
    dxf::Bytes(part, 0, kind);
    dxf::Handle(part, 5, handle);
    dxf::Handle(part, 330, owner);
    dxf::Bytes(part, 100, "AcDbDictionary");
    dxf::Int(part, 281, 1);
  };
  auto entry = [&](std::string_view name, uint64_t handle) {
    dxf::Bytes(part, 3, name);
    dxf::Handle(part, 350, handle);
  };
  dictionary(root, 0, "DICTIONARY");
  entry("ACAD_GROUP", groups);
  entry("ACAD_LAYOUT", layouts);
  entry("ACAD_PLOTSTYLENAME", plot_style);
  dictionary(groups, root, "DICTIONARY");
  dictionary(layouts, root, "DICTIONARY");
  entry("Model", model_layout);
  entry("Layout1", paper_layout);
  dictionary(plot_style, root, "ACDBDICTIONARYWDFLT");
  entry("Normal", placeholder);
  dxf::Bytes(part, 100, "AcDbDictionaryWithDefault");
  dxf::Handle(part, 340, placeholder);
  dxf::Bytes(part, 0, "ACDBPLACEHOLDER");
  dxf::Handle(part, 5, placeholder);
  dxf::Handle(part, 330, plot_style);
  // A layout's pairs: whole numbers, or the sheet's width or height where the value is kWidth or
  // kHeight. Nothing is plotted from them; a reader only needs them to be there.
  constexpr int kWidth = -1, kHeight = -2;
  static constexpr std::pair<int, int> kPlotSettings[] = {
      {40, 0}, {41, 0}, {42, 0},  {43, 0},  {44, kWidth}, {45, kHeight}, {46, 0},   {47, 0},
      {48, 0}, {49, 0}, {140, 0}, {141, 0}, {142, 1},     {143, 1},      {70, 688}, {72, 1},
      {73, 0}, {74, 5}, {75, 16}, {147, 1}, {148, 0},     {149, 0}};
  static constexpr std::pair<int, int> kLayout[] = {
      {70, 1}, {10, 0}, {20, 0},      {11, kWidth},  {21, kHeight}, {12, 0},  {22, 0}, {32, 0}, {14, 0},
      {24, 0}, {34, 0}, {15, kWidth}, {25, kHeight}, {35, 0},       {146, 0}, {13, 0}, {23, 0}, {33, 0},
      {16, 1}, {26, 0}, {36, 0},      {17, 0},       {27, 1},       {37, 0},  {76, 0}};
  auto pairs = [&](std::span<const std::pair<int, int>> list) {
    for (const auto& [code, value] : list) {
      if (value == kWidth || value == kHeight) {
        dxf::Real(part, code, value == kWidth ? sheet_width : sheet_height);
      } else {
        dxf::Int(part, code, value);
      }
    }
  };
  auto layout = [&](uint64_t handle, std::string_view name, int order, uint64_t space) {
    dxf::Bytes(part, 0, "LAYOUT");
    dxf::Handle(part, 5, handle);
    dxf::Handle(part, 330, layouts);
    dxf::Bytes(part, 100, "AcDbPlotSettings");
    dxf::Bytes(part, 1, "");
    dxf::Bytes(part, 2, "none_device");
    dxf::Bytes(part, 4, "");
    dxf::Bytes(part, 6, "");
    dxf::Bytes(part, 7, "");
    pairs(kPlotSettings);
    dxf::Bytes(part, 100, "AcDbLayout");
    dxf::Bytes(part, 1, name);
    dxf::Int(part, 71, order);
    pairs(kLayout);
    dxf::Handle(part, 330, space);
  };
  layout(model_layout, "Model", 0, model_record);
  layout(paper_layout, "Layout1", 1, paper_record);
  dxf::Bytes(part, 0, "ENDSEC");
  dxf::Bytes(part, 0, "EOF");
  out.PrintLines(part);
}

}  // namespace

SjisText WriteDrawingDxf(Conversion& conv, const OutputView& view, PrintWriter& out) {
  out.ChargeTo(conv.drawing_dxf_allowance);
  DrawingDxf dxf(conv, view);
  try {
    return dxf.Run(out);
  } catch (const ConversionFailure&) {
    dxf.RemoveWorkFiles();
    throw;
  }
}

}  // namespace tavlo
