// Usage records and boxes in the work files, their weights per layer, and the dominant colour,
// linetype and width of every layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/box_index.h"
#include "analysis/element_geometry.h"
#include "analysis/usage_records.h"
#include "analysis/usage_weights.h"
#include "reader/convert.h"
#include "tests/test_support.h"
#include "textio/byte_budget.h"
#include "textio/print_writer.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Drawing;
using testing::DrawingHeader;
using testing::ReadFile;
using testing::WriteFile;

// Layers 1 to 4 are named "0", "00", "10" and "A"; the sheet is 100 by 100, so a box may hold 1000.
class UsageTest : public ::testing::Test {
 protected:
  UsageTest() {
    conv.defs.LayerCount = 4;
    conv.defs.LayerNames[1] = Ascii("0");
    conv.defs.LayerNames[2] = Ascii("00");
    conv.defs.LayerNames[3] = Ascii("10");
    conv.defs.LayerNames[4] = Ascii("A");
    conv.defs.UserColourCount = 2;
    conv.defs.SheetWidth = 100;
    conv.defs.SheetHeight = 100;
    CreateWeightTables(conv);
    files.StartCycle();
  }

  ConversionFixture fixture;
  Conversion conv{fixture.options, fixture.messages};
  UsageFiles files{conv, UsageRecordFile::Form::kText};

  // One record of pass 3.
  void Draw(const std::string& text) {
    conv.reader.TokeniseText(FromUtf8(text));
    RecordDrawnElement(conv);
  }
  void Draw(const std::string& text, int times) {
    for (int i = 0; i < times; ++i) Draw(text);
  }
  static std::string Line(int layer, int colour, double x1 = 500, double y1 = 500, double x2 = 600,
                          double y2 = 500) {
    return "line_feature('" + std::to_string(layer) + "','" + std::to_string(colour) + "','1','1','" +
           std::to_string(x1) + "','" + std::to_string(y1) + "','" + std::to_string(x2) + "','" +
           std::to_string(y2) + "')";
  }
  // A closed four-sided outline from (0, 0) to (w, h).
  static std::string Outline(int layer, int colour, double w, double h) {
    const std::string ws = std::to_string(w);
    const std::string hs = std::to_string(h);
    return "polyline_feature('" + std::to_string(layer) + "','" + std::to_string(colour) +
           "','1','1','5','(0," + ws + "," + ws + ",0,0)','(0,0," + hs + "," + hs + ",0)')";
  }
  // A closed outline from (x, y) to (x + w, y + h).
  static std::string OutlineAt(int layer, double x, double y, double w, double h) {
    const std::string x0 = std::to_string(x), x1 = std::to_string(x + w);
    const std::string y0 = std::to_string(y), y1 = std::to_string(y + h);
    return "polyline_feature('" + std::to_string(layer) + "','1','1','1','5','(" + x0 + "," + x1 + "," + x1 +
           "," + x0 + "," + x0 + ")','(" + y0 + "," + y0 + "," + y1 + "," + y1 + "," + y0 + ")')";
  }
  std::string Records() const { return ReadFile(conv.WorkPath("ALL.SAN")); }
  std::string Boxes() const { return ReadFile(conv.WorkPath("BUN.DAT")); }
  // The cycle's files written out, as the weighing closes them.
  void Flush() { files.Close(); }
  void Weigh() {
    files.Weigh();
    ChooseDominant(conv);
  }
  int16_t Colour(int layer) const { return conv.usage.DominantColour[static_cast<size_t>(layer)]; }
  double ColourWeight(int layer, int colour) const {
    return conv.usage.ColourWeights[static_cast<size_t>(layer)][static_cast<size_t>(colour)];
  }
};

TEST_F(UsageTest, RecordsAreTwoPrintLines) {
  WriteFile(conv.WorkPath("ALL.SAN"), "left from the last drawing\r\n");
  files.StartCycle();
  Draw("line_feature('3','5','2','4','0','0','100','50.5')");
  Draw("circle_feature('4','6','1','9','1','2','7')");
  Draw("point_marker_feature('1','1','1','1','0','0')");
  Flush();
  EXPECT_EQ(Records(),
            " 1  3  2  5  4 \r\n 0  0  100  50.5 \r\n"
            " 10  4  1  6  9 \r\n 1  2  7  7 \r\n");
  EXPECT_EQ(Boxes(), "");
}

TEST_F(UsageTest, CurvesDrawnDirectlyAreRecordedAsTheirPolyline) {
  conv.usage.CycleScale = 2;
  Draw("arc_feature('4','6','1','1','0','0','10','0','0','90')");
  // Resolution 1/2: 2 * Int(3 + 40^0.58 * 90 / 360 * 2) = 14 segments.
  EXPECT_EQ(conv.geometry.CurveResolution, 0.5);
  EXPECT_EQ(conv.CurrentElement.PointCount, 15);
  EXPECT_EQ(conv.CurrentElement.ElementKind, 2);
  EXPECT_EQ(conv.CurrentElement.ElementClass, 11);
  Flush();
  EXPECT_EQ(Records(), " 2  4  1  6  1 \r\n 10  0  9.9371  1.1196 \r\n");
}

// Only the points a record and the box test read are worked out for a curve drawn directly: what the
// work files receive is what the whole polyline gives.
TEST(UsageCurves, CurvesLeaveWhatTheirWholePolylineLeaves) {
  const std::vector<std::string> curves = {
      "arc_feature('1','1','1','1','0','0','10','0','0','90')",
      "arc_feature('1','1','1','1','2','3','3','0','0','360')",  // a full circle, closed
      "arc_feature('1','1','1','1','2','3','3','1','0','360')",  // the other way round
      "arc_feature('1','1','1','1','0','0','1','0','90','0')",   // no sweep
      "arc_feature('1','1','1','1','2','3','3','0','720','0')",  // a sweep of -360: five points, closed
      "arc_feature('1','1','1','1','0','0','3','0','900','0')",  // one point
      "ellipse_feature('1','2','1','1','5','5','4','2','30')",
      "ellipse_arc_feature('1','2','1','1','5','5','4','2','0','10','200','30')",
      "line_feature('1','1','1','1','0','0','1','1')",  // whatever the curve's points left
      "polyline_feature('1','1','1','1','1','(7)','(8)')",
  };
  std::string files[2];
  for (int whole = 0; whole < 2; ++whole) {
    ConversionFixture fixture;
    Conversion conv(fixture.options, fixture.messages);
    UsageFiles usage_files(conv, UsageRecordFile::Form::kText);
    conv.defs.LayerCount = 1;
    conv.defs.LayerNames[1] = Ascii("0");
    conv.defs.SheetWidth = conv.defs.SheetHeight = 1000;
    CreateWeightTables(conv);
    for (double scale : {1.0, 0.25, 3.0}) {
      conv.usage.CycleScale = scale;
      usage_files.StartCycle();
      for (const std::string& curve : curves) {
        conv.reader.TokeniseText(FromUtf8(curve));
        if (whole == 0) {
          RecordDrawnElement(conv);
          continue;
        }
        ClassifyElement(conv);
        Element& e = conv.CurrentElement;
        if (e.ElementClass == kClassArc || e.ElementClass == kClassEllipse ||
            e.ElementClass == kClassEllipticArc) {
          conv.geometry.CurveResolution = 1 / scale;
          ApproximateCurve(conv);
          e.ElementKind = kKindPoints;
        }
        RecordUsage(conv);
      }
      usage_files.Close();
      files[whole] += ReadFile(conv.WorkPath("ALL.SAN")) + "|" + ReadFile(conv.WorkPath("BUN.DAT")) + "|";
    }
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_NE(files[1].find("|-"), std::string::npos) << "no curve left a box: " << files[1];
}

TEST_F(UsageTest, SmallClosedOutlinesOnLayerZeroLeaveBoxes) {
  struct Case {
    const char* what;
    std::string record;
    double sheet, cycle_scale;
    std::string box;
  };
  const Case cases[] = {
      {"a tenth of the sheet", Outline(1, 1, 10, 100), 100, 1, " 0  0  10  100 \r\n"},
      {"slightly more", Outline(1, 1, 10.001, 100), 100, 1, ""},
      {"a tenth in the cycle's units", Outline(1, 1, 20, 200), 100, 2, " 0  0  20  200 \r\n"},
      {"named 00", Outline(2, 1, 1, 1), 100, 1, ""},
      {"named 10", Outline(3, 1, 1, 1), 100, 1, ""},
      {"a layer code without a name", Outline(9, 1, 1, 1), 100, 1, ""},
      {"not closed", "polyline_feature('1','1','1','1','5','(0,1,1,0,0)','(0,0,1,1,0.5)')", 100, 1, ""},
      {"four points", "polyline_feature('1','1','1','1','4','(0,1,1,0)','(0,0,1,1)')", 100, 1, ""},
      {"a text outline", "text_string_feature('1','2','3',\\'T\\','0','0','10','40','0','0','0','1','1')",
       100, 1, "-1.25  1  41.25  9 \r\n"},
      {"no sheet, some area", Outline(1, 1, 1, 1), 0, 1, ""},
      {"no sheet, no area", Outline(1, 1, 0, 5), 0, 1, " 0  0  0  5 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    conv.defs.SheetWidth = c.sheet;
    conv.defs.SheetHeight = c.sheet;
    conv.usage.CycleScale = c.cycle_scale;
    files.StartCycle();
    Draw(c.record);
    EXPECT_EQ(files.box_count(), c.box.empty() ? 0 : 1);
    Flush();
    EXPECT_EQ(Boxes(), c.box);
    // Box or not, the element leaves its record.
    EXPECT_NE(Records(), "");
  }
}

TEST_F(UsageTest, APlacementLeavesNeitherRecordNorBox) {
  Draw(Outline(1, 1, 1, 1));
  // The placement's points are still the outline's; they must not box or record a second time.
  Draw("sfig_locate_feature('1',\\'F\\','0','0','0','1','1')");
  EXPECT_EQ(files.box_count(), 1);
  Flush();
  EXPECT_EQ(Records(), " 2  1  1  1  1 \r\n 0  0  1  0 \r\n");
  EXPECT_EQ(Boxes(), " 0  0  1  1 \r\n");
}

TEST_F(UsageTest, ALayerWithoutElementsGetsCodeOne) {
  Draw(Line(4, 5), 3);
  Weigh();
  for (int layer = 1; layer <= 3; ++layer) {
    EXPECT_EQ(conv.usage.DominantColour[static_cast<size_t>(layer)], 1);
    EXPECT_EQ(conv.usage.DominantLinetype[static_cast<size_t>(layer)], 1);
    EXPECT_EQ(conv.usage.DominantWidth[static_cast<size_t>(layer)], 1);
  }
  EXPECT_EQ(Colour(4), 5);
}

TEST_F(UsageTest, LinesCountOneAndOtherElementsATenth) {
  struct Case {
    const char* what;
    int lines, others;  // lines in colour 7, other elements in colour 3
    int16_t dominant;
  };
  const Case cases[] = {
      {"ten tenths sum to less than one", 1, 10, 7},
      {"eleven tenths outweigh a line", 1, 11, 3},
      {"twenty tenths sum to more than two", 2, 20, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreateWeightTables(conv);
    files.StartCycle();
    Draw(Line(4, 7), c.lines);
    Draw("circle_feature('4','3','1','1','500','500','1')", c.others);
    Weigh();
    EXPECT_EQ(Colour(4), c.dominant);
  }
}

TEST_F(UsageTest, EqualWeightsGoToTheLowestCode) {
  Draw(Line(4, 9));
  Draw(Line(4, 6));
  Draw("line_feature('4','9','5','5','0','0','1','0')");
  Draw("line_feature('4','6','3','3','0','0','1','0')");
  Weigh();
  EXPECT_EQ(Colour(4), 6);
  EXPECT_EQ(conv.usage.DominantLinetype[4], 1);
  EXPECT_EQ(conv.usage.DominantWidth[4], 1);
}

TEST_F(UsageTest, AnElementInABoxOutweighs999Lines) {
  Draw(Line(1, 3), 999);
  // It lies in the box it leaves: 0.1 * 10000.
  Draw(Outline(1, 9, 5, 5));
  Weigh();
  EXPECT_EQ(ColourWeight(1, 9), 1000);
  EXPECT_EQ(Colour(1), 9);

  CreateWeightTables(conv);
  files.StartCycle();
  Draw(Line(1, 3), 1000);
  Draw(Outline(1, 9, 5, 5));
  Weigh();
  EXPECT_EQ(Colour(1), 3);
}

TEST_F(UsageTest, TheFactorNeedsBothPointsInOneBoxAndAppliesOnce) {
  Draw(Outline(1, 1, 10, 10));
  Draw(Outline(1, 1, 10, 10));  // a second box over the first
  struct Case {
    int colour;
    double x1, y1, x2, y2;
    double weight;
  };
  const Case cases[] = {
      {3, 1, 1, 9, 9, 10000},      // inside
      {4, 0, 0, 10, 10, 10000},    // on the corners
      {5, 1, 1, 11, 9, 1},         // one point out
      {6, -1, 5, 11, 5, 1},        // both out, the line crossing the box
      {7, 1, 1, 10.000001, 9, 1},  // just out
  };
  for (const Case& c : cases) Draw(Line(4, c.colour, c.x1, c.y1, c.x2, c.y2));
  Weigh();
  for (const Case& c : cases) EXPECT_EQ(ColourWeight(4, c.colour), c.weight) << "colour " << c.colour;
  EXPECT_EQ(ColourWeight(1, 1), 2 * 1000);
}

TEST_F(UsageTest, AnyBoxInTheCycleHoldsWhateverItsPlaceInTheFile) {
  // Boxes right to left, a wide low one first, so that the one holding a line is neither the first
  // nor the last to begin left of it.
  Draw(OutlineAt(1, 80, 80, 10, 10));
  Draw(OutlineAt(1, 0, 0, 100, 5));
  Draw(OutlineAt(1, 50, 50, 10, 10));
  Draw(OutlineAt(1, 20, 20, 10, 10));
  Draw(OutlineAt(1, 45, 52, 20, 2));
  struct Case {
    const char* what;
    int colour;
    double x1, y1, x2, y2;
    double weight;
  };
  const Case cases[] = {
      {"in the last box", 3, 21, 21, 29, 29, 10000},
      {"in the first box", 4, 85, 85, 81, 89, 10000},
      {"in the wide box", 5, 99, 1, 1, 4, 10000},
      {"in a box behind others that begin left of it", 6, 55, 55, 56, 56, 10000},
      {"the points the other way round", 7, 56, 56, 55, 55, 10000},
      {"one point left of the box", 8, 49, 55, 55, 55, 1},
      {"on the right edge of the rightmost box", 9, 90, 90, 90, 80, 10000},
      {"right of every box", 10, 91, 85, 95, 85, 1},
      {"left of every box", 11, -1, 1, -1, 2, 1},
      {"one point in each of two boxes", 12, 25, 25, 55, 55, 1},
  };
  for (const Case& c : cases) Draw(Line(4, c.colour, c.x1, c.y1, c.x2, c.y2));
  Weigh();
  for (const Case& c : cases) EXPECT_EQ(ColourWeight(4, c.colour), c.weight) << c.what;
}

TEST_F(UsageTest, WeighsTheCoordinatesAsTheFileHoldsThem) {
  Draw(Outline(1, 1, 1, 1));
  // In memory the end lies beyond the box; rendered to 15 digits it reads back as 1.
  conv.reader.TokeniseText(Ascii(Line(4, 5, 0.5, 0.5, 0.5, 0.5)));
  ClassifyElement(conv);
  conv.CurrentElement.PointX[2] = 1.0000000000000002;
  RecordUsage(conv);
  Weigh();
  EXPECT_EQ(ColourWeight(4, 5), 10000);
}

TEST_F(UsageTest, BoxesWeighOnlyTheirOwnCycle) {
  Draw(Outline(1, 1, 10, 10));
  Draw(Line(4, 5, 1, 1, 2, 2));
  files.Weigh();
  files.StartCycle();
  Draw(Line(4, 5, 1, 1, 2, 2));
  Weigh();
  EXPECT_EQ(ColourWeight(4, 5), 10000 + 1);
}

TEST_F(UsageTest, CodesOutsideTheTablesAreLeftOut) {
  // Colours go up to 2 + 16, linetypes to 16, widths to 16, layers to 4.
  for (const char* text :
       {"line_feature('5','1','1','1','0','0','1','0')", "line_feature('-1','1','1','1','0','0','1','0')",
        "line_feature('4','19','1','1','0','0','1','0')", "line_feature('4','-1','1','1','0','0','1','0')",
        "line_feature('4','1','17','1','0','0','1','0')", "line_feature('4','1','1','17','0','0','1','0')"}) {
    Draw(text, 3);
  }
  Draw("line_feature('4','18','0','16','0','0','1','0')");
  Draw("line_feature('0','1','1','1','0','0','1','0')");
  Weigh();
  EXPECT_EQ(ColourWeight(4, 18), 1);
  EXPECT_EQ(conv.usage.LinetypeWeights[4][0], 1);
  EXPECT_EQ(conv.usage.WidthWeights[4][16], 1);
  EXPECT_EQ(ColourWeight(0, 1), 1);
  EXPECT_EQ(ColourWeight(4, 1), 0);
  EXPECT_EQ(Colour(4), 18);
  // Column 0 takes weight but is never chosen.
  EXPECT_EQ(conv.usage.DominantLinetype[4], 1);
}

TEST_F(UsageTest, TextsWeighInTheColourOnly) {
  Draw("text_string_feature('4','2','3',\\'T\\','500','500','10','40','0','0','0','1','1')", 3);
  Draw("line_feature('4','5','3','3','0','0','1','0')");
  Weigh();
  EXPECT_EQ(Colour(4), 5);
  EXPECT_NEAR(conv.usage.LinetypeWeights[4][0], 0.3, 1e-12);
  EXPECT_EQ(conv.usage.DominantLinetype[4], 3);
  EXPECT_EQ(conv.usage.DominantWidth[4], 3);
}

TEST_F(UsageTest, BoxesBeyondThoseHeldInMemoryStillCount) {
  // More boxes than the index sorts in memory at a time: they are sorted in runs and merged.
  constexpr int kBoxes = 70000;
  Element& e = conv.CurrentElement;
  e = Element();
  e.ElementClass = 2;
  e.ElementKind = 2;
  e.layer = 1;
  e.colour = 1;
  e.linetype = 1;
  e.width = 1;
  e.PointCount = 5;
  const double xs[] = {0, 0, 1, 1, 0, 0};
  const double ys[] = {0, 0, 0, 1, 1, 0};
  for (int i = 1; i <= 5; ++i) {
    e.PointX[static_cast<size_t>(i)] = xs[i];
    e.PointY[static_cast<size_t>(i)] = ys[i];
  }
  for (int i = 1; i < kBoxes; ++i) RecordUsage(conv);
  for (int i = 1; i <= 5; ++i) e.PointX[static_cast<size_t>(i)] += 50;
  RecordUsage(conv);
  // And one left of all the others.
  for (int i = 1; i <= 5; ++i) e.PointX[static_cast<size_t>(i)] -= 100;
  RecordUsage(conv);
  EXPECT_EQ(files.box_count(), kBoxes + 1);
  Draw(Line(4, 5, 50.5, 0.5, 50.6, 0.6));
  Draw(Line(4, 6, 20, 0.5, 20, 0.6));
  Draw(Line(4, 7, -49.5, 0.5, -49.6, 0.6));
  Weigh();
  EXPECT_EQ(ColourWeight(4, 5), 10000);
  EXPECT_EQ(ColourWeight(4, 6), 1);
  EXPECT_EQ(ColourWeight(4, 7), 10000);
}

// A drawing converted end to end: every element drawn directly reaches the weights.
// Spooled usage records read back as the text of ALL.SAN reads back, coordinates the text rounds to 15
// digits among those it keeps as they are, in memory and in the spool's file, and are written out as
// the text, the work budget spent by its bytes; also when they take their renderings from the first
// cycle's records, some of which have other coordinates than the record in their place.
TEST(UsageRecords, SpooledRecordsReadBackAsTheirText) {
  const double coordinates[] = {0,         -0.0,   386.015367,          0.1 + 0.2, 1.0 / 3, -2.0 / 3,
                                1e300 / 7, 1e-300, 12345678901234567.0, 250.5,     -1e-5,   1e22 / 3};
  std::vector<UsageRecord> records;
  for (size_t i = 0; i < 40; ++i) {
    const auto code = static_cast<int16_t>(i % 7 - 2);
    const auto at = [&](size_t k) { return coordinates[(i * 5 + k * 3) % std::size(coordinates)]; };
    records.push_back({code, static_cast<int16_t>(i), 2, code, 1, at(0), at(1), at(2), at(3)});
  }
  // The earlier cycle's records: ten of others, then these, every third with another point.
  std::vector<UsageRecord> earlier_records(records);
  for (size_t i = 0; i < earlier_records.size(); i += 3) {
    std::swap(earlier_records[i].x2, earlier_records[i].y1);
    earlier_records[i].y2 = 1.0 / 7;
  }
  earlier_records.insert(earlier_records.begin(), records.rbegin(), records.rbegin() + 10);
  testing::TempFolder folder;
  ByteBudget allowance(int64_t{1} << 30, u"over");
  struct Earlier {
    std::unique_ptr<SpoolFile> records;
    uint64_t from = 0;
    uint64_t to = 0;
  };
  auto read_back = [&](UsageRecordFile::Form form, size_t memory_bytes, const Earlier* earlier,
                       std::string* text) {
    ByteBudget budget(int64_t{1} << 30, u"over");
    std::vector<UsageRecord> read;
    {
      UsageRecordFile file({folder.File("ALL.SAN"), folder.File("ALLSAN.DAT")}, form, budget,
                           UsageRecordFile::Spool{allowance, memory_bytes});
      std::optional<SpoolFile::Reader> earlier_reader;
      if (earlier != nullptr) {
        earlier_reader.emplace(*earlier->records, 0);
        file.FollowFirstCycleRecords(*earlier_reader, earlier->from, earlier->to);
      }
      for (const UsageRecord& record : records) file.Add(record);
      file.Close();
      file.ReadBack([&](const UsageRecord& record) { read.push_back(record); });
      file.Settle(true);
    }
    *text = ReadFile(folder.File("ALL.SAN"));
    // The work budget is spent as the text's writer spends it: by the text's bytes.
    EXPECT_EQ(budget.spent(), static_cast<int64_t>(text->size()));
    return read;
  };
  auto earlier_cycle = [&](size_t memory_bytes) {
    ByteBudget budget(int64_t{1} << 30, u"over");
    UsageRecordFile file({folder.File("ALL.SAN"), folder.File("ALLSAN1.DAT")},
                         UsageRecordFile::Form::kSpooled, budget,
                         UsageRecordFile::Spool{allowance, memory_bytes});
    Earlier earlier;
    for (size_t i = 0; i < earlier_records.size(); ++i) {
      if (i == 10) earlier.from = file.SpooledBytes();
      file.Add(earlier_records[i]);
    }
    earlier.to = file.SpooledBytes();
    file.Close();
    earlier.records = file.DropKeepingSpooled();
    return earlier;
  };
  std::string text_written;
  const std::vector<UsageRecord> from_text =
      read_back(UsageRecordFile::Form::kText, 0, nullptr, &text_written);
  ASSERT_EQ(from_text.size(), records.size());
  for (size_t memory : {size_t{1} << 20, size_t{100}}) {
    const Earlier earlier = earlier_cycle(memory);
    ASSERT_NE(earlier.records, nullptr);
    for (const Earlier* followed : {static_cast<const Earlier*>(nullptr), &earlier}) {
      SCOPED_TRACE(std::to_string(memory) +
                   (followed != nullptr ? " bytes in memory, following" : " bytes in memory"));
      std::string spooled_written;
      const std::vector<UsageRecord> spooled =
          read_back(UsageRecordFile::Form::kSpooled, memory, followed, &spooled_written);
      EXPECT_EQ(spooled_written, text_written);
      ASSERT_EQ(spooled.size(), from_text.size());
      for (size_t i = 0; i < spooled.size(); ++i) {
        const UsageRecord& a = spooled[i];
        const UsageRecord& b = from_text[i];
        EXPECT_EQ(std::tie(a.kind, a.layer, a.linetype, a.colour, a.width),
                  std::tie(b.kind, b.layer, b.linetype, b.colour, b.width));
        for (auto [x, y] : {std::pair{a.x1, b.x1}, {a.y1, b.y1}, {a.x2, b.x2}, {a.y2, b.y2}}) {
          EXPECT_EQ(std::bit_cast<uint64_t>(x), std::bit_cast<uint64_t>(y)) << i;
        }
      }
    }
  }
}

TEST(UsageConversion, DirectlyDrawnElementsReachTheWeights) {
  std::vector<std::string> lines = DrawingHeader();
  for (const char* record : {
           "#10 = drawing_sheet_feature(\\'S\\','9','1','100','100')",
           "#20 = layer_feature(\\'0\\','1')",
           "#30 = layer_feature(\\'B\\','1')",
           "#35 = text_font_feature(\\'F\\')",
           "#40 = line_feature('2','5','1','1','500','500','600','500')",
           "#50 = arc_feature('2','6','2','1','500','500','10','0','0','90')",
           "#60 = ellipse_feature('2','6','2','1','500','500','10','5','0')",
           "#70 = polyline_feature('1','7','1','1','5','(0,10,10,0,0)','(0,0,10,10,0)')",
           "#80 = line_feature('2','8','1','1','1','1','2','2')",
           "#90 = layer_feature(\\'C\\','1')",
       }) {
    lines.push_back("/*SXF");
    lines.push_back(record);
    lines.push_back("SXF*/");
  }
  lines.push_back("ENDSEC;");
  ConversionFixture f(Drawing(lines));
  std::vector<std::vector<double>> weights;
  try {
    ConvertDrawing(f.options, f.messages, [&](Hook hook, const Conversion& conv) {
      if (hook == Hook::kAfterLastCycle) weights = conv.usage.ColourWeights;
    });
  } catch (const std::exception&) {
    // Later parts of the conversion are not this test's business.
  }
  ASSERT_GE(weights.size(), 3u);
  EXPECT_EQ(weights[2][5], 1);
  EXPECT_NEAR(weights[2][6], 0.2, 1e-12);
  EXPECT_EQ(weights[1][7], 1000);
  EXPECT_EQ(weights[2][8], 10000);
}

// ---- The box index ----

// Boxes written to a box file as a cycle writes them; the answers of the index are checked against a
// look at every box as the file holds it.
class BoxIndexTest : public ::testing::Test {
 protected:
  void Write(const std::vector<Box>& boxes) {
    {
      PrintWriter out(folder.File("BUN.DAT"));
      for (const Box& b : boxes) out.PrintLine({b.min_x, b.min_y, b.max_x, b.max_y});
      out.Commit();
    }
    held.clear();
    TextReader in(folder.File("BUN.DAT"));
    for (size_t i = 0; i < boxes.size(); ++i) {
      Box b;
      for (double* edge : {&b.min_x, &b.min_y, &b.max_x, &b.max_y}) *edge = in.ReadNumber();
      held.push_back(b);
    }
  }
  std::unique_ptr<BoxIndex> Index(BoxIndex::Sorting sorting = {}) {
    const BoxIndex::Files files{folder.File("BUN.DAT"), folder.File("BUNIDX.DAT"), folder.File("BUNRUN1.DAT"),
                                folder.File("BUNRUN2.DAT")};
    return std::make_unique<BoxIndex>(files, static_cast<int64_t>(held.size()), budget, sorting);
  }
  bool AnyBoxHolds(double x1, double y1, double x2, double y2) const {
    return std::any_of(held.begin(), held.end(),
                       [&](const Box& b) { return b.Holds(x1, y1) && b.Holds(x2, y2); });
  }

  testing::TempFolder folder;
  ByteBudget budget{int64_t{1} << 40, u"budget"};
  std::vector<Box> held;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(BoxIndexTest, AnswersAsALookAtEveryBox) {
  Write({{0, 0, 10, 10},
         {105, 105, 101, 101},  // edges the wrong way round: holds nothing
         {20, 20, 20, 20},
         {-1e300, 30, 1e300, 40},  // its centre taken by halves, so that it stays finite
         {-0.0, -5, 0.0, -1}});
  const struct {
    double x1, y1, x2, y2;
    bool held;
  } cases[] = {
      {0, 0, 10, 10, true},  // edges belong to the box
      {0, 0, 10, 10.000001, false}, {102, 102, 103, 103, false},   {20, 20, 20, 20, true},
      {20, 20, 20, 20.5, false},    {-1e299, 35, 1e299, 36, true}, {kNaN, 1, 1, 1, false},
      {0.0, -2, -0.0, -3, true},    {5, 5, 20, 20, false},  // each point in a box of its own
  };
  // Sorted in memory, and in runs of two boxes merged two at a time.
  for (const BoxIndex::Sorting sorting : {BoxIndex::Sorting{}, BoxIndex::Sorting{2, 2}}) {
    std::unique_ptr<BoxIndex> index = Index(sorting);
    for (const auto& c : cases) {
      EXPECT_EQ(index->HoldsBoth(c.x1, c.y1, c.x2, c.y2), c.held)
          << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2;
      EXPECT_EQ(c.held, AnyBoxHolds(c.x1, c.y1, c.x2, c.y2));
    }
  }
  EXPECT_FALSE(testing::FileExists(folder.File("BUNRUN1.DAT")));
}

TEST_F(BoxIndexTest, RandomBoxesNestedAndOverlappingGiveTheSameAnswers) {
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> place(0, 1000);
  std::uniform_real_distribution<double> size_exponent(-2, 2.5);
  std::vector<Box> boxes;
  for (int i = 0; i < 3000; ++i) {
    const double x = place(random), y = place(random);
    const double w = std::pow(10, size_exponent(random)), h = std::pow(10, size_exponent(random));
    boxes.push_back({x, y, x + w, y + h});
    if (i % 10 == 0) boxes.push_back(boxes.back());                                 // the same box twice
    if (i % 7 == 0) boxes.push_back({x + w / 4, y + h / 4, x + w / 2, y + h / 2});  // one inside it
  }
  Write(boxes);
  // 3,7 runs of 64 boxes merged three at a time, in passes: the same answers as one run.
  std::unique_ptr<BoxIndex> in_memory = Index();
  std::unique_ptr<BoxIndex> merged = Index({64, 3});
  int held = 0;
  for (int q = 0; q < 20000; ++q) {
    double x1 = place(random), y1 = place(random);
    if (q % 2 == 0) {
      // Near a box, so that about half the pairs lie in one.
      const Box& b = boxes[random() % boxes.size()];
      x1 = b.min_x + (b.max_x - b.min_x) * (place(random) / 900 - 0.05);
      y1 = b.min_y + (b.max_y - b.min_y) * (place(random) / 900 - 0.05);
    }
    const double x2 = x1 + place(random) / 200, y2 = y1 - place(random) / 200;
    const bool expected = AnyBoxHolds(x1, y1, x2, y2);
    held += expected ? 1 : 0;
    ASSERT_EQ(in_memory->HoldsBoth(x1, y1, x2, y2), expected) << q;
    ASSERT_EQ(merged->HoldsBoth(x2, y2, x1, y1), expected) << q;
  }
  EXPECT_GT(held, 2000);
  EXPECT_LT(held, 18000);
}

// The old table held 65,536 boxes and read the file again for every record that none of them held. The
// index looks at a few nodes a record, whatever the number of boxes, and reads most from its cache.
TEST_F(BoxIndexTest, ARecordLooksAtAFewNodesWhateverTheNumberOfBoxes) {
  std::vector<Box> boxes;
  for (int i = 0; i < 320; ++i) {
    for (int j = 0; j < 320; ++j) boxes.push_back({2.0 * i, 2.0 * j, 2.0 * i + 1, 2.0 * j + 1});
  }
  Write(boxes);
  std::unique_ptr<BoxIndex> index = Index();
  std::mt19937_64 random(65537);
  std::uniform_real_distribution<double> place(0, 640);
  int64_t most = 0;
  constexpr int kQueries = 2000;
  for (int q = 0; q < kQueries; ++q) {
    const double x = place(random), y = place(random);
    const int64_t before = index->nodes_visited();
    // In a box, and across the gap to the next one.
    EXPECT_EQ(index->HoldsBoth(x, y, x + 0.01, y), AnyBoxHolds(x, y, x + 0.01, y));
    EXPECT_FALSE(index->HoldsBoth(x, y, x + 2, y));
    most = std::max(most, index->nodes_visited() - before);
  }
  // Two tests a query, of 1,600 leaves under 25 nodes under the root: a look at every leaf would take
  // 1,600 nodes a test; most of those looked at come from the cache.
  EXPECT_LE(most, 24) << most;
  EXPECT_LE(index->nodes_read(), 2 * kQueries) << index->nodes_read();
}

}  // namespace
}  // namespace tavlo
