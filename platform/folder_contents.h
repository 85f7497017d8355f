// What a folder holds, as the batch run and the window look at it: the drawing a name stands for, the
// subfolders and drawings the window lists, and what a path given on the command line turned out to be.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo {

// The forms a drawing comes in, by the file name's extension (the case of the letters aside): the SFC
// text, the P21 exchange file, and either of them in a zip archive.
enum class DrawingForm {
  kNone,
  kSfc,  // .sfc
  kP21,  // .p21
  kSfz,  // .sfz
  kP2z,  // .p2z
};
DrawingForm DrawingFormOf(const std::string& name);
// Whether a file name ends in one of the drawings' extensions.
bool HasDrawingExtension(const std::string& name);
// The name's extension from its last ".", as written ("" when there is none).
std::string ExtensionOf(const std::string& name);

// The readable plain file `file_name` in `folder` (ending in "/", or empty for the current folder),
// found without regard to the case of ASCII letters ("PLAN.SFC" for "PLAN.sfc"); an exact match wins.
// The path found, or empty when there is none.
std::string FindDrawing(const std::string& folder, const std::string& file_name);

// The names of the subfolders of `folder`, in no particular order; dot names are left out, as the
// desktop hides them. An unreadable folder has none.
std::vector<std::string> SubfolderNames(const std::string& folder);

// Whether the file `copy` is the repaired copy of the drawing `drawing` (both paths). Telling it for a
// drawing in another form than SFC takes the reading of that form, which lies above this folder: the
// caller gives the test.
using RepairedCopyTest = std::function<bool(const std::string& copy, const std::string& drawing)>;

// The names of the drawings in `folder` (plain files with a drawing's extension in any case), in no
// particular order. Dot names are left out, and so is a repaired copy "B" + name + ".sfc" that
// `is_repaired_copy` tells is the copy of a drawing beside it named name + any drawing's extension
// (plan.sfc, plan.p21, plan.sfz, plan.p2z): converting it again would only give "BB" + name. A drawing
// of the user's own that is merely named so (B1F.sfc, the first basement, beside 1F.sfc) is listed.
std::vector<std::string> DrawingNames(const std::string& folder, const RepairedCopyTest& is_repaired_copy);

// Whether the drawing file `copy` is the repaired copy of `drawing`: the repaired copy keeps the
// drawing's header (every line up to the first one beginning with "DATA") as it was, and a drawing
// saved by a CAD program has a header of its own (its file name and the time it was written).
bool IsRepairedCopyOf(const std::string& copy, const std::string& drawing);
// The header lines of an SFC file up to and including the first that begins with "DATA", each without
// its line end; nothing when the file cannot be read or holds no such line in its first bytes.
std::optional<std::vector<std::string>> SfcHeaderLines(const std::string& path);
// The same of the first bytes of such a file; the header must stand within kLongestSfcHeader bytes.
inline constexpr size_t kLongestSfcHeader = size_t{64} << 10;
std::optional<std::vector<std::string>> SfcHeaderLinesOfText(std::string_view bytes);

enum class PathKind {
  kMissing,    // nothing there (or nothing that can be looked at)
  kFolder,     // a folder, or a link to one
  kPlainFile,  // a plain file, or a link to one
  kOther,      // a device, a pipe or a socket
};
PathKind KindOfPath(const std::string& path);

}  // namespace tavlo
