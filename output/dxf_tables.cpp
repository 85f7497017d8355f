// The tables both DXF files carry: the fifteen standard linetypes with the kinds their lengths are
// written as, the layers in their dominant colour and linetype, the text styles in use.
#include "output/dxf_tables.h"

#include <array>

#include "output/output_text.h"
#include "textio/numbers.h"

namespace tavlo::dxf_tables {

namespace {

using output::Slot;

// A pattern length and the kind it goes out as. The kinds are part of the file format: some lengths
// are text items ("6.0", no spaces), the others Print-style doubles (" 7.5 "), and entry 1's total is
// the integer 0.
struct Length {
  enum class Kind { kInteger, kDouble, kText };
  Kind kind = Kind::kDouble;
  double number = 0;
  std::string_view text;
};

// A text length keeps 0 in `number`, so code that needs its value has to parse `text`, as
// LinetypePattern does.
constexpr Length D(double number) { return {Length::Kind::kDouble, number, {}}; }
constexpr Length T(std::string_view text) { return {Length::Kind::kText, 0, text}; }
constexpr Length I(double number) { return {Length::Kind::kInteger, number, {}}; }

struct LinetypeEntry {
  int16_t flag = 0;
  Length total;
  int16_t count = 0;  // pattern elements, one 49 pair each
  std::array<Length, 10> elements{};
};

// Entry k is standard linetype k; slot 0 is unused.
constexpr std::array<LinetypeEntry, 16> kLinetypes = {{
    {},
    {64, I(0), 0, {}},
    {0, D(7.5), 2, {T("6.0"), D(-1.5)}},
    {0, T("12.0"), 2, {T("6.0"), T("-6.0")}},
    {0, D(15.25), 4, {T("12.0"), D(-1.5), D(0.25), D(-1.5)}},
    {0, T("17.0"), 6, {T("12.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
    {0, T("18.75"), 8, {T("12.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
    {0, D(1.75), 2, {D(0.25), D(-1.5)}},
    {64, D(18.5), 4, {T("12.0"), D(-1.5), D(3.5), D(-1.5)}},
    {64, D(23.5), 6, {T("12.0"), D(-1.5), D(3.5), D(-1.5), D(3.5), D(-1.5)}},
    {0, D(9.25), 4, {T("6.0"), D(-1.5), D(0.25), D(-1.5)}},
    {64, D(16.75), 6, {T("6.0"), D(-1.5), T("6.0"), D(-1.5), D(0.25), D(-1.5)}},
    {64, T("11.0"), 6, {T("6.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
    {0, D(18.5), 8, {T("6.0"), D(-1.5), T("6.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
    {0, D(12.75), 8, {T("6.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
    {0,
     D(20.25),
     10,
     {T("6.0"), D(-1.5), T("6.0"), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5), D(0.25), D(-1.5)}},
}};

// Turns the stored kind into the matching sink call, so the table above decides how a length is
// written. The integer branch drops any fraction; the one integer entry is 0.
void LengthPair(TableSink& sink, int16_t code, const Length& length) {
  switch (length.kind) {
    case Length::Kind::kInteger:
      sink.Int(code, static_cast<int16_t>(length.number));
      break;
    case Length::Kind::kDouble:
      sink.Double(code, length.number);
      break;
    case Length::Kind::kText:
      sink.Ascii(code, length.text);
      break;
  }
}

}  // namespace

// Writes the pairs of an entry in a fixed order. The element count (73) and the number of 49 pairs
// both come from `entry.count`, so they agree. Linetype 2 gives 73 = 2, 40 = 7.5, then 49 = "6.0"
// and 49 = -1.5.
void WriteLinetypeEntries(TableSink& sink, const ReferenceTables& tables) {
  for (int k = 1; k <= 15; ++k) {
    const LinetypeEntry& entry = kLinetypes[static_cast<size_t>(k)];
    sink.Ascii(0, "LTYPE");
    sink.Text(2, tables.LinetypeNames[static_cast<size_t>(k)]);
    sink.Int(70, entry.flag);
    sink.Text(3, tables.LinetypeEnglishNames[static_cast<size_t>(k)]);
    sink.Int(72, 65);
    sink.Int(73, entry.count);
    LengthPair(sink, 40, entry.total);
    for (int e = 0; e < entry.count; ++e) LengthPair(sink, 49, entry.elements[static_cast<size_t>(e)]);
  }
}

// Returns an empty pattern for a number outside 1..15 and also for linetype 1, which has no
// elements, so a caller can't tell the two apart.
std::vector<double> LinetypePattern(int linetype) {
  std::vector<double> pattern;
  if (linetype < 1 || linetype > 15) return pattern;
  const LinetypeEntry& entry = kLinetypes[static_cast<size_t>(linetype)];
  for (int e = 0; e < entry.count; ++e) {
    const Length& length = entry.elements[static_cast<size_t>(e)];
    // Text lengths hold 0 in `number`, so they are parsed here; linetype 3 becomes {6, -6}.
    pattern.push_back(length.kind == Length::Kind::kText ? ValNumber(length.text) : length.number);
  }
  return pattern;
}

// Two lookups: the layer's colour code to its standard colour, then that one to a DXF number. The
// second is skipped when the mode asks for the standard number.
int16_t LayerColour(const OutputView& view, const OutputView::Layer& layer) {
  const int16_t standard = Slot(view.tables.ColourToStandard, layer.colour);
  return view.colour_number_mode != 0 ? standard : Slot(view.tables.StandardToDxfColour, standard);
}

int16_t LayerLinetype(const OutputView& view, const OutputView::Layer& layer) {
  return Slot(view.tables.LinetypeToStandard, layer.linetype);
}

// The linetype name comes from the same list WriteLinetypeEntries writes, so a layer with standard
// linetype 1..15 refers to an entry by exactly its name.
void WriteLayerEntries(TableSink& sink, const OutputView& view) {
  for (const OutputView::Layer& layer : view.layers) {
    sink.Ascii(0, "LAYER");
    sink.Text(2, layer.dxf_name);
    sink.Int(70, 0);
    sink.Int(62, LayerColour(view, layer));
    sink.Text(6, Slot(view.tables.LinetypeNames, LayerLinetype(view, layer)));
  }
}

// Fonts are numbered from 1 here while `view.fonts` starts at 0: `used` gets the number from 1 and
// has to subtract 1 to reach the font. A font used in neither direction gets no entry.
void WriteStyleEntries(TableSink& sink, const OutputView& view,
                       const std::function<bool(int font, int direction)>& used) {
  for (size_t k = 0; k < view.fonts.size(); ++k) {
    const int font = static_cast<int>(k + 1);
    for (int direction = 0; direction <= 1; ++direction) {
      if (!used(font, direction)) continue;
      // The name is the direction word and the font number, so font 2 gives YOKO2 and TATE2. Text
      // that refers to a style has to build the same name.
      SjisText name = tavlo::Ascii(direction == 0 ? "YOKO" : "TATE");
      name += tavlo::Ascii(FormatNumber(static_cast<double>(font), NumberPattern::kDigits));
      sink.Ascii(0, "STYLE");
      sink.Text(2, name);
      // In a DXF text style, 4 in group 70 marks vertical text.
      sink.Int(70, direction == 0 ? 0 : 4);
      sink.Int(40, 100);
      sink.Int(41, 1);
      sink.Int(42, 100);
      sink.Int(50, 0);
      sink.Int(71, 0);
      sink.Text(3, view.fonts[k].name);
      sink.Text(4, SjisText());
    }
  }
}

}  // namespace tavlo::dxf_tables
