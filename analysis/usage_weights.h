// Usage records and boxes of a cycle, their weights per layer, and each layer's dominant colour,
// linetype and width.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

// Before the first cycle.
void CreateWeightTables(Conversion& conv);
// Start of each cycle: ALL.SAN and BUN.DAT empty, BoxCount 0.
void StartUsageCycle(Conversion& conv);
// One element of CurrentElement at the usage stage: its box, if it leaves one, then its usage record.
void RecordUsage(Conversion& conv);
// The usage record of an element: the codes of its first line and its first two points.
inline UsageRecord UsageRecordOf(const Element& e) {
  return {e.ElementKind, e.layer,     e.linetype,  e.colour,   e.width,
          e.PointX[1],   e.PointY[1], e.PointX[2], e.PointY[2]};
}
void AddUsageRecord(Conversion& conv, const UsageRecord& record);
// The outline a box is made of: an element of kBoxPointCount points whose last is its first, and the
// bounds of its first four.
bool OutlineBoxOf(const Element& e, OutlineBox& box);
// An outline on the layer named exactly "0", small against the sheet at the cycle's scale, leaves a
// box for the cycle's records (BUN.DAT).
bool LeavesBox(const Conversion& conv, int16_t layer, const OutlineBox& box);
void RecordBoxOnLayer(Conversion& conv, int16_t layer, const OutlineBox& box);
// Classifies the tokenised record into CurrentElement and works out a curve as its polyline at the
// scale; false when the record is no drawn element, or a placement (pass 4 weighs what it places).
bool WorkOutDrawnElement(Conversion& conv, double scale);
// Pass 3: the tokenised record worked out and recorded when it is drawn.
void RecordDrawnElement(Conversion& conv);
// End of each cycle: the cycle's records weighed into the tables.
void WeighUsage(Conversion& conv);
// After the last cycle of a conversion that ended well: ALL.SAN written out when it stays.
void SettleUsageRecords(Conversion& conv);
// After the last cycle.
void ChooseDominant(Conversion& conv);

}  // namespace tavlo
