// The dimension styles of the drawing's DXF and the arrows they name: the drawing exchange standard's
// eleven arrow shapes, each drawn where a dimension ends and kept as one of DXF's arrow blocks, and one
// style per set of arrows, text and sizes the dimensions and leaders use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/drawing_entities.h"
#include "output/dxf_names.h"

namespace tavlo::drawing {

// The length of an arrow of scale 1, in millimetres on the sheet.
inline constexpr double kArrowSize = 10;

// Arrow shapes 1..11 of the drawing exchange standard; 0 is no arrow.
inline constexpr int kArrowShapes = 11;

// The arrow block of DXF that draws an arrow shape ("_Open" for the open arrow), "_None" for no arrow
// or a shape the standard lacks.
std::string_view ArrowBlockName(int shape);

// An arrow of shape 1..11 with its tip at `tip`, pointing along the unit vector `d`, `size` long.
void WriteArrow(EntityWriter& out, const Codes& codes, int shape, Point tip, Point d, double size);

// What a dimension style holds: the arrows at the two ends (a leader's is the first), their size,
// the text's style and height, and how far the extension lines stand off their measured points and
// reach beyond the dimension line, each as long as it is on the sheet; and the scale that makes them
// that long in the drawing they lie in (1 / the scale a partial drawing is placed at).
struct DimStyle {
  int first_arrow = 0;  // 0..11
  int second_arrow = 0;
  double scale = 1;
  double arrow_size = 0;
  std::string text_style;
  double text_height = 0;
  double extension_offset = 0;
  double extension_beyond = 0;
  bool first_extension_hidden = false;
  bool second_extension_hidden = false;
  auto operator<=>(const DimStyle&) const = default;
};

// The dimension styles of one drawing, in the order they are first used. A drawing of very many
// different ones has the first kMostStyles; a dimension beyond them takes the first of its arrows, or
// the Standard style.
class DimStyles {
 public:
  static constexpr size_t kMostStyles = 256;
  struct Entry {
    DimStyle style;
    SjisText name;
    uint64_t uses = 0;
  };

  DimStyles();
  // The name of `style`'s entry. A size the file cannot hold is 0.
  const SjisText& Name(DimStyle style);
  const std::vector<Entry>& entries() const { return entries_; }
  // The style most of them use (the first of those), or none.
  const Entry* Current() const;
  // Whether a style has arrow shape 0..11.
  bool ArrowUsed(int shape) const;

 private:
  std::vector<Entry> entries_;
  std::map<DimStyle, size_t> index_;
  DxfNameSequence names_;
  const SjisText standard_ = u"Standard";
};

// The pairs of a DIMSTYLE entry after its handle and owner: its name, its sizes, its text style (the
// handle of that STYLE entry) and its arrows (the block records of the arrow blocks by shape).
void DimStylePairs(std::string& out, const DimStyles::Entry& entry, uint64_t text_style,
                   const std::array<uint64_t, kArrowShapes + 1>& arrow_blocks);

// The header variables of the current dimension style at the sheet's scale, which new dimensions on
// the sheet take and readers that know one style per drawing draw every dimension in.
void DimensionVariables(std::string& out, const DimStyles::Entry& current);

}  // namespace tavlo::drawing
