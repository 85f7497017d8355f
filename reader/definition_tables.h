// Pass 1: the drawing's definitions (sheet, user colours, linetypes, widths, fonts, layers, figures)
// and each layer's default attributes.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

// Handles the tokenised record by its FeatureName.
void HandleDefinitionRecord(Conversion& conv);

// True for the features whose handlers read numbers after the fourth: the definitions. A drawn element
// reads the first four for its layer's defaults, any other feature nothing.
bool ReadsEveryNumber(SjisView feature_name);

// True for the six kinds after which the resume point moves.
bool MovesResumePoint(SjisView feature_name);

// The rank of a feature for the layer defaults (line 37, polyline 33, ..., other 0).
int16_t KindRank(SjisView feature_name);

}  // namespace tavlo
