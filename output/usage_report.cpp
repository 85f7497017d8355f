// Stub: to be written.
#include "output/usage_report.h"

namespace tavlo {
void WriteUsageReport(const Conversion&) {}
}  // namespace tavlo
