// Each record kind of a drawing as DXF entities: the arguments as the argument layout of the kind
// gives them, checked to be there and finite, and the geometry DXF cannot say directly (arrows,
// clothoids, the axes of an ellipse) worked out once.
#include "output/drawing_elements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "textio/numbers.h"

namespace tavlo::drawing {

namespace {

using namespace std::string_view_literals;

constexpr double kPi = 3.14159265358979323846;

// Values the DXF can hold: finite, and rendered so that they read back as finite doubles.
template <typename... Values>
bool Writable(Values... values) {
  return (ReadsBackFinite(values) && ...);
}

// The start and end angle of an arc as DXF draws it, counter-clockwise from start to end.
struct SweepAngles {
  double start = 0;
  double end = 0;
};

// An arc whose direction flag is set runs clockwise from its start angle to its end angle, which is the
// same stretch of the curve as counter-clockwise from its end to its start. (The weighing takes such an
// arc's angles as 360 minus each; that outline only weighs, the drawing must show the arc where it is.)
SweepAngles CounterClockwise(const DrawingRecords& r, int flag_slot, int start_slot) {
  const double start = r.Number(start_slot), end = r.Number(start_slot + 1);
  if (ToInt16(r.Number(flag_slot)) == 0) return {start, end};
  return {end, start};
}

Codes CodesAt(const DrawingRecords& r, int first) {
  return {ToInt16(r.Number(first)), ToInt16(r.Number(first + 1)), ToInt16(r.Number(first + 2)),
          ToInt16(r.Number(first + 3))};
}

// The values of every list argument '(v1,v2,...)' of a record text, in order. An apostrophe that no
// backslash stands before opens a number argument; inside a string every apostrophe has one.
std::vector<std::vector<double>> Lists(SjisView text) {
  std::vector<std::vector<double>> lists;
  for (size_t i = text.find(u"'("); i != SjisView::npos; i = text.find(u"'(", i + 2)) {
    if (i > 0 && text[i - 1] == u'\\') continue;
    const size_t end = text.find(u')', i + 2);
    if (end == SjisView::npos) break;
    std::vector<double>& values = lists.emplace_back();
    SjisView items = text.substr(i + 2, end - i - 2);
    while (!items.empty()) {
      const size_t comma = items.find(u',');
      values.push_back(ValNumber(items.substr(0, comma)));
      if (comma == SjisView::npos) break;
      items.remove_prefix(comma + 1);
    }
    i = end;
  }
  return lists;
}

// Points from an X list and a Y list of `count` values each.
bool ListPoints(const std::vector<double>& xs, const std::vector<double>& ys, int32_t count,
                std::vector<double>& points) {
  if (count < 0 || xs.size() < static_cast<size_t>(count) || ys.size() < static_cast<size_t>(count))
    return false;
  points.clear();
  for (int32_t i = 0; i < count; ++i) {
    const double x = xs[static_cast<size_t>(i)];
    const double y = ys[static_cast<size_t>(i)];
    if (!Writable(x, y)) return false;
    points.push_back(x);
    points.push_back(y);
  }
  return true;
}

// An ellipse as DXF holds it: the major axis as a vector and the ratio of the minor to it. When the
// Y radius is the longer one, the major axis is the ellipse's own Y axis and every parameter moves
// back a quarter turn.
bool EllipseShape(double cx, double cy, double rx, double ry, double rotation, double start, double end,
                  Shape& shape) {
  if (!(rx > 0) || !(ry > 0) || !Writable(cx, cy, rx, ry, rotation, start, end)) return false;
  const double c = CosDegrees(rotation);
  const double s = SinDegrees(rotation);
  shape.kind = Shape::Kind::kEllipse;
  // DXF readers take no ratio below a millionth. An ellipse that flat is a line to the eye, and made a
  // millionth its points move by less than a millionth of its major radius.
  constexpr double kLeastRatio = 1e-6;
  if (rx >= ry) {
    shape.values = {cx, cy, rx * c, rx * s, std::max(ry / rx, kLeastRatio), start, end};
  } else {
    shape.values = {cx, cy, -ry * s, ry * c, std::max(rx / ry, kLeastRatio), start - kPi / 2, end - kPi / 2};
  }
  return true;
}

// Points along a clothoid, whose curvature grows with the length from its origin: the direction
// turns by s^2 / (2 A^2) after a length s. The origin is the base point, leaving it at the angle;
// direction 1 turns clockwise.
bool ClothoidPoints(double x, double y, double a, int direction, double angle, double from, double to,
                    std::vector<double>& points) {
  if (!(a > 0) || !Writable(x, y, a, angle, from, to) || from == to) return false;
  auto turn = [a](double s) { return s * s / (2 * a * a); };
  const double turned = std::fabs(turn(to) - turn(from));
  // A point every two degrees of turn, and at least eight per parameter length.
  const double wanted = std::max(turned / (2 * kPi / 180), std::fabs(to - from) / a * 8);
  // A spiral that turns beyond every double (A = 1 and a length of 1E+200) has no points to draw.
  if (!std::isfinite(wanted)) return false;
  const int segments = static_cast<int>(std::clamp(std::ceil(wanted), 8.0, 1024.0));
  // Simpson's rule over [s0, s1] of the unit tangent.
  auto integrate = [&turn](double s0, double s1, int steps, double& dx, double& dy) {
    const double h = (s1 - s0) / steps;
    dx = 0;
    dy = 0;
    for (int i = 0; i <= steps; ++i) {
      const double weight = (i == 0 || i == steps) ? 1 : (i % 2 == 1 ? 4 : 2);
      const double t = turn(s0 + i * h);
      dx += weight * std::cos(t);
      dy += weight * std::sin(t);
    }
    dx *= h / 3;
    dy *= h / 3;
  };
  double lx = 0, ly = 0;
  if (from != 0) integrate(0, from, 256, lx, ly);
  const double sign = direction == 1 ? -1 : 1;
  const double c = CosDegrees(angle);
  const double s = SinDegrees(angle);
  points.clear();
  for (int k = 0; k <= segments; ++k) {
    if (k > 0) {
      double dx = 0, dy = 0;
      integrate(from + (to - from) * (k - 1) / segments, from + (to - from) * k / segments, 16, dx, dy);
      lx += dx;
      ly += dy;
    }
    const double py = sign * ly;
    points.push_back(x + lx * c - py * s);
    points.push_back(y + lx * s + py * c);
  }
  return true;
}

// Text of a text record, or of the text block of an annotation whose first number is `first`.
bool ReadText(const DrawingRecords& r, int first, TextArgs& text) {
  text.font = ToInt32(r.Number(first));
  text.text = Unescaped(r.String(1));
  text.base = {r.Number(first + 1), r.Number(first + 2)};
  text.height = r.Number(first + 3);
  text.width = r.Number(first + 4);
  text.angle = r.Number(first + 6);
  text.slant = r.Number(first + 7);
  text.base_point = ToInt32(r.Number(first + 8));
  text.direction = ToInt32(r.Number(first + 9));
  return Writable(text.base.x, text.base.y, text.height, text.width, text.angle, text.slant);
}

Point Unit(double x, double y) {
  const double length = std::hypot(x, y);
  if (!(length > 0) || !std::isfinite(length)) return {1, 0};
  return {x / length, y / length};
}

// An arrow block of an annotation at number `first`: shape, which way it points (0 none, 1 outward,
// 2 inward), where, and its scale. Outward points away from the far end of the line it ends.
void LineArrow(const DrawingRecords& r, EntityWriter& out, const Codes& codes, int first, Point p, Point q,
               double paper_scale) {
  const int shape = ToInt32(r.Number(first));
  const int way = ToInt32(r.Number(first + 1));
  const Point tip = {r.Number(first + 2), r.Number(first + 3)};
  const double scale = r.Number(first + 4);
  if (way == 0 || !Writable(tip.x, tip.y, scale)) return;
  const double to_p = std::hypot(tip.x - p.x, tip.y - p.y);
  const double to_q = std::hypot(tip.x - q.x, tip.y - q.y);
  const Point far = to_p <= to_q ? q : p;
  const Point near = to_p <= to_q ? p : q;
  Point d = Unit(near.x - far.x, near.y - far.y);
  if (way == 2) d = {-d.x, -d.y};
  WriteArrow(out, codes, shape, tip, d, scale * kArrowSize / paper_scale);
}

// The same for an arrow at an end of the arc of an angular or curve dimension: outward runs along
// the arc away from its other end.
void ArcArrow(const DrawingRecords& r, EntityWriter& out, const Codes& codes, int first, Point centre,
              bool at_start, double paper_scale) {
  const int shape = ToInt32(r.Number(first));
  const int way = ToInt32(r.Number(first + 1));
  const Point tip = {r.Number(first + 2), r.Number(first + 3)};
  const double scale = r.Number(first + 4);
  if (way == 0 || !Writable(tip.x, tip.y, scale)) return;
  // The counter-clockwise tangent at the tip; the start's outward is clockwise.
  Point d = Unit(-(tip.y - centre.y), tip.x - centre.x);
  if (at_start) d = {-d.x, -d.y};
  if (way == 2) d = {-d.x, -d.y};
  WriteArrow(out, codes, shape, tip, d, scale * kArrowSize / paper_scale);
}

// An extension line block at number `first`: shown flag, the measured point, the line's start and end.
void ExtensionLine(const DrawingRecords& r, EntityWriter& out, const Codes& codes, int first) {
  if (ToInt32(r.Number(first)) == 0) return;
  const double x1 = r.Number(first + 3), y1 = r.Number(first + 4);
  const double x2 = r.Number(first + 5), y2 = r.Number(first + 6);
  if (Writable(x1, y1, x2, y2)) out.Write({Shape::Kind::kLine, codes, {x1, y1, x2, y2}});
}

// The text block of an annotation at number `first`, when it is shown and can be written.
bool AnnotationTextArgs(const DrawingRecords& r, int first, TextArgs& text) {
  return ToInt32(r.Number(first)) != 0 && ReadText(r, first + 1, text);
}

void AnnotationText(const DrawingRecords& r, EntityWriter& out, TextStyles& styles, const Codes& codes,
                    int first) {
  TextArgs text;
  if (AnnotationTextArgs(r, first, text)) out.Text(codes, text, styles.Name(text.font, text.direction));
}

// The arguments each annotation kind has: numbers and strings.
struct AnnotationLayout {
  std::u16string_view name;
  int numbers;
};
constexpr std::array<AnnotationLayout, 7> kAnnotations = {{
    {u"linear_dim", 43},
    {u"curve_dim", 44},
    {u"angular_dim", 44},
    {u"radius_dim", 24},
    {u"diameter_dim", 29},
    {u"label", 20},
    {u"balloon", 23},
}};

const AnnotationLayout* AnnotationOf(SjisView name) {
  for (const AnnotationLayout& layout : kAnnotations) {
    if (layout.name == name) return &layout;
  }
  return nullptr;
}

bool OneOf(SjisView name, std::initializer_list<std::u16string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

SjisText Unescaped(SjisView text) {
  SjisText shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'\'') continue;
    shown += text[i];
  }
  return shown;
}

bool IsCurveKind(SjisView name) {
  return OneOf(name, {u"polyline", u"arc", u"ellipse_arc", u"spline", u"clothoid"});
}

bool IsShapeKind(SjisView name) {
  return name == u"line" || name == u"circle" || name == u"ellipse" || IsCurveKind(name);
}

bool IsAnnotationKind(SjisView name) { return AnnotationOf(name) != nullptr; }

bool IsLeaderKind(SjisView name) { return name == u"label" || name == u"balloon"; }

bool IsHatchKind(SjisView name) {
  return OneOf(name, {u"externally_defined_hatch", u"fill_area_style_colour", u"fill_area_style_hatching",
                      u"fill_area_style_tiles", u"fill_area_style_tiles_hatching"});
}

bool IsSymbolKind(SjisView name) {
  return name == u"externally_defined_symbol" || name == u"symbol_externally_defined";
}

bool IsKnownKind(SjisView name) {
  return IsShapeKind(name) || IsAnnotationKind(name) || IsHatchKind(name) || IsSymbolKind(name) ||
         IsDeclarationKind(name) ||
         OneOf(name, {u"text_string", u"point_marker", u"composite_curve_org", u"sfig_locate", u"sfig_org"});
}

bool IsDeclarationKind(SjisView name) {
  return OneOf(name,
               {u"pre_defined_colour", u"user_defined_colour", u"pre_defined_font", u"user_defined_font",
                u"width", u"text_font", u"layer", u"drawing_sheet", u"drawing_attribute"});
}

namespace {

// A closed spline ends where it begins: one that leaves out its last point, the first again, gets
// it, and one whose last point lies elsewhere runs back to the first in a straight piece.
void CloseSpline(std::vector<double>& v) {
  const size_t points = v.size() / 2;
  if (points < 3) return;
  if (points % 3 == 0) {
    v.push_back(v[0]);
    v.push_back(v[1]);
    return;
  }
  const double x = v[v.size() - 2], y = v[v.size() - 1];
  if ((points - 1) % 3 != 0 || (x == v[0] && y == v[1])) return;
  for (const double t : {1.0 / 3, 2.0 / 3}) {
    v.push_back(x + (v[0] - x) * t);
    v.push_back(y + (v[1] - y) * t);
  }
  v.push_back(v[0]);
  v.push_back(v[1]);
}

// The shape's values as the record gives them, before they are known to be writable.
bool ShapeOf(DrawingRecords& r, Shape& shape) {
  const SjisView name = r.FeatureName();
  const int count = r.NumberCount();
  shape.codes = CodesAt(r, 1);
  shape.closed = false;
  std::vector<double>& v = shape.values;
  if (name == u"line") {
    if (count < 8) return false;
    shape.kind = Shape::Kind::kLine;
    v.assign({r.Number(5), r.Number(6), r.Number(7), r.Number(8)});
    return Writable(v[0], v[1], v[2], v[3]);
  }
  if (name == u"polyline") {
    const int32_t n = ToInt32(r.Number(5));
    if (n < 2 || count < 5 + 2 * static_cast<int64_t>(n)) return false;
    shape.kind = Shape::Kind::kPolyline;
    v.resize(2 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const double x = r.Number(6 + i);
      const double y = r.Number(6 + n + i);
      if (!Writable(x, y)) return false;
      v[2 * static_cast<size_t>(i)] = x;
      v[2 * static_cast<size_t>(i) + 1] = y;
    }
    return true;
  }
  if (name == u"circle") {
    if (count < 7) return false;
    shape.kind = Shape::Kind::kCircle;
    v.assign({r.Number(5), r.Number(6), r.Number(7)});
    return v[2] > 0 && Writable(v[0], v[1], v[2]);
  }
  if (name == u"arc") {
    if (count < 10) return false;
    const Element& e = r.ArcElement();
    shape.kind = Shape::Kind::kArc;
    const SweepAngles angles = CounterClockwise(r, 8, 9);
    v.assign({e.centre_x, e.centre_y, e.radius_x, angles.start, angles.end});
    return v[2] > 0 && Writable(v[0], v[1], v[2], v[3], v[4]);
  }
  if (name == u"ellipse") {
    if (count < 9) return false;
    return EllipseShape(r.Number(5), r.Number(6), r.Number(7), r.Number(8), r.Number(9), 0, 2 * kPi, shape);
  }
  if (name == u"ellipse_arc") {
    if (count < 12) return false;
    const Element& e = r.ArcElement();
    const SweepAngles angles = CounterClockwise(r, 9, 11);
    return EllipseShape(e.centre_x, e.centre_y, e.radius_x, e.radius_y, e.rotation, angles.start * kPi / 180,
                        angles.end * kPi / 180, shape);
  }
  if (name == u"spline") {
    if (count < 8) return false;
    const std::vector<std::vector<double>> lists = Lists(r.Text());
    if (lists.size() < 2 || !ListPoints(lists[0], lists[1], ToInt32(r.Number(6)), v)) return false;
    shape.kind = Shape::Kind::kSpline;
    shape.closed = ToInt32(r.Number(5)) == 0;
    if (shape.closed) CloseSpline(v);
    return v.size() / 2 >= 4 && (v.size() / 2 - 1) % 3 == 0;
  }
  if (name == u"clothoid") {
    if (count < 11) return false;
    shape.kind = Shape::Kind::kPolyline;
    return ClothoidPoints(r.Number(5), r.Number(6), r.Number(7), ToInt32(r.Number(8)), r.Number(9),
                          r.Number(10), r.Number(11), v);
  }
  return false;
}

}  // namespace

bool ReadShape(DrawingRecords& r, Shape& shape) {
  // Worked-out values too (an ellipse's axis, a clothoid's points) must read back: a member of a
  // composite curve is written again as a hatch's edge.
  return ShapeOf(r, shape) && std::all_of(shape.values.begin(), shape.values.end(),
                                          [](double value) { return ReadsBackFinite(value); });
}

size_t EdgeCount(const Shape& member) {
  if (member.kind == Shape::Kind::kPolyline) return member.values.size() / 2 - 1;
  return 1;
}

void AppendEdges(const Shape& member, std::vector<Edge>& edges) {
  const std::vector<double>& v = member.values;
  switch (member.kind) {
    case Shape::Kind::kPolyline:
      for (size_t i = 0; i + 3 < v.size(); i += 2)
        edges.push_back({Edge::Kind::kLine, {v[i], v[i + 1], v[i + 2], v[i + 3]}});
      break;
    case Shape::Kind::kArc:
      edges.push_back({Edge::Kind::kArc, v});
      break;
    case Shape::Kind::kEllipse:
      edges.push_back({Edge::Kind::kEllipse, v});
      break;
    case Shape::Kind::kSpline:
      edges.push_back({Edge::Kind::kSpline, v});
      break;
    case Shape::Kind::kLine:
      edges.push_back({Edge::Kind::kLine, v});
      break;
    case Shape::Kind::kCircle:
      edges.push_back({Edge::Kind::kArc, {v[0], v[1], v[2], 0, 360}});
      break;
  }
}

TextStyles::TextStyles(int16_t font_count)
    : font_count_(font_count), used_(2 * static_cast<size_t>(std::max<int16_t>(font_count, 0)) + 2, 0) {
  names_.resize(used_.size());
  for (int font = 1; font <= font_count_; ++font) {
    names_[2 * static_cast<size_t>(font)] = StyleName(font, 0);
    names_[2 * static_cast<size_t>(font) + 1] = StyleName(font, 1);
  }
}

std::string TextStyles::StyleName(int font, int direction) {
  // LibreCAD draws a text in the font its style's name names, up to a "#": KST32B, its Japanese font.
  return std::string("kst32b#") + (direction == 0 ? "YOKO" : "TATE") + std::to_string(font);
}

const std::string& TextStyles::Name(int32_t font, int32_t direction) {
  if (font < 1 || font > font_count_) return standard_;
  const size_t slot = 2 * static_cast<size_t>(font) + (direction == 2 ? 1 : 0);
  used_[slot] = 1;
  return names_[slot];
}

bool TextStyles::Used(int font, int direction) const {
  if (font < 1 || font > font_count_ || direction < 0 || direction > 1) return false;
  return used_[2 * static_cast<size_t>(font) + static_cast<size_t>(direction)] != 0;
}

bool WritePointMarker(DrawingRecords& r, EntityWriter& out) {
  if (r.NumberCount() < 4) return false;
  const Point at = {r.Number(3), r.Number(4)};
  if (!Writable(at.x, at.y)) return false;
  out.Point({ToInt16(r.Number(1)), ToInt16(r.Number(2)), 0, 0}, at);
  return true;
}

bool WriteText(DrawingRecords& r, EntityWriter& out, TextStyles& styles) {
  if (r.NumberCount() < 12 || r.StringCount() < 1) return false;
  TextArgs text;
  if (!ReadText(r, 3, text)) return false;
  // A text has no linetype and no width: both go by layer.
  out.Text({ToInt16(r.Number(1)), ToInt16(r.Number(2)), 0, 0}, text, styles.Name(text.font, text.direction));
  return true;
}

bool WriteSymbolName(DrawingRecords& r, EntityWriter& out) {
  // layer, colour flag, colour, name, x, y, angle, scale
  if (r.NumberCount() < 7 || r.StringCount() < 1) return false;
  TextArgs text;
  text.text = Unescaped(r.String(1));
  text.base = {r.Number(4), r.Number(5)};
  text.angle = r.Number(6);
  const double scale = r.Number(7);
  if (!Writable(text.base.x, text.base.y, text.angle, scale)) return false;
  // The name at the size of a usual text of the sheet, times the symbol's scale.
  text.height = 2.5 * (scale != 0 ? std::fabs(scale) : 1);
  if (!Writable(text.height)) return false;
  const int16_t colour = ToInt16(r.Number(2)) != 0 ? ToInt16(r.Number(3)) : 0;
  out.Text({ToInt16(r.Number(1)), colour, 0, 0}, text, "Standard");
  return true;
}

bool AnnotationAnchor(DrawingRecords& r, Point& anchor) {
  const AnnotationLayout* layout = AnnotationOf(r.FeatureName());
  if (layout == nullptr || r.NumberCount() < layout->numbers || r.StringCount() < 1) return false;
  anchor = {r.Number(5), r.Number(6)};
  return Writable(anchor.x, anchor.y);
}

bool WriteAnnotation(DrawingRecords& r, EntityWriter& out, TextStyles& styles, double paper_scale) {
  Point anchor;
  if (!AnnotationAnchor(r, anchor)) return false;
  const SjisView name = r.FeatureName();
  const Codes codes = CodesAt(r, 1);
  if (!(paper_scale > 0) || !std::isfinite(paper_scale)) paper_scale = 1;
  if (name == u"curve_dim" || name == u"angular_dim") {
    const Point centre = {r.Number(5), r.Number(6)};
    const double radius = r.Number(7);
    const double start = r.Number(8), end = r.Number(9);
    if (radius > 0 && Writable(centre.x, centre.y, radius, start, end)) {
      out.Write({Shape::Kind::kArc, codes, {centre.x, centre.y, radius, start, end}});
    }
    ExtensionLine(r, out, codes, 10);
    ExtensionLine(r, out, codes, 17);
    ArcArrow(r, out, codes, 24, centre, true, paper_scale);
    ArcArrow(r, out, codes, 29, centre, false, paper_scale);
    AnnotationText(r, out, styles, codes, 34);
    return true;
  }
  const Point p = {r.Number(5), r.Number(6)};
  const Point q = {r.Number(7), r.Number(8)};
  if (Writable(q.x, q.y)) out.Write({Shape::Kind::kLine, codes, {p.x, p.y, q.x, q.y}});
  if (name == u"linear_dim") {
    ExtensionLine(r, out, codes, 9);
    ExtensionLine(r, out, codes, 16);
    LineArrow(r, out, codes, 23, p, q, paper_scale);
    LineArrow(r, out, codes, 28, p, q, paper_scale);
    AnnotationText(r, out, styles, codes, 33);
  } else if (name == u"radius_dim") {
    LineArrow(r, out, codes, 9, p, q, paper_scale);
    AnnotationText(r, out, styles, codes, 14);
  } else {
    LineArrow(r, out, codes, 9, p, q, paper_scale);
    LineArrow(r, out, codes, 14, p, q, paper_scale);
    AnnotationText(r, out, styles, codes, 19);
  }
  return true;
}

bool WriteLeader(DrawingRecords& r, EntityWriter& out, TextStyles& styles, DimStyles& dim_styles,
                 double paper_scale) {
  const bool balloon = r.FeatureName() == u"balloon";
  if (r.NumberCount() < (balloon ? 23 : 20) || r.StringCount() < 1) return false;
  const std::vector<std::vector<double>> lists = Lists(r.Text());
  LeaderArgs leader;
  leader.codes = CodesAt(r, 1);
  if (lists.size() < 2 || !ListPoints(lists[0], lists[1], ToInt32(r.Number(5)), leader.points) ||
      leader.points.size() < 4) {
    return false;
  }
  if (!(paper_scale > 0) || !std::isfinite(paper_scale)) paper_scale = 1;
  const int arrow = balloon ? 11 : 8;
  // The arrow at the leader's first point, as large on the sheet as anywhere.
  DimStyle style;
  style.scale = 1 / paper_scale;
  const int shape = ToInt32(r.Number(arrow));
  const double scale = r.Number(arrow + 1);
  if (shape >= 1 && shape <= kArrowShapes && std::isfinite(scale)) {
    const double size = scale * kArrowSize;
    if (Writable(size / paper_scale)) {
      leader.arrow = true;
      style.first_arrow = style.second_arrow = shape;
      style.arrow_size = size;
    } else {
      out.LeftOut();
    }
  }
  TextArgs text;
  const bool shown = AnnotationTextArgs(r, arrow + 2, text);
  style.text_style = shown ? styles.Name(text.font, text.direction) : "Standard";
  if (shown) {
    leader.text_height = text.height;
    style.text_height = text.height * paper_scale;
  }
  out.Leader(leader, dim_styles.Name(style));
  if (balloon) {
    const double cx = r.Number(8), cy = r.Number(9), radius = r.Number(10);
    if (radius > 0 && Writable(cx, cy, radius))
      out.Write({Shape::Kind::kCircle, leader.codes, {cx, cy, radius}});
  }
  if (shown) out.Text(leader.codes, text, style.text_style);
  return true;
}

namespace {

// The angle of a direction in degrees, 0 for none.
double AngleOf(Point from, Point to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0 && dy == 0) return 0;
  return std::atan2(dy, dx) * 180 / kPi;
}

// Whether a text at `text_angle` reads along a line at `line_angle`, either way along it.
bool ReadsAlong(double text_angle, double line_angle) {
  const double turn = std::fmod(std::fabs(text_angle - line_angle), 180);
  return std::min(turn, 180 - turn) < 1e-6;
}

// An arrow block at number `first` as a style takes it: its shape where it is drawn (0 for none), and
// its size on the sheet.
struct StyleArrow {
  int shape = 0;
  double size = 0;
};
StyleArrow ArrowOfStyle(const DrawingRecords& r, int first) {
  const int shape = ToInt32(r.Number(first));
  if (ToInt32(r.Number(first + 1)) == 0 || shape < 1 || shape > kArrowShapes) return {};
  return {shape, r.Number(first + 4) * kArrowSize};
}

void StyleArrows(DimStyle& style, StyleArrow first, StyleArrow second) {
  style.first_arrow = first.shape;
  style.second_arrow = second.shape;
  style.arrow_size = first.shape != 0 ? first.size : second.size;
}

// How far the extension line at number `first` (shown flag, measured point, start, end) stands off
// its measured point, and its end: the first shown one of a dimension gives its style both.
struct Extension {
  bool shown = false;
  Point measured, start, end;
};
Extension ExtensionAt(const DrawingRecords& r, int first) {
  return {ToInt32(r.Number(first)) != 0,
          {r.Number(first + 1), r.Number(first + 2)},
          {r.Number(first + 3), r.Number(first + 4)},
          {r.Number(first + 5), r.Number(first + 6)}};
}

double Distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

bool ReadDimension(DrawingRecords& r, TextStyles& styles, double paper_scale, DimensionArgs& dimension,
                   DimStyle& style) {
  Point anchor;
  const SjisView name = r.FeatureName();
  if (name == u"curve_dim" || !AnnotationAnchor(r, anchor)) return false;
  if (!(paper_scale > 0) || !std::isfinite(paper_scale)) paper_scale = 1;
  dimension = {};
  style = {};
  style.scale = 1 / paper_scale;
  dimension.codes = CodesAt(r, 1);
  // The text's middle when it shows none, and the angle it reads along.
  Point middle;
  double line_angle = 0;
  int text = 0;
  if (name == u"angular_dim") {
    const Point centre = {r.Number(5), r.Number(6)};
    const double radius = r.Number(7), start = r.Number(8), end = r.Number(9);
    if (!(radius > 0) || !Writable(start, end)) return false;
    const Extension legs[2] = {ExtensionAt(r, 10), ExtensionAt(r, 17)};
    // A point of each leg, where its extension line is measured from: on the arc where it has none.
    auto leg = [&](const Extension& extension, double angle) {
      const double along = extension.shown ? Distance(centre, extension.measured) : 0;
      const double length = along > 0 && std::isfinite(along) ? along : radius;
      return Point{centre.x + length * CosDegrees(angle), centre.y + length * SinDegrees(angle)};
    };
    double sweep = std::fmod(end - start, 360);
    if (sweep <= 0) sweep += 360;
    const double half = start + sweep / 2;
    dimension.kind = DimensionArgs::Kind::kAngular;
    dimension.first = leg(legs[0], start);
    dimension.second = leg(legs[1], end);
    dimension.curve = centre;
    dimension.definition = {centre.x + radius * CosDegrees(half), centre.y + radius * SinDegrees(half)};
    middle = dimension.definition;
    line_angle = half + 90;
    for (const Extension& extension : legs) {
      if (!extension.shown) continue;
      style.extension_offset = Distance(extension.measured, extension.start) * paper_scale;
      style.extension_beyond = std::fabs(Distance(centre, extension.end) - radius) * paper_scale;
      break;
    }
    style.first_extension_hidden = !legs[0].shown;
    style.second_extension_hidden = !legs[1].shown;
    StyleArrows(style, ArrowOfStyle(r, 24), ArrowOfStyle(r, 29));
    text = 34;
  } else {
    // The dimension line.
    const Point p = {r.Number(5), r.Number(6)};
    const Point q = {r.Number(7), r.Number(8)};
    middle = {(p.x + q.x) / 2, (p.y + q.y) / 2};
    line_angle = AngleOf(p, q);
    if (name == u"linear_dim") {
      // The measured point of an extension line not shown is the end of the dimension line: drawings
      // need not give it (their P21 form has none).
      const Extension lines[2] = {ExtensionAt(r, 9), ExtensionAt(r, 16)};
      dimension.first = lines[0].shown ? lines[0].measured : p;
      dimension.second = lines[1].shown ? lines[1].measured : q;
      dimension.definition = q;
      // Aligned where the measured points lie along the dimension line, rotated to it elsewhere.
      const Point along = Unit(q.x - p.x, q.y - p.y);
      const double mx = dimension.second.x - dimension.first.x, my = dimension.second.y - dimension.first.y;
      const double measured = std::hypot(mx, my);
      const bool aligned = measured > 0 && std::fabs(along.x * my - along.y * mx) <= 1e-6 * measured;
      dimension.kind = aligned ? DimensionArgs::Kind::kAligned : DimensionArgs::Kind::kRotated;
      dimension.angle = line_angle;
      for (const Extension& extension : lines) {
        if (!extension.shown) continue;
        style.extension_offset = Distance(extension.measured, extension.start) * paper_scale;
        style.extension_beyond =
            std::fabs(along.x * (extension.end.y - p.y) - along.y * (extension.end.x - p.x)) * paper_scale;
        break;
      }
      style.first_extension_hidden = !lines[0].shown;
      style.second_extension_hidden = !lines[1].shown;
      StyleArrows(style, ArrowOfStyle(r, 23), ArrowOfStyle(r, 28));
      text = 33;
    } else if (name == u"radius_dim") {
      // The centre is the end away from the arrow, which sits on the curve.
      const StyleArrow arrow = ArrowOfStyle(r, 9);
      const Point tip = {r.Number(11), r.Number(12)};
      const bool at_p = ToInt32(r.Number(10)) != 0 && Distance(tip, p) < Distance(tip, q);
      dimension.kind = DimensionArgs::Kind::kRadial;
      dimension.definition = at_p ? q : p;
      dimension.curve = at_p ? p : q;
      StyleArrows(style, arrow, arrow);
      text = 14;
    } else {
      dimension.kind = DimensionArgs::Kind::kDiametric;
      dimension.curve = p;
      dimension.definition = q;
      StyleArrows(style, ArrowOfStyle(r, 9), ArrowOfStyle(r, 14));
      text = 19;
    }
  }
  TextArgs shown;
  if (AnnotationTextArgs(r, text, shown)) {
    dimension.text = shown.text;
    dimension.text_middle = TextMiddle(shown);
    dimension.turned_text = !ReadsAlong(shown.angle, line_angle);
    dimension.text_angle = shown.angle;
    style.text_style = styles.Name(shown.font, shown.direction);
    style.text_height = shown.height * paper_scale;
  } else {
    dimension.text_middle = middle;
    style.text_style = "Standard";
  }
  const DimensionArgs& d = dimension;
  return Writable(d.definition.x, d.definition.y, d.text_middle.x, d.text_middle.y, d.first.x, d.first.y,
                  d.second.x, d.second.y, d.curve.x, d.curve.y, d.angle);
}

namespace {

// The six hatches the drawing exchange standard defines by name (sxf_hatch_style_1 to 6), each as
// the pattern of CAD programs that draws it, turned: 45 degree lines (ANSI31) for its four families of
// parallel lines, 45 degree crossing lines (ANSI37) for its two grids. Their lines lie 3.175 mm apart
// on the sheet, as those patterns' at scale 1.
void StandardHatch(EntityWriter::HatchStyle& style, double paper_scale) {
  struct Look {
    std::u16string_view name;
    std::u16string_view pattern;
    double turn;
  };
  static constexpr std::array<Look, 6> kLooks = {{
      {u"sxf_hatch_style_1", u"ANSI31", 315},  // horizontal lines
      {u"sxf_hatch_style_2", u"ANSI31", 45},   // vertical lines
      {u"sxf_hatch_style_3", u"ANSI31", 90},   // lines falling to the right
      {u"sxf_hatch_style_4", u"ANSI31", 0},    // lines rising to the right
      {u"sxf_hatch_style_5", u"ANSI37", 45},   // horizontal and vertical lines
      {u"sxf_hatch_style_6", u"ANSI37", 0},    // crossing diagonal lines
  }};
  constexpr double kSpacing = 3.175;
  const auto look = std::find_if(kLooks.begin(), kLooks.end(),
                                 [&style](const Look& l) { return SjisView(style.pattern) == l.name; });
  if (look == kLooks.end()) return;
  style.pattern = SjisText(look->pattern);
  style.pattern_type = 1;
  style.angle = look->turn;
  style.scale = paper_scale > 0 && std::isfinite(paper_scale) ? 1 / paper_scale : 1;
  const double spacing = kSpacing * style.scale;
  for (const double family : {45.0, 135.0}) {
    if (family == 135 && look->pattern == u"ANSI31") break;
    const double angle = std::fmod(family + look->turn, 360);
    style.lines.push_back({angle, {0, 0}, {-spacing * SinDegrees(angle), spacing * CosDegrees(angle)}, {}});
  }
}

}  // namespace

bool ReadHatch(DrawingRecords& r, HatchArgs& hatch, double paper_scale) {
  const SjisView name = r.FeatureName();
  const int count = r.NumberCount();
  const int16_t layer = ToInt16(r.Number(1));
  hatch.parts.clear();
  hatch.inner.clear();
  const std::vector<std::vector<double>> lists = Lists(r.Text());
  int boundary = 0;  // the number of the outer boundary's code; the inner ones' list is the last list
  if (name == u"fill_area_style_colour") {
    if (count < 5) return false;
    hatch.parts.push_back({{layer, ToInt16(r.Number(2)), 0, 0}, u"SOLID", true, 1, {}});
    boundary = 3;
  } else if (name == u"externally_defined_hatch") {
    if (count < 4 || r.StringCount() < 1) return false;
    EntityWriter::HatchStyle style{{layer, 0, 0, 0}, Unescaped(r.String(1)), false, 2, {}};
    StandardHatch(style, paper_scale);
    hatch.parts.push_back(std::move(style));
    boundary = 2;
  } else if (name == u"fill_area_style_hatching") {
    const int families = ToInt32(r.Number(2));
    if (families < 1 || count < 5 + families || lists.size() < static_cast<size_t>(families) + 1)
      return false;
    for (int k = 0; k < families; ++k) {
      const std::vector<double>& f = lists[static_cast<size_t>(k)];
      // colour, linetype, width, start x, start y, spacing, angle
      if (f.size() < 7 || !Writable(f[3], f[4], f[5], f[6])) return false;
      const Codes codes = {layer, ToInt16(f[0]), ToInt16(f[1]), ToInt16(f[2])};
      auto same = [&codes](const EntityWriter::HatchStyle& part) {
        return part.codes.colour == codes.colour && part.codes.linetype == codes.linetype &&
               part.codes.width == codes.width;
      };
      auto part = std::find_if(hatch.parts.begin(), hatch.parts.end(), same);
      if (part == hatch.parts.end()) {
        hatch.parts.push_back({codes, u"_USER", false, 0, {}});
        part = hatch.parts.end() - 1;
      }
      // The lines run at the angle; the next one lies the spacing away, square to them.
      part->lines.push_back({f[6], {f[3], f[4]}, {-f[5] * SinDegrees(f[6]), f[5] * CosDegrees(f[6])}, {}});
    }
    boundary = 3 + families;
  } else {
    // Tiles: layer, symbol name, colour, x, y, two vectors, scales, angle, then the boundaries.
    if (count < 14 || r.StringCount() < 1) return false;
    hatch.parts.push_back({{layer, ToInt16(r.Number(2)), 0, 0}, Unescaped(r.String(1)), false, 2, {}});
    boundary = 12;
  }
  hatch.outer = r.Number(boundary);
  const int32_t inner = ToInt32(r.Number(boundary + 1));
  if (inner > 0) {
    if (lists.empty()) return false;
    const std::vector<double>& codes = lists.back();
    hatch.inner.assign(codes.begin(),
                       codes.begin() + std::min<size_t>(codes.size(), static_cast<size_t>(inner)));
  }
  return true;
}

}  // namespace tavlo::drawing
