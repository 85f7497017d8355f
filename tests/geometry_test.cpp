// Element geometry: classification and the kind steps, the text outline and font counts, the
// approximation of curves and the placement transform.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "analysis/element_geometry.h"
#include "reader/messages.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/slots.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Utf8;

using Points = std::vector<std::pair<double, double>>;

// The members depend on their order: the conversion is built from the fixture's options and
// messages, and `e` is bound to the conversion's current element, so fixture, conversion and
// reference must be declared in this sequence. GoogleTest builds a fresh object for each test, but
// inside one test the element keeps its fields from one Classify call to the next, and many checks
// rely on exactly that.
class GeometryTest : public ::testing::Test {
 protected:
  ConversionFixture fixture;
  Conversion conv{fixture.options, fixture.messages};
  Element& e = conv.CurrentElement;

  // Runs the two steps in their required order: the reader splits the record text first, then
  // ClassifyElement works on what the reader now holds. Nothing is cleared in between, so a field
  // the second record does not set still shows the value of the first.
  void Classify(const std::string& text) {
    conv.reader.TokeniseText(FromUtf8(text));
    ClassifyElement(conv);
  }
  Points PointsOf() const {
    Points out;
    // Points are held from index 1 up to and including PointCount; starting at 0 would add a point
    // that is not part of the element.
    for (int32_t i = 1; i <= e.PointCount; ++i) out.emplace_back(e.PointX[i], e.PointY[i]);
    return out;
  }
  // A curve set up by hand, as the figure expansion hands it over.
  void Curve(double rx, double ry, double start, double sweep, double rotation, double resolution) {
    // Sets the shape and the resolution but neither class, kind, points nor end angle. The centre
    // goes back to the origin on each call, so a test that wants another centre must set it
    // afterwards.
    e.centre_x = 0;
    e.centre_y = 0;
    e.radius_x = rx;
    e.radius_y = ry;
    e.start_angle = start;
    e.sweep = sweep;
    e.rotation = rotation;
    conv.geometry.CurveResolution = resolution;
  }
};

void ExpectPoints(const Points& got, const Points& want, double tolerance = 1e-9) {
  // A fatal assertion leaves only this function, which keeps the loop from indexing past the
  // shorter list; the calling test carries on with its next check.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, tolerance) << "X of point " << i + 1;
    EXPECT_NEAR(got[i].second, want[i].second, tolerance) << "Y of point " << i + 1;
  }
}

// Each row pairs a record with its class, kind, four attribute codes and points. A circle shows
// that points are not always places: centre (1, 2) with radius 7 becomes (1, 2) and (7, 7), the
// radius filling both coordinates of the second point. The text row has height 10 and width 40,
// and its outline reaches an eighth of the height (1.25) past each end and stays a tenth (1)
// inside top and bottom.
TEST_F(GeometryTest, KindStepsSetClassAttributesAndPoints) {
  struct Case {
    const char* text;
    int16_t element_class, kind, layer, colour, linetype, width;
    Points points;
  };
  const Case cases[] = {
      {"line_feature('3','5','2','4','0','0','10','0')", 1, 1, 3, 5, 2, 4, {{0, 0}, {10, 0}}},
      {"polyline_feature('1','2','3','4','3','(0,10,20)','(0,5,-1)')",
       2,
       2,
       1,
       2,
       3,
       4,
       {{0, 0}, {10, 5}, {20, -1}}},
      // Held as centre and radius.
      {"circle_feature('6','7','8','9','1','2','7')", 10, 10, 6, 7, 8, 9, {{1, 2}, {7, 7}}},
      // Codes are rounded halves to even.
      {"line_feature('2.5','3.5','-1.5','0.5','0','0','1','1')", 1, 1, 2, 4, -2, 0, {{0, 0}, {1, 1}}},
      // The string takes no number slot; a text has neither linetype nor width.
      {"text_string_feature('6','7','1',\\'ABC\\','0','0','10','40','0','0','0','1','1')",
       14,
       2,
       6,
       7,
       0,
       0,
       {{-1.25, 1}, {41.25, 1}, {41.25, 9}, {-1.25, 9}, {-1.25, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Classify(c.text);
    EXPECT_EQ(e.ElementClass, c.element_class);
    EXPECT_EQ(e.ElementKind, c.kind);
    EXPECT_EQ(std::vector<int16_t>({e.layer, e.colour, e.linetype, e.width}),
              std::vector<int16_t>({c.layer, c.colour, c.linetype, c.width}));
    ExpectPoints(PointsOf(), c.points);
  }
}

// Direction 0 keeps the start and sweeps to the end, adding 360 when the end is smaller: 300 to 30
// gives 90. Direction 1 mirrors the angles: start 30 becomes 330, end 120 becomes 240, and the
// sweep is 360 - 90 = 270.
TEST_F(GeometryTest, CurvesKeepTheirAnglesAndLeaveThePointsAlone) {
  struct Case {
    const char* text;
    int16_t element_class;
    double rx, ry, start, sweep, rotation;
  };
  const Case cases[] = {
      {"arc_feature('1','2','3','4','5','6','7','0','30','120')", 11, 7, 7, 30, 90, 0},
      {"arc_feature('1','2','3','4','5','6','7','1','30','120')", 11, 7, 7, 330, 270, 0},
      {"arc_feature('1','2','3','4','5','6','7','0','300','30')", 11, 7, 7, 300, 90, 0},
      {"ellipse_feature('1','2','3','4','5','6','7','8','25')", 12, 7, 8, 0, 360, 25},
      {"ellipse_arc_feature('1','2','3','4','5','6','7','8','1','25','30','120')", 13, 7, 8, 330, 270, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The line plants attributes and points that differ from the curve's own values. Attributes
    // still at 9 would mean the curve failed to set them, and points other than (11, 12) and (13,
    // 14) would mean it wrote where it must not.
    Classify("line_feature('9','9','9','9','11','12','13','14')");
    Classify(c.text);
    EXPECT_EQ(e.ElementClass, c.element_class);
    // All three curve classes share kind 2, the kind a polyline has, while the class still tells
    // them apart.
    EXPECT_EQ(e.ElementKind, 2);
    EXPECT_EQ(std::vector<int16_t>({e.layer, e.colour, e.linetype, e.width}),
              std::vector<int16_t>({1, 2, 3, 4}));
    EXPECT_EQ(std::vector<double>(
                  {e.centre_x, e.centre_y, e.radius_x, e.radius_y, e.start_angle, e.sweep, e.rotation}),
              std::vector<double>({5, 6, c.rx, c.ry, c.start, c.sweep, c.rotation}));
    ExpectPoints(PointsOf(), {{11, 12}, {13, 14}});
  }
  Classify("arc_feature('1','2','3','4','5','6','7','1','30','120')");
  EXPECT_EQ(e.end_angle, 240);
  EXPECT_EQ(e.direction_flag, 1);
}

TEST_F(GeometryTest, NamesOutsideTheDispatchChangeNothingButTheClass) {
  // Gives the element known contents, so that a near-miss name that is wrongly accepted shows up
  // as a 7 in the attributes or as changed points.
  Classify("line_feature('3','5','2','4','0','0','10','0')");
  // Names as long as a drawn kind's, or a drawn kind's with a character more or less.
  for (const char* text : {"point_marker_feature('7','7','7','7','1','1')", "spline_feature('7','7','7','7')",
                           "linear_dim_feature('7','7','7','7')", "line_x_feature('7','7','7','7')",
                           "lin_feature('7','7','7','7')", "lint_feature('7','7','7','7')",
                           "Line_feature('7','7','7','7')", "polylina_feature('7','7','7','7')",
                           "circlE_feature('7','7','7','7')", "text_strinG_feature('7','7','7','7')",
                           "sfig_locatE_feature('7','7','7','7')", "arcs_feature('7','7','7','7')",
                           "ellipsa_feature('7','7','7','7')", "ellipse_ar_feature('7','7','7','7')",
                           "ellipse_arcs_feature('7','7','7','7')", "_feature('7','7','7','7')"}) {
    SCOPED_TRACE(text);
    Classify(text);
    EXPECT_EQ(e.ElementClass, 0);
    // The 1 is left over from the line classified first; an unknown name resets the class to 0 but
    // does not touch the kind.
    EXPECT_EQ(e.ElementKind, 1);
    EXPECT_EQ(std::vector<int16_t>({e.layer, e.colour, e.linetype, e.width}),
              std::vector<int16_t>({3, 5, 2, 4}));
    ExpectPoints(PointsOf(), {{0, 0}, {10, 0}});
  }
}

// A placement has fields of its own beside those of drawn elements. The largest scale is taken by
// magnitude, so scales -3 and 2 give 3, although -3 itself keeps its sign in scale_x.
TEST_F(GeometryTest, PlacementSetsItsOwnFieldsOnly) {
  Classify("line_feature('3','5','2','4','0','0','10','0')");
  Classify("sfig_locate_feature('8',\\'FIG\\','100','50','90','-3','2')");
  EXPECT_EQ(e.ElementClass, 16);
  EXPECT_EQ(e.ElementKind, 16);
  EXPECT_EQ(Utf8(e.placement_name), "FIG");
  EXPECT_EQ(std::vector<double>(
                {e.insertion_x, e.insertion_y, e.placement_angle, e.scale_x, e.scale_y, e.largest_scale}),
            std::vector<double>({100, 50, 90, -3, 2, 3}));
  // The placement record's own first value, 8, does not reach the layer, which still holds the
  // line's 3.
  EXPECT_EQ(std::vector<int16_t>({e.layer, e.colour, e.linetype, e.width}),
            std::vector<int16_t>({3, 5, 2, 4}));
  ExpectPoints(PointsOf(), {{0, 0}, {10, 0}});
}

TEST_F(GeometryTest, PlacementOfAFinishedFigureGetsFlagZero) {
  // The list is one string with a space before and after each name. A match has to cover a whole
  // name: 枠B is made of two listed names but is not listed itself, so it gets 3 and not 0.
  conv.figures.FinishedFigureNames = FromUtf8(" 枠 B ");
  const std::pair<const char*, int16_t> cases[] = {{"枠", 0}, {"B", 0}, {"枠B", 3}, {"A", 3}, {"", 3}};
  for (const auto& [name, flag] : cases) {
    SCOPED_TRACE(name);
    Classify(std::string("sfig_locate_feature('1',\\'") + name + "\\','0','0','0','1','1')");
    EXPECT_EQ(e.figure_flag, flag);
  }
}

// Only pass 1 lists placements (its sfig_locate handler); classifying one, in any pass, lists nothing.
TEST_F(GeometryTest, ClassifyingAPlacementListsNothing) {
  conv.defs.FigureCount = 1;
  Classify("sfig_locate_feature('1',\\'A\\','0','0','0','2','1')");
  EXPECT_TRUE(Slot(conv.defs.FigureList, 1).empty());
}

// The outline is shifted by the base point and then turned about the insertion point. Base point 5
// centres it: half the width and half the height come off, so (-1.25, 1) becomes (-21.25, -4). At
// 45 degrees that corner's X is -21.25 * 0.70711 + 4 * 0.7071 = -12.1976875, which comes out only
// if the sine is cut and the cosine rounded. The cut goes downward, not toward zero.
TEST_F(GeometryTest, TextOutline) {
  struct Case {
    double angle;
    int base_point;
    Points corners;  // points 1 to 4; point 5 repeats point 1
  };
  const Case cases[] = {
      {0, 1, {{-1.25, 1}, {41.25, 1}, {41.25, 9}, {-1.25, 9}}},
      {0, 5, {{-21.25, -4}, {21.25, -4}, {21.25, 4}, {-21.25, 4}}},
      // s = 1, c = 0.
      {90, 1, {{-1, -1.25}, {-1, 41.25}, {-9, 41.25}, {-9, -1.25}}},
      // s = 0.7071 (cut), c = 0.70711 (rounded).
      {45,
       5,
       {{-12.1976875, -17.854315},
        {17.8544875, 12.197435},
        {12.1976875, 17.854315},
        {-17.8544875, -12.197435}}},
      // The sine of 180 degrees is a tiny negative number that the cut turns into -0.00001.
      {180,
       1,
       {{1.25001, -0.9999875}, {-41.24999, -1.0004125}, {-41.24991, -9.0004125}, {1.25009, -8.9999875}}},
      // Base point 0: mod and div truncate toward zero, so hx = -2 and vy = -1.
      {0, 0, {{18.75, 1}, {61.25, 1}, {61.25, 9}, {18.75, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << ", base point " << c.base_point);
    Classify("text_string_feature('1','2','3',\\'T\\','0','0','10','40','0','" + std::to_string(c.angle) +
             "','0','" + std::to_string(c.base_point) + "','1')");
    Points want = c.corners;
    want.push_back(want.front());
    ExpectPoints(PointsOf(), want);
    // The closing corner must equal the first exactly, not just within the tolerance used above.
    EXPECT_EQ(e.PointX[5], e.PointX[1]);
    EXPECT_EQ(e.PointY[5], e.PointY[1]);
  }
}

TEST_F(GeometryTest, TextFontUsageCountsEveryClassificationOfAUsableText) {
  struct Case {
    const char* font;
    const char* direction;
    size_t counted_font;  // where the count lands; kNone when nothing is counted
    size_t column;
  };
  constexpr size_t kNone = 99999;
  const Case cases[] = {
      {"3", "1", 3, 0},      {"3", "2", 3, 1},       {"2.5", "1", 2, 0},  // halves to even
      {"0", "2", 0, 1},      {"1024", "1", 1024, 0}, {"1025", "1", kNone, 0},
      {"-1", "1", kNone, 0}, {"3", "3", kNone, 0},   {"3", "0", kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "font " << c.font << ", direction " << c.direction);
    // Counts add up over classifications, so the table is zeroed for each case. The extra row lets
    // a font code index the table directly, from 0 up to kMaxTextFonts.
    conv.geometry.TextFontUsage.assign(kMaxTextFonts + 1, {0, 0});
    const std::string text = std::string("text_string_feature('1','2','") + c.font +
                             "',\\'T\\','0','0','10','40','0','0','0','1','" + c.direction + "')";
    Classify(text);
    Classify(text);
    int64_t total = 0;
    // Summing the whole table shows that nothing was counted in a wrong row or column. Two
    // classifications of the same text must give 2, since repeats are not filtered out; direction
    // 1 counts in column 0 and direction 2 in column 1.
    for (const auto& counts : conv.geometry.TextFontUsage) total += counts[0] + counts[1];
    if (c.counted_font == kNone) {
      EXPECT_EQ(total, 0);
    } else {
      EXPECT_EQ(total, 2);
      EXPECT_EQ(conv.geometry.TextFontUsage[c.counted_font][c.column], 2);
    }
    // The outline does not depend on the direction, counted or not.
    ExpectPoints(PointsOf(), {{-1.25, 1}, {41.25, 1}, {41.25, 9}, {-1.25, 9}, {-1.25, 1}});
  }
}

// The count that tells the tokeniser where the Y list starts is the one the step reads the points by,
// also beyond the range of a 16-bit count.
TEST_F(GeometryTest, APolylineOfMoreThan32767PointsTakesItsYValuesFromItsYList) {
  constexpr int kPoints = 40000;
  std::string xs, ys;
  for (int i = 1; i <= kPoints; ++i) {
    xs += (i > 1 ? "," : "") + std::to_string(i);
    // Y values are the negated X values, so a Y read from the X list, or from a shifted position,
    // shows at once in the last point.
    ys += (i > 1 ? ",-" : "-") + std::to_string(i);
  }
  Classify("polyline_feature('1','1','1','1','" + std::to_string(kPoints) + "','(" + xs + ")','(" + ys +
           ")')");
  ASSERT_EQ(e.PointCount, kPoints);
  EXPECT_EQ(PointsOf().front(), std::make_pair(1.0, -1.0));
  EXPECT_EQ(PointsOf().back(), std::make_pair(double{kPoints}, -double{kPoints}));
}

// Counts include both ends, so 29 points are 28 segments. Halving the resolution raises 29 to 39
// rather than doubling it, and a tiny arc or a zero sweep still gets six segments.
TEST_F(GeometryTest, ApproximationPointCounts) {
  struct Case {
    double radius, sweep, resolution;
    int32_t points;
  };
  const Case cases[] = {{10, 360, 1, 29}, {5, 360, 1, 21}, {10, 360, 0.5, 39}, {0.1, 90, 1, 7}, {1, 0, 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "radius " << c.radius << ", sweep " << c.sweep << ", resolution " << c.resolution);
    Curve(c.radius, c.radius, 0, c.sweep, 0, c.resolution);
    ApproximateCurve(conv);
    EXPECT_EQ(e.PointCount, c.points);
  }
}

TEST_F(GeometryTest, ApproximationPointsAreFiveDecimalsOnTheRim) {
  e.ElementClass = 11;
  e.ElementKind = 2;
  Curve(1, 1, 0, 360, 0, 1);
  e.centre_x = 3;
  e.centre_y = 4;
  ApproximateCurve(conv);
  ASSERT_EQ(e.PointCount, 11);  // 36-degree steps
  // Exact comparison: after a full turn the last point must land on the first without any drift.
  EXPECT_EQ(e.PointX[1], 4);
  EXPECT_EQ(e.PointY[1], 4);
  EXPECT_EQ(e.PointX[11], 4);
  EXPECT_EQ(e.PointY[11], 4);
  EXPECT_NEAR(e.PointX[2], 3.80902, 1e-12);  // cos 36 = 0.809017 to five decimals
  EXPECT_NEAR(e.PointY[2], 4.58779, 1e-12);  // sin 36 = 0.587785
  // Neither the class nor the kind is the approximation's business.
  EXPECT_EQ(e.ElementClass, 11);
  EXPECT_EQ(e.ElementKind, 2);

  // All seven points of a zero sweep lie at the start angle, rounded to five decimals.
  Curve(3, 3, 45, 0, 0, 1);
  ApproximateCurve(conv);
  ASSERT_EQ(e.PointCount, 7);
  // The cosine is rounded before it is multiplied by the radius: 3 * 0.70711 = 2.12133, whereas
  // rounding the product 2.1213203 would give 2.12132. The sine is rounded here too, unlike in the
  // text outline.
  EXPECT_NEAR(e.PointX[7], 2.12133, 1e-12);
  EXPECT_NEAR(e.PointY[7], 2.12133, 1e-12);

  // The curve's own axes turn with its rotation: radius X runs upward at 90 degrees.
  Curve(2, 1, 0, 360, 90, 1);
  ApproximateCurve(conv);
  EXPECT_EQ(e.PointX[1], 0);
  EXPECT_EQ(e.PointY[1], 2);
}

// The limit is tested from both sides: 89999280 / 180 + 3 = 499999, doubled 999998 segments and so
// 999999 points, while 180 degrees more gives 1000001. Infinite and NaN inputs must fail as well;
// a NaN compares false with every limit, so a plain "greater than" check would let it through.
TEST_F(GeometryTest, ApproximationsBeyondAMillionPointsEndTheRun) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double radius, sweep, resolution;
    bool fails;
  };
  // With radii summing to the resolution the count is 2 * Int(3 + sweep / 180).
  const Case cases[] = {
      {0.5, 89999280, 1, false},  // 999999 points
      {0.5, 89999460, 1, true},   // 1000001 points
      {1e12, 360, 1, true},      {10, 360, 0, true}, {0, 360, 0, true},
      {inf, 360, 1, true},       {10, NAN, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "radius " << c.radius << ", sweep " << c.sweep << ", resolution " << c.resolution);
    Curve(c.radius, c.radius, 0, c.sweep, 0, c.resolution);
    // A marker value: when the call throws, the count must still be 2, so the size has to be
    // checked before the element is changed.
    e.PointCount = 2;
    try {
      ApproximateCurve(conv);
      EXPECT_FALSE(c.fails);
      EXPECT_EQ(e.PointCount, 999999);
    } catch (const ConversionFailure& failure) {
      EXPECT_TRUE(c.fails);
      EXPECT_EQ(Utf8(failure.message()), messages::kCurveTooManyPoints);
      EXPECT_EQ(e.PointCount, 2);
    }
  }
}

TEST_F(GeometryTest, ANegativeSweepWithoutSegmentsGivesOnePointAtTheStart) {
  // Only reachable from angles far outside 0..360: 3 + (-540 / 180) leaves no segment.
  Curve(0.5, 0.5, 0, -540, 0, 1);
  ApproximateCurve(conv);
  ExpectPoints(PointsOf(), {{0.5, 0}});
}

// The order matters once the scales differ. With 90 degrees and scales 2 and 3, (1, 1) becomes (2,
// 3), turns to (-3, 2) and lands on (97, 52); turning first would end at (98, 53).
TEST_F(GeometryTest, PlacementScalesThenRotatesThenMoves) {
  struct Case {
    double angle, sx, sy;
    double sine, cosine;
    Points line;    // (0, 0)-(10, 0) placed at (100, 50)
    Points corner;  // (1, 1) placed at (100, 50)
  };
  const Case cases[] = {
      {0, 2, 3, 0, 1, {{100, 50}, {120, 50}}, {{102, 53}}},
      {90, 2, 2, 1, 0, {{100, 50}, {100, 70}}, {{98, 52}}},
      {90, 2, 3, 1, 0, {{100, 50}, {100, 70}}, {{97, 52}}},
      {180, 2, 2, 0, -1, {{100, 50}, {80, 50}}, {{98, 48}}},
      {30, 1, 1, 0.5, 0.86603, {{100, 50}, {108.6603, 55}}, {{100.36603, 51.36603}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "angle " << c.angle << ", scale " << c.sx << " " << c.sy);
    Classify("sfig_locate_feature('1',\\'F\\','100','50','" + std::to_string(c.angle) + "','" +
             std::to_string(c.sx) + "','" + std::to_string(c.sy) + "')");
    // Must follow the placement's classification, whose angle it turns into the stored sine and
    // cosine. Both are rounded to five decimals, which is why they can be compared exactly with
    // 0.86603.
    SetPlacementRotation(conv);
    EXPECT_EQ(conv.geometry.PlacementSine, c.sine);
    EXPECT_EQ(conv.geometry.PlacementCosine, c.cosine);
    // The placement stays current while the figure's elements are stepped one by one.
    Classify("line_feature('1','1','1','1','0','0','10','0')");
    ApplyPlacement(conv);
    ExpectPoints(PointsOf(), c.line);
    // A polyline of one point is a simple way to send a single corner through the placement.
    Classify("polyline_feature('1','1','1','1','1','(1)','(1)')");
    ApplyPlacement(conv);
    ExpectPoints(PointsOf(), c.corner);
  }
}

// The centre (1, 2) is scaled by 2 and 2 to (2, 4), turned a quarter to (-4, 2) and moved to (96,
// 52). With a Y scale of 3 it starts from (2, 6) and ends at (94, 52).
TEST_F(GeometryTest, PlacedCircleScalesItsRadiusAndMovesItsCentre) {
  // The radius takes the X scale; an uneven scale only moves the centre differently.
  const std::pair<const char*, Points> cases[] = {{"2','2", {{96, 52}}}, {"2','3", {{94, 52}}}};
  for (const auto& [scales, centre] : cases) {
    SCOPED_TRACE(scales);
    Classify(std::string("sfig_locate_feature('1',\\'F\\','100','50','90','") + scales + "')");
    SetPlacementRotation(conv);
    Classify("circle_feature('1','1','1','1','1','2','3')");
    // Leaves the centre as the only counted point. The radius stays in the second slot beyond the
    // count and must still be scaled there, from 3 to 6.
    e.PointCount = 1;
    ApplyPlacement(conv);
    EXPECT_EQ(e.ElementClass, 10);
    ExpectPoints(PointsOf(), centre);
    EXPECT_EQ(e.PointX[2], 6);
  }
}

// Tiny negative values separate this rounding from a downward cut: -3.4e-15 becomes 0 here, where
// a cut would give -0.00001.
TEST(Round5, RoundsToFiveDecimalsHalvesUpward) {
  const std::pair<double, double> cases[] = {
      {0.707106781, 0.70711},
      {0.7071049, 0.7071},
      {-0.000004, 0},
      {-0.000006, -0.00001},
      {-3.4e-15, 0},
      {2, 2},
      {-1, -1},
  };
  for (const auto& [value, rounded] : cases) EXPECT_NEAR(Round5(value), rounded, 1e-15) << value;
}

}  // namespace
}  // namespace tavlo
