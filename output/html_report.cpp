// The HTML report: the layer table with the weight, the share and the count behind every colour,
// linetype and width and the rule that chose among them, the picture with its layer check boxes and
// views, and the fonts.
#include "output/html_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/drawing_picture_levels.h"
#include "output/drawing_picture_svg.h"
#include "output/html_report_assets.h"
#include "output/html_text.h"
#include "output/output_text.h"
#include "textio/numbers.h"

namespace tavlo {

namespace {

using output::Html;
using output::Slot;
using Count = UsageState::WeighedCount;

// Head puts this list wherever the style sheet says FONTS. It must not contain that word itself,
// or the replacing loop there would find it again.
constexpr std::string_view kFonts =
    "\"IPAexGothic\",\"IPAPGothic\",\"IPAGothic\",\"Noto Sans CJK JP\",\"Noto Sans JP\",sans-serif";
// What the view of the differences greys out, bright enough to read on the picture's dark ground.
constexpr std::string_view kGreyedOut = "#8a9099";
// Screen pixels per millimetre of a line width and of a linetype's pattern.
constexpr double kWidthPixelsPerMm = 3.5;
// A width is drawn as this base plus its scaled millimetres, so thin lines stay visible and still
// differ: 0.25 mm gives 0.5 + 0.875 = 1.375 pixels.
constexpr double kWidthPixelsBase = 0.5;
// The cap is reached at about 6.7 mm; wider lines all look alike.
constexpr double kMaxWidthPixels = 24;
// Meta hands this factor to the script as well, so both pictures space their dashes by the same
// number.
constexpr double kDashPixelsPerMm = 2;
// A linetype without a pattern of its own that is not continuous (code 16, a pattern that is no
// length) is drawn finely dotted, in pixels, so that it is never taken for a solid line.
constexpr double kUnknownPattern[] = {1, 1.5};
// The full width of a share bar. Head writes it into the style sheet and Bar scales the filled
// part by it, so track and filling agree.
constexpr double kBarPixels = 48;
// Values of a cell written in full; the others say their code, share, weight and count only.
constexpr size_t kFullCandidates = 8;
// The picture the page draws first strokes at most about this many segments: a browser draws them in
// a second or two.
constexpr int64_t kDrawSegments = 3'000'000;
// What the page's parts other than the levels may take beyond their length as written.
constexpr uint64_t kLevelTagBytes = 96;

// ---- Numbers ----

std::string Integer(int64_t value) { return std::to_string(value); }

// The shortest text that reads back as the value, never with an exponent.
std::string Exact(double value) {
  // Infinity and NaN have no form in JSON, and Meta builds its numbers with this function, so they
  // become 0.
  if (!std::isfinite(value)) return "0";
  // Without an exponent the longest double takes under 330 characters, many of them zeros after
  // the point for the smallest values, so the buffer always suffices and the error code needs no
  // look.
  char text[400];
  return std::string(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
}

// The value with `decimals` decimals, without trailing zeros.
std::string Trimmed(double value, int decimals) {
  // Room for the 309 digits of the largest double, a sign, a point and the 17 decimals that
  // callers ask for at most.
  char text[400];
  std::string shown(text,
                    std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr);
  // Zeros are stripped only behind a decimal point; otherwise a whole number such as 100 would
  // become 1.
  if (shown.find('.') != std::string::npos) {
    while (shown.back() == '0') shown.pop_back();
    // When all the decimals were zeros the point is left over: "3.00" becomes "3." and then "3".
    if (shown.back() == '.') shown.pop_back();
  }
  // A small negative value rounds to a negative zero: -0.001 with two decimals gives "-0.00", then
  // "-0".
  return shown == "-0" ? "0" : shown;
}

// A share in percent with `decimals` decimals; never 100 for less than the whole, never 0 for more
// than none.
std::string Percent(double part, double whole, int decimals) {
  // Written as a negation so that NaN is caught along with zero. With no whole there is no share,
  // and the result is empty.
  if (!(whole > 0)) return "";
  if (part >= whole) return "100%";
  char text[64];
  std::string shown(
      text,
      std::to_chars(text, text + sizeof text, 100 * part / whole, std::chars_format::fixed, decimals).ptr);
  // Rounding can reach 100 although the part is smaller: 99.97 with one decimal gives "100.0",
  // which is shown as more than 99.9%. The sign is written as an entity because the result goes
  // into the page unescaped.
  const std::string nines = "99." + std::string(static_cast<size_t>(decimals), '9');
  if (shown.rfind("100", 0) == 0) return "&gt;" + nines + "%";
  // The opposite case: 0.04 with one decimal gives "0.0" and is shown as less than 0.1%, with
  // three decimals 0.0004 as less than 0.001%. This needs `decimals` to be at least 1.
  if (shown.find_first_not_of("0.") == std::string::npos && part > 0) {
    return "&lt;0." + std::string(static_cast<size_t>(decimals - 1), '0') + "1%";
  }
  return shown + "%";
}

std::string PixelText(double pixels) { return Trimmed(pixels, 2); }

std::string Hex(const OutputView::Rgb& rgb) {
  // The number sign, six digits and the closing NUL fill the buffer exactly, so each component has
  // to stay within 0..255 or the text is cut.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
  return text;
}

// Black is drawn white on the picture's dark ground, as the layer template gives it DXF colour 7;
// on paper a colour as light as white is drawn black, so that nothing drawn vanishes.
OutputView::Rgb OnDark(OutputView::Rgb rgb) {
  // Only exact black is exchanged. A very dark colour stays as it is.
  if (rgb.red == 0 && rgb.green == 0 && rgb.blue == 0) return {255, 255, 255};
  return rgb;
}
// Weighs the components by how bright the eye sees them. Yellow (255, 255, 0) comes to about 237
// and counts as light, pure green to about 182 and does not.
bool Light(OutputView::Rgb rgb) { return 0.2126 * rgb.red + 0.7152 * rgb.green + 0.0722 * rgb.blue > 200; }

// Widths are stored as whole ten-thousandths of a millimetre, so 1300 is 0.13 mm.
double WidthMm(const ReferenceTables& tables, int16_t code) {
  return static_cast<double>(Slot(tables.WidthValues, code).ten_thousandths) / 10000;
}

// A width that is zero or negative is drawn one pixel wide instead of vanishing. StaticStyle and
// Swatch both draw by this function, so the table and the picture without the script match.
double WidthPixels(const ReferenceTables& tables, int16_t code) {
  const double mm = WidthMm(tables, code);
  return mm > 0 ? std::min(kWidthPixelsBase + mm * kWidthPixelsPerMm, kMaxWidthPixels) : 1;
}

// A linetype's pattern in millimetres, when it has one that can be drawn: lengths that are numbers,
// not all of them nothing.
std::optional<std::vector<double>> Pattern(const OutputView& view, int16_t code) {
  // Callers get either a copy of lengths they can draw or nothing. Nothing covers two cases, no
  // pattern listed and a pattern that is unusable; PictureNotes tells them apart by looking at the
  // list itself.
  const std::vector<double>& lengths = Slot(view.linetype_patterns, code);
  double total = 0;
  for (double mm : lengths) {
    // A single bad length rejects the whole pattern, since leaving it out would turn dashes into
    // gaps for the rest.
    if (!std::isfinite(mm) || mm > 1e6) return std::nullopt;
    total += mm;
  }
  if (lengths.empty() || !(total > 0)) return std::nullopt;
  return lengths;
}
// Whether the code is drawn with the dotted pattern of a linetype whose form is unknown.
bool UnknownPattern(const OutputView& view, int16_t code) { return code > 1 && !Pattern(view, code); }

// A linetype as a stroke-dasharray in pixels; empty for a continuous line.
std::string DashArray(const OutputView& view, int16_t code) {
  // Lengths of 6 and 1.5 mm give "12 3". A length below half a millimetre is raised to one pixel,
  // so a dot of 0.25 mm doesn't shrink to half a pixel.
  std::string dashes;
  if (const auto pattern = Pattern(view, code)) {
    for (double mm : *pattern) {
      if (!dashes.empty()) dashes += ' ';
      dashes += PixelText(std::max(mm * kDashPixelsPerMm, 1.0));
    }
  } else if (UnknownPattern(view, code)) {
    // Already in pixels, so these lengths are not scaled.
    for (double px : kUnknownPattern) {
      if (!dashes.empty()) dashes += ' ';
      dashes += PixelText(px);
    }
  }
  return dashes;
}

// The printed number is padded with blanks, which are cut at both ends. For a text of blanks only,
// the first erase leaves nothing, and in the second the "not found" position plus 1 wraps to 0,
// which is valid.
std::string WidthText(const ReferenceTables& tables, int16_t code) {
  std::string text = PrintFixed(Slot(tables.WidthValues, code));
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text + " mm";
}

// The pieces are views. Temporaries such as the result of Integer live until the call ends, which
// is long enough because the pieces are copied here.
void Append(std::string& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) out += piece;
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  output::AppendJsonString(out, utf8);
  return out;
}

// The drawing's name for a page: safe UTF-8, unescaped.
std::string Plain(SjisView text) {
  // The result still needs escaping: it has to pass through AppendHtmlUtf8 before it enters
  // markup, or through JsonString before it enters the script's data.
  std::string out;
  output::AppendPlain(out, text);
  return out;
}

// ---- What the records the analysis does not weigh are ----

struct KindWords {
  // `feature` is compared with the name the picture counts a record under; the other two are the
  // words shown to the reader.
  std::string_view feature;
  std::string_view name;
  std::string_view reason;
};
constexpr std::string_view kDimensionReason = "寸法は色・線種・線幅の選択に数えません";
constexpr std::string_view kNoteReason = "注記は色・線種・線幅の選択に数えません";
constexpr std::string_view kHatchReason = "ハッチングと塗りは色・線種・線幅の選択に数えません";
constexpr std::string_view kCurveReason = "この種類の曲線は解析の対象外です";
constexpr std::string_view kSymbolReason = "記号は色・線種・線幅の選択に数えません";
// PictureNotes looks a record up here by its feature name. One that is missing is reported as a
// record the conversion does not know, so a newly recognised kind needs a row.
constexpr KindWords kKindWords[] = {
    {"point_marker", "点マーカ", kSymbolReason},
    {"externally_defined_symbol", "外部定義シンボル", kSymbolReason},
    {"spline", "スプライン", kCurveReason},
    {"clothoid", "クロソイド", kCurveReason},
    {"linear_dim", "直線寸法", kDimensionReason},
    {"curve_dim", "弧長寸法", kDimensionReason},
    {"angular_dim", "角度寸法", kDimensionReason},
    {"radius_dim", "半径寸法", kDimensionReason},
    {"diameter_dim", "直径寸法", kDimensionReason},
    {"label", "引出し線", kNoteReason},
    {"balloon", "バルーン", kNoteReason},
    {"externally_defined_hatch", "外部定義ハッチング", kHatchReason},
    {"fill_area_style_colour", "塗りつぶし", kHatchReason},
    {"fill_area_style_hatching", "ハッチング", kHatchReason},
    {"fill_area_style_tiles", "パターンハッチング", kHatchReason},
};

// The values serve as indexes into `kAttributes` and `looks_`, so order and number have to match
// both.
enum class Attribute { kColour, kLinetype, kWidth };

// Where each attribute's weights, counts and dominant code stand, and its names in the page.
struct AttributeFields {
  // Pointers to members let one set of functions (Weights, CountOf, Dominant and through them
  // AttributeCell) handle all three attributes. `kind` goes into data attributes, `word` into text
  // for the reader.
  std::vector<double> OutputView::Weights::*weights;
  std::vector<Count> OutputView::Counts::*counts;
  int16_t OutputView::Layer::*dominant;
  std::string_view kind;
  std::string_view word;
};
// The rows stand in the order of the Attribute values.
constexpr AttributeFields kAttributes[] = {
    {&OutputView::Weights::colour, &OutputView::Counts::colour, &OutputView::Layer::colour, "colour", "色"},
    {&OutputView::Weights::linetype, &OutputView::Counts::linetype, &OutputView::Layer::linetype, "linetype",
     "線種"},
    {&OutputView::Weights::width, &OutputView::Counts::width, &OutputView::Layer::width, "width", "線幅"},
};
const AttributeFields& FieldsOf(Attribute attribute) { return kAttributes[static_cast<size_t>(attribute)]; }

// The four counters are added, so a boxed record has to be counted under the boxed ones alone.
// Boxed gives that part of the total.
int64_t Total(const Count& count) {
  return count.lines + count.others + count.boxed_lines + count.boxed_others;
}
int64_t Boxed(const Count& count) { return count.boxed_lines + count.boxed_others; }

// One value of a cell: its code, its weight and how many records were weighed for it.
struct Candidate {
  int16_t code = 0;
  double weight = 0;
  Count count;
};

// For each number of the list, the fewest decimals (from `least`, at most `most`) at which it reads
// differently from every other number of the list that is not equal to it: near-ties get the digits
// that tell them apart, the others keep `least`. The closest other numbers are its neighbours in
// order, so those are the ones compared.
template <typename Show>
std::vector<int> DecimalsApart(const std::vector<double>& values, int least, int most, Show&& show) {
  // Sorts indexes rather than the values, so that each result can go back to the position its
  // number came from. With 5001 and 4999 of 10000, one decimal shows 50.0% twice, so both get two:
  // 50.01% and 49.99%.
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<int> decimals(values.size(), least);
  for (size_t k = 0; k < order.size(); ++k) {
    const double v = values[order[k]];
    // The nearest different numbers below and above.
    std::vector<double> neighbours;
    // Walks down past equal values to the first different one. Equal numbers are meant to read the
    // same, so they must not push each other to more decimals.
    for (size_t j = k; j-- > 0;) {
      if (values[order[j]] != v) {
        neighbours.push_back(values[order[j]]);
        break;
      }
    }
    // The same search upwards. The smallest and the largest number have just one neighbour, and a
    // list of equal numbers has none and keeps `least`.
    for (size_t j = k + 1; j < order.size(); ++j) {
      if (values[order[j]] != v) {
        neighbours.push_back(values[order[j]]);
        break;
      }
    }
    // `d` carries over from the first neighbour to the second, so it can only grow. At `most` the
    // search ends even if the texts are still alike.
    int d = least;
    for (double other : neighbours) {
      while (d < most && show(v, d) == show(other, d)) ++d;
    }
    // Stored by original position, so the caller can index the result like `values`.
    decimals[order[k]] = d;
  }
  return decimals;
}

// Builds the page as strings and writes it in one pass. Write is the one public step. LayerSection
// fills `layer_names_`, which Value and Meta read, so it has to run before Meta; the rest of the
// section builders are const and can be called twice, once to measure and once to write.
class PageWriter {
 public:
  // The picture without the script may take a sixth of the page at most: with 6,000,000 bytes for
  // the page, its limit is the smaller of kStaticPictureBytes and 1,000,000.
  PageWriter(const OutputView& view, DrawingPicture& picture, uint64_t page_bytes, PrintWriter& out)
      : view_(view),
        tables_(view.tables),
        picture_(picture),
        page_bytes_(page_bytes),
        static_bytes_(std::min(kStaticPictureBytes, page_bytes / 6)),
        out_(out) {}

  // The order follows from the size limit. Everything but the levels' text is built first and
  // measured, then the levels are chosen for the room that is left, and then the parts that depend
  // on the choice are built again and written.
  void Write() {
    // The picture is finished before the levels are made from it and before its counts are read
    // for the table.
    picture_.Finish();
    // One entry per layer in code order, so index 0 belongs to layer code 1.
    std::vector<PictureLevels::Dominant> dominant;
    for (const OutputView::Layer& layer : view_.layers)
      dominant.push_back({layer.colour, layer.linetype, layer.width});
    PictureLevels levels(picture_, std::move(dominant));
    levels.Encode(page_bytes_);

    // LayerSection runs here, ahead of both calls of Meta, which need the layer names it collects.
    std::string head = Head();
    std::string body = Header() + "<main>\n" + LayerSection(levels);
    const std::string description = Description();
    // The room the levels may take beside what every page holds, the picture without the script at
    // its largest and the script.
    const uint64_t held =
        head.size() + body.size() + static_bytes_ + output::kPageScript.size() + (uint64_t{256} << 10);
    // Asks whether the finest level alone fits the room and the segment limit; if so, the work of
    // encoding the others is saved. The sizes are unsigned, so the difference is taken only when
    // it can't wrap.
    if (!levels.FinestSuffices(held < page_bytes_ ? page_bytes_ - held : 0, kDrawSegments)) {
      levels.EncodeRemaining(page_bytes_);
    }
    // The picture without the script: the finest level that fits its share of the page, no finer
    // than a large screen can show, leaving out its smallest elements where it must.
    std::optional<StaticPicture> svg;
    // Stays -1 as long as there is no picture without the script. PictureSection uses it as an
    // index only when `svg` holds one.
    int static_level = -1;
    // Level 0 is the finest, and the loop ends at the first level that yields a picture.
    for (int k = 0; k < PictureLevels::kLevels && !svg; ++k) {
      const PictureLevel& level = levels.levels()[static_cast<size_t>(k)];
      // The placed figures count too: their shapes and the list of their placements go into the
      // same picture.
      const uint64_t bytes = level.direct.bytes + level.figures.bytes + levels.instances().bytes;
      // From here on a coarser level brings nothing: either there is none, or this one is already
      // no finer than a large screen shows.
      const bool last = k + 1 == PictureLevels::kLevels || level.cells <= PictureLevels::kStaticCells;
      // A level that was not encoded or has dropped parts can't be used. One that is over the
      // limit is passed over for a coarser one, unless it counts as the last; then PictureSvg gets
      // the limit and leaves small elements out.
      if (!level.direct.encoded || level.direct.dropped || level.figures.dropped ||
          (bytes > static_bytes_ && !last)) {
        continue;
      }
      // This may yield nothing, in which case the loop tries the next level, and the page may end
      // up without this picture.
      svg = PictureSvg(levels, k, picture_.frame(), description, static_bytes_);
      if (svg) static_level = k;
    }
    // A first version with no levels chosen, for its length alone. The entries that the chosen
    // levels add are covered by the allowance in `fixed`.
    std::string meta = Meta(levels, {});
    const std::string script_tail =
        std::string("<script>") + std::string(output::kPageScript) + "</script>\n";
    // The page as it would be without the levels' text, with the room their tags and their list take.
    const std::string probe_picture = PictureSection(levels, {}, description, svg, static_level);
    const std::string tail = "</main>\n<footer>\n" + FontTable() + "</footer>\n";
    // Each level can appear twice, as direct elements and as figures, so twice kLevels is allowed
    // for, at 96 bytes for the tags and 128 for the entry in the list. Another 1024 bytes cover
    // small differences between the probe and the final text.
    const uint64_t fixed = head.size() + body.size() + probe_picture.size() + tail.size() + meta.size() +
                           script_tail.size() + 1024 +
                           uint64_t{2} * PictureLevels::kLevels * (kLevelTagBytes + 128);
    // A page whose fixed parts already exceed the limit leaves no room; without the comparison the
    // unsigned difference would be enormous.
    const uint64_t room = fixed < page_bytes_ ? page_bytes_ - fixed : 0;
    const PictureLevels::Choice chosen = levels.Choose(room, kDrawSegments);
    // Built again, now with the list of the levels that are really written.
    meta = Meta(levels, chosen);

    // The order in the page matters. An inline script runs as soon as the browser has read it, so
    // the picture's elements, the data and the levels' texts all stand before it.
    out_.PrintLines(head);
    out_.PrintLines(body);
    out_.PrintLines(PictureSection(levels, chosen, description, svg, static_level));
    out_.PrintLines(tail);
    out_.PrintLines("<script type=\"application/json\" id=\"tavlo-meta\">" + meta + "</script>\n");
    // A browser doesn't run a script element of type text/plain, so the level's text just lies in
    // the page as data. Copy gets the writer itself, so the text is not gathered in a string here
    // first.
    auto text = [&](const std::string& id, int level, bool figures) {
      out_.PrintLines("<script type=\"text/plain\" id=\"" + id + "\">");
      levels.Copy(level, figures, out_);
      out_.PrintLines("</script>\n");
    };
    // These ids have to match the ones Meta lists, since the script has no other link between an
    // entry and its text.
    for (int k : chosen.direct) text("tavlo-level-" + Integer(k), k, false);
    for (int k : chosen.figures) text("tavlo-figures-" + Integer(k), k, true);
    // The placements are shared by all figure levels, so they are written once, and not at all
    // when no figure level was chosen.
    if (!chosen.figures.empty()) text("tavlo-placements", -1, false);
    out_.PrintLines(script_tail + "</body>\n</html>\n");
  }

 private:
  // The name is escaped here, so the title can go into markup as it stands, in the head and in the
  // heading.
  std::string Title() const { return Html(view_.drawing_name) + ".sfc の色・線種・線幅レポート"; }

  std::string Head() const {
    std::string page = "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + Title() + "</title>\n<style>";
    std::string style(output::kPageStyle);
    // The search goes on from the place just replaced, and it ends because the font list doesn't
    // contain the word.
    for (size_t at = style.find("FONTS"); at != std::string::npos; at = style.find("FONTS", at)) {
      style.replace(at, 5, kFonts);
    }
    // The style sheet must contain BAR: without it `find` returns npos and `replace` throws
    // std::out_of_range. Only the first one is replaced.
    style.replace(style.find("BAR"), 3, PixelText(kBarPixels));
    page += style;
    // The rules for the picture without the script stand inside noscript, so they have no effect
    // on a page whose script runs.
    page += "</style>\n<noscript><style>" + StaticStyle() + "</style></noscript>\n</head>\n<body>\n";
    return page;
  }

  // ---- The weights ----

  static const std::vector<double>& Weights(const OutputView::Weights& weights, Attribute attribute) {
    return weights.*FieldsOf(attribute).weights;
  }
  static Count CountOf(const OutputView::Counts& counts, Attribute attribute, int16_t code) {
    return Slot(counts.*FieldsOf(attribute).counts, code);
  }
  // The weight the choice was made among: codes 1 and up.
  static double Chosen(const std::vector<double>& weights) {
    // Code 0 can't be chosen, so its weight must not lower the shares: with weights {5, 3, 1} the
    // total is 4, and code 1 has 75%.
    double total = 0;
    for (size_t code = 1; code < weights.size(); ++code) total += weights[code];
    return total;
  }
  // Sums the colour weights with code 0 included, to tell a layer with no weighed elements from
  // one whose elements all have code 0.
  static double All(const OutputView::Weights& weights) {
    double total = 0;
    for (double weight : weights.colour) total += weight;
    return total;
  }
  static int16_t Dominant(const OutputView::Layer& layer, Attribute attribute) {
    return layer.*FieldsOf(attribute).dominant;
  }
  // With nothing to choose from the result is 2, above any real share, so such layers come after
  // the others when sorted by lowest share.
  static double Share(const OutputView::Layer& layer, Attribute attribute) {
    const std::vector<double>& weights = Weights(layer.weights, attribute);
    const double total = Chosen(weights);
    return total > 0 ? Slot(weights, Dominant(layer, attribute)) / total : 2;
  }
  // Strictly less, so a value exactly at the limit passes. A layer with no weight to choose from
  // is never marked.
  bool Low(const OutputView::Layer& layer, Attribute attribute) const {
    const std::vector<double>& weights = Weights(layer.weights, attribute);
    const double total = Chosen(weights);
    return total > 0 && Slot(weights, Dominant(layer, attribute)) < kDominantShareToCheck * total;
  }
  bool Check(const OutputView::Layer& layer) const {
    return Low(layer, Attribute::kColour) || Low(layer, Attribute::kLinetype) ||
           Low(layer, Attribute::kWidth);
  }

  std::string Header() const {
    int64_t checks = 0, empty = 0, hidden = 0;
    for (const OutputView::Layer& layer : view_.layers) {
      // Empty layers and layers to check exclude each other, but a hidden layer is counted in
      // addition to either.
      if (!(All(layer.weights) > 0)) {
        ++empty;
      } else if (Check(layer)) {
        ++checks;
      }
      if (layer.hidden) ++hidden;
    }
    std::string text = "<header>\n<h1>" + Title() + "</h1>\n<p>レイヤ " +
                       Integer(static_cast<int64_t>(view_.layers.size())) + " 枚";
    text +=
        "（要確認 " + Integer(checks) + "、要素なし " + Integer(empty) + "、非表示 " + Integer(hidden) + "）";
    text += "、字体 " + Integer(static_cast<int64_t>(view_.fonts.size())) + "</p>\n</header>\n";
    return text;
  }

  std::string Rules() const {
    std::string rules = "<ul class=\"rules\">";
    rules +=
        "<li>重み: 線分 1、そのほかの要素（折線・円・円弧・文字など）0.1。割合は、コード 1 "
        "以上の値の重みの合計に"
        "占める割合です（コード 0 の重みは選ばれないので別に示します）。</li>";
    rules +=
        "<li><span class=\"mark boxed\">枠内 ×10000</span> レイヤ「0」にある小さな閉じた枠（5 "
        "点で閉じた折線や"
        "文字の枠で、囲む面積が用紙の 1/10 以下のもの）の中に最初の 2 点がある要素は、重みが 10000 倍になり"
        "ます。図の「重みを 10000 倍にする枠」で、その枠を表示できます。</li>";
    rules +=
        "<li><span class=\"mark tie\">同点</span> "
        "いちばん重い値が複数あるときは、コードの小さい値を選びます。"
        "割合が同じに見える値は、違いがわかるまで桁を増やして示します。</li>";
    // The percentage is taken from the constant Low compares with, so the rule as stated and the
    // marks can't drift apart. The conversion drops any fraction of a percent.
    rules += "<li><span class=\"mark check\">要確認</span> 選ばれた値の割合が " +
             Integer(static_cast<int64_t>(kDominantShareToCheck * 100)) + "% に満たない値です。</li>";
    // Just when there are several cycles does an element count more than once, so the explanation
    // is left out otherwise.
    if (view_.cycles > 1) {
      rules +=
          "<li>部分図のある図面では、要素はそれを読むサイクル（部分図ごとと用紙）のたびに重み付けされます。"
          "要素数は重み付けされた回数です。</li>";
    }
    rules += "<li>値をクリックすると、その値の要素を図で強調します（もう一度クリックで元に戻ります）。</li>";
    return rules + "</ul>\n";
  }

  // ---- Names of codes, as the report gives them ----

  static std::string NameOrNone(const SjisText& name) { return name.empty() ? "（名称なし）" : Html(name); }

  std::string ColourName(int16_t code) const {
    // Codes below 17 are the standard colours. From 17 on they are the drawing's own, whose texts
    // are numbered from 1, so code 17 is text 1, shown with the standard colour it is taken as.
    if (code < 17) return NameOrNone(Slot(tables_.StandardColourNames, code));
    const int16_t standard = Slot(tables_.ColourToStandard, code);
    return Html(Slot(view_.user_colour_texts, code - 16)) + " → " +
           NameOrNone(Slot(tables_.StandardColourNames, standard));
  }
  // Both standard and user-defined linetypes have their names in one table. From 17 on the
  // standard linetype is added, and 0 there means that none corresponds.
  std::string LinetypeName(int16_t code) const {
    std::string name = NameOrNone(Slot(tables_.LinetypeNames, code));
    if (code < 17) return name;
    const int16_t standard = Slot(tables_.LinetypeToStandard, code);
    return name + " → " +
           (standard > 0 ? NameOrNone(Slot(tables_.LinetypeNames, standard)) : "対応する標準線種なし");
  }
  std::string WidthName(int16_t code) const {
    // For widths the standard codes end at 10, not at 16 as for colours and linetypes.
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
  // The codes as the CSV report gives them: the drawing's code, the standard one it is taken as, and
  // for a colour the DXF colour number the report names.
  std::string Codes(Attribute attribute, int16_t code) const {
    // Codes of the drawing's own values get the standard code they are approximated by, with the
    // same limits as the names: 17 for colours and linetypes, 11 for widths.
    std::string codes = "SFC " + Integer(code);
    switch (attribute) {
      case Attribute::kColour: {
        const int16_t standard = Slot(tables_.ColourToStandard, code);
        if (code >= 17) codes += "・近似 " + Integer(standard);
        // The DXF number is looked up from the standard colour, not from the drawing's code.
        // Numbers above 9 are shown as (RGB), and the name table is read only up to 9.
        const int16_t dxf = Slot(tables_.StandardToDxfColour, standard);
        codes +=
            "・DXF " + Integer(dxf) + " " + (dxf > 9 ? "(RGB)" : Html(Slot(tables_.DxfColourNames, dxf)));
        break;
      }
      case Attribute::kLinetype:
        if (code >= 17) codes += "・近似 " + Integer(Slot(tables_.LinetypeToStandard, code));
        break;
      case Attribute::kWidth:
        if (code >= 11) codes += "・近似 " + Integer(Slot(tables_.WidthToStandard, code));
        break;
    }
    return codes;
  }
  // The name without markup and without the standard value behind an arrow, for labels and for the
  // script's data. It is not escaped; the callers do that.
  std::string PlainName(Attribute attribute, int16_t code) const {
    switch (attribute) {
      case Attribute::kColour:
        return code < 17 ? Plain(Slot(tables_.StandardColourNames, code))
                         : Plain(Slot(view_.user_colour_texts, code - 16));
      case Attribute::kLinetype: {
        const std::string name = Plain(Slot(tables_.LinetypeNames, code));
        return name.empty() ? "（名称なし）" : name;
      }
      case Attribute::kWidth:
        break;
    }
    return WidthText(tables_, code);
  }

  // The label is escaped because it stands inside an attribute. Linetype and width are drawn with
  // the same DashArray and WidthPixels as the picture without the script, so the sample looks like
  // the lines there.
  std::string Swatch(Attribute attribute, int16_t code) const {
    std::string label;
    output::AppendHtmlUtf8(label, PlainName(attribute, code));
    switch (attribute) {
      case Attribute::kColour:
        return "<span class=\"sw\" role=\"img\" aria-label=\"" + label +
               "\" style=\"background:" + Hex(Slot(view_.colour_rgb, code)) + "\"></span>";
      case Attribute::kLinetype: {
        const std::string dashes = DashArray(view_, code);
        return "<svg class=\"lt\" viewBox=\"0 0 60 10\" role=\"img\" aria-label=\"" + label +
               "\"><line x1=\"0\" y1=\"5\" x2=\"60\" y2=\"5\" stroke-width=\"1.5\"" +
               (dashes.empty() ? std::string() : " stroke-dasharray=\"" + dashes + "\"") + "/></svg>";
      }
      case Attribute::kWidth:
        break;
    }
    return "<svg class=\"lt\" viewBox=\"0 0 60 10\" role=\"img\" aria-label=\"" + label +
           "\"><line x1=\"0\" y1=\"5\" x2=\"60\" y2=\"5\" stroke-width=\"" +
           PixelText(WidthPixels(tables_, code)) + "\"/></svg>";
  }

  // The swatch and the name of a code, made once: every layer may list every code.
  const std::string& Look(Attribute attribute, int16_t code) const {
    // The result refers into a vector that a later call for the same attribute may enlarge, which
    // moves the strings. Use or copy it before the next call, as AttributeCell does by joining it
    // to other text at once.
    std::vector<std::string>& known = looks_[static_cast<size_t>(attribute)];
    // A negative code would turn into a huge index, so it is held at slot 0.
    const auto slot = static_cast<size_t>(std::max<int16_t>(code, 0));
    if (known.size() <= slot) known.resize(slot + 1);
    // An empty string means "not made yet". That works because a finished entry always contains
    // markup.
    if (known[slot].empty())
      known[slot] = Swatch(attribute, code) + "<span class=\"vname\">" + Name(attribute, code) + "</span>";
    return known[slot];
  }

  // A share as a bar: a track of fixed width, filled as far as the share goes.
  static std::string Bar(double weight, double total) {
    // A quarter of the total fills 12 of the 48 pixels. At least one pixel is filled when there is
    // a total, so a tiny share still shows.
    const double filled = total > 0 ? std::max(1.0, kBarPixels * weight / total) : 0;
    return "<span class=\"bar\" aria-hidden=\"true\"><span style=\"width:" + PixelText(filled) +
           "px\"></span></span>";
  }

  // The numbers of a value as the page states them to the last digit, for whoever reads them.
  static std::string ValueData(const Candidate& c) {
    // The visible numbers are rounded, so the attributes carry the weight in full. Total and boxed
    // count are separate, as in the text.
    return " data-code=\"" + Integer(c.code) + "\" data-weight=\"" + Exact(c.weight) + "\" data-count=\"" +
           Integer(Total(c.count)) + "\" data-boxed=\"" + Integer(Boxed(c.count)) + "\"";
  }

  // The part of a value that highlights its elements in the picture.
  std::string Value(size_t layer, Attribute attribute, int16_t code, const std::string& inner) const {
    // `layer` is the layer code, which is also the index into `layer_names_`; LayerSection has to
    // have filled that. `inner` goes in unescaped, so it must already be markup. The description
    // of the elements is escaped because it stands in an attribute.
    std::string what;
    output::AppendHtmlUtf8(what, layer_names_[layer] + " の" + std::string(FieldsOf(attribute).word) + " " +
                                     PlainName(attribute, code) + " の要素");
    return "<span class=\"val\" data-layer=\"" + Integer(static_cast<int64_t>(layer)) + "\" data-attr=\"" +
           std::string(FieldsOf(attribute).kind) + "\" data-code=\"" + Integer(code) + "\" data-what=\"" +
           what + "\">" + inner + "</span>";
  }

  static std::string CountText(const Count& count) {
    std::string text = Integer(Total(count)) + " 要素";
    if (Boxed(count) > 0) text += "、うち " + Integer(Boxed(count)) + " 要素は枠内で 10000 倍";
    return text;
  }

  // One attribute of a layer: the dominant value with its share, weight and count, then the other
  // values that took weight, heaviest first; ties and multiplied weights marked.
  std::string AttributeCell(size_t k, const OutputView::Layer& layer, Attribute attribute) const {
    // The steps depend on each other: collect the candidates, put the dominant one first, find
    // enough decimals to tell them apart, find the ties, and only then write the cell.
    const std::vector<double>& weights = Weights(layer.weights, attribute);
    const int16_t dominant = Dominant(layer, attribute);
    const double total = Chosen(weights);
    std::vector<Candidate> candidates;
    for (size_t code = 1; code < weights.size(); ++code) {
      // The dominant value is listed even without any weight, since the cell has to show it.
      if (weights[code] > 0 || static_cast<int16_t>(code) == dominant) {
        candidates.push_back({static_cast<int16_t>(code), weights[code],
                              CountOf(layer.counts, attribute, static_cast<int16_t>(code))});
      }
    }
    // The dominant code may lie outside the weights, or be 0, where the loop above doesn't reach
    // it. Adding it here means the list is never empty and `front()` below is valid.
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return c.code == dominant; })) {
      candidates.push_back({dominant, Slot(weights, dominant), CountOf(layer.counts, attribute, dominant)});
    }
    // Heaviest first, equal weights in code order as the choice takes them; the dominant leads.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
      // Puts the dominant first whatever the weights say. For the rest the candidates were
      // gathered in code order, and the stable sort keeps that order among equal weights.
      if ((a.code == dominant) != (b.code == dominant)) return a.code == dominant;
      return a.weight > b.weight;
    });
    const Candidate& chosen = candidates.front();
    std::vector<double> values;
    values.reserve(candidates.size() + 1);
    for (const Candidate& c : candidates) values.push_back(c.weight);
    // The weight of code 0 goes behind the candidates, at index `candidates.size()`. It takes part
    // in choosing the decimals for weights but not for shares, because it isn't in the total.
    const double zero = Slot(weights, 0);
    values.push_back(zero);
    const std::vector<int> share_decimals =
        DecimalsApart(std::vector<double>(values.begin(), values.end() - 1), 1, 15,
                      [&](double w, int d) { return Percent(w, total, d); });
    const std::vector<int> weight_decimals =
        DecimalsApart(values, 1, 17, [](double w, int d) { return Trimmed(w, d); });
    auto share_text = [&](size_t i) { return Percent(candidates[i].weight, total, share_decimals[i]); };
    auto weight_text = [&](size_t i) { return Trimmed(values[i], weight_decimals[i]); };
    // Compared for exact equality, so weights that merely look alike are no tie; those get more
    // decimals instead. Without the test for a total, candidates with no weight would all count as
    // tied.
    std::vector<int16_t> tied;
    for (const Candidate& c : candidates) {
      if (c.code != dominant && total > 0 && c.weight == chosen.weight) tied.push_back(c.code);
    }

    std::string cell = "<td class=\"attr";
    if (!(total > 0)) cell += " none";
    if (Low(layer, attribute)) cell += " low";
    cell += "\" data-kind=\"" + std::string(FieldsOf(attribute).kind) + "\" data-dominant=\"" +
            Integer(dominant) + "\" data-total=\"" + Exact(total) + "\">";
    // A value without weight gets no data attributes, so nothing reads a zero as a measured
    // number.
    cell += "<div class=\"dom\"" + (chosen.weight > 0 ? ValueData(chosen) : "") + ">";
    cell += Value(k, attribute, dominant, Bar(chosen.weight, total) + Look(attribute, dominant));
    if (total > 0) cell += " <span class=\"share\">" + share_text(0) + "</span>";
    if (Low(layer, attribute)) cell += "<span class=\"mark check\">要確認</span>";
    if (!tied.empty()) cell += "<span class=\"mark tie\">同点</span>";
    if (Boxed(chosen.count) > 0) cell += "<span class=\"mark boxed\">枠内 ×10000</span>";
    cell += "<span class=\"facts\">" + Codes(attribute, dominant);
    if (total > 0) cell += "・重み " + weight_text(0) + "（" + CountText(chosen.count) + "）";
    cell += "</span>";
    if (!tied.empty()) {
      std::string codes;
      for (int16_t code : tied) codes += (codes.empty() ? "" : "、") + Integer(code);
      cell +=
          "<span class=\"why\">同じ重みの SFC " + codes + " より、コードの小さいこの値を選びました。</span>";
    }
    if (!(total > 0)) {
      // No total has two causes: there are elements but all with code 0, or there are none. The
      // reader is told which one applies.
      cell += All(layer.weights) > 0
                  ? "<span class=\"note\">コード 0 の要素（文字など）だけ</span>"
                  : "<span class=\"note\">要素がないため、CSV と DXF テンプレートではコード 1 です</span>";
    }
    cell += "</div>";
    // The list is left out when the dominant value is the only one and code 0 has no weight.
    if (candidates.size() > 1 || zero > 0) {
      cell += "<ul class=\"cands\">";
      // Index 0 is the dominant value, which already stands above the list.
      for (size_t i = 1; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        const bool tie = std::find(tied.begin(), tied.end(), c.code) != tied.end();
        cell += "<li" + ValueData(c) + ">";
        // The first eight after the dominant are shown in full. With ten candidates, numbers 1 to
        // 8 get a bar and a name, and number 9 one short line, which keeps the page small for
        // layers with many values.
        if (i <= kFullCandidates) {
          cell += Value(k, attribute, c.code, Bar(c.weight, total) + Look(attribute, c.code)) + " " +
                  share_text(i);
          if (tie) cell += "<span class=\"mark tie\">同点</span>";
          if (Boxed(c.count) > 0) cell += "<span class=\"mark boxed\">枠内 ×10000</span>";
          cell += "<span class=\"facts\">" + Codes(attribute, c.code) + "・重み " + weight_text(i) + "（" +
                  CountText(c.count) + "）</span>";
        } else {
          cell += Value(k, attribute, c.code, "SFC " + Integer(c.code)) + " " + share_text(i) +
                  (tie ? "（同点）" : "") + "・重み " + weight_text(i) + "（" + CountText(c.count) + "）";
        }
        cell += "</li>";
      }
      if (zero > 0) {
        const Candidate c{0, zero, CountOf(layer.counts, attribute, 0)};
        // This index reaches the extra entry for code 0 at the end of `values`.
        cell += "<li class=\"zero\"" + ValueData(c) + ">コード 0（選ばれません）: 重み " +
                weight_text(candidates.size()) + "（" + CountText(c.count) + "）</li>";
      }
      cell += "</ul>";
    }
    cell += "</td>";
    return cell;
  }

  // ---- The layer table ----

  // A layer's name as the drawing writes it, blanks kept (the style keeps them), or 「（名前なし）」.
  static std::string LayerName(const SjisText& name) {
    if (name.empty()) return "<span class=\"lname unnamed\">（名前なし）</span>";
    return "<span class=\"lname\">" + Html(name) + "</span>";
  }

  std::string DifferenceText(const PictureLevels& levels, size_t k) const {
    const auto& differences = levels.differences();
    // The differences are indexed by layer code; a layer beyond their end simply gets no text.
    if (k >= differences.size()) return "";
    const PictureLevels::Differences& d = differences[k];
    return "<span class=\"diffs\">レイヤと違う要素: 色 " + Integer(d.colour) + "・線種 " +
           Integer(d.linetype) + "・線幅 " + Integer(d.width) + "</span>";
  }

  std::string LayerSection(const PictureLevels& levels) {
    // Indexed by layer code, with slot 0 for elements on no layer, so layer k of the drawing (from
    // 1) is `view_.layers[k - 1]`. The names are kept unescaped because they go both into HTML and
    // into JSON.
    layer_names_.assign(view_.layers.size() + 1, "");
    layer_names_[0] = "（レイヤ番号 0）";
    for (size_t k = 1; k <= view_.layers.size(); ++k) {
      const SjisText& name = view_.layers[k - 1].name;
      layer_names_[k] = name.empty() ? "（名前なし）" : Plain(name);
    }
    std::string section =
        "<section class=\"layers\" aria-labelledby=\"h-layers\">\n<h2 id=\"h-layers\">レイヤ</h2>\n";
    section += Rules();
    // These controls do nothing without the script, so they start hidden and are marked with
    // data-scripted.
    section +=
        "<div class=\"find\" data-scripted hidden><label>レイヤ名で絞る <input type=\"search\" "
        "id=\"find\"></label>"
        "<label><input type=\"checkbox\" id=\"only-check\">要確認だけ</label>"
        "<label>並べ方 <select id=\"sort\"><option value=\"order\">図面の順</option><option "
        "value=\"name\">名前"
        "</option><option value=\"elements\">要素数（多い順）</option><option value=\"share\">割合（低い順）"
        "</option></select></label></div>\n";
    section +=
        "<table class=\"layers\">\n<thead><tr><th scope=\"col\">表示</th><th scope=\"col\">レイヤ</th>"
        "<th scope=\"col\">色</th><th scope=\"col\">線種</th><th "
        "scope=\"col\">線幅</th></tr></thead>\n<tbody>\n";
    for (size_t k = 1; k <= view_.layers.size(); ++k) {
      const OutputView::Layer& layer = view_.layers[k - 1];
      const bool empty = !(All(layer.weights) > 0);
      const std::string n = Integer(static_cast<int64_t>(k));
      // A row is sorted by its weakest attribute, so a layer with one doubtful choice moves up
      // even when the other two are clear.
      const double share = std::min({Share(layer, Attribute::kColour), Share(layer, Attribute::kLinetype),
                                     Share(layer, Attribute::kWidth)});
      std::string name_data;
      // A layer without a name gets an empty value here, so the placeholder text can't be found or
      // sorted as if it were a name.
      output::AppendHtmlUtf8(name_data, layer.name.empty() ? std::string() : layer_names_[k]);
      Append(section, {"<tr id=\"layer", n, "\" data-layer=\"", n, "\" data-order=\"", n, "\" data-name=\"",
                       name_data, "\" data-elements=\"", Integer(picture_.drawn(static_cast<int>(k))),
                       "\" data-share=\"", Exact(share), "\""});
      if (empty) {
        section += " class=\"empty\"";
      } else if (Check(layer)) {
        section += " class=\"check\"";
      }
      // The id "s" plus the layer code ties the box to its label and to the rules in StaticStyle
      // that hide a layer, so it must not change in one place alone. Hidden layers start
      // unchecked.
      section +=
          "><td><input type=\"checkbox\" id=\"s" + n + "\"" + (layer.hidden ? "" : " checked") + "></td>";
      section +=
          "<th scope=\"row\" class=\"name\"><label for=\"s" + n + "\">" + LayerName(layer.name) + "</label>";
      if (layer.hidden) section += "<span class=\"mark hidden\">非表示レイヤ</span>";
      if (empty) section += "<span class=\"mark empty\">要素なし</span>";
      if (Check(layer)) section += "<span class=\"mark check\">要確認</span>";
      section += "<span class=\"facts\">" + Integer(picture_.drawn(static_cast<int>(k))) + " 要素</span>" +
                 DifferenceText(levels, k) + "</th>";
      section += AttributeCell(k, layer, Attribute::kColour) + AttributeCell(k, layer, Attribute::kLinetype) +
                 AttributeCell(k, layer, Attribute::kWidth) + "</tr>\n";
    }
    // Elements of layer code 0 are weighed on no layer of the drawing; they are drawn all the same.
    if (picture_.drawn(0) > 0 || All(view_.layer_zero_weights) > 0) {
      // The row appears when something was drawn or weighed for code 0. Its share is the same 2
      // that Share gives to layers with nothing to choose.
      section +=
          "<tr id=\"layer0\" data-layer=\"0\" data-order=\"0\" data-name=\"\" data-elements=\"" +
          Integer(picture_.drawn(0)) +
          "\" data-share=\"2\" class=\"empty\"><td><input type=\"checkbox\" "
          "id=\"s0\" checked></td><th scope=\"row\" class=\"name\"><label for=\"s0\"><span class=\"lname "
          "unnamed\">（レイヤ番号 0）</span></label><span class=\"facts\">" +
          Integer(picture_.drawn(0)) + " 要素</span></th>";
      section +=
          "<td colspan=\"3\" "
          "class=\"note\">どのレイヤにも属さない要素です。重みはどのレイヤの選択にも入りません。</td></tr>\n";
    }
    section += "</tbody>\n</table>\n</section>\n";
    return section;
  }

  // ---- The picture ----

  std::string Description() const {
    const PictureFrame& frame = picture_.frame();
    int64_t elements = 0;
    // Counts over all streams, so elements of layer code 0 are included although they belong to no
    // layer.
    for (int k = 0; k < picture_.layer_streams(); ++k) elements += picture_.drawn(k);
    std::string text = Plain(view_.drawing_name) + " の図: ";
    text += frame.sheet ? "用紙 " + Trimmed(frame.width, 1) + " × " + Trimmed(frame.height, 1) + " mm"
                        : "用紙の定義なし（描かれている範囲 " + Trimmed(frame.width, 1) + " × " +
                              Trimmed(frame.height, 1) + " mm）";
    text += "、レイヤ " + Integer(static_cast<int64_t>(view_.layers.size())) + " 枚、要素 " +
            Integer(elements) + " 個";
    std::string escaped;
    // Escaped once at the end, as the text goes into an attribute and into the SVG.
    output::AppendHtmlUtf8(escaped, text);
    return escaped;
  }

  std::string PictureSection(const PictureLevels& levels, const PictureLevels::Choice& choice,
                             const std::string& description, const std::optional<StaticPicture>& svg,
                             int static_level) const {
    const std::vector<int>& chosen = choice.direct;
    const PictureFrame& frame = picture_.frame();
    // A margin of one fiftieth of the longer side goes around the frame. A sheet of 420 × 297 gets
    // 8.4 on each side, so the box has the proportions 436.8 to 313.8.
    const double margin = std::max(frame.width, frame.height) / 50;
    std::string section =
        "<section class=\"drawing\" aria-labelledby=\"h-drawing\">\n<h2 id=\"h-drawing\">図面</h2>\n";
    // The ids of these buttons are used in StaticStyle, which makes the views work through CSS
    // when there is no script.
    section +=
        "<div class=\"views\" role=\"radiogroup\" aria-label=\"図の表示\">"
        "<input type=\"radio\" name=\"view\" id=\"v-own\" checked><label for=\"v-own\">要素の色</label>"
        "<input type=\"radio\" name=\"view\" id=\"v-layer\"><label "
        "for=\"v-layer\">テンプレートの色と線種</label>"
        "<input type=\"radio\" name=\"view\" id=\"v-diff\"><label "
        "for=\"v-diff\">レイヤと違う要素だけ</label></div>\n";
    // Sums over the layers. An element that differs in two attributes is counted in both sums.
    int64_t colour = 0, linetype = 0, width = 0;
    for (const auto& d : levels.differences()) {
      colour += d.colour;
      linetype += d.linetype;
      width += d.width;
    }
    section +=
        "<div class=\"diffpick\" data-scripted hidden>違いとして見るもの: "
        "<label><input type=\"checkbox\" id=\"d-colour\" checked>色（" +
        Integer(colour) +
        " 要素）</label>"
        "<label><input type=\"checkbox\" id=\"d-linetype\" checked>線種（" +
        Integer(linetype) +
        " 要素）</label>"
        "<label><input type=\"checkbox\" id=\"d-width\" checked>線幅（" +
        Integer(width) + " 要素）</label></div>\n";
    section += "<div class=\"tools\">";
    section +=
        "<span id=\"pic-buttons\" data-scripted hidden><button type=\"button\" "
        "id=\"pic-fit\">全体を表示（0）</button>"
        "<button type=\"button\" id=\"pic-in\" aria-label=\"拡大\">＋</button>"
        "<button type=\"button\" id=\"pic-out\" aria-label=\"縮小\">−</button>"
        "<button type=\"button\" id=\"pic-whole\" aria-pressed=\"false\">図面だけを表示</button></span>";
    // Not marked as scripted, because a CSS rule on this box's id shows the frames even without
    // the script.
    section += "<label><input type=\"checkbox\" id=\"show-boxes\">重みを 10000 倍にする枠（" +
               Integer(picture_.boxes()) + " 個）</label></div>\n";
    // The canvases are put in only when at least one level is in the page; otherwise there would
    // be nothing to draw on them.
    if (!chosen.empty()) {
      section +=
          "<div id=\"picture\" class=\"picture\" tabindex=\"0\" role=\"img\" aria-label=\"" + description +
          "\" style=\"aspect-ratio:" + Trimmed(frame.width + 2 * margin, 3) + "/" +
          Trimmed(frame.height + 2 * margin, 3) +
          "\" data-scripted hidden><canvas class=\"base\"></canvas><canvas class=\"over\"></canvas>"
          "<div class=\"tip\" aria-hidden=\"true\" hidden></div><canvas class=\"print\"></canvas></div>\n";
      section += "<p id=\"picture-status\" role=\"status\" data-scripted hidden></p>\n";
    }
    section += "<noscript>";
    section +=
        svg ? svg->svg
            : std::string("<p>図が大きすぎるため、スクリプトなしで見る図はこのページに入れていません。</p>");
    section += "</noscript>\n";
    section +=
        "<p class=\"note howto\" data-scripted hidden>ホイールまたは 2 "
        "本の指で拡大・縮小（ポインタの位置を中心に）、"
        "ドラッグで移動、図を選んでからキーボードの ＋ − 矢印 0（全体）。要素にポインタを重ねると、レイヤ・"
        "種類・レコード番号・色・線種・線幅を示します。</p>\n";
    section +=
        "<p "
        "class=\"note\">黒は暗い背景の上で白く描いています（印刷では白に近い色を黒で印刷します）。線の太さと"
        "線種の間隔は画面上の大きさです。複合図形の中の円弧・楕円と文字は、解析と同じく折線（文字はその枠）で"
        "描いています。名前も形も定義されていない線種（コード 16 など）は細かい点線で描いています。</p>\n";
    if (!chosen.empty()) {
      // The first chosen level is taken as the finest one. Its ratio times the frame's step gives
      // the size of its cells in millimetres.
      const PictureLevel& finest = levels.levels()[static_cast<size_t>(chosen.front())];
      const double cell = finest.ratio * frame.step;
      // Level 0 leaves nothing finer out, so the note about detail appears from level 1 on.
      if (chosen.front() > 0) {
        section += "<p class=\"note\" data-scripted hidden>図面が大きいため、図はいちばん細かいところで " +
                   Trimmed(cell, 4) + " mm 単位です（それより細かい形は省いています）。</p>\n";
      }
      if (chosen.size() > 1 || finest.direct.merged > 0 || !choice.figures.empty()) {
        section +=
            "<p class=\"note\" data-scripted hidden>広い範囲を表示するときは、画面の 1 "
            "点に収まる要素や、同じレイヤで"
            "描いた所に重なる要素をまとめ、要素の多い図は線の幅を 1 "
            "点にして描いています。拡大すると、まとめずに"
            "描きます。</p>\n";
      }
    } else {
      section += "<p>図が大きすぎるため、このページには入れていません。</p>\n";
    }
    // Level 0 with nothing left out is complete and needs no note.
    if (svg && (static_level > 0 || svg->left_out > 0)) {
      const double cell = levels.levels()[static_cast<size_t>(static_level)].ratio * frame.step;
      section +=
          "<noscript><p class=\"note\">スクリプトなしの図は " + Trimmed(cell, 4) + " mm 単位で描いています";
      if (svg->left_out > 0) {
        // `smallest` is given in cells of the level, hence the factor to reach millimetres.
        section += "。図面が大きいため、" + Trimmed(svg->smallest * cell, 2) + " mm より小さな要素と配置（" +
                   Integer(svg->left_out) + " 個）は省いています";
      }
      section += "。</p></noscript>\n";
    }
    section += PictureNotes();
    section += "</section>\n";
    return section;
  }

  // Returns an empty text when everything was weighed and drawn, so that the section shows no
  // empty headings.
  std::string PictureNotes() const {
    std::string notes;
    const auto& kinds = picture_.not_weighed();
    if (!kinds.empty()) {
      notes += "<h3>重み付けされないため描いていない記録</h3>\n<ul class=\"kinds\">";
      for (const DrawingPicture::KindCount& kind : kinds) {
        const KindWords* words = nullptr;
        for (const KindWords& w : kKindWords) {
          if (w.feature == kind.name) words = &w;
        }
        std::string feature;
        output::AppendHtmlUtf8(feature, kind.name);
        notes += "<li data-kind=\"" + feature + "\">";
        // Three cases: a kind with words of its own, records without a name that are counted
        // together, and a named kind missing from the table, which is reported as unknown.
        if (words != nullptr) {
          Append(notes,
                 {words->name, "（", feature, "）: ", Integer(kind.count), " 件。", words->reason, "。"});
        } else if (kind.name.empty()) {
          notes += "そのほかの記録: " + Integer(kind.count) + " 件。解析の対象外です。";
        } else {
          notes += feature + ": " + Integer(kind.count) + " 件。この変換の知らない記録で、解析の対象外です。";
        }
        notes += "</li>";
      }
      notes += "</ul>\n";
    }
    if (picture_.outside_tables() > 0) {
      notes += "<p>コードが色・線種・線幅・レイヤの表にないため、重み付けされず描いていない要素: " +
               Integer(picture_.outside_tables()) + "</p>\n";
    }
    if (picture_.not_drawable() > 0) {
      notes += "<p>引数が不正なため（座標・大きさ・角度が有限の数でないなど）描いていない要素: " +
               Integer(picture_.not_drawable()) + "</p>\n";
    }
    if (picture_.too_far() > 0) {
      notes += "<p>用紙から遠く離れているか大きすぎるため描いていない要素: " + Integer(picture_.too_far()) +
               "</p>\n";
    }
    std::string bad;
    for (size_t code = 17; code < view_.linetype_patterns.size(); ++code) {
      // Linetypes the drawing defines (from 17) that list lengths which can't be drawn. A linetype
      // without any lengths is not reported, because it is not a faulty definition.
      if (!Slot(view_.linetype_patterns, static_cast<int16_t>(code)).empty() &&
          !Pattern(view_, static_cast<int16_t>(code))) {
        bad += (bad.empty() ? "" : "、") + Integer(static_cast<int64_t>(code));
      }
    }
    if (!bad.empty()) notes += "<p>線の間隔が不正なため、細かい点線で描いている線種: SFC " + bad + "</p>\n";
    return notes;
  }

  // What the codes look like in the picture without the script, and for each layer what its check box
  // and the views do there.
  std::string StaticStyle() const {
    // Rules for the screen and for paper are gathered side by side, so that both cover the same
    // codes.
    std::string css;
    std::string print;
    for (size_t code = 0; code < view_.colour_rgb.size(); ++code) {
      // Code 0 gets a fixed grey in place of its table entry, so its elements can be seen on dark
      // ground and on paper.
      const OutputView::Rgb rgb = code == 0 ? OutputView::Rgb{144, 144, 144} : view_.colour_rgb[code];
      const std::string c = Integer(static_cast<int64_t>(code));
      css += ".pic .c" + c + "{color:" + Hex(OnDark(rgb)) + "}";
      // On paper the test is turned round: light colours become black and black stays black.
      print += ".pic .c" + c + "{color:" + (Light(rgb) ? std::string("#000000") : Hex(rgb)) + "}";
    }
    css += '\n';
    // Starts at 2, because codes 0 and 1 are drawn as continuous lines and need no rule.
    for (size_t code = 2; code < view_.linetype_patterns.size(); ++code) {
      const std::string dashes = DashArray(view_, static_cast<int16_t>(code));
      if (!dashes.empty()) {
        css += ".pic .t" + Integer(static_cast<int64_t>(code)) + "{stroke-dasharray:" + dashes + "}";
      }
    }
    css += '\n';
    for (int16_t code = 1; code <= 16; ++code) {
      css += ".pic .w" + Integer(code) + "{stroke-width:" + PixelText(WidthPixels(tables_, code)) + "px}";
    }
    css += "\nbody:has(#show-boxes:checked) .pic .boxes{display:inline}\n";
    for (size_t k = 0; k <= view_.layers.size(); ++k) {
      const std::string n = Integer(static_cast<int64_t>(k));
      // Unchecking a layer's box hides its elements through CSS alone. Layer code 0 gets this rule
      // but none of the following, as it has no dominant values.
      Append(css, {"body:has(#s", n, ":not(:checked)) .pic .l", n, "{display:none}\n"});
      if (k == 0) continue;
      const OutputView::Layer& layer = view_.layers[k - 1];
      const std::string colour = Integer(layer.colour);
      // The template's colour and linetype: the standard ones the layer's dominant values are taken as.
      const int16_t standard = Slot(tables_.ColourToStandard, layer.colour);
      // The colour comes from the standard code, so for a layer whose dominant colour is the
      // drawing's own this view shows the standard colour it is replaced by.
      const OutputView::Rgb rgb = Slot(view_.colour_rgb, standard);
      const std::string dashes = DashArray(view_, Slot(tables_.LinetypeToStandard, layer.linetype));
      // "none" has to be written out: without it a layer with a continuous template linetype would
      // keep the dashes of its elements' own linetypes. Elements of class x take the colour but no
      // dashes.
      Append(css, {"body:has(#v-layer:checked) .pic .l", n, "{color:", Hex(OnDark(rgb)),
                   "}body:has(#v-layer:checked) .pic .l", n,
                   ":not(.x){stroke-dasharray:", dashes.empty() ? "none" : dashes, "}\n"});
      Append(print,
             {"body:has(#v-layer:checked) .pic .l", n, "{color:", Light(rgb) ? "#000000" : Hex(rgb), "}"});
      // What a by-layer template would draw the same greys out: the elements in their layer's colour,
      // linetype and width, and the texts in its colour.
      Append(css, {"body:has(#v-diff:checked) .pic .l", n, ".c", colour, ".t", Integer(layer.linetype), ".w",
                   Integer(layer.width), ",body:has(#v-diff:checked) .pic .l", n, ".x.c", colour,
                   "{color:", kGreyedOut, "}\n"});
    }
    // The print rules come last because, of two rules of equal weight, CSS takes the later one;
    // earlier they would lose to the colours for the screen.
    return css + "@media print{" + print + "}\n";
  }

  // ---- What the script reads ----

  std::string Meta(const PictureLevels& levels, const PictureLevels::Choice& choice) const {
    // The data are mostly arrays in code order without keys, so an entry may never be left out:
    // that would shift all the codes behind it. Numbers go through Exact, which keeps infinity and
    // NaN out of the JSON.
    const PictureFrame& frame = picture_.frame();
    std::string m = "{\"frame\":{\"x\":" + Exact(frame.x) + ",\"y\":" + Exact(frame.y) +
                    ",\"w\":" + Exact(frame.width) + ",\"h\":" + Exact(frame.height) +
                    ",\"sheet\":" + (frame.sheet ? "true" : "false") + "},\"step\":" + Exact(frame.step) +
                    ",\"origin\":[" + Exact(levels.OriginX()) + "," + Exact(levels.OriginY()) +
                    "],\"levels\":[";
    // Follows the order of the choice. With an empty choice, as in the first call from Write, this
    // and the list of figure levels stay empty.
    for (size_t i = 0; i < choice.direct.size(); ++i) {
      const PictureLevel& level = levels.levels()[static_cast<size_t>(choice.direct[i])];
      m += std::string(i > 0 ? "," : "") + "{\"id\":\"tavlo-level-" + Integer(choice.direct[i]) +
           "\",\"ratio\":" + Exact(level.ratio) + ",\"segments\":" + Integer(level.direct.segments) + "}";
    }
    m += "],\"figureLevels\":[";
    for (size_t i = 0; i < choice.figures.size(); ++i) {
      const int k = choice.figures[i];
      m += std::string(i > 0 ? "," : "") + "{\"id\":\"tavlo-figures-" + Integer(k) +
           "\",\"ratio\":" + Exact(levels.levels()[static_cast<size_t>(k)].ratio) +
           ",\"segments\":" + Integer(levels.PlacedSegments(k)) + "}";
    }
    m += "],\"figureScales\":[";
    for (int f = 0; f < picture_.figures(); ++f)
      m += std::string(f > 0 ? "," : "") + Exact(picture_.FigureScale(f));
    m += "],\"layers\":[";
    for (size_t k = 0; k <= view_.layers.size(); ++k) {
      if (k > 0) m += ',';
      m += "{\"code\":" + Integer(static_cast<int64_t>(k)) + ",\"name\":" + JsonString(layer_names_[k]);
      // Entry 0 has just its code and name, since elements on no layer have no dominant values and
      // no template colour.
      if (k > 0) {
        const OutputView::Layer& layer = view_.layers[k - 1];
        const int16_t standard = Slot(tables_.ColourToStandard, layer.colour);
        m += ",\"colour\":" + Integer(layer.colour) + ",\"linetype\":" + Integer(layer.linetype) +
             ",\"width\":" + Integer(layer.width) + ",\"templateColour\":\"" +
             Hex(Slot(view_.colour_rgb, standard)) +
             "\",\"templateLinetype\":" + Integer(Slot(tables_.LinetypeToStandard, layer.linetype));
      }
      m += "}";
    }
    m += "],\"looks\":[";
    for (size_t i = 0; i < levels.looks().size(); ++i) {
      const PictureLevels::Look& look = levels.looks()[i];
      m += std::string(i > 0 ? "," : "") + "[" + Integer(look.colour) + "," + Integer(look.linetype) + "," +
           Integer(look.width) + "]";
    }
    m += "],\"colours\":[";
    for (size_t code = 0; code < view_.colour_rgb.size(); ++code) {
      m += std::string(code > 0 ? "," : "") + "\"" + Hex(view_.colour_rgb[code]) + "\"";
    }
    m += "],\"colourNames\":[";
    for (size_t code = 0; code < view_.colour_rgb.size(); ++code) {
      m += std::string(code > 0 ? "," : "") +
           JsonString(code == 0 ? "コード 0" : PlainName(Attribute::kColour, static_cast<int16_t>(code)));
    }
    m += "],\"patterns\":[";
    for (size_t code = 0; code < view_.linetype_patterns.size(); ++code) {
      if (code > 0) m += ',';
      const auto pattern = Pattern(view_, static_cast<int16_t>(code));
      // A linetype without a usable pattern gets null, which keeps its place in the array.
      // Continuous and unknown linetypes both end up so; the code tells them apart, as in
      // UnknownPattern.
      if (!pattern) {
        m += "null";
        continue;
      }
      m += '[';
      for (size_t i = 0; i < pattern->size(); ++i) m += std::string(i > 0 ? "," : "") + Exact((*pattern)[i]);
      m += ']';
    }
    m += "],\"linetypeNames\":[";
    for (size_t code = 0; code < view_.linetype_patterns.size(); ++code) {
      m += std::string(code > 0 ? "," : "") +
           JsonString(code == 0 ? "コード 0" : PlainName(Attribute::kLinetype, static_cast<int16_t>(code)));
    }
    m += "],\"widths\":[";
    // Code 0 is included, so that the index is the code itself; with it there are 17 entries, and
    // the names below line up with them.
    for (int16_t code = 0; code <= 16; ++code)
      m += std::string(code > 0 ? "," : "") + Exact(WidthMm(tables_, code));
    m += "],\"widthNames\":[";
    for (int16_t code = 0; code <= 16; ++code) {
      m += std::string(code > 0 ? "," : "") + JsonString(code == 0 ? "コード 0" : WidthText(tables_, code));
    }
    // The drawing constants travel with the data, so the script needs no second copy that would
    // have to be changed along with this one.
    m += "],\"unknownPattern\":[" + Exact(kUnknownPattern[0]) + "," + Exact(kUnknownPattern[1]) + "]";
    m += ",\"dashPixels\":" + Exact(kDashPixelsPerMm) + ",\"widthBase\":" + Exact(kWidthPixelsBase) +
         ",\"widthPixels\":" + Exact(kWidthPixelsPerMm);
    // A name here is identified by its position alone, so the order must not change and new names
    // belong at the end.
    m += ",\"kindNames\":[\"小さな要素\",\"線分\",\"折線\",\"円\",\"円弧\",\"楕円\",\"楕円弧\",\"文字\"]";
    m += ",\"words\":{\"merged\":\"（この縮尺では点）\",\"placed\":\"（複合図形の配置）\",\"box\":\"重みを "
         "10000 倍にする枠\","
         "\"layer\":\"レイヤ\",\"colour\":\"色\",\"linetype\":\"線種\",\"width\":\"線幅\",\"whole\":"
         "\"図面だけを表示\","
         "\"back\":\"元の表示に戻る（Esc）\",\"highlighted\":"
         "\"を強調しています（もう一度クリックで元に戻ります）\","
         "\"differs\":\"レイヤと違う: \",\"same\":\"レイヤの色・線種・線幅のとおり\"}}";
    return m;
  }

  std::string FontTable() const {
    std::string table = "<h2>字体</h2>\n";
    if (view_.fonts.empty()) return table + "<p>字体の定義はありません。</p>\n";
    table +=
        "<table class=\"fonts\">\n<thead><tr><th scope=\"col\">字体</th><th scope=\"col\">横書</th><th "
        "scope=\"col\">縦書</th><th scope=\"col\">利用形式</th></tr></thead>\n<tbody>\n";
    for (const OutputView::Font& font : view_.fonts) {
      // The first usage number is for horizontal and the second for vertical text, in the order of
      // the column heads.
      table += "<tr><th scope=\"row\">" + Html(font.name) + "</th><td class=\"num\">" +
               Integer(font.usage[0]) + "</td><td class=\"num\">" + Integer(font.usage[1]) + "</td><td>" +
               std::string(output::FontUseWord(font.usage)) + "</td></tr>\n";
    }
    return table + "</tbody>\n</table>\n";
  }

  // The view, its tables, the picture and the writer are held by reference, so they have to
  // outlive this object.
  const OutputView& view_;
  const ReferenceTables& tables_;
  DrawingPicture& picture_;
  uint64_t page_bytes_;
  uint64_t static_bytes_;
  PrintWriter& out_;
  std::vector<std::string> layer_names_;       // by layer code, as the page names them (UTF-8)
  mutable std::vector<std::string> looks_[3];  // by attribute and code
};

}  // namespace

// The page writer lives for this single call, so nothing cached for one drawing reaches another.
// The picture is not const because writing the page finishes it.
void WriteHtmlReport(const OutputView& view, DrawingPicture& picture, uint64_t page_bytes, PrintWriter& out) {
  PageWriter(view, picture, page_bytes, out).Write();
}

}  // namespace tavlo
