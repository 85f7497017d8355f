// The HTML report: its shares against the weight tables on every drawing at hand, the picture of a
// drawing with partial drawings and placements compared element by element, and the page as one of
// the outputs (off by default, put in place with the others, its work files within an allowance of their
// own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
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
using testing::Drawing;
using testing::DrawingHeader;
using testing::ReadFile;

// A drawing of records, each in its comment block, after the usual header.
std::string Records(const std::vector<std::string>& records) {
  std::vector<std::string> lines = DrawingHeader();
  for (const std::string& record : records) {
    lines.push_back("/*SXF");
    lines.push_back(record);
    lines.push_back("SXF*/");
  }
  lines.push_back("ENDSEC;");
  return Drawing(lines);
}

std::string Page(const ConversionFixture& f) { return ReadFile(f.options.SourceFolder + "Bdrawing.html"); }

// The group of layer `code` in the picture: what stands between its opening and its closing tag.
std::string LayerGroup(const std::string& page, int code) {
  const std::string open = "<g id=\"L" + std::to_string(code) + "\" class=\"layer\">";
  size_t start = page.find(open);
  if (start == std::string::npos) return "(no group)";
  start += open.size();
  size_t end = page.find("<g id=\"L", start);
  if (end == std::string::npos) end = page.find("</g></svg>", start);
  return page.substr(start, end - start - 4);  // without the group's own "</g>"
}

// Partial drawing P1 (placed at half size) places figure F; P2 is placed at twice its size; the sheet
// draws every other kind and places F once more. Layer B is hidden and has a name to escape.
const std::vector<std::string> kPlacedDrawing = {
    "#10 = drawing_sheet_feature(\\'S\\','9','1','400','300')",
    "#12 = user_defined_colour_feature('160','96','32')",
    "#14 = user_defined_font_feature(\\'U\\','2','(3,1)')",
    "#16 = text_font_feature(\\'F\\')",
    "#20 = line_feature('1','2','1','1','0','0','10','0')",
    "#30 = circle_feature('2','3','1','1','0','0','2')",
    "#40 = text_string_feature('1','2','1',\\'T\\','0','0','1','2','0','0','0','1','1')",
    "#50 = sfig_org_feature(\\'F\\','3')",
    "#60 = line_feature('1','4','1','1','0','0','100.004','0')",
    "#70 = sfig_locate_feature('0',\\'F\\','10','20','90','1','1')",
    "#80 = sfig_org_feature(\\'P1\\','1')",
    "#85 = sfig_locate_feature('0',\\'P1\\','100','50','0','0.5','0.5')",
    "#90 = line_feature('2','5','1','1','1.23456','1','2','2')",
    "#100 = sfig_org_feature(\\'P2\\','1')",
    "#105 = sfig_locate_feature('0',\\'P2\\','0','0','0','2','2')",
    "#110 = text_string_feature('1','1','1',\\'A<&\\','5','5','4','8','0','0','0','1','1')",
    "#115 = text_string_feature('1','1','1',\\'縦\\','30','40','4','8','0','0','0','7','2')",
    "#120 = arc_feature('2','2','1','1','50','50','10','0','0','90')",
    "#125 = ellipse_feature('1','17','17','1','100','100','20','10','90')",
    "#130 = polyline_feature('1','1','1','1','3','(0,0,10.004)','(0,0,5)')",
    "#135 = linear_dim_feature('1','1','1','1','0','0','10','0')",
    "#140 = line_feature('1','99','1','1','0','0','1','1')",
    "#150 = sfig_locate_feature('0',\\'F\\','200','100','0','2','2')",
    "#160 = layer_feature(\\'A\\','1')",
    "#170 = layer_feature(\\'B<&\">\\','0')",
};

TEST(HtmlPicture, EachElementOnceWhereThePlacementsPutIt) {
  ConversionFixture f(Records(kPlacedDrawing));
  f.options.html_report = true;
  ConvertDrawing(f.options, f.messages);
  const std::string page = Page(f);

  const std::string p1 = " transform=\"translate(100 50) scale(0.5 0.5)\"";
  // P1's own line and the placed figure's line and text (turned a quarter), in P1's coordinates; then
  // the sheet's texts, the ellipse, the polyline (its second point on the first), and the figure placed
  // by the sheet at twice its size. A text inside a figure is weighed by its outline, with its layer's
  // linetype and width, and drawn so.
  EXPECT_EQ(LayerGroup(page, 1),
            "<g class=\"c4 t1 w1\"" + p1 + "><path d=\"M0 0L100 0\"/></g>" + "<g class=\"c2 t1 w1\"" + p1 +
                "><path d=\"M10 20L10 30\"/><path d=\"M9.9 19.88l0 2.25-.8 0 0-2.25 .8 0\"/></g>"
                "<g class=\"x c1\"><text transform=\"matrix(1 0 0 -1 5 5)\" font-size=\"4\" "
                "textLength=\"8\">A&lt;&amp;</text>"
                "<text transform=\"matrix(1 0 0 -1 30 40)\" font-size=\"4\" class=\"v\" x=\"2\" "
                "textLength=\"8\">縦</text></g>"
                "<g class=\"c17 t17 w1\"><path d=\"M100 120A20 10 90 0 1 100 80A20 10 90 0 1 100 120\"/></g>"
                "<g class=\"c1 t1 w1\"><path d=\"M0 0l10 5\"/></g>"
                "<g class=\"c2 t1 w1\"><path d=\"M200 100L220 100\"/>"
                "<path d=\"M199.75 100.2l4.5 0 0 1.6-4.5 0 0-1.6\"/></g>");
  // The figure's circle, placed in P1 and by the sheet; P2's line at its own scale; the arc.
  EXPECT_EQ(LayerGroup(page, 2),
            "<g class=\"c3 t1 w1\"" + p1 + "><circle cx=\"10\" cy=\"20\" r=\"2\"/></g>" +
                "<g class=\"c5 t1 w1\" transform=\"scale(2 2)\"><path d=\"M1.235 1L2 2\"/></g>"
                "<g class=\"c2 t1 w1\"><path d=\"M60 50A10 10 0 0 1 50 60\"/></g>"
                "<g class=\"c3 t1 w1\"><circle cx=\"200\" cy=\"100\" r=\"4\"/></g>");
  EXPECT_EQ(LayerGroup(page, 0), "");
  EXPECT_NE(page.find("viewBox=\"-8 -308 416 316\""), std::string::npos);

  // Not drawn, but told: the dimension by its kind, the line whose colour has no column.
  EXPECT_NE(page.find("<li data-kind=\"linear_dim\">linear_dim: 1</li>"), std::string::npos);
  EXPECT_NE(page.find("描いていない要素: 1</p>"), std::string::npos);
  // The hidden layer's check box starts cleared, its name escaped; the user colour and linetype as
  // the drawing defines them.
  EXPECT_NE(page.find("<input type=\"checkbox\" id=\"s2\" aria-label=\"表示\"></td><td class=\"name\">"
                      "<label for=\"s2\">B&lt;&amp;&quot;&gt;</label><span class=\"mark hidden\">"),
            std::string::npos);
  EXPECT_NE(page.find("<input type=\"checkbox\" id=\"s1\" checked"), std::string::npos);
  EXPECT_NE(page.find(".pic .c17{color:#a06020}"), std::string::npos);
  EXPECT_NE(page.find(".pic .t17{stroke-dasharray:6 2}"), std::string::npos);
}

// A polyline keeps the points the picture can show: those that stray less than its resolution (a
// twenty-thousandth of the sheet, here 0.02) from the line between their neighbours go, turns stay.
TEST(HtmlPicture, APolylineKeepsThePointsThePictureCanShow) {
  struct Case {
    const char* xs;
    const char* ys;
    const char* path;
  };
  const Case cases[] = {
      {"0,1,2,3,4,5", "0,0.005,-0.005,0.008,0,0", "M0 0l5 0"},
      {"0,1,2,3,4,5", "0,0.05,-0.05,0.05,0,0", "M0 0l1 .05 1-.1 1 .1 1-.05 1 0"},
      {"0,10,0", "0,0,0.01", "M0 0l10 0-10 .01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ys);
    ConversionFixture f(Records({"#10 = drawing_sheet_feature(\\'S\\','9','1','400','300')",
                                 std::string("#20 = polyline_feature('1','1','1','1','") +
                                     std::to_string(std::count(c.xs, c.xs + std::strlen(c.xs), ',') + 1) +
                                     "','(" + c.xs + ")','(" + c.ys + ")')",
                                 "#30 = layer_feature(\\'A\\','1')"}));
    f.options.html_report = true;
    ConvertDrawing(f.options, f.messages);
    EXPECT_EQ(LayerGroup(Page(f), 1), std::string("<g class=\"c1 t1 w1\"><path d=\"") + c.path + "\"/></g>");
  }
}

// A layer keeps only so much of its picture in memory; the rest goes to its work file, part after part,
// and comes back whole and in order.
TEST(HtmlPicture, ALayerLargerThanItsShareOfMemoryComesBackWholeFromItsWorkFile) {
  std::vector<std::string> records;
  std::string expected = "<g class=\"c2 t1 w1\">";
  for (int i = 1; i <= 3000; ++i) {
    const std::string x = std::to_string(i);
    std::string record = "#" + std::to_string(10 * i);
    record.append(" = line_feature('1','2','1','1','").append(x).append("','0','").append(x).append("','1')");
    records.push_back(std::move(record));
    expected.append("<path d=\"M").append(x).append(" 0L").append(x).append(" 1\"/>");
  }
  expected += "</g>";
  // With the most layers a drawing may have, each keeps the least in memory.
  for (int k = 1; k <= kMaxLayers; ++k) {
    records.push_back("#" + std::to_string(100000 + 10 * k) + " = layer_feature(\\'L" + std::to_string(k) +
                      "\\','1')");
  }
  ConversionFixture f(Records(records));
  f.options.html_report = true;
  ConvertDrawing(f.options, f.messages);
  EXPECT_EQ(LayerGroup(Page(f), 1), expected);
  EXPECT_TRUE(testing::FileExists(f.options.MemoFolder + "PICT001.DAT"));
}

// ---- The shares against the weight tables ----

struct Captured {
  std::vector<std::vector<double>> weights[3];  // colour, linetype, width; rows by layer code
  std::vector<int16_t> dominant[3];
};

// The attribute cells of the page: per layer and attribute, the dominant code, the total and each
// code's weight as the page states them.
struct Cell {
  int dominant = 0;
  double total = 0;
  std::map<int, double> weights;
};
std::map<std::pair<int, std::string>, Cell> CellsOf(const std::string& page) {
  std::map<std::pair<int, std::string>, Cell> cells;
  const std::regex row("<tr id=\"layer(\\d+)\"");
  const std::regex cell(R"re(data-kind="(\w+)" data-dominant="(-?\d+)" data-total="([^"]+)">)re");
  const std::regex candidate(R"re( data-code="(\d+)" data-weight="([^"]+)")re");
  int layer = 0;
  for (size_t at = 0; at < page.size();) {
    size_t next_row = page.find("<tr id=\"layer", at);
    size_t next_cell = page.find("data-kind=\"", at);
    size_t next = std::min(next_row, next_cell);
    if (next == std::string::npos) break;
    std::smatch m;
    const std::string rest = page.substr(next, 40000);
    if (next == next_row && std::regex_search(rest, m, row) && m.position(0) == 0) {
      layer = std::stoi(m[1]);
    } else if (std::regex_search(rest, m, cell) && m.position(0) == 0) {
      Cell& c = cells[{layer, m[1]}];
      c.dominant = std::stoi(m[2]);
      c.total = std::strtod(m[3].str().c_str(), nullptr);
      const std::string body = rest.substr(0, rest.find("</td>"));
      for (std::sregex_iterator it(body.begin(), body.end(), candidate), end; it != end; ++it) {
        c.weights[std::stoi((*it)[1])] = std::strtod((*it)[2].str().c_str(), nullptr);
      }
    }
    at = next + 1;
  }
  return cells;
}

// Converts the drawing with the report on, once watched (which reads the weight tables) and once as
// users run it: both pages must be the same, and every number of the page that of the tables.
void CheckShares(const std::string& drawing_path, int16_t repair_flags) {
  SCOPED_TRACE(drawing_path);
  ConversionFixture f(ReadFile(drawing_path), repair_flags);
  f.options.html_report = true;
  Captured tables;
  ConvertDrawing(f.options, f.messages, [&](Hook hook, const Conversion& conv) {
    if (hook != Hook::kDominantChosen) return;
    tables.weights[0] = conv.usage.ColourWeights;
    tables.weights[1] = conv.usage.LinetypeWeights;
    tables.weights[2] = conv.usage.WidthWeights;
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
      EXPECT_EQ(cell.dominant, tables.dominant[a][layer]);
      double total = 0;
      std::map<int, double> expected;
      for (size_t code = 0; code < row.size(); ++code) {
        if (code > 0) total += row[code];
        if (row[code] > 0) expected[static_cast<int>(code)] = row[code];
      }
      EXPECT_EQ(cell.total, total);
      EXPECT_EQ(cell.weights, expected);
      // The page's heaviest code is the one chosen, ties to the lowest code.
      int heaviest = 1;
      double heaviest_weight = 0;
      for (const auto& [code, weight] : cell.weights) {
        if (code > 0 && weight > heaviest_weight) {
          heaviest = code;
          heaviest_weight = weight;
        }
      }
      if (total > 0) {
        EXPECT_EQ(cell.dominant, heaviest);
      }
    }
  }
}

TEST(HtmlShares, AreTheWeightTablesOnEveryDrawingAtHand) {
  std::vector<std::pair<std::string, int16_t>> drawings;
  for (const char* name : {"plan", "names", "bare"}) {
    drawings.push_back({std::string(TAVLO_SOURCE_DIR) + "/tests/golden/" + name + ".sfc", 0});
  }
  drawings.push_back({std::string(TAVLO_SOURCE_DIR) + "/examples/sample.sfc", 0});
  const fs::path shared = TAVLO_SHARED_DIR;
  const bool have_shared = fs::exists(shared / "conformance/cases");
  if (have_shared) {
    for (const auto& entry : fs::directory_iterator(shared / "conformance/cases")) {
      if (ReadFile((entry.path() / "status").string()).find("converted") != 0) continue;
      drawings.push_back({(entry.path() / "drawing.sfc").string(), 0});
    }
    drawings.push_back({(shared / "corpus/sfc/D0LS004Z.SFC").string(), 0});
  }
  for (const auto& [path, flags] : drawings) CheckShares(path, flags);
  if (!have_shared) GTEST_SKIP() << "../shared is absent: only the drawings of the repository were checked";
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
  ConversionFixture f(Records({"#10 = line_feature('1','1','1','1','0','0','1','1')"}));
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
    records.push_back("#" + std::to_string(10 * i) + " = line_feature('1','2','1','1','" + std::to_string(i) +
                      ".5','0','" + std::to_string(i) + ".5','100')");
  }
  records.push_back("#9000 = layer_feature(\\'A\\','1')");
  const std::string drawing = Records(records);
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
