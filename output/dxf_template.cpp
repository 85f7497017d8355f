// The layer template "B" + BaseName + ".dxf": header, the fifteen standard linetypes, one layer per
// drawing layer in its dominant colour and linetype, one text style per font and direction in use.
#include "output/dxf_template.h"

#include "output/dxf_strings.h"
#include "output/dxf_tables.h"
#include "textio/numbers.h"
#include "textio/print_writer.h"

namespace tavlo {

namespace {

// Every line of the file is one item: a group code line, then its value line.
class DxfWriter : public dxf_tables::TableSink {
 public:
  explicit DxfWriter(PrintWriter& out) : out_(out) {}

  void Text(int16_t code, const SjisText& text) override {
    out_.PrintItems({Code(code), tavlo::Text(dxf::IsPlainValue(text) ? text : dxf::Value(text), kEol)});
  }
  void Int(int16_t code, int16_t value) override { out_.PrintItems({Code(code), tavlo::Int(value, kEol)}); }
  // A limit whose own rendering would read back as infinity (a sheet at the edge of the range) is
  // written as the greatest value that reads back.
  void Double(int16_t code, double value) override {
    out_.PrintItems({Code(code), Dbl(WithinReadable(value), kEol)});
  }

 private:
  static constexpr Sep kEol = Sep::kEndOfLine;
  static PrintItem Code(int16_t code) { return tavlo::Int(code, kEol); }
  PrintWriter& out_;
};

void WriteHeader(DxfWriter& dxf, const OutputView& view) {
  dxf.Ascii(0, "SECTION");
  dxf.Ascii(2, "HEADER");
  // Version and code page come first, in this order: without them readers guess the encoding of the
  // names and garble every Japanese one, and one reader forgets the code page when the version
  // follows it.
  dxf.Ascii(9, "$ACADVER");
  dxf.Ascii(1, "AC1009");
  dxf.Ascii(9, "$DWGCODEPAGE");
  dxf.Ascii(3, "ANSI_932");
  dxf.Ascii(9, "$EXTMIN");
  dxf.Int(10, 0);
  dxf.Int(20, 0);
  dxf.Ascii(9, "$EXTMAX");
  dxf.Double(10, view.sheet_width);
  dxf.Double(20, view.sheet_height);
  dxf.Ascii(9, "$LIMMIN");
  dxf.Int(10, 0);
  dxf.Int(20, 0);
  dxf.Ascii(9, "$LIMMAX");
  dxf.Double(10, view.sheet_width);
  dxf.Double(20, view.sheet_height);
  dxf.Ascii(9, "$LTSCALE");
  dxf.Double(40, 5);
  dxf.Ascii(0, "ENDSEC");
}

void WriteLinetypes(DxfWriter& dxf, const ReferenceTables& tables) {
  dxf.Ascii(0, "SECTION");
  dxf.Ascii(2, "TABLES");
  dxf.Ascii(0, "TABLE");
  dxf.Ascii(2, "LTYPE");
  dxf.Int(70, 15);
  dxf_tables::WriteLinetypeEntries(dxf, tables);
  dxf.Ascii(0, "ENDTAB");
}

void WriteLayers(DxfWriter& dxf, const OutputView& view) {
  dxf.Ascii(0, "TABLE");
  dxf.Ascii(2, "LAYER");
  dxf.Int(70, static_cast<int16_t>(view.layers.size()));
  dxf_tables::WriteLayerEntries(dxf, view);
  dxf.Ascii(0, "ENDTAB");
}

void WriteStyles(DxfWriter& dxf, const OutputView& view) {
  dxf.Ascii(0, "TABLE");
  dxf.Ascii(2, "STYLE");
  // Twice the fonts, also when a direction a font is not used in gets no entry.
  dxf.Int(70, static_cast<int16_t>(2 * view.fonts.size()));
  dxf_tables::WriteStyleEntries(dxf, view, [&view](int font, int direction) {
    return view.fonts[static_cast<size_t>(font - 1)].usage[static_cast<size_t>(direction)] != 0;
  });
  dxf.Ascii(0, "ENDTAB");
}

}  // namespace

void WriteLayerTemplate(const OutputView& view, PrintWriter& out) {
  DxfWriter dxf(out);
  WriteHeader(dxf, view);
  WriteLinetypes(dxf, view.tables);
  WriteLayers(dxf, view);
  WriteStyles(dxf, view);
  dxf.Ascii(0, "ENDSEC");
  dxf.Ascii(0, "SECTION");
  dxf.Ascii(2, "ENTITIES");
  dxf.Ascii(0, "ENDSEC");
  dxf.Ascii(0, "EOF");
}

}  // namespace tavlo
