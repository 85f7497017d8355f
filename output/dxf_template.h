// The DXF layer template: "B" + BaseName + ".dxf".
#pragma once

#include "output/output_view.h"

namespace tavlo {

void WriteLayerTemplate(const OutputView& view);

}  // namespace tavlo
