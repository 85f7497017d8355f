// The usage report "B" + BaseName + ".csv": each layer's dominant colour, linetype and width beside
// the standard values they were approximated by, and how each text font is used.
#include "output/usage_report.h"

#include <string_view>

#include "output/output_text.h"
#include "textio/print_writer.h"

namespace tavlo {

namespace {

using output::DominantCode;
using output::OneLine;
using output::Slot;

constexpr std::u16string_view kNumberLike = u"+-01234567890.";

bool StartsLikeFormula(SjisView text) {
  if (text.empty()) return false;
  SjisChar first = text.front();
  return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t';
}

// Every cell of text that comes from the drawing or its file name goes out through here, so that the
// report opens in a spreadsheet as the rows it means. A line end would start a new row, so it becomes
// a blank. A spreadsheet takes a text that begins like a formula for one, and a layer name of digits
// and signs for a number or a date ("1-2", "+3."); the apostrophe keeps either as text, a single one
// when a name is both. A comma or a double quote would shift or break the columns, so such a cell is
// quoted, its double quotes doubled; the apostrophe stays inside the quotes, where a spreadsheet still
// sees it first.
SjisText Cell(SjisView text, bool number_like_is_text = false) {
  SjisText cell = OneLine(text);
  bool number_like = number_like_is_text && cell.find_first_not_of(kNumberLike) == SjisText::npos;
  if (number_like || StartsLikeFormula(cell)) cell.insert(cell.begin(), u'\'');
  if (cell.find_first_of(u",\"") == SjisText::npos) return cell;
  SjisText quoted = u"\"";
  for (SjisChar c : cell) {
    if (c == u'"') quoted += u'"';
    quoted += c;
  }
  quoted += u'"';
  return quoted;
}

// Layer names that read as numbers keep their apostrophe too, the empty name included.
SjisText LayerLabel(SjisView name) { return Cell(name, true); }

// Linetype codes from 17 name the drawing's own linetypes; the standard names are the system's.
SjisText LinetypeLabel(const ReferenceTables& tables, int16_t code) {
  const SjisText& name = Slot(tables.LinetypeNames, code);
  return code >= 17 ? Cell(name) : name;
}

SjisText Comma() { return Ascii(","); }

class ReportWriter {
 public:
  explicit ReportWriter(const Conversion& conv)
      : conv_(conv),
        tables_(conv.tables),
        defs_(conv.defs),
        out_(conv.OutputPath(".csv"), PrintWriter::Mode::kReplacing) {}

  void Write() {
    // The title is one cell, and it begins with the drawing's name.
    SjisText title = conv_.BaseNameText();
    title += Ascii("sfc");
    title += FromUtf8("について色・線種・線幅レポート");
    Line(Cell(title));
    Line({});
    WriteColours();
    Line({});
    WriteLinetypes();
    Line({});
    WriteWidths();
    Line({});
    WriteFonts();
    out_.Commit();
  }

 private:
  void Line(const SjisText& text) { out_.PrintItems({Text(text, Sep::kEndOfLine)}); }
  void Heading(std::string_view utf8) { Line(FromUtf8(utf8)); }
  int LayerCount() const { return defs_.LayerCount; }
  SjisText Label(int layer) const { return LayerLabel(Slot(defs_.LayerNames, layer)); }

  void WriteColours() {
    Heading("色");
    Heading(",sfc入力,,近似標準色,,dxf出力(AUTO色)");
    Heading("レイヤ名,コード,名称,コード,名称,コード,名称");
    for (int n = 1; n <= LayerCount(); ++n) {
      int16_t c = DominantCode(conv_.usage.DominantColour, n);
      int16_t s = Slot(tables_.ColourToStandard, c);
      int16_t d = Slot(tables_.StandardToDxfColour, s);
      SjisText dxf_name = d > 9 ? Ascii("(RGB)") : Slot(tables_.DxfColourNames, d);
      out_.PrintItems({Text(Label(n)), Text(Comma()), Int(c), Text(Comma())});
      if (c < 17) {
        out_.PrintItems({Text(Slot(tables_.StandardColourNames, c)), Text(Ascii(",,,"))});
      } else {
        out_.PrintItems({Text(Slot(defs_.UserColourTexts, c - 16)), Text(Comma()), Int(s), Text(Comma()),
                         Text(Slot(tables_.StandardColourNames, s)), Text(Comma())});
      }
      out_.PrintItems({Int(d), Text(Comma()), Text(dxf_name, Sep::kEndOfLine)});
    }
  }

  void WriteLinetypes() {
    Heading("線種（実線は省略）");
    Heading(",sfc入力,,dxf出力(＝近似標準線種)");
    Heading("レイヤ名,コード,名称,コード,名称");
    for (int n = 1; n <= LayerCount(); ++n) {
      int16_t t = DominantCode(conv_.usage.DominantLinetype, n);
      if (t == 1) continue;
      out_.PrintItems(
          {Text(Label(n)), Text(Comma()), Int(t), Text(Comma()), Text(LinetypeLabel(tables_, t))});
      if (t >= 17) {
        int16_t u = Slot(tables_.LinetypeToStandard, t);
        out_.PrintItems({Text(Comma()), Int(u), Text(Comma()), Text(LinetypeLabel(tables_, u))});
      }
      out_.EndLine();
    }
  }

  void WriteWidths() {
    Heading("線幅（ＤＸＦでは受渡し出来ません）");
    Heading(",sfc入力,,近似標準線幅");
    Heading("レイヤ名,コード,値,コード,値");
    for (int n = 1; n <= LayerCount(); ++n) {
      int16_t w = DominantCode(conv_.usage.DominantWidth, n);
      out_.PrintItems(
          {Text(Label(n)), Text(Comma()), Int(w), Text(Comma()), Fix(Slot(tables_.WidthValues, w))});
      if (w >= 11) {
        int16_t v = Slot(tables_.WidthToStandard, w);
        out_.PrintItems({Text(Comma()), Int(v), Text(Comma()), Fix(Slot(tables_.WidthValues, v))});
      }
      out_.EndLine();
    }
  }

  void WriteFonts() {
    Heading("字体,利用形式（縦横）");
    for (int f = 1; f <= defs_.TextFontCount; ++f) {
      const auto& usage = Slot(conv_.geometry.TextFontUsage, f);
      std::string_view word = usage[0] > 0 ? (usage[1] > 0 ? "横書＋縦書" : "横書のみ")
                                           : (usage[1] > 0 ? "縦書のみ" : "利用なし");
      out_.PrintItems(
          {Text(Cell(Slot(defs_.TextFontNames, f))), Text(Comma()), Text(FromUtf8(word), Sep::kEndOfLine)});
    }
  }

  const Conversion& conv_;
  const ReferenceTables& tables_;
  const DefinitionTables& defs_;
  PrintWriter out_;
};

}  // namespace

void WriteUsageReport(const Conversion& conv) { ReportWriter(conv).Write(); }

}  // namespace tavlo
