// What the batch finds where a drawing's outputs go: the program's own earlier outputs, told by what
// they hold, and anything else, which is the user's and is never replaced unasked.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

// Whether the file at `path`, where the output with this suffix (".dxf", ".csv", ".sfc",
// "_drawing.dxf", ".html") of the drawing `drawing_path` goes, was written by this program. Told by
// what it holds, so that the outputs of earlier versions, of other users and of other machines are
// known as well: the report's title line and first headings, the layer template's and the drawing
// DXF's fixed header, the page's head, and for a repaired copy the drawing's own header. A file that
// cannot be read is not known to be one.
bool IsOwnOutput(const std::string& path, std::string_view suffix, const std::string& drawing_path);
// The same for the repaired copy `copy` of a drawing in any form (the window's list leaves such copies
// out).
bool IsOwnRepairedCopy(const std::string& copy, const std::string& drawing_path);

}  // namespace tavlo
