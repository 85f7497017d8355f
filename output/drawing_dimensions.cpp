// The arrows of the drawing exchange standard as entities and as DXF's arrow blocks, and the
// dimension styles that name them, with the pairs of their table entries and header variables.
#include "output/drawing_dimensions.h"

#include <algorithm>
#include <cmath>

#include "output/dxf_groups.h"
#include "textio/numbers.h"

namespace tavlo::drawing {

namespace {

Point Along(Point at, Point d, double u, double v) {
  // u along the direction d, v to its left.
  return {at.x + u * d.x - v * d.y, at.y + u * d.y + v * d.x};
}

// A size kept to a millionth of a unit, so that the last digits of the coordinates it was worked out
// from do not make a style of their own; 0 when the file cannot hold it.
double StyleSize(double size) {
  if (!ReadsBackFinite(size)) return 0;
  if (std::fabs(size) >= 1e9) return size;
  return std::round(size * 1e6) / 1e6;
}

// A style's name: its arrows and its text height ("Open_70", "Open_Dot_2.5").
SjisText StyleName(const DimStyle& style) {
  std::string name(ArrowBlockName(style.first_arrow).substr(1));
  if (style.second_arrow != style.first_arrow) {
    name += '_';
    name += ArrowBlockName(style.second_arrow).substr(1);
  }
  char digits[40];
  name += '_';
  name.append(digits, dxf::layout::Number(digits, style.text_height));
  return Ascii(name);
}

void Variable(std::string& out, std::string_view name) { dxf::Bytes(out, 9, name); }

}  // namespace

std::string_view ArrowBlockName(int shape) {
  static constexpr std::array<std::string_view, kArrowShapes + 1> kNames = {
      "_None",          // no arrow
      "_ClosedBlank",   // 1 blanked arrow
      "_BoxBlank",      // 2 blanked box
      "_DotBlank",      // 3 blanked dot
      "_Origin",        // 4 dimension origin
      "_BoxFilled",     // 5 filled box
      "_ClosedFilled",  // 6 filled arrow
      "_Dot",           // 7 filled dot
      "_Integral",      // 8 integral symbol
      "_Open",          // 9 open arrow
      "_Oblique",       // 10 slash
      "_Closed",        // 11 unfilled arrow
  };
  return shape >= 1 && shape <= kArrowShapes ? kNames[static_cast<size_t>(shape)] : kNames[0];
}

void WriteArrow(EntityWriter& out, const Codes& codes, int shape, Point tip, Point d, double size) {
  const double half = size / 4;  // half the width of a triangle, the radius of a dot
  auto line = [&](Point a, Point b) { out.Write({Shape::Kind::kLine, codes, {a.x, a.y, b.x, b.y}}); };
  auto outline = [&](const std::vector<Point>& corners) {
    Shape shape_of{Shape::Kind::kPolyline, codes, {}};
    for (const Point& p : corners) {
      shape_of.values.push_back(p.x);
      shape_of.values.push_back(p.y);
    }
    shape_of.values.push_back(corners[0].x);
    shape_of.values.push_back(corners[0].y);
    out.Write(shape_of);
  };
  const Point left = Along(tip, d, -size, half);
  const Point right = Along(tip, d, -size, -half);
  const std::vector<Point> box = {Along(tip, d, -half, -half), Along(tip, d, half, -half),
                                  Along(tip, d, half, half), Along(tip, d, -half, half)};
  switch (shape) {
    case 1:   // blanked arrow
    case 11:  // unfilled arrow
      outline({tip, left, right});
      break;
    case 2:  // blanked box
      outline(box);
      break;
    case 3:  // blanked dot
    case 4:  // dimension origin
      out.Write({Shape::Kind::kCircle, codes, {tip.x, tip.y, half}});
      break;
    case 5:  // filled box
      out.Solid(codes, box);
      break;
    case 6:  // filled arrow
      out.Solid(codes, {tip, left, right});
      break;
    case 7: {  // filled dot
      EntityWriter::HatchStyle solid{codes, u"SOLID", true, 1, {}};
      out.HatchBegin(solid, 1);
      out.HatchLoop(true, 1);
      out.HatchEdge({Edge::Kind::kArc, {tip.x, tip.y, half, 0, 360}});
      out.HatchLoopEnd();
      out.HatchEnd(solid);
      break;
    }
    case 8: {  // integral symbol: an S stroke across the tip
      const Point a = Along(tip, d, -half, -2 * half);
      const Point b = Along(tip, d, half, -2 * half);
      const Point c = Along(tip, d, -half, 2 * half);
      const Point e = Along(tip, d, half, 2 * half);
      out.Write({Shape::Kind::kSpline, codes, {a.x, a.y, b.x, b.y, c.x, c.y, e.x, e.y}});
      break;
    }
    case 9:  // open arrow
      line(left, tip);
      line(tip, right);
      break;
    case 10:  // slash
      line(Along(tip, d, -half, -half), Along(tip, d, half, half));
      break;
    default:
      break;
  }
}

DimStyles::DimStyles() {
  // Names handed out stay where they are.
  entries_.reserve(kMostStyles);
  names_.Next(standard_);
}

const SjisText& DimStyles::Name(DimStyle style) {
  for (double* size : {&style.scale, &style.arrow_size, &style.text_height, &style.extension_offset,
                       &style.extension_beyond}) {
    *size = StyleSize(*size);
  }
  if (!(style.scale > 0)) style.scale = 1;
  const auto found = index_.find(style);
  if (found != index_.end()) {
    Entry& entry = entries_[found->second];
    ++entry.uses;
    return entry.name;
  }
  if (entries_.size() == kMostStyles) {
    for (Entry& entry : entries_) {
      if (entry.style.first_arrow == style.first_arrow && entry.style.second_arrow == style.second_arrow) {
        ++entry.uses;
        return entry.name;
      }
    }
    return standard_;
  }
  index_.emplace(style, entries_.size());
  const SjisText name = names_.Next(StyleName(style));
  entries_.push_back({std::move(style), name, 1});
  return entries_.back().name;
}

const DimStyles::Entry* DimStyles::Current() const {
  const Entry* current = nullptr;
  for (const Entry& entry : entries_) {
    if (current == nullptr || entry.uses > current->uses) current = &entry;
  }
  return current;
}

bool DimStyles::ArrowUsed(int shape) const {
  return std::any_of(entries_.begin(), entries_.end(), [shape](const Entry& entry) {
    return entry.style.first_arrow == shape || entry.style.second_arrow == shape;
  });
}

void DimStylePairs(std::string& out, const DimStyles::Entry& entry, uint64_t text_style,
                   const std::array<uint64_t, kArrowShapes + 1>& arrow_blocks) {
  const DimStyle& style = entry.style;
  auto block = [&arrow_blocks](int shape) {
    return arrow_blocks[static_cast<size_t>(shape >= 1 && shape <= kArrowShapes ? shape : 0)];
  };
  const bool two_arrows = style.first_arrow != style.second_arrow;
  dxf::Text(out, 2, entry.name);
  dxf::Int(out, 70, 0);
  dxf::Real(out, 40, style.scale);
  dxf::Real(out, 41, style.arrow_size);
  dxf::Real(out, 42, style.extension_offset);
  dxf::Real(out, 44, style.extension_beyond);
  // Texts along their dimension lines, above them.
  dxf::Int(out, 73, 0);
  dxf::Int(out, 74, 0);
  dxf::Int(out, 75, style.first_extension_hidden ? 1 : 0);
  dxf::Int(out, 76, style.second_extension_hidden ? 1 : 0);
  dxf::Int(out, 77, 1);
  dxf::Real(out, 140, style.text_height);
  dxf::Int(out, 173, two_arrows ? 1 : 0);
  dxf::Handle(out, 340, text_style);
  dxf::Handle(out, 341, block(style.first_arrow));
  if (two_arrows) {
    dxf::Handle(out, 343, block(style.first_arrow));
    dxf::Handle(out, 344, block(style.second_arrow));
  } else {
    dxf::Handle(out, 342, block(style.first_arrow));
  }
}

void DimensionVariables(std::string& out, const DimStyles::Entry& current) {
  const DimStyle& style = current.style;
  Variable(out, "$DIMSTYLE");
  dxf::Text(out, 2, current.name);
  Variable(out, "$DIMSCALE");
  dxf::Int(out, 40, 1);
  Variable(out, "$DIMASZ");
  dxf::Real(out, 40, style.arrow_size);
  Variable(out, "$DIMEXO");
  dxf::Real(out, 40, style.extension_offset);
  Variable(out, "$DIMEXE");
  dxf::Real(out, 40, style.extension_beyond);
  Variable(out, "$DIMTXT");
  dxf::Real(out, 40, style.text_height);
  Variable(out, "$DIMTAD");
  dxf::Int(out, 70, 1);
  Variable(out, "$DIMTIH");
  dxf::Int(out, 70, 0);
  Variable(out, "$DIMTOH");
  dxf::Int(out, 70, 0);
  Variable(out, "$DIMTXSTY");
  dxf::Bytes(out, 7, style.text_style);
}

}  // namespace tavlo::drawing
