// The record reader and the pass driver: records joined and tokenised, the resume point, the usage
// cycles, which record reaches which hook, and every reading failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/convert.h"
#include "reader/messages.h"
#include "reader/record_reader.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Drawing;
using testing::DrawingHeader;
using testing::Utf8;

// The drawing's lines around the data section; each one-line record gets its /*SXF ... SXF*/ block
// unless `wrap` is false.
std::vector<std::string> WithHeader(const std::vector<std::string>& records, bool wrap = true) {
  std::vector<std::string> lines = DrawingHeader();
  for (const std::string& r : records) {
    if (wrap && r.rfind('#', 0) == 0) {
      lines.push_back("/*SXF");
      lines.push_back(r);
      lines.push_back("SXF*/");
    } else {
      lines.push_back(r);
    }
  }
  lines.push_back("ENDSEC;");
  lines.push_back("END-ISO-10303-21;");
  return lines;
}

// The message a failed conversion carries, in UTF-8; empty when it converted.
std::string FailureOf(ConversionFixture& f, const HookObserver& observer = {}) {
  try {
    ConvertDrawing(f.options, f.messages, observer);
  } catch (const ConversionFailure& failure) {
    return failure.silent() ? std::string("(silent)") : Utf8(failure.message());
  }
  return "";
}

struct Visit {
  Hook hook;
  int pass;
  int cycle;
  std::string id;
  double cycle_scale;
};

std::vector<Visit> Visits(ConversionFixture& f, std::initializer_list<Hook> hooks) {
  std::vector<Visit> visits;
  std::string failure = FailureOf(f, [&](Hook hook, const Conversion& conv) {
    for (Hook wanted : hooks) {
      if (hook == wanted) {
        visits.push_back({hook, conv.record.pass, conv.record.CycleNo, Utf8(conv.record.RecordId),
                          conv.record.CycleScale});
      }
    }
  });
  EXPECT_EQ(failure, "");
  return visits;
}

std::vector<std::string> Ids(const std::vector<Visit>& visits, Hook hook) {
  std::vector<std::string> ids;
  for (const Visit& v : visits) {
    if (v.hook == hook) ids.push_back(std::to_string(v.cycle) + ":" + v.id);
  }
  return ids;
}

class TokeniseTest : public ::testing::Test {
 protected:
  ConversionFixture fixture;
  Conversion conv{fixture.options, fixture.messages};

  void Tokenise(const std::string& utf8) { TokeniseText(conv, FromUtf8(utf8)); }
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (int i = 1; i <= conv.record.StringCount; ++i) out.push_back(Utf8(conv.record.StringArgs[i]));
    return out;
  }
  std::vector<double> Numbers() const {
    std::vector<double> out;
    for (int i = 1; i <= conv.record.NumberCount; ++i) out.push_back(conv.record.NumberArgs[i]);
    return out;
  }
};

TEST_F(TokeniseTest, NumbersFromPlainApostrophesAndStringsFromBackslashApostrophes) {
  Tokenise("layer_feature(\\'A-1\\','1')");
  EXPECT_EQ(Utf8(conv.record.FeatureName), "layer");
  EXPECT_EQ(Strings(), std::vector<std::string>{"A-1"});
  EXPECT_EQ(Numbers(), std::vector<double>{1});

  Tokenise("text_string_feature('2','7','5',\\'寸法表\\','13.49','8.973')");
  EXPECT_EQ(Strings(), std::vector<std::string>{"寸法表"});  // 表 ends in the byte of a backslash
  EXPECT_EQ(Numbers(), (std::vector<double>{2, 7, 5, 13.49, 8.973}));
}

TEST_F(TokeniseTest, AStringRunsToTheLastBackslashApostrophe) {
  Tokenise("text_string_feature(\\'It\\'s\\','1')");
  EXPECT_EQ(Strings(), std::vector<std::string>{"It\\'s"});
  EXPECT_EQ(Numbers(), std::vector<double>{1});

  Tokenise("sfig_locate_feature(\\'A\\',\\'B\\','3')");
  EXPECT_EQ(Strings(), std::vector<std::string>{"A\\',\\'B"});
}

TEST_F(TokeniseTest, OnlyApostrophesInsideAStringReachTheCheck) {
  conv.record.cycles_begun = true;  // the check shows its message from the cycles on
  Tokenise("drawing_attribute_feature(\\' \\',\\' \\',\\'x\\')");
  EXPECT_TRUE(fixture.messages.shown.empty());
  Tokenise("text_string_feature(\\'It\\'s\\')");
  EXPECT_EQ(fixture.messages.shown.size(), 1u);
}

TEST_F(TokeniseTest, PolylineLayout) {
  Tokenise("polyline_feature('1','2','3','4','3','(0,10,20.5)','(0,5,-1)')");
  EXPECT_EQ(Numbers(), (std::vector<double>{1, 2, 3, 4, 3, 0, 10, 20.5, 0, 5, -1}));
  EXPECT_TRUE(Strings().empty());
}

TEST_F(TokeniseTest, SlotsBeyondTheCountKeepEarlierValues) {
  Tokenise("line_feature('1','2','3','4','5','6','7','8')");
  Tokenise("layer_feature(\\'A\\','9')");
  EXPECT_EQ(conv.record.NumberCount, 1);
  EXPECT_EQ(conv.record.Number(1), 9);
  EXPECT_EQ(conv.record.Number(8), 8);
  EXPECT_EQ(conv.record.Number(9), 0);
}

TEST_F(TokeniseTest, BrokenTextsFailWithTheirMessages) {
  struct Case {
    const char* text;
    std::string_view message;
  };
  const Case cases[] = {
      {"line_feature('1','2','3", messages::kCannotProcess},
      {"line('1','2')", messages::kRecordWithoutFeature},
      {"polyline_feature('1','2','3','4','3','(0,10,20)','(0,5')", messages::kPolylineIncomplete},
      {"polyline_feature('1','2','3','4')", messages::kPolylineIncomplete},
  };
  for (const Case& c : cases) {
    try {
      Tokenise(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const ConversionFailure& failure) {
      EXPECT_EQ(Utf8(failure.message()), std::string(c.message)) << c.text;
    }
  }
}

TEST(RecordReader, JoinsARecordSpreadOverLinesWithNothingBetween) {
  ConversionFixture f(Drawing(WithHeader(
      {"/*SXF", "#5 = text_string_feature(", "'1','2')", "SXF*/", "#6 = layer_feature(\\'A\\','1')", "SXF3*/",
       "#7 = line_feature('1','1','1','1','0','0','1','0')", "layer"},
      false)));
  std::vector<std::string> texts;
  std::string failure = FailureOf(f, [&](Hook hook, const Conversion& conv) {
    if (hook == Hook::kPass1Record)
      texts.push_back(Utf8(conv.record.RecordId) + "|" + Utf8(conv.record.RecordText));
  });
  // The last record is never closed.
  EXPECT_EQ(failure, messages::kRecordNotClosed);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"#5|text_string_feature('1','2')", "#6|layer_feature(\\'A\\','1')"}));
}

TEST(RecordReader, DrawingWithoutDefinitionsReadsEveryCycleFromItsFirstRecord) {
  ConversionFixture f(Drawing(WithHeader(
      {"#10 = line_feature('1','1','1','1','0','0','1','0')", "#20 = layer_feature(\\'A\\','1')"})));
  std::vector<Visit> v = Visits(f, {Hook::kPass3Record});
  EXPECT_EQ(Ids(v, Hook::kPass3Record), std::vector<std::string>{"1:#10"});
}

TEST(RecordReader, CyclesFollowThePartialDrawings) {
  ConversionFixture f(Drawing(WithHeader({
      "#10 = text_font_feature(\\'F\\')",
      "#20 = line_feature('1','1','1','1','0','0','1','0')",
      "#30 = sfig_org_feature(\\'P1\\','1')",
      "#40 = sfig_locate_feature('1',\\'P1\\','0','0','0','2','2')",
      "#50 = layer_feature(\\'A\\','1')",
      "#60 = line_feature('1','1','1','1','0','0','1','0')",
      "#70 = sfig_org_feature(\\'P2\\','2')",
      "#80 = sfig_locate_feature('1',\\'P2\\','0','0','0','4','4')",
      "#90 = text_string_feature('1','1','1',\\'layer\\','0','0','1','1','0','0','0','1','1')",
      "#100 = layer_feature(\\'B\\','1')",
  })));
  std::vector<Visit> v = Visits(f, {Hook::kPass3Record, Hook::kPass4Placement, Hook::kCycleStart});
  // Cycle 1 reads from behind the font to the first layer record; its pass 4 stops at the first
  // sfig_org and moves the resume point there, so cycles 2 and 3 read on behind it.
  EXPECT_EQ(Ids(v, Hook::kPass3Record),
            (std::vector<std::string>{"1:#20", "1:#30", "1:#40", "2:#40", "3:#40"}));
  EXPECT_EQ(Ids(v, Hook::kPass4Placement), (std::vector<std::string>{"2:#40", "3:#40"}));
  std::vector<double> scales;
  for (const Visit& visit : v) {
    if (visit.hook == Hook::kCycleStart) scales.push_back(visit.cycle_scale);
  }
  // Partial drawing 1 keeps the placement after it (scale 2); partial drawing 2 the last placement of
  // the drawing (scale 4).
  EXPECT_EQ(scales, (std::vector<double>{0.5, 0.25, 1}));
}

TEST(RecordReader, FailuresOfTheWholeDrawing) {
  struct Case {
    std::vector<std::string> lines;
    std::string_view message;
  };
  const std::string font = "#10 = text_font_feature(\\'F\\')";
  const Case cases[] = {
      // The last record is a definition: no layer record ends the cycle.
      {WithHeader({"#5 = layer_feature(\\'A\\','1')", font}), messages::kCannotContinue},
      // No layer record after the figure definitions.
      {WithHeader({font, "#20 = line_feature('1','1','1','1','0','0','1','0')",
                   "#30 = sfig_org_feature(\\'G\\','3')"}),
       messages::kCannotContinue},
      // The drawing ends inside the stretch of its only cycle.
      {WithHeader({font, "#20 = line_feature('1','1','1','1','0','0','1','0')"}), messages::kCannotContinue},
      {{"ISO-10303-21;", "HEADER;", "ENDSEC;"}, messages::kNoDataSection},
      {WithHeader({"#10 line_feature('1')"}), messages::kRecordWithoutEquals},
      {WithHeader({"#10 = sfig_org_feature(\\'P\\','1')", "#20 = layer_feature(\\'A\\','1')"}),
       messages::kPartialScaleZero},
  };
  for (const Case& c : cases) {
    ConversionFixture f(Drawing(c.lines));
    EXPECT_EQ(FailureOf(f), c.message) << c.lines.back();
  }
}

TEST(RecordReader, ReadsADrawingWithoutCarriageReturnsLineByLine) {
  std::string bytes;
  for (const std::string& line : WithHeader(
           {"#10 = line_feature('1','1','1','1','0','0','1','0')", "#20 = layer_feature(\\'A\\','1')"})) {
    bytes += testing::Sjis(line) + "\n";
  }
  ConversionFixture f(bytes);
  EXPECT_EQ(Ids(Visits(f, {Hook::kPass3Record}), Hook::kPass3Record), std::vector<std::string>{"1:#10"});
}

TEST(RecordReader, PassFourTokenisesWhatMentionsItsWordsAndSkipsIt) {
  ConversionFixture f(Drawing(WithHeader({
      "#10 = text_string_feature('1','1','1',\\'sfig_locate\\','0','0','1','1','0','0','0','1','1')",
      "#20 = layer_feature(\\'A\\','1')",
  })));
  std::vector<Visit> v = Visits(f, {Hook::kPass3Record, Hook::kPass4Placement});
  EXPECT_EQ(Ids(v, Hook::kPass3Record), std::vector<std::string>{"1:#10"});
  EXPECT_TRUE(Ids(v, Hook::kPass4Placement).empty());
}

}  // namespace
}  // namespace tavlo
