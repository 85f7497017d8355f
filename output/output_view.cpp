// The outputs' read-only input, taken from the finished conversion.
#include "output/output_view.h"

#include <utility>
#include <vector>

#include "output/dxf_names.h"
#include "output/output_text.h"

namespace tavlo {

namespace {

using output::Slot;

// A layer the weighing never reached has no records, so code 1.
int16_t DominantCode(const std::vector<int16_t>& codes, int layer) {
  if (layer < 0 || static_cast<size_t>(layer) >= codes.size()) return 1;
  return codes[static_cast<size_t>(layer)];
}

}  // namespace

OutputView OutputViewOf(const Conversion& conv) {
  const DefinitionTables& defs = conv.defs;
  OutputView view{.drawing_name = conv.BaseNameText(),
                  .tables = conv.tables,
                  .sheet_width = defs.SheetWidth,
                  .sheet_height = defs.SheetHeight,
                  .colour_number_mode = conv.options.ColourNumberMode,
                  .report_encoding = conv.options.report_encoding};
  std::vector<SjisText> names;
  for (int n = 1; n <= defs.LayerCount; ++n) names.push_back(Slot(defs.LayerNames, n));
  std::vector<SjisText> dxf_names = DxfTableNames(names);
  for (int n = 1; n <= defs.LayerCount; ++n) {
    size_t k = static_cast<size_t>(n - 1);
    view.layers.push_back({.name = std::move(names[k]),
                           .dxf_name = std::move(dxf_names[k]),
                           .colour = DominantCode(conv.usage.DominantColour, n),
                           .linetype = DominantCode(conv.usage.DominantLinetype, n),
                           .width = DominantCode(conv.usage.DominantWidth, n)});
  }
  for (int f = 1; f <= defs.TextFontCount; ++f) {
    view.fonts.push_back(
        {.name = Slot(defs.TextFontNames, f), .usage = Slot(conv.geometry.TextFontUsage, f)});
  }
  for (int k = 0; k <= defs.UserColourCount; ++k)
    view.user_colour_texts.push_back(Slot(defs.UserColourTexts, k));
  return view;
}

}  // namespace tavlo
