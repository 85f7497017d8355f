// Composite figures: placement references, figure scales, the figure work files, their curves turned
// into polylines, nested placements expanded, and the placements of a usage cycle weighed.
#pragma once

#include <string>

#include "reader/conversion.h"

namespace tavlo {

// Pass 1, after the placement step of an sfig_locate record: appends the placement to
// FigureList(FigureCount).
void AddPlacementReference(Conversion& conv);

// Start of pass 2: FigureNames and the largest scale of every figure.
void ComputeFigureScales(Conversion& conv);

// Pass 2: opens the first raw figure file.
void StartSplitFigures(Conversion& conv);
// Pass 2, a record other than sfig_org.
void SplitFigureRecord(Conversion& conv);
// Pass 2, an sfig_org record; true after the GroupFigureCount-th, which ends pass 2.
bool CloseSplitFigure(Conversion& conv);

// After pass 2.
void ConvertFigureCurves(Conversion& conv);
void ExpandNestedPlacements(Conversion& conv);

// Pass 4, for one tokenised sfig_locate record of the drawing.
void ExpandPlacement(Conversion& conv);

enum class RenderForm { kLine, kPolyline, kCircle };
// CurrentElement as a record text of the given form.
SjisText RenderFeature(const Conversion& conv, RenderForm form);
// One coordinate as figure files write it, as text and as its (ASCII) bytes.
SjisText CoordinateText(double value);
std::string CoordinateBytes(double value);

// MemoFolder + "PFG/" + StrNumber(k).
std::string FigureFile(const Conversion& conv, int k);

}  // namespace tavlo
