// Stub: to be written.
#include "analysis/usage_weights.h"

namespace tavlo {
void CreateWeightTables(Conversion&) {}
void StartUsageCycle(Conversion&) {}
void RecordUsage(Conversion&) {}
void RecordDrawnElement(Conversion&) {}
void WeighUsage(Conversion&) {}
void ChooseDominant(Conversion&) {}
}  // namespace tavlo
