// The drawing's DXF: small drawings converted with the option on, and the entities, blocks, tables
// and messages the file then holds, read back pair by pair.
#include "output/drawing_dxf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "output/dxf_groups.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/numbers.h"

namespace tavlo {
namespace {

using testing::ReadFile;
using namespace std::string_literals;

// What a DXF file holds, in UTF-8: each entity as its type and its pairs "code=value" in file order,
// handles, owners and subclass markers left out.
struct DxfContent {
  std::vector<std::string> model;
  std::map<std::string, std::vector<std::string>> blocks;
  std::map<std::string, std::string> layers;  // name: its pairs
  std::vector<std::string> styles;
  std::vector<std::string> dimstyles;  // their handles of styles and blocks left out
  // The whole file unfiltered, handles and owners included, for tests about what the other fields
  // leave out.
  std::vector<std::pair<int, std::string>> pairs;
};

DxfContent ReadDxf(const std::string& path) {
  std::istringstream in(testing::Utf8(DecodeSjis(ReadFile(path))));
  DxfContent dxf;
  std::string code_line, value;
  while (std::getline(in, code_line) && std::getline(in, value)) {
    if (!value.empty() && value.back() == '\r') value.pop_back();
    dxf.pairs.emplace_back(std::stoi(code_line), value);
  }
  std::string section, block, table;
  std::string* entity = nullptr;
  for (size_t i = 0; i < dxf.pairs.size(); ++i) {
    const auto& [code, text] = dxf.pairs[i];
    if (code == 0) {
      entity = nullptr;
      if (text == "SECTION") section = dxf.pairs[i + 1].second;
      if (text == "TABLE") table = dxf.pairs[i + 1].second;
      if (text == "BLOCK") {
        for (size_t k = i + 1; k < dxf.pairs.size() && dxf.pairs[k].first != 0; ++k) {
          if (dxf.pairs[k].first == 2) block = dxf.pairs[k].second;
        }
      }
      if (text == "SECTION" || text == "ENDSEC" || text == "TABLE" || text == "ENDTAB" || text == "EOF" ||
          text == "ENDBLK" || text == "BLOCK") {
        continue;
      }
      std::vector<std::string>* list = nullptr;
      if (section == "ENTITIES") list = &dxf.model;
      if (section == "BLOCKS") list = &dxf.blocks[block];
      if (section == "TABLES" && table == "STYLE") list = &dxf.styles;
      if (section == "TABLES" && table == "DIMSTYLE") list = &dxf.dimstyles;
      if (list != nullptr) {
        list->push_back(text);
        entity = &list->back();
      } else if (section == "TABLES" && table == "LAYER") {
        entity = &dxf.layers["?"];
      }
      continue;
    }
    if (entity == nullptr || code == 5 || code == 105 || code == 330 || code == 100) continue;
    if (section == "TABLES" && table == "DIMSTYLE" && code >= 340 && code <= 344) continue;
    if (section == "TABLES" && table == "LAYER") {
      if (code == 2) {
        std::string pairs = std::move(dxf.layers["?"]);
        dxf.layers.erase("?");
        entity = &dxf.layers[text];
        *entity = pairs;
        continue;
      }
      if (code == 390) continue;
    }
    *entity += (entity->empty() ? "" : " ") + std::to_string(code) + "=" + text;
  }
  return dxf;
}

struct Converted {
  DxfContent dxf;
  std::vector<std::string> messages;
  std::string template_bytes;  // the layer template
};

// Every file converted here is also checked to be what readers take: pairs of lines, values that fit
// and hold no control character, numbers that read back.
Converted Convert(const std::vector<std::string>& records) {
  testing::ConversionFixture fixture(testing::DrawingOfRecords(records));
  fixture.options.drawing_dxf = true;
  ConvertDrawing(fixture.options, fixture.messages);
  const std::string path = fixture.folder.File("Bdrawing_drawing.dxf");
  const std::string template_bytes = ReadFile(fixture.folder.File("Bdrawing.dxf"));
  for (const std::string& bytes : {ReadFile(path), template_bytes}) {
    const char* fault = DxfFault(bytes);
    EXPECT_EQ(fault, nullptr) << fault;
  }
  return {ReadDxf(path), fixture.messages.shown, template_bytes};
}

// The records of a case come before the layers L1 and L2 and the one text font.
const std::vector<std::string> kLayers = {"layer_feature(\\'L1\\','1')", "layer_feature(\\'L2\\','1')"};

// One row of the table below: the records put in, and the entities expected in model space and in
// the blocks. Both are compared whole and in order, so an entity too many fails as well as one
// missing.
struct KindCase {
  const char* name;
  std::vector<std::string> records;
  std::vector<std::string> model;
  std::map<std::string, std::vector<std::string>> blocks;  // beside the two spaces
};

// googletest finds this by its name and argument types and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class EveryKind : public ::testing::TestWithParam<KindCase> {};

// The font goes first so that font 1 is ＭＳ ゴシック in all cases. A case that names font 9 therefore
// asks for one the drawing lacks.
TEST_P(EveryKind, BecomesItsEntitiesAtItsPlace) {
  const KindCase& c = GetParam();
  std::vector<std::string> records = {"text_font_feature(\\'ＭＳ ゴシック\\')"};
  records.insert(records.end(), c.records.begin(), c.records.end());
  records.insert(records.end(), kLayers.begin(), kLayers.end());
  const Converted converted = Convert(records);
  EXPECT_EQ(converted.dxf.model, c.model);
  // A copy, as converted is const. The blocks of model and paper space are taken out so that a
  // case lists the blocks its own records make; erasing a name that is absent does nothing.
  std::map<std::string, std::vector<std::string>> blocks = converted.dxf.blocks;
  blocks.erase("*Model_Space");
  blocks.erase("*Paper_Space");
  EXPECT_EQ(blocks, c.blocks);
}

// Each element of L1 has the codes its layer's dominant ones are, and goes by layer.
const std::string kLine = "line_feature('1','1','1','1','0','0','10','0')";
const std::string kLineEntity = "LINE 8=L1 10=0 20=0 11=10 21=0";
// An arrow block's entities lie on layer 0 in the look of what draws them; an arrow of size 1 points
// along X at the origin.
const std::string kByBlock = " 8=0 62=0 6=ByBlock 370=-2";
const std::vector<std::string> kOpenArrow = {"LINE" + kByBlock + " 10=-1 20=0.25 11=0 21=0",
                                             "LINE" + kByBlock + " 10=0 20=0 11=-1 21=-0.25"};

INSTANTIATE_TEST_SUITE_P(
    DrawingDxf, EveryKind,
    ::testing::Values(
        KindCase{"line", {kLine}, {kLineEntity}, {}},
        KindCase{"attributes off the layer's are stated",
                 {kLine, "line_feature('1','2','2','4','0','0','0','10')"},
                 {kLineEntity, "LINE 8=L1 62=1 6=破線 370=35 10=0 20=0 11=0 21=10"},
                 {}},
        KindCase{"a user colour as its colour index and its true colour",
                 {"user_defined_colour_feature('255','128','0')", kLine,
                  "line_feature('1','17','1','1','0','0','0','10')"},
                 {kLineEntity, "LINE 8=L1 62=30 420=16744448 10=0 20=0 11=0 21=10"},
                 {}},
        KindCase{"a code no layer has lands on layer 0",
                 {kLine, "line_feature('0','1','1','1','1','2','3','4')"},
                 {kLineEntity, "LINE 8=0 10=1 20=2 11=3 21=4"},
                 {}},
        KindCase{"polyline",
                 {"polyline_feature('1','1','1','1','3','(0,10,20)','(0,5.25,0)')"},
                 {"LWPOLYLINE 8=L1 90=3 70=0 10=0 20=0 10=10 20=5.25 10=20 20=0"},
                 {}},
        KindCase{"circle",
                 {"circle_feature('1','1','1','1','5','5','2.5')"},
                 {"CIRCLE 8=L1 10=5 20=5 40=2.5"},
                 {}},
        KindCase{"arc",
                 {"arc_feature('1','1','1','1','0','0','10','0','30','120')"},
                 {"ARC 8=L1 10=0 20=0 40=10 50=30 51=120"},
                 {}},
        KindCase{"clockwise arc: the same stretch counter-clockwise from its end",
                 {"arc_feature('1','1','1','1','0','0','10','1','30','120')"},
                 {"ARC 8=L1 10=0 20=0 40=10 50=120 51=30"},
                 {}},
        KindCase{"ellipse",
                 {"ellipse_feature('1','1','1','1','1','2','10','5','30')"},
                 {"ELLIPSE 8=L1 10=1 20=2 11=8.66025403784439 21=5 210=0 220=0 230=1 40=0.5 41=0 "
                  "42=6.28318530717959"},
                 {}},
        KindCase{"ellipse whose Y radius is the longer",
                 {"ellipse_feature('1','1','1','1','0','0','5','10','0')"},
                 {"ELLIPSE 8=L1 10=0 20=0 11=0 21=10 210=0 220=0 230=1 40=0.5 41=-1.5707963267949 "
                  "42=4.71238898038469"},
                 {}},
        KindCase{"elliptic arc",
                 {"ellipse_arc_feature('1','1','1','1','0','0','10','5','0','90','0','90')"},
                 {"ELLIPSE 8=L1 10=0 20=0 11=0 21=10 210=0 220=0 230=1 40=0.5 41=0 42=1.5707963267949"},
                 {}},
        KindCase{"clockwise elliptic arc",
                 {"ellipse_arc_feature('1','1','1','1','0','0','10','5','1','0','0','90')"},
                 {"ELLIPSE 8=L1 10=0 20=0 11=10 21=0 210=0 220=0 230=1 40=0.5 41=1.5707963267949 42=0"},
                 {}},
        KindCase{
            "spline",
            {"spline_feature('1','1','1','1','1','4','(0,1,2,3)','(0,1,1,0)')"},
            {"SPLINE 8=L1 210=0 220=0 230=1 70=8 71=3 72=8 73=4 74=0 40=0 40=0 40=0 40=0 40=1 40=1 40=1 40=1 "
             "10=0 20=0 10=1 20=1 10=2 20=1 10=3 20=0"},
            {}},
        KindCase{"closed spline that leaves out its last point",
                 {"spline_feature('1','1','1','1','0','6','(0,1,2,3,2,1)','(0,1,1,0,-1,-1)')"},
                 {"SPLINE 8=L1 210=0 220=0 230=1 70=9 71=3 72=11 73=7 74=0 40=0 40=0 40=0 40=0 40=1 40=1 "
                  "40=1 40=2 "
                  "40=2 40=2 40=2 10=0 20=0 10=1 20=1 10=2 20=1 10=3 20=0 10=2 20=-1 10=1 20=-1 10=0 20=0"},
                 {}},
        KindCase{"point marker",
                 {"point_marker_feature('1','1','3','4','1','0','1')"},
                 {"POINT 8=L1 10=3 20=4"},
                 {}},
        // Centred on its base point: it starts half its width back along its angle and half its height
        // down, the bottom left corner of its box.
        KindCase{"centred text: aligned at its base point, started at its box's corner, as wide as the "
                 "drawing says",
                 {"text_string_feature('1','1','1',\\'文字AB\\','10','20','5','30','0','30','10','5','1')"},
                 {"TEXT 8=L1 10=-1.74038105676658 20=10.3349364905389 40=5 1=文字AB 50=30 41=2 51=10 "
                  "7=kst32b#YOKO1 72=1 11=10 21=20 73=2"},
                 {}},
        // A column as wide as the text is high and as long as its width, hanging from the base point
        // at its top left corner: each character in the middle of its share, blanks left out.
        KindCase{
            "vertical text: a character at a time, down its column",
            {"text_string_feature('1','1','1',\\'縦 書A\\','0','0','5','20','0','0','0','7','2')"},
            {"TEXT 8=L1 10=0 20=-5 40=5 1=縦 50=0 41=1 51=0 7=kst32b#TATE1 72=1 11=2.5 21=-2.5 73=2",
             "TEXT 8=L1 10=0 20=-15 40=5 1=書 50=0 41=1 51=0 7=kst32b#TATE1 72=1 11=2.5 21=-12.5 73=2",
             "TEXT 8=L1 10=1.25 20=-20 40=5 1=A 50=0 41=1 51=0 7=kst32b#TATE1 72=1 11=2.5 21=-17.5 73=2"},
            {}},
        KindCase{"a font the drawing lacks takes the standard style",
                 {"text_string_feature('1','1','9',\\'x\\','0','0','5','2.5','0','0','0','1','1')"},
                 {"TEXT 8=L1 10=0 20=0 40=5 1=x 50=0 41=1 51=0 7=Standard 72=0 11=0 21=0 73=1"},
                 {}},
        KindCase{
            "linear dimension",
            {"linear_dim_feature('1','1','1','1','0','0','100','0','1','0','-10','0','-8','0','3','1','"
             "100','-10',"
             "'100','-8','100','3','9','1','0','0','1','9','1','100','0','1','1','1',\\'100\\','50','2',"
             "'3.5',"
             "'10.5','0','0','0','2','1')"},
            // Aligned: its measured points lie along its line. Its text's middle is half the text's
            // height above the middle of its bottom edge.
            {"DIMENSION 8=L1 2=*D1 10=100 20=0 11=50 21=3.75 70=161 71=5 1=100 3=Open_3.5 13=0 23=-10 14=100 "
             "24=-10"},
            {{"*D1",
              {"LINE 8=L1 10=0 20=0 11=100 21=0", "LINE 8=L1 10=0 20=-8 11=0 21=3",
               "LINE 8=L1 10=100 20=-8 11=100 21=3", "LINE 8=L1 10=10 20=-2.5 11=0 21=0",
               "LINE 8=L1 10=0 20=0 11=10 21=2.5", "LINE 8=L1 10=90 20=2.5 11=100 21=0",
               "LINE 8=L1 10=100 20=0 11=90 21=-2.5",
               "TEXT 8=L1 10=44.75 20=2 40=3.5 1=100 50=0 41=2 51=0 7=kst32b#YOKO1 72=1 11=50 21=2 73=1"}},
             {"_Open", kOpenArrow}}},
        // The measured point of the extension line not shown is the end of its dimension line. Its text
        // reads upwards and shows the drawing's characters as they are: nothing in it is a code of the
        // dimension's text (a backslash, braces, "<>" for the measurement, two percent signs).
        KindCase{
            "linear dimension measuring points off its line's direction: rotated to its line",
            {"linear_dim_feature('1','1','1','1','0','0','100','0','1','0','-10','0','-8','0','3','0','100',"
             "'-30','100','-28','100','3','9','1','0','0','1','9','1','100','0','1','1','1',"
             "\\'a\\b{c}<>%%c\\','50','2','3.5','10.5','0','90','0','2','1')"},
            {"DIMENSION 8=L1 2=*D1 10=100 20=0 11=48.25 21=2 70=160 71=5 1=a\\\\b\\{c\\}<{}>%%%%%%c 53=90 "
             "3=Open_3.5 13=0 23=-10 14=100 24=0 50=0"},
            {{"*D1",
              {"LINE 8=L1 10=0 20=0 11=100 21=0", "LINE 8=L1 10=0 20=-8 11=0 21=3",
               "LINE 8=L1 10=10 20=-2.5 11=0 21=0", "LINE 8=L1 10=0 20=0 11=10 21=2.5",
               "LINE 8=L1 10=90 20=2.5 11=100 21=0", "LINE 8=L1 10=100 20=0 11=90 21=-2.5",
               std::string("TEXT 8=L1 10=50 20=-3.25 40=3.5 1=a\\b{c}<>%%%%%%c 50=90 41=0.545454545454545 ") +
                   "51=0 7=kst32b#YOKO1 72=1 11=50 21=2 73=1"}},
             {"_Open", kOpenArrow}}},
        KindCase{
            "curve dimension: a block, inserted at its centre",
            {"curve_dim_feature('1','1','1','1','5','0','20','0','90','0','0','0','0','0','0','0','0','0','"
             "0','0','0','0','0','0','0','0','0','0','0','0','0','0','0','0','1',\\'\\','0','0','0','0','0',"
             "'0','0','1','1')"},
            {"INSERT 8=L1 2=*U1 10=5 20=0 41=1 42=1 43=1 50=0"},
            {{"*U1", {"ARC 8=L1 10=5 20=0 40=20 50=0 51=90"}}}},
        KindCase{
            "arrows pointing inward",
            {"diameter_dim_feature('1','1','1','1','0','0','100','0','10','2','0','0','1','6','2','100','0','"
             "0.5',"
             "'0','1',\\'\\','0','0','0','0','0','0','0','1','1')"},
            // A diameter from its first point to its second, which shows no text.
            {"DIMENSION 8=L1 2=*D1 10=100 20=0 11=50 21=0 70=163 71=5 1=  3=Oblique_ClosedFilled_0 15=0 25=0 "
             "40=0"},
            {{"*D1",
              {"LINE 8=L1 10=0 20=0 11=100 21=0", "LINE 8=L1 10=-2.5 20=-2.5 11=2.5 21=2.5",
               "SOLID 8=L1 10=100 20=0 11=105 21=-1.25 12=105 22=1.25 13=105 23=1.25 210=0 220=0 230=1"}},
             {"_Oblique", {"LINE" + kByBlock + " 10=-0.25 20=-0.25 11=0.25 21=0.25"}},
             {"_ClosedFilled",
              {"SOLID" + kByBlock +
               " 10=0 20=0 11=-1 21=0.25 12=-1 22=-0.25 13=-1 23=-0.25 210=0 220=0 230=1"}}}},
        KindCase{
            "radius dimension",
            {"radius_dim_feature('1','1','1','1','0','0','10','0','3','1','10','0','1','1','1',\\'R10\\','5',"
             "'1','3.5','5.25','0','0','0','1','1')"},
            // The centre is the end away from its arrow, which sits on the curve.
            {"DIMENSION 8=L1 2=*D1 10=0 20=0 11=7.625 21=2.75 70=164 71=5 1=R10 3=DotBlank_3.5 15=10 25=0 "
             "40=0"},
            {{"*D1",
              {"LINE 8=L1 10=0 20=0 11=10 21=0", "CIRCLE 8=L1 10=10 20=0 40=2.5",
               "TEXT 8=L1 10=5 20=1 40=3.5 1=R10 50=0 41=1 51=0 7=kst32b#YOKO1 72=0 11=5 21=1 73=1"}},
             {"_DotBlank", {"CIRCLE" + kByBlock + " 10=0 20=0 40=0.25"}}}},
        KindCase{
            "angular dimension: its arc, and arrows along it",
            {"angular_dim_feature('1','1','1','1','0','0','20','0','90','0','0','0','0','0','0','0','0','0','"
             "0',"
             "'0','0','0','0','10','1','20','0','1','10','1','0','20','1','0','1',\\'\\','0','0','0','0','0',"
             "'0','0','1','1')"},
            // Two lines from its vertex to its legs where its arc meets them (it shows no extension
            // lines), and the middle of its arc.
            {"DIMENSION 8=L1 2=*D1 10=0 20=20 11=14.142135623731 21=14.142135623731 70=162 71=5 1=  "
             "3=Oblique_0 "
             "13=0 23=0 14=20 24=0 15=0 25=0 16=14.142135623731 26=14.142135623731"},
            {{"*D1",
              {"ARC 8=L1 10=0 20=0 40=20 50=0 51=90", "LINE 8=L1 10=17.5 20=2.5 11=22.5 21=-2.5",
               "LINE 8=L1 10=2.5 20=22.5 11=-2.5 21=17.5"}},
             {"_Oblique", {"LINE" + kByBlock + " 10=-0.25 20=-0.25 11=0.25 21=0.25"}}}},
        KindCase{
            "label: a leader with the arrow at its first point, and its text",
            {"label_feature('1','1','1','1','2','(0,10)','(0,0)','5','1','1','1',\\'注\\','10','0','3.5',"
             "'3.5','0','0','0','1','1')"},
            {"LEADER 8=L1 3=BoxFilled_3.5 71=1 72=0 73=3 74=0 75=0 40=3.5 41=0 76=2 10=0 20=0 10=10 20=0",
             "TEXT 8=L1 10=10 20=0 40=3.5 1=注 50=0 41=1 51=0 7=kst32b#YOKO1 72=0 11=10 21=0 73=1"},
            {{"_BoxFilled",
              {"SOLID" + kByBlock +
               " 10=-0.25 20=-0.25 11=0.25 21=-0.25 12=-0.25 22=0.25 13=0.25 23=0.25 210=0 220=0 230=1"}}}},
        KindCase{
            "balloon without an arrow: its circle as well",
            {"balloon_feature('1','1','1','1','2','(0,10)','(0,0)','12','0','2','0','1','1','1',\\'1\\','12',"
             "'0','3.5','1.75','0','0','0','5','1')"},
            {"LEADER 8=L1 3=None_3.5 71=0 72=0 73=3 74=0 75=0 40=3.5 41=0 76=2 10=0 20=0 10=10 20=0",
             "CIRCLE 8=L1 10=12 20=0 40=2",
             "TEXT 8=L1 10=11.125 20=-1.75 40=3.5 1=1 50=0 41=1 51=0 7=kst32b#YOKO1 72=1 11=12 21=0 73=2"},
            {}},
        KindCase{
            "hidden composite curve: only the boundary of the hatch that names it",
            {"polyline_feature('0','0','0','0','5','(0,10,10,0,0)','(0,0,10,10,0)')",
             "composite_curve_org_feature('1','1','1','0')",
             "fill_area_style_colour_feature('1','3','1','0','()')"},
            {"HATCH 8=L1 62=3 10=0 20=0 210=0 220=0 230=1 2=SOLID 70=1 71=0 91=1 92=1 93=4 72=1 10=0 20=0 "
             "11=10 21=0 72=1 10=10 20=0 11=10 21=10 72=1 10=10 20=10 11=0 21=10 72=1 10=0 20=10 11=0 21=0 "
             "97=0 75=0 76=1 98=0"},
            {}},
        KindCase{"shown composite curve: its members in its own colour",
                 {"polyline_feature('1','0','0','0','2','(0,10)','(0,0)')",
                  "arc_feature('1','0','0','0','10','5','5','0','270','90')",
                  "composite_curve_org_feature('2','1','1','1')", kLine},
                 {"LWPOLYLINE 8=L1 62=1 90=2 70=0 10=0 20=0 10=10 20=0",
                  "ARC 8=L1 62=1 10=10 20=5 40=5 50=270 51=90", kLineEntity},
                 {}},
        KindCase{
            "hatching: the lines of its families, one hatch per colour",
            {"polyline_feature('0','0','0','0','4','(0,10,0,0)','(0,0,10,0)')",
             "composite_curve_org_feature('1','1','1','0')",
             "fill_area_style_hatching_feature('1','2','(2,1,1,0,0,2,90)','(4,1,1,1,1,3,0)','1','0','()')"},
            {"HATCH 8=L1 62=1 10=0 20=0 210=0 220=0 230=1 2=_USER 70=0 71=0 91=1 92=1 93=3 72=1 10=0 20=0 "
             "11=10 21=0 72=1 10=10 20=0 11=0 21=10 72=1 10=0 20=10 11=0 21=0 97=0 75=0 76=0 52=0 41=1 77=0 "
             "78=1 "
             "53=90 43=0 44=0 45=-2 46=0 79=0 98=0",
             "HATCH 8=L1 62=5 10=0 20=0 210=0 220=0 230=1 2=_USER 70=0 71=0 91=1 92=1 93=3 72=1 10=0 20=0 "
             "11=10 21=0 72=1 10=10 20=0 11=0 21=10 72=1 10=0 20=10 11=0 21=0 97=0 75=0 76=0 52=0 41=1 77=0 "
             "78=1 "
             "53=0 43=1 44=1 45=0 46=3 79=0 98=0"},
            {}},
        // The standard's third hatch, lines falling to the right, is ANSI31 turned a quarter.
        KindCase{"external hatch: the standard's hatch as the pattern that draws it, with its lines",
                 {"polyline_feature('0','0','0','0','4','(0,10,0,0)','(0,0,10,0)')",
                  "composite_curve_org_feature('1','1','1','0')",
                  "externally_defined_hatch_feature('1',\\'sxf_hatch_style_3\\','1','0','()')"},
                 {"HATCH 8=L1 10=0 20=0 210=0 220=0 230=1 2=ANSI31 70=0 71=0 91=1 92=1 93=3 72=1 10=0 20=0 "
                  "11=10 21=0 72=1 10=10 20=0 11=0 21=10 72=1 10=0 20=10 11=0 21=0 97=0 75=0 76=1 52=90 41=1 "
                  "77=0 78=1 53=135 43=0 44=0 45=-2.24506403026729 46=-2.24506403026729 79=0 98=0"},
                 {}},
        KindCase{"external hatch of another name: its boundary under its name",
                 {"polyline_feature('0','0','0','0','4','(0,10,0,0)','(0,0,10,0)')",
                  "composite_curve_org_feature('1','1','1','0')",
                  "externally_defined_hatch_feature('1',\\'Area_control\\','1','0','()')"},
                 {"HATCH 8=L1 10=0 20=0 210=0 220=0 230=1 2=Area_control 70=0 71=0 91=1 92=1 93=3 72=1 "
                  "10=0 20=0 11=10 21=0 72=1 10=10 20=0 11=0 21=10 72=1 10=0 20=10 11=0 21=0 97=0 75=0 76=2 "
                  "52=0 41=1 77=0 78=0 98=0"},
                 {}},
        KindCase{"group figure: a block, placed with its scale and angle",
                 {kLine, "sfig_org_feature(\\'部品\\','3')",
                  "sfig_locate_feature('2',\\'部品\\','100','50','90','2','3')"},
                 {"INSERT 8=L2 2=部品 10=100 20=50 41=2 42=3 43=1 50=90"},
                 {{"部品", {kLineEntity}}}},
        KindCase{
            "figures nested as in the drawing",
            {kLine, "sfig_org_feature(\\'A\\','3')", "sfig_locate_feature('1',\\'A\\','5','5','0','1','1')",
             "sfig_org_feature(\\'B\\','4')", "sfig_locate_feature('1',\\'B\\','0','0','0','1','1')"},
            {"INSERT 8=L1 2=B 10=0 20=0 41=1 42=1 43=1 50=0"},
            {{"A", {kLineEntity}}, {"B", {"INSERT 8=L1 2=A 10=5 20=5 41=1 42=1 43=1 50=0"}}}},
        // Its arrow's size is that of its style, whose scale makes it as large on the sheet as elsewhere.
        KindCase{"partial drawing: placed at its scale",
                 {"label_feature('1','1','1','1','2','(0,100)','(0,0)','9','1','0','-1',\\'\\','0','0','0','"
                  "0','0',"
                  "'0','0','1','1')",
                  "sfig_org_feature(\\'部分図\\','1')",
                  "sfig_locate_feature('0',\\'部分図\\','10','10','0','0.5','0.5')"},
                 {"INSERT 8=0 2=部分図 10=10 20=10 41=0.5 42=0.5 43=1 50=0"},
                 {{"部分図",
                   {"LEADER 8=L1 3=Open_0 71=1 72=0 73=3 74=0 75=0 40=0 41=0 76=2 10=0 20=0 10=100 20=0"}},
                  {"_Open", kOpenArrow}}}),
    [](const ::testing::TestParamInfo<KindCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != 0; ++c) {
        name += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ? *c : '_';
      }
      return name;
    });

// The eleven arrow shapes of the drawing exchange standard: the arrow block of DXF that each becomes
// (the leaders of one drawing name them all), and what it is made of.
TEST(DrawingDxf, ArrowsOfEveryShapeAreDxfsArrowBlocks) {
  struct Arrow {
    const char* block;
    std::vector<std::string> entities;
  };
  const std::vector<Arrow> arrows = {{"_ClosedBlank", {"LWPOLYLINE"}},
                                     {"_BoxBlank", {"LWPOLYLINE"}},
                                     {"_DotBlank", {"CIRCLE"}},
                                     {"_Origin", {"CIRCLE"}},
                                     {"_BoxFilled", {"SOLID"}},
                                     {"_ClosedFilled", {"SOLID"}},
                                     {"_Dot", {"HATCH"}},
                                     {"_Integral", {"SPLINE"}},
                                     {"_Open", {"LINE", "LINE"}},
                                     {"_Oblique", {"LINE"}},
                                     {"_Closed", {"LWPOLYLINE"}}};
  std::vector<std::string> records;
  for (size_t shape = 1; shape <= arrows.size(); ++shape) {
    records.push_back("label_feature('1','1','1','1','2','(0,10)','(0,0)','" + std::to_string(shape) +
                      "','1','0','-1',\\'\\','0','0','0','0','0','0','0','1','1')");
  }
  records.push_back(kLayers[0]);
  const Converted converted = Convert(records);
  for (size_t shape = 1; shape <= arrows.size(); ++shape) {
    const Arrow& arrow = arrows[shape - 1];
    ASSERT_EQ(converted.dxf.blocks.count(arrow.block), 1u) << arrow.block;
    std::vector<std::string> types;
    for (const std::string& entity : converted.dxf.blocks.at(arrow.block))
      types.push_back(entity.substr(0, entity.find(' ')));
    EXPECT_EQ(types, arrow.entities) << arrow.block;
    EXPECT_NE(converted.dxf.model[shape - 1].find(" 3=" + std::string(arrow.block + 1) + "_0 71=1 "),
              std::string::npos)
        << converted.dxf.model[shape - 1];
  }
}

// The value of a header variable.
std::string HeaderValue(const DxfContent& dxf, const std::string& variable) {
  const auto& pairs = dxf.pairs;
  const auto at = std::find(pairs.begin(), pairs.end(), std::pair<int, std::string>(9, variable));
  return at + 1 < pairs.end() ? at[1].second : "";
}

// A linear dimension of 100 with open arrows of scale 1 and a text `height` high.
std::string LinearDimension(const std::string& height) {
  return "linear_dim_feature('1','1','1','1','0','0','100','0','1','0','-10','0','-8','0','3','1','100','-10'"
         ","
         "'100','-8','100','3','9','1','0','0','1','9','1','100','0','1','1','1',\\'100\\','50','2','" +
         height + "','10.5','0','0','0','2','1')";
}

// The handle (group 5 or 105) of the table entry of `type` named `name`, empty for none.
std::string EntryHandle(const DxfContent& dxf, const std::string& type, const std::string& name) {
  const auto& pairs = dxf.pairs;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (pairs[i] != std::pair<int, std::string>(0, type)) continue;
    std::string handle;
    for (size_t k = i + 1; k < pairs.size() && pairs[k].first != 0; ++k) {
      if (pairs[k].first == 5 || pairs[k].first == 105) handle = pairs[k].second;
      if (pairs[k].first == 2 && pairs[k].second == name) return handle;
    }
  }
  return "";
}

// One dimension style per set of arrows, text and sizes, in the order the dimensions first use them,
// its sizes those on the sheet and its scale that of the drawing the dimension lies in; new dimensions
// on the sheet take the style most of them use. Each names its text style and arrow blocks, which
// keep their names.
TEST(DrawingDxf, DimensionStylesForTheArrowsTextsAndSizesUsed) {
  const Converted converted = Convert({
      "text_font_feature(\\'ＭＳ ゴシック\\')",
      kLine,
      "sfig_org_feature(\\'_Open\\','3')",
      LinearDimension("7"),
      "sfig_org_feature(\\'P\\','1')",
      "sfig_locate_feature('0',\\'P\\','0','0','0','0.5','0.5')",
      "sfig_locate_feature('1',\\'_Open\\','0','0','0','1','1')",
      LinearDimension("3.5"),
      LinearDimension("3.5"),
      LinearDimension("5"),
      kLayers[0],
  });
  const std::string tail = " 73=0 74=0 75=0 76=0 77=1 140=";
  EXPECT_EQ(converted.dxf.dimstyles,
            (std::vector<std::string>{"DIMSTYLE 2=Standard 70=0",
                                      "DIMSTYLE 2=Open_3.5 70=0 40=2 41=10 42=1 44=1.5" + tail + "3.5 173=0",
                                      "DIMSTYLE 2=Open_3.5_2 70=0 40=1 41=10 42=2 44=3" + tail + "3.5 173=0",
                                      "DIMSTYLE 2=Open_5 70=0 40=1 41=10 42=2 44=3" + tail + "5 173=0"}));
  EXPECT_NE(converted.dxf.blocks.at("P")[0].find(" 3=Open_3.5 "), std::string::npos);
  for (const auto& [variable, value] :
       std::vector<std::pair<std::string, std::string>>{{"$DIMSTYLE", "Open_3.5_2"},
                                                        {"$DIMSCALE", "1"},
                                                        {"$DIMASZ", "10"},
                                                        {"$DIMEXO", "2"},
                                                        {"$DIMEXE", "3"},
                                                        {"$DIMTXT", "3.5"},
                                                        {"$DIMTAD", "1"},
                                                        {"$DIMTXSTY", "kst32b#YOKO1"}}) {
    EXPECT_EQ(HeaderValue(converted.dxf, variable), value) << variable;
  }
  EXPECT_EQ(converted.dxf.blocks.at("_Open"), kOpenArrow);
  EXPECT_EQ(converted.dxf.blocks.at("_Open_2"), std::vector<std::string>{kLineEntity});
  const std::string arrow = EntryHandle(converted.dxf, "BLOCK_RECORD", "_Open");
  const std::string text_style = EntryHandle(converted.dxf, "STYLE", "kst32b#YOKO1");
  ASSERT_FALSE(arrow.empty());
  ASSERT_FALSE(text_style.empty());
  // The handles each style's entry names.
  std::map<std::string, std::map<int, std::string>> named;
  std::string type, style;
  for (const auto& [code, value] : converted.dxf.pairs) {
    if (code == 0) type = value;
    if (type != "DIMSTYLE") continue;
    if (code == 2) style = value;
    if (code >= 340) named[style][code] = value;
  }
  for (const char* style : {"Open_3.5", "Open_3.5_2", "Open_5"}) {
    EXPECT_EQ(named[style], (std::map<int, std::string>{{340, text_style}, {341, arrow}, {342, arrow}}))
        << style;
  }
}

// R2004 holds every group the file writes (true colours among them), in the template's code page;
// dashes have the standard's pitch on the sheet, and the template keeps its own header.
TEST(DrawingDxf, AVersionThatHoldsItsGroupsAndDashesAtTheStandardsPitch) {
  const Converted converted = Convert({"user_defined_colour_feature('255','128','0')",
                                       "line_feature('1','17','2','1','0','0','20','0')", kLayers[0]});
  EXPECT_EQ(HeaderValue(converted.dxf, "$ACADVER"), "AC1018");
  EXPECT_EQ(HeaderValue(converted.dxf, "$DWGCODEPAGE"), "ANSI_932");
  EXPECT_EQ(HeaderValue(converted.dxf, "$LTSCALE"), "1");
  // A dashed line of 20 mm on the sheet: 破線's 6 mm dashes and 1.5 mm gaps as they are.
  EXPECT_EQ(converted.dxf.model, std::vector<std::string>{"LINE 8=L1 10=0 20=0 11=20 21=0"});
  EXPECT_EQ(converted.dxf.layers.at("L1"), "70=0 62=30 6=破線 420=16744448 370=13");
  const std::string& layer_template = converted.template_bytes;
  EXPECT_NE(layer_template.find("$ACADVER\r\n 1 \r\nAC1009\r\n"), std::string::npos);
  EXPECT_NE(layer_template.find("$LTSCALE\r\n 40 \r\n 5 \r\n"), std::string::npos);
}

// A partial drawing whose placement follows its own sfig_org: the placement goes onto the sheet, not
// into the next partial drawing, and the dashes inside keep the sheet's pitch. Group figures nest.
TEST(DrawingDxf, PartialDrawingsAreBlocksOfTheirOwnRecordsPlacedOnTheSheet) {
  const std::string dashed = "line_feature('1','1','2','1','0','0','400','0')";
  const Converted converted = Convert({
      kLine,
      "sfig_org_feature(\\'G\\','3')",
      dashed,
      "sfig_locate_feature('1',\\'G\\','0','0','0','1','1')",
      "sfig_org_feature(\\'P1\\','1')",
      "sfig_locate_feature('0',\\'P1\\','10','10','0','0.05','0.05')",
      kLine,
      "polyline_feature('0','0','0','0','4','(0,10,0,0)','(0,0,10,0)')",
      "composite_curve_org_feature('1','1','1','0')",
      "externally_defined_hatch_feature('1',\\'sxf_hatch_style_4\\','1','0','()')",
      "sfig_org_feature(\\'P2\\','2')",
      "sfig_locate_feature('0',\\'P2\\','200','10','0','0.5','0.5')",
      kLine,
      kLayers[0],
  });
  EXPECT_EQ(converted.dxf.model,
            (std::vector<std::string>{"INSERT 8=0 2=P1 10=10 20=10 41=0.05 42=0.05 43=1 50=0",
                                      "INSERT 8=0 2=P2 10=200 20=10 41=0.5 42=0.5 43=1 50=0", kLineEntity}));
  EXPECT_EQ(converted.dxf.blocks.at("G"), std::vector<std::string>{kLineEntity});
  // Placed at 1:20, its dashes twenty times longer in its own units: 6 mm on the sheet. Its
  // standard hatch's lines lie 3.175 mm apart on the sheet too.
  EXPECT_EQ(converted.dxf.blocks.at("P1"),
            (std::vector<std::string>{"LINE 8=L1 6=破線 48=20 10=0 20=0 11=400 21=0",
                                      "INSERT 8=L1 2=G 10=0 20=0 41=1 42=1 43=1 50=0"}));
  const std::vector<std::string>& second = converted.dxf.blocks.at("P2");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], kLineEntity);
  EXPECT_NE(second[1].find("2=ANSI31 "), std::string::npos);
  EXPECT_NE(
      second[1].find(" 76=1 52=0 41=2 77=0 78=1 53=45 43=0 44=0 45=-4.49012806053458 46=4.49012806053458 "),
      std::string::npos)
      << second[1];
}

// A text shows what the drawing means: the record's escape of an apostrophe is taken out, also when
// the repaired copy makes it full-width, and the width factor counts the characters shown.
TEST(DrawingDxf, TextsWithoutTheRecordsEscapes) {
  for (const int16_t repair : {0, 1}) {
    testing::ConversionFixture fixture(
        testing::DrawingOfRecords({"text_font_feature(\\'ＭＳ ゴシック\\')",
                                   "text_string_feature('1','1','1',\\'It\\'s ＯＫ\\','0','0','5','20',"
                                   "'0','0','0','1','1')",
                                   kLayers[0]}),
        repair);
    fixture.options.drawing_dxf = true;
    ConvertDrawing(fixture.options, fixture.messages);
    // Five half-width characters and two full-width ones: 4.5 characters at the height.
    EXPECT_EQ(ReadDxf(fixture.folder.File("Bdrawing_drawing.dxf")).model,
              std::vector<std::string>{"TEXT 8=L1 10=0 20=0 40=5 1=It's ＯＫ 50=0 41=0.888888888888889 51=0 "
                                       "7=kst32b#YOKO1 72=0 11=0 21=0 73=1"})
        << "repair " << repair;
  }
}

// Each user linetype the drawing uses is defined with its own pattern and used, also as the linetype
// of a layer it dominates (one without a standard counterpart among them).
TEST(DrawingDxf, UserLinetypesOfTheirOwn) {
  const Converted converted = Convert({
      "user_defined_font_feature(\\'点々\\','2','(3,1)')",
      "user_defined_font_feature(\\'三つ\\','3','(2,1,0.5)')",
      "user_defined_font_feature(\\'破線\\','2','(6,1.5)')",
      "line_feature('1','1','17','1','0','0','10','0')",
      "line_feature('2','1','18','1','0','0','10','0')",
      "line_feature('1','1','18','1','0','0','0','10')",
      "line_feature('2','1','19','1','0','0','0','10')",
      kLayers[0],
      kLayers[1],
  });
  EXPECT_EQ(converted.dxf.layers.at("L1"), "70=0 62=7 6=点々 370=13");
  EXPECT_EQ(converted.dxf.layers.at("L2"), "70=0 62=7 6=三つ 370=13");
  EXPECT_EQ(converted.dxf.model,
            (std::vector<std::string>{"LINE 8=L1 10=0 20=0 11=10 21=0", "LINE 8=L2 10=0 20=0 11=10 21=0",
                                      "LINE 8=L1 6=三つ 10=0 20=0 11=0 21=10",
                                      "LINE 8=L2 6=破線_2 10=0 20=0 11=0 21=10"}));
  std::vector<std::string> linetypes;
  for (size_t i = 0; i + 1 < converted.dxf.pairs.size(); ++i) {
    if (converted.dxf.pairs[i] == std::pair<int, std::string>(0, "LTYPE")) {
      std::string entry;
      for (size_t k = i + 1; k < converted.dxf.pairs.size() && converted.dxf.pairs[k].first != 0; ++k) {
        const auto& [code, value] = converted.dxf.pairs[k];
        if (code != 5 && code != 330 && code != 100) entry += std::to_string(code) + "=" + value + " ";
      }
      linetypes.push_back(entry);
    }
  }
  ASSERT_EQ(linetypes.size(), 21u);
  EXPECT_EQ(linetypes[18], "2=点々 70=0 3=点々 72=65 73=2 40=4 49=3 74=0 49=-1 74=0 ");
  EXPECT_EQ(linetypes[19], "2=三つ 70=0 3=三つ 72=65 73=3 40=3.5 49=2 74=0 49=-1 74=0 49=0.5 74=0 ");
  // A name a standard linetype has already gets a suffix.
  EXPECT_EQ(linetypes[20], "2=破線_2 70=0 3=破線 72=65 73=2 40=7.5 49=6 74=0 49=-1.5 74=0 ");
}

// A closed spline ends where it begins: four points that close are one closed piece; four that do
// not run back to the first in a straight piece.
TEST(DrawingDxf, ClosedSplinesAreWrittenClosed) {
  const Converted converted = Convert({
      "spline_feature('1','1','1','1','0','4','(0,10,10,0)','(0,0,10,0)')",
      "spline_feature('1','1','1','1','0','4','(0,3,6,9)','(0,3,3,0)')",
      kLayers[0],
  });
  ASSERT_EQ(converted.dxf.model.size(), 2u);
  EXPECT_EQ(converted.dxf.model[0],
            "SPLINE 8=L1 210=0 220=0 230=1 70=9 71=3 72=8 73=4 74=0 40=0 40=0 40=0 40=0 40=1 40=1 40=1 40=1 "
            "10=0 20=0 10=10 20=0 10=10 20=10 10=0 20=0");
  EXPECT_EQ(converted.dxf.model[1],
            "SPLINE 8=L1 210=0 220=0 230=1 70=9 71=3 72=11 73=7 74=0 40=0 40=0 40=0 40=0 40=1 40=1 40=1 40=2 "
            "40=2 40=2 40=2 10=0 20=0 10=3 20=3 10=6 20=3 10=9 20=0 10=6 20=0 10=3 20=0 10=0 20=0");
}

// Records written with no blank, or more than one, around their "=" are read as what they are.
TEST(DrawingDxf, RecordsWithOtherBlanksAroundTheirEqualsSign) {
  std::vector<std::string> lines = testing::DrawingHeader();
  for (const char* record :
       {"#10=line_feature('1','1','1','1','0','0','10','0')",
        "#20 =  line_feature('1','1','1','1','0','0','0','10')", "#30\t=\tsfig_org_feature(\\'F\\','3')",
        "#40  =line_feature('1','1','1','1','1','1','2','2')", "#50 = layer_feature(\\'L1\\','1')"}) {
    lines.insert(lines.end(), {"/*SXF", record, "SXF*/"});
  }
  lines.push_back("ENDSEC;");
  testing::ConversionFixture fixture(testing::Drawing(lines));
  fixture.options.drawing_dxf = true;
  ConvertDrawing(fixture.options, fixture.messages);
  const DxfContent dxf = ReadDxf(fixture.folder.File("Bdrawing_drawing.dxf"));
  EXPECT_EQ(dxf.blocks.at("F"),
            (std::vector<std::string>{"LINE 8=L1 10=0 20=0 11=10 21=0", "LINE 8=L1 10=0 20=0 11=0 21=10"}));
  EXPECT_EQ(dxf.model, std::vector<std::string>{"LINE 8=L1 10=1 20=1 11=2 21=2"});
  EXPECT_EQ(fixture.messages.shown, std::vector<std::string>{});
}

// Checks the curve by its points and not by its exact text, since how finely it is divided is not
// what matters here.
TEST(DrawingDxf, ClothoidRunsAlongTheSpiral) {
  // A = 100 from its origin to 50: the end lies where the Fresnel integrals put it.
  const Converted converted =
      Convert({"clothoid_feature('1','1','1','1','10','20','100','0','90','0','50')", kLayers[0]});
  ASSERT_EQ(converted.dxf.model.size(), 1u);
  // The pairs are separated by spaces and none of these values contains one, so reading word by
  // word gives one pair at a time. The match is at the start of the word, which keeps codes such
  // as 210 from being taken for 10.
  std::istringstream pairs(converted.dxf.model[0]);
  std::vector<double> xs, ys;
  for (std::string pair; pairs >> pair;) {
    if (pair.rfind("10=", 0) == 0) xs.push_back(std::stod(pair.substr(3)));
    if (pair.rfind("20=", 0) == 0) ys.push_back(std::stod(pair.substr(3)));
  }
  // Enough points to follow a bend, not just its two ends. It is an ASSERT because front() and
  // back() below need points to be there.
  ASSERT_GE(xs.size(), 9u);
  // The start is compared exactly, as it is the record's own base point; the end is a computed
  // value and gets a tolerance.
  EXPECT_EQ(xs.front(), 10);
  EXPECT_EQ(ys.front(), 20);
  // Turned a quarter: the spiral leaves upwards and bends to the left.
  EXPECT_NEAR(xs.back(), 10 - 2.081008, 1e-5);
  // With A = 100 and length 50 the series give 50 - 50^5/(40*100^4) + ... = 50 - 0.078125 +
  // 0.000056 = 49.921931 along the tangent, and 50^3/(6*100^2) - ... = 2.083333 - 0.002325 =
  // 2.081008 across it. The quarter turn sends along to +y and across to -x.
  EXPECT_NEAR(ys.back(), 20 + 49.921931, 1e-5);
}

// One record or more for each reason: a kind that is not supported, twice; a line with six
// arguments instead of eight; a hatch naming curve 4 where there is none; a symbol that is written
// as its name; and a placement of a figure not defined before it.
TEST(DrawingDxf, RecordsLeftOutAreCountedOncePerReasonAndKind) {
  const Converted converted = Convert({
      "face_fill_feature('1')",
      "face_fill_feature('2')",
      "line_feature('1','1','1','1','0','0')",
      "fill_area_style_colour_feature('1','3','4','0','()')",
      "externally_defined_symbol_feature('1','0','0',\\'NORTH\\','5','5','0','1')",
      // Placed inside a partial drawing that is never placed, which the weighing passes over.
      "sfig_locate_feature('1',\\'NONE\\','0','0','0','1','1')",
      "sfig_org_feature(\\'P\\','1')",
      kLayers[0],
  });
  // All of it is a single message, whose lines end in CRLF except the last. The two
  // face_fill_feature records share one line with the count 2.
  EXPECT_EQ(converted.messages,
            std::vector<std::string>{
                "図面DXF: Bdrawing_drawing.dxf\r\n"
                "未対応の種類のため出力しなかったレコード face_fill_feature: 2件\r\n"
                "引数が不正なため出力しなかったレコード line_feature: 1件\r\n"
                "境界の複合曲線が見つからず出力しなかったハッチング fill_area_style_colour_feature: 1件\r\n"
                "名前を文字で出力した外部定義シンボル externally_defined_symbol_feature: 1件\r\n"
                "それより前に定義されていない複合図形の配置（出力せず） sfig_locate_feature: 1件"});
  // The records before the sfig_org_feature belong to P, and P has its block even though nothing
  // places it. The symbol's name is the one entity there, so the records counted as left out did
  // not leave anything behind.
  EXPECT_EQ(converted.dxf.blocks.at("P"),
            std::vector<std::string>{
                "TEXT 8=L1 10=5 20=5 40=2.5 1=NORTH 50=0 41=1 51=0 7=Standard 72=0 11=5 21=5 73=1"});
}

// Strings and numbers from the drawing that the DXF cannot hold as they are: each case's model space
// and the block of its dimension, and the lines of its note after the first.
struct ValuesCase {
  const char* name;
  std::vector<std::string> records;
  std::vector<std::string> model;
  std::vector<std::string> annotation;  // the entities of block *D1 or *U1
  std::string note;
};

void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }

class Values : public ::testing::TestWithParam<ValuesCase> {};

TEST_P(Values, NothingChangesTheFilesStructureNorWritesWhatDoesNotReadBack) {
  const ValuesCase& c = GetParam();
  std::vector<std::string> records = c.records;
  records.push_back(kLayers[0]);
  const Converted converted = Convert(records);
  EXPECT_EQ(converted.dxf.model, c.model);
  auto block = converted.dxf.blocks.find("*D1");
  if (block == converted.dxf.blocks.end()) block = converted.dxf.blocks.find("*U1");
  EXPECT_EQ(block == converted.dxf.blocks.end() ? std::vector<std::string>{} : block->second, c.annotation);
  EXPECT_EQ(converted.messages, c.note.empty()
                                    ? std::vector<std::string>{}
                                    : std::vector<std::string>{"図面DXF: Bdrawing_drawing.dxf\r\n" + c.note});
}

// A boundary for the hatches: composite curve 1.
const std::vector<std::string> kSquare = {"polyline_feature('0','0','0','0','4','(0,10,0,0)','(0,0,10,0)')",
                                          "composite_curve_org_feature('1','1','1','0')"};
const std::string kSquareEdges =
    "97=0 75=0 76=2 52=0 41=1 77=0 78=0 98=0";  // after the edges: no pattern lines
const std::string kHatchHead = "HATCH 8=L1 10=0 20=0 210=0 220=0 230=1 2=";
const std::string kHatchLoop =
    " 70=0 71=0 91=1 92=1 93=3 72=1 10=0 20=0 11=10 21=0 72=1 10=10 20=0 11=0 21=10 72=1 10=0 20=10 11=0 "
    "21=0 ";

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k) all += text;
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    DrawingDxf, Values,
    ::testing::Values(
        ValuesCase{"a hatch name with line feeds",
                   {kSquare[0], kSquare[1],
                    "externally_defined_hatch_feature('1',\\'A\n  0\nLINE\n  8\nINJECTED\\','1','0','()')"},
                   {kHatchHead + "A   0 LINE   8 INJECTED" + kHatchLoop + kSquareEdges},
                   {},
                   ""},
        ValuesCase{"NUL and control bytes in a tile's name",
                   {kSquare[0], kSquare[1],
                    "fill_area_style_tiles_feature('1',\\'T\0I\x01L\x7f\\',"s +
                        "'0','0','0','1','0','0','1','1','1','0','1','0','()')"},
                   {kHatchHead + "T_I_L_" + kHatchLoop + kSquareEdges},
                   {},
                   ""},
        ValuesCase{"a text of 3,200 bytes, cut at a character",
                   {"text_string_feature('1','1','1',\\'" + Repeated("あ", 1600) +
                    "\\','0','0','5','0','0','0','0','1','1')"},
                   {"TEXT 8=L1 10=0 20=0 40=5 1=" + Repeated("あ", 1024) +
                    " 50=0 41=1 51=0 7=Standard 72=0 11=0 21=0 73=1"},
                   {},
                   "文字列が長すぎるため切り詰めて出力したレコード text_string_feature: 1件"},
        // The second one's turn is infinity less infinity: no number of points to draw it with.
        ValuesCase{"a clothoid of A=1 L=1e200",
                   {"clothoid_feature('1','1','1','1','0','0','1','0','0','0','1e200')",
                    "clothoid_feature('1','1','1','1','0','0','1','0','0','-1e200','1e200')"},
                   {},
                   {},
                   "引数が不正なため出力しなかったレコード clothoid_feature: 2件"},
        ValuesCase{"a symbol at scale 1e308",
                   {"externally_defined_symbol_feature('1','0','0',\\'N\\','5','5','0','1e308')"},
                   {},
                   {},
                   "引数が不正なため出力しなかったレコード externally_defined_symbol_feature: 1件"},
        ValuesCase{"a line at the edge of the range",
                   {"line_feature('1','1','1','1','0','0','1.7976931348623157e308','0')",
                    "line_feature('1','1','1','1','0','0','1e308','-1.79769313486231e308')"},
                   {"LINE 8=L1 10=0 20=0 11=1E+308 21=-1.79769313486231E+308"},
                   {},
                   "引数が不正なため出力しなかったレコード line_feature: 1件"},
        ValuesCase{"a placement at the edge of the range",
                   {"sfig_org_feature(\\'F\\','3')",
                    "sfig_locate_feature('1',\\'F\\','0','0','0','1','1.7976931348623157e308')"},
                   {},
                   {},
                   "引数が不正なため出力しなかったレコード sfig_locate_feature: 1件"},
        // The arrow's size, 10 mm times its scale, is beyond every double: the arrow alone is left out,
        // a leader's and a dimension's, whose style then has arrows of no size.
        ValuesCase{
            "an arrow too large to write",
            {"label_feature('1','1','1','1','2','(0,10)','(0,0)','9','1e308','0','-1',\\'\\','0','0','0',"
             "'0','0','0','0','1','1')",
             "diameter_dim_feature('1','1','1','1','0','0','100','0','9','1','0','0','1e308','9','1','100','"
             "0',"
             "'1','0','1',\\'\\','0','0','0','0','0','0','0','1','1')"},
            {"LEADER 8=L1 3=None_0 71=0 72=0 73=3 74=0 75=0 40=0 41=0 76=2 10=0 20=0 10=10 20=0",
             "DIMENSION 8=L1 2=*D1 10=100 20=0 11=50 21=0 70=163 71=5 1=  3=Open_0 15=0 25=0 40=0"},
            {"LINE 8=L1 10=0 20=0 11=100 21=0", "LINE 8=L1 10=90 20=2.5 11=100 21=0",
             "LINE 8=L1 10=100 20=0 11=90 21=-2.5"},
            "引数が不正なため出力しなかったレコード label_feature: 1件\r\n"
            "引数が不正なため出力しなかったレコード diameter_dim_feature: 1件"},
        // Its DIMENSION would not read back: it stays its block, inserted at its first point.
        ValuesCase{
            "a dimension whose measured point the file cannot hold",
            {"linear_dim_feature('1','1','1','1','0','0','100','0','1','1.7976931348623157e308','-10','0','-"
             "8',"
             "'0','3','0','100','-10','100','-8','100','3','0','0','0','0','1','0','0','100','0','1','0','1',"
             "\\'\\','0','0','0','0','0','0','0','1','1')"},
            {"INSERT 8=L1 2=*U1 10=0 20=0 41=1 42=1 43=1 50=0"},
            {"LINE 8=L1 10=0 20=0 11=100 21=0", "LINE 8=L1 10=0 20=-8 11=0 21=3"},
            "引数が不正なため出力しなかったレコード linear_dim_feature: 1件"},
        // Its DIMENSION and the text of its block are cut alike; the record is counted once.
        ValuesCase{"a dimension's text of 3,200 bytes",
                   {"radius_dim_feature('1','1','1','1','0','0','10','0','0','0','10','0','1','1','1',\\'" +
                    Repeated("あ", 1600) + "\\','0','0','5','0','0','0','0','1','1')"},
                   {"DIMENSION 8=L1 2=*D1 10=0 20=0 11=4000 21=2.5 70=164 71=5 1=" + Repeated("あ", 1024) +
                    " 3=None_5 15=10 25=0 40=0"},
                   {"LINE 8=L1 10=0 20=0 11=10 21=0", "TEXT 8=L1 10=0 20=0 40=5 1=" + Repeated("あ", 1024) +
                                                          " 50=0 41=1 51=0 7=Standard 72=0 11=0 21=0 73=1"},
                   "文字列が長すぎるため切り詰めて出力したレコード radius_dim_feature: 1件"},
        // A millionth is the least ratio DXF readers take.
        ValuesCase{"an ellipse flatter than a millionth",
                   {"ellipse_feature('1','1','1','1','0','0','10','1e-9','0')"},
                   {"ELLIPSE 8=L1 10=0 20=0 11=10 21=0 210=0 220=0 230=1 40=1E-06 41=0 42=6.28318530717959"},
                   {},
                   ""}),
    [](const ::testing::TestParamInfo<ValuesCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != 0; ++c) name += std::isalnum(*c) != 0 ? *c : '_';
      return name;
    });

// Names from the drawing in the tables of both files: a font's loses its control characters, a
// layer's and a figure's keep what a table name holds (a clash after the cut gets its suffix in place
// of the last characters). A sheet at the edge of the range is stated as the greatest value that
// reads back.
TEST(DrawingDxf, TablesHoldWhatTheirLinesHold) {
  const std::string layer(3000, 'L'), first(300, 'B'), second(256, 'B');
  const Converted converted = Convert({
      "drawing_sheet_feature(\\'S\\','9','1','1.7976931348623157e308','1e308')",
      "text_font_feature(\\'F\0O\x01N\\')"s,
      "text_string_feature('1','1','1',\\'a\\','0','0','5','2.5','0','0','0','1','1')",
      "sfig_org_feature(\\'" + first + "\\','3')",
      "sfig_org_feature(\\'" + second + "\\','3')",
      "sfig_locate_feature('1',\\'" + second + "\\','0','0','0','1','1')",
      "layer_feature(\\'" + layer + "\\','1')",
  });
  const std::string name(255, 'L');
  EXPECT_EQ(converted.dxf.layers.count(name), 1u);
  // A family of no known file is named by the family alone.
  EXPECT_EQ(converted.dxf.styles.at(1),
            "STYLE 2=kst32b#YOKO1 70=0 40=0 41=1 50=0 71=0 42=2.5 3= 4= 1001=ACAD 1000=F_O_N 1071=0");
  EXPECT_EQ(converted.dxf.blocks.count(std::string(255, 'B')), 1u);
  EXPECT_EQ(converted.dxf.model, std::vector<std::string>{"INSERT 8=" + name + " 2=" + std::string(253, 'B') +
                                                          "_2 10=0 20=0 41=1 42=1 43=1 50=0"});
  const std::string& layer_template = converted.template_bytes;
  EXPECT_NE(layer_template.find("\r\n" + name + "\r\n"), std::string::npos);
  EXPECT_EQ(layer_template.find(name + "L"), std::string::npos);
  EXPECT_NE(layer_template.find("\r\nF_O_N\r\n"), std::string::npos);
  const auto& pairs = converted.dxf.pairs;
  for (const char* limit : {"$EXTMAX", "$LIMMAX"}) {
    const auto at = std::find(pairs.begin(), pairs.end(), std::pair<int, std::string>(9, limit));
    ASSERT_LT(at + 2, pairs.end());
    EXPECT_EQ(at[1], (std::pair<int, std::string>(10, "1.79769313486231E+308")));
    EXPECT_EQ(at[2], (std::pair<int, std::string>(20, "1E+308")));
  }
}

// Thirty kinds that do not exist, one record each: twenty are named and the other ten are summed
// up in a last line, so a drawing full of odd names cannot make the message grow without end.
TEST(DrawingDxf, ANoteAboutMadeUpKindsStaysShort) {
  std::vector<std::string> records;
  records.reserve(31);
  for (int k = 0; k < 30; ++k) records.push_back("kind" + std::to_string(k) + "_feature('1')");
  records.push_back(kLayers[0]);
  const Converted converted = Convert(records);
  ASSERT_EQ(converted.messages.size(), 1u);
  const std::string& note = converted.messages[0];
  // The heading, 20 kinds and the summary make 22 lines, which have 21 line ends between them.
  EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 21);
  // kind19 is the twentieth kind, counted from kind0, and the summary follows it directly with 30
  // - 20 = 10 records.
  EXPECT_NE(note.find("kind19_feature: 1件\r\nその他の種類のレコード: 10件"), std::string::npos);
}

TEST(DrawingDxf, LayersInTheirDominantLookWithLineweightHiddenOnesOff) {
  const Converted converted = Convert({
      "user_defined_colour_feature('10','20','30')",
      "width_feature('0.3')",
      "line_feature('1','17','2','11','0','0','1','0')",
      "line_feature('2','2','1','5','0','0','1','0')",
      "layer_feature(\\'A\\','1')",
      "layer_feature(\\'B\\','0')",
      "layer_feature(\\'C\\','1')",
  });
  // 10, 20, 30 is black in the cube: DXF colour 7. The width 0.3 is nearest to 0.25 and 0.35 alike,
  // and to no lineweight more than to 30.
  EXPECT_EQ(converted.dxf.layers.at("0"), "70=0 62=7 6=実線 370=13");
  // Colour 17 is the first user colour and width 11 the first user width. The true colour is
  // 10*65536 + 20*256 + 30 = 660510, and the width 0.3 mm is written as 370=30, in hundredths of a
  // millimetre.
  EXPECT_EQ(converted.dxf.layers.at("A"), "70=0 62=7 6=破線 420=660510 370=30");
  // B is a hidden layer. In DXF a negative colour number turns a layer off, so its colour 1 is
  // written as -1 and the look is kept for whoever turns it on.
  EXPECT_EQ(converted.dxf.layers.at("B"), "70=0 62=-1 6=実線 370=50");
  // No element lies on C, so it has the default look, the same as layer 0 has here.
  EXPECT_EQ(converted.dxf.layers.at("C"), "70=0 62=7 6=実線 370=13");
  // Neither line states colour, line type or width, as their layers carry them. The line on the
  // hidden layer is written all the same.
  EXPECT_EQ(converted.dxf.model,
            (std::vector<std::string>{"LINE 8=A 10=0 20=0 11=1 21=0", "LINE 8=B 10=0 20=0 11=1 21=0"}));
}

TEST(DrawingDxf, ADrawingLayerNamedZeroIsTheFilesLayerZero) {
  const Converted converted =
      Convert({"line_feature('0','2','1','1','0','0','1','0')",
               "line_feature('1','2','1','1','0','0','1','0')", "layer_feature(\\'0\\','1')"});
  // The first line names layer code 0, which no layer has, and the second names the drawing's
  // layer called 0. Both end up on the same layer, and the table has no further name for either.
  EXPECT_EQ(converted.dxf.layers.size(), 1u);
  // The look comes from the drawing's lines, 62=1, and not from the default 62=7, so the lines
  // themselves need no colour of their own.
  EXPECT_EQ(converted.dxf.layers.at("0"), "70=0 62=1 6=実線 370=13");
  EXPECT_EQ(converted.dxf.model,
            (std::vector<std::string>{"LINE 8=0 10=0 20=0 11=1 21=0", "LINE 8=0 10=0 20=0 11=1 21=0"}));
}

TEST(DrawingDxf, TextStylesForEveryFontAndDirectionWritten) {
  // The dimension's text is no text of the weighing, yet its style is there.
  const Converted converted = Convert({
      "text_font_feature(\\'ＭＳ ゴシック\\')",
      "text_font_feature(\\'ＭＳ 明朝\\')",
      "text_string_feature('1','1','1',\\'a\\','0','0','5','2.5','0','0','0','1','1')",
      std::string(
          "radius_dim_feature('1','1','1','1','0','0','10','0','3','0','10','0','1','1','2',\\'R\\',") +
          "'5','1','3.5','1.75','0','0','0','1','2')",
      kLayers[0],
  });
  // Each names the file Windows keeps its font in, and the family in its extended data.
  EXPECT_EQ(converted.dxf.styles,
            (std::vector<std::string>{
                "STYLE 2=Standard 70=0 40=0 41=1 50=0 71=0 42=2.5 3=txt 4=",
                "STYLE 2=kst32b#YOKO1 70=0 40=0 41=1 50=0 71=0 42=2.5 3=msgothic.ttc 4= 1001=ACAD "
                "1000=ＭＳ ゴシック 1071=32768",
                "STYLE 2=kst32b#TATE2 70=0 40=0 41=1 50=0 71=0 42=2.5 3=msmincho.ttc 4= 1001=ACAD "
                "1000=ＭＳ 明朝 1071=32768"}));
}

TEST(DrawingDxf, FigureBlocksHaveNamesReadersAccept) {
  const Converted converted = Convert({
      kLine,
      "sfig_org_feature(\\'a/b\\','3')",
      kLine,
      "sfig_org_feature(\\'A/B\\','3')",
      // The first figure of a name is the one placed.
      "sfig_locate_feature('1',\\'A/B\\','0','0','0','1','1')",
      kLayers[0],
  });
  // The slash becomes an underscore. DXF names are the same whatever their case, so A_B would
  // clash with a_b and gets a number. The placement names A/B with capitals and must follow that
  // figure to its new name.
  EXPECT_EQ(converted.dxf.model,
            std::vector<std::string>{"INSERT 8=L1 2=A_B_2 10=0 20=0 41=1 42=1 43=1 50=0"});
  // Both figures keep a block of their own. Each holds a line, without which ReadDxf would have no
  // entry for it.
  EXPECT_EQ(converted.dxf.blocks.count("a_b"), 1u);
  EXPECT_EQ(converted.dxf.blocks.count("A_B_2"), 1u);
}

// Every object has a handle of its own below $HANDSEED, and every owner is an object of the file.
TEST(DrawingDxf, HandlesAreDistinctAndOwnersExist) {
  const Converted converted = Convert({
      kLine,
      "sfig_org_feature(\\'F\\','3')",
      "sfig_locate_feature('1',\\'F\\','0','0','0','1','1')",
      std::string("label_feature('1','1','1','1','2','(0,10)','(0,0)','7','1','1','1',\\'x\\',") +
          "'0','0','1','1','0','0','0','1','1')",
      LinearDimension("2.5"),
      kLayers[0],
  });
  const auto& pairs = converted.dxf.pairs;
  std::map<uint64_t, int> handles;
  uint64_t seed = 0;
  for (size_t i = 0; i + 1 < pairs.size(); ++i) {
    if (pairs[i].second == "$HANDSEED") {
      seed = std::stoull(pairs[++i].second, nullptr, 16);
    } else if (pairs[i].first == 5 || pairs[i].first == 105) {
      ++handles[std::stoull(pairs[i].second, nullptr, 16)];
    }
  }
  ASSERT_GT(handles.size(), 20u);
  for (const auto& [handle, count] : handles) {
    EXPECT_EQ(count, 1) << std::hex << handle;
    EXPECT_LT(handle, seed);
  }
  for (const auto& [code, value] : pairs) {
    if (code == 330 || (code >= 340 && code <= 344) || code == 350 || code == 390) {
      const uint64_t owner = std::stoull(value, nullptr, 16);
      EXPECT_TRUE(owner == 0 || handles.count(owner) == 1) << code << " " << value;
    }
  }
}

// `count` lines on the first layer, each one further along.
std::string DrawingOfLines(int count) {
  std::vector<std::string> records;
  records.reserve(static_cast<size_t>(count) + 1);
  // The end's x is k, so the records all differ: the first line ends at 0,1 and the two hundredth
  // at 199,1.
  for (int k = 0; k < count; ++k)
    records.push_back("line_feature('1','1','1','1','0','0','" + std::to_string(k) + "','1')");
  records.push_back(kLayers[0]);
  return testing::DrawingOfRecords(records);
}

// The work files of the DXF and the file itself are spent from an allowance of their own (as large as
// the ceiling), never from the conversion's ceiling: a ceiling that the conversion and the DXF each
// keep within, and both together would not, stops neither.
TEST(DrawingDxf, HasAnAllowanceOfItsOwn) {
  const std::string drawing = DrawingOfLines(150);
  testing::ConversionFixture fixture(drawing);
  fixture.options.drawing_dxf = true;
  // 40 000 bytes of work files in all.
  fixture.options.work_bytes_allowance =
      40000 - kWorkBytesPerDrawingByte * static_cast<int64_t>(drawing.size());
  EXPECT_TRUE(ConvertDrawing(fixture.options, fixture.messages).complete());
  EXPECT_TRUE(testing::FileExists(fixture.folder.File("Bdrawing.dxf")));
  EXPECT_GT(std::filesystem::file_size(fixture.folder.File("Bdrawing_drawing.dxf")), 15000u);
}

// The option adds a file and changes none of the others, nor the messages.
TEST(DrawingDxf, TheOtherOutputsStayAsTheyAre) {
  const std::string drawing = ReadFile(std::string(TAVLO_SOURCE_DIR) + "/examples/sample.sfc");
  // Index 0 holds the run without the option, index 1 the run with it.
  std::vector<std::string> outputs[2], shown[2];
  for (int on = 0; on <= 1; ++on) {
    testing::ConversionFixture fixture(drawing, 1);
    fixture.options.drawing_dxf = on == 1;
    ConvertDrawing(fixture.options, fixture.messages);
    for (const char* name : {"Bdrawing.dxf", "Bdrawing.csv", "Bdrawing.sfc"}) {
      outputs[on].push_back(ReadFile(fixture.folder.File(name)));
    }
    shown[on] = fixture.messages.shown;
    // Shows that the option took effect, without which the comparisons below would compare two
    // equal runs.
    EXPECT_EQ(testing::FileExists(fixture.folder.File("Bdrawing_drawing.dxf")), on == 1);
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  // The option may add a note about records left out, as
  // RecordsLeftOutAreCountedOncePerReasonAndKind shows. The sample gives no cause for one, so the
  // messages agree.
  EXPECT_EQ(shown[0], shown[1]);
  // Two empty lists would be equal as well, so there must be something to compare.
  EXPECT_FALSE(shown[0].empty());
}

// Signals arriving while the outputs are put together (a timer's, as a fuzzer or a window system
// sets one) interrupt the system's copy of the work files into the output: the copy goes on.
TEST(DrawingDxf, SignalsWhileTheWorkFilesAreCopiedChangeNothing) {
  const std::string drawing = DrawingOfLines(20000);
  // The reference run, made before the timer starts.
  testing::ConversionFixture quiet(drawing);
  quiet.options.drawing_dxf = true;
  ConvertDrawing(quiet.options, quiet.messages);
  const std::string expected = ReadFile(quiet.folder.File("Bdrawing_drawing.dxf"));

  struct sigaction action {};
  action.sa_handler = [](int) {};  // no SA_RESTART: an interrupted call returns EINTR
  // Keeps the disposition the process had, to be put back at the end.
  struct sigaction before {};
  // The handler has to be in place before the timer starts, as the default action of SIGALRM ends
  // the process.
  ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
  // Interval and first delay, each as seconds and microseconds: a signal every 50 microseconds, as
  // far as the system's timer can keep up.
  const itimerval often{{0, 50}, {0, 50}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);
  // Where a signal falls differs from run to run, so several runs give it more chances to hit the
  // copy. The checks inside are EXPECT and not ASSERT: an early return would leave the timer
  // running for the tests that follow.
  for (int run = 0; run < 5; ++run) {
    testing::ConversionFixture fixture(drawing);
    fixture.options.drawing_dxf = true;
    EXPECT_EQ(testing::FailureOf([&] { ConvertDrawing(fixture.options, fixture.messages); }), "");
    EXPECT_EQ(ReadFile(fixture.folder.File("Bdrawing_drawing.dxf")), expected);
  }
  const itimerval off{};
  // The timer stops before the old handler returns. In the other order a late signal could meet
  // the default action and end the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
}

}  // namespace
}  // namespace tavlo
