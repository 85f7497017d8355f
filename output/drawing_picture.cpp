// The picture of the drawing: elements fed by the passes, moved onto the sheet, in whole steps of its
// grid, kept per layer in work files of their own; each element once, partial drawings where the
// drawing places them.
#include "output/drawing_picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "analysis/element_geometry.h"
#include "analysis/usage_weights.h"
#include "output/drawing_picture_geometry.h"
#include "output/drawing_picture_levels.h"
#include "output/html_text.h"
#include "platform/file_system.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

using namespace std::string_view_literals;
using picture::Thinning;

namespace {

// A point carried beyond the range of a double lies beyond the picture's reach all the same; it is
// kept as far out as a double goes, in its direction, for the cut to the reach.
constexpr double kFarOut = 1e300;
double Saturated(double v) { return std::isnan(v) ? v : std::clamp(v, -kFarOut, kFarOut); }

// What the streams hold in memory before their parts go to their work files, all together.
constexpr size_t kSpoolBytes = size_t{4} << 20;
constexpr size_t kMinSpoolBytes = size_t{16} << 10;
// A drawing without a sheet is kept in hundredths of a millimetre, as far as this many steps.
constexpr double kSheetlessStep = 0.01;
constexpr double kSheetlessReach = 1e12;
constexpr size_t kReadBlock = size_t{1} << 20;

// Records that are no element: definitions and the structure of figures and partial drawings. Every
// other record the analysis does not weigh is counted by name under the picture.
bool IsStructure(SjisView name) {
  return name == u"drawing_sheet"sv || name == u"drawing_attribute"sv || name == u"sfig_org"sv ||
         name == u"sfig_locate"sv || name == u"composite_curve_org"sv || name == u"layer"sv ||
         name == u"pre_defined_colour"sv || name == u"user_defined_colour"sv ||
         name == u"pre_defined_font"sv || name == u"user_defined_font"sv || name == u"width"sv ||
         name == u"text_font"sv;
}

// The work files' form: an element's tag, its codes, the record as a step from the one before, and
// its geometry; whole numbers as variable-length bytes (signed ones zig-zagged), the rest as doubles.
void PutVarint(std::string& out, uint64_t value) {
  char bytes[10];
  size_t count = 0;
  while (value >= 0x80) {
    bytes[count++] = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  bytes[count++] = static_cast<char>(value);
  out.append(bytes, count);
}
void PutSigned(std::string& out, int64_t value) {
  PutVarint(out, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}
void PutDouble(std::string& out, double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}
void PutCode(std::string& out, int16_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

constexpr uint8_t kPlacedTag = 0x08;
constexpr uint8_t kVerticalTag = 0x10;

bool Finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

}  // namespace

double DrawingPicture::OnSheetX(double x, double y) const { return Saturated(to_steps_.X(x, y)); }
double DrawingPicture::OnSheetY(double x, double y) const { return Saturated(to_steps_.Y(x, y)); }

DrawingPicture::DrawingPicture(std::string memo_folder, ByteBudget& budget)
    : memo_folder_(std::move(memo_folder)), budget_(budget) {}

DrawingPicture::~DrawingPicture() = default;

int64_t DrawingPicture::drawn(int layer) const {
  if (layer < 0 || static_cast<size_t>(layer) >= layers_.size()) return 0;
  return layers_[static_cast<size_t>(layer)].elements;
}

void DrawingPicture::TakeDefinitionRecord(const Conversion& conv) {
  const Record& rec = conv.record();
  if (rec.FeatureName() == u"sfig_org"sv) {
    if (rec.Number(1) < 3 && partial_names_.size() < static_cast<size_t>(kMaxPartialFigures)) {
      partial_names_.push_back(rec.String(1));
      partial_placements_.emplace_back();
    }
    return;
  }
  if (rec.FeatureName() != u"sfig_locate"sv) return;
  // A partial drawing is placed after its definition; its first placement puts it on the sheet.
  for (size_t k = 0; k < partial_names_.size(); ++k) {
    if (partial_names_[k] != rec.String(1) || partial_placements_[k]) continue;
    partial_placements_[k] =
        Placement{rec.Number(2), rec.Number(3), rec.Number(4), rec.Number(5), rec.Number(6)};
    return;
  }
}

void DrawingPicture::StartCycle(const Conversion& conv) {
  const DefinitionTables& defs = conv.defs;
  if (layers_.empty()) {
    layer_rows_ = std::max<int32_t>(defs.LayerCount, 0) + 1;
    colour_columns_ = std::max<int32_t>(defs.UserColourCount, 0) + 17;
    linetype_columns_ = std::max<int32_t>(defs.UserLinetypeCount, 0) + 17;
    width_columns_ = 17;
    layers_.resize(static_cast<size_t>(layer_rows_));
    spool_limit_ = std::max(kMinSpoolBytes, kSpoolBytes / (layers_.size() + 1));
    const double w = defs.SheetWidth, h = defs.SheetHeight;
    const double longer = std::max(w, h);
    if (w > 0 && h > 0 && std::isfinite(longer) && longer / kSheetSteps > 0) {
      frame_ = {.sheet = true, .x = 0, .y = 0, .width = w, .height = h, .step = longer / kSheetSteps};
      reach_ = kReach * kSheetSteps;
    } else {
      frame_ = {.sheet = false, .step = kSheetlessStep};
      reach_ = kSheetlessReach;
    }
  }
  done_through_ = std::max(done_through_, cycle_through_);
  stretch_ended_ = false;
  last_cycle_ = conv.usage.CycleNo > defs.PartialFigureCount;
  cycle_running_ = true;

  // The cycle's coordinates as the drawing places its partial drawing: scaled, turned, moved.
  Affine place;
  const size_t partial = static_cast<size_t>(std::max<int16_t>(conv.usage.CycleNo, 1) - 1);
  if (!last_cycle_ && partial < partial_placements_.size() && partial_placements_[partial]) {
    const Placement& p = *partial_placements_[partial];
    const double c = std::cos(p.angle * DegreesToRadians), s = std::sin(p.angle * DegreesToRadians);
    place = {c * p.scale_x, -s * p.scale_y, s * p.scale_x, c * p.scale_y, p.x, p.y};
  }
  const double k = 1 / frame_.step;
  to_steps_ = {place.a * k, place.b * k, place.c * k, place.d * k, place.e * k, place.f * k};
}

void DrawingPicture::TakeDrawnRecord(const Conversion& conv) {
  const Record& rec = conv.record();
  const int64_t number = conv.reader.RecordNo();
  if (!cycle_running_ || number <= done_through_ || stretch_ended_) return;
  if (rec.FeatureName() == u"sfig_org"sv) {
    // The partial drawing ends here; the records after it are those of the cycles after this one.
    if (!last_cycle_) stretch_ended_ = true;
    return;
  }
  cycle_through_ = std::max(cycle_through_, number);
  const Element& e = conv.CurrentElement;
  using Kind = PictureElement::Kind;
  switch (e.ElementClass) {
    case kClassLine:
      TakePoints(e, Kind::kLine, 2, false, number);
      break;
    case kClassPolyline:
      TakePoints(e, Kind::kPolyline, static_cast<size_t>(std::max<int64_t>(e.PointCount, 0)), false, number);
      break;
    case kClassCircle:
      TakeCurve(e, Kind::kCircle, e.PointX[1], e.PointY[1], e.PointX[2], e.PointX[2], 0, 0, 360, false,
                number);
      break;
    case kClassArc:
    case kClassEllipse:
    case kClassEllipticArc:
      TakeCurve(e,
                e.ElementClass == kClassArc       ? Kind::kArc
                : e.ElementClass == kClassEllipse ? Kind::kEllipse
                                                  : Kind::kEllipticArc,
                e.centre_x, e.centre_y, e.radius_x, e.radius_y, e.rotation, e.start_angle, e.sweep, false,
                number);
      break;
    case kClassText:
      TakeText(conv, number);
      break;
    case kClassPlacement:
      return;  // its figure's elements come in pass 4
    default:
      if (!IsStructure(rec.FeatureName())) CountNotWeighed(rec.FeatureName());
      return;
  }
  TakeBox(conv, e, number);
}

void DrawingPicture::TakePlacedElement(const Conversion& conv) {
  // The elements of a placement come while its record is the current one.
  const int64_t number = conv.reader.RecordNo();
  if (!cycle_running_ || number <= done_through_) return;
  cycle_through_ = std::max(cycle_through_, number);
  const Element& e = conv.CurrentElement;
  if (number != placement_record_) StartPlacement(conv, number);
  // Every placement of a figure meets the same elements in the same order.
  const size_t index = placement_index_++;
  TakeBox(conv, e, number);
  if (!Weighed(e.layer, e.colour, e.linetype, e.width)) return;
  switch (placement_mode_) {
    case PlacementMode::kDefining:
      Define(e, index);
      return;
    case PlacementMode::kInstancing: {
      const Figure& figure = figures_[static_cast<size_t>(placement_figure_)];
      if (index < figure.drawable.size() && figure.drawable[index]) {
        layers_[static_cast<size_t>(e.layer)].elements += 1;
      } else {
        ++not_drawable_;
      }
      return;
    }
    case PlacementMode::kDirect:
      break;
  }
  // What the analysis weighs of a placed figure: lines, polylines (its curves and texts among them)
  // and evenly scaled circles, already moved into the cycle's coordinates.
  using Kind = PictureElement::Kind;
  if (e.ElementKind == kKindLine) {
    TakePoints(e, Kind::kLine, 2, true, number);
  } else if (e.ElementKind == kKindCircle) {
    TakeCurve(e, Kind::kCircle, e.PointX[1], e.PointY[1], e.PointX[2], e.PointX[2], 0, 0, 360, true, number);
  } else {
    TakePoints(e, Kind::kPolyline, static_cast<size_t>(std::max<int64_t>(e.PointCount, 0)), true, number);
  }
}

// A placement as the analysis applies it: scaled, turned by the rounded sine and cosine, moved; then
// carried onto the sheet with the cycle. A figure met for the first time is kept as this placement
// draws it; a placement that cannot be undone (scaled to nothing) or leads beyond the reach keeps its
// elements one by one.
void DrawingPicture::StartPlacement(const Conversion& conv, int64_t record) {
  placement_record_ = record;
  placement_index_ = 0;
  placement_mode_ = PlacementMode::kDirect;
  const Element& e = conv.CurrentElement;
  const double s = conv.geometry.PlacementSine, c = conv.geometry.PlacementCosine;
  const Affine p{e.scale_x * c, -e.scale_y * s, e.scale_x * s, e.scale_y * c, e.insertion_x, e.insertion_y};
  const Affine& t = to_steps_;
  const Affine m{t.a * p.a + t.b * p.c, t.a * p.b + t.b * p.d, t.c * p.a + t.d * p.c,
                 t.c * p.b + t.d * p.d, t.X(p.e, p.f),         t.Y(p.e, p.f)};
  const double det = p.a * p.d - p.b * p.c;
  if (!Finite({m.a, m.b, m.c, m.d, m.e, m.f, 1 / det}) || det == 0) return;
  const double frame_x = frame_.StepsX(), frame_y = frame_.StepsY();
  if (m.e < frame_x - reach_ || m.f < frame_y - reach_ ||
      m.e > frame_x + frame_.width / frame_.step + reach_ ||
      m.f > frame_y + frame_.height / frame_.step + reach_) {
    return;
  }
  auto [known, added] = figure_ids_.try_emplace(e.placement_name, static_cast<int>(figures_.size()));
  if (added) {
    if (figures_.size() >= static_cast<size_t>(kMaxFigures)) {
      figure_ids_.erase(known);
      return;
    }
    figures_.emplace_back();
    placement_mode_ = PlacementMode::kDefining;
    placement_inverse_ = {p.d / det, -p.b / det, -p.c / det, p.a / det, 0, 0};
    placement_inverse_.e = -(placement_inverse_.a * p.e + placement_inverse_.b * p.f);
    placement_inverse_.f = -(placement_inverse_.c * p.e + placement_inverse_.d * p.f);
  } else {
    placement_mode_ = PlacementMode::kInstancing;
  }
  placement_figure_ = known->second;
  Figure& figure = figures_[static_cast<size_t>(placement_figure_)];
  // How far a unit of the figure reaches on the sheet: the longer half axis of what the matrix makes
  // of a unit circle.
  const double big = std::hypot((m.a + m.d) / 2, (m.c - m.b) / 2),
               small = std::hypot((m.a - m.d) / 2, (m.c + m.b) / 2);
  figure.scale = std::max(figure.scale, big + small);
  std::string& out = instance_stream_.buffer;
  PutVarint(out, static_cast<uint64_t>(placement_figure_));
  PutSigned(out, record - instance_stream_.last_record);
  instance_stream_.last_record = record;
  for (double v : {m.a, m.c, m.b, m.d, m.e, m.f}) PutDouble(out, v);
  instance_stream_.elements += 1;
  if (!frame_.sheet) {
    element_.xs.assign(1, std::llround(m.e));
    element_.ys.assign(1, std::llround(m.f));
    Extend(element_);
  }
  if (out.size() >= spool_limit_) Flush(instance_stream_, kInstances);
}

// An element of the figure's first placement, back in the figure's own coordinates.
void DrawingPicture::Define(const Element& e, size_t index) {
  Figure& figure = figures_[static_cast<size_t>(placement_figure_)];
  if (figure.drawable.size() <= index) figure.drawable.resize(index + 1, false);
  const Affine& inverse = placement_inverse_;
  std::string& out = definition_stream_.buffer;
  const size_t start = out.size();
  PutVarint(out, static_cast<uint64_t>(placement_figure_));
  PutVarint(out, static_cast<uint64_t>(e.layer));
  const bool circle = e.ElementKind == kKindCircle;
  const bool line = e.ElementKind == kKindLine;
  const size_t count =
      circle || line
          ? 2
          : std::min<size_t>(static_cast<size_t>(std::max<int64_t>(e.PointCount, 0)), e.PointX.size() - 1);
  out += static_cast<char>(static_cast<uint8_t>(circle ? PictureElement::Kind::kCircle
                                                : line ? PictureElement::Kind::kLine
                                                       : PictureElement::Kind::kPolyline));
  PutCode(out, e.colour);
  PutCode(out, e.linetype);
  PutCode(out, e.width);
  bool finite = count > 0;
  if (circle) {
    // The radius as the placement scaled it, back to the figure's own.
    const double radius = e.PointX[2] / e.scale_x;
    const double x = inverse.X(e.PointX[1], e.PointY[1]), y = inverse.Y(e.PointX[1], e.PointY[1]);
    finite = Finite({x, y, radius});
    PutVarint(out, 1);
    PutDouble(out, x);
    PutDouble(out, y);
    PutDouble(out, radius);
  } else {
    PutVarint(out, count);
    for (size_t i = 1; i <= count; ++i) {
      const double x = inverse.X(e.PointX[i], e.PointY[i]), y = inverse.Y(e.PointX[i], e.PointY[i]);
      finite = finite && Finite({x, y});
      PutDouble(out, x);
      PutDouble(out, y);
    }
  }
  if (!finite) {
    out.resize(start);
    ++not_drawable_;
    return;
  }
  figure.drawable[index] = true;
  definition_stream_.elements += 1;
  layers_[static_cast<size_t>(e.layer)].elements += 1;
  if (out.size() >= spool_limit_) Flush(definition_stream_, kDefinitions);
}

void DrawingPicture::TakeBox(const Conversion& conv, const Element& e, int64_t record) {
  // The weighing takes the same outline from the same element: its first five points.
  OutlineBox box;
  if (e.layer < 0 || e.layer >= layer_rows_ || !OutlineBoxOf(e, box) || !LeavesBox(conv, e.layer, box))
    return;
  PictureElement& out = element_;
  out.kind = PictureElement::Kind::kPolyline;
  out.placed = false;
  out.colour = out.linetype = out.width = 0;
  out.record = record;
  out.xs.clear();
  out.ys.clear();
  for (size_t i = 1; i <= static_cast<size_t>(kBoxPointCount); ++i) {
    const double x = to_steps_.X(e.PointX[i], e.PointY[i]), y = to_steps_.Y(e.PointX[i], e.PointY[i]);
    if (!Finite({x, y}) || std::fabs(x) > reach_ || std::fabs(y) > reach_) return;
    out.xs.push_back(std::llround(x));
    out.ys.push_back(std::llround(y));
  }
  box_stream_.elements += 1;
  Keep(box_stream_, kBoxes, out);
}

bool DrawingPicture::Weighed(int16_t layer, int16_t colour, int16_t linetype, int16_t width) {
  if (layer >= 0 && layer < layer_rows_ && colour >= 0 && colour < colour_columns_ && linetype >= 0 &&
      linetype < linetype_columns_ && width >= 0 && width < width_columns_) {
    return true;
  }
  ++outside_tables_;
  return false;
}

PictureElement& DrawingPicture::StartElement(PictureElement::Kind kind, const Element& e, bool placed,
                                             int64_t record) {
  PictureElement& out = element_;
  out.kind = kind;
  out.placed = placed;
  out.colour = e.colour;
  out.linetype = kind == PictureElement::Kind::kText ? int16_t{0} : e.linetype;
  out.width = kind == PictureElement::Kind::kText ? int16_t{0} : e.width;
  out.record = record;
  return out;
}

void DrawingPicture::TakePoints(const Element& e, PictureElement::Kind kind, size_t count, bool placed,
                                int64_t record) {
  if (!Weighed(e.layer, e.colour, e.linetype, e.width)) return;
  count = std::min(count, e.PointX.size() - 1);
  if (count == 0) {
    ++not_drawable_;
    return;
  }
  for (size_t i = 1; i <= count; ++i) {
    if (!Finite({e.PointX[i], e.PointY[i]})) {
      ++not_drawable_;
      return;
    }
  }
  PictureElement& out = StartElement(kind, e, placed, record);
  Stream& stream = layers_[static_cast<size_t>(e.layer)];
  stream.elements += 1;
  // Each stretch of the polyline inside the reach is kept, in whole steps, without the points that
  // stray less than half a step from the line between their neighbours.
  const picture::Box reach{-reach_ + frame_.StepsX(), -reach_ + frame_.StepsY(),
                           reach_ + frame_.StepsX() + frame_.width / frame_.step,
                           reach_ + frame_.StepsY() + frame_.height / frame_.step};
  bool kept_any = false;
  Thinning thinning(0.5);
  auto keep_piece = [&] {
    if (thinning.End()) {
      out.xs.push_back(thinning.kept_x());
      out.ys.push_back(thinning.kept_y());
    }
    if (!out.xs.empty()) {
      // A piece of one point is a point of the picture; a line keeps both its ends.
      if (out.xs.size() == 1 && count > 1) {
        out.xs.push_back(out.xs[0]);
        out.ys.push_back(out.ys[0]);
      }
      Keep(stream, e.layer, out);
      kept_any = true;
    }
    out.xs.clear();
    out.ys.clear();
    thinning = Thinning(0.5);
  };
  out.xs.clear();
  out.ys.clear();
  auto add = [&](double x, double y) {
    if (thinning.Add(std::llround(x), std::llround(y))) {
      out.xs.push_back(thinning.kept_x());
      out.ys.push_back(thinning.kept_y());
    }
  };
  double px = OnSheetX(e.PointX[1], e.PointY[1]), py = OnSheetY(e.PointX[1], e.PointY[1]);
  if (count == 1) {
    if (reach.Holds(px, py)) add(px, py);
    keep_piece();
  }
  bool open = false;  // the piece goes on from the last point added
  for (size_t i = 2; i <= count; ++i) {
    const double x = OnSheetX(e.PointX[i], e.PointY[i]), y = OnSheetY(e.PointX[i], e.PointY[i]);
    double x0 = px, y0 = py, x1 = x, y1 = y;
    const picture::Clipped clip = picture::ClipSegment(reach, x0, y0, x1, y1);
    if (!clip.inside) {
      if (open) keep_piece();
      open = false;
    } else {
      if (!open || clip.start_moved) {
        if (open) keep_piece();
        add(x0, y0);
      }
      add(x1, y1);
      open = !clip.end_moved;
      if (clip.end_moved) keep_piece();
    }
    px = x;
    py = y;
  }
  if (open) keep_piece();
  if (!kept_any) {
    stream.elements -= 1;
    ++too_far_;
  }
}

void DrawingPicture::TakeCurve(const Element& e, PictureElement::Kind kind, double cx, double cy, double rx,
                               double ry, double rotation, double start, double sweep, bool placed,
                               int64_t record) {
  if (!Weighed(e.layer, e.colour, e.linetype, e.width)) return;
  if (!Finite({cx, cy, rx, ry, rotation, start, sweep})) {
    ++not_drawable_;
    return;
  }
  // The curve on the sheet: its two half axes as the cycle's placement carries them, then the axes of
  // the ellipse they span (a partial drawing scaled unevenly turns a circle into an ellipse).
  const double cr = std::cos(rotation * DegreesToRadians), sr = std::sin(rotation * DegreesToRadians);
  const picture::Ellipse on_sheet = picture::EllipseOf(
      to_steps_.X(cx, cy), to_steps_.Y(cx, cy),
      {(to_steps_.a * cr + to_steps_.b * sr) * rx, (to_steps_.c * cr + to_steps_.d * sr) * rx,
       (-to_steps_.a * sr + to_steps_.b * cr) * ry, (-to_steps_.c * sr + to_steps_.d * cr) * ry},
      start, std::clamp(sweep, -360.0, 360.0));
  // Carried beyond the range of a double, it lies beyond the picture's reach.
  if (!Finite({on_sheet.cx, on_sheet.cy, on_sheet.rx, on_sheet.ry, on_sheet.rotation, on_sheet.start,
               on_sheet.sweep})) {
    ++too_far_;
    return;
  }
  const double frame_x = frame_.StepsX(), frame_y = frame_.StepsY();
  if (on_sheet.cx - on_sheet.rx < frame_x - reach_ || on_sheet.cy - on_sheet.rx < frame_y - reach_ ||
      on_sheet.cx + on_sheet.rx > frame_x + frame_.width / frame_.step + reach_ ||
      on_sheet.cy + on_sheet.rx > frame_y + frame_.height / frame_.step + reach_) {
    ++too_far_;
    return;
  }
  PictureElement& out = StartElement(kind, e, placed, record);
  out.xs.assign(1, std::llround(on_sheet.cx));
  out.ys.assign(1, std::llround(on_sheet.cy));
  out.radius_x = on_sheet.rx;
  out.radius_y = on_sheet.ry;
  out.rotation = on_sheet.rotation;
  out.start = on_sheet.start;
  out.sweep = on_sheet.sweep;
  Stream& stream = layers_[static_cast<size_t>(e.layer)];
  stream.elements += 1;
  Keep(stream, e.layer, out);
}

// A text as text, in its box as the drawing gives it: the base point's corner of a box of the text's
// width and height, turned by its angle; a vertical text runs down a column of that height's width.
void DrawingPicture::TakeText(const Conversion& conv, int64_t record) {
  const Record& rec = conv.record();
  const Element& e = conv.CurrentElement;
  if (!Weighed(e.layer, e.colour, 0, 0)) return;
  const double x = rec.Number(4), y = rec.Number(5), h = rec.Number(6), w = rec.Number(7), a = rec.Number(9);
  const int b = ToInt16(rec.Number(11));
  const bool vertical = ToInt16(rec.Number(12)) == 2;
  if (!Finite({x, y, h, w, a})) {
    ++not_drawable_;
    return;
  }
  const int hx = ((b - 1) % 3) - 1;
  const int vy = ((b - 1) / 3) - 1;
  const double c = std::cos(a * DegreesToRadians);
  const double s = std::sin(a * DegreesToRadians);
  // Along the writing line and across it, from the base point to the box's corner the text starts at:
  // the bottom left of a horizontal text, the top left of a vertical one.
  double along = 0, across = 0;
  if (vertical) {
    along = -h * (hx + 1) / 2;
    across = w * (1 - vy) / 2;
  } else {
    along = -w * (hx + 1) / 2;
    across = -h * (vy + 1) / 2;
  }
  const double ox = x + along * c - across * s;
  const double oy = y + along * s + across * c;
  const double em = std::fabs(h);
  // The text's own space: a unit along its line and a unit up, each of its height.
  const double ux = c * em, uy = s * em, vx = -s * em, vy2 = c * em;
  PictureElement& out = StartElement(PictureElement::Kind::kText, e, false, record);
  const double sx = to_steps_.X(ox, oy), sy = to_steps_.Y(ox, oy);
  out.matrix = {to_steps_.a * ux + to_steps_.b * uy, to_steps_.c * ux + to_steps_.d * uy,
                to_steps_.a * vx + to_steps_.b * vy2, to_steps_.c * vx + to_steps_.d * vy2};
  out.length = w > 0 && em > 0 ? w / em : 0;
  out.vertical = vertical;
  if (!Finite({sx, sy, out.matrix[0], out.matrix[1], out.matrix[2], out.matrix[3], out.length})) {
    ++too_far_;
    return;
  }
  // The text's box: from its origin along its line and up (a vertical one down its column).
  const double line = std::max(out.length, 1.0);
  const double frame_x = frame_.StepsX(), frame_y = frame_.StepsY();
  const picture::Box reach{frame_x - reach_, frame_y - reach_, frame_x + frame_.width / frame_.step + reach_,
                           frame_y + frame_.height / frame_.step + reach_};
  const double corners[4][2] = {{0, 0}, {line, 0}, {0, 1}, {line, 1}};
  for (const auto& corner : corners) {
    const double u = vertical ? corner[1] : corner[0], v = vertical ? -corner[0] : corner[1];
    const double px = sx + out.matrix[0] * u + out.matrix[2] * v,
                 py = sy + out.matrix[1] * u + out.matrix[3] * v;
    if (!reach.Holds(px, py)) {
      ++too_far_;
      return;
    }
  }
  out.xs.assign(1, std::llround(sx));
  out.ys.assign(1, std::llround(sy));
  // A long text is taken a piece at a time, never decoded whole, as far as the picture keeps it.
  out.text.clear();
  rec.StringPieces(1, [&](SjisView piece) {
    if (out.text.size() < kMaxTextBytes)
      output::AppendPlain(out.text, piece, kMaxTextBytes - out.text.size());
  });
  Stream& stream = layers_[static_cast<size_t>(e.layer)];
  stream.elements += 1;
  Keep(stream, e.layer, out);
}

void DrawingPicture::Keep(Stream& stream, int code, const PictureElement& e) {
  std::string& out = stream.buffer;
  uint8_t tag = static_cast<uint8_t>(e.kind);
  if (e.placed) tag |= kPlacedTag;
  if (e.vertical) tag |= kVerticalTag;
  out += static_cast<char>(tag);
  PutCode(out, e.colour);
  PutCode(out, e.linetype);
  PutCode(out, e.width);
  PutSigned(out, e.record - stream.last_record);
  stream.last_record = e.record;
  if (e.kind == PictureElement::Kind::kLine || e.kind == PictureElement::Kind::kPolyline) {
    PutVarint(out, e.xs.size());
    int64_t last_x = 0, last_y = 0;
    for (size_t i = 0; i < e.xs.size(); ++i) {
      PutSigned(out, e.xs[i] - last_x);
      PutSigned(out, e.ys[i] - last_y);
      last_x = e.xs[i];
      last_y = e.ys[i];
    }
  } else {
    PutSigned(out, e.xs[0]);
    PutSigned(out, e.ys[0]);
    if (e.kind == PictureElement::Kind::kText) {
      for (double m : e.matrix) PutDouble(out, m);
      PutDouble(out, e.length);
      PutVarint(out, e.text.size());
      out += e.text;
    } else {
      for (double v : {e.radius_x, e.radius_y, e.rotation, e.start, e.sweep}) PutDouble(out, v);
    }
  }
  if (!frame_.sheet && code >= 0) Extend(e);
  if (out.size() >= spool_limit_) Flush(stream, code);
}

// Without a sheet the frame is what is drawn: the points, and the curves, texts and placed figures by
// their centre or origin, which is near enough for a view.
void DrawingPicture::Extend(const PictureElement& e) {
  for (size_t i = 0; i < e.xs.size(); ++i) {
    const auto x = static_cast<double>(e.xs[i]), y = static_cast<double>(e.ys[i]);
    if (!any_) {
      min_x_ = max_x_ = x;
      min_y_ = max_y_ = y;
      any_ = true;
    }
    min_x_ = std::min(min_x_, x);
    max_x_ = std::max(max_x_, x);
    min_y_ = std::min(min_y_, y);
    max_y_ = std::max(max_y_, y);
  }
}

std::string DrawingPicture::SpoolPath(int code) const {
  char name[24];
  if (code == kBoxes) return memo_folder_ + "PICTBOX.DAT";
  if (code == kDefinitions) return memo_folder_ + "PICTDEF.DAT";
  if (code == kInstances) return memo_folder_ + "PICTINS.DAT";
  std::snprintf(name, sizeof name, "PICT%03d.DAT", code);
  return memo_folder_ + name;
}

void DrawingPicture::Flush(Stream& stream, int code) {
  if (stream.buffer.empty()) return;
  const std::string path = SpoolPath(code);
  budget_.Charge(static_cast<int64_t>(stream.buffer.size()));
  // The first part creates the file anew, over what an earlier drawing left; later parts go on it.
  OpenedFile file = stream.on_disk ? OpenWorkFileForAppending(path) : CreateWorkFile(path);
  if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path);
  if (file.fd < 0) FailWithPath(messages::kCannotCreateFile, path);
  if (!WriteAll(file.fd, stream.buffer)) {
    close(file.fd);
    FailWithPath(messages::kCannotWriteFile, path);
  }
  if (close(file.fd) != 0) FailWithPath(messages::kCannotWriteFile, path);
  stream.on_disk = true;
  stream.on_disk_bytes += stream.buffer.size();
  stream.buffer.clear();
  // A long element grew the buffer beyond its share: the memory goes back.
  if (stream.buffer.capacity() > 2 * spool_limit_) std::string().swap(stream.buffer);
}

void DrawingPicture::RemoveWorkFiles() {
  for (int code = kInstances; code < static_cast<int>(layers_.size()); ++code) {
    Stream& stream = StreamOf(code);
    if (stream.on_disk) (void)unlink(SpoolPath(code).c_str());
    stream.on_disk = false;
    stream.on_disk_bytes = 0;
  }
  // And the levels made of them at the end.
  RemoveLevelFiles(memo_folder_);
}

void DrawingPicture::Finish() {
  cycle_running_ = false;
  // What stays in memory counts as what went to the work files did.
  int64_t in_memory = static_cast<int64_t>(box_stream_.buffer.size() + definition_stream_.buffer.size() +
                                           instance_stream_.buffer.size());
  for (const Stream& stream : layers_) in_memory += static_cast<int64_t>(stream.buffer.size());
  budget_.Charge(in_memory);
  if (!frame_.sheet) {
    if (!any_) min_x_ = min_y_ = max_x_ = max_y_ = 0;
    // At least a millimetre either way, so that a drawing of one point still has a view.
    const double least = 1 / frame_.step;
    const double wide = std::max(max_x_ - min_x_, least), high = std::max(max_y_ - min_y_, least);
    frame_.x = (min_x_ + max_x_ - wide) / 2 * frame_.step;
    frame_.y = (min_y_ + max_y_ - high) / 2 * frame_.step;
    frame_.width = wide * frame_.step;
    frame_.height = high * frame_.step;
  }
}

void DrawingPicture::CountNotWeighed(const SjisText& feature_name) {
  std::string name = ToUtf8(feature_name);
  auto known = std::find_if(not_weighed_.begin(), not_weighed_.end(),
                            [&](const KindCount& kind) { return kind.name == name; });
  if (known == not_weighed_.end() && not_weighed_.size() >= kMaxKinds) {
    known = std::find_if(not_weighed_.begin(), not_weighed_.end(),
                         [](const KindCount& kind) { return kind.name.empty(); });
    name.clear();
  }
  if (known == not_weighed_.end()) {
    not_weighed_.push_back({std::move(name), 0});
    known = not_weighed_.end() - 1;
  }
  known->count += 1;
}

// ---- Reading a stream back ----

DrawingPicture::Reader DrawingPicture::Read(int stream) const { return Reader(*this, stream); }

DrawingPicture::Reader::Reader(const DrawingPicture& picture, int stream) {
  const Stream& s = picture.StreamOf(stream);
  memory_ = &s.buffer;
  if (s.on_disk) {
    path_ = picture.SpoolPath(stream);
    OpenedFile file = OpenRegularForReading(path_, false);
    if (file.refused) FailWithPath(messages::kWorkFileNotRegular, path_);
    if (file.fd < 0) FailWithPath(messages::kCannotReadFile, path_);
    fd_ = file.fd;
    file_left_ = s.on_disk_bytes;
  }
}

DrawingPicture::Reader::~Reader() {
  if (fd_ >= 0) close(fd_);
}

DrawingPicture::Reader::Reader(Reader&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      file_left_(other.file_left_),
      memory_(other.memory_),
      memory_at_(other.memory_at_),
      block_(std::move(other.block_)),
      at_(other.at_),
      last_record_(other.last_record_),
      failed_(other.failed_) {}

bool DrawingPicture::Reader::Refill(size_t need) {
  block_.erase(0, at_);
  at_ = 0;
  while (block_.size() < need) {
    if (file_left_ > 0) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(file_left_, std::max(kReadBlock, need)));
      const size_t had = block_.size();
      block_.resize(had + take);
      const ssize_t got = ReadFull(fd_, block_.data() + had, take);
      if (got < 0 || static_cast<size_t>(got) != take) FailWithPath(messages::kCannotReadFile, path_);
      file_left_ -= take;
      continue;
    }
    if (memory_at_ < memory_->size()) {
      block_.append(*memory_, memory_at_, std::string::npos);
      memory_at_ = memory_->size();
      continue;
    }
    return false;
  }
  return true;
}

uint64_t DrawingPicture::Reader::Varint() {
  uint64_t value = 0;
  // A number takes at most ten bytes: where the block holds that many, they are read without looking
  // for its end.
  if (block_.size() - at_ >= 10) {
    const char* at = block_.data() + at_;
    const char* const start = at;
    for (int shift = 0; shift < 64; shift += 7) {
      const auto byte = static_cast<uint8_t>(*at++);
      value |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    at_ += static_cast<size_t>(at - start);
    return value;
  }
  for (int shift = 0; shift < 64; shift += 7) {
    if (!Fill(1)) {
      failed_ = true;
      return 0;
    }
    const auto byte = static_cast<uint8_t>(block_[at_++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

int64_t DrawingPicture::Reader::Signed() {
  const uint64_t z = Varint();
  return static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
}

double DrawingPicture::Reader::Double() {
  double value = 0;
  if (!Fill(sizeof value)) {
    failed_ = true;
    return 0;
  }
  std::memcpy(&value, block_.data() + at_, sizeof value);
  at_ += sizeof value;
  return value;
}

bool DrawingPicture::Reader::NextDefinition(int& figure, int& layer, PictureElement& e) {
  if (!Fill(1)) return false;
  figure = static_cast<int>(Varint());
  layer = static_cast<int>(Varint());
  if (!Fill(7)) FailWithPath(messages::kCannotReadFile, path_);
  e.kind = static_cast<PictureElement::Kind>(block_[at_] & 0x07);
  e.placed = true;
  std::memcpy(&e.colour, block_.data() + at_ + 1, 2);
  std::memcpy(&e.linetype, block_.data() + at_ + 3, 2);
  std::memcpy(&e.width, block_.data() + at_ + 5, 2);
  at_ += 7;
  const uint64_t count = Varint();
  local_xs.clear();
  local_ys.clear();
  for (uint64_t i = 0; i < count && !failed_; ++i) {
    local_xs.push_back(Double());
    local_ys.push_back(Double());
  }
  if (e.kind == PictureElement::Kind::kCircle && !failed_) local_xs.push_back(Double());
  if (failed_) FailWithPath(messages::kCannotReadFile, path_);
  return true;
}

bool DrawingPicture::Reader::NextInstance(Instance& instance) {
  if (!Fill(1)) return false;
  instance.figure = static_cast<int>(Varint());
  last_record_ += Signed();
  instance.record = last_record_;
  for (double& m : instance.matrix) m = Double();
  if (failed_) FailWithPath(messages::kCannotReadFile, path_);
  return true;
}

bool DrawingPicture::Reader::Next(PictureElement& e) {
  if (!Fill(7)) return false;
  const auto tag = static_cast<uint8_t>(block_[at_]);
  e.kind = static_cast<PictureElement::Kind>(tag & 0x07);
  e.placed = (tag & kPlacedTag) != 0;
  e.vertical = (tag & kVerticalTag) != 0;
  std::memcpy(&e.colour, block_.data() + at_ + 1, 2);
  std::memcpy(&e.linetype, block_.data() + at_ + 3, 2);
  std::memcpy(&e.width, block_.data() + at_ + 5, 2);
  at_ += 7;
  last_record_ += Signed();
  e.record = last_record_;
  e.xs.clear();
  e.ys.clear();
  if (e.kind == PictureElement::Kind::kLine || e.kind == PictureElement::Kind::kPolyline) {
    const uint64_t count = Varint();
    int64_t x = 0, y = 0;
    for (uint64_t i = 0; i < count && !failed_; ++i) {
      x += Signed();
      y += Signed();
      e.xs.push_back(x);
      e.ys.push_back(y);
    }
  } else {
    e.xs.push_back(Signed());
    e.ys.push_back(Signed());
    if (e.kind == PictureElement::Kind::kText) {
      for (double& m : e.matrix) m = Double();
      e.length = Double();
      const uint64_t size = Varint();
      if (!failed_ && Fill(static_cast<size_t>(size))) {
        e.text.assign(block_, at_, static_cast<size_t>(size));
        at_ += static_cast<size_t>(size);
      } else {
        failed_ = true;
      }
    } else {
      e.radius_x = Double();
      e.radius_y = Double();
      e.rotation = Double();
      e.start = Double();
      e.sweep = Double();
    }
  }
  // The stream is the program's own; one that ends inside an element was cut short on the disk.
  if (failed_) FailWithPath(messages::kCannotReadFile, path_);
  return true;
}

}  // namespace tavlo
