// Stub: to be written.
#include "reader/reference_tables.h"

namespace tavlo {
void SetUpReferenceTables(ReferenceTables&) {}
int ColourLevel(double) { return 0; }
int16_t CubeColour(const ReferenceTables&, double, double, double) { return 0; }
}  // namespace tavlo
