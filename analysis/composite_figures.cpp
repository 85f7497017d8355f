// Stub: to be written.
#include "analysis/composite_figures.h"

namespace tavlo {
void AddPlacementReference(Conversion&) {}
void ComputeFigureScales(Conversion&) {}
void StartSplitFigures(Conversion&) {}
void SplitFigureRecord(Conversion&) {}
bool CloseSplitFigure(Conversion&) { return true; }
void ConvertFigureCurves(Conversion&) {}
void ExpandNestedPlacements(Conversion&) {}
void ExpandPlacement(Conversion&) {}
SjisText RenderFeature(const Conversion&, RenderForm) { return {}; }
SjisText CoordinateText(double) { return {}; }
std::string FigureFile(const Conversion& conv, int k) { return conv.WorkPath("PFG/") + StrNumber(k); }
}  // namespace tavlo
