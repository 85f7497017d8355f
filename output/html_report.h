// The HTML report "B" + BaseName + ".html": for every layer the shares of the weight behind each
// dominant choice, the picture of the drawing in three views, and the text fonts. One file with
// nothing outside it; it reads with scripts off.
#pragma once

#include "output/drawing_picture.h"
#include "output/output_view.h"
#include "textio/print_writer.h"

namespace tavlo {

// A layer whose dominant value has less of the weight than this is marked for a look.
inline constexpr double kDominantShareToCheck = 0.8;

// Writes the page into `out`, one of the conversion's outputs; the picture's parts are copied in.
void WriteHtmlReport(const OutputView& view, DrawingPicture& picture, PrintWriter& out);

}  // namespace tavlo
