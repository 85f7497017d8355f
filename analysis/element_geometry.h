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
// What ElementKind calls it in a usage record.
inline constexpr int16_t kKindLine = 1;
inline constexpr int16_t kKindPoints = 2;  // a polyline, or anything turned into points
inline constexpr int16_t kKindCircle = 10;
inline constexpr int16_t kKindPlacement = 16;

// A closed outline of this many points may leave a box on layer "0".
inline constexpr int32_t kBoxPointCount = 5;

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
// Scales, rotates (PlacementSine, PlacementCosine) and moves the points.
void ApplyPlacement(Conversion& conv);
// PlacementSine and PlacementCosine from the placement angle, each rounded with Round5.
void SetPlacementRotation(Conversion& conv);

// Int(v * 100000 + 0.5) / 100000.
double Round5(double value);

}  // namespace tavlo
