// The HTML report: its picture read back from the page and compared with the drawing element by
// element (partial drawings, placed figures, elements beyond the sheet and values that are no number),
// the size it keeps to, its shares, counts and tie marks against the weight tables on every drawing
// at hand, the words of its table, and the page as one of the outputs (off by default, put in place
// with the others, its work files within an allowance of their own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::ConversionFixture;
using testing::DrawingOfRecords;
using testing::ReadFile;

std::string Page(const ConversionFixture& f) { return ReadFile(f.options.SourceFolder + "Bdrawing.html"); }

std::string PageOf(const std::vector<std::string>& records, uint64_t page_bytes = 20'000'000) {
  ConversionFixture f(DrawingOfRecords(records));
  f.options.html_report = true;
  f.options.html_report_bytes = page_bytes;
  ConvertDrawing(f.options, f.messages);
  return Page(f);
}

// What stands between <script ... id="id"> and its </script>.
std::optional<std::string> ScriptText(const std::string& page, const std::string& id) {
  const std::string open = "id=\"" + id + "\">";
  const size_t at = page.find(open);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + open.size();
  return page.substr(start, page.find("</script>", start) - start);
}

double MetaNumber(const std::string& meta, const std::string& name) {
  std::smatch m;
  const std::regex number("\"" + name + "\":(-?[0-9.]+)");
  if (!std::regex_search(meta, m, number)) return NAN;
  return std::strtod(m[1].str().c_str(), nullptr);
}

// ---- The picture read back as the page's script reads it ----

struct Drawn {
  int layer = 0;
  int label = 0;  // 0 dot, 1 line, 2 polyline, 3 circle, 4 arc, 5 ellipse, 6 elliptic arc, 7 text
  bool placed = false;
  int64_t record = 0;
  std::vector<std::pair<double, double>> points;  // millimetres; a curve's or text's centre or origin
  double rx = 0, ry = 0;                          // millimetres
  std::string text;
};

class TextReader {
 public:
  explicit TextReader(const std::string& text) : s_(text) {}
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return s_[i_]; }
  void Skip() { ++i_; }
  uint64_t U() {
    uint64_t v = 0;
    int shift = 0;
    for (;;) {
      const auto c = static_cast<unsigned char>(s_.at(i_++));
      EXPECT_GE(c, 0x3F) << "a character outside the digits at " << i_;
      if (c >= 0x5F) {
        v |= static_cast<uint64_t>(c - 0x5F) << shift;
        shift += 5;
      } else {
        return v | static_cast<uint64_t>(c - 0x3F) << shift;
      }
    }
  }
  int64_t Z() {
    const uint64_t v = U();
    return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
  }
  // A text of `units` UTF-16 units (all of them one unit here), its escapes undone.
  std::string Text(size_t units) {
    std::string out;
    for (size_t counted = 0; counted < units; ++counted) {
      const auto lead = static_cast<unsigned char>(s_[i_]);
      const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      out += s_.substr(i_, bytes);
      i_ += bytes;
    }
    return std::regex_replace(std::regex_replace(out, std::regex(R"(\\l)"), "<"), std::regex(R"(\\\\)"),
                              "\\");
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

struct Element {
  int stream = 0, figure = -1;
  Drawn drawn;  // in cells of its level
};

// A level's text: every element with the stream (and figure) it stands in, in cells.
std::vector<Element> ReadLevel(const std::string& text) {
  std::vector<Element> out;
  TextReader r(text);
  int stream = -1, figure = -1;
  int64_t record = 0;
  while (!r.AtEnd()) {
    if (r.Peek() == '%') {
      r.Skip();
      figure = static_cast<int>(r.U());
      continue;
    }
    if (r.Peek() == '#') {
      r.Skip();
      stream = static_cast<int>(r.U());
      record = 0;
      continue;
    }
    if (r.Peek() == '!') {
      r.Skip();
      r.U();
      continue;
    }
    Element e{stream, figure, {}};
    Drawn& d = e.drawn;
    const uint64_t head = r.U();
    d.layer = stream;
    d.label = static_cast<int>(head & 7);
    d.placed = (head & 8) != 0;
    record += r.Z();
    d.record = record;
    if (d.label == 0) {
      r.U();
      const double x = static_cast<double>(r.Z());
      d.points.push_back({x, static_cast<double>(r.Z())});
    } else if (d.label <= 2) {
      const uint64_t count = d.label == 1 ? 2 : r.U();
      int64_t x = r.Z(), y = r.Z();
      d.points.push_back({static_cast<double>(x), static_cast<double>(y)});
      for (uint64_t k = 1; k < count; ++k) {
        x += r.Z();
        y += r.Z();
        d.points.push_back({static_cast<double>(x), static_cast<double>(y)});
      }
    } else if (d.label == 7) {
      const double x = static_cast<double>(r.Z());
      d.points.push_back({x, static_cast<double>(r.Z())});
      for (int k = 0; k < 4; ++k) r.Z();
      r.U();
      d.text = r.Text(static_cast<size_t>(r.U()));
    } else {
      const double x = static_cast<double>(r.Z());
      d.points.push_back({x, static_cast<double>(r.Z())});
      d.rx = d.ry = static_cast<double>(r.U());
      if ((head & 16) != 0) {
        d.ry = static_cast<double>(r.U());
        r.U();
      }
      if (d.label == 4 || d.label == 6) {
        r.U();
        r.Z();
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Every element of the page's finest levels on the sheet, in millimetres; placed figures placed.
std::vector<Drawn> PictureOf(const std::string& page) {
  const std::string meta = ScriptText(page, "tavlo-meta").value_or("");
  const double step = MetaNumber(meta, "step");
  std::smatch m;
  std::regex_search(meta, m, std::regex(R"re("origin":\[(-?[0-9.]+),(-?[0-9.]+)\])re"));
  const double ox = std::strtod(m[1].str().c_str(), nullptr), oy = std::strtod(m[2].str().c_str(), nullptr);
  std::regex_search(meta, m, std::regex(R"re("levels":\[\{"id":"tavlo-level-(\d+)","ratio":([0-9.]+))re"));
  const double ratio = std::strtod(m[2].str().c_str(), nullptr);
  std::vector<Drawn> out;
  auto mm = [&](double cells, double origin, double r) { return (origin + cells * r) * step; };
  for (const Element& e : ReadLevel(ScriptText(page, "tavlo-level-" + m[1].str()).value_or(""))) {
    Drawn d = e.drawn;
    for (auto& [x, y] : d.points) {
      x = mm(x, ox, ratio);
      y = mm(y, oy, ratio);
    }
    d.rx *= ratio * step;
    d.ry *= ratio * step;
    out.push_back(d);
  }
  // The figures of the finest figures' level, and each placement of them.
  std::regex_search(meta, m,
                    std::regex(R"re("figureLevels":\[\{"id":"tavlo-figures-(\d+)","ratio":([0-9.]+))re"));
  if (m.empty()) return out;
  const double figure_ratio = std::strtod(m[2].str().c_str(), nullptr);
  std::map<int, std::vector<Drawn>> figures;
  for (const Element& e : ReadLevel(ScriptText(page, "tavlo-figures-" + m[1].str()).value_or(""))) {
    figures[e.figure].push_back(e.drawn);
  }
  const std::string placements = ScriptText(page, "tavlo-placements").value_or("");
  TextReader r(placements);
  int64_t record = 0;
  while (!r.AtEnd()) {
    const int figure = static_cast<int>(r.U());
    record += r.Z();
    const double tx = static_cast<double>(r.Z()), ty = static_cast<double>(r.Z());
    double a[4];
    for (double& v : a) v = static_cast<double>(r.Z()) / 65536;
    for (Drawn d : figures[figure]) {
      d.record = record;
      d.placed = true;
      for (auto& [x, y] : d.points) {
        const double cx = a[0] * x + a[2] * y + tx / figure_ratio,
                     cy = a[1] * x + a[3] * y + ty / figure_ratio;
        x = mm(cx, ox, figure_ratio);
        y = mm(cy, oy, figure_ratio);
      }
      const double scale = std::sqrt(std::fabs(a[0] * a[3] - a[1] * a[2]));
      d.rx *= scale * figure_ratio * step;
      d.ry *= scale * figure_ratio * step;
      out.push_back(d);
    }
  }
  return out;
}

// The element of the layer, kind and record; fails the test when there is not exactly one.
const Drawn* Find(const std::vector<Drawn>& picture, int layer, int label, int64_t record) {
  const Drawn* found = nullptr;
  int count = 0;
  for (const Drawn& d : picture) {
    if (d.layer == layer && d.label == label && d.record == record) {
      found = &d;
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << "layer " << layer << " label " << label << " record #" << record;
  return found;
}

// Within a cell of the finest level or so (of a sheet 400 wide, unless told).
void ExpectAt(const std::pair<double, double>& point, double x, double y, double tolerance = 0.015) {
  EXPECT_NEAR(point.first, x, tolerance);
  EXPECT_NEAR(point.second, y, tolerance);
}

// Partial drawing P1 (placed at half size) places figure F; P2 is placed at twice its size; the sheet
// draws every other kind and places F once more. Layer B is hidden and has a name to escape.
const std::vector<std::string> kPlacedDrawing = {
    "drawing_sheet_feature(\\'S\\','9','1','400','300')",
    "user_defined_colour_feature('160','96','32')",
    "user_defined_font_feature(\\'U\\','2','(3,1)')",
    "text_font_feature(\\'F\\')",
    "line_feature('1','2','1','1','0','0','10','0')",                                   // #50
    "circle_feature('2','3','1','1','0','0','2')",                                      // #60
    "text_string_feature('1','2','1',\\'T\\','0','0','1','2','0','0','0','1','1')",     // #70
    "sfig_org_feature(\\'F\\','3')",                                                    // #80
    "line_feature('1','4','1','1','0','0','100.004','0')",                              // #90
    "sfig_locate_feature('0',\\'F\\','10','20','90','1','1')",                          // #100
    "sfig_org_feature(\\'P1\\','1')",                                                   // #110
    "sfig_locate_feature('0',\\'P1\\','100','50','0','0.5','0.5')",                     // #120
    "line_feature('2','5','1','1','1.23456','1','2','2')",                              // #130
    "sfig_org_feature(\\'P2\\','1')",                                                   // #140
    "sfig_locate_feature('0',\\'P2\\','0','0','0','2','2')",                            // #150
    "text_string_feature('1','1','1',\\'A<&\\','5','5','4','8','0','0','0','1','1')",   // #160
    "text_string_feature('1','1','1',\\'縦\\','30','40','4','8','0','0','0','7','2')",  // #170
    "arc_feature('2','2','1','1','50','50','10','0','0','90')",                         // #180
    "ellipse_feature('1','17','17','1','100','100','20','10','90')",                    // #190
    "polyline_feature('1','1','1','1','3','(0,0,10.004)','(0,0,5)')",                   // #200
    "linear_dim_feature('1','1','1','1','0','0','10','0')",                             // #210
    "line_feature('1','99','1','1','0','0','1','1')",                                   // #220
    "sfig_locate_feature('0',\\'F\\','200','100','0','2','2')",                         // #230
    "layer_feature(\\'A\\','1')",
    "layer_feature(\\'B<&\">\\','0')",
};

TEST(HtmlPicture, EachElementOnceWhereThePlacementsPutIt) {
  const std::string page = PageOf(kPlacedDrawing);
  const std::vector<Drawn> picture = PictureOf(page);
  // P1's own line, at half size from (100, 50).
  if (const Drawn* d = Find(picture, 1, 1, 90)) {
    ExpectAt(d->points.front(), 100, 50);
    ExpectAt(d->points.back(), 150.002, 50);
  }
  // F placed in P1 at (10, 20), turned a quarter: its line, its text's outline, its circle.
  if (const Drawn* d = Find(picture, 1, 1, 100)) {
    EXPECT_TRUE(d->placed);
    ExpectAt(d->points.front(), 105, 60);
    ExpectAt(d->points.back(), 105, 65);
  }
  if (const Drawn* d = Find(picture, 1, 2, 100)) {
    EXPECT_EQ(d->points.size(), 5u);
  }
  if (const Drawn* d = Find(picture, 2, 3, 100)) {
    ExpectAt(d->points.front(), 105, 60);
    EXPECT_NEAR(d->rx, 1, 0.015);
  }
  // P2's line at twice its size; the sheet's curves, texts and polyline where the drawing puts them.
  if (const Drawn* d = Find(picture, 2, 1, 130)) {
    ExpectAt(d->points.front(), 2.46912, 2);
    ExpectAt(d->points.back(), 4, 4);
  }
  if (const Drawn* d = Find(picture, 1, 7, 160)) {
    EXPECT_EQ(d->text, "A<&");
  }
  if (const Drawn* d = Find(picture, 1, 7, 170)) {
    EXPECT_EQ(d->text, "縦");
  }
  if (const Drawn* d = Find(picture, 2, 4, 180)) {
    ExpectAt(d->points.front(), 50, 50);
    EXPECT_NEAR(d->rx, 10, 0.015);
  }
  if (const Drawn* d = Find(picture, 1, 5, 190)) {
    ExpectAt(d->points.front(), 100, 100);
    EXPECT_NEAR(d->rx, 20, 0.015);
    EXPECT_NEAR(d->ry, 10, 0.015);
  }
  // The polyline's second point falls on its first and goes; its turn stays.
  if (const Drawn* d = Find(picture, 1, 2, 200)) {
    ASSERT_EQ(d->points.size(), 2u);
    ExpectAt(d->points.back(), 10.004, 5);
  }
  // F placed by the sheet at twice its size.
  if (const Drawn* d = Find(picture, 1, 1, 230)) ExpectAt(d->points.back(), 220, 100);
  if (const Drawn* d = Find(picture, 2, 3, 230)) {
    EXPECT_NEAR(d->rx, 4, 0.015);
  }
  // Nothing else: the dimension and the colour without a column are not drawn, but told.
  EXPECT_EQ(picture.size(), 13u);
  EXPECT_NE(page.find("<li data-kind=\"linear_dim\">直線寸法（linear_dim）: 1 件。"), std::string::npos);
  EXPECT_NE(page.find("描いていない要素: 1</p>"), std::string::npos);
  // The view is the sheet.
  const std::string meta = ScriptText(page, "tavlo-meta").value_or("");
  EXPECT_NE(meta.find("\"frame\":{\"x\":0,\"y\":0,\"w\":400,\"h\":300,\"sheet\":true}"), std::string::npos);
}

// A polyline keeps the points the picture's finest grid can show: those that stray less than half a
// cell from the line between their neighbours go, turns stay.
TEST(HtmlPicture, APolylineKeepsThePointsItsGridCanShow) {
  struct Case {
    const char* xs;
    const char* ys;
    size_t points;
  };
  const Case cases[] = {
      {"0,1,2,3,4,5", "0,0.001,-0.001,0.002,0,0", 2},
      {"0,1,2,3,4,5", "0,0.05,-0.05,0.05,0,0", 6},
      {"0,10,0", "0,0,0.01", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ys);
    const std::string count = std::to_string(std::count(c.xs, c.xs + std::strlen(c.xs), ',') + 1);
    const std::vector<Drawn> picture = PictureOf(
        PageOf({"drawing_sheet_feature(\\'S\\','9','1','400','300')",
                "polyline_feature('1','1','1','1','" + count + "','(" + c.xs + ")','(" + c.ys + ")')",
                "layer_feature(\\'A\\','1')"}));
    ASSERT_EQ(picture.size(), 1u);
    EXPECT_EQ(picture[0].points.size(), c.points);
  }
}

// One stray element does not shrink the drawing: the view stays the sheet, the element is drawn where
// it runs, as far as the picture reaches. What the arithmetic carries beyond the range of a double is
// never written: an element placed that far is left out and counted, and so is a circle or a text too
// large for any number.
TEST(HtmlPicture, TheViewIsTheSheetAndNothingUnwritableIsWritten) {
  const std::string page = PageOf({
      "drawing_sheet_feature(\\'S\\','9','1','400','300')",
      "user_defined_font_feature(\\'BAD\\','2','(1e308,1)')",
      "line_feature('1','1','1','1','0','0','2','2')",
      "sfig_org_feature(\\'F\\','3')",
      "line_feature('1','1','1','1','0','0','1000000','0')",
      "line_feature('1','1','17','1','0','10','1e308','10')",
      "circle_feature('1','1','1','1','0','0','1e308')",
      "text_string_feature('1','1','1',\\'T\\','0','0','1e308','2','0','0','0','1','1')",
      "sfig_locate_feature('0',\\'F\\','0','0','0','1e308','1e308')",
      "line_feature('1','1','1','1','1e300','1e300','1e300','1e301')",
      "layer_feature(\\'A\\','1')",
  });
  const std::string meta = ScriptText(page, "tavlo-meta").value_or("");
  EXPECT_NE(meta.find("\"frame\":{\"x\":0,\"y\":0,\"w\":400,\"h\":300,\"sheet\":true}"), std::string::npos);
  const std::vector<Drawn> picture = PictureOf(page);
  ASSERT_EQ(picture.size(), 2u);
  // The lines to a million and to 1e308 run off the sheet as far as 64 sheet lengths beyond it.
  ExpectAt(picture[0].points.back(), 400 * 65, 0, 0.01);
  ExpectAt(picture[1].points.back(), 400 * 65, 10, 0.01);
  EXPECT_NE(page.find("引数が不正なため（座標・大きさ・角度が有限の数でないなど）描いていない要素: 1</p>"),
            std::string::npos);
  EXPECT_NE(page.find("用紙から遠く離れているか大きすぎるため描いていない要素: 3</p>"), std::string::npos);
  // No number of the page reads as infinity or as no number (its markup, styles and the script's data
  // apart from the script itself); the linetype whose pattern no number can draw is drawn dotted.
  std::string numbers;
  for (size_t at = 0; at < page.size();) {
    const size_t script = page.find("<script", at);
    numbers += page.substr(at, script == std::string::npos ? std::string::npos : script - at);
    if (script == std::string::npos) break;
    const size_t end = page.find("</script>", script);
    if (page.compare(script, 32, "<script type=\"application/json\"") == 0)
      numbers += page.substr(script, end - script);
    at = end + 9;
  }
  for (char& c : numbers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  for (const char* word : {"inf", "nan"}) {
    for (size_t at = numbers.find(word); at != std::string::npos; at = numbers.find(word, at + 1)) {
      const bool starts = at == 0 || !letter(numbers[at - 1]);
      const bool ends =
          at + 3 >= numbers.size() || !letter(numbers[at + 3]) || numbers.compare(at, 8, "infinity") == 0;
      EXPECT_FALSE(starts && ends) << numbers.substr(at > 40 ? at - 40 : 0, 80);
    }
  }
  EXPECT_NE(page.find("線の間隔が不正なため、細かい点線で描いている線種: SFC 17"), std::string::npos);
}

// A layer keeps only so much of its picture in memory; the rest goes to its work file, part after part,
// and comes back whole and in order.
TEST(HtmlPicture, ALayerLargerThanItsShareOfMemoryComesBackWholeFromItsWorkFile) {
  std::vector<std::string> records = {"drawing_sheet_feature(\\'S\\','9','1','4000','3000')"};
  for (int i = 1; i <= 3000; ++i) {
    const std::string x = std::to_string(i);
    std::string record = "line_feature('1','2','1','1','";
    record.append(x).append("','0','").append(x).append("','1')");
    records.push_back(std::move(record));
  }
  // With the most layers a drawing may have, each keeps the least in memory.
  for (int k = 1; k <= kMaxLayers; ++k)
    records.push_back("layer_feature(\\'L" + std::to_string(k) + "\\','1')");
  ConversionFixture f(DrawingOfRecords(records));
  f.options.html_report = true;
  ConvertDrawing(f.options, f.messages);
  const std::vector<Drawn> picture = PictureOf(Page(f));
  ASSERT_EQ(picture.size(), 3000u);
  for (size_t i = 0; i < picture.size(); ++i) {
    EXPECT_EQ(picture[i].record, static_cast<int64_t>(20 + 10 * i));
    ExpectAt(picture[i].points.front(), static_cast<double>(i + 1), 0, 0.07);
  }
  EXPECT_TRUE(testing::FileExists(f.options.MemoFolder + "PICT001.DAT"));
}

// A drawing larger than the page may be keeps to the page's size: its many small elements, too many
// for the finest level, are merged on the coarser ones, which the page holds, and the picture without
// the script is drawn from one of those.
TEST(HtmlPicture, APageKeepsToItsSize) {
  std::vector<std::string> records = {"drawing_sheet_feature(\\'S\\','9','1','841','594')"};
  for (int i = 0; i < 60000; ++i) {
    const double x = (i * 37) % 100, y = (i * 53) % 100, d = 0.05 + (i % 10) * 0.03;
    records.push_back("line_feature('" + std::to_string(1 + i % 3) + "','" + std::to_string(1 + i % 9) +
                      "','1','1','" + std::to_string(x) + "','" + std::to_string(y) + "','" +
                      std::to_string(x + d) + "','" + std::to_string(y + d / 2) + "')");
  }
  for (int k = 1; k <= 3; ++k) records.push_back("layer_feature(\\'L" + std::to_string(k) + "\\','1')");
  const uint64_t limit = 600'000;
  const std::string page = PageOf(records, limit);
  EXPECT_LE(page.size(), limit);
  const std::string meta = ScriptText(page, "tavlo-meta").value_or("");
  EXPECT_EQ(meta.find("tavlo-level-0"), std::string::npos) << "the finest level cannot fit";
  EXPECT_NE(meta.find("tavlo-level-"), std::string::npos);
  EXPECT_NE(page.find("<noscript><svg class=\"pic\""), std::string::npos);
}

// The picture without the script keeps to its share of the page, a sixth of it, leaving out its
// smallest elements and placements first and no more of them than it must: what it takes leaving out
// each size is measured in one reading, and the picture is written once (the test build checks the
// measure against what is written).
TEST(HtmlPicture, ThePictureWithoutTheScriptLeavesOutItsSmallestFirst) {
  std::vector<std::string> records(kPlacedDrawing.begin(), kPlacedDrawing.end() - 2);
  auto joined = [](std::initializer_list<std::string_view> pieces) {
    std::string record;
    for (std::string_view piece : pieces) record += piece;
    return record;
  };
  for (int i = 0; i < 600; ++i) {
    const std::string x = std::to_string((i * 37) % 380), y = std::to_string((i * 53) % 280);
    const std::string size = std::to_string(0.05 + (i % 30) * 0.6);
    const std::string colour = std::to_string(1 + i % 7);
    switch (i % 4) {
      case 0:
        records.push_back(
            joined({"line_feature('1','", colour, "','1','1','", x, "','", y, "','", x, "','", size, "')"}));
        break;
      case 1:
        records.push_back(joined(
            {"arc_feature('2','", colour, "','2','1','", x, "','", y, "','", size, "','0','30','300')"}));
        break;
      case 2:
        records.push_back(joined({"text_string_feature('1','", colour, "','1',\\'a<b\\\\c\\','", x, "','", y,
                                  "','", size, "','", size, "','0','0','0','1','1')"}));
        break;
      default:
        records.push_back(
            joined({"sfig_locate_feature('0',\\'F\\','", x, "','", y, "','0','", size, "','", size, "')"}));
        break;
    }
  }
  records.insert(records.end(), kPlacedDrawing.end() - 2, kPlacedDrawing.end());
  int64_t left_out_before = 0;
  for (const uint64_t page_bytes : {uint64_t{20'000'000}, uint64_t{220'000}, uint64_t{170'000}}) {
    SCOPED_TRACE(page_bytes);
    const std::string page = PageOf(records, page_bytes);
    EXPECT_LE(page.size(), page_bytes);
    const size_t svg = page.find("<noscript><svg class=\"pic\"");
    ASSERT_NE(svg, std::string::npos);
    EXPECT_LE(page.find("</svg>", svg) - svg, page_bytes / 6);
    // How many it left out, as the page says: none where the page has room.
    int64_t left_out = 0;
    const size_t told = page.find("より小さな要素と配置（");
    if (told != std::string::npos)
      left_out = std::atoll(page.c_str() + told + std::strlen("より小さな要素と配置（"));
    if (page_bytes == 20'000'000) {
      EXPECT_EQ(left_out, 0);
    }
    EXPECT_GE(left_out, left_out_before);
    left_out_before = left_out;
  }
  EXPECT_GT(left_out_before, 0);
}

// ---- The shares, counts and ties against the weight tables ----

struct Captured {
  std::vector<std::vector<double>> weights[3];  // colour, linetype, width; rows by layer code
  std::vector<std::vector<UsageState::WeighedCount>> counts[3];
  std::vector<int16_t> dominant[3];
};

// The attribute cells of the page: per layer and attribute, the dominant code, the total, each code's
// weight, count and boxed count as the page states them, and whether the dominant is marked a tie.
struct Value {
  double weight = 0;
  int64_t count = 0, boxed = 0;
  bool operator==(const Value&) const = default;
};
struct Cell {
  int dominant = 0;
  double total = 0;
  bool tie = false;
  std::map<int, Value> values;
};
std::map<std::pair<int, std::string>, Cell> CellsOf(const std::string& page) {
  std::map<std::pair<int, std::string>, Cell> cells;
  const std::regex row("<tr id=\"layer(\\d+)\"");
  const std::regex cell(R"re(data-kind="(\w+)" data-dominant="(-?\d+)" data-total="([^"]+)">)re");
  const std::regex value(
      R"re( data-code="(\d+)" data-weight="([^"]+)" data-count="(\d+)" data-boxed="(\d+)")re");
  int layer = 0;
  for (size_t at = 0; at < page.size();) {
    const size_t next_row = page.find("<tr id=\"layer", at);
    const size_t next_cell = page.find("data-kind=\"", at);
    const size_t next = std::min(next_row, next_cell);
    if (next == std::string::npos) break;
    std::smatch m;
    const std::string rest = page.substr(next, 200000);
    if (next == next_row && std::regex_search(rest, m, row) && m.position(0) == 0) {
      layer = std::stoi(m[1]);
    } else if (std::regex_search(rest, m, cell) && m.position(0) == 0) {
      Cell& c = cells[{layer, m[1]}];
      c.dominant = std::stoi(m[2]);
      c.total = std::strtod(m[3].str().c_str(), nullptr);
      const std::string body = rest.substr(0, rest.find("</td>"));
      const std::string dominant = body.substr(0, body.find("</div>"));
      c.tie = dominant.find("class=\"mark tie\"") != std::string::npos;
      for (std::sregex_iterator it(body.begin(), body.end(), value), end; it != end; ++it) {
        c.values[std::stoi((*it)[1])] = {std::strtod((*it)[2].str().c_str(), nullptr), std::stoll((*it)[3]),
                                         std::stoll((*it)[4])};
      }
    }
    at = next + 1;
  }
  return cells;
}

// Converts the drawing with the report on, once watched (which reads the weight tables) and once as
// users run it: both pages must be the same, and every number of the page that of the tables.
void CheckShares(const std::string& drawing_path) {
  SCOPED_TRACE(drawing_path);
  ConversionFixture f(ReadFile(drawing_path));
  f.options.html_report = true;
  Captured tables;
  ConvertDrawing(f.options, f.messages, [&](Hook hook, const Conversion& conv) {
    if (hook != Hook::kDominantChosen) return;
    tables.weights[0] = conv.usage.ColourWeights;
    tables.weights[1] = conv.usage.LinetypeWeights;
    tables.weights[2] = conv.usage.WidthWeights;
    tables.counts[0] = conv.usage.ColourCounts;
    tables.counts[1] = conv.usage.LinetypeCounts;
    tables.counts[2] = conv.usage.WidthCounts;
    tables.dominant[0] = conv.usage.DominantColour;
    tables.dominant[1] = conv.usage.DominantLinetype;
    tables.dominant[2] = conv.usage.DominantWidth;
  });
  const std::string watched = Page(f);
  ConvertDrawing(f.options, f.messages);
  ASSERT_EQ(Page(f), watched) << "the page depends on how the drawing was read";

  const auto cells = CellsOf(watched);
  const char* kinds[3] = {"colour", "linetype", "width"};
  const size_t layers = tables.dominant[0].empty() ? 0 : tables.dominant[0].size() - 1;
  ASSERT_EQ(cells.size(), 3 * layers);
  for (size_t layer = 1; layer <= layers; ++layer) {
    for (int a = 0; a < 3; ++a) {
      SCOPED_TRACE(::testing::Message() << "layer " << layer << " " << kinds[a]);
      const Cell& cell = cells.at({static_cast<int>(layer), kinds[a]});
      const std::vector<double>& row = tables.weights[a][layer];
      const int dominant = tables.dominant[a][layer];
      EXPECT_EQ(cell.dominant, dominant);
      double total = 0;
      std::map<int, Value> expected;
      for (size_t code = 0; code < row.size(); ++code) {
        if (code > 0) total += row[code];
        const UsageState::WeighedCount& n = tables.counts[a][layer][code];
        if (row[code] > 0) {
          expected[static_cast<int>(code)] = {row[code], n.lines + n.others + n.boxed_lines + n.boxed_others,
                                              n.boxed_lines + n.boxed_others};
        }
        // The counts make the weight: a line 1, another element 0.1, 10000 times that inside a box.
        const double made =
            static_cast<double>(n.lines) + 0.1 * static_cast<double>(n.others) +
            10000 * (static_cast<double>(n.boxed_lines) + 0.1 * static_cast<double>(n.boxed_others));
        EXPECT_NEAR(made, row[code], 1e-9 * std::max(1.0, row[code])) << "code " << code;
      }
      EXPECT_EQ(cell.total, total);
      EXPECT_EQ(cell.values, expected);
      // The page's heaviest code is the one chosen, ties to the lowest code, and a tie is marked.
      int heaviest = 1;
      double heaviest_weight = 0;
      bool tie = false;
      for (const auto& [code, v] : cell.values) {
        if (code == 0) continue;
        if (v.weight > heaviest_weight) {
          heaviest = code;
          heaviest_weight = v.weight;
          tie = false;
        } else if (v.weight == heaviest_weight && v.weight > 0) {
          tie = true;
        }
      }
      if (total > 0) {
        EXPECT_EQ(cell.dominant, heaviest);
        EXPECT_EQ(cell.tie, tie);
      }
    }
  }
}

TEST(HtmlShares, AreTheWeightTablesOnEveryDrawingAtHand) {
  std::vector<std::string> drawings;
  for (const char* name : {"plan", "names", "bare"}) {
    drawings.push_back(std::string(TAVLO_SOURCE_DIR) + "/tests/golden/" + name + ".sfc");
  }
  drawings.push_back(std::string(TAVLO_SOURCE_DIR) + "/examples/sample.sfc");
  const fs::path shared = TAVLO_SHARED_DIR;
  const bool have_shared = fs::exists(shared / "conformance/cases");
  if (have_shared) {
    for (const auto& entry : fs::directory_iterator(shared / "conformance/cases")) {
      if (ReadFile((entry.path() / "status").string()).find("converted") != 0) continue;
      drawings.push_back((entry.path() / "drawing.sfc").string());
    }
    drawings.push_back((shared / "corpus/sfc/D0LS004Z.SFC").string());
  }
  for (const std::string& path : drawings) CheckShares(path);
  if (!have_shared) GTEST_SKIP() << "../shared is absent: only the drawings of the repository were checked";
}

// ---- What the table says ----

TEST(HtmlTable, SaysWhyEachValueWasChosen) {
  std::vector<std::string> records = {"drawing_sheet_feature(\\'S\\','9','1','400','300')"};
  // Layer 1: two colours tie (the lower code wins), linetype 16 dominates. Layer 2, named "0": a box
  // holds 148 lines, whose weight is well above a million. Layer 3 has no elements and no name;
  // layer 4's name has blanks.
  for (int i = 0; i < 3; ++i)
    records.push_back("line_feature('1','2','16','1','0','" + std::to_string(i) + "','9','9')");
  for (int i = 0; i < 2; ++i)
    records.push_back("line_feature('1','3','16','1','1','" + std::to_string(i) + "','9','9')");
  records.push_back("line_feature('1','3','1','1','2','0','9','9')");
  records.push_back("polyline_feature('2','1','1','1','5','(10,20,20,10,10)','(10,10,20,20,10)')");
  for (int i = 0; i < 148; ++i) records.push_back("line_feature('2','4','1','1','11','12','19','18')");
  records.push_back("line_feature('4','1','1','1','0','0','1','1')");
  records.push_back("linear_dim_feature('1','1','1','1','0','0','10','0')");
  records.push_back("layer_feature(\\'A\\','1')");
  records.push_back("layer_feature(\\'0\\','1')");
  records.push_back("layer_feature(\\'\\','1')");
  records.push_back("layer_feature(\\'  two  blanks\\','1')");
  const std::string page = PageOf(records);
  // The tie and its rule; the colour as the report gives it.
  EXPECT_NE(page.find("<span class=\"mark tie\">同点</span>"), std::string::npos);
  EXPECT_NE(page.find("同じ重みの SFC 3 より、コードの小さいこの値を選びました。"), std::string::npos);
  EXPECT_NE(page.find("SFC 2・DXF 1 赤・重み 3（3 要素）"), std::string::npos);
  // Linetype 16 as the report names it: no name.
  EXPECT_NE(page.find("（名称なし）</span></span> <span class=\"share\">83.3%</span>"), std::string::npos);
  // The multiplied weight, in full digits, and its count.
  EXPECT_NE(page.find("<span class=\"mark boxed\">枠内 ×10000</span>"), std::string::npos);
  EXPECT_NE(page.find("重み 1480000（148 要素、うち 148 要素は枠内で 10000 倍）"), std::string::npos);
  EXPECT_EQ(page.find("e+0"), std::string::npos);
  // The box the weighing took, for the picture.
  EXPECT_NE(page.find("重みを 10000 倍にする枠（1 個）"), std::string::npos);
  // Names keep their blanks; the empty name is named; the empty layer says so.
  EXPECT_NE(page.find("<label for=\"s4\"><span class=\"lname\">  two  blanks</span></label>"),
            std::string::npos);
  EXPECT_NE(page.find("<label for=\"s3\"><span class=\"lname unnamed\">（名前なし）</span></label>"),
            std::string::npos);
  EXPECT_NE(page.find("要素がないため、CSV と DXF テンプレートではコード 1 です"), std::string::npos);
  // The layer names are the rows' headers; the check boxes are named by them.
  EXPECT_NE(page.find("<th scope=\"row\" class=\"name\"><label for=\"s1\">"), std::string::npos);
  EXPECT_EQ(page.find("aria-label=\"表示\""), std::string::npos);
}

// ---- The page among the outputs ----

TEST(HtmlOutput, OffByDefaultAndTheOtherOutputsStayTheSame) {
  const std::string drawing = ReadFile(TAVLO_SOURCE_DIR "/tests/golden/plan.sfc");
  ConversionFixture plain(drawing), with_page(drawing);
  with_page.options.html_report = true;
  ConvertDrawing(plain.options, plain.messages);
  ConvertDrawing(with_page.options, with_page.messages);
  EXPECT_FALSE(testing::FileExists(plain.options.SourceFolder + "Bdrawing.html"));
  ASSERT_TRUE(testing::FileExists(with_page.options.SourceFolder + "Bdrawing.html"));
  for (const char* output : {"Bdrawing.csv", "Bdrawing.dxf"}) {
    EXPECT_EQ(ReadFile(plain.options.SourceFolder + output),
              ReadFile(with_page.options.SourceFolder + output))
        << output;
  }
}

TEST(HtmlOutput, AFailedConversionLeavesTheEarlierPage) {
  ConversionFixture f(DrawingOfRecords({"line_feature('1','1','1','1','0','0','1','1')"}));
  f.options.html_report = true;
  testing::WriteFile(f.options.SourceFolder + "Bdrawing.html", "earlier page");
  try {
    ConvertDrawing(f.options, f.messages);
    FAIL() << "a drawing without a layer record after its elements converted";
  } catch (const ConversionFailure& failure) {
    EXPECT_EQ(testing::Utf8(failure.message()), messages::kCannotContinue);
  }
  EXPECT_EQ(Page(f), "earlier page");
}

// The picture's work files have an allowance of their own: a ceiling that the other work files stay
// under, and the picture's with them would not, stops nothing.
TEST(HtmlOutput, ThePageHasAnAllowanceOfItsOwn) {
  std::vector<std::string> records;
  for (int i = 1; i <= 300; ++i) {
    records.push_back("line_feature('1','2','1','1','" + std::to_string(i) + ".5','0','" + std::to_string(i) +
                      ".5','100')");
  }
  records.push_back("layer_feature(\\'A\\','1')");
  const std::string drawing = DrawingOfRecords(records);
  ConversionFixture measure(drawing);
  ConvertDrawing(measure.options, measure.messages);
  int64_t work_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(measure.options.MemoFolder)) {
    if (entry.is_regular_file()) work_bytes += static_cast<int64_t>(entry.file_size());
  }
  const int64_t allowance =
      work_bytes + 1024 - kWorkBytesPerDrawingByte * static_cast<int64_t>(drawing.size());

  ConversionFixture plain(drawing), with_page(drawing);
  plain.options.work_bytes_allowance = allowance;
  with_page.options.work_bytes_allowance = allowance;
  with_page.options.html_report = true;
  ConvertDrawing(plain.options, plain.messages);
  EXPECT_TRUE(ConvertDrawing(with_page.options, with_page.messages).complete());
  for (const char* output : {"Bdrawing.csv", "Bdrawing.dxf"}) {
    EXPECT_EQ(ReadFile(with_page.options.SourceFolder + output),
              ReadFile(plain.options.SourceFolder + output))
        << output;
  }
  EXPECT_TRUE(testing::FileExists(with_page.options.SourceFolder + "Bdrawing.html"));
  EXPECT_TRUE(with_page.messages.shown.empty());
}

}  // namespace
}  // namespace tavlo
