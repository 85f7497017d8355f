// The outputs' read-only input, taken from the finished conversion.
#include "output/output_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "output/dxf_names.h"
#include "output/dxf_tables.h"
#include "output/output_text.h"
#include "textio/numbers.h"

namespace tavlo {

namespace {

using output::Slot;

// The standard colours by code, as the drawing exchange standard defines them.
constexpr OutputView::Rgb kStandardColours[17] = {
    {128, 128, 128}, {0, 0, 0},     {255, 0, 0},     {0, 255, 0},     {0, 0, 255},     {255, 255, 0},
    {255, 0, 255},   {0, 255, 255}, {255, 255, 255}, {192, 0, 128},   {192, 128, 64},  {255, 128, 0},
    {128, 192, 128}, {0, 128, 255}, {128, 64, 255},  {192, 192, 192}, {128, 128, 128},
};

// One part of a colour, brought into 0 to 255. The test is written as "not above zero" so that a
// NaN also gives 0, and the upper limit is applied before the cast, which could not hold a larger
// value. A fraction rounds to the nearest: 127.5 gives 128.
uint8_t Component(SjisView text) {
  const double value = ValNumber(text);
  if (!(value > 0)) return 0;
  return value >= 255 ? 255 : static_cast<uint8_t>(std::lround(value));
}

// A user colour from the text the report shows for it, "RGB:160;96;32": the swatch is the colour the
// report names.
OutputView::Rgb UserColour(SjisView text) {
  // Black unless the colon and both semicolons are found; a text without them leaves all three
  // parts at 0.
  OutputView::Rgb rgb;
  const size_t colon = text.find(u':');
  if (colon == SjisView::npos) return rgb;
  const size_t first = text.find(u';', colon + 1);
  // Without a first semicolon the second search is skipped, since npos + 1 wraps to 0 and would
  // search from the start of the text.
  const size_t second = first == SjisView::npos ? first : text.find(u';', first + 1);
  if (second == SjisView::npos) return rgb;
  // In "RGB:160;96;32" the separators stand at 3, 7 and 10, so the parts are 3 characters from 4,
  // 2 from 8, and the rest from 11.
  rgb.red = Component(text.substr(colon + 1, first - colon - 1));
  rgb.green = Component(text.substr(first + 1, second - first - 1));
  rgb.blue = Component(text.substr(second + 1));
  return rgb;
}

// Layer 0 is a valid row here, and a layer outside a table gets empty rows.
OutputView::Weights WeightsOf(const UsageState& usage, int layer) {
  return {Slot(usage.ColourWeights, layer), Slot(usage.LinetypeWeights, layer),
          Slot(usage.WidthWeights, layer)};
}

OutputView::Counts CountsOf(const UsageState& usage, int layer) {
  return {Slot(usage.ColourCounts, layer), Slot(usage.LinetypeCounts, layer), Slot(usage.WidthCounts, layer)};
}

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
  // The DXF names are made from the whole list at once, and before the loop below moves the names
  // out of it.
  std::vector<SjisText> names;
  for (int n = 1; n <= defs.LayerCount; ++n) names.push_back(Slot(defs.LayerNames, n));
  std::vector<SjisText> dxf_names = DxfTableNames(names);
  for (int n = 1; n <= defs.LayerCount; ++n) {
    size_t k = static_cast<size_t>(n - 1);
    view.layers.push_back({.name = std::move(names[k]),
                           .dxf_name = std::move(dxf_names[k]),
                           .colour = DominantCode(conv.usage.DominantColour, n),
                           .linetype = DominantCode(conv.usage.DominantLinetype, n),
                           .width = DominantCode(conv.usage.DominantWidth, n),
                           .hidden = Slot(defs.LayerShown, n) == 0,
                           .weights = WeightsOf(conv.usage, n),
                           .counts = CountsOf(conv.usage, n)});
  }
  // Row 0 is kept apart because the layers list starts with layer code 1 at index 0.
  view.layer_zero_weights = WeightsOf(conv.usage, 0);
  view.layer_zero_counts = CountsOf(conv.usage, 0);
  // A negative count is taken as none, so the sheet's own cycle remains: 3 gives 4, and -1 gives
  // 1.
  view.cycles = static_cast<int16_t>(std::max<int16_t>(defs.PartialFigureCount, 0) + 1);
  for (int f = 1; f <= defs.TextFontCount; ++f) {
    view.fonts.push_back(
        {.name = Slot(defs.TextFontNames, f), .usage = Slot(conv.geometry.TextFontUsage, f)});
  }
  // Slot 0 is copied too, so that an index here equals the slot number.
  for (int k = 0; k <= defs.UserColourCount; ++k)
    view.user_colour_texts.push_back(Slot(defs.UserColourTexts, k));
  // The 17 standard colours must go in first: they fill codes 0 to 16, and user colour k then
  // lands at its code, 16 + k.
  view.colour_rgb.assign(std::begin(kStandardColours), std::end(kStandardColours));
  for (int k = 1; k <= defs.UserColourCount; ++k)
    view.colour_rgb.push_back(UserColour(Slot(defs.UserColourTexts, k)));
  // Codes 0 and 16 stay empty, and the first user linetype is appended at 17.
  view.linetype_patterns.resize(17);
  for (int k = 1; k <= 15; ++k) {
    // Only lengths are kept, without sign; dash or gap follows from the position.
    for (double length : dxf_tables::LinetypePattern(k))
      view.linetype_patterns[static_cast<size_t>(k)].push_back(std::fabs(length));
  }
  for (int k = 1; k <= defs.UserLinetypeCount; ++k) {
    // A copy, as the definitions stay unchanged. An empty pattern is still appended, or the later
    // codes would shift.
    std::vector<double> pattern = Slot(defs.UserLinetypePitches, k);
    for (double& length : pattern) length = std::fabs(length);
    view.linetype_patterns.push_back(std::move(pattern));
  }
  return view;
}

}  // namespace tavlo
