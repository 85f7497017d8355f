// The DXF layer template: "B" + BaseName + ".dxf".
#pragma once

#include "output/output_view.h"
#include "textio/print_writer.h"

namespace tavlo {

// Writes the template into `out`, one of the conversion's outputs (they are put in place together).
void WriteLayerTemplate(const OutputView& view, PrintWriter& out);

}  // namespace tavlo
