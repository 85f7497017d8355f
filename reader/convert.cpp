// Stub: to be written.
#include "reader/convert.h"

namespace tavlo {
void ConvertDrawing(const ConversionOptions&, MessageBox&, const HookObserver&) {}
}  // namespace tavlo
