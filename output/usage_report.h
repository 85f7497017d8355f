// The usage report: "B" + BaseName + ".csv".
#pragma once

#include "reader/conversion.h"

namespace tavlo {

void WriteUsageReport(const Conversion& conv);

}  // namespace tavlo
