// The usage report "B" + BaseName + ".csv": each layer's dominant colour, linetype and width beside
// the standard values they were approximated by, and how each text font is used.
#include "output/usage_report.h"

#include <string_view>

#include "output/output_text.h"
#include "textio/print_writer.h"

namespace tavlo {

namespace {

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
  ReportWriter(const OutputView& view, PrintWriter& out) : view_(view), tables_(view.tables), out_(out) {
    out_.SetEncoding(view.report_encoding);
  }

  void Write() {
    // The title is one cell, and it begins with the drawing's name.
    SjisText title = view_.drawing_name;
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
  }

 private:
  void Line(const SjisText& text) { out_.PrintItems({Text(text, Sep::kEndOfLine)}); }
  void Heading(std::string_view utf8) { Line(FromUtf8(utf8)); }

  void WriteColours() {
    Heading("色");
    Heading(",sfc入力,,近似標準色,,dxf出力(AUTO色)");
    Heading("レイヤ名,コード,名称,コード,名称,コード,名称");
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t c = layer.colour;
      int16_t s = Slot(tables_.ColourToStandard, c);
      int16_t d = Slot(tables_.StandardToDxfColour, s);
      SjisText dxf_name = d > 9 ? Ascii("(RGB)") : Slot(tables_.DxfColourNames, d);
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(c), Text(Comma())});
      if (c < 17) {
        out_.PrintItems({Text(Slot(tables_.StandardColourNames, c)), Text(Ascii(",,,"))});
      } else {
        out_.PrintItems({Text(Slot(view_.user_colour_texts, c - 16)), Text(Comma()), Int(s), Text(Comma()),
                         Text(Slot(tables_.StandardColourNames, s)), Text(Comma())});
      }
      out_.PrintItems({Int(d), Text(Comma()), Text(dxf_name, Sep::kEndOfLine)});
    }
  }

  void WriteLinetypes() {
    Heading("線種（実線は省略）");
    Heading(",sfc入力,,dxf出力(＝近似標準線種)");
    Heading("レイヤ名,コード,名称,コード,名称");
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t t = layer.linetype;
      if (t == 1) continue;
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(t), Text(Comma()),
                       Text(LinetypeLabel(tables_, t))});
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
    for (const OutputView::Layer& layer : view_.layers) {
      int16_t w = layer.width;
      out_.PrintItems({Text(LayerLabel(layer.name)), Text(Comma()), Int(w), Text(Comma()),
                       Fix(Slot(tables_.WidthValues, w))});
      if (w >= 11) {
        int16_t v = Slot(tables_.WidthToStandard, w);
        out_.PrintItems({Text(Comma()), Int(v), Text(Comma()), Fix(Slot(tables_.WidthValues, v))});
      }
      out_.EndLine();
    }
  }

  void WriteFonts() {
    Heading("字体,利用形式（縦横）");
    for (const OutputView::Font& font : view_.fonts) {
      out_.PrintItems({Text(Cell(font.name)), Text(Comma()),
                       Text(FromUtf8(output::FontUseWord(font.usage)), Sep::kEndOfLine)});
    }
  }

  const OutputView& view_;
  const ReferenceTables& tables_;
  PrintWriter& out_;
};

}  // namespace

void WriteUsageReport(const OutputView& view, PrintWriter& out) { ReportWriter(view, out).Write(); }

}  // namespace tavlo
