// Stub: to be written.
#include "repair/repaired_drawing.h"

namespace tavlo {
void OpenRepairedDrawing(Conversion&) {}
void CopyLine(Conversion&, SjisView) {}
void StripLayerNumbers(Conversion&) {}
void WriteRepairedRecord(Conversion&) {}
void CloseRepairedDrawing(Conversion&) {}
void CheckEmbeddedApostrophe(Conversion&, SjisText&, size_t) {}
}  // namespace tavlo
