// Composite figures: coordinates and record texts written back, figure scales, the raw and converted
// figure files, nested placements, placements weighed in a usage cycle, and every failure path.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/composite_figures.h"
#include "analysis/usage_weights.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/print_writer.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Drawing;
using testing::DrawingHeader;
using testing::FailureOf;
using testing::ReadFile;
using testing::Utf8;

// One line of a figure file: its flag and its record text (UTF-8 in the tests).
using Line = std::pair<int, std::string>;

struct UsageRecord {
  int kind, layer, linetype, colour, width;
  double x1, y1, x2, y2;
};

class FiguresTest : public ::testing::Test {
 protected:
  // The figure list grows as pass 1 reads figures; these tests fill its first entries by hand.
  FiguresTest() : conv(fx.options, fx.messages) { conv.defs.FigureList.resize(8); }

  void WriteFigure(int k, const std::vector<Line>& lines) {
    PrintWriter out(FigureFile(conv, k));
    for (const auto& [flag, text] : lines) {
      out.PrintItems({Int(static_cast<int16_t>(flag), Sep::kComma), Text(FromUtf8(text), Sep::kEndOfLine)});
    }
    out.Commit();
  }

  std::vector<Line> ReadFigure(int k) {
    std::vector<Line> lines;
    TextReader in(FigureFile(conv, k));
    while (!in.AtEnd()) {
      int flag = static_cast<int>(in.ReadNumber());
      lines.emplace_back(flag, Utf8(in.ReadLine()));
    }
    return lines;
  }

  // Group figures named in order, with their largest scales; the drawing's own slot is 1.
  void SetFigures(const std::vector<std::pair<std::string, double>>& figures) {
    conv.defs.FigureCount = static_cast<int16_t>(figures.size());
    conv.defs.GroupFigureCount = static_cast<int16_t>(figures.size());
    conv.figures.FigureNames.assign(1, SjisText());
    conv.figures.FigureScales.assign(1, 0.0);
    for (const auto& [name, scale] : figures) {
      conv.figures.FigureNames.push_back(FromUtf8(name));
      conv.figures.FigureScales.push_back(scale);
    }
    conv.figures.FigureScales.push_back(1);
  }

  // A placement of the drawing through pass 4, and the usage records it left in ALL.SAN.
  std::vector<UsageRecord> PlaceInCycle(const std::string& placement) {
    files.StartCycle();
    conv.reader.TokeniseText(FromUtf8(placement));
    ExpandPlacement(conv);
    files.Close();
    std::vector<UsageRecord> records;
    TextReader in(conv.WorkPath("ALL.SAN"));
    while (!in.AtEnd()) {
      UsageRecord r{};
      for (int* field : {&r.kind, &r.layer, &r.linetype, &r.colour, &r.width}) {
        *field = static_cast<int>(in.ReadNumber());
      }
      for (double* field : {&r.x1, &r.y1, &r.x2, &r.y2}) *field = in.ReadNumber();
      records.push_back(r);
    }
    return records;
  }

  void SetAttributes(int layer, int colour, int linetype, int width) {
    conv.CurrentElement.layer = static_cast<int16_t>(layer);
    conv.CurrentElement.colour = static_cast<int16_t>(colour);
    conv.CurrentElement.linetype = static_cast<int16_t>(linetype);
    conv.CurrentElement.width = static_cast<int16_t>(width);
  }

  void Points(const std::vector<std::pair<double, double>>& points) {
    Element& e = conv.CurrentElement;
    e.PointCount = static_cast<int32_t>(points.size());
    e.ReservePoints(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      e.PointX[i + 1] = points[i].first;
      e.PointY[i + 1] = points[i].second;
    }
  }

  ConversionFixture fx;
  Conversion conv;
  UsageFiles files{conv, UsageRecordFile::Form::kText};
};

// ---- Writing coordinates and records back ----

struct CoordinateCase {
  double value;
  const char* text;
};

class CoordinateTextTest : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(CoordinateTextTest, RendersAsFigureFilesWriteIt) {
  EXPECT_EQ(Utf8(CoordinateText(GetParam().value)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, CoordinateTextTest,
                         ::testing::Values(CoordinateCase{12.5, "12.5"}, CoordinateCase{-0.25, "-0.25"},
                                           CoordinateCase{100, "100.000000"}, CoordinateCase{0, "0.000000"},
                                           CoordinateCase{-7, "-7.000000"},
                                           CoordinateCase{0.00001, "0.00001"},
                                           CoordinateCase{-0.00001, "-0.00001"},
                                           CoordinateCase{0.000015, "0.000015"},
                                           // Cut to fifteen characters, the minus sign counting among them.
                                           CoordinateCase{1234.56789012345, "1234.5678901234"},
                                           CoordinateCase{-1234.56789012345, "-1234.567890123"}));

TEST_F(FiguresTest, RenderFeatureWritesEachForm) {
  SetAttributes(2, 5, 1, 3);
  Points({{0, 5.5}, {10, -0.25}});
  EXPECT_EQ(Utf8(RenderFeature(conv, RenderForm::kLine)),
            "line_feature('2','5','1','3','0.000000','5.5','10.000000','-0.25')");
  Points({{0, 0}, {10, 0}, {0, 5}});
  EXPECT_EQ(
      Utf8(RenderFeature(conv, RenderForm::kPolyline)),
      "polyline_feature('2','5','1','3','3','(0.000000,10.000000,0.000000)','(0.000000,0.000000,5.000000)')");
  // A circle is its centre and the radius held in point 2.
  Points({{1, 2}, {7, 7}});
  EXPECT_EQ(Utf8(RenderFeature(conv, RenderForm::kCircle)),
            "circle_feature('2','5','1','3','1.000000','2.000000','7.000000')");
  // A record text written back reads back as the same element.
  Points({{0, 0}, {10, 0}, {0, 5}});
  conv.reader.TokeniseText(RenderFeature(conv, RenderForm::kPolyline));
  EXPECT_EQ(conv.record().NumberCount(), 11);
  EXPECT_EQ(conv.record().Number(7), 10);
  EXPECT_EQ(conv.record().Number(11), 5);
}

struct DefaultCase {
  const char* label;
  int layer, colour, width;  // the element's own codes (linetype follows colour)
  DefinitionTables::LayerDefault layer_defaults, layer1_defaults, layer0_defaults;
  const char* head;
};

TEST_F(FiguresTest, RenderFeatureTakesMissingAttributesFromLayerDefaults) {
  const DefaultCase cases[] = {
      {"own codes win", 3, 6, 2, {1, 4, 4, 4}, {1, 7, 7, 7}, {}, "'3','6','6','2',"},
      {"from the element's layer", 3, 0, 0, {1, 4, 8, 5}, {1, 7, 7, 7}, {}, "'3','4','8','5',"},
      {"from layer 1", 3, 0, -1, {}, {1, 7, 9, 6}, {}, "'3','7','9','6',"},
      {"neither has one", 3, 0, 0, {}, {}, {}, "'3','1','1','1',"},
      // Layer 0 is written as layer 1, but its defaults come from row 0.
      {"layer 0 reads row 0", 0, 0, 0, {}, {1, 7, 7, 7}, {1, 2, 3, 4}, "'1','2','3','4',"},
      {"a layer outside the table", 999, 0, 0, {}, {1, 7, 7, 7}, {}, "'999','7','7','7',"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.label);
    conv.defs.LayerDefaults = {};
    conv.defs.LayerDefaults[0] = c.layer0_defaults;
    conv.defs.LayerDefaults[1] = c.layer1_defaults;
    conv.defs.LayerDefaults[3] = c.layer_defaults;
    SetAttributes(c.layer, c.colour, c.colour, c.width);
    Points({{0, 0}, {1, 1}});
    EXPECT_EQ(Utf8(RenderFeature(conv, RenderForm::kLine)),
              std::string("line_feature(") + c.head + "'0.000000','0.000000','1.000000','1.000000')");
  }
}

TEST_F(FiguresTest, FigureFilesAreNamedByNumberWithItsLeadingBlank) {
  EXPECT_EQ(FigureFile(conv, 2), fx.options.MemoFolder + "PFG/ 2");
  EXPECT_EQ(FigureFile(conv, 13), fx.options.MemoFolder + "PFG/ 13");
}

// ---- Figure scales ----

TEST_F(FiguresTest, PlacementReferencesGoToTheEntryOfTheFiguresReadSoFar) {
  conv.defs.FigureList[0] = u"";
  conv.defs.FigureList[1] = u"FRAME,";
  conv.defs.FigureCount = 1;
  conv.CurrentElement.placement_name = u"BOLT";
  conv.CurrentElement.largest_scale = 2;
  AddPlacementReference(conv);
  conv.CurrentElement.placement_name = FromUtf8("ナット");
  conv.CurrentElement.largest_scale = 0.5;
  AddPlacementReference(conv);
  EXPECT_EQ(Utf8(conv.defs.FigureList[1]), "FRAME,BOLT, 2,ナット, .5,");
  EXPECT_EQ(conv.defs.FigureList[0], u"");
}

TEST_F(FiguresTest, AFigurePlacedAgainKeepsOneReferenceAtItsLargestScale) {
  conv.defs.FigureList[1] = u"FRAME,";
  conv.defs.FigureCount = 1;
  const std::pair<const char16_t*, double> placements[] = {{u"BOLT", 2},   {u"NUT", 1}, {u"BOLT", 12.5},
                                                           {u"BOLT", 0.5}, {u"NUT", 1}, {u"NUT", 3}};
  for (const auto& [name, scale] : placements) {
    conv.CurrentElement.placement_name = name;
    conv.CurrentElement.largest_scale = scale;
    AddPlacementReference(conv);
  }
  EXPECT_EQ(Utf8(conv.defs.FigureList[1]), "FRAME,BOLT, 12.5,NUT, 3,");
  // The next figure's entry starts a list of its own.
  conv.defs.FigureList[2] = u"GATE,";
  conv.defs.FigureCount = 2;
  conv.CurrentElement.placement_name = u"BOLT";
  conv.CurrentElement.largest_scale = 1;
  AddPlacementReference(conv);
  EXPECT_EQ(Utf8(conv.defs.FigureList[2]), "GATE,BOLT, 1,");
}

TEST_F(FiguresTest, NestedScalesMultiplyAndUnplacedFiguresKeep0) {
  // Entry k holds what figure k + 1 places, the last entry what the drawing places.
  conv.defs.FigureCount = 4;
  conv.defs.FigureList[1] = u"B,";        // inside C: nothing
  conv.defs.FigureList[2] = u"C,B, 50,";  // inside A, which is drawn nowhere
  conv.defs.FigureList[3] = u"A,B, 3,";   // inside D: B at 3
  conv.defs.FigureList[4] = u"D,D, 2,";   // the drawing: D at 2
  ComputeFigureScales(conv);
  EXPECT_EQ(conv.figures.FigureNames, (std::vector<SjisText>{u"", u"B", u"C", u"A", u"D"}));
  EXPECT_EQ(conv.figures.FigureScales, (std::vector<double>{0, 6, 0, 0, 2, 1}));
}

TEST_F(FiguresTest, FigurePlacedTwiceKeepsTheGreaterScale) {
  conv.defs.FigureCount = 2;
  conv.defs.FigureList[1] = u"A,";
  conv.defs.FigureList[2] = u"B,A, 2,A, .5,A, 1E-05,";
  ComputeFigureScales(conv);
  EXPECT_EQ(conv.figures.FigureScales[1], 2);
  EXPECT_EQ(conv.figures.FigureScales[2], 0);
}

TEST_F(FiguresTest, UnknownFigureInTheScalesEndsTheRunOnlyWhereItIsDrawn) {
  // Placements inside a figure drawn nowhere are never looked at.
  conv.defs.FigureCount = 2;
  conv.defs.FigureList[1] = u"A,NOWHERE, 1,";
  conv.defs.FigureList[2] = u"B,";
  EXPECT_EQ(FailureOf([&] { ComputeFigureScales(conv); }), "");

  conv.defs.FigureList[1] = u"A,";
  conv.defs.FigureList[2] = u"B,A, 1,NOWHERE, 1,";
  EXPECT_EQ(FailureOf([&] { ComputeFigureScales(conv); }), messages::kCannotContinue);
}

// ---- Nested placements ----

TEST_F(FiguresTest, WorkedExampleBInAInTheDrawing) {
  SetFigures({{"B", 2}, {"A", 2}});
  WriteFigure(1,
              {{3, "line_feature('2','5','1','3','0','0','10','0')"}, {1, "sfig_org_feature(\\'B\\','3')"}});
  WriteFigure(2, {{3, "sfig_locate_feature('1',\\'B\\','5','5','90','1','1')"},
                  {1, "sfig_org_feature(\\'A\\','3')"}});
  ExpandNestedPlacements(conv);
  EXPECT_EQ(
      ReadFigure(2),
      (std::vector<Line>{{2, "line_feature('2','5','1','3','5.000000','5.000000','5.000000','15.000000')"}}));
  // The figure that held no placement is left as it was.
  EXPECT_EQ(ReadFigure(1).size(), 2u);
  // The line starts at character 15, behind the flag's print zone.
  EXPECT_EQ(ReadFile(FigureFile(conv, 2)).substr(0, 15), " 2" + std::string(12, ' ') + "l");

  std::vector<UsageRecord> usage = PlaceInCycle("sfig_locate_feature('7',\\'A\\','100','0','0','2','2')");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_EQ(usage[0].kind, 1);
  EXPECT_EQ(usage[0].layer, 2);  // the element's own layer, not the placement's
  EXPECT_EQ(usage[0].colour, 5);
  EXPECT_EQ(usage[0].linetype, 1);
  EXPECT_EQ(usage[0].width, 3);
  EXPECT_DOUBLE_EQ(usage[0].x1, 110);
  EXPECT_DOUBLE_EQ(usage[0].y1, 10);
  EXPECT_DOUBLE_EQ(usage[0].x2, 110);
  EXPECT_DOUBLE_EQ(usage[0].y2, 30);
}

TEST_F(FiguresTest, NestedPlacementsExpandThroughEveryLevel) {
  // C places B and A, B places A: C receives A's line through B, and the lines B kept as they were.
  SetFigures({{"A", 1}, {"B", 1}, {"C", 1}});
  WriteFigure(1,
              {{3, "line_feature('1','1','1','1','0','0','1','0')"}, {1, "sfig_org_feature(\\'A\\','3')"}});
  WriteFigure(2, {{3, "sfig_locate_feature('1',\\'A\\','10','0','0','1','1')"},
                  {3, "line_feature('1','2','1','1','0','0','0','1')"},
                  {1, "sfig_org_feature(\\'B\\','3')"}});
  WriteFigure(3, {{3, "sfig_locate_feature('1',\\'B\\','0','100','0','1','1')"},
                  {3, "sfig_locate_feature('1',\\'A\\','0','200','0','1','1')"},
                  {0, "line_feature('1','3','1','1','0','0','0','1')"},
                  {1, "sfig_org_feature(\\'C\\','3')"}});
  ExpandNestedPlacements(conv);
  EXPECT_EQ(ReadFigure(2)[1], Line(2, "line_feature('1','2','1','1','0','0','0','1')"));
  EXPECT_EQ(ReadFigure(3),
            (std::vector<Line>{
                {2, "line_feature('1','1','1','1','10.000000','100.000000','11.000000','100.000000')"},
                {2, "line_feature('1','2','1','1','0.000000','100.000000','0.000000','101.000000')"},
                {2, "line_feature('1','1','1','1','0.000000','200.000000','1.000000','200.000000')"},
            }));
  // The scratch file is the one after the last figure.
  EXPECT_EQ(ReadFigure(4), ReadFigure(3));
}

TEST_F(FiguresTest, CircleStaysACircleOnlyWhenScaledEvenly) {
  SetFigures({{"B", 0.5}, {"A", 2}});
  WriteFigure(1, {{3, "circle_feature('2','5','1','3','0','0','10')"}, {1, "sfig_org_feature(\\'B\\','3')"}});
  WriteFigure(2, {{3, "sfig_locate_feature('1',\\'B\\','100','0','0','2','2')"},
                  {3, "sfig_locate_feature('1',\\'B\\','0','0','0','2','1')"},
                  {1, "sfig_org_feature(\\'A\\','3')"}});
  ExpandNestedPlacements(conv);
  std::vector<Line> a = ReadFigure(2);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].second, "circle_feature('2','5','1','3','100.000000','0.000000','20.000000')");
  // Unevenly scaled it becomes a polyline, as fine as the scale of the figure being written (2).
  conv.reader.TokeniseText(FromUtf8(a[1].second));
  EXPECT_EQ(conv.record().FeatureName(), u"polyline");
  EXPECT_EQ(conv.record().Number(5), 39);
  EXPECT_EQ(conv.record().Number(6), 20);  // (10, 0) scaled by 2 along X
  EXPECT_EQ(conv.record().Number(6 + 39), 0);

  // Placed by the drawing: equal scales give a circle of twice the radius, unequal ones a polyline
  // as fine as the placed figure's own scale (0.5: 21 points from radius 10).
  std::vector<UsageRecord> even = PlaceInCycle("sfig_locate_feature('1',\\'B\\','5','5','0','2','2')");
  ASSERT_EQ(even.size(), 1u);
  EXPECT_EQ(even[0].kind, 10);
  EXPECT_DOUBLE_EQ(even[0].x1, 5);
  EXPECT_DOUBLE_EQ(even[0].x2, 20);
  std::vector<UsageRecord> uneven = PlaceInCycle("sfig_locate_feature('1',\\'B\\','5','5','0','2','1')");
  ASSERT_EQ(uneven.size(), 1u);
  EXPECT_EQ(uneven[0].kind, 2);
  EXPECT_DOUBLE_EQ(uneven[0].x1, 25);
  EXPECT_DOUBLE_EQ(uneven[0].y1, 5);
  EXPECT_EQ(conv.CurrentElement.PointCount, 21);
}

TEST_F(FiguresTest, OnlyLinesFlaggedDrawnArePlaced) {
  SetFigures({{"B", 1}});
  WriteFigure(1, {{1, "line_feature('1','1','1','1','0','0','1','0')"},
                  {0, "line_feature('1','1','1','1','0','0','2','0')"},
                  {2, "line_feature('1','1','1','1','0','0','3','0')"},
                  {1, "sfig_org_feature(\\'B\\','3')"}});
  std::vector<UsageRecord> usage = PlaceInCycle("sfig_locate_feature('1',\\'B\\','0','0','0','1','1')");
  ASSERT_EQ(usage.size(), 1u);
  EXPECT_DOUBLE_EQ(usage[0].x2, 3);
}

TEST_F(FiguresTest, PlacementOfNoGroupFigureIsSkippedInTheCycle) {
  SetFigures({{"B", 1}});
  conv.defs.GroupFigureCount = 0;  // B is a partial drawing here
  WriteFigure(1, {{2, "line_feature('1','1','1','1','0','0','1','0')"}});
  EXPECT_TRUE(PlaceInCycle("sfig_locate_feature('1',\\'B\\','0','0','0','1','1')").empty());
  conv.defs.GroupFigureCount = 1;
  EXPECT_TRUE(PlaceInCycle("sfig_locate_feature('1',\\'NONE\\','0','0','0','1','1')").empty());
}

TEST_F(FiguresTest, NestedPlacementFailures) {
  struct Case {
    const char* label;
    int placing;  // the figure holding the placement
    const char* placed;
    std::string failure;
  };
  const std::string order = std::string(messages::kFigurePlacementOrder);
  const Case cases[] = {
      {"a partial drawing inside a figure", 2, "PART", "(silent)"},
      {"a name no figure has", 2, "NONE", "(silent)"},
      {"a figure placing itself", 2, "部品", order + "部品 → 部品"},
      {"a figure defined later", 1, "部品", order + "B → 部品"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetFigures({{"B", 1}, {"部品", 1}, {"PART", 1}});
    conv.defs.GroupFigureCount = 2;
    WriteFigure(1,
                {{3, "line_feature('1','1','1','1','0','0','1','0')"}, {1, "sfig_org_feature(\\'B\\','3')"}});
    WriteFigure(
        2, {{3, "line_feature('1','1','1','1','0','0','1','0')"}, {1, "sfig_org_feature(\\'部品\\','3')"}});
    WriteFigure(c.placing,
                {{3, std::string("sfig_locate_feature('1',\\'") + c.placed + "\\','0','0','0','1','1')"},
                 {1, "sfig_org_feature(\\'X\\','3')"}});
    EXPECT_EQ(FailureOf([&] { ExpandNestedPlacements(conv); }), c.failure);
  }
}

// The silent end carries, for the batch, why and where the conversion stopped: the first placement in
// a figure of a name that is no figure defined before it.
TEST(FigureFailures, TheSilentEndNamesThePlacementItStoppedAt) {
  ConversionFixture f(testing::DrawingOfRecords(
      {"line_feature('1','1','1','1','0','0','1','0')", "sfig_org_feature(\\'B\\','3')",
       "sfig_locate_feature('1',\\'B\\','0','0','0','1','1')",     // #30, fine
       "sfig_locate_feature('1',\\'PART\\','0','0','0','1','1')",  // #40, a partial drawing
       "sfig_org_feature(\\'C\\','3')",
       "sfig_locate_feature('1',\\'NONE\\','0','0','0','1','1')",  // #60, in a later figure
       "sfig_org_feature(\\'D\\','3')", "line_feature('1','1','1','1','0','0','1','0')",
       "sfig_org_feature(\\'PART\\','1')", "line_feature('1','1','1','1','0','0','2','0')",
       "layer_feature(\\'A\\','1')"}));
  try {
    ConvertDrawing(f.options, f.messages);
    ADD_FAILURE() << "converted";
  } catch (const ConversionFailure& failure) {
    EXPECT_TRUE(failure.silent()) << (failure.silent() ? "" : Utf8(failure.message()));
    EXPECT_EQ(Utf8(failure.reason()), messages::kUnplaceableFigure);
    EXPECT_EQ(Utf8(failure.record()), "#40（配置する図形: PART）");
  }
  EXPECT_TRUE(f.messages.shown.empty());
}

// ---- Splitting the figures in pass 2, and their curves ----

TEST_F(FiguresTest, SplitWritesRawFilesAndLeavesOutPlacementsOfEmptyFigures) {
  conv.defs.FigureCount = 3;
  conv.defs.GroupFigureCount = 2;
  StartSplitFigures(conv);
  auto record = [&](const std::string& text) {
    conv.reader.TokeniseText(FromUtf8(text));
    if (conv.record().FeatureName() == u"sfig_org") return CloseSplitFigure(conv);
    SplitFigureRecord(conv);
    return false;
  };
  EXPECT_FALSE(record("sfig_org_feature(\\'E\\','3')"));
  EXPECT_EQ(conv.figures.FinishedFigureNames, u" E ");
  EXPECT_FALSE(record("sfig_locate_feature('1',\\'E\\','0','0','0','1','1')"));
  EXPECT_FALSE(record("line_feature('1','1','1','1','0','0','1','0')"));
  // The second group figure's definition ends pass 2.
  EXPECT_TRUE(record("sfig_org_feature(\\'A\\','3')"));

  EXPECT_EQ(ReadFigure(2), (std::vector<Line>{{0, "sfig_org_feature(\\'E\\','3')"}}));
  EXPECT_EQ(ReadFigure(3), (std::vector<Line>{{3, "line_feature('1','1','1','1','0','0','1','0')"},
                                              {1, "sfig_org_feature(\\'A\\','3')"}}));
  EXPECT_EQ(conv.figures.FigureNames[2], u"A");
  EXPECT_EQ(conv.figures.FinishedFigureNames, u" E ");
}

TEST_F(FiguresTest, CurvesAndTextsBecomePolylinesAndUndrawnRecordsAreLeftOut) {
  SetFigures({{"A", 0}, {"B", 2}});
  conv.defs.LayerDefaults[4] = {6, 5, 2, 3};
  const std::vector<Line> raw = {
      {3, "ellipse_feature('4','1','1','1','0','0','10','10','0')"},
      {3, "text_string_feature('4','1','1',\\'T\\','0','0','10','40','0','0','0','1','1')"},
      {3, "point_marker_feature('4','1','0','0','1','0','1')"},
      {3, "line_feature('4','1','1','1','0','0','1','0')"},
      {1, "sfig_org_feature(\\'A\\','3')"},
  };
  WriteFigure(2, raw);
  WriteFigure(3, {raw[0], {1, "sfig_org_feature(\\'B\\','3')"}});
  ConvertFigureCurves(conv);

  std::vector<Line> a = ReadFigure(1);
  ASSERT_EQ(a.size(), 4u);
  // A figure drawn nowhere is converted at resolution 1: radius 10 gives 29 points.
  EXPECT_EQ(a[0].first, 2);
  EXPECT_TRUE(a[0].second.starts_with("polyline_feature('4','1','1','1','29',")) << a[0].second;
  // The text's outline, with linetype and width from the layer's defaults.
  EXPECT_EQ(a[1], Line(2,
                       "polyline_feature('4','1','2','3','5','(-1.25,41.25,41.25,-1.25,-1.25)',"
                       "'(1.000000,1.000000,9.000000,9.000000,1.000000)')"));
  EXPECT_EQ(a[2], raw[3]);
  EXPECT_EQ(a[3], raw[4]);
  // Figure B is drawn at scale 2: the same ellipse needs 39 points.
  EXPECT_TRUE(ReadFigure(2)[0].second.starts_with("polyline_feature('4','1','1','1','39',"))
      << ReadFigure(2)[0].second;
}

// ---- The whole drawing ----

std::vector<std::string> Records(const std::vector<std::string>& texts) {
  std::vector<std::string> lines = DrawingHeader();
  int id = 10;
  for (const std::string& text : texts) {
    lines.push_back("/*SXF");
    lines.push_back("#" + std::to_string(id) + " = " + text);
    lines.push_back("SXF*/");
    id += 10;
  }
  lines.push_back("ENDSEC;");
  lines.push_back("END-ISO-10303-21;");
  return lines;
}

TEST(FiguresDrawingTest, NestedFiguresConvertThroughTheWholeDrawing) {
  ConversionFixture fx(Drawing(Records({
      "drawing_sheet_feature(\\'S\\','3','0','420','297')",
      "layer_feature(\\'L1\\','1')",
      "layer_feature(\\'L2\\','1')",
      "line_feature('2','5','1','3','0','0','10','0')",
      "arc_feature('2','5','1','3','0','0','1','0','0','90')",
      "sfig_org_feature(\\'B\\','3')",
      "sfig_org_feature(\\'E\\','3')",
      "sfig_locate_feature('1',\\'E\\','0','0','0','1','1')",
      "sfig_locate_feature('1',\\'B\\','5','5','90','-3','2')",
      "sfig_org_feature(\\'A\\','3')",
      "sfig_locate_feature('1',\\'A\\','0','0','180','1','1')",
      "sfig_org_feature(\\'P\\','1')",
      "sfig_locate_feature('1',\\'A\\','100','0','0','2','2')",
      "layer_feature(\\'L3\\','1')",
  })));
  std::vector<double> scales;
  SjisText finished;
  std::string failure = FailureOf([&] {
    ConvertDrawing(fx.options, fx.messages, [&](Hook hook, const Conversion& conv) {
      if (hook != Hook::kCreateWeightTables) return;
      scales = conv.figures.FigureScales;
      finished = conv.figures.FinishedFigureNames;
    });
  });
  ASSERT_EQ(failure, "");
  EXPECT_TRUE(fx.messages.shown.empty());
  // A is placed at 2 by the drawing (its placement inside the partial drawing P counts with P's
  // scale, 0); B at 3 inside A, 3 being the greater of |-3| and 2; E at 1 inside A.
  EXPECT_EQ(scales, (std::vector<double>{0, 6, 2, 2, 0, 1}));
  EXPECT_EQ(finished, u" E ");

  auto figure = [&](int k) {
    std::vector<Line> lines;
    TextReader in(fx.options.MemoFolder + "PFG/ " + std::to_string(k));
    while (!in.AtEnd()) {
      int flag = static_cast<int>(in.ReadNumber());
      lines.emplace_back(flag, Utf8(in.ReadLine()));
    }
    return lines;
  };
  // B keeps its line; its arc became a polyline fine enough for scale 6; sheet and layer records
  // read before the first figure are left out.
  std::vector<Line> b = figure(1);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], Line(3, "line_feature('2','5','1','3','0','0','10','0')"));
  EXPECT_EQ(b[1].first, 2);
  EXPECT_TRUE(b[1].second.starts_with("polyline_feature('2','5','1','3','11',")) << b[1].second;
  EXPECT_EQ(b[2], Line(1, "sfig_org_feature(\\'B\\','3')"));
  EXPECT_EQ(figure(2), (std::vector<Line>{{0, "sfig_org_feature(\\'E\\','3')"}}));
  // A: the placement of the empty E left out, B's lines in place of B's placement.
  std::vector<Line> a = figure(3);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0], Line(2, "line_feature('2','5','1','3','5.000000','5.000000','5.000000','-25.000000')"));
  EXPECT_TRUE(a[1].second.starts_with("polyline_feature('2','5','1','3','11',")) << a[1].second;
  EXPECT_EQ(figure(4), a);  // the scratch file, after the last run
}

}  // namespace
}  // namespace tavlo

namespace tavlo {
namespace {

// Figures F1 (one line) to F`last`, each placing the one before it twice: figure k holds 2^(k-1) lines.
std::vector<std::string> DoublingFigures(int last) {
  std::vector<std::string> records = {"line_feature('1','1','1','1','0','0','1','0')",
                                      "sfig_org_feature(\\'F1\\','3')"};
  for (int k = 2; k <= last; ++k) {
    std::string inner = "F" + std::to_string(k - 1);
    records.push_back("sfig_locate_feature('1',\\'" + inner + "\\','0','0','0','1','1')");
    records.push_back("sfig_locate_feature('1',\\'" + inner + "\\','5','0','0','1','1')");
    records.push_back("sfig_org_feature(\\'F" + std::to_string(k) + "\\','3')");
  }
  return records;
}

// The expansion doubles at every level; a limit on the bytes of one expanded figure ends it with a
// message before it fills the disk.
TEST(FiguresDrawingTest, AnExpansionThatGrowsBeyondItsLimitEnds) {
  std::vector<std::string> records = DoublingFigures(12);
  records.push_back("layer_feature(\\'L1\\','1')");
  ConversionFixture fx(Drawing(Records(records)));
  // Placements copy 512 lines of about 90 bytes into figure 10 and 1024 into figure 11.
  fx.options.max_expanded_figure_bytes = 64 << 10;
  std::string failure = FailureOf([&] { ConvertDrawing(fx.options, fx.messages); });
  EXPECT_EQ(failure, std::string(messages::kFigureTooLarge) + "F11");
  fx.options.max_expanded_figure_bytes = 256 << 10;
  EXPECT_EQ(FailureOf([&] { ConvertDrawing(fx.options, fx.messages); }), "");
}

// Figures that stay within their limit can still be placed often enough to fill the disk: every work
// file of a conversion counts towards one ceiling, past which it ends with a message.
TEST(FiguresDrawingTest, TheWorkFilesOfAConversionHaveACeiling) {
  std::vector<std::string> records = DoublingFigures(10);
  // 512 lines a placement: each leaves a usage record of about 40 bytes in ALL.SAN.
  for (int i = 0; i < 200; ++i) records.push_back("sfig_locate_feature('1',\\'F10\\','0','0','0','1','1')");
  records.push_back("layer_feature(\\'L1\\','1')");
  ConversionFixture fx(Drawing(Records(records)));
  fx.options.work_bytes_allowance = 2 << 20;
  const auto drawing_size = static_cast<int64_t>(std::filesystem::file_size(fx.folder.File("drawing.sfc")));
  EXPECT_EQ(Conversion(fx.options, fx.messages).work_budget.ceiling(), (2 << 20) + 64 * drawing_size);
  EXPECT_EQ(FailureOf([&] { ConvertDrawing(fx.options, fx.messages); }), messages::kWorkFilesTooLarge);
  uintmax_t written = 0;
  for (const auto& file : std::filesystem::recursive_directory_iterator(fx.options.MemoFolder)) {
    if (file.is_regular_file()) written += file.file_size();
  }
  // No more than the ceiling reached the disk.
  EXPECT_LE(written, static_cast<uintmax_t>((2 << 20) + 64 * drawing_size));
  fx.options.work_bytes_allowance = 8 << 20;
  EXPECT_EQ(FailureOf([&] { ConvertDrawing(fx.options, fx.messages); }), "");
}

// An arc of radius 4e6 in a figure becomes a polyline of 40,367 points in the figure file; the placement
// reads it back with the count it was written with, so its Y values come from its Y list.
TEST(FiguresDrawingTest, ACurveOfMoreThan32767PointsIsPlacedWithItsOwnYValues) {
  ConversionFixture fx(Drawing(Records({
      "arc_feature('1','1','1','1','0','0','4000000','0','0','360')",
      "sfig_org_feature(\\'F\\','3')",
      "sfig_locate_feature('1',\\'F\\','0','0','0','1','1')",
      "layer_feature(\\'L1\\','1')",
  })));
  ASSERT_EQ(FailureOf([&] { ConvertDrawing(fx.options, fx.messages); }), "");
  TextReader in(fx.options.MemoFolder + "ALL.SAN");
  std::vector<double> record;
  while (!in.AtEnd()) record.push_back(in.ReadNumber());
  // Kind 2, layer, linetype, colour, width; then (R, 0) and the next point, 0.00016 of R above it.
  EXPECT_EQ(record, (std::vector<double>{2, 1, 1, 1, 1, 4000000, 0, 4000000, 640}));
}

}  // namespace
}  // namespace tavlo
