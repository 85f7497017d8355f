// The layer template "B" + BaseName + ".dxf": header, the fifteen standard linetypes, one layer per
// drawing layer in its dominant colour and linetype, one text style per font and direction in use.
#include "output/dxf_template.h"

#include <array>
#include <string_view>

#include "output/output_text.h"
#include "textio/print_writer.h"

namespace tavlo {

namespace {

using output::OneLine;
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

// Every line of the file is one item: a group code line, then its value line.
class DxfWriter {
 public:
  explicit DxfWriter(PrintWriter& out) : out_(out) {}

  void Pair(int16_t code, const SjisText& text) { out_.PrintItems({Int(code, kEol), Text(text, kEol)}); }
  void Pair(int16_t code, std::string_view ascii) { Pair(code, Ascii(ascii)); }
  void IntPair(int16_t code, int16_t value) { out_.PrintItems({Int(code, kEol), Int(value, kEol)}); }
  void DoublePair(int16_t code, double value) { out_.PrintItems({Int(code, kEol), Dbl(value, kEol)}); }

  void LengthPair(int16_t code, const Length& length) {
    switch (length.kind) {
      case Length::Kind::kInteger:
        IntPair(code, static_cast<int16_t>(length.number));
        break;
      case Length::Kind::kDouble:
        DoublePair(code, length.number);
        break;
      case Length::Kind::kText:
        Pair(code, length.text);
        break;
    }
  }

 private:
  static constexpr Sep kEol = Sep::kEndOfLine;
  PrintWriter& out_;
};

void WriteHeader(DxfWriter& dxf, const OutputView& view) {
  dxf.Pair(0, "SECTION");
  dxf.Pair(2, "HEADER");
  // Version and code page come first, in this order: without them readers guess the encoding of the
  // names and garble every Japanese one, and one reader forgets the code page when the version
  // follows it.
  dxf.Pair(9, "$ACADVER");
  dxf.Pair(1, "AC1009");
  dxf.Pair(9, "$DWGCODEPAGE");
  dxf.Pair(3, "ANSI_932");
  dxf.Pair(9, "$EXTMIN");
  dxf.IntPair(10, 0);
  dxf.IntPair(20, 0);
  dxf.Pair(9, "$EXTMAX");
  dxf.DoublePair(10, view.sheet_width);
  dxf.DoublePair(20, view.sheet_height);
  dxf.Pair(9, "$LIMMIN");
  dxf.IntPair(10, 0);
  dxf.IntPair(20, 0);
  dxf.Pair(9, "$LIMMAX");
  dxf.DoublePair(10, view.sheet_width);
  dxf.DoublePair(20, view.sheet_height);
  dxf.Pair(9, "$LTSCALE");
  dxf.DoublePair(40, 5);
  dxf.Pair(0, "ENDSEC");
}

void WriteLinetypes(DxfWriter& dxf, const ReferenceTables& tables) {
  dxf.Pair(0, "SECTION");
  dxf.Pair(2, "TABLES");
  dxf.Pair(0, "TABLE");
  dxf.Pair(2, "LTYPE");
  dxf.IntPair(70, 15);
  for (int k = 1; k <= 15; ++k) {
    const LinetypeEntry& entry = kLinetypes[static_cast<size_t>(k)];
    dxf.Pair(0, "LTYPE");
    dxf.Pair(2, tables.LinetypeNames[static_cast<size_t>(k)]);
    dxf.IntPair(70, entry.flag);
    dxf.Pair(3, tables.LinetypeEnglishNames[static_cast<size_t>(k)]);
    dxf.IntPair(72, 65);
    dxf.IntPair(73, entry.count);
    dxf.LengthPair(40, entry.total);
    for (int e = 0; e < entry.count; ++e) dxf.LengthPair(49, entry.elements[static_cast<size_t>(e)]);
  }
  dxf.Pair(0, "ENDTAB");
}

void WriteLayers(DxfWriter& dxf, const OutputView& view) {
  const ReferenceTables& tables = view.tables;
  dxf.Pair(0, "TABLE");
  dxf.Pair(2, "LAYER");
  dxf.IntPair(70, static_cast<int16_t>(view.layers.size()));
  for (const OutputView::Layer& layer : view.layers) {
    int16_t standard = Slot(tables.ColourToStandard, layer.colour);
    int16_t colour = view.colour_number_mode != 0 ? standard : Slot(tables.StandardToDxfColour, standard);
    int16_t linetype = Slot(tables.LinetypeToStandard, layer.linetype);
    dxf.Pair(0, "LAYER");
    dxf.Pair(2, layer.dxf_name);
    dxf.IntPair(70, 0);
    dxf.IntPair(62, colour);
    dxf.Pair(6, Slot(tables.LinetypeNames, linetype));
  }
  dxf.Pair(0, "ENDTAB");
}

void WriteStyles(DxfWriter& dxf, const OutputView& view) {
  dxf.Pair(0, "TABLE");
  dxf.Pair(2, "STYLE");
  // Twice the fonts, also when a direction a font is not used in gets no entry.
  dxf.IntPair(70, static_cast<int16_t>(2 * view.fonts.size()));
  for (size_t k = 0; k < view.fonts.size(); ++k) {
    const OutputView::Font& font = view.fonts[k];
    for (int direction = 0; direction <= 1; ++direction) {
      if (font.usage[static_cast<size_t>(direction)] == 0) continue;
      SjisText name = Ascii(direction == 0 ? "YOKO" : "TATE");
      name += Ascii(FormatNumber(static_cast<double>(k + 1), NumberPattern::kDigits));
      dxf.Pair(0, "STYLE");
      dxf.Pair(2, name);
      dxf.IntPair(70, direction == 0 ? 0 : 4);
      dxf.IntPair(40, 100);
      dxf.IntPair(41, 1);
      dxf.IntPair(42, 100);
      dxf.IntPair(50, 0);
      dxf.IntPair(71, 0);
      dxf.Pair(3, OneLine(font.name));
      dxf.Pair(4, SjisText());
    }
  }
  dxf.Pair(0, "ENDTAB");
}

}  // namespace

void WriteLayerTemplate(const OutputView& view, PrintWriter& out) {
  DxfWriter dxf(out);
  WriteHeader(dxf, view);
  WriteLinetypes(dxf, view.tables);
  WriteLayers(dxf, view);
  WriteStyles(dxf, view);
  dxf.Pair(0, "ENDSEC");
  dxf.Pair(0, "SECTION");
  dxf.Pair(2, "ENTITIES");
  dxf.Pair(0, "ENDSEC");
  dxf.Pair(0, "EOF");
}

}  // namespace tavlo
