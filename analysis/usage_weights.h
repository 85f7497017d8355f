// Usage records and boxes of a cycle, their weights per layer, and each layer's dominant colour,
// linetype and width.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

// Before the first cycle.
void CreateWeightTables(Conversion& conv);
// Start of each cycle: ALL.SAN and BUN.DAT empty, BoxCount 0.
void StartUsageCycle(Conversion& conv);
// One element of CurrentElement at the usage stage.
void RecordUsage(Conversion& conv);
// Pass 3: classifies the tokenised record and records it when it is drawn (curves as polylines).
void RecordDrawnElement(Conversion& conv);
// End of each cycle: the cycle's records weighed into the tables.
void WeighUsage(Conversion& conv);
// After the last cycle of a conversion that ended well: ALL.SAN written out when it stays.
void SettleUsageRecords(Conversion& conv);
// After the last cycle.
void ChooseDominant(Conversion& conv);

}  // namespace tavlo
