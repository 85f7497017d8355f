// Stub: to be written.
#include "output/dxf_template.h"

namespace tavlo {
void WriteLayerTemplate(const Conversion&) {}
}  // namespace tavlo
