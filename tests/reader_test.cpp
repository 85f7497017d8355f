// The record reader and the pass driver: records joined and tokenised, the resume point, the usage
// cycles, which record reaches which hook, and every reading failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "reader/convert.h"
#include "reader/messages.h"
#include "reader/record_reader.h"
#include "repair/repaired_drawing.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {
namespace {

using testing::ConversionFixture;
using testing::Drawing;
using testing::DrawingHeader;
using testing::FailureOf;
using testing::Sjis;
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

struct Visit {
  Hook hook;
  int cycle;
  std::string id;
  double cycle_scale;
};

std::vector<Visit> Visits(ConversionFixture& f, std::initializer_list<Hook> hooks) {
  std::vector<Visit> visits;
  std::string failure = FailureOf(f, [&](Hook hook, const Conversion& conv) {
    for (Hook wanted : hooks) {
      if (hook == wanted) {
        visits.push_back({hook, conv.usage.CycleNo, Utf8(conv.record().Id()), conv.usage.CycleScale});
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

// Texts placed by the program, tokenised as the cycles tokenise them, the repair check attached.
class TokeniseTest : public ::testing::Test {
 protected:
  TokeniseTest() { conv.reader.SetApostropheCheck(&check); }

  void Tokenise(const std::string& utf8) { conv.reader.TokeniseText(FromUtf8(utf8)); }
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (int i = 1; i <= conv.record().StringCount(); ++i) out.push_back(Utf8(conv.record().String(i)));
    return out;
  }
  std::vector<double> Numbers() const {
    std::vector<double> out;
    for (int i = 1; i <= conv.record().NumberCount(); ++i) out.push_back(conv.record().Number(i));
    return out;
  }

  ConversionFixture fixture;
  Conversion conv{fixture.options, fixture.messages};
  EmbeddedApostropheRepair check{conv};
};

TEST_F(TokeniseTest, NumbersFromPlainApostrophesAndStringsFromBackslashApostrophes) {
  Tokenise("layer_feature(\\'A-1\\','1')");
  EXPECT_EQ(Utf8(conv.record().FeatureName()), "layer");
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
  ReportApostrophesFromNowOn(conv);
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
  EXPECT_EQ(conv.record().NumberCount(), 1);
  EXPECT_EQ(conv.record().Number(1), 9);
  EXPECT_EQ(conv.record().Number(8), 8);
  EXPECT_EQ(conv.record().Number(9), 0);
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
  for (const Case& c : cases) EXPECT_EQ(testing::FailureOf([&] { Tokenise(c.text); }), c.message) << c.text;
}

// What the current record gives the handlers (slots beyond the count included), or the message the
// reading failed with.
std::string TokensOf(const Record& rec, const std::function<void()>& read) {
  const std::string failure = testing::FailureOf(read);
  if (!failure.empty()) return "failed: " + failure;
  std::string out = Utf8(rec.FeatureName()) + "|" + Utf8(rec.Text()) + "|";
  for (int i = 1; i <= rec.StringCount(); ++i) out += Utf8(rec.String(i)) + "|";
  for (size_t k = 1; k < 40; ++k) out += PrintDouble(rec.Number(k));
  return out + "|" + std::to_string(rec.NumberCount()) + "|" + std::to_string(rec.StringCount());
}

// A reader of the drawing in `f`, reading on bytes or (the slow road every reading can fall back to)
// on characters.
struct Reading {
  Reading(ConversionFixture& f, bool characters) : conv(f.options, f.messages) {
    conv.reader.set_reads_characters(characters);
    conv.reader.Open();
  }
  Conversion conv;
};

TEST(RecordReader, RecordsReadOnTheirBytesGiveTheTokensOfTheirCharacters) {
  const std::vector<std::string> lines = {
      "#10 = line_feature('1','2','3','4','0.0','-0','10.25','1E3')",
      "#20 = line_feature(' 12 ','+5','','-','.','007','0.000','1.5e-3')",
      "#30 = line_feature('123456789012345678901234','9007199254740993','0.12345678901234567890123')",
      "#40 = text_string_feature('2','7','5',\\'It\\'s\\','13.49','8.973')",
      "#50 = sfig_locate_feature(\\'A\\',\\'B\\','3')",
      "#60 = drawing_attribute_feature(\\' \\',\\' \\',\\'x\\')",
      "#70 = text_string_feature(\\'open\\'closed','1')",
      "#80 = polyline_feature('1','2','3','4','3','(0,10,20.5)','(0,5,-1)')",
      "#90 = polyline_feature('1','2','3','4','2.5','(0,1)','(2,3)')",
      "#100 = text_string_feature('1',\\'寸法表\\','2')",
      "#101 = text_string_feature('1',\\'平面図 詳細図\\','2.5')",
      "#102 = layer_feature(\\'外形線\\','1')",
      "#103 = text_string_feature(\\'It\\'s 図\\','1')",
      "#104 = 図_feature('1')",
      "#104 = 図＼feature_x_feature('1')",
      "#105 = polyline_feature('1','2','3','4','2','(0,1)','(2,3)') 図",
      "#106 = text_string_feature('1',\\'ソ\\','2')",
      "#107 = line_feature('1図','2','3E図','4')",
      "#108 図= line_feature('1')",
      "#109 =図line_feature('1')",
      "#112 = text_string_feature(\\'表','2')",
      "#113 = line_feature('1',表'2','3')",
      "#110 = line_feature('1','2','3",
      "#120 = polyline_feature('1','2','3','4','3','(0,10,20)','(0,5')",
      "#130 = line('1','2')",
      "#140 line_feature('1')",
      "#150 =",
  };
  ConversionFixture f(Drawing(WithHeader(lines)));
  Reading by_bytes(f, false), by_chars(f, true);
  for (const std::string& line : lines) {
    const std::string expected =
        TokensOf(by_chars.conv.record(), [&] { by_chars.conv.reader.NextRecordOrFail(); });
    EXPECT_EQ(TokensOf(by_bytes.conv.record(), [&] { by_bytes.conv.reader.NextRecordOrFail(); }), expected)
        << line;
    if (expected.rfind("failed", 0) != 0) {
      EXPECT_EQ(Utf8(by_bytes.conv.record().Id()), Utf8(by_chars.conv.record().Id())) << line;
    }
    // The same text placed by the program, as a line of a work file, in bytes and in characters.
    const std::string bytes = Sjis(line);
    const std::string text = bytes.substr(std::min(bytes.find('=') + 2, bytes.size()));
    EXPECT_EQ(TokensOf(by_bytes.conv.record(), [&] { by_bytes.conv.reader.TokeniseTextBytes(text); }),
              TokensOf(by_chars.conv.record(), [&] { by_chars.conv.reader.TokeniseText(DecodeSjis(text)); }))
        << line;
  }
}

// Numbers read late must reach every slot that a later record or handler can see with the value the
// whole reading would have given it, whenever they are asked for.
TEST(RecordReader, NumbersReadLateGiveWhatAWholeReadingGives) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto number = [&]() -> std::string {
    switch (pick(5)) {
      case 0:
        return std::to_string(pick(300));
      case 1:
        return std::to_string(pick(100000)) + "." + std::to_string(pick(1000000));
      case 2:
        return "-" + std::to_string(pick(50)) + ".5";
      case 3:
        return std::to_string(pick(9)) + "E" + std::to_string(pick(5) - 2);
      default:
        return pick(2) ? " 3 " : "";
    }
  };
  std::vector<std::string> lines;
  for (int r = 0; r < 3000; ++r) {
    std::string line = "#" + std::to_string(10 * r) + " = ";
    if (pick(3) == 0) {
      const int n = pick(12);
      std::string xs, ys;
      for (int i = 0; i < n; ++i) {
        xs += (i ? "," : "") + number();
        ys += (i ? "," : "") + number();
      }
      line += "polyline_feature('1','2','3','4','";
      line += std::to_string(n);
      line.append("','(").append(xs).append(")','(").append(ys).append(")')");
    } else {
      // Lines are read for their first four numbers, texts (as definitions are) whole.
      line += pick(4) ? "line_feature(" : "text_string_feature(\\'t\\',";
      const int n = pick(14);
      for (int i = 0; i < n; ++i) line += (i ? ",'" : "'") + number() + "'";
      line += ")";
    }
    lines.push_back(line);
  }
  // Falling counts leave a run of unread numbers per text, more than are kept.
  for (int n = 30; n >= 5; --n) {
    std::string line = "#1 = line_feature(";
    for (int i = 0; i < n; ++i) line += (i ? ",'" : "'") + std::to_string(n * 100 + i) + "'";
    lines.push_back(line + ")");
  }
  lines.push_back("#2 = line_feature('1','2','3','4','5','6')");
  ConversionFixture f(Drawing(WithHeader(lines)));
  Reading whole(f, false), first(f, false);
  auto reads_texts_whole = [](SjisView feature) { return feature == u"text_string"; };
  auto same_slots = [&](const std::string& what) {
    for (size_t k = 1; k <= 40; ++k) {
      ASSERT_EQ(first.conv.record().Number(k), whole.conv.record().Number(k)) << k << " " << what;
    }
    ASSERT_EQ(first.conv.record().NumberCount(), whole.conv.record().NumberCount()) << what;
  };
  for (const std::string& line : lines) {
    ASSERT_TRUE(whole.conv.reader.NextRecord());
    ASSERT_TRUE(first.conv.reader.NextRecord(reads_texts_whole));
    same_slots(line);
  }
  // A text placed by the program reads whole and settles what was left unread beyond its count.
  whole.conv.reader.TokeniseText(FromUtf8("sfig_org_feature(\\'A\\','1')"));
  first.conv.reader.TokeniseText(FromUtf8("sfig_org_feature(\\'A\\','1')"));
  same_slots("placed");
}

// The usage report of a drawing converted as users convert it: no observer and no repair option, so
// every shortcut of the reader is taken. UTF-8; empty when the conversion failed.
std::string ReportAsUsersRunIt(const std::vector<std::string>& records) {
  ConversionFixture f(Drawing(WithHeader(records)));
  if (!FailureOf(f).empty()) return "";
  return Utf8(DecodeSjis(testing::ReadFile(f.folder.File("Bdrawing.csv"))));
}

// The reader leaves record texts undecoded and numbers unread until something asks for them. The
// drawings below are read whole only by handlers that ask late: what they get must be what a full
// reading gives.
TEST(RecordReader, TextsDecodedLateAreTheTextsOfTheirRecords) {
  // Partial drawing P has no placement after it, so its cycle keeps the sfig_org text itself and its
  // scale is the stale slot 5 of that text: 1, from the last line. The placement before P, decoded
  // first, would give scale 2, and the box on layer "0" (a tenth of the sheet is 6237 at scale 1,
  // 24948 at scale 2) would then make its polyline outweigh the two lines of colour 5.
  const std::string report = ReportAsUsersRunIt({
      "#10 = drawing_sheet_feature(\\'A4\\','4','1','0','0')",
      "#20 = text_font_feature(\\'F\\')",
      "#30 = sfig_locate_feature('1',\\'X\\','0','0','0','0.5','0.5')",
      "#40 = polyline_feature('1','3','1','1','5','(0,100,100,0,0)','(0,0,100,100,0)')",
      "#50 = line_feature('1','5','1','1','200','0','300','0')",
      "#60 = line_feature('1','5','1','1','1','0','400','0')",
      "#70 = sfig_org_feature(\\'P\\','1')",
      "#80 = layer_feature(\\'0\\','1')",
  });
  EXPECT_NE(report.find("\r\n'0, 5 ,yellow(黄) ,,, 2 ,黄\r\n"), std::string::npos) << report;
}

TEST(RecordReader, NumbersReadLateAreTheNumbersOfTheirRecords) {
  // The linetype lists two values for four elements, so its total reaches into slots 4 and 5, which
  // still hold the first line's width code 1 and its first X, 10: 3 + 1 + 1 + 10 = 15 is nearest to
  // standard linetype 4 (15.25). Without the first line's fifth number it would be 5, nearest to 10.
  const std::string report = ReportAsUsersRunIt({
      "#10 = line_feature('1','1','1','1','10','0','0','0')",
      "#20 = user_defined_font_feature(\\'u\\','4','(3,1)')",
      "#30 = line_feature('1','1','17','1','0','0','10','0')",
      "#40 = layer_feature(\\'L\\','1')",
  });
  EXPECT_NE(report.find("\r\nL, 17 ,u, 4 ,一点長鎖線\r\n"), std::string::npos) << report;
}

// An observer that reads everything of every record it is shown sees what a full reading gives; the
// reading itself, and so every output and message, stays as it is unwatched.
TEST(RecordReader, WatchingChangesNothingThatIsRead) {
  const std::string plan = testing::ReadFile(std::string(TAVLO_SOURCE_DIR) + "/tests/golden/plan.sfc");
  const std::string traps = Drawing(WithHeader({
      "#10 = line_feature('1','1','1','1','10','0','0','0')",
      "#20 = user_defined_font_feature(\\'u\\','4','(3,1)')",
      "#30 = sfig_locate_feature('1',\\'X\\','0','0','0','0.5','0.5')",
      "#40 = polyline_feature('1','3','17','1','5','(0,100,100,0,0)','(0,0,100,100,0)')",
      "#60 = line_feature('1','5','1','1','1','0','400','0')",
      "#70 = sfig_org_feature(\\'P\\','1')",
      "#80 = layer_feature(\\'0\\','1')",
  }));
  // A number beyond the range of a double that nothing reads: the line lies before the resume point,
  // and the next line takes its slots before anything reads them. The observer may see it (as ValNumber
  // gives it); the conversion must still not fail for it.
  const std::string unread = Drawing(WithHeader({
      "#10 = line_feature('1','1','1','1','0','0','1e999','0')",
      "#20 = line_feature('1','1','1','1','0','0','1','0')",
      "#30 = text_font_feature(\\'F\\')",
      "#40 = line_feature('1','1','1','1','0','0','1','0')",
      "#50 = layer_feature(\\'A\\','1')",
  }));
  for (const std::string& drawing : {plan, traps, unread}) {
    for (int16_t repair_flags : {0, 7}) {
      ConversionFixture unwatched(drawing, repair_flags), watched(drawing, repair_flags);
      ASSERT_EQ(FailureOf(unwatched), "");
      int64_t seen = 0;
      ASSERT_EQ(FailureOf(watched,
                          [&](Hook, const Conversion& conv) {
                            const Record& rec = conv.record();
                            seen += static_cast<int64_t>(rec.Id().size() + rec.Text().size());
                            for (size_t k = 1; k <= 40; ++k) seen += rec.Number(k) != 0 ? 1 : 0;
                            for (size_t k = 1; k <= 3; ++k)
                              seen += static_cast<int64_t>(rec.String(k).size());
                          }),
                "");
      EXPECT_GT(seen, 0);
      for (const char* output : {"Bdrawing.csv", "Bdrawing.dxf"}) {
        EXPECT_EQ(testing::ReadFile(watched.folder.File(output)),
                  testing::ReadFile(unwatched.folder.File(output)))
            << output << " " << repair_flags;
      }
      if (repair_flags != 0) {
        EXPECT_EQ(testing::ReadFile(watched.folder.File("Bdrawing.sfc")),
                  testing::ReadFile(unwatched.folder.File("Bdrawing.sfc")));
      }
      EXPECT_EQ(watched.messages.shown, unwatched.messages.shown);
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
      texts.push_back(Utf8(conv.record().Id()) + "|" + Utf8(conv.record().Text()));
  });
  // The last record is never closed.
  EXPECT_EQ(failure, messages::kRecordNotClosed);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"#5|text_string_feature('1','2')", "#6|layer_feature(\\'A\\','1')"}));
}

// RecordNo grows by 10 a record, so 32 bits end after 214.7 million records (a drawing of 4.3 GB); the
// resume point is taken from it and compared with it. Both must count far past that.
using RecordCounter = decltype(std::declval<const RecordReader&>().RecordNo());
static_assert(std::numeric_limits<RecordCounter>::max() >= int64_t{1} << 62);
static_assert(std::is_same_v<decltype(std::declval<const RecordReader&>().ResumePoint()), RecordCounter>);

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

// A record longer than the longest a conversion reads (256 MB; lowered here) ends it with a message that
// names the record, before more of it is read; so does a line of any other kind. One that long is read.
TEST(RecordReader, ARecordLongerThanTheLongestReadEndsTheConversion) {
  const std::string layer = "#90 = layer_feature(\\'A\\','1')";
  const std::string too_long = std::string(messages::kRecordTooLong) + "#20";
  // A line record of exactly `bytes` bytes, its id and all.
  auto record_of = [](size_t bytes) {
    std::string record = "#20 = text_string_feature('1','1','1',\\'";
    const std::string end = "\\','0','0','5','20','0.5','0','0','1','1')";
    record.append(bytes - record.size() - end.size(), 'a');
    return record + end;
  };
  struct Case {
    const char* what;
    size_t longest;
    std::vector<std::string> lines;
    std::string message;  // empty: it converts
  };
  const std::string two_lines = record_of(1500);
  const Case cases[] = {
      {"as long as the longest", 1000, WithHeader({record_of(1000), layer}), ""},
      {"a byte longer", 1000, WithHeader({record_of(1001), layer}), too_long},
      {"joined from lines", 1000,
       WithHeader({"/*SXF", two_lines.substr(0, 800), two_lines.substr(800), "SXF*/", layer}, false),
       too_long},
      {"beyond the read buffer", 100000, WithHeader({record_of(200000), layer}), too_long},
      {"a comment", 1000, WithHeader({"/* " + std::string(2000, 'c') + " */", layer}),
       std::string(messages::kLineTooLong)},
      {"a header line",
       1000,
       {"ISO-10303-21;", "HEADER;" + std::string(2000, ' '), "DATA;", "ENDSEC;"},
       std::string(messages::kLineTooLong)},
  };
  for (const Case& c : cases) {
    ConversionFixture f(Drawing(c.lines), 1);
    f.options.longest_record_bytes = static_cast<int64_t>(c.longest);
    EXPECT_EQ(FailureOf(f), c.message) << c.what;
  }
}

// Long strings wait in their record's bytes, and a long record lets its bytes go once it is read: every
// string, stale slots included, every text and id is what the records hold, however it is asked for.
TEST(RecordReader, LongRecordsGiveWhatTheyHold) {
  const std::string ascii(70000, 'a');
  std::string japanese;  // ソ's second byte is a backslash: the record is read as characters
  for (int i = 0; i < 20000; ++i) japanese += "ソ図";
  const std::string huge(size_t{17} << 20, 'h');
  auto text_of = [](const std::string& string) {
    return "text_string_feature('1','1','1',\\'" + string + "\\','0','0','5','20','0.5','0','0','1','1')";
  };
  const std::string line = "line_feature('1','1','1','1','0','0','10','0')";
  struct Line {
    std::string text;    // UTF-8, after "#id = "
    std::string string;  // slot 1 after it, a stale one included
  };
  const std::vector<Line> lines = {
      {text_of(ascii), ascii}, {line, ascii}, {text_of(japanese), japanese}, {line, japanese},
      {text_of(huge), huge},   {line, huge},  {text_of(ascii), ascii},
  };
  std::vector<std::string> records, texts, strings;
  for (size_t i = 0; i < lines.size(); ++i) {
    records.push_back("#" + std::to_string(10 * (i + 1)) + " = " + lines[i].text);
    texts.push_back(Sjis(lines[i].text));
    strings.push_back(Sjis(lines[i].string));
  }
  ConversionFixture f(Drawing(WithHeader(records)));
  for (bool characters : {false, true}) {
    Reading reading(f, characters);
    RecordReader& reader = reading.conv.reader;
    const Record& rec = reading.conv.record();
    auto pieces = [&rec] {
      std::string whole;
      rec.StringPieces(1, [&](SjisView piece) { whole += EncodeSjis(piece); });
      return whole;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(reader.NextRecord()) << i;
      const std::string what = std::to_string(i) + (characters ? " as characters" : " on bytes");
      const std::string& expected = strings[i];
      // In pieces, then whole, then in pieces again; compared as a whole, so that a failure does not
      // print megabytes.
      EXPECT_TRUE(pieces() == expected) << what;
      EXPECT_TRUE(EncodeSjis(rec.String(1)) == expected) << what;
      EXPECT_TRUE(pieces() == expected) << what;
      EXPECT_EQ(rec.String(2), SjisText()) << what;
      EXPECT_EQ(Utf8(rec.Id()), "#" + std::to_string(10 * (i + 1))) << what;
      EXPECT_TRUE(rec.TextBytes() == texts[i]) << what;
      EXPECT_TRUE(EncodeSjis(rec.Text()) == texts[i]) << what;
    }
    // A text the program places leaves the stale slot as it was.
    reader.TokeniseTextBytes("line_feature('1')");
    EXPECT_TRUE(pieces() == ascii);
  }
}

// A long record goes to the repaired copy and the page as it was read, its bytes read again from the
// drawing.
TEST(RecordReader, ALongRecordReachesTheOutputsWhole) {
  const std::string huge(size_t{17} << 20, 'h');
  const std::string text =
      "text_string_feature('1','1','1',\\'" + huge + "\\','0','0','5','20','0.5','0','0','1','1')";
  ConversionFixture f(Drawing(WithHeader({"#10 = " + text, "#20 = layer_feature(\\'A\\','1')"})), 1);
  f.options.html_report = true;
  ASSERT_EQ(FailureOf(f), "");
  const std::string copy = testing::ReadFile(f.folder.File("Bdrawing.sfc"));
  EXPECT_NE(copy.find("\r\n#10 = " + text + "\r\nSXF*/\r\n"), std::string::npos);
  // The page's picture draws a text as far as its first 4096 bytes.
  EXPECT_NE(testing::ReadFile(f.folder.File("Bdrawing.html")).find(">" + huge.substr(0, 4096) + "</text>"),
            std::string::npos);
}

// A number beyond the range of a double (ValNumber gives it as infinity) would reach the outputs as
// "Inf". It fails the drawing instead, with a message naming the record it stands in, wherever it stands
// and whenever it is read; earlier outputs stay as they were.
TEST(RecordReader, NumbersBeyondTheRangeOfADoubleFailTheirRecord) {
  const std::string layer = "#90 = layer_feature(\\'A\\','1')";
  const std::string line = "#50 = line_feature('1','1','1','1','0','0','1','0')";
  const struct {
    std::vector<std::string> records;
    const char* record_id;
  } cases[] = {
      // Left unread by pass 1 until the layer record's handler reads what is still unread.
      {{"#40 = line_feature('1','1','1','1','0','0','1e999','0')", layer}, "#40"},
      // Its slots taken by the next line before anything read it: pass 3 reads it.
      {{"#40 = line_feature('1','1','1','1','0','0','1e999','0')", line, layer}, "#40"},
      {{"#40 = circle_feature('1','1','1','1','0','0','-1E+400')", line, layer}, "#40"},
      {{"#40 = polyline_feature('1','1','1','1','2','(0,1)','(0,1e999)')", layer}, "#40"},
      {{"#40 = text_string_feature('1','1','1','0','0','1e309','10','1','0','0','1','1')", line, layer},
       "#40"},
      // Read by the definition handlers of pass 1.
      {{"#10 = drawing_sheet_feature(\\'S\\','9','1','1e999','100')", layer}, "#10"},
      {{"#10 = width_feature('-1e999')", layer}, "#10"},
      {{"#10 = user_defined_font_feature(\\'u\\','2','(1e999,1)')", layer}, "#10"},
      {{"#10 = user_defined_colour_feature('1e999','0','0')", layer}, "#10"},
      {{"#40 = sfig_locate_feature('1',\\'F\\','0','0','0','1e999','1')", layer}, "#40"},
      // Read by the layer record's handler before the next line takes its slots; the line lies before
      // the resume point, so no cycle reads it again.
      {{"#40 = line_feature('1','1','1','1','0','0','1e999','0')", "#45 = layer_feature(\\'A\\','1')", line,
        "#55 = text_font_feature(\\'F\\')", line, layer},
       "#40"},
  };
  for (const auto& c : cases) {
    for (int16_t repair_flags : {0, 7}) {
      ConversionFixture f(Drawing(WithHeader(c.records)), repair_flags);
      testing::WriteFile(f.folder.File("Bdrawing.csv"), "earlier report");
      EXPECT_EQ(FailureOf(f), std::string(messages::kNumberOutOfRange) + c.record_id) << c.records.front();
      EXPECT_EQ(testing::ReadFile(f.folder.File("Bdrawing.csv")), "earlier report");
      EXPECT_FALSE(testing::FileExists(f.folder.File("Bdrawing.dxf")));
      EXPECT_FALSE(testing::FileExists(f.folder.File("Bdrawing.sfc")));
    }
  }
  // A number that nothing reads cannot reach an output: this line lies before the resume point, and
  // the next one takes its slots before anything reads them. The repair options read no more.
  for (int16_t repair_flags : {0, 7}) {
    ConversionFixture f(Drawing(WithHeader({"#10 = line_feature('1','1','1','1','0','0','1e999','0')", line,
                                            "#60 = text_font_feature(\\'F\\')", line, layer})),
                        repair_flags);
    EXPECT_EQ(FailureOf(f), "") << repair_flags;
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

// The placements pass 4 reaches among records of one line and of several, closed by changing end
// lines, and a text that only mentions a word.
TEST(RecordReader, PassFourFindsPlacementsAmongRecordsOfEveryShape) {
  ConversionFixture f(Drawing(
      WithHeader({"/*SXF",
                  "#10 = line_feature('1','1','1','1','0','0','1','0')",
                  "SXF*/",
                  "/*SXF",
                  "#20 = sfig_org_feature(\\'F\\','3')",
                  "SXF*/",
                  "/*SXF",
                  "#30 = line_feature('1','1','1','1','0','0','2','0')",
                  "SXF3*/",
                  "/*SXF",
                  "#40 = sfig_locate_feature('1',\\'F\\','0','0','0','1','1')",
                  "SXF3*/",
                  "/*SXF",
                  "#50 = polyline_feature('1','1','1','1','2',",
                  "'(0,1)','(0,1)')",
                  "SXF*/",
                  "/*SXF",
                  "#60 = sfig_locate_feature('1',\\'F\\',",
                  "'5','5','0','1','1')",
                  "SXF*/",
                  "/*SXF",
                  "#70 = text_string_feature('1','1','1',\\'layer\\','0','0','1','1','0','0','0','1','1')",
                  "SXF*/",
                  "/*SXF",
                  "#80 = sfig_locate_feature('1',\\'F\\','9','9','0','1','1')",
                  "SXF3.1*/",
                  "/*SXF",
                  "#90 = layer_feature(\\'A\\','1')",
                  "SXF*/"},
                 false)));
  std::vector<Visit> v = Visits(f, {Hook::kPass4Placement});
  EXPECT_EQ(Ids(v, Hook::kPass4Placement), (std::vector<std::string>{"1:#40", "1:#60", "1:#80"}));
  EXPECT_EQ(FailureOf(f), "");
}

// A stop request ends the conversion at the next record it reads, wherever that is: a failure of its
// own that leaves every earlier output as it was and no temporary file beside them.
TEST(StopRequestTest, EndsTheConversionAtTheNextRecord) {
  const std::string drawing = Drawing(WithHeader(
      {"#10 = line_feature('1','1','1','1','0','0','5','0')", "#20 = sfig_org_feature(\\'G\\','3')",
       "#30 = line_feature('1','1','1','1','0','0','1','1')", "#40 = sfig_org_feature(\\'P\\','1')",
       "#50 = sfig_locate_feature('1',\\'P\\','0','0','0','1','1')",
       "#60 = line_feature('1','1','1','1','0','0','10','0')",
       "#70 = sfig_locate_feature('1',\\'G\\','5','5','0','1','1')", "#80 = layer_feature(\\'A\\','1')"}));
  const std::string stopped(messages::kConversionStopped);
  auto leftovers = [](const testing::TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(entry.path());
    }
    return names;
  };
  struct Case {
    Hook hook;  // the request is made at the first visit of this point
    bool every_output;
    std::string failure;
  };
  const Case cases[] = {
      {Hook::kPass1Record, true, stopped},
      {Hook::kPass2Record, true, stopped},
      {Hook::kPass3Record, false, stopped},
      {Hook::kPass4Placement, true, stopped},
      {Hook::kCycleEnd, false, stopped},
      // Nothing is read after the weights are chosen: the conversion ends well, unless the drawing's
      // DXF reads the drawing again.
      {Hook::kDominantChosen, false, ""},
      {Hook::kDominantChosen, true, stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.hook) << " " << c.every_output);
    ConversionFixture f(drawing, c.every_output ? 7 : 0);
    f.options.drawing_dxf = f.options.html_report = c.every_output;
    StopRequest stop;
    f.options.stop = &stop;
    testing::WriteFile(f.folder.File("Bdrawing.csv"), "earlier report");
    EXPECT_EQ(FailureOf(f,
                        [&](Hook hook, const Conversion&) {
                          if (hook == c.hook) stop.Request(2);
                        }),
              c.failure);
    EXPECT_EQ(testing::ReadFile(f.folder.File("Bdrawing.csv")) == "earlier report", !c.failure.empty());
    EXPECT_EQ(testing::FileExists(f.folder.File("Bdrawing.dxf")), c.failure.empty());
    EXPECT_EQ(leftovers(f.folder), std::vector<std::string>{});
  }
  // Unwatched, the conversion takes its own ways through the drawing, and stops all the same.
  ConversionFixture f(drawing, 7);
  StopRequest stop;
  f.options.stop = &stop;
  stop.Request();
  EXPECT_EQ(stop.Signal(), 0);
  EXPECT_EQ(FailureOf(f), stopped);
  EXPECT_EQ(leftovers(f.folder), std::vector<std::string>{});
}

// A drawing that is not Shift-JIS converts as before, with one warning naming the first record whose
// strings are not; a drawing that is UTF-8 throughout is said to look like UTF-8.
TEST(EncodingCheckTest, OneWarningNamesTheFirstRecordThatIsNotShiftJis) {
  const std::string layer = "#90 = layer_feature(\\'A\\','1')";
  auto text = [](const std::string& id, const std::string& bytes) {
    return "/*SXF\r\n" + id + " = text_string_feature('1','1','1',\\'" + bytes +
           "\\','0','0','1','1','0','0','0','1','1')\r\nSXF*/\r\n";
  };
  auto drawing = [&](const std::string& records) {
    std::string head;
    for (const std::string& line : DrawingHeader()) head += line + "\r\n";
    return head + "/*SXF\r\n#10 = line_feature('1','1','1','1','0','0','1','0')\r\nSXF*/\r\n" + records +
           "/*SXF\r\n" + layer + "\r\nSXF*/\r\nENDSEC;\r\n";
  };
  struct Case {
    std::string drawing;
    std::vector<std::string> shown;
  };
  const std::string warning(messages::kNotShiftJis);
  const Case cases[] = {
      // UTF-8 throughout: "あいう" has a pair Shift-JIS does not assign.
      {drawing(text("#20", "abc") + text("#30", "あいう") + text("#40", "えお")),
       {warning + "#30\r\nUTF-8で書かれた図面のようです"}},
      // Shift-JIS with one byte that is neither (and so no UTF-8 either).
      {drawing(text("#20", Sjis("壁")) + text("#30", "\x80x") + text("#40", "\xFF")), {warning + "#30"}},
      {drawing(text("#20", Sjis("壁・ｶﾅ・①")) + text("#30", Sjis("表"))), {}},
  };
  for (const Case& c : cases) {
    for (int16_t repair_flags : {0, 7}) {
      ConversionFixture f(c.drawing, repair_flags);
      EXPECT_EQ(FailureOf(f), "");
      EXPECT_EQ(f.messages.shown, c.shown);
      EXPECT_TRUE(testing::FileExists(f.folder.File("Bdrawing.csv")));
    }
  }
}

// "データー解析失敗　処理不能" names the record and the line it starts on, as the drawing is laid out
// (its header, other lines, records of several lines, either kind of line end).
TEST(UnreadableRecordTest, TheMessageNamesTheRecordAndItsLine) {
  const std::string cut = "#40 = line_feature('1','2','3";
  struct Case {
    std::vector<std::string> lines;
    std::string line_end;
    std::string detail;
  };
  const std::vector<std::string> header = DrawingHeader();  // 7 lines
  auto with = [&header](std::vector<std::string> lines) {
    lines.insert(lines.begin(), header.begin(), header.end());
    lines.push_back("ENDSEC;");
    return lines;
  };
  const Case cases[] = {
      {with({"/*SXF", cut, "SXF*/"}), "\r\n", ": #40（9行目）"},
      {with({"/*SXF", "#10 = line_feature('1','1','1','1',", "'0','0','1','0')", "SXF3*/", "", "/*SXF",
             "#20 = sfig_org_feature(\\'F\\','3')", "SXF*/", "/*SXF", cut, "SXF*/"}),
       "\r\n", ": #40（17行目）"},
      {with({"/*SXF", "#10 = line_feature('1','1','1','1','0','0','1','0')", "SXF*/", "/*SXF", cut, "SXF*/"}),
       "\n", ": #40（12行目）"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& line : c.lines) bytes += Sjis(line) + c.line_end;
    for (int16_t repair_flags : {0, 7}) {
      ConversionFixture f(bytes, repair_flags);
      EXPECT_EQ(FailureOf(f), std::string(messages::kCannotProcess) + c.detail) << c.detail;
    }
  }
}

}  // namespace
}  // namespace tavlo
