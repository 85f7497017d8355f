// The HTML report "B" + BaseName + ".html": for every layer the shares and counts behind each dominant
// choice and why it was made, the picture of the drawing (drawn by the page's script, and as SVG for a
// page read without it), and the text fonts. One file with nothing outside it, of a bounded size.
#pragma once

#include <cstdint>

#include "output/drawing_picture.h"
#include "output/output_view.h"
#include "textio/print_writer.h"

namespace tavlo {

// A layer whose dominant value has less of the weight than this is marked for a look.
inline constexpr double kDominantShareToCheck = 0.8;
// The most bytes of the picture drawn without the script.
inline constexpr uint64_t kStaticPictureBytes = 3'000'000;

// Writes the page into `out`, one of the conversion's outputs, in at most `page_bytes`; the picture's
// levels are made from its work files and copied in.
void WriteHtmlReport(const OutputView& view, DrawingPicture& picture, uint64_t page_bytes, PrintWriter& out);

}  // namespace tavlo
