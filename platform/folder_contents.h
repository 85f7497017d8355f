// What a folder holds, as the batch run and the window look at it: the drawing a name stands for, the
// subfolders and drawings the window lists, and what a path given on the command line turned out to be.
#pragma once

#include <string>
#include <vector>

namespace tavlo {

// Whether a file name ends in ".sfc", the case of the letters aside.
bool HasDrawingExtension(const std::string& name);

// The readable plain file `file_name` in `folder` (ending in "/", or empty for the current folder),
// found without regard to the case of ASCII letters ("PLAN.SFC" for "PLAN.sfc"); an exact match wins.
// The path found, or empty when there is none.
std::string FindDrawing(const std::string& folder, const std::string& file_name);

// The names of the subfolders of `folder`, in no particular order; dot names are left out, as the
// desktop hides them. An unreadable folder has none.
std::vector<std::string> SubfolderNames(const std::string& folder);

// The names of the drawings in `folder` (plain files ending in ".sfc" in any case), in no particular
// order. Dot names are left out, and so is a repaired copy "B" + name + ".sfc" while the drawing
// name + ".sfc" stands beside it: converting it again would only give "BB" + name.
std::vector<std::string> DrawingNames(const std::string& folder);

enum class PathKind {
  kMissing,    // nothing there (or nothing that can be looked at)
  kFolder,     // a folder, or a link to one
  kPlainFile,  // a plain file, or a link to one
  kOther,      // a device, a pipe or a socket
};
PathKind KindOfPath(const std::string& path);

}  // namespace tavlo
