// Stub: to be written.
#include "reader/definition_tables.h"

namespace tavlo {
void HandleDefinitionRecord(Conversion&) {}
bool MovesResumePoint(SjisView) { return false; }
int16_t KindRank(SjisView) { return 0; }
}  // namespace tavlo
