// Element geometry: the class, attributes and points of the last tokenised record, the text outline,
// the approximation of curves and the placement transform.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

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

// Replaces the points by the polyline through the curve (centre, radii, start, sweep, rotation).
void ApproximateCurve(Conversion& conv);
// Scales, rotates (PlacementSine, PlacementCosine) and moves the points.
void ApplyPlacement(Conversion& conv);
// PlacementSine and PlacementCosine from the placement angle, each rounded with Round5.
void SetPlacementRotation(Conversion& conv);

// Int(v * 100000 + 0.5) / 100000.
double Round5(double value);

}  // namespace tavlo
