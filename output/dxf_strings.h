// What a string from the drawing becomes as a DXF value: one line, no control characters, no longer
// than a value line holds. Every string value of both DXF files goes through it.
#pragma once

#include <cstddef>

#include "textio/sjis_text.h"

namespace tavlo::dxf {

// The most bytes a value line holds, its line end aside, and the most characters of a table name.
inline constexpr size_t kValueBytes = 2049;
inline constexpr size_t kNameCharacters = 255;

// Whether the text goes out as it stands: no control character, and short enough.
bool IsPlainValue(SjisView text);

// The text as one value: a line end (CR or LF) becomes a blank and every other control character
// (NUL and DEL among them) "_"; a text longer than a value holds is cut after its last character that
// fits, so a two-byte character is never split. `cut` is set when something was cut.
SjisText Value(SjisView text, bool& cut);
SjisText Value(SjisView text);

// The same for the text of a TEXT entity, where two percent signs start a control code: a percent
// sign next to another goes out as "%%%" (one percent sign), and the text is never cut inside one.
SjisText TextEntityValue(SjisView text, bool& cut);

// The same for the text a DIMENSION shows, which CAD programs read as MTEXT: a backslash and the
// braces go out with a backslash before them, and "<>" (where the measurement would stand) as "<{}>".
SjisText DimensionTextValue(SjisView text, bool& cut);

}  // namespace tavlo::dxf
