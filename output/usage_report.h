// The usage report: "B" + BaseName + ".csv".
#pragma once

#include "output/output_view.h"
#include "textio/print_writer.h"

namespace tavlo {

// Writes the report into `out`, one of the conversion's outputs (they are put in place together).
void WriteUsageReport(const OutputView& view, PrintWriter& out);

}  // namespace tavlo
