// The repaired copy: lines and records written back, the three repairs, the apostrophe message, and
// the copy replacing an earlier one only when it is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reader/convert.h"
#include "reader/messages.h"
#include "repair/repaired_drawing.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Drawing;
using testing::DrawingHeader;
using testing::FileExists;
using testing::ReadFile;
using testing::Sjis;
using testing::Utf8;
using testing::WriteFile;

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The repaired copy of the fixture's drawing, converted as the batch converts it.
std::string CopyOf(ConversionFixture& f) {
  EXPECT_EQ(testing::FailureOf(f), "");
  return ReadFile(f.folder.File("Bdrawing.sfc"));
}

// A drawing of the header, the records each in an SXF block, and the end.
std::vector<std::string> WithRecords(const std::vector<std::string>& records) {
  std::vector<std::string> lines = DrawingHeader();
  for (const std::string& record : records) lines.insert(lines.end(), {"/*SXF", record, "SXF*/"});
  lines.push_back("ENDSEC;");
  return lines;
}

// A layer record that ends the cycle of every drawing below, so that it converts.
const std::string kLastLayer = "layer_feature(\\'Z\\','1')";

// A layer record spread over two lines, a text holding an embedded \', a blank line between
// blocks and a record that closes an SXF3 block.
const std::vector<std::string> kFixtureBody = {
    "/*SXF",
    "#10 = layer_feature(\\'2-11外形線\\','1')",
    "SXF*/",
    "/*SXF",
    "#25 = text_string_feature('1','1','1',\\'It\\'s\\',",
    "'0','0','5','10','1','0','0','1','1')",
    "SXF*/",
    "",
    "/*SXF3",
    "#37 = layer_feature(\\'1-3\\','1')",
    "SXF3*/",
    "ENDSEC;",
    "END-ISO-10303-21;",
};

struct RepairCase {
  int16_t flags;
  std::vector<std::string> ids;
  std::string layer_name;
  std::string apostrophe;
};

class RepairFlagsTest : public ::testing::TestWithParam<RepairCase> {};

TEST_P(RepairFlagsTest, WritesTheExactCopy) {
  const RepairCase& c = GetParam();
  ConversionFixture f(Drawing(Concat(DrawingHeader(), kFixtureBody)), c.flags);
  std::vector<std::string> expected =
      Concat(DrawingHeader(), {
                                  "/*SXF",
                                  c.ids[0] + " = layer_feature(\\'" + c.layer_name + "\\','1')",
                                  "SXF*/",
                                  "/*SXF",
                                  c.ids[1] + " = text_string_feature('1','1','1',\\'It" + c.apostrophe +
                                      "s\\','0','0','5','10','1','0','0','1','1')",
                                  "SXF*/",
                                  "",
                                  "/*SXF3",
                                  c.ids[2] + " = layer_feature(\\'1-3\\','1')",
                                  "SXF3*/",
                                  "ENDSEC;",
                                  "END-ISO-10303-21;",
                              });
  EXPECT_EQ(CopyOf(f), Drawing(expected));
  // The copy is written in pass 1, which stays quiet; the cycles never read the text.
  EXPECT_TRUE(f.messages.shown.empty());
}

const std::vector<std::string> kIdsAsRead = {"#10", "#25", "#37"};
const std::vector<std::string> kRenumbered = {"#10", "#20", "#30"};

INSTANTIATE_TEST_SUITE_P(EachRepairAndAllThree, RepairFlagsTest,
                         ::testing::Values(RepairCase{1, kIdsAsRead, "2-11外形線", "￥’"},
                                           RepairCase{2, kIdsAsRead, "外形線", "\\'"},
                                           RepairCase{4, kRenumbered, "2-11外形線", "\\'"},
                                           RepairCase{7, kRenumbered, "外形線", "￥’"}));

TEST(RepairedDrawingTest, NothingIsWrittenWithoutRepairFlags) {
  ConversionFixture f(Drawing(Concat(DrawingHeader(), kFixtureBody)), 0);
  EXPECT_EQ(testing::FailureOf(f), "");
  EXPECT_FALSE(FileExists(f.folder.File("Bdrawing.sfc")));
}

struct StripCase {
  std::string record;  // after "#10 = "
  std::string written;
};

class StripLayerNumbersTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripLayerNumbersTest, WritesTheName) {
  ConversionFixture f(Drawing(WithRecords({"#10 = " + GetParam().record, "#20 = " + kLastLayer})), 2);
  EXPECT_EQ(CopyOf(f), Drawing(WithRecords({"#10 = " + GetParam().written, "#20 = " + kLastLayer})));
}

INSTANTIATE_TEST_SUITE_P(
    Names, StripLayerNumbersTest,
    ::testing::Values(StripCase{"layer_feature(\\'2-11外形線\\','1')", "layer_feature(\\'外形線\\','1')"},
                      // The longer of two fitting prefixes goes first.
                      StripCase{"layer_feature(\\'1-12ABC\\','1')", "layer_feature(\\'ABC\\','1')"},
                      StripCase{"layer_feature(\\'15-15X\\','1')", "layer_feature(\\'X\\','1')"},
                      // Two prefixes, in one scan and in a second one.
                      StripCase{"layer_feature(\\'1-31-2W\\','1')", "layer_feature(\\'W\\','1')"},
                      StripCase{"layer_feature(\\'0-51-2W\\','1')", "layer_feature(\\'W\\','1')"},
                      StripCase{"layer_feature(\\'3-0-1Y\\','1')", "layer_feature(\\'-1Y\\','1')"},
                      StripCase{"layer_feature(\\'0-01Z\\','1')", "layer_feature(\\'1Z\\','1')"},
                      // No prefix, or nothing but one: unchanged, also where a shorter prefix would fit.
                      StripCase{"layer_feature(\\'外形線\\','1')", "layer_feature(\\'外形線\\','1')"},
                      StripCase{"layer_feature(\\'16-1A\\','1')", "layer_feature(\\'16-1A\\','1')"},
                      StripCase{"layer_feature(\\'0-5\\','1')", "layer_feature(\\'0-5\\','1')"},
                      StripCase{"layer_feature(\\'1-12\\','1')", "layer_feature(\\'1-12\\','1')"},
                      StripCase{"layer_feature(\\'0-15\\','1')", "layer_feature(\\'0-15\\','1')"},
                      StripCase{"layer_feature(\\'1-21-12\\','1')", "layer_feature(\\'1-12\\','1')"},
                      StripCase{"layer_feature(\\'\\','1')", "layer_feature(\\'\\','1')"},
                      // Fewer than two \': the text stays as read.
                      StripCase{"layer_feature(\\'1-2A','1')", "layer_feature(\\'1-2A','1')"},
                      StripCase{"layer_feature('1-2A','1')", "layer_feature('1-2A','1')"},
                      // An embedded \' with bit 1 off: the prefix goes, the rest of the name stays whole.
                      StripCase{"layer_feature(\\'1-2It\\'s\\','1')", "layer_feature(\\'It\\'s\\','1')"},
                      StripCase{"layer_feature(\\'It\\'s\\','1')", "layer_feature(\\'It\\'s\\','1')"}));

TEST(RepairedDrawingTest, StaleStringSlotIsNotTakenForTheName) {
  const std::vector<std::string> records = {"#10 = text_string_feature(\\'1-2A\\')",
                                            "#20 = layer_feature('1-2A','1')"};
  ConversionFixture f(Drawing(WithRecords(records)), 2);
  EXPECT_EQ(CopyOf(f), Drawing(WithRecords(records)));
}

TEST(RepairedDrawingTest, RenumberingGoesOnPast32760) {
  std::vector<std::string> lines = DrawingHeader();
  for (int i = 1; i <= 3275; ++i)
    lines.insert(lines.end(), {"#" + std::to_string(i) + " = line_feature('0')", "SXF*/"});
  lines.insert(lines.end(), {"#5 = line_feature('1')", "SXF*/", "#6 = line_feature('2')", "SXF*/",
                             "#7 = " + kLastLayer, "SXF3.1*/", "ENDSEC;"});
  ConversionFixture f(Drawing(lines), 4);
  const std::string tail = Drawing({"#32760 = line_feature('1')", "SXF*/", "#32770 = line_feature('2')",
                                    "SXF*/", "#32780 = " + kLastLayer, "SXF3.1*/", "ENDSEC;"});
  const std::string copy = CopyOf(f);
  ASSERT_GE(copy.size(), tail.size());
  EXPECT_EQ(copy.substr(copy.size() - tail.size()), tail);
}

TEST(RepairedDrawingTest, BytesThatAreNotShiftJisAreKept) {
  // A lone lead byte, bytes that never start a character, a lead byte at the end of a record line
  // whose trail would be on the next line, and a lone lead byte before the line end.
  const std::string body =
      "\x81 lone lead\r\n"
      "#10 = text_string_feature(\\'\x80\xA0\xFD\xFE\xFF\x82\r\n"
      "\x9F\\')\r\n"
      "SXF*/\r\n"
      "END\x88\r\n";
  const std::string last = Drawing({"#20 = " + kLastLayer, "SXF*/"});
  ConversionFixture f(Drawing(DrawingHeader()) + body + last, 1);
  EXPECT_EQ(CopyOf(f), Drawing(DrawingHeader()) +
                           "\x81 lone lead\r\n"
                           "#10 = text_string_feature(\\'\x80\xA0\xFD\xFE\xFF\x82\x9F\\')\r\n"
                           "SXF*/\r\n"
                           "END\x88\r\n" +
                           last);
}

struct MessageCase {
  int16_t flags;
  std::string string_read;
  std::string last_line;
};

class ApostropheMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ApostropheMessageTest, ShownOnceForEachEmbeddedApostropheFromTheCyclesOn) {
  const MessageCase& c = GetParam();
  ConversionFixture f(
      Drawing(WithRecords({"#120 = text_string_feature('1',\\'a\\'b\\'c\\')", "#130 = " + kLastLayer})),
      c.flags);
  std::vector<std::string> strings_read;
  const std::string failure = testing::FailureOf(f, [&](Hook hook, const Conversion& conv) {
    if (hook == Hook::kCycleStart) {
      EXPECT_TRUE(f.messages.shown.empty()) << "no message before the cycles";
    }
    if (hook == Hook::kPass1Record || hook == Hook::kPass3Record) {
      if (conv.record().FeatureName() == u"text_string")
        strings_read.push_back(Utf8(conv.record().String(1)));
    }
  });
  EXPECT_EQ(failure, "");
  // Pass 3 reads the text once; each of its two embedded apostrophes is reported.
  const std::string message = "drawing.sfc #120\r\n文字列中に半角の[\\']あり\r\n" + c.last_line;
  EXPECT_EQ(f.messages.shown, std::vector<std::string>(2, message));
  EXPECT_EQ(strings_read, std::vector<std::string>(2, c.string_read));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutFullWidth, ApostropheMessageTest,
                         ::testing::Values(MessageCase{1, "a￥’b￥’c", "全角に訂正しました"},
                                           MessageCase{0, "a\\'b\\'c", "（大半のＣＡＤは事故）"},
                                           MessageCase{6, "a\\'b\\'c", "（大半のＣＡＤは事故）"}));

// A partial drawing's stored text is tokenised again when its cycle starts, before any record of the
// cycle is read: the message then names the record read last, whatever the options.
TEST(RepairedDrawingTest, AnApostropheInAStoredPartialDrawingNamesTheRecordReadLast) {
  const std::vector<std::string> records = {
      "#10 = line_feature('1','1','1','1','2','0','5','0')", "#20 = sfig_org_feature(\\'It\\'s\\','1')",
      "#30 = line_feature('1','1','1','1','4','0','5','0')", "#40 = " + kLastLayer};
  for (int16_t flags : {0, 1, 4}) {
    ConversionFixture f(Drawing(WithRecords(records)), flags);
    EXPECT_EQ(testing::FailureOf(f), "");
    std::vector<std::string> named;
    for (const std::string& message : f.messages.shown)
      named.push_back(message.substr(0, message.find('\r')));
    // Then passes 3 and 4 of the first cycle read the sfig_org record itself. With the full-width
    // repair the text was stored repaired, and holds no apostrophe any more.
    std::vector<std::string> expected = {"drawing.sfc #20", "drawing.sfc #20"};
    if (flags != 1) expected.insert(expected.begin(), "drawing.sfc #40");
    EXPECT_EQ(named, expected) << flags;
  }
}

TEST(RepairedDrawingTest, DelimitersBetweenStringsAreNeitherReportedNorRepaired) {
  ConversionFixture f("", 1);
  Conversion conv(f.options, f.messages);
  EmbeddedApostropheRepair check(conv);
  conv.reader.SetApostropheCheck(&check);
  ReportApostrophesFromNowOn(conv);
  const std::string text = "drawing_attribute_feature(\\'x\\',\\' \\','1',\\'y\\')";
  conv.reader.TokeniseText(DecodeSjis(Sjis(text)));
  EXPECT_EQ(Utf8(conv.record().Text()), text);
  EXPECT_TRUE(f.messages.shown.empty());
}

// In a broken record whose strings open before "_feature", an apostrophe the repair replaces may stand
// in the feature name: the name is then read from the text as repaired, which the rest of the reading
// sees.
TEST(RepairedDrawingTest, AFeatureNameHoldingARepairedApostropheIsTheRepairedText) {
  ConversionFixture f("", 1);
  Conversion conv(f.options, f.messages);
  EmbeddedApostropheRepair check(conv);
  conv.reader.SetApostropheCheck(&check);
  conv.reader.TokeniseText(DecodeSjis(Sjis("ab\\'c\\'d_feature(\\'x\\')")));
  const SjisText& text = conv.record().Text();
  EXPECT_NE(Utf8(text), "ab\\'c\\'d_feature(\\'x\\')") << "the apostrophe in the name is repaired";
  EXPECT_EQ(SjisView(text).substr(0, conv.record().FeatureName().size()), conv.record().FeatureName());
  EXPECT_EQ(SjisView(text).substr(conv.record().FeatureName().size(), 8), u"_feature");
}

TEST(RepairedDrawingTest, FailureInPass1LeavesTheEarlierCopy) {
  // The second record is never closed: pass 1 fails after it has copied the first.
  std::vector<std::string> lines = DrawingHeader();
  lines.insert(lines.end(), {"#10 = line_feature('2')", "SXF*/", "#20 = line_feature('3')"});
  ConversionFixture f(Drawing(lines), 4);
  const std::string earlier = Drawing({"#10 = line_feature('1')", "SXF*/"});
  WriteFile(f.folder.File("Bdrawing.sfc"), earlier);
  EXPECT_EQ(testing::FailureOf(f), messages::kRecordNotClosed);
  EXPECT_EQ(ReadFile(f.folder.File("Bdrawing.sfc")), earlier);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(f.folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Bdrawing.sfc", "MEMO", "drawing.sfc"}))
      << "no temporary file is left";
}

TEST(RepairedDrawingTest, ConvertedDrawingKeepsTheLayerNameAsReadInReportAndTemplate) {
  const std::vector<std::string> body = {
      "/*SXF",
      "#7 = layer_feature(\\'2-11外形線\\','1')",
      "SXF*/",
      "/*SXF",
      "#17 = pre_defined_colour_feature(\\'red\\')",
      "SXF*/",
      "/*SXF",
      "#27 = text_font_feature(\\'ＭＳ 明朝\\')",
      "SXF*/",
      "/*SXF",
      "#37 = line_feature('1','1','1','1','0.0','0.0','10.0','0.0')",
      "SXF*/",
      "/*SXF",
      "#47 = text_string_feature('1','1','1',\\'It\\'s\\','0','0','5','10','1','0','0','1','1')",
      "SXF*/",
      "/*SXF",
      "#57 = layer_feature(\\'1-3\\','1')",
      "SXF*/",
      "ENDSEC;",
      "END-ISO-10303-21;",
  };
  ConversionFixture f(Drawing(Concat(DrawingHeader(), body)), 7);
  ASSERT_NO_THROW(ConvertDrawing(f.options, f.messages));

  std::vector<std::string> expected = body;
  expected[1] = "#10 = layer_feature(\\'外形線\\','1')";
  expected[4] = "#20 = pre_defined_colour_feature(\\'red\\')";
  expected[7] = "#30 = text_font_feature(\\'ＭＳ 明朝\\')";
  expected[10] = "#40 = line_feature('1','1','1','1','0.0','0.0','10.0','0.0')";
  expected[13] = "#50 = text_string_feature('1','1','1',\\'It￥’s\\','0','0','5','10','1','0','0','1','1')";
  expected[16] = "#60 = layer_feature(\\'1-3\\','1')";
  EXPECT_EQ(ReadFile(f.folder.File("Bdrawing.sfc")), Drawing(Concat(DrawingHeader(), expected)));

  // Pass 3 reads the text once; the message names the record it split last.
  EXPECT_EQ(f.messages.shown,
            std::vector<std::string>{"drawing.sfc #47\r\n文字列中に半角の[\\']あり\r\n全角に訂正しました"});
  const std::string name_as_read = Sjis("2-11外形線");
  EXPECT_NE(ReadFile(f.folder.File("Bdrawing.csv")).find(name_as_read), std::string::npos);
  EXPECT_NE(ReadFile(f.folder.File("Bdrawing.dxf")).find(name_as_read), std::string::npos);
}

}  // namespace
}  // namespace tavlo
