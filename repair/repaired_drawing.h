// The repaired copy of a drawing, written during pass 1, and the embedded-apostrophe check.
#pragma once

#include <cstddef>

#include "reader/conversion.h"

namespace tavlo {

// At the start of pass 1: the prefix table, and the copy when RepairFlags > 0.
void OpenRepairedDrawing(Conversion& conv);
// A header line or other line of pass 1, copied unchanged.
void CopyLine(Conversion& conv, SjisView line);
// A layer record after its name was stored: strips the layer-number prefixes (RepairFlags bit 2).
void StripLayerNumbers(Conversion& conv);
// Each record of pass 1, last: writes it on one line followed by its end line.
void WriteRepairedRecord(Conversion& conv);
// Finishes the copy (at the end of the first cycle, or of the conversion); it is put in place with
// the other outputs.
void CloseRepairedDrawing(Conversion& conv);

// From Tokenise, for each embedded "\'" of a string argument: `text` is the text being tokenised
// and `backslash` the position (0-based) of the backslash. May replace the pair in place by "￥’" and
// shows the message once the usage cycles have begun.
void CheckEmbeddedApostrophe(Conversion& conv, SjisText& text, size_t backslash);

}  // namespace tavlo
