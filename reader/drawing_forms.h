// The forms a drawing comes in besides the SFC text: the P21 exchange file, and either of them zipped.
// Each is made into the SFC text the passes read, whole, in the work folder, before the passes start:
// every pass, cycle, work file and output then sees the records as an SFC drawing holds them, and a
// drawing that cannot be read whole gives no output at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "reader/conversion.h"

namespace tavlo {

// Writes RecordsPath() for a drawing that is not an SFC text (nothing for one that is); its bytes
// count toward the work files' ceiling. Shows one note about what the P21 mapping left out or
// changed. Fails the conversion for a drawing that cannot be read.
void PrepareRecords(Conversion& conv);

// The header lines (up to "DATA;") that the repaired copy of a drawing in any form starts with: an SFC
// drawing's own, or those of the SFC text made of it; nothing when its header cannot be read. Its
// repaired copy is told by them.
std::optional<std::vector<std::string>> SfcHeaderLinesOf(const std::string& drawing_path);
inline constexpr size_t kLongestP21Header = size_t{1} << 20;

}  // namespace tavlo
