// The DXF layer template: "B" + BaseName + ".dxf".
#pragma once

#include "reader/conversion.h"

namespace tavlo {

void WriteLayerTemplate(const Conversion& conv);

}  // namespace tavlo
