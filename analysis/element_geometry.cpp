// Stub: to be written.
#include "analysis/element_geometry.h"

namespace tavlo {
void ClassifyElement(Conversion&) {}
void LineStep(Conversion&) {}
void PolylineStep(Conversion&) {}
void CircleStep(Conversion&) {}
void ArcStep(Conversion&) {}
void EllipseStep(Conversion&) {}
void EllipticArcStep(Conversion&) {}
void TextStep(Conversion&) {}
void PlacementStep(Conversion&) {}
void ApproximateCurve(Conversion&) {}
void ApplyPlacement(Conversion&) {}
void SetPlacementRotation(Conversion&) {}
double Round5(double v) { return v; }
}  // namespace tavlo
