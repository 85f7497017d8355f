// The reference tables (names, widths, the colour cube, the code maps) and the definition tables a
// drawing fills in pass 1: sheet, user colours, linetypes and widths, fonts, layers, figure lists,
// layer defaults, and the drawings that declare more than the tables hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "reader/conversion.h"
#include "reader/definition_tables.h"
#include "reader/messages.h"
#include "reader/reference_tables.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using testing::Utf8;

// One drawing's tables as pass 1 leaves them, fed one record text at a time.
struct Reading {
  Reading() { SetUpReferenceTables(conv.tables); }
  void Feed(std::string_view utf8_text) {
    conv.reader.TokeniseText(FromUtf8(utf8_text));
    HandleDefinitionRecord(conv);
  }
  // The message of the failure the record ends the conversion with; empty when it is accepted.
  std::string FailureOf(std::string_view utf8_text) {
    return testing::FailureOf([&] { Feed(utf8_text); });
  }

  testing::RecordingMessageBox box;
  Conversion conv{ConversionOptions{}, box};
  ReferenceTables& tables = conv.tables;
  DefinitionTables& defs = conv.defs;
};

// ---- Reference tables (their names and patterns are pinned by the golden files) ----

TEST(ReferenceTables, WidthsAndCodeMaps) {
  Reading r;
  const int64_t widths[17] = {0, 1300, 1800, 2500, 3500, 5000, 7000, 10000, 14000, 20000};
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(r.tables.WidthValues[i].ten_thousandths, widths[i]) << i;

  // Identity on 1..16 (linetype 16 and width 10 included although never assigned), 0 elsewhere.
  for (int i = 0; i <= 256; ++i) EXPECT_EQ(r.tables.ColourToStandard[i], i <= 16 ? i : 0) << i;
  for (int i = 0; i <= 32; ++i) EXPECT_EQ(r.tables.LinetypeToStandard[i], i <= 16 ? i : 0) << i;
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(r.tables.WidthToStandard[i], i) << i;
}

TEST(ReferenceTables, SetUpStartsAfresh) {
  Reading r;
  r.Feed(R"(user_defined_colour_feature('255','0','0'))");
  r.Feed(R"(user_defined_font_feature(\'u\','2','(3,1)'))");
  r.Feed(R"(width_feature('0.3'))");
  SetUpReferenceTables(r.tables);
  EXPECT_EQ(r.tables.ColourToStandard[17], 0);
  EXPECT_EQ(r.tables.LinetypeNames[17], u"");
  EXPECT_EQ(r.tables.LinetypeToStandard[17], 0);
  EXPECT_EQ(r.tables.WidthValues[11].ten_thousandths, 0);
  EXPECT_EQ(r.tables.WidthToStandard[11], 11);
}

TEST(ReferenceTables, ColourLevels) {
  const struct {
    double component;
    int level;
  } cases[] = {
      {0, 0},
      {31, 0},
      {31.99, 0},
      {32, 1},
      {95, 1},
      {96, 2},
      {159, 2},
      {160, 3},
      {223, 3},
      {224, 4},
      {255, 4},
      // Outside the cube: clamped to its nearest level.
      {-32, 0},
      {-33, 0},
      {-1e9, 0},
      {287, 4},
      {288, 4},
      {1e300, 4},
      {std::numeric_limits<double>::infinity(), 4},
      {-std::numeric_limits<double>::infinity(), 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ColourLevel(c.component), c.level) << c.component;
}

TEST(ReferenceTables, ColourCubeCellByCell) {
  const struct {
    int red, green;
    int blue[5];
  } rows[] = {
      {0, 0, {1, 1, 4, 4, 4}},     {0, 1, {1, 1, 4, 4, 4}},     {0, 2, {3, 3, 3, 4, 4}},
      {0, 3, {3, 3, 3, 7, 7}},     {0, 4, {3, 3, 3, 7, 7}},     {1, 0, {1, 1, 14, 4, 4}},
      {1, 1, {1, 16, 14, 4, 4}},   {1, 2, {3, 3, 3, 13, 13}},   {1, 3, {4, 4, 12, 4, 13}},
      {1, 4, {4, 12, 12, 13, 13}}, {2, 0, {10, 10, 9, 14, 14}}, {2, 1, {10, 10, 14, 14, 14}},
      {2, 2, {5, 14, 16, 13, 13}}, {2, 3, {3, 3, 12, 13, 13}},  {2, 4, {12, 12, 12, 7, 7}},
      {3, 0, {2, 9, 9, 6, 6}},     {3, 1, {11, 11, 6, 14, 14}}, {3, 2, {10, 10, 10, 14, 14}},
      {3, 3, {5, 5, 14, 15, 8}},   {3, 4, {5, 5, 12, 8, 8}},    {4, 0, {2, 2, 9, 6, 6}},
      {4, 1, {2, 2, 9, 6, 6}},     {4, 2, {11, 11, 10, 6, 6}},  {4, 3, {5, 5, 5, 8, 8}},
      {4, 4, {5, 5, 5, 8, 8}},
  };
  // A component inside each level's band.
  const double component[5] = {0, 64, 128, 192, 255};
  Reading r;
  ASSERT_EQ(std::size(rows), 25u);
  for (const auto& row : rows) {
    for (int b = 0; b < 5; ++b) {
      EXPECT_EQ(CubeColour(r.tables, component[row.red], component[row.green], component[b]), row.blue[b])
          << row.red << "," << row.green << "," << b;
    }
  }
}

TEST(ReferenceTables, CubeColourOfRgb) {
  const struct {
    double red, green, blue;
    int standard;
  } cases[] = {
      {0, 0, 0, 1},
      {255, 255, 255, 8},
      {255, 0, 0, 2},
      {128, 128, 128, 16},
      {192, 192, 192, 15},
      {64, 255, 0, 4},
      {255, 128, 0, 11},
      {96, 255, 255, 7},
      // Out-of-range components take the nearest level.
      {300, -40, 1000, 6},
  };
  Reading r;
  for (const auto& c : cases) {
    EXPECT_EQ(CubeColour(r.tables, c.red, c.green, c.blue), c.standard)
        << c.red << "," << c.green << "," << c.blue;
  }
}

// ---- Definition tables ----

TEST(DefinitionTables, SheetSize) {
  const struct {
    std::vector<const char*> records;
    double width, height;
  } cases[] = {
      {{R"(drawing_sheet_feature(\'A2\','2','0','0','0'))"}, 420, 594},
      {{R"(drawing_sheet_feature(\'A2\','2','1','0','0'))"}, 594, 420},
      {{R"(drawing_sheet_feature(\'A0\','0','1','0','0'))"}, 1189, 841},
      {{R"(drawing_sheet_feature(\'A4\','4','1','0','0'))"}, 297, 210},
      // An explicit size wins over every paper code and is never turned.
      {{R"(drawing_sheet_feature(\'F\','2','0','500','300'))"}, 500, 300},
      {{R"(drawing_sheet_feature(\'F\','9','1','500','300'))"}, 500, 300},
      // An unknown code keeps what was there, turned when the orientation is 0.
      {{R"(drawing_sheet_feature(\'X\','9','0','0','0'))"}, 0, 0},
      {{R"(drawing_sheet_feature(\'A3\','3','1','0','0'))",
        R"(drawing_sheet_feature(\'X\','9','1','0','0'))"},
       420,
       297},
      {{R"(drawing_sheet_feature(\'A3\','3','1','0','0'))",
        R"(drawing_sheet_feature(\'X\','9','0','0','0'))"},
       297,
       420},
      // The last sheet record decides.
      {{R"(drawing_sheet_feature(\'F\','2','0','500','300'))",
        R"(drawing_sheet_feature(\'A1\','1','1','0','0'))"},
       841,
       594},
  };
  for (const auto& c : cases) {
    Reading r;
    for (const char* record : c.records) r.Feed(record);
    EXPECT_EQ(r.defs.SheetWidth, c.width) << c.records.back();
    EXPECT_EQ(r.defs.SheetHeight, c.height) << c.records.back();
  }
}

TEST(DefinitionTables, UserColours) {
  const struct {
    const char* record;
    const char* text;
    int standard;
  } cases[] = {
      {"user_defined_colour_feature('255','128','0')", "RGB:255;128;0", 11},
      {"user_defined_colour_feature('0','0','0')", "RGB:0;0;0", 1},
      {"user_defined_colour_feature('192','192','192')", "RGB:192;192;192", 15},
      // Whole numbers, halves away from zero.
      {"user_defined_colour_feature('2.5','127.5','31.4')", "RGB:3;128;31", 3},
  };
  Reading r;
  int code = 16;
  for (const auto& c : cases) {
    r.Feed(c.record);
    ++code;
    EXPECT_EQ(r.defs.UserColourCount, code - 16);
    EXPECT_EQ(Utf8(r.defs.UserColourTexts[code - 16]), c.text);
    EXPECT_EQ(r.tables.ColourToStandard[code], c.standard) << c.record;
  }
  EXPECT_EQ(r.tables.ColourToStandard[code + 1], 0);
  // Standard colours by name change nothing.
  r.Feed(R"(pre_defined_colour_feature(\'red\'))");
  EXPECT_EQ(r.defs.UserColourCount, 4);
}

TEST(DefinitionTables, UserLinetypeNearestStandard) {
  const struct {
    const char* record;
    int standard;
  } cases[] = {
      // Total 4; of the two-element linetypes 2 (7.5), 3 (12) and 7 (1.75) the nearest is 7.
      {R"(user_defined_font_feature(\'u2\','2','(3,1)'))", 7},
      {R"(user_defined_font_feature(\'u2\','2','(8,4)'))", 3},
      // No standard linetype has three elements.
      {R"(user_defined_font_feature(\'u3\','3','(1,1,1)'))", 0},
      // No elements: continuous, length 0.
      {R"(user_defined_font_feature(\'u0\','0','()'))", 1},
      // 12.25 lies 3 from both 4 (15.25) and 10 (9.25): the lower code wins.
      {R"(user_defined_font_feature(\'u4\','4','(6,1,4.25,1)'))", 4},
      {R"(user_defined_font_feature(\'u8\','8','(6,1,1,1,1,1,1,6.5)'))", 13},
      // More values than the record has number slots: they all count.
      {R"(user_defined_font_feature(\'u10\','10','(8,1,1,1,1,1,1,1,1,4.25)'))", 15},
      // The count matches in single precision.
      {R"(user_defined_font_feature(\'u2\','2.00000001','(3,1)'))", 7},
      {R"(user_defined_font_feature(\'u11\','11','(1,1,1,1,1,1,1,1,1,1,1)'))", 0},
  };
  for (const auto& c : cases) {
    Reading r;
    r.Feed(c.record);
    EXPECT_EQ(r.defs.UserLinetypeCount, 1);
    EXPECT_EQ(r.tables.LinetypeToStandard[17], c.standard) << c.record;
  }
}

TEST(DefinitionTables, UserLinetypeNamesCodesAndPatternSlots) {
  Reading r;
  r.Feed(R"(user_defined_font_feature(\'ユーザー破線\','2','(3,1)'))");
  EXPECT_EQ(r.conv.record().Number(1), 2);
  EXPECT_EQ(r.conv.record().Number(2), 3);
  EXPECT_EQ(r.conv.record().Number(3), 1);
  r.Feed(R"(user_defined_font_feature(\'dash2\','2','(5,7)'))");
  EXPECT_EQ(r.defs.UserLinetypeCount, 2);
  EXPECT_EQ(Utf8(r.tables.LinetypeNames[17]), "ユーザー破線");
  EXPECT_EQ(Utf8(r.tables.LinetypeNames[18]), "dash2");
  EXPECT_EQ(r.tables.LinetypeToStandard[17], 7);
  EXPECT_EQ(r.tables.LinetypeToStandard[18], 3);
  EXPECT_EQ(r.tables.LinetypeNames[16], u"");
  EXPECT_EQ(r.tables.LinetypeToStandard[16], 16);
  EXPECT_EQ(r.tables.LinetypeToStandard[19], 0);
}

// The pattern values are read from the second "(" on: each value ends at the next comma anywhere in the
// rest of the text, and only when no comma is left, at the next ")".
TEST(DefinitionTables, PatternValuesFollowCommasPastTheList) {
  const struct {
    const char* record;
    std::vector<double> slots;  // number slots 2, 3, ...
  } cases[] = {
      {R"(user_defined_font_feature(\'u\','2','(3,1)'))", {3, 1}},
      // A comma after the list's ")" still ends a value: "3)x" reads 3, then "5'" reads 5.
      {R"(user_defined_font_feature(\'u\','2','(3)x,5'))", {3, 5}},
      // A "(" in the name starts the list inside it; "'2'" and "'(3" read 0.
      {R"(user_defined_font_feature(\'a(7\','2','(3,1)'))", {7, 0, 0, 1}},
      // Neither a comma nor a ")" after the second "(": no value is read, the slots keep 8 and 9.
      {R"(user_defined_font_feature(\'u\','2','8','9')(3)", {8, 9}},
  };
  for (const auto& c : cases) {
    Reading r;
    r.Feed(c.record);
    for (size_t i = 0; i < c.slots.size(); ++i)
      EXPECT_EQ(r.conv.record().Number(i + 2), c.slots[i]) << c.record;
  }
}

TEST(DefinitionTables, ShortPatternListReadsEarlierSlots) {
  Reading r;
  // Slot 3 holds 9 from this line when the linetype below gives only one value for two elements.
  r.Feed("line_feature('1','2','9','4','0','0','10','0')");
  r.Feed(R"(user_defined_font_feature(\'short\','2','(3)'))");
  // 3 + 9 = 12: linetype 3 exactly.
  EXPECT_EQ(r.tables.LinetypeToStandard[17], 3);
}

TEST(DefinitionTables, Widths) {
  const struct {
    const char* width;
    int64_t value;
    int standard;
  } cases[] = {
      // 0.25 and 0.35 are equally near: the thinner wins.
      {"0.3", 3000, 3},
      {"0.1", 1000, 1},
      {"3", 30000, 9},
      {"0.6", 6000, 5},
      {"1.2", 12000, 7},
      // Not a standard width as a double, though equal to one in fixed point.
      {"0.25000001", 2500, 3},
      {"0.00004", 0, 1},
      {"-1", -10000, 1},
  };
  for (const auto& c : cases) {
    Reading r;
    r.Feed(std::string("width_feature('") + c.width + "')");
    SCOPED_TRACE(c.width);
    EXPECT_EQ(r.defs.UserWidthCount, 1);
    EXPECT_EQ(r.tables.WidthValues[11].ten_thousandths, c.value);
    EXPECT_EQ(r.tables.WidthToStandard[11], c.standard);
    EXPECT_EQ(r.tables.WidthToStandard[12], 12);
  }
}

TEST(DefinitionTables, StandardWidthGetsNoCode) {
  Reading r;
  for (const char* width : {"0.13", "0.18", "0.25", "0.35", "0.5", "0.7", "1", "1.4", "2"}) {
    r.Feed(std::string("width_feature('") + width + "')");
  }
  EXPECT_EQ(r.defs.UserWidthCount, 0);
  r.Feed("width_feature('0.25')");
  r.Feed("width_feature('0.3')");
  EXPECT_EQ(r.defs.UserWidthCount, 1);
  EXPECT_EQ(r.tables.WidthValues[11].ten_thousandths, 3000);
  EXPECT_EQ(r.tables.WidthToStandard[11], 3);
  EXPECT_EQ(r.tables.WidthValues[10].ten_thousandths, 0);
  EXPECT_EQ(r.tables.WidthToStandard[10], 10);
}

TEST(DefinitionTables, FontsAndLayers) {
  Reading r;
  r.Feed(R"(text_font_feature(\'ＭＳ ゴシック\'))");
  r.Feed(R"(text_font_feature(\'ＭＳ 明朝\'))");
  r.Feed(R"(layer_feature(\'1-基準線\','1'))");
  r.Feed(R"(layer_feature(\'外形線\','1'))");
  EXPECT_EQ(r.defs.TextFontCount, 2);
  EXPECT_EQ(Utf8(r.defs.TextFontNames[1]), "ＭＳ ゴシック");
  EXPECT_EQ(Utf8(r.defs.TextFontNames[2]), "ＭＳ 明朝");
  EXPECT_EQ(r.defs.LayerCount, 2);
  // The name as the drawing writes it, number prefix included.
  EXPECT_EQ(Utf8(r.defs.LayerNames[1]), "1-基準線");
  EXPECT_EQ(Utf8(r.defs.LayerNames[2]), "外形線");
}

TEST(DefinitionTables, FigureListsAndPartialDrawings) {
  const std::string before = R"(sfig_locate_feature('1',\'P\','0','0','0','4','4'))";
  const std::string org_a = R"(sfig_org_feature(\'A\','1'))";
  const std::string locate_1 = R"(sfig_locate_feature('1',\'A\','0','0','0','2','2'))";
  const std::string locate_2 = R"(sfig_locate_feature('1',\'A\','5','5','0','3','3'))";
  const std::string org_g = R"(sfig_org_feature(\'G\','3'))";
  const std::string locate_3 = R"(sfig_locate_feature('1',\'G\','0','0','0','5','5'))";
  const std::string org_b = R"(sfig_org_feature(\'B\','2'))";
  Reading r;
  for (const std::string& record : {before, org_a, locate_1, locate_2, org_g, locate_3, org_b})
    r.Feed(record);

  EXPECT_EQ(r.defs.FigureCount, 3);
  EXPECT_EQ(r.defs.PartialFigureCount, 2);
  // Each entry opens with its figure's name; placements read later are appended behind it.
  EXPECT_TRUE(r.defs.FigureList[1].starts_with(u"A,"));
  EXPECT_TRUE(r.defs.FigureList[2].starts_with(u"G,"));
  EXPECT_TRUE(r.defs.FigureList[3].starts_with(u"B,"));
  // The last placement before the next partial drawing replaces the stored sfig_org text; a group
  // figure (kind 3) does not start a new entry.
  EXPECT_EQ(Utf8(r.defs.PartialFigureList[0]), before);
  EXPECT_EQ(Utf8(r.defs.PartialFigureList[1]), locate_3);
  EXPECT_EQ(Utf8(r.defs.PartialFigureList[2]), org_b);
}

TEST(DefinitionTables, KindRanks) {
  const struct {
    std::u16string_view name;
    int rank;
  } cases[] = {
      {u"line", 37},
      {u"polyline", 33},
      {u"circle", 26},
      {u"ellipse", 14},
      {u"arc", 10},
      {u"ellipse_arc", 2},
      {u"text_string", 0},
      {u"spline", 0},
      {u"layer", 0},
      {u"", 0},
      // A plain search for the characters: a part of a name is found too.
      {u"ine", 38},
      {u"ellipse arc", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(KindRank(c.name), c.rank) << Utf8(c.name);
}

TEST(DefinitionTables, LayerDefaults) {
  Reading r;
  for (const char* record : {
           // Layer 1: a circle, then two lines: the first line decides.
           "circle_feature('1','3','1','2','0','0','5')",
           "line_feature('1','5','2','3','0','0','10','0')",
           "line_feature('1','6','4','4','0','0','10','0')",
           // Layer 2: an arc, then an ellipse, which ranks higher.
           "arc_feature('2','7','3','5','0','0','5','0','90')",
           "ellipse_feature('2','8','5','6','0','0','5','3','0')",
           "ellipse_arc_feature('2','9','6','7','0','0','5','3','0','0','90')",
           // Layer 3: texts only; layer 4 through a layer code that rounds halves to even.
           R"(text_string_feature('3','2','1','0','0','0','5','5','0','0','1','1',\'abc\'))",
           "polyline_feature('4.5','10','11','12','2','(0,1)','(0,1)')",
           // Layer codes outside 0..256 leave everything as it is; 256 and 0 are layers.
           "line_feature('300','1','1','1','0','0','1','1')",
           "line_feature('-1','1','1','1','0','0','1','1')",
           "line_feature('256','13','14','15','0','0','1','1')",
           "circle_feature('0','2','2','2','0','0','1')",
       }) {
    r.Feed(record);
  }
  const struct {
    int layer, rank, colour, linetype, width;
  } expected[] = {
      {0, 26, 2, 2, 2},    {1, 37, 5, 2, 3}, {2, 14, 8, 5, 6},      {3, 0, 0, 0, 0},
      {4, 33, 10, 11, 12}, {5, 0, 0, 0, 0},  {256, 37, 13, 14, 15},
  };
  for (const auto& e : expected) {
    const DefinitionTables::LayerDefault& d = r.defs.LayerDefaults[e.layer];
    EXPECT_EQ(d.rank, e.rank) << e.layer;
    EXPECT_EQ(d.colour, e.colour) << e.layer;
    EXPECT_EQ(d.linetype, e.linetype) << e.layer;
    EXPECT_EQ(d.width, e.width) << e.layer;
  }
}

TEST(DefinitionTables, ResumePointKinds) {
  for (std::u16string_view name : {u"pre_defined_colour", u"user_defined_colour", u"pre_defined_font",
                                   u"user_defined_font", u"width", u"text_font"}) {
    EXPECT_TRUE(MovesResumePoint(name)) << Utf8(name);
  }
  for (std::u16string_view name :
       {u"drawing_sheet", u"layer", u"sfig_org", u"sfig_locate", u"line", u"", u"widths"}) {
    EXPECT_FALSE(MovesResumePoint(name)) << Utf8(name);
  }
}

// A drawing may declare as many entries as the tables hold; one more ends the conversion with a
// message that says what overflowed, and nothing is written outside a table.
TEST(DefinitionTables, Overflows) {
  const struct {
    int limit;
    std::function<std::string(int)> record;
    std::string_view message;
  } cases[] = {
      {240, [](int) { return std::string("user_defined_colour_feature('1','2','3')"); },
       messages::kTooManyUserColours},
      {16, [](int) { return std::string(R"(user_defined_font_feature(\'u\','2','(1,1)'))"); },
       messages::kTooManyUserLinetypes},
      {6, [](int i) { return "width_feature('" + std::to_string(3 + i) + "')"; },
       messages::kTooManyUserWidths},
      {1024, [](int) { return std::string(R"(text_font_feature(\'f\'))"); }, messages::kTooManyTextFonts},
      {256, [](int) { return std::string(R"(layer_feature(\'l\','1'))"); }, messages::kTooManyLayers},
      {5000, [](int) { return std::string(R"(sfig_org_feature(\'g\','3'))"); }, messages::kTooManyFigures},
      {100, [](int) { return std::string(R"(sfig_org_feature(\'p\','1'))"); },
       messages::kTooManyPartialFigures},
  };
  for (const auto& c : cases) {
    Reading r;
    SCOPED_TRACE(c.record(0));
    for (int i = 0; i < c.limit; ++i) ASSERT_EQ(r.FailureOf(c.record(i)), "") << i;
    EXPECT_EQ(r.FailureOf(c.record(c.limit)), c.message);
  }
}

TEST(DefinitionTables, OverflowEdges) {
  Reading widths;
  for (int i = 0; i < 6; ++i) widths.Feed("width_feature('" + std::to_string(3 + i) + "')");
  // A standard width needs no code, so the full table still takes it.
  EXPECT_EQ(widths.FailureOf("width_feature('0.5')"), "");
  EXPECT_EQ(widths.tables.WidthToStandard[16], 9);

  // A group figure after 100 partial drawings still fits; one more partial drawing does not.
  Reading figures;
  for (int i = 0; i < 100; ++i) figures.Feed(R"(sfig_org_feature(\'p\','2'))");
  EXPECT_EQ(figures.FailureOf(R"(sfig_org_feature(\'g\','4'))"), "");
  EXPECT_EQ(figures.FailureOf(R"(sfig_org_feature(\'p\','0'))"), messages::kTooManyPartialFigures);
  EXPECT_EQ(figures.defs.FigureCount, 101);
  EXPECT_EQ(figures.defs.PartialFigureCount, 100);
}

}  // namespace
}  // namespace tavlo
