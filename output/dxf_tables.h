// The tables the layer template and the drawing's DXF share: the fifteen standard linetypes, the
// drawing's layers in their dominant colour and linetype, and one text style per font and direction
// in use. Each file's writer takes the same pairs and adds what its version of DXF needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "output/output_view.h"

namespace tavlo::dxf_tables {

// Where the pairs of table entries go. An entry begins with its pair of group code 0.
class TableSink {
 public:
  virtual ~TableSink() = default;
  // A string value, which the sink writes by the rule of dxf_strings.h.
  virtual void Text(int16_t code, const SjisText& value) = 0;
  virtual void Int(int16_t code, int16_t value) = 0;
  virtual void Double(int16_t code, double value) = 0;
  void Ascii(int16_t code, std::string_view value) { Text(code, tavlo::Ascii(value)); }
};

// The fifteen standard linetypes, one entry each, without the table's own pairs.
void WriteLinetypeEntries(TableSink& sink, const ReferenceTables& tables);
// The pattern of standard linetype 1..15: dashes positive, gaps negative, in millimetres.
std::vector<double> LinetypePattern(int linetype);

// A layer's colour in both files: its dominant colour's standard colour, as a DXF colour number or,
// with ColourNumberMode, as the standard colour number itself.
int16_t LayerColour(const OutputView& view, const OutputView::Layer& layer);
// The standard linetype of a layer's dominant linetype (0 when it has none).
int16_t LayerLinetype(const OutputView& view, const OutputView::Layer& layer);
// One entry per layer, in code order.
void WriteLayerEntries(TableSink& sink, const OutputView& view);

// One entry per text font (1, 2, ...) and direction (0 horizontal, 1 vertical) that `used` holds, the
// horizontal one first.
void WriteStyleEntries(TableSink& sink, const OutputView& view,
                       const std::function<bool(int font, int direction)>& used);

}  // namespace tavlo::dxf_tables
