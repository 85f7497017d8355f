// Element geometry: the class, attributes and points of the last tokenised record, the text outline,
// the approximation of curves and the placement transform.
#pragma once

#include <cstdint>

#include "reader/conversion.h"

namespace tavlo {

// What ElementClass says an element is.
inline constexpr int16_t kClassNotDrawn = 0;
inline constexpr int16_t kClassLine = 1;
inline constexpr int16_t kClassPolyline = 2;
inline constexpr int16_t kClassCircle = 10;
inline constexpr int16_t kClassArc = 11;
inline constexpr int16_t kClassEllipse = 12;
inline constexpr int16_t kClassEllipticArc = 13;
inline constexpr int16_t kClassText = 14;
inline constexpr int16_t kClassPlacement = 16;
// Classes from this one on are placements, which leave no usage record of their own.
inline constexpr int16_t kFirstPlacementClass = 15;
// What ElementKind calls it in a usage record.
inline constexpr int16_t kKindLine = 1;
inline constexpr int16_t kKindPoints = 2;  // a polyline, or anything turned into points
inline constexpr int16_t kKindCircle = 10;
inline constexpr int16_t kKindPlacement = 16;

// A closed outline of this many points may leave a box on layer "0".
inline constexpr int32_t kBoxPointCount = 5;

// What a step leaves in the current element, declared beside the step: the fields it writes (every
// other field keeps what the element before it left) and how many of the points, from the first. The
// stretch log derives from the declarations what its entries leave for the records after them
// (analysis/stretch_log.cpp), and the test build checks every step against what it declares.
struct ElementWrites {
  enum Field : uint32_t {
    kClass = 1U << 0,
    kKind = 1U << 1,
    kCodes = 1U << 2,  // layer, colour, linetype and width
    kPointCount = 1U << 3,
    kCentre = 1U << 4,
    kRadii = 1U << 5,
    kStartAngle = 1U << 6,
    kSweep = 1U << 7,
    kEndAngle = 1U << 8,
    kRotation = 1U << 9,
    kDirection = 1U << 10,
    kPlacement = 1U << 11,  // the placement's name, insertion point, angle, scales and figure flag
  };
  static constexpr int kFieldCount = 12;
  uint32_t fields = 0;
  // Points 1..points.
  int64_t points = 0;
  // What it writes follows the cycle's scale (a curve worked out as its polyline), and the fewest
  // points it writes at any scale; the same as `points` for every other step.
  bool follows_scale = false;
  int64_t points_at_every_scale = 0;
  // It counts its font in TextFontUsage, once each time it runs.
  bool counts_font = false;
};

// What the step that gave `e` its class wrote; for a polyline, its points.
ElementWrites StepWrites(const Element& e);
// The fields of two elements (ElementWrites' bits) that do not hold the same bits.
uint32_t DifferingFields(const Element& a, const Element& b);

// Sets CurrentElement from FeatureName, NumberArgs and StringArgs.
void ClassifyElement(Conversion& conv);

// The kind steps, also called one by one while figures are expanded.
void LineStep(Conversion& conv);
void PolylineStep(Conversion& conv);
void CircleStep(Conversion& conv);
void ArcStep(Conversion& conv);
void EllipseStep(Conversion& conv);
void EllipticArcStep(Conversion& conv);
void TextStep(Conversion& conv);
void PlacementStep(Conversion& conv);
// The cell of TextFontUsage the text of the current record counts in (its font twice, its direction
// added), or -1 when it counts in none; and counting it there.
int64_t TextFontCell(const Conversion& conv);
void CountTextFont(Conversion& conv, int64_t cell);

// Replaces the points by the polyline through the curve (centre, radii, start, sweep, rotation).
// kUsage works out only the points a usage record and the box test read (the first two, and all of a
// curve of five points); the others keep what they held. PointCount is the curve's in either case.
enum class CurvePoints { kAll, kUsage };
void ApproximateCurve(Conversion& conv, CurvePoints points = CurvePoints::kAll);
// What ApproximateCurve(kUsage) writes of `e`, the curve it has worked out.
ElementWrites UsageApproximationWrites(const Element& e);
// The segments of the polyline through the current element's curve at the geometry's resolution:
// ApproximateCurve works the curve out where ApproximatesCurve(segments), and ends the conversion
// otherwise. The same with the segments given.
double CurveSegments(const Conversion& conv);
bool ApproximatesCurve(double segments);
void ApproximateCurve(Conversion& conv, CurvePoints points, double segments);
// Scales, rotates (PlacementSine, PlacementCosine) and moves the points.
void ApplyPlacement(Conversion& conv);
// PlacementSine and PlacementCosine from the placement angle, each rounded with Round5.
void SetPlacementRotation(Conversion& conv);

// Int(v * 100000 + 0.5) / 100000.
double Round5(double value);

}  // namespace tavlo
