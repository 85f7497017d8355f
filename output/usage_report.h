// The usage report: "B" + BaseName + ".csv".
#pragma once

#include "output/output_view.h"

namespace tavlo {

void WriteUsageReport(const OutputView& view);

}  // namespace tavlo
