// The usage report: "B" + BaseName + ".csv".
#pragma once

#include "output/output_view.h"
#include "textio/print_writer.h"

namespace tavlo {

// Writes the report into `out`, one of the conversion's outputs (they are put in place together).
void WriteUsageReport(const OutputView& view, PrintWriter& out);

// Whether a spreadsheet program opening the report would take this layer name for a number, a date,
// a time, a percentage or a truth value rather than for text ("1/2", "12:30", "2024/1/5", "3.5e2",
// "(5)", "5%", "TRUE", their full-width forms, "2024年1月5日", ...); such a name gets an apostrophe in
// front, as names of digits and signs always did.
bool ReadsAsSpreadsheetValue(SjisView name);

}  // namespace tavlo
