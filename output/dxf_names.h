// Names for the tables of a DXF file written from a drawing: what DXF readers accept, one entry per
// name, for every DXF writer that names layers after the drawing's.
#pragma once

#include <span>
#include <unordered_set>
#include <vector>

#include "textio/sjis_text.h"

namespace tavlo {

// The names in the same order, each made acceptable and all of them distinct. A control character or
// one of < > / \ " : ; ? * | = ` becomes "_" (characters, not bytes: the trail byte 0x5C of a
// two-byte character is no backslash), an empty name becomes "_", a name longer than a table name
// holds keeps its first 255 characters, and a name equal to an earlier one (ASCII letters compared
// without regard to case) gets the smallest of "_2", "_3", ... that no other name of the table holds,
// the later ones included, in place of its last characters where it would grow too long.
std::vector<SjisText> DxfTableNames(std::span<const SjisText> names);

// The same for a table whose names come one at a time (the blocks of figures, named when their
// entities are written): each made acceptable and distinct from those before it. Later names are not
// known yet, so a repeated one gets the smallest of "_2", "_3", ... that no earlier name holds.
class DxfNameSequence {
 public:
  SjisText Next(SjisView name);

 private:
  std::unordered_set<SjisText> taken_;
};

}  // namespace tavlo
