// The picture as SVG, for a page read without its script: one level of the picture, one group per
// layer (id "L" + code) that the layer's check box shows or hides, and the boxes (id "LB").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "output/drawing_picture_levels.h"

namespace tavlo {

struct StaticPicture {
  std::string svg;
  int64_t left_out = 0;  // elements and placements too small for it
  double smallest = 0;   // in cells of its level: what is smaller is left out
};

// The SVG of the level within `limit` bytes, leaving out its smallest elements where it must; nothing
// when even its largest do not fit. `label` names the picture for those who cannot see it.
std::optional<StaticPicture> PictureSvg(const PictureLevels& levels, int level, const PictureFrame& frame,
                                        std::string_view label, uint64_t limit);

}  // namespace tavlo
