// The drawing itself as DXF, on request: "B" + BaseName + "_drawing.dxf", every element on its layer,
// by layer wherever the layer template says so.
#pragma once

#include "output/output_view.h"
#include "reader/conversion.h"
#include "textio/print_writer.h"

namespace tavlo {

// The output's extension after "B" + BaseName.
inline constexpr std::string_view kDrawingDxfExtension = kDrawingDxfSuffix;

// Reads the drawing of `conv` once more and writes its DXF into `out`, one of the conversion's outputs,
// with the layers of `view`. Records the DXF cannot hold are left out; the note that counts them is
// returned, for after the outputs are in place (empty when there is nothing to say).
// Its work files, and the file itself, spend the conversion's drawing_dxf_allowance; a DXF that fails
// removes its work files.
SjisText WriteDrawingDxf(Conversion& conv, const OutputView& view, PrintWriter& out);

}  // namespace tavlo
