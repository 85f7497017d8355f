// The entities of the drawing's DXF as group pairs, and the looks that decide which attributes an
// entity states itself: only those its layer does not already give it.
#include "output/drawing_entities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "output/output_text.h"

namespace tavlo::drawing {

namespace {

using output::DominantCode;
using output::Slot;

// The lineweights DXF knows, in hundredths of a millimetre.
constexpr std::array<int16_t, 24> kLineweights = {0,  5,  9,  13, 15, 18,  20,  25,  30,  35,  40,  50,
                                                  53, 60, 70, 80, 90, 100, 106, 120, 140, 158, 200, 211};

constexpr double kPi = 3.14159265358979323846;

// The knots of a piecewise cubic Bezier of `points` control points (3k + 1 of them) as a B-spline:
// each join of two pieces is a knot of multiplicity 3, the ends are clamped.
std::vector<double> BezierKnots(size_t points) {
  std::vector<double> knots;
  const size_t pieces = points / 3;
  knots.reserve(points + 4);
  for (int i = 0; i < 4; ++i) knots.push_back(0);
  for (size_t piece = 1; piece < pieces; ++piece) {
    for (int i = 0; i < 3; ++i) knots.push_back(static_cast<double>(piece));
  }
  for (int i = 0; i < 4; ++i) knots.push_back(static_cast<double>(pieces));
  return knots;
}

void Point2(std::string& out, int code, Point p) {
  dxf::Real(out, code, p.x);
  dxf::Real(out, code + 10, p.y);
}

void Point3(std::string& out, int code, Point p) {
  Point2(out, code, p);
  dxf::Int(out, code + 20, 0);
}

void Extrusion(std::string& out) {
  dxf::Int(out, 210, 0);
  dxf::Int(out, 220, 0);
  dxf::Int(out, 230, 1);
}

double Degrees(double radians) { return radians * 180 / kPi; }

}  // namespace

int16_t LineweightOf(Fixed width) {
  // Compared exactly in ten-thousandths of a millimetre: a lineweight step is 100 of them.
  int16_t best = kLineweights[0];
  int64_t best_difference = -1;
  for (int16_t lineweight : kLineweights) {
    const int64_t difference = std::llabs(width.ten_thousandths - int64_t{lineweight} * 100);
    if (best_difference < 0 || difference < best_difference) {
      best = lineweight;
      best_difference = difference;
    }
  }
  return best;
}

Looks::Looks(const Conversion& conv, const std::vector<SjisText>& layer_names) : conv_(conv) {
  const int16_t count = conv.defs.LayerCount;
  names_.resize(static_cast<size_t>(count) + 1);
  looks_.resize(static_cast<size_t>(count) + 1);
  names_[0] = "0";
  // A layer the weighing never reached, such as layer "0" of the DXF itself, has code 1 for all three.
  const Look first_codes = Of({0, 1, 1, 1});
  default_look_ = first_codes;
  for (int16_t layer = 1; layer <= count; ++layer) {
    const size_t slot = static_cast<size_t>(layer);
    names_[slot] = EncodeSjis(layer_names[slot - 1]);
    Look look = Of({layer, DominantCode(conv.usage.DominantColour, layer),
                    DominantCode(conv.usage.DominantLinetype, layer), DominantCode(conv.usage.DominantWidth, layer)});
    // A layer needs a linetype: a user linetype without a standard counterpart is drawn solid.
    if (look.linetype == 0) look.linetype = 1;
    if (look.lineweight < 0) look.lineweight = first_codes.lineweight;
    looks_[slot] = look;
    if (layer_zero_ == 0 && names_[slot] == "0") layer_zero_ = layer;
  }
  looks_[0] = layer_zero_ != 0 ? looks_[static_cast<size_t>(layer_zero_)] : default_look_;
}

Look Looks::Of(const Codes& codes) const {
  const ReferenceTables& tables = conv_.tables;
  Look look;
  const int colour = codes.colour;
  const int user_colours = conv_.defs.UserColourCount;
  if (colour >= 1 && colour <= 16 + user_colours) {
    const int16_t standard = Slot(tables.ColourToStandard, colour);
    look.colour = conv_.options.ColourNumberMode != 0 ? standard : Slot(tables.StandardToDxfColour, standard);
    if (colour > 16) {
      const SjisText& rgb_text = Slot(conv_.defs.UserColourTexts, colour - 16);
      // "RGB:" r ";" g ";" b, each a whole number.
      int parts[3] = {0, 0, 0};
      int part = 0;
      for (size_t i = 4; i < rgb_text.size() && part < 3; ++i) {
        const SjisChar c = rgb_text[i];
        if (c == u';') {
          ++part;
        } else if (c >= u'0' && c <= u'9') {
          parts[part] = std::min(parts[part] * 10 + (c - u'0'), 255);
        }
      }
      look.rgb = parts[0] * 65536 + parts[1] * 256 + parts[2];
    }
  }
  if (codes.linetype >= 0 && codes.linetype < static_cast<int>(tables.LinetypeToStandard.size())) {
    const int16_t standard = tables.LinetypeToStandard[static_cast<size_t>(codes.linetype)];
    if (standard >= 1 && standard <= 15) look.linetype = standard;
  }
  if (codes.width >= 1 && codes.width <= 16) {
    const Fixed width = tables.WidthValues[static_cast<size_t>(codes.width)];
    if (width.ten_thousandths > 0) look.lineweight = LineweightOf(width);
  }
  return look;
}

const std::string& Looks::LayerName(int16_t layer) const {
  if (layer >= 1 && static_cast<size_t>(layer) < names_.size()) return names_[static_cast<size_t>(layer)];
  return layer_zero_ != 0 ? names_[static_cast<size_t>(layer_zero_)] : names_[0];
}

const Look& Looks::LayerLook(int16_t layer) const {
  if (layer >= 1 && static_cast<size_t>(layer) < looks_.size()) return looks_[static_cast<size_t>(layer)];
  return looks_[0];
}

const SjisText& Looks::LinetypeName(int16_t standard) const { return Slot(conv_.tables.LinetypeNames, standard); }

void EntityWriter::Head(std::string_view type, const Codes& codes) {
  std::string& out = file_->out();
  dxf::Bytes(out, 0, type);
  dxf::Handle(out, 5, handles_.Take());
  dxf::Handle(out, 330, owner_);
  dxf::Bytes(out, 100, "AcDbEntity");
  dxf::Bytes(out, 8, looks_.LayerName(codes.layer));
  const Look& layer = looks_.LayerLook(codes.layer);
  const Look own = looks_.Of(codes);
  if (own.colour != 0 && (own.colour != layer.colour || own.rgb != layer.rgb)) {
    dxf::Int(out, 62, own.colour);
    if (own.rgb >= 0) dxf::Int(out, 420, own.rgb);
  }
  if (own.linetype != 0 && own.linetype != layer.linetype) {
    dxf::Text(out, 6, looks_.LinetypeName(own.linetype));
  }
  if (own.lineweight >= 0 && own.lineweight != layer.lineweight) dxf::Int(out, 370, own.lineweight);
}

void EntityWriter::Write(const Shape& shape) {
  std::string& out = file_->out();
  const std::vector<double>& v = shape.values;
  switch (shape.kind) {
    case Shape::Kind::kLine:
      Head("LINE", shape.codes);
      dxf::Bytes(out, 100, "AcDbLine");
      Point3(out, 10, {v[0], v[1]});
      Point3(out, 11, {v[2], v[3]});
      break;
    case Shape::Kind::kPolyline: {
      Head("LWPOLYLINE", shape.codes);
      dxf::Bytes(out, 100, "AcDbPolyline");
      const size_t points = v.size() / 2;
      dxf::Int(out, 90, static_cast<int64_t>(points));
      dxf::Int(out, 70, 0);
      for (size_t i = 0; i < points; ++i) {
        Point2(out, 10, {v[2 * i], v[2 * i + 1]});
        file_->Settle();
      }
      break;
    }
    case Shape::Kind::kCircle:
      Head("CIRCLE", shape.codes);
      dxf::Bytes(out, 100, "AcDbCircle");
      Point3(out, 10, {v[0], v[1]});
      dxf::Real(out, 40, v[2]);
      break;
    case Shape::Kind::kArc:
      Head("ARC", shape.codes);
      dxf::Bytes(out, 100, "AcDbCircle");
      Point3(out, 10, {v[0], v[1]});
      dxf::Real(out, 40, v[2]);
      dxf::Bytes(out, 100, "AcDbArc");
      dxf::Real(out, 50, v[3]);
      dxf::Real(out, 51, v[4]);
      break;
    case Shape::Kind::kEllipse:
      Head("ELLIPSE", shape.codes);
      dxf::Bytes(out, 100, "AcDbEllipse");
      Point3(out, 10, {v[0], v[1]});
      Point3(out, 11, {v[2], v[3]});
      Extrusion(out);
      dxf::Real(out, 40, v[4]);
      dxf::Real(out, 41, v[5]);
      dxf::Real(out, 42, v[6]);
      break;
    case Shape::Kind::kSpline: {
      Head("SPLINE", shape.codes);
      dxf::Bytes(out, 100, "AcDbSpline");
      Extrusion(out);
      const size_t points = v.size() / 2;
      const std::vector<double> knots = BezierKnots(points);
      dxf::Int(out, 70, 8);
      dxf::Int(out, 71, 3);
      dxf::Int(out, 72, static_cast<int64_t>(knots.size()));
      dxf::Int(out, 73, static_cast<int64_t>(points));
      dxf::Int(out, 74, 0);
      for (double knot : knots) dxf::Real(out, 40, knot);
      for (size_t i = 0; i < points; ++i) {
        Point3(out, 10, {v[2 * i], v[2 * i + 1]});
        file_->Settle();
      }
      break;
    }
  }
  file_->Settle();
}

void EntityWriter::Point(const Codes& codes, tavlo::drawing::Point at) {
  Head("POINT", codes);
  std::string& out = file_->out();
  dxf::Bytes(out, 100, "AcDbPoint");
  Point3(out, 10, at);
  file_->Settle();
}

void EntityWriter::Text(const Codes& codes, const TextArgs& text, const std::string& style) {
  Head("TEXT", codes);
  std::string& out = file_->out();
  dxf::Bytes(out, 100, "AcDbText");
  Point3(out, 10, text.base);
  dxf::Real(out, 40, text.height);
  dxf::Text(out, 1, TextValue(text.text));
  dxf::Real(out, 50, text.angle);
  dxf::Real(out, 41, WidthFactor(text));
  dxf::Real(out, 51, text.slant);
  dxf::Bytes(out, 7, style);
  // The base point is the alignment point: its column and its row of the text's box.
  const int base_point = text.base_point >= 1 && text.base_point <= 9 ? text.base_point : 1;
  dxf::Int(out, 72, (base_point - 1) % 3);
  Point3(out, 11, text.base);
  dxf::Bytes(out, 100, "AcDbText");
  dxf::Int(out, 73, (base_point - 1) / 3 + 1);
  file_->Settle();
}

void EntityWriter::Solid(const Codes& codes, const std::vector<tavlo::drawing::Point>& corners) {
  Head("SOLID", codes);
  std::string& out = file_->out();
  dxf::Bytes(out, 100, "AcDbTrace");
  // A SOLID takes its fourth corner before its third; a triangle repeats its last.
  const size_t n = corners.size();
  Point3(out, 10, corners[0]);
  Point3(out, 11, corners[1]);
  Point3(out, 12, n > 3 ? corners[3] : corners[2]);
  Point3(out, 13, corners[2]);
  Extrusion(out);
  file_->Settle();
}

void EntityWriter::Insert(int16_t layer, SjisView block, tavlo::drawing::Point at, double scale_x,
                          double scale_y, double angle) {
  Head("INSERT", {layer, 0, 0, 0});
  std::string& out = file_->out();
  dxf::Bytes(out, 100, "AcDbBlockReference");
  dxf::Text(out, 2, block);
  Point3(out, 10, at);
  dxf::Real(out, 41, scale_x);
  dxf::Real(out, 42, scale_y);
  dxf::Int(out, 43, 1);
  dxf::Real(out, 50, angle);
  file_->Settle();
}

void EntityWriter::HatchBegin(const HatchStyle& style, size_t loops) {
  Head("HATCH", style.codes);
  std::string& out = file_->out();
  dxf::Bytes(out, 100, "AcDbHatch");
  Point3(out, 10, {0, 0});
  Extrusion(out);
  dxf::Text(out, 2, style.pattern);
  dxf::Int(out, 70, style.solid ? 1 : 0);
  dxf::Int(out, 71, 0);
  dxf::Int(out, 91, static_cast<int64_t>(loops));
}

void EntityWriter::HatchLoop(bool outer, size_t edges) {
  std::string& out = file_->out();
  dxf::Int(out, 92, outer ? 1 : 0);
  dxf::Int(out, 93, static_cast<int64_t>(edges));
}

void EntityWriter::HatchEdge(const Edge& edge) {
  std::string& out = file_->out();
  const std::vector<double>& v = edge.values;
  dxf::Int(out, 72, static_cast<int>(edge.kind));
  switch (edge.kind) {
    case Edge::Kind::kLine:
      Point2(out, 10, {v[0], v[1]});
      Point2(out, 11, {v[2], v[3]});
      break;
    case Edge::Kind::kArc:
      Point2(out, 10, {v[0], v[1]});
      dxf::Real(out, 40, v[2]);
      dxf::Real(out, 50, v[3]);
      dxf::Real(out, 51, v[4]);
      dxf::Int(out, 73, 1);
      break;
    case Edge::Kind::kEllipse:
      Point2(out, 10, {v[0], v[1]});
      Point2(out, 11, {v[2], v[3]});
      dxf::Real(out, 40, v[4]);
      // An elliptic edge takes its parameters in degrees.
      dxf::Real(out, 50, Degrees(v[5]));
      dxf::Real(out, 51, Degrees(v[6]));
      dxf::Int(out, 73, 1);
      break;
    case Edge::Kind::kSpline: {
      const size_t points = v.size() / 2;
      const std::vector<double> knots = BezierKnots(points);
      dxf::Int(out, 94, 3);
      dxf::Int(out, 73, 0);
      dxf::Int(out, 74, 0);
      dxf::Int(out, 95, static_cast<int64_t>(knots.size()));
      dxf::Int(out, 96, static_cast<int64_t>(points));
      for (double knot : knots) dxf::Real(out, 40, knot);
      for (size_t i = 0; i < points; ++i) Point2(out, 10, {v[2 * i], v[2 * i + 1]});
      break;
    }
  }
  file_->Settle();
}

void EntityWriter::HatchLoopEnd() { dxf::Int(file_->out(), 97, 0); }

void EntityWriter::HatchEnd(const HatchStyle& style) {
  std::string& out = file_->out();
  dxf::Int(out, 75, 0);
  dxf::Int(out, 76, style.pattern_type);
  if (!style.solid) {
    dxf::Int(out, 52, 0);
    dxf::Int(out, 41, 1);
    dxf::Int(out, 77, 0);
    dxf::Int(out, 78, static_cast<int64_t>(style.lines.size()));
    for (const PatternLine& line : style.lines) {
      dxf::Real(out, 53, line.angle);
      dxf::Real(out, 43, line.base.x);
      dxf::Real(out, 44, line.base.y);
      dxf::Real(out, 45, line.offset.x);
      dxf::Real(out, 46, line.offset.y);
      dxf::Int(out, 79, static_cast<int64_t>(line.dashes.size()));
      for (double dash : line.dashes) dxf::Real(out, 49, dash);
    }
  }
  dxf::Int(out, 98, 0);
  file_->Settle();
}

SjisText TextValue(SjisView text) {
  SjisText value;
  value.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const SjisChar c = text[i];
    if (c < 0x20 || c == 0x7F) {
      value.push_back(u' ');
    } else if (c == u'%' && ((i + 1 < text.size() && text[i + 1] == u'%') || (i > 0 && text[i - 1] == u'%'))) {
      // Two percent signs start a control code; "%%%" is one percent sign.
      value.append(u"%%%");
    } else {
      value.push_back(c);
    }
  }
  return value;
}

double WidthFactor(const TextArgs& text) {
  if (text.direction == 2 || !(text.height > 0) || !(text.width > 0)) return 1;
  // A one-byte character (ASCII, half-width katakana) is half as wide as a two-byte one.
  double units = 0;
  for (SjisChar c : text.text) units += c < 0x100 ? 0.5 : 1;
  if (units == 0) return 1;
  const double factor = text.width / (text.height * units);
  if (!std::isfinite(factor)) return 1;
  // What CAD programs accept.
  return std::clamp(factor, 0.01, 100.0);
}

}  // namespace tavlo::drawing
