// Element geometry: the kind steps that turn the last tokenised record into CurrentElement, the text
// outline, the polyline through a curve and the placement transform.
#include "analysis/element_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {
namespace {

// More points than this would be no approximation but a flood; the run ends instead.
constexpr double kMaxCurvePoints = 1000000;

double Number(const Conversion& conv, size_t k) { return conv.record().Number(k); }
int16_t Code(const Conversion& conv, size_t k) { return ToInt16(conv.record().Number(k)); }

// Layer, colour, linetype and width from numbers 1 to 4, for every drawn kind but text.
void SetAttributes(Conversion& conv) {
  Element& e = conv.CurrentElement;
  e.layer = Code(conv, 1);
  e.colour = Code(conv, 2);
  e.linetype = Code(conv, 3);
  e.width = Code(conv, 4);
}

// Arcs and elliptic arcs: any flag but 0 runs the angles the other way round.
void SetArcAngles(Conversion& conv, size_t flag_slot, size_t start_slot) {
  Element& e = conv.CurrentElement;
  e.direction_flag = Code(conv, flag_slot);
  e.start_angle = Number(conv, start_slot);
  e.end_angle = Number(conv, start_slot + 1);
  if (e.direction_flag != 0) {
    e.start_angle = 360 - e.start_angle;
    e.end_angle = 360 - e.end_angle;
  }
  e.sweep = e.end_angle - e.start_angle;
  if (e.sweep < 0) e.sweep += 360;
}

// Five decimals as the curve points take them: Int(v * 100000 + 0.5), not yet divided.
double FiveDecimalUnits(double value) { return WholePart(value * 100000 + 0.5); }

void SetPoint(Element& e, size_t i, double x, double y) {
  e.PointX[i] = x;
  e.PointY[i] = y;
}

// Whether the feature name is the literal: the lengths first, then all characters in one comparison
// of a fixed size, which needs no loop over them.
template <size_t N>
bool IsFeature(const SjisText& name, const char16_t (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, (N - 1) * sizeof(char16_t)) == 0;
}

}  // namespace

// Worked out in doubles: a huge radius or a tiny resolution must end the run, not wrap a count.
double CurveSegments(const Conversion& conv) {
  const Element& e = conv.CurrentElement;
  const double resolution = conv.geometry.CurveResolution;
  return resolution == 0
             ? NAN
             : 2 * WholePart(std::fabs(3 + std::pow(std::fabs((e.radius_x + e.radius_y) / resolution), 0.58) *
                                               e.sweep / 360 * 2));
}

bool ApproximatesCurve(double segments) {
  return std::isfinite(segments) && !(segments + 1 > kMaxCurvePoints);
}

double Round5(double value) { return WholePart(value * 100000 + 0.5) / 100000; }

// A record of no drawn kind writes its class alone.
constexpr ElementWrites kNotDrawnWrites{ElementWrites::kClass};

void ClassifyElement(Conversion& conv) {
  const SjisText& name = conv.record().FeatureName();
  if (IsFeature(name, u"line")) {
    LineStep(conv);
  } else if (IsFeature(name, u"polyline")) {
    PolylineStep(conv);
  } else if (IsFeature(name, u"circle")) {
    CircleStep(conv);
  } else if (IsFeature(name, u"text_string")) {
    TextStep(conv);
  } else if (IsFeature(name, u"sfig_locate")) {
    PlacementStep(conv);
  } else if (IsFeature(name, u"arc")) {
    ArcStep(conv);
  } else if (IsFeature(name, u"ellipse")) {
    EllipseStep(conv);
  } else if (IsFeature(name, u"ellipse_arc")) {
    EllipticArcStep(conv);
  } else {
    conv.CurrentElement.ElementClass = kClassNotDrawn;
  }
}

constexpr ElementWrites kLineWrites{
    ElementWrites::kClass | ElementWrites::kKind | ElementWrites::kCodes | ElementWrites::kPointCount, 2};

void LineStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassLine;
  e.ElementKind = kKindLine;
  e.PointCount = 2;
  e.ReservePoints(2);
  SetPoint(e, 1, Number(conv, 5), Number(conv, 6));
  SetPoint(e, 2, Number(conv, 7), Number(conv, 8));
}

// Its points are its own count's (StepWrites).
constexpr ElementWrites kPolylineWrites{
    ElementWrites::kClass | ElementWrites::kKind | ElementWrites::kCodes | ElementWrites::kPointCount, 0};

void PolylineStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassPolyline;
  e.ElementKind = kKindPoints;
  // The count the tokeniser found the Y list by; a negative count has no points.
  const int64_t n = conv.record().PolylinePointCount();
  const auto count = static_cast<size_t>(n);
  e.PointCount = n;
  e.ReservePoints(count);
  auto fill = [&](auto x, auto y) {
    for (size_t k = 1; k <= count; ++k) SetPoint(e, k, x(k), y(k));
  };
  // The X values, then the Y values: read where they stand when they all do.
  const std::span<const double> lists = conv.record().FilledSlots(6, 2 * count);
  if (lists.size() == 2 * count) {
    fill([&](size_t k) { return lists[k - 1]; }, [&](size_t k) { return lists[count + k - 1]; });
  } else {
    fill([&](size_t k) { return Number(conv, 5 + k); },
         [&](size_t k) { return Number(conv, 5 + count + k); });
  }
}

constexpr ElementWrites kCircleWrites{
    ElementWrites::kClass | ElementWrites::kKind | ElementWrites::kCodes | ElementWrites::kPointCount, 2};

void CircleStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassCircle;
  e.ElementKind = kKindCircle;
  e.PointCount = 2;
  e.ReservePoints(2);
  SetPoint(e, 1, Number(conv, 5), Number(conv, 6));
  // Held as centre and radius: point 2 carries the radius, not a point on the rim.
  SetPoint(e, 2, Number(conv, 7), Number(conv, 7));
}

// A curve has no points of its own: ApproximateCurve makes them.
constexpr ElementWrites kArcWrites{ElementWrites::kClass | ElementWrites::kKind | ElementWrites::kCodes |
                                   ElementWrites::kCentre | ElementWrites::kRadii | ElementWrites::kRotation |
                                   ElementWrites::kDirection | ElementWrites::kStartAngle |
                                   ElementWrites::kEndAngle | ElementWrites::kSweep};

void ArcStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassArc;
  e.ElementKind = kKindPoints;
  e.centre_x = Number(conv, 5);
  e.centre_y = Number(conv, 6);
  e.radius_x = Number(conv, 7);
  e.radius_y = Number(conv, 7);
  e.rotation = 0;
  SetArcAngles(conv, 8, 9);
}

constexpr ElementWrites kEllipseWrites{
    ElementWrites::kClass | ElementWrites::kKind | ElementWrites::kCodes | ElementWrites::kCentre |
    ElementWrites::kRadii | ElementWrites::kStartAngle | ElementWrites::kSweep | ElementWrites::kRotation};

void EllipseStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassEllipse;
  e.ElementKind = kKindPoints;
  e.centre_x = Number(conv, 5);
  e.centre_y = Number(conv, 6);
  e.radius_x = Number(conv, 7);
  e.radius_y = Number(conv, 8);
  e.start_angle = 0;
  e.sweep = 360;
  e.rotation = Number(conv, 9);
}

constexpr ElementWrites kEllipticArcWrites = kArcWrites;

void EllipticArcStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  SetAttributes(conv);
  e.ElementClass = kClassEllipticArc;
  e.ElementKind = kKindPoints;
  e.centre_x = Number(conv, 5);
  e.centre_y = Number(conv, 6);
  e.radius_x = Number(conv, 7);
  e.radius_y = Number(conv, 8);
  e.rotation = Number(conv, 10);
  SetArcAngles(conv, 9, 11);
}

// Its points are its outline's; it counts its font too.
constexpr ElementWrites kTextWrites{.fields = ElementWrites::kClass | ElementWrites::kKind |
                                              ElementWrites::kCodes | ElementWrites::kPointCount,
                                    .points = 5,
                                    .counts_font = true};

void TextStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  e.layer = Code(conv, 1);
  e.colour = Code(conv, 2);
  // Texts have neither linetype nor width: they weigh in the choice of the colour only.
  e.linetype = 0;
  e.width = 0;
  e.ElementClass = kClassText;

  // A text is counted every time it is classified.
  const int64_t cell = TextFontCell(conv);
  if (cell >= 0) CountTextFont(conv, cell);

  double x = Number(conv, 4);
  double y = Number(conv, 5);
  const double h = Number(conv, 6);
  const double w = Number(conv, 7);
  const double a = Number(conv, 9);
  const int b = Code(conv, 11);
  // The sine is cut, not rounded: at 180 degrees the tiny negative sine becomes -0.00001.
  const double s = WholePart(std::sin(a * DegreesToRadians) * 100000) / 100000;
  const double c = Round5(std::cos(a * DegreesToRadians));
  // Base points outside 1..9 take the same formulas, truncating toward zero.
  const int hx = ((b - 1) % 3) - 1;
  const int vy = ((b - 1) / 3) - 1;
  x = x + h * s * vy / 2 - w * c * hx / 2;
  y = y - w * s * hx / 2 - h * c * vy / 2;
  const double ax = (w + h / 4) * c / 2;
  const double ay = (w + h / 4) * s / 2;
  const double bx = -h * s / 2.5;
  const double by = h * c / 2.5;

  e.ReservePoints(5);
  SetPoint(e, 1, x - ax - bx, y - ay - by);
  SetPoint(e, 2, x + ax - bx, y + ay - by);
  SetPoint(e, 3, x + ax + bx, y + ay + by);
  SetPoint(e, 4, x - ax + bx, y - ay + by);
  SetPoint(e, 5, e.PointX[1], e.PointY[1]);
  e.ElementKind = kKindPoints;
  e.PointCount = 5;
}

int64_t TextFontCell(const Conversion& conv) {
  const int32_t font = ToInt32(Number(conv, 3));
  const int16_t direction = Code(conv, 12);
  // A direction or a font the tables cannot hold is not counted, yet the text still has its outline.
  if ((direction == 1 || direction == 2) && font >= 0 && font <= kMaxTextFonts &&
      static_cast<size_t>(font) < conv.geometry.TextFontUsage.size()) {
    return int64_t{font} * 2 + (direction - 1);
  }
  return -1;
}

void CountTextFont(Conversion& conv, int64_t cell) {
  conv.geometry.TextFontUsage[static_cast<size_t>(cell / 2)][static_cast<size_t>(cell % 2)] += 1;
}

constexpr ElementWrites kPlacementWrites{ElementWrites::kClass | ElementWrites::kKind |
                                         ElementWrites::kPlacement};

void PlacementStep(Conversion& conv) {
  Element& e = conv.CurrentElement;
  e.ElementClass = kClassPlacement;
  e.ElementKind = kKindPlacement;
  e.placement_name = conv.record().String(1);
  e.insertion_x = Number(conv, 2);
  e.insertion_y = Number(conv, 3);
  e.placement_angle = Number(conv, 4);
  e.scale_x = Number(conv, 5);
  e.scale_y = Number(conv, 6);
  e.largest_scale = std::fabs(e.scale_x) > std::fabs(e.scale_y) ? std::fabs(e.scale_x) : std::fabs(e.scale_y);

  SjisText blank_name = u" ";
  blank_name += e.placement_name;
  blank_name += u' ';
  // A finished figure holds nothing to draw, so its placements need no work-file line.
  e.figure_flag = conv.figures.FinishedFigureNames.find(blank_name) != SjisText::npos ? 0 : 3;
}

ElementWrites StepWrites(const Element& e) {
  ElementWrites writes;
  switch (e.ElementClass) {
    case kClassLine:
      writes = kLineWrites;
      break;
    case kClassPolyline:
      writes = kPolylineWrites;
      writes.points = std::max<int64_t>(e.PointCount, 0);
      break;
    case kClassCircle:
      writes = kCircleWrites;
      break;
    case kClassArc:
      writes = kArcWrites;
      break;
    case kClassEllipse:
      writes = kEllipseWrites;
      break;
    case kClassEllipticArc:
      writes = kEllipticArcWrites;
      break;
    case kClassText:
      writes = kTextWrites;
      break;
    case kClassPlacement:
      writes = kPlacementWrites;
      break;
    default:
      writes = kNotDrawnWrites;
      break;
  }
  writes.points_at_every_scale = writes.points;
  return writes;
}

uint32_t DifferingFields(const Element& a, const Element& b) {
  auto same = [](double x, double y) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(y); };
  uint32_t fields = 0;
  auto note = [&fields](bool differs, uint32_t field) {
    if (differs) fields |= field;
  };
  note(a.ElementClass != b.ElementClass, ElementWrites::kClass);
  note(a.ElementKind != b.ElementKind, ElementWrites::kKind);
  note(a.layer != b.layer || a.colour != b.colour || a.linetype != b.linetype || a.width != b.width,
       ElementWrites::kCodes);
  note(a.PointCount != b.PointCount, ElementWrites::kPointCount);
  note(!same(a.centre_x, b.centre_x) || !same(a.centre_y, b.centre_y), ElementWrites::kCentre);
  note(!same(a.radius_x, b.radius_x) || !same(a.radius_y, b.radius_y), ElementWrites::kRadii);
  note(!same(a.start_angle, b.start_angle), ElementWrites::kStartAngle);
  note(!same(a.sweep, b.sweep), ElementWrites::kSweep);
  note(!same(a.end_angle, b.end_angle), ElementWrites::kEndAngle);
  note(!same(a.rotation, b.rotation), ElementWrites::kRotation);
  note(a.direction_flag != b.direction_flag, ElementWrites::kDirection);
  note(a.placement_name != b.placement_name || !same(a.insertion_x, b.insertion_x) ||
           !same(a.insertion_y, b.insertion_y) || !same(a.placement_angle, b.placement_angle) ||
           !same(a.scale_x, b.scale_x) || !same(a.scale_y, b.scale_y) ||
           !same(a.largest_scale, b.largest_scale) || a.figure_flag != b.figure_flag,
       ElementWrites::kPlacement);
  return fields;
}

ElementWrites UsageApproximationWrites(const Element& e) {
  ElementWrites writes{ElementWrites::kPointCount};
  writes.points = e.PointCount == kBoxPointCount ? kBoxPointCount : std::min<int64_t>(e.PointCount, 2);
  writes.follows_scale = true;
  // A curve of a sweep not below 0 gives at least seven points at any scale, of which it writes two;
  // one of a negative sweep may give a single point at another scale.
  writes.points_at_every_scale = e.sweep >= 0 ? 2 : 1;
  return writes;
}

void ApproximateCurve(Conversion& conv, CurvePoints points) {
  ApproximateCurve(conv, points, CurveSegments(conv));
}

void ApproximateCurve(Conversion& conv, CurvePoints points, double segments) {
  Element& e = conv.CurrentElement;
  const double sweep = e.sweep;
  if (!ApproximatesCurve(segments)) Fail(messages::kCurveTooManyPoints);
  const auto n = static_cast<int32_t>(segments);

  // Only a negative sweep can give no segment at all; its single point then lies at the start.
  const double step = n > 0 ? sweep / n : 0;
  const double cr = FiveDecimalUnits(std::cos(e.rotation * DegreesToRadians));
  const double sr = FiveDecimalUnits(std::sin(e.rotation * DegreesToRadians));
  e.ReservePoints(static_cast<size_t>(n) + 1);
  // The element's fields in locals: the points are stored through pointers that could be any double,
  // so read through `e` they would be loaded again for every point.
  const double centre_x = e.centre_x;
  const double centre_y = e.centre_y;
  const double radius_x = e.radius_x;
  const double radius_y = e.radius_y;
  double* const xs = e.PointX.data();
  double* const ys = e.PointY.data();
  const int32_t worked_out =
      points == CurvePoints::kAll || n + 1 == kBoxPointCount ? n + 1 : std::min(n + 1, 2);
  double t = e.start_angle - step;
  for (int32_t k = 1; k <= worked_out; ++k) {
    t += step;
    const double dx = radius_x * FiveDecimalUnits(std::cos(t * DegreesToRadians)) / 100000;
    const double dy = radius_y * FiveDecimalUnits(std::sin(t * DegreesToRadians)) / 100000;
    xs[k] = centre_x + dx * cr / 100000 - dy * sr / 100000;
    ys[k] = centre_y + dy * cr / 100000 + dx * sr / 100000;
  }
  e.PointCount = n + 1;
}

void ApplyPlacement(Conversion& conv) {
  Element& e = conv.CurrentElement;
  const double px = e.insertion_x;
  const double py = e.insertion_y;
  const double sx = e.scale_x;
  const double sy = e.scale_y;
  const double s = conv.geometry.PlacementSine;
  const double c = conv.geometry.PlacementCosine;
  // The caller has cut PointCount to 1, so the radius in point 2 is scaled here and not moved.
  if (e.ElementKind == kKindCircle) e.PointX[2] = e.PointX[2] * sx;
  const int64_t last = std::min<int64_t>(e.PointCount, static_cast<int64_t>(e.PointX.size()) - 1);
  for (int64_t i = 1; i <= last; ++i) {
    const size_t k = static_cast<size_t>(i);
    const double x = e.PointX[k];
    const double y = e.PointY[k];
    e.PointX[k] = px + x * sx * c - y * sy * s;
    e.PointY[k] = py + y * sy * c + x * sx * s;
  }
}

void SetPlacementRotation(Conversion& conv) {
  const double angle = conv.CurrentElement.placement_angle * DegreesToRadians;
  conv.geometry.PlacementSine = Round5(std::sin(angle));
  conv.geometry.PlacementCosine = Round5(std::cos(angle));
}

}  // namespace tavlo
