// The HTML report: the layer table with the weight behind every dominant colour, linetype and width,
// the picture with its layer check boxes and views (pure CSS), and the fonts.
#include "output/html_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "output/html_text.h"
#include "output/output_text.h"
#include "textio/numbers.h"

namespace tavlo {

namespace {

using output::Html;
using output::Slot;

// Replaces each FONTS in kStyle. The double quotes are fine inside the style element but would end
// a style attribute written with the same quotes.
constexpr std::string_view kFonts =
    "\"IPAexGothic\",\"IPAPGothic\",\"IPAGothic\",\"Noto Sans CJK JP\",\"Noto Sans JP\",sans-serif";
// The picture's background, and what the view of the differences greys out.
constexpr std::string_view kGreyedOut = "#4a4d52";
// Screen pixels per millimetre of a line width and of a linetype's pattern.
constexpr double kWidthPixelsPerMm = 3.5;
// Added to every width above 0, so thin lines stay visible and still differ: 0.5 mm gives 0.5 +
// 0.5 * 3.5 = 2.25 pixels.
constexpr double kWidthPixelsBase = 0.5;
// A 6 mm dash becomes 12 pixels. DashArray applies this to the picture's rules and to the swatches
// alike.
constexpr double kDashPixelsPerMm = 2;
// The width of a bar's track in the style sheet and the full length Bar scales its filling to.
// Both have to use this one value, or a share of 100% would not fill the track.
constexpr double kBarPixels = 48;

// FONTS and BAR are placeholders that PageWriter::Write replaces. Lines and texts in .pic take
// currentColor, so a rule that sets only `color` on a group recolours all it holds; the views of
// the picture depend on this. With non-scaling-stroke, stroke widths are screen pixels, however
// far the picture is scaled.
constexpr std::string_view kStyle = R"(
body{margin:0;font-family:FONTS;font-size:14px;color:#222;background:#f6f6f4}
header{padding:8px 16px;background:#fff;border-bottom:1px solid #ddd}
h1{font-size:18px;margin:0 0 4px}
h2{font-size:15px;margin:14px 0 6px}
p{margin:4px 0}
.note{font-size:12px;color:#555}
main{display:grid;grid-template-columns:minmax(0,1fr) minmax(0,1fr);gap:16px;padding:0 16px}
.layers{overflow-x:auto}
table{border-collapse:collapse;background:#fff;font-size:12px}
th,td{border:1px solid #ddd;padding:3px 6px;vertical-align:top;text-align:left}
th{background:#efefec;font-weight:normal}
td.num{text-align:right}
tr.check{background:#fff3dc}
tr.empty{color:#888}
.mark{display:inline-block;font-size:11px;padding:0 4px;border-radius:3px;margin-left:4px;color:#fff;white-space:nowrap}
.mark.check{background:#d27a00}
.mark.empty{background:#999}
.mark.hidden{background:#5a6a7a}
td.attr{min-width:11em}
.line{white-space:nowrap}
.share{font-weight:bold;white-space:nowrap}
.low .share{color:#b84e00}
.none .dom{color:#999}
.sw{display:inline-block;width:14px;height:14px;border:1px solid #777;vertical-align:middle;margin-right:4px}
svg.lt{width:36px;height:10px;vertical-align:middle;margin-right:4px}
svg.lt line{stroke:#222}
td.name{min-width:8em}
ul.cands{list-style:none;margin:2px 0 0;padding:0;font-size:11px;color:#555}
.bar{display:inline-block;width:BARpx;height:8px;background:#e4e8ee;vertical-align:middle;margin-right:4px}
.bar span{display:block;height:8px;background:#5b8fcf}
.cands .sw{width:10px;height:10px}
.cands svg.lt{width:28px}
.zero{color:#999}
.drawing{position:sticky;top:0;align-self:start}
.views{margin:8px 0}
.views label{margin-right:12px}
.pic{display:block;width:100%;height:auto;max-height:calc(100vh - 90px);background:#202428}
.pic .sheet{fill:none;stroke:#5c646c;stroke-width:1px;vector-effect:non-scaling-stroke}
.pic path,.pic circle{fill:none;stroke:currentColor;stroke-width:1px;vector-effect:non-scaling-stroke}
.pic text{fill:currentColor;stroke:none;font-family:FONTS;white-space:pre}
.pic text.v{writing-mode:vertical-rl}
footer{padding:8px 16px 24px}
)";

// The shortest digits that read back as the same double, whatever the locale: 0.1 gives "0.1". The
// buffer is longer than the longest such form.
std::string Number(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Integer(int64_t value) { return std::to_string(value); }

// The pieces are copied during the call, so callers may pass temporaries such as the result of
// Hex.
void Append(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out += piece;
}

// A weight as a person reads it: six significant digits.
std::string Rounded(double value) {
  // Very large or small weights switch to an exponent: 1234567 becomes "1.23457e+06".
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6).ptr);
}

// A share in percent with one decimal; never 100 for less than the whole, never 0 for more than none.
std::string Percent(double part, double whole) {
  // Written as a negation so that a NaN total also counts as no total. The result is then empty
  // and not "0%".
  if (!(whole > 0)) return "";
  // Settles the whole first, so that "100.0" from the rounding below can only come from a smaller
  // part.
  if (part >= whole) return "100%";
  char text[32];
  std::string shown(
      text, std::to_chars(text, text + sizeof text, 100 * part / whole, std::chars_format::fixed, 1).ptr);
  // 99.96 percent rounds to "100.0" and 0.04 percent to "0.0"; these two are shown as bounds. The
  // signs are already HTML entities, so the result must not go through Html again.
  if (shown == "100.0") return "&gt;99.9%";
  if (shown == "0.0" && part > 0) return "&lt;0.1%";
  return shown + "%";
}

std::string Hex(const OutputView::Rgb& rgb) {
  // Seven characters and the terminating zero: the buffer is exactly full with channels of 0 to
  // 255.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return text;
}

// Black is drawn white on the picture's dark ground, as the layer template gives it DXF colour 7.
OutputView::Rgb OnDark(OutputView::Rgb rgb) {
  if (rgb.red == 0 && rgb.green == 0 && rgb.blue == 0) return {255, 255, 255};
  return rgb;
}

std::string PixelText(double pixels) {
  char text[32];
  // With two decimals there is a point in the text, so stripping zeros stops there at the latest
  // and spares the whole part: "10.00" becomes "10" and "2.50" becomes "2.5".
  std::string shown(text, std::to_chars(text, text + sizeof text, pixels, std::chars_format::fixed, 2).ptr);
  while (shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

double WidthMm(const ReferenceTables& tables, int16_t code) {
  // The table keeps widths as whole ten-thousandths of a millimetre: 2500 is 0.25 mm.
  return static_cast<double>(Slot(tables.WidthValues, code).ten_thousandths) / 10000;
}

double WidthPixels(const ReferenceTables& tables, int16_t code) {
  const double mm = WidthMm(tables, code);
  // A code whose width is 0 still gets a line of one pixel, as a stroke width of 0 would draw
  // nothing.
  return mm > 0 ? kWidthPixelsBase + mm * kWidthPixelsPerMm : 1;
}

// A linetype's pattern as a stroke-dasharray; empty for a continuous line.
std::string DashArray(const OutputView& view, int16_t code) {
  std::string dashes;
  for (double mm : Slot(view.linetype_patterns, code)) {
    if (!dashes.empty()) dashes += ' ';
    // Lengths below one pixel are raised to 1, or the dots would all but vanish: 0.25 mm is 0.5
    // pixels and becomes 1, while 6 mm stays 12.
    dashes += PixelText(std::max(mm * kDashPixelsPerMm, 1.0));
  }
  return dashes;
}

std::string WidthText(const ReferenceTables& tables, int16_t code) {
  std::string text = PrintFixed(Slot(tables.WidthValues, code));
  // PrintFixed may pad the number with blanks; they are cut on both sides before the unit is
  // added.
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text + " mm";
}

// The values index kAttributes and looks_, so a new attribute needs a row at the same place in the
// one and a larger array in the other.
enum class Attribute { kColour, kLinetype, kWidth };

// Where each attribute's weights and dominant code stand, and its name in the page's data.
struct AttributeFields {
  // Pointers to members let one set of functions, from Weights to AttributeCell, serve all three
  // attributes without a switch.
  std::vector<double> OutputView::Weights::*weights;
  int16_t OutputView::Layer::*dominant;
  std::string_view kind;
};
// Rows stand in the order of Attribute, because FieldsOf indexes them by its value. A swapped row
// would show one attribute's weights under another's heading.
constexpr AttributeFields kAttributes[] = {
    {&OutputView::Weights::colour, &OutputView::Layer::colour, "colour"},
    {&OutputView::Weights::linetype, &OutputView::Layer::linetype, "linetype"},
    {&OutputView::Weights::width, &OutputView::Layer::width, "width"},
};
const AttributeFields& FieldsOf(Attribute attribute) { return kAttributes[static_cast<size_t>(attribute)]; }

// Builds the page as strings and prints it around the SVG. The table, the style sheet and the
// picture are tied together by ids: check box "s" + n governs the group "L" + n of layer n, and
// the classes c, t and w plus a code give a group its colour, linetype and width. Renaming one of
// these means changing the picture's writer as well.
class PageWriter {
 public:
  PageWriter(const OutputView& view, DrawingPicture& picture, PrintWriter& out)
      : view_(view), tables_(view.tables), picture_(picture), out_(out) {}

  // Prints in three steps: everything up to the picture, the SVG, then the notes, the fonts and
  // the closing tags. LayerTable asks picture_ for its counts in the first step, so they have to
  // be complete before WriteSvg runs.
  void Write() {
    std::string page = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + Title() + "</title>\n<style>";
    std::string style(kStyle);
    // The search goes on from the place just filled. It comes to an end because kFonts does not
    // itself contain FONTS.
    for (size_t at = style.find("FONTS"); at != std::string::npos; at = style.find("FONTS", at)) {
      style.replace(at, 5, kFonts);
    }
    // Replaces one occurrence only, and kStyle must contain it: without it find returns npos and
    // replace throws.
    style.replace(style.find("BAR"), 3, PixelText(kBarPixels));
    page += style;
    page += DrawingStyle();
    page += "</style>\n</head>\n<body>\n<header>\n<h1>" + Title() + "</h1>\n";
    page += Summary();
    page += "</header>\n<main>\n<section class=\"layers\">\n<h2>レイヤ</h2>\n";
    page +=
        "<p class=\"note\">割合は、そのレイヤで重み付けされた要素の重み（線 1、ほかの要素 0.1、"
        "レイヤ「0」の小さな閉じた枠の中は 10000 倍）に占める割合です。CSV と DXF "
        "テンプレートは、いちばん重い値を選んでいます。優勢な値が " +
        Integer(static_cast<int64_t>(kDominantShareToCheck * 100)) +
        "% に満たないレイヤに「要確認」を付けています。</p>\n";
    page += LayerTable();
    page += "</section>\n<section class=\"drawing\">\n<h2>図面</h2>\n<div class=\"views\">";
    page += "<input type=\"radio\" name=\"view\" id=\"v-own\" checked><label for=\"v-own\">要素の色</label>";
    page +=
        "<input type=\"radio\" name=\"view\" id=\"v-layer\"><label for=\"v-layer\">レイヤの色"
        "（テンプレート）</label>";
    page +=
        "<input type=\"radio\" name=\"view\" id=\"v-diff\"><label for=\"v-diff\">レイヤと違う要素だけ"
        "</label></div>\n";
    // Has to go out before WriteSvg, which prints to the same writer; the SVG belongs inside the
    // section opened here.
    out_.PrintLines(page);
    picture_.WriteSvg(out_);
    page = "\n" + PictureNotes();
    page += "</section>\n</main>\n<footer>\n" + FontTable() + "</footer>\n</body>\n</html>\n";
    out_.PrintLines(page);
  }

 private:
  std::string Title() const { return Html(view_.drawing_name) + ".sfc の色・線種・線幅レポート"; }

  // The layer's weights of one attribute, by code.
  static const std::vector<double>& Weights(const OutputView::Weights& weights, Attribute attribute) {
    // Takes the member that the attribute's row points to, as a reference into the layer's
    // weights.
    return weights.*FieldsOf(attribute).weights;
  }

  // The weight the choice was made among: codes 1 and up.
  static double Chosen(const std::vector<double>& weights) {
    double total = 0;
    // Starts at 1 because code 0 is never a candidate. With weights 5, 8, 1, 1 for codes 0 to 3
    // the total is 10, and code 1 has a share of 80%.
    for (size_t code = 1; code < weights.size(); ++code) total += weights[code];
    return total;
  }

  static double All(const OutputView::Weights& weights) {
    double total = 0;
    // Unlike Chosen this includes code 0, and it looks at the colours alone: they decide whether a
    // layer counts as empty.
    for (double weight : weights.colour) total += weight;
    return total;
  }

  static int16_t Dominant(const OutputView::Layer& layer, Attribute attribute) {
    return layer.*FieldsOf(attribute).dominant;
  }

  bool Low(const OutputView::Layer& layer, Attribute attribute) const {
    const std::vector<double>& weights = Weights(layer.weights, attribute);
    const double total = Chosen(weights);
    // A layer without a candidate is not low, as there was nothing to choose. The comparison is
    // strict, so a share exactly at the limit passes.
    return total > 0 && Slot(weights, Dominant(layer, attribute)) < kDominantShareToCheck * total;
  }

  bool Check(const OutputView::Layer& layer) const {
    return Low(layer, Attribute::kColour) || Low(layer, Attribute::kLinetype) ||
           Low(layer, Attribute::kWidth);
  }

  std::string Summary() const {
    int64_t checks = 0, empty = 0, hidden = 0;
    for (const OutputView::Layer& layer : view_.layers) {
      // An empty layer is counted here and never as one to check. Hidden is counted separately, so
      // a layer can be in that number and in one of the other two.
      if (!(All(layer.weights) > 0)) {
        ++empty;
      } else if (Check(layer)) {
        ++checks;
      }
      if (layer.hidden) ++hidden;
    }
    std::string text = "<p>レイヤ " + Integer(static_cast<int64_t>(view_.layers.size())) + " 枚";
    text +=
        "（要確認 " + Integer(checks) + "、要素なし " + Integer(empty) + "、非表示 " + Integer(hidden) + "）";
    text += "、字体 " + Integer(static_cast<int64_t>(view_.fonts.size())) + "</p>\n";
    return text;
  }

  // What the codes look like, and for each layer what its check box and the views do.
  std::string DrawingStyle() const {
    std::string css;
    for (size_t code = 0; code < view_.colour_rgb.size(); ++code) {
      // Code 0 gets a fixed grey in place of its table entry. The others go through OnDark, so
      // black elements show on the dark ground.
      const OutputView::Rgb rgb = code == 0 ? OutputView::Rgb{144, 144, 144} : OnDark(view_.colour_rgb[code]);
      css += ".pic .c" + Integer(static_cast<int64_t>(code)) + "{color:" + Hex(rgb) + "}";
    }
    css += '\n';
    // Codes with an empty pattern get no rule, and an SVG line without a dash array is drawn
    // solid.
    for (size_t code = 1; code < view_.linetype_patterns.size(); ++code) {
      const std::string dashes = DashArray(view_, static_cast<int16_t>(code));
      if (!dashes.empty())
        css += ".pic .t" + Integer(static_cast<int64_t>(code)) + "{stroke-dasharray:" + dashes + "}";
    }
    css += '\n';
    for (int16_t code = 1; code <= 16; ++code) {
      css += ".pic .w" + Integer(code) + "{stroke-width:" + PixelText(WidthPixels(tables_, code)) + "px}";
    }
    css += '\n';
    // Counts from 0 because the elements of layer code 0 have a group and a check box too. That
    // group gets no view rules, as there is no layer whose values they could be compared with.
    for (size_t k = 0; k <= view_.layers.size(); ++k) {
      const std::string n = Integer(static_cast<int64_t>(k));
      // Hiding works without a script: as soon as box s3 is cleared, this rule takes group L3 out
      // of the picture.
      Append(css, {"body:has(#s", n, ":not(:checked)) #L", n, "{display:none}\n"});
      if (k == 0) continue;
      const OutputView::Layer& layer = view_.layers[k - 1];
      const std::string colour = Integer(layer.colour);
      // The ids in this selector outrank the class rules above, whatever their order, so the
      // layer's colour replaces the elements' own. The same holds for the next rule, which for
      // layer 2 with colour 7, linetype 1 and width 3 matches #L2>g.c7.t1.w3; a group that differs
      // in one of the three keeps its own colour.
      Append(css, {"body:has(#v-layer:checked) #L", n,
                   ">g{color:", Hex(OnDark(Slot(view_.colour_rgb, layer.colour))), "}\n"});
      // What a by-layer template would draw the same greys out: the elements in their layer's colour,
      // linetype and width, and the texts in its colour.
      Append(css, {"body:has(#v-diff:checked) #L", n, ">g.c", colour, ".t", Integer(layer.linetype), ".w",
                   Integer(layer.width), ",body:has(#v-diff:checked) #L", n, ">g.x.c", colour,
                   "{color:", kGreyedOut, "}\n"});
    }
    return css;
  }

  std::string ColourName(int16_t code) const {
    // Codes up to 16 are standard colours. From 17 on they are the drawing's own, whose texts are
    // indexed from 1: code 17 reads user_colour_texts 1 and is followed by the standard colour it
    // maps to.
    if (code < 17) return Html(Slot(tables_.StandardColourNames, code));
    const int16_t standard = Slot(tables_.ColourToStandard, code);
    return Html(Slot(view_.user_colour_texts, code - 16)) + " → " +
           Html(Slot(tables_.StandardColourNames, standard));
  }

  std::string LinetypeName(int16_t code) const {
    std::string name = Html(Slot(tables_.LinetypeNames, code));
    if (code < 17) return name;
    // 0 means that no standard linetype corresponds, and the page then says so in place of a name.
    const int16_t standard = Slot(tables_.LinetypeToStandard, code);
    return name + " → " +
           (standard > 0 ? Html(Slot(tables_.LinetypeNames, standard)) : "対応する標準線種なし");
  }

  std::string WidthName(int16_t code) const {
    // Widths up to code 10 stand for themselves. From 11 on the standard width they map to is
    // added, as "0.4 mm → 0.35 mm" would be if the table paired these two.
    if (code < 11) return WidthText(tables_, code);
    return WidthText(tables_, code) + " → " + WidthText(tables_, Slot(tables_.WidthToStandard, code));
  }

  std::string Name(Attribute attribute, int16_t code) const {
    switch (attribute) {
      case Attribute::kColour:
        return ColourName(code);
      case Attribute::kLinetype:
        return LinetypeName(code);
      case Attribute::kWidth:
        break;
    }
    return WidthName(code);
  }

  std::string Swatch(Attribute attribute, int16_t code) const {
    switch (attribute) {
      case Attribute::kColour:
        return "<span class=\"sw\" style=\"background:" + Hex(Slot(view_.colour_rgb, code)) + "\"></span>";
      case Attribute::kLinetype: {
        const std::string dashes = DashArray(view_, code);
        // The viewBox is 60 units wide but the style sheet shows it 36 pixels wide, so a pattern
        // appears here at 0.6 of its size in the picture: a dash of 12 becomes 7.2 pixels.
        return "<svg class=\"lt\" viewBox=\"0 0 60 10\"><line x1=\"0\" y1=\"5\" x2=\"60\" y2=\"5\" "
               "stroke-width=\"1.5\"" +
               (dashes.empty() ? std::string() : " stroke-dasharray=\"" + dashes + "\"") + "/></svg>";
      }
      case Attribute::kWidth:
        break;
    }
    return "<svg class=\"lt\" viewBox=\"0 0 60 10\"><line x1=\"0\" y1=\"5\" x2=\"60\" y2=\"5\" "
           "stroke-width=\"" +
           PixelText(WidthPixels(tables_, code)) + "\"/></svg>";
  }

  // The swatch and the name of a code, made once: every layer may list every code.
  const std::string& Look(Attribute attribute, int16_t code) const {
    // Filled on demand from a const method, hence mutable. An empty string marks a code not made
    // yet, which is unambiguous because a swatch is never empty.
    std::vector<std::string>& known = looks_[static_cast<size_t>(attribute)];
    // Keeps a negative code from becoming a huge index; it shares the place of code 0.
    const auto slot = static_cast<size_t>(std::max<int16_t>(code, 0));
    // Resizing can move the strings, so a reference returned earlier for the same attribute may
    // become invalid. Callers copy the text at once and do not keep the reference.
    if (known.size() <= slot) known.resize(slot + 1);
    if (known[slot].empty()) known[slot] = Swatch(attribute, code) + Name(attribute, code);
    return known[slot];
  }

  // A share as a bar: a track of fixed width, filled as far as the share goes.
  static std::string Bar(double weight, double total) {
    // 80% fills 38.4 of 48 pixels. A share of 1% would be 0.48 and is raised to 1, so that small
    // weights can still be seen; without a total the bar is empty.
    const double filled = total > 0 ? std::max(1.0, kBarPixels * weight / total) : 0;
    return "<span class=\"bar\"><span style=\"width:" + PixelText(filled) + "px\"></span></span>";
  }

  // The weight of a code as the page states it, to the last digit, for whoever reads the numbers.
  static std::string WeightData(int16_t code, double weight) {
    // Begins with a blank because callers put it straight behind a tag name or another attribute.
    // data-weight has all digits, the title only six.
    return " data-code=\"" + Integer(code) + "\" data-weight=\"" + Number(weight) + "\" title=\"重み " +
           Rounded(weight) + "\"";
  }

  // One attribute of a layer: the dominant value with its share, then the other values that took
  // weight, heaviest first, each with its share drawn as a bar.
  std::string AttributeCell(const OutputView::Layer& layer, Attribute attribute) const {
    const std::vector<double>& weights = Weights(layer.weights, attribute);
    const int16_t dominant = Dominant(layer, attribute);
    // Shares, bars and data-total all refer to this sum without code 0, so the shares of the
    // dominant and the other values add up to the whole.
    const double total = Chosen(weights);
    const double dominant_weight = Slot(weights, dominant);
    std::string cell = "<td class=\"attr";
    if (!(total > 0)) cell += " none";
    if (Low(layer, attribute)) cell += " low";
    cell += "\" data-kind=\"" + std::string(FieldsOf(attribute).kind) + "\" data-dominant=\"" +
            Integer(dominant) + "\" data-total=\"" + Number(total) + "\">";
    // A dominant code without weight gets no data-code or data-weight, so a program reading the
    // page does not take it for a chosen value.
    cell += "<div class=\"dom\"" + (dominant_weight > 0 ? WeightData(dominant, dominant_weight) : "") + ">";
    cell += "<span class=\"line\">" + Bar(dominant_weight, total) + Look(attribute, dominant);
    if (total > 0) cell += " <span class=\"share\">" + Percent(dominant_weight, total) + "</span>";
    cell += "</span>";
    if (Low(layer, attribute)) cell += "<span class=\"mark check\">要確認</span>";
    // Nothing to choose among. For linetype and width the note says that only elements of code 0
    // are there, for colour that there are no elements.
    if (!(total > 0)) {
      cell += attribute == Attribute::kColour
                  ? "<br><span class=\"note\">要素なし</span>"
                  : "<br><span class=\"note\">コード 0 の要素（文字など）だけ</span>";
    }
    cell += "</div>";
    std::vector<int16_t> others;
    for (size_t code = 1; code < weights.size(); ++code) {
      // Leaves out codes without weight and the dominant one, which already stands above the list.
      if (weights[code] > 0 && static_cast<int16_t>(code) != dominant)
        others.push_back(static_cast<int16_t>(code));
    }
    // Equal weights in code order, as the choice takes them.
    std::stable_sort(others.begin(), others.end(), [&](int16_t a, int16_t b) {
      // Compares weights only, so the sort has to be a stable one: the codes were collected in
      // ascending order, and equal weights keep it.
      return weights[static_cast<size_t>(a)] > weights[static_cast<size_t>(b)];
    });
    const double zero = Slot(weights, 0);
    // No list is opened when there is nothing to put in it.
    if (!others.empty() || zero > 0) {
      cell += "<ul class=\"cands\">";
      for (int16_t code : others) {
        const double weight = weights[static_cast<size_t>(code)];
        cell += "<li" + WeightData(code, weight) + ">" + Bar(weight, total) + Look(attribute, code) + " " +
                Percent(weight, total) + "</li>";
      }
      // Shown with its weight but without a bar or share, since it is not part of the total the
      // shares refer to.
      if (zero > 0) {
        cell += "<li class=\"zero\"" + WeightData(0, zero) + ">コード 0（選ばれません）: 重み " +
                Rounded(zero) + "</li>";
      }
      cell += "</ul>";
    }
    cell += "</td>";
    return cell;
  }

  std::string CheckBox(size_t code, bool checked) const {
    // The id is what the labels in the table and the rules of DrawingStyle look for.
    const std::string n = Integer(static_cast<int64_t>(code));
    return "<td><input type=\"checkbox\" id=\"s" + n + "\"" + (checked ? " checked" : "") +
           " aria-label=\"表示\"></td>";
  }

  std::string LayerTable() const {
    std::string table =
        "<table>\n<thead><tr><th>表示</th><th>レイヤ</th><th>色</th><th>線種</th><th>線幅</th></tr></thead>\n"
        "<tbody>\n";
    for (size_t k = 1; k <= view_.layers.size(); ++k) {
      const OutputView::Layer& layer = view_.layers[k - 1];
      // Tested before Check, as in Summary, so the marked rows agree with the counts at the top of
      // the page.
      const bool empty = !(All(layer.weights) > 0);
      const std::string n = Integer(static_cast<int64_t>(k));
      Append(table, {"<tr id=\"layer", n, "\" data-layer=\"", n, "\""});
      if (empty) {
        table += " class=\"empty\"";
      } else if (Check(layer)) {
        table += " class=\"check\"";
      }
      // A layer hidden in the drawing starts with its box cleared, so the picture opens without it
      // and the reader can switch it on.
      table += ">" + CheckBox(k, !layer.hidden);
      table += "<td class=\"name\"><label for=\"s" + n + "\">" + Html(layer.name) + "</label>";
      if (layer.hidden) table += "<span class=\"mark hidden\">非表示レイヤ</span>";
      if (empty) table += "<span class=\"mark empty\">要素なし</span>";
      table +=
          "<br><span class=\"note\">" + Integer(picture_.drawn(static_cast<int>(k))) + " 要素</span></td>";
      // The three cells follow the order of the headings: colour, linetype, width.
      table += AttributeCell(layer, Attribute::kColour) + AttributeCell(layer, Attribute::kLinetype) +
               AttributeCell(layer, Attribute::kWidth) + "</tr>\n";
    }
    // Elements of layer code 0 are weighed on no layer of the drawing; they are drawn all the same.
    if (picture_.drawn(0) > 0 || All(view_.layer_zero_weights) > 0) {
      // Also appears when layer code 0 has weight but nothing drawn; the count in the row is then
      // 0.
      table += "<tr id=\"layer0\" data-layer=\"0\" class=\"empty\">" + CheckBox(0, true);
      table += "<td><label for=\"s0\">（レイヤ番号 0）</label><br><span class=\"note\">" +
               Integer(picture_.drawn(0)) + " 要素</span></td>";
      table +=
          "<td colspan=\"3\" class=\"note\">どのレイヤにも属さない要素です。重みはどのレイヤの選択にも"
          "入りません。</td></tr>\n";
    } else {
      // The picture still has the group; its check box stays out of sight.
      table += "<tr hidden>" + CheckBox(0, true) + "<td colspan=\"4\"></td></tr>\n";
    }
    table += "</tbody>\n</table>\n";
    return table;
  }

  std::string PictureNotes() const {
    std::string notes =
        "<p class=\"note\">黒は暗い背景の上で白く描いています。線の太さと線種の"
        "間隔は画面上の大きさです。複合図形の中の円弧・楕円と文字は、解析と同じく折線"
        "（文字はその枠）で描いています。</p>\n";
    const auto& kinds = picture_.not_weighed();
    if (!kinds.empty()) {
      notes += "<p>重み付けされないため描いていない記録:</p>\n<ul class=\"kinds\">";
      for (const DrawingPicture::KindCount& kind : kinds) {
        // A nameless kind is shown under a general word, while data-kind stays empty.
        std::string name = kind.name.empty() ? "そのほか" : kind.name;
        notes += "<li data-kind=\"" + output::Html(FromUtf8(kind.name)) + "\">" +
                 output::Html(FromUtf8(name)) + ": " + Integer(kind.count) + "</li>";
      }
      notes += "</ul>\n";
    }
    if (picture_.outside_tables() > 0) {
      notes += "<p>コードが色・線種・線幅・レイヤの表にないため、重み付けされず描いていない要素: " +
               Integer(picture_.outside_tables()) + "</p>\n";
    }
    if (picture_.not_drawable() > 0) {
      notes += "<p>座標が大きすぎて描けない要素: " + Integer(picture_.not_drawable()) + "</p>\n";
    }
    return notes;
  }

  std::string FontTable() const {
    std::string table = "<h2>字体</h2>\n";
    // Without fonts a sentence takes the place of the table, so no empty table is left.
    if (view_.fonts.empty()) return table + "<p>字体の定義はありません。</p>\n";
    table +=
        "<table class=\"fonts\">\n<thead><tr><th>字体</th><th>横書</th><th>縦書</th><th>利用形式</th>"
        "</tr></thead>\n<tbody>\n";
    for (const OutputView::Font& font : view_.fonts) {
      // usage[0] is horizontal and usage[1] vertical, the same indices by which the layer template
      // decides which text styles to write.
      table += "<tr><td>" + Html(font.name) + "</td><td class=\"num\">" + Integer(font.usage[0]) +
               "</td><td class=\"num\">" + Integer(font.usage[1]) + "</td><td>" +
               std::string(output::FontUseWord(font.usage)) + "</td></tr>\n";
    }
    return table + "</tbody>\n</table>\n";
  }

  // The writer owns none of these four. They have to outlive it, which holds in WriteHtmlReport,
  // where it is a temporary.
  const OutputView& view_;
  const ReferenceTables& tables_;
  DrawingPicture& picture_;
  PrintWriter& out_;
  mutable std::vector<std::string> looks_[3];  // by attribute and code
};

}  // namespace

void WriteHtmlReport(const OutputView& view, DrawingPicture& picture, PrintWriter& out) {
  // The temporary lives to the end of this statement, so the cached swatches are dropped with it
  // and no state passes from one report to the next.
  PageWriter(view, picture, out).Write();
}

}  // namespace tavlo
