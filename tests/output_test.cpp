// The usage report and the DXF layer template: byte-exact files from hand-filled conversions, the
// naming rules, and whole drawings converted by tavlo-batch against hand-written golden files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "output/dxf_names.h"
#include "output/dxf_strings.h"
#include "output/dxf_template.h"
#include "output/usage_report.h"
#include "reader/reference_tables.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"
#include "textio/slots.h"

namespace tavlo {
namespace {

using testing::ReadFile;
using testing::Sjis;

// Lines as Shift-JIS, each closed by CR LF.
std::string Lines(const std::vector<std::string>& utf8_lines) { return testing::Drawing(utf8_lines); }

// DXF pairs written as they stand in the file: the group code as its Print-style integer, the value
// line exactly as given (spaces included).
std::string Pairs(const std::vector<std::pair<int, std::string>>& pairs) {
  // Only the group code gets a blank on each side here, so code 0 becomes the line " 0 " and 62
  // becomes " 62 ". Values go through untouched, which is why callers write numeric values with
  // their own blanks, such as " 420 ", and names without any.
  std::vector<std::string> lines;
  for (const auto& [code, value] : pairs) {
    lines.push_back(" " + std::to_string(code) + " ");
    lines.push_back(value);
  }
  return Lines(lines);
}

// A conversion filled by hand instead of by reading a drawing. The Add helpers write the
// definition tables and usage counts that the writers look at, always appending one entry and
// keeping the parallel tables in step; Report and Template then run one writer over that state and
// return the file's bytes. All Add calls that should show in a file must come before the call that
// writes it.
class OutputTest : public ::testing::Test {
 protected:
  // The standard colours, linetypes and widths have to be in place first, because the user entries
  // added later sit behind them in the same tables.
  OutputTest() { SetUpReferenceTables(conv.tables); }

  // Layers count from 1: the counter is raised before it is used as the index, so slot 0 stays
  // unused. The defaults of 1 give a black layer with a solid line, which the tests take as the
  // look of an empty layer.
  void AddLayer(const std::string& utf8_name, int16_t colour = 1, int16_t linetype = 1, int16_t width = 1) {
    DefinitionTables& defs = conv.defs;
    defs.LayerNames[static_cast<size_t>(++defs.LayerCount)] = FromUtf8(utf8_name);
    // The three usage tables run parallel to the layer names, so each is sized to LayerCount + 1.
    // After that, back() is the new layer's own slot, and the earlier layers keep their values.
    conv.usage.DominantColour.resize(static_cast<size_t>(defs.LayerCount) + 1);
    conv.usage.DominantLinetype.resize(static_cast<size_t>(defs.LayerCount) + 1);
    conv.usage.DominantWidth.resize(static_cast<size_t>(defs.LayerCount) + 1);
    conv.usage.DominantColour.back() = colour;
    conv.usage.DominantLinetype.back() = linetype;
    conv.usage.DominantWidth.back() = width;
  }
  // Fonts also count from 1. The two numbers are how often the font is used horizontally and
  // vertically; both may be 0, which leaves a font that is defined but unused.
  void AddFont(const std::string& utf8_name, int64_t horizontal, int64_t vertical) {
    DefinitionTables& defs = conv.defs;
    GrownSlot(defs.TextFontNames, static_cast<size_t>(++defs.TextFontCount)) = FromUtf8(utf8_name);
    conv.geometry.TextFontUsage[static_cast<size_t>(defs.TextFontCount)] = {horizontal, vertical};
  }
  // Returns the colour code of the new user colour.
  int16_t AddUserColour(const std::string& rgb_text, int16_t standard) {
    // User colours follow the 16 standard ones, so the first gets code 17 and the second 18. The
    // text table is indexed by k itself, whereas the table of standard counterparts is indexed by
    // the full code.
    int16_t k = ++conv.defs.UserColourCount;
    conv.defs.UserColourTexts[static_cast<size_t>(k)] = Ascii(rgb_text);
    conv.tables.ColourToStandard[static_cast<size_t>(16 + k)] = standard;
    return static_cast<int16_t>(16 + k);
  }
  // Returns the code of the new linetype, 17 for the first. A standard of 0 means that no standard
  // linetype corresponds to it, in which case the report and the template write an empty name.
  int16_t AddUserLinetype(const std::string& utf8_name, int16_t standard) {
    int16_t k = ++conv.defs.UserLinetypeCount;
    conv.tables.LinetypeNames[static_cast<size_t>(16 + k)] = FromUtf8(utf8_name);
    conv.tables.LinetypeToStandard[static_cast<size_t>(16 + k)] = standard;
    return static_cast<int16_t>(16 + k);
  }
  // Widths have 10 standard codes, so the first user width is 11. The value is in ten-thousandths:
  // 3000 appears in the report as 0.3.
  int16_t AddUserWidth(int64_t ten_thousandths, int16_t standard) {
    int16_t k = ++conv.defs.UserWidthCount;
    conv.tables.WidthValues[static_cast<size_t>(10 + k)] = Fixed{ten_thousandths};
    conv.tables.WidthToStandard[static_cast<size_t>(10 + k)] = standard;
    return static_cast<int16_t>(10 + k);
  }

  std::string Report() {
    // The writer only fills the output it is handed; the file appears under its final name when
    // Commit runs, so the read has to come after it. Each call registers a new output, so one test
    // may call both Report and Template.
    WriteUsageReport(OutputViewOf(conv), conv.AddOutput(".csv"));
    conv.outputs.Commit();
    return ReadFile(conv.OutputPath(".csv"));
  }
  std::string Template() {
    WriteLayerTemplate(OutputViewOf(conv), conv.AddOutput(".dxf"));
    conv.outputs.Commit();
    return ReadFile(conv.OutputPath(".dxf"));
  }
  // The layer table of the template, from its TABLE line to its ENDTAB pair.
  std::string LayerTable() { return Between(Template(), Pairs({{0, "TABLE"}, {2, "LAYER"}}), "STYLE"); }
  // Everything from the style table's TABLE line to the end of the file.
  std::string StyleTableToEnd() {
    // An absent style table gives an empty string, so a comparison with the expected text fails
    // plainly instead of substr throwing on npos.
    std::string dxf = Template();
    size_t start = dxf.find(Pairs({{0, "TABLE"}, {2, "STYLE"}}));
    return start == std::string::npos ? "" : dxf.substr(start);
  }
  // Cuts out one table, from start_text up to and including its ENDTAB pair. The end is recognised
  // by the ENDTAB that is directly followed by the TABLE line of the next table, named by
  // end_value. Returns an empty string if either is not found.
  static std::string Between(const std::string& text, const std::string& start_text,
                             const std::string& end_value) {
    size_t start = text.find(start_text);
    // If start is npos, this search also begins at npos and finds nothing, so both results can be
    // checked together below.
    size_t end = text.find(Pairs({{0, "ENDTAB"}, {0, "TABLE"}, {2, end_value}}), start);
    if (start == std::string::npos || end == std::string::npos) return "";
    // The match at end also covers the next table's TABLE pair, so only the length of the ENDTAB
    // pair is added: " 0 " and "ENDTAB" with their line ends, 13 bytes.
    return text.substr(start, end + Pairs({{0, "ENDTAB"}}).size() - start);
  }

  // Must stay declared before conv: members are built in declaration order, and conv is
  // constructed from the fixture's options and messages.
  testing::ConversionFixture fixture;
  Conversion conv{fixture.options, fixture.messages};
};

// Each string is a whole line of the report with its commas already in place, since the headings
// are compared as bytes and not cell by cell.
const std::vector<std::string> kColourHeadings = {"色", ",sfc入力,,近似標準色,,dxf出力(AUTO色)",
                                                  "レイヤ名,コード,名称,コード,名称,コード,名称"};
const std::vector<std::string> kLinetypeHeadings = {"線種（実線は省略）", ",sfc入力,,dxf出力(＝近似標準線種)",
                                                    "レイヤ名,コード,名称,コード,名称"};
const std::vector<std::string> kWidthHeadings = {"線幅（ＤＸＦでは受渡し出来ません）",
                                                 ",sfc入力,,近似標準線幅", "レイヤ名,コード,値,コード,値"};

// Puts groups of lines one after another into a single list, so that an expected report can be
// assembled from shared headings and the rows of one test.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Covers the three row shapes of the report. A standard code leaves the nearest-standard columns
// empty, as in "KABE, 2 ,red(赤),,, 1 ,赤". A user code fills them: colour 17 has counterpart 11,
// which is written as DXF colour 30. The blank after "yellow(黄)" is part of the expected bytes.
TEST_F(OutputTest, ReportListsEveryLayerAndFontInBothColourForms) {
  AddLayer("KABE", 2, 3, 3);
  int16_t orange = AddUserColour("RGB:255;128;0", 11);
  int16_t user_linetype = AddUserLinetype("ユーザ線", 4);
  int16_t user_width = AddUserWidth(3000, 3);
  AddLayer("設備", orange, user_linetype, user_width);
  // Takes the default linetype 1, the solid line, so this layer has a row under colours and widths
  // but none under linetypes, where solid lines are left out.
  AddLayer("空");
  // This is the second user linetype, code 18, without a standard counterpart: its row ends in " 0
  // ," and an empty name. The leading minus also earns the name an apostrophe.
  int16_t unmatched = AddUserLinetype("-ユーザ線2", 0);
  AddLayer("桃", 9, unmatched, 9);
  // Linetype 16 is a standard code without a name, so its row has the code and an empty name cell,
  // and no nearest-standard columns.
  AddLayer("黄", 5, 16, 1);
  // The four fonts go through each combination of directions: both, horizontal only, vertical only
  // and neither. The unused one is still listed.
  AddFont("ＭＳ ゴシック", 3, 1);
  AddFont("12", 2, 0);
  AddFont("=式", 0, 4);
  AddFont("Arial", 0, 0);

  EXPECT_EQ(Report(),
            Lines(Join({{"drawingsfcについて色・線種・線幅レポート", ""},
                        kColourHeadings,
                        {"KABE, 2 ,red(赤),,, 1 ,赤", "設備, 17 ,RGB:255;128;0, 11 ,orange(橙), 30 ,(RGB)",
                         "空, 1 ,black(黒),,, 7 ,白", "桃, 9 ,deeppink(牡丹),,, 222 ,(RGB)",
                         "黄, 5 ,yellow(黄) ,,, 2 ,黄", ""},
                        kLinetypeHeadings,
                        {"KABE, 3 ,跳び破線", "設備, 17 ,ユーザ線, 4 ,一点長鎖線", "桃, 18 ,'-ユーザ線2, 0 ,",
                         "黄, 16 ,", ""},
                        kWidthHeadings,
                        {"KABE, 3 , 0.25 ", "設備, 11 , 0.3 , 3 , 0.25 ", "空, 1 , 0.13 ", "桃, 9 , 2 ",
                         "黄, 1 , 0.13 ", ""},
                        {"字体,利用形式（縦横）", "ＭＳ ゴシック,横書＋縦書", "12,横書のみ", "'=式,縦書のみ",
                         "Arial,利用なし"}})));
}

// The empty line that closes each of the first three sections is written even when the section has
// no rows; the font section at the end has no such line.
TEST_F(OutputTest, ReportOfADrawingWithoutLayersOrFontsHasHeadingsOnly) {
  EXPECT_EQ(Report(), Lines(Join({{"drawingsfcについて色・線種・線幅レポート", ""},
                                  kColourHeadings,
                                  {""},
                                  kLinetypeHeadings,
                                  {""},
                                  kWidthHeadings,
                                  {""},
                                  {"字体,利用形式（縦横）"}})));
}

// One name and its two renderings. A layer's name gets an apostrophe whenever a spreadsheet would
// take it for a value or a formula, or when it is empty; a font or user linetype gets one only if
// it begins like a formula. So "12" is "'12" as a layer but stays "12" as a font.
struct NameCase {
  std::string name;   // UTF-8, as the drawing writes it
  std::string label;  // as the report writes it for a layer
  std::string cell;   // as the report writes it for a font or a user linetype
};

// GoogleTest picks up PrintTo by argument-dependent lookup and names the failing case with it,
// instead of dumping the bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class NameCellTest : public OutputTest, public ::testing::WithParamInterface<NameCase> {};

// Puts the same name in all three places where the report writes one: the layer column, the user
// linetype's cell and the font's cell.
TEST_P(NameCellTest, LayerFontAndLinetypeCellsFollowOneRule) {
  const NameCase& p = GetParam();
  // This is the first user linetype, hence the 17 in the expected row, with standard 4 as its
  // counterpart. Being other than solid, it also makes sure that the layer has a row in the
  // linetype section.
  int16_t linetype = AddUserLinetype(p.name, 4);
  AddLayer(p.name, 1, linetype);
  AddFont(p.name, 1, 0);
  std::string report = Report();
  for (const std::string& row : {p.label + ", 1 ,black(黒),,, 7 ,白",
                                 p.label + ", 17 ," + p.cell + ", 4 ,一点長鎖線", p.cell + ",横書のみ"}) {
    // The line ends on both sides force a match of the whole line. Without the leading one, a
    // search for "12,横書のみ" would also succeed on a line that reads "'12,横書のみ".
    EXPECT_NE(report.find("\r\n" + Sjis(row) + "\r\n"), std::string::npos) << row;
  }
}

// Line ends turn into blanks before the first character is judged, so "\n=1" becomes " =1" and
// needs no apostrophe, whereas a leading tab is kept and does need one. Quoting comes last: "1,5"
// first becomes '1,5 and is then enclosed in double quotes, and a double quote within a name is
// doubled.
INSTANTIATE_TEST_SUITE_P(
    Names, NameCellTest,
    ::testing::Values(
        NameCase{"12", "'12", "12"}, NameCase{"-1.5", "'-1.5", "'-1.5"}, NameCase{"1-2", "'1-2", "1-2"},
        NameCase{"+3.", "'+3.", "'+3."}, NameCase{"0", "'0", "0"}, NameCase{"", "'", ""},
        NameCase{"A1", "A1", "A1"}, NameCase{"1 2", "1 2", "1 2"}, NameCase{"12A", "12A", "12A"},
        NameCase{"=SUM(A1)", "'=SUM(A1)", "'=SUM(A1)"}, NameCase{"@壁", "'@壁", "'@壁"},
        NameCase{"+壁", "'+壁", "'+壁"}, NameCase{"-", "'-", "'-"}, NameCase{"\t壁", "'\t壁", "'\t壁"},
        NameCase{"壁=1", "壁=1", "壁=1"}, NameCase{"'12", "'12", "'12"}, NameCase{"外\n壁", "外 壁", "外 壁"},
        NameCase{"\n=1", " =1", " =1"}, NameCase{"1\n2", "1 2", "1 2"},
        // Names a spreadsheet reads as a date, a time or a truth value; fonts and linetypes keep theirs.
        NameCase{"1/2", "'1/2", "1/2"}, NameCase{"12:30", "'12:30", "12:30"},
        NameCase{"TRUE", "'TRUE", "TRUE"}, NameCase{"5%", "'5%", "5%"},
        NameCase{"1,5", "\"'1,5\"", "\"1,5\""},
        // A comma or a double quote quotes the cell; a formula start keeps its apostrophe inside.
        NameCase{"A,B", "\"A,B\"", "\"A,B\""}, NameCase{"x,=1+2", "\"x,=1+2\"", "\"x,=1+2\""},
        NameCase{"=1,2", "\"'=1,2\"", "\"'=1,2\""}, NameCase{"15\"", "\"15\"\"\"", "\"15\"\"\""},
        NameCase{"\"a\",\n\"b\"", "\"\"\"a\"\", \"\"b\"\"\"", "\"\"\"a\"\", \"\"b\"\"\""}));

struct SpreadsheetCase {
  std::string name;  // UTF-8
  bool value;        // a spreadsheet reads it as a number, a date, a time, a percentage or a truth value
};

void PrintTo(const SpreadsheetCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

// Tests the recogniser on its own, without writing a report, so it needs no conversion.
class SpreadsheetValueTest : public ::testing::TestWithParam<SpreadsheetCase> {};

TEST_P(SpreadsheetValueTest, LayerNamesASpreadsheetReadsAsValues) {
  EXPECT_EQ(ReadsAsSpreadsheetValue(FromUtf8(GetParam().name)), GetParam().value);
}

// Many of the false cases are near misses of true ones: "1/2" is a date but "1/2/3/4" is not,
// "2024年1月" is one but "1月" alone is not, and "１２" is a number but "１２階" is not. The empty name is
// false here, so the apostrophe that an empty layer name gets in the report does not come from
// this answer.
INSTANTIATE_TEST_SUITE_P(
    Names, SpreadsheetValueTest,
    ::testing::Values(
        // Numbers, percentages, negatives in brackets, currencies, truth values.
        SpreadsheetCase{"12", true}, SpreadsheetCase{"3.5e2", true}, SpreadsheetCase{"1E3", true},
        SpreadsheetCase{"1e-3", true}, SpreadsheetCase{".5", true}, SpreadsheetCase{"1,234.5", true},
        SpreadsheetCase{" 12 ", true}, SpreadsheetCase{"(5)", true}, SpreadsheetCase{"($1,000)", true},
        SpreadsheetCase{"$5", true}, SpreadsheetCase{"-$5", true}, SpreadsheetCase{"\\100", true},
        SpreadsheetCase{"5%", true}, SpreadsheetCase{"-1.5 %", true}, SpreadsheetCase{"TRUE", true},
        SpreadsheetCase{"false", true}, SpreadsheetCase{"1 1/2", true},
        // Dates and times, in the forms of English and Japanese spreadsheets.
        SpreadsheetCase{"1/2", true}, SpreadsheetCase{"2024/1/5", true}, SpreadsheetCase{"2024-01-05", true},
        SpreadsheetCase{"5.1.2024", true}, SpreadsheetCase{"Jan-5", true},
        SpreadsheetCase{"5-Jan-2024", true}, SpreadsheetCase{"Jan 5, 2024", true},
        SpreadsheetCase{"May 2024", true}, SpreadsheetCase{"H30.1.5", true},
        SpreadsheetCase{"2024年1月5日", true}, SpreadsheetCase{"1月5日", true},
        SpreadsheetCase{"2024年1月", true}, SpreadsheetCase{"令和6年1月5日", true},
        SpreadsheetCase{"令和元年5月1日", true}, SpreadsheetCase{"12:30", true},
        SpreadsheetCase{"1:2:3", true}, SpreadsheetCase{"12:30:45.5", true}, SpreadsheetCase{"9:00 PM", true},
        SpreadsheetCase{"10 am", true}, SpreadsheetCase{"12時30分", true}, SpreadsheetCase{"午後3時", true},
        SpreadsheetCase{"2024/1/5 12:30", true},
        // Full-width forms read as their ASCII ones.
        SpreadsheetCase{"１２", true}, SpreadsheetCase{"１／２", true}, SpreadsheetCase{"５％", true},
        SpreadsheetCase{"（５）", true},
        // Text: floors, grid lines, names with words in them.
        SpreadsheetCase{"", false}, SpreadsheetCase{"1F", false}, SpreadsheetCase{"B1F", false},
        SpreadsheetCase{"A1", false}, SpreadsheetCase{"12A", false}, SpreadsheetCase{"1 2", false},
        SpreadsheetCase{"1e", false}, SpreadsheetCase{"E3", false}, SpreadsheetCase{"0-1通り芯", false},
        SpreadsheetCase{"TRUEX", false}, SpreadsheetCase{"1/2/3/4", false}, SpreadsheetCase{"S1-2", false},
        SpreadsheetCase{"Jan", false}, SpreadsheetCase{"1月", false}, SpreadsheetCase{"壁", false},
        SpreadsheetCase{"12:", false}, SpreadsheetCase{"(5", false}, SpreadsheetCase{"5%%", false},
        SpreadsheetCase{"１２階", false}));

// The title is the drawing's base name directly followed by "sfc" and fixed text, all in one cell.
// The base name therefore decides whether the line needs an apostrophe or quotes.
struct TitleCase {
  std::string base_name;  // file-system bytes (UTF-8)
  std::string title;      // the first line of the report
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << '"' << c.base_name << '"'; }

class TitleTest : public OutputTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleTest, TitleBeginsWithTheDrawingsNameAndIsOneCell) {
  conv.options.BaseName = GetParam().base_name;
  // Including the line end in the prefix proves that the title is the entire first line. It also
  // shows that a line end within the base name cannot split the title: "a\r\nb" becomes "a", two
  // blanks and "b", one blank for each character.
  EXPECT_TRUE(Report().starts_with(Sjis(GetParam().title) + "\r\n"));
}

// The base name "12" needs no apostrophe, since the text that follows it makes the cell "12sfc…",
// which is no number. "=1+2,x" needs both the apostrophe and the quotes.
INSTANTIATE_TEST_SUITE_P(
    Names, TitleTest,
    ::testing::Values(TitleCase{"plan", "plansfcについて色・線種・線幅レポート"},
                      TitleCase{"12", "12sfcについて色・線種・線幅レポート"},
                      TitleCase{"=1+2,x", "\"'=1+2,xsfcについて色・線種・線幅レポート\""},
                      TitleCase{"\tplan", "'\tplansfcについて色・線種・線幅レポート"},
                      TitleCase{"a\r\nb", "a  bsfcについて色・線種・線幅レポート"},
                      TitleCase{"図\"1\"", "\"図\"\"1\"\"sfcについて色・線種・線幅レポート\""}));

TEST_F(OutputTest, FontNamesGetAnApostropheOnlyWhenTheyBeginLikeAFormula) {
  // The rows are expected in the order in which the fonts are added. The search below is for one
  // unbroken block that starts at the heading, so an extra, missing or misplaced row makes it
  // fail.
  for (const char* name : {"-1", "@x", "+", "=", "12", "", "Ａ\nＢ"}) AddFont(name, 1, 0);
  std::string report = Report();
  EXPECT_NE(report.find(Lines({"字体,利用形式（縦横）", "'-1,横書のみ", "'@x,横書のみ", "'+,横書のみ",
                               "'=,横書のみ", "12,横書のみ", ",横書のみ", "Ａ Ｂ,横書のみ"})),
            std::string::npos);
}

// Compares the complete template byte by byte, including the blanks around numbers. A deliberate
// change to any fixed part of the template has to be made here as well.
TEST_F(OutputTest, TemplateOfOneLayerAndOneFontIsExact) {
  // The sheet size is the upper corner of both $EXTMAX and $LIMMAX; the lower corners stay at 0.
  conv.defs.SheetWidth = 420;
  conv.defs.SheetHeight = 297;
  AddLayer("KABE", 2, 3, 3);
  AddFont("ＭＳ ゴシック", 1, 2);
  std::string expected = Pairs({
      {0, "SECTION"},  {2, "HEADER"}, {9, "$ACADVER"}, {1, "AC1009"},  {9, "$DWGCODEPAGE"}, {3, "ANSI_932"},
      {9, "$EXTMIN"},  {10, " 0 "},   {20, " 0 "},     {9, "$EXTMAX"}, {10, " 420 "},       {20, " 297 "},
      {9, "$LIMMIN"},  {10, " 0 "},   {20, " 0 "},     {9, "$LIMMAX"}, {10, " 420 "},       {20, " 297 "},
      {9, "$LTSCALE"}, {40, " 5 "},   {0, "ENDSEC"},   {0, "SECTION"}, {2, "TABLES"},       {0, "TABLE"},
      {2, "LTYPE"},    {70, " 15 "},
  });
  // The fifteen standard linetypes: name, flag, description, element count, total, elements.
  struct Linetype {
    std::string name, flag, description, count, total;
    std::vector<std::string> elements;
  };
  // The element lengths are kept as text because their blanks differ: "6.0" has none, "-1.5 " only
  // a trailing one, " 0.25 " both. A positive length is a stroke and a negative one a gap. The
  // total in the table is the sum without signs: for 一点長鎖線, 12 + 1.5 + 0.25 + 1.5 = 15.25.
  const std::string d = "6.0", l = "12.0", g = "-1.5 ", t = " 0.25 ", c = " 3.5 ";
  const std::vector<Linetype> linetypes = {
      {"実線", " 64 ", "continuous", " 0 ", " 0 ", {}},
      {"破線", " 0 ", "dashed", " 2 ", " 7.5 ", {d, g}},
      {"跳び破線", " 0 ", "dashed spaced", " 2 ", "12.0", {d, "-6.0"}},
      {"一点長鎖線", " 0 ", "long dashed dotted", " 4 ", " 15.25 ", {l, g, t, g}},
      {"二点長鎖線", " 0 ", "long dashed double-dotted", " 6 ", "17.0", {l, g, t, g, t, g}},
      {"三点長鎖線", " 0 ", "long dashed triplicate-dotted", " 8 ", "18.75", {l, g, t, g, t, g, t, g}},
      {"点線", " 0 ", "dotted", " 2 ", " 1.75 ", {t, g}},
      {"一点鎖線", " 64 ", "chain", " 4 ", " 18.5 ", {l, g, c, g}},
      {"二点鎖線", " 64 ", "chain double dash", " 6 ", " 23.5 ", {l, g, c, g, c, g}},
      {"一点短鎖線", " 0 ", "dashd dotted", " 4 ", " 9.25 ", {d, g, t, g}},
      {"一点二短鎖線", " 64 ", "double-dashed dotted", " 6 ", " 16.75 ", {d, g, d, g, t, g}},
      {"二点短鎖線", " 64 ", "dashed double- dotted", " 6 ", "11.0", {d, g, t, g, t, g}},
      {"二点二短鎖線", " 0 ", "double-dashed double-dotted", " 8 ", " 18.5 ", {d, g, d, g, t, g, t, g}},
      {"三点短鎖線", " 0 ", "dashed triplicate-dotted", " 8 ", " 12.75 ", {d, g, t, g, t, g, t, g}},
      {"三点二短鎖線",
       " 0 ",
       "double-dashed triplicate-dotted",
       " 10 ",
       " 20.25 ",
       {d, g, d, g, t, g, t, g, t, g}},
  };
  for (const Linetype& lt : linetypes) {
    // The element count has to agree with the number of 49 pairs that follow the total, or a DXF
    // reader would misread the pattern. The solid line has count 0 and no such pairs.
    expected += Pairs({{0, "LTYPE"},
                       {2, lt.name},
                       {70, lt.flag},
                       {3, lt.description},
                       {72, " 65 "},
                       {73, lt.count},
                       {40, lt.total}});
    for (const std::string& element : lt.elements) expected += Pairs({{49, element}});
  }
  // Colour 2, red, is written as DXF colour 1, and linetype 3 by its name. The single font is used
  // in both directions and so yields two styles: YOKO1 for horizontal text with flag 0, and TATE1
  // for vertical text with flag 4.
  expected += Pairs({{0, "ENDTAB"},  {0, "TABLE"},         {2, "LAYER"},  {70, " 1 "},     {0, "LAYER"},
                     {2, "KABE"},    {70, " 0 "},          {62, " 1 "},   {6, "跳び破線"}, {0, "ENDTAB"},
                     {0, "TABLE"},   {2, "STYLE"},         {70, " 2 "},   {0, "STYLE"},    {2, "YOKO1"},
                     {70, " 0 "},    {40, " 100 "},        {41, " 1 "},   {42, " 100 "},   {50, " 0 "},
                     {71, " 0 "},    {3, "ＭＳ ゴシック"}, {4, ""},       {0, "STYLE"},    {2, "TATE1"},
                     {70, " 4 "},    {40, " 100 "},        {41, " 1 "},   {42, " 100 "},   {50, " 0 "},
                     {71, " 0 "},    {3, "ＭＳ ゴシック"}, {4, ""},       {0, "ENDTAB"},   {0, "ENDSEC"},
                     {0, "SECTION"}, {2, "ENTITIES"},      {0, "ENDSEC"}, {0, "EOF"}});
  EXPECT_EQ(Template(), expected);
}

// With nothing in the conversion, the layer and style tables are still written, each with a count
// of 0 and its ENDTAB, so that the file keeps its full structure.
TEST_F(OutputTest, TemplateOfAnEmptyDrawingHasEmptyTablesAndZeroLimits) {
  std::string dxf = Template();
  // The variable that follows is part of the search, which proves that the two zeros belong to
  // $EXTMAX and that nothing stands between them and the next variable.
  EXPECT_NE(dxf.find(Pairs({{9, "$EXTMAX"}, {10, " 0 "}, {20, " 0 "}, {9, "$LIMMIN"}})), std::string::npos);
  EXPECT_NE(dxf.find(Pairs({{9, "$LIMMAX"}, {10, " 0 "}, {20, " 0 "}, {9, "$LTSCALE"}})), std::string::npos);
  EXPECT_NE(dxf.find(Pairs({{2, "LAYER"},
                            {70, " 0 "},
                            {0, "ENDTAB"},
                            {0, "TABLE"},
                            {2, "STYLE"},
                            {70, " 0 "},
                            {0, "ENDTAB"},
                            {0, "ENDSEC"}})),
            std::string::npos);
  EXPECT_TRUE(dxf.ends_with(Pairs({{0, "EOF"}})));
}

// Repeats whole UTF-8 strings, so multi-byte characters stay intact; 0 times gives an empty
// string.
std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int k = 0; k < times; ++k) all += text;
  return all;
}

// A limit whose own rendering would read back as infinity is the greatest value that reads back;
// font names lose their control characters and keep what a value line holds, a layer's name what a
// table name holds.
TEST_F(OutputTest, TemplateValuesReadBackAndFitTheirLines) {
  // With 15 significant digits the greatest double would round up to 1.79769313486232E+308, which
  // is beyond the range of a double. The expected text therefore ends in 231 instead. The height,
  // 1e308, is representable and is written as usual.
  conv.defs.SheetWidth = std::numeric_limits<double>::max();
  conv.defs.SheetHeight = 1e308;
  AddLayer(std::string(3000, 'L'));
  // The length is given because the name contains a zero byte, at which a plain literal would end.
  // The zero and the \x01 become underscores and the line end becomes a blank: "F_O_N T".
  AddFont(std::string("F\0O\x01N\nT", 7), 1, 0);
  // Each of these characters takes two bytes in Shift-JIS, 40,000 in all. A value line holds 2,049
  // bytes, so 1,024 characters (2,048 bytes) remain; one more would need 2,050.
  AddFont(Repeated("あ", 20000), 1, 0);
  const std::string dxf = Template();
  for (const char* limit : {"$EXTMAX", "$LIMMAX"}) {
    EXPECT_NE(dxf.find(Pairs({{9, limit}, {10, " 1.79769313486231E+308 "}, {20, " 1E+308 "}})),
              std::string::npos)
        << limit;
  }
  EXPECT_NE(dxf.find(Pairs({{0, "LAYER"}, {2, std::string(255, 'L')}, {70, " 0 "}})), std::string::npos);
  EXPECT_NE(dxf.find(Pairs({{3, "F_O_N T"}, {4, ""}})), std::string::npos);
  EXPECT_NE(dxf.find(Pairs({{3, Repeated("あ", 1024)}, {4, ""}})), std::string::npos);
}

// With colour_number_mode 0 the 62 value is a DXF colour number; with 1 it is the drawing's
// standard colour code. User colours go through their standard counterpart in both modes.
struct LayerCase {
  int16_t colour;
  int16_t colour_number_mode;
  int16_t linetype;
  std::string colour_line;    // the 62 value
  std::string linetype_line;  // the 6 value
};

void PrintTo(const LayerCase& c, std::ostream* out) {
  *out << "colour " << c.colour << " mode " << c.colour_number_mode << " linetype " << c.linetype;
}

class TemplateLayerTest : public OutputTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(TemplateLayerTest, LayerCarriesItsDominantColourAndLinetype) {
  const LayerCase& p = GetParam();
  // These three calls settle the codes that the cases use: colour 17 with counterpart 9, linetype
  // 17 with counterpart 4, and linetype 18 with none. Their order matters for the two linetypes.
  AddUserColour("RGB:255;0;128", 9);
  AddUserLinetype("ユーザ線", 4);
  AddUserLinetype("奇数線", 0);
  conv.options.ColourNumberMode = p.colour_number_mode;
  AddLayer("壁", p.colour, p.linetype);
  EXPECT_EQ(LayerTable(), Pairs({{0, "TABLE"},
                                 {2, "LAYER"},
                                 {70, " 1 "},
                                 {0, "LAYER"},
                                 {2, "壁"},
                                 {70, " 0 "},
                                 {62, p.colour_line},
                                 {6, p.linetype_line},
                                 {0, "ENDTAB"}}));
}

// Colour 17 is traced through its counterpart 9, deeppink: 222 in mode 0 and 9 in mode 1. Black
// and white both become 7 in mode 0. A linetype without a name or counterpart still gets its 6
// pair, with an empty value line, so codes and values stay paired.
INSTANTIATE_TEST_SUITE_P(
    Codes, TemplateLayerTest,
    ::testing::Values(LayerCase{1, 0, 1, " 7 ", "実線"},  // black, as an empty layer has
                      LayerCase{1, 1, 1, " 1 ", "実線"}, LayerCase{2, 0, 8, " 1 ", "一点鎖線"},  // red
                      LayerCase{2, 1, 8, " 2 ", "一点鎖線"},
                      LayerCase{8, 0, 15, " 7 ", "三点二短鎖線"},   // white
                      LayerCase{17, 0, 17, " 222 ", "一点長鎖線"},  // user colour of deeppink
                      LayerCase{17, 1, 17, " 9 ", "一点長鎖線"},
                      LayerCase{16, 0, 18, " 8 ", ""},     // no standard counterpart
                      LayerCase{16, 1, 16, " 16 ", ""}));  // linetype 16 has no name

// The count is an upper bound of two styles per font: three fonts give 6, although only three
// styles follow. The number in a style name is the font's index, so the third font is TATE3 even
// though the unused second font has no style at all.
TEST_F(OutputTest, StyleTableCountsTwiceTheFontsAndListsOnlyTheDirectionsInUse) {
  AddFont("ＭＳ 明朝", 5, 1);
  AddFont("未使用", 0, 0);
  AddFont("縦\n書", 0, 2);
  // Builds one expected style. Only the name, the direction flag and the font differ between
  // styles; the remaining pairs are fixed.
  auto style = [](const std::string& name, const std::string& flag, const std::string& font) {
    return Pairs({{0, "STYLE"},
                  {2, name},
                  {70, flag},
                  {40, " 100 "},
                  {41, " 1 "},
                  {42, " 100 "},
                  {50, " 0 "},
                  {71, " 0 "},
                  {3, font},
                  {4, ""}});
  };
  EXPECT_EQ(
      StyleTableToEnd(),
      Pairs({{0, "TABLE"}, {2, "STYLE"}, {70, " 6 "}}) + style("YOKO1", " 0 ", "ＭＳ 明朝") +
          style("TATE1", " 4 ", "ＭＳ 明朝") + style("TATE3", " 4 ", "縦 書") +
          Pairs({{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "ENDSEC"}, {0, "EOF"}}));
}

struct TableNamesCase {
  std::vector<std::string> names;     // Shift-JIS bytes, as the drawing writes them
  std::vector<std::string> expected;  // as the DXF table holds them
};

void PrintTo(const TableNamesCase& c, std::ostream* out) {
  for (const std::string& name : c.names) *out << '"' << name << "\" ";
}

class DxfTableNamesTest : public ::testing::TestWithParam<TableNamesCase> {};

// The whole list is passed at once because a name's result depends on the others. Names are
// compared without regard to ASCII case, so "x", "X", "x" become "x", "X_2", "x_3": the third
// cannot take x_2, as it would clash with X_2. Full-width letters that differ in case count as
// different names.
TEST_P(DxfTableNamesTest, NamesAreAcceptableAndDistinct) {
  std::vector<SjisText> names;
  for (const std::string& name : GetParam().names) names.push_back(DecodeSjis(name));
  std::vector<std::string> written;
  for (const SjisText& name : DxfTableNames(names)) written.push_back(EncodeSjis(name));
  EXPECT_EQ(written, GetParam().expected);
}

// In the list "a", "A", "a_2", "A_3", the second name clashes with the first; _2 and _3 are held
// by later layers, so it becomes A_4. Unlike in a value line, a line end becomes an underscore
// here and not a blank. Two names cut to the same 255 characters are told apart by shortening the
// second to 253 and adding "_2".
INSTANTIATE_TEST_SUITE_P(
    Names, DxfTableNamesTest,
    ::testing::Values(
        TableNamesCase{{"KABE", Sjis("外形線"), "0"}, {"KABE", Sjis("外形線"), "0"}},
        TableNamesCase{{"It\\'s"}, {"It_'s"}}, TableNamesCase{{"<>/\\\":;?*|=`"}, {"____________"}},
        TableNamesCase{{std::string("A\0B\tC\x1a\x7f\nD", 9)}, {"A_B_C___D"}},
        // Trail bytes 0x5C, 0x7C and 0x60 of two-byte characters are none of the refused characters.
        TableNamesCase{{Sjis("表ソ―ポ"), "\x83\x7c\x83\x60"}, {Sjis("表ソ―ポ"), "\x83\x7c\x83\x60"}},
        TableNamesCase{{""}, {"_"}}, TableNamesCase{{"", ""}, {"_", "__2"}},
        TableNamesCase{{Sjis("中心線"), Sjis("中心線")}, {Sjis("中心線"), Sjis("中心線_2")}},
        TableNamesCase{{"x", "X", "x"}, {"x", "X_2", "x_3"}},
        TableNamesCase{{Sjis("ａ"), Sjis("Ａ")}, {Sjis("ａ"), Sjis("Ａ")}},
        TableNamesCase{{"A/B", "A_B"}, {"A_B", "A_B_2"}},
        // A suffix never takes a name that a later layer holds, so that layer keeps its own.
        TableNamesCase{{"a", "A", "a_2", "A_3"}, {"a", "A_4", "a_2", "A_3"}},
        TableNamesCase{{"A_2", "A", "A"}, {"A_2", "A", "A_3"}},
        // A table name holds 255 characters (a two-byte one among them is one); a suffix takes the
        // place of the last characters.
        TableNamesCase{{std::string(300, 'L')}, {std::string(255, 'L')}},
        TableNamesCase{{Sjis(Repeated("壁", 300))}, {Sjis(Repeated("壁", 255))}},
        TableNamesCase{{std::string(300, 'L'), std::string(256, 'L')},
                       {std::string(255, 'L'), std::string(253, 'L') + "_2"}}));

// Every string value of both DXF files: one line, no control character, at most 2,049 bytes, never
// ending in half a two-byte character; a TEXT entity's value never ends inside a "%%%".
struct ValueCase {
  // Also serves as the test's name once its other characters are replaced by underscores, so the
  // names must remain distinct after that.
  const char* name;
  std::string text;    // Shift-JIS
  std::string value;   // as written
  // In a run of two percent signs each becomes "%%%", so "%%d" is written as "%%%%%%d"; the single
  // sign in "5%" stays as it is.
  std::string entity;  // as a TEXT entity's value
  bool cut;
  // Separate from cut because escaping lengthens the text. 2,047 letters and "%%" fit as a value
  // with exactly 2,049 bytes, but escaped they would need 2,053. Since cutting at 2,049 would
  // split an escape, the entity's value ends after the letters.
  bool entity_cut;
};

void PrintTo(const ValueCase& c, std::ostream* out) { *out << c.name; }

class DxfValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DxfValueTest, OneLineThatFits) {
  const ValueCase& c = GetParam();
  bool cut = false;
  EXPECT_EQ(EncodeSjis(dxf::Value(DecodeSjis(c.text), cut)), c.value);
  // Has to be checked before the call for the TEXT entity below, which reports through the same
  // variable.
  EXPECT_EQ(cut, c.cut);
  // A value counts as plain exactly when Value would return it unchanged, so the two functions are
  // held to the same rule here.
  EXPECT_EQ(dxf::IsPlainValue(DecodeSjis(c.text)), c.value == c.text);
  EXPECT_EQ(EncodeSjis(dxf::TextEntityValue(DecodeSjis(c.text), cut)), c.entity);
  EXPECT_EQ(cut, c.entity_cut);
}

// Exactly the longest value that is kept whole; one byte more is cut back to this.
const std::string kFull(2049, 'a');

INSTANTIATE_TEST_SUITE_P(
    Values, DxfValueTest,
    ::testing::Values(
        ValueCase{"plain", Sjis("ＭＳ ゴシック"), Sjis("ＭＳ ゴシック"), Sjis("ＭＳ ゴシック"), false, false},
        ValueCase{"line ends become blanks", "A\n  0\r\nLINE", "A   0  LINE", "A   0  LINE", false, false},
        ValueCase{"other control characters _", std::string("F\0O\x01N\tT\x7f", 8), "F_O_N_T_", "F_O_N_T_",
                  false, false},
        ValueCase{"percent signs", "100%%d 5%", "100%%d 5%", "100%%%%%%d 5%", false, false},
        ValueCase{"a full line", kFull, kFull, kFull, false, false},
        ValueCase{"one byte more", kFull + "b", kFull, kFull, true, true},
        ValueCase{"40,000 bytes of two-byte characters", Sjis(Repeated("あ", 20000)),
                  Sjis(Repeated("あ", 1024)), Sjis(Repeated("あ", 1024)), true, true},
        ValueCase{"a two-byte character across the end", std::string(2048, 'a') + Sjis("あ"),
                  std::string(2048, 'a'), std::string(2048, 'a'), true, true},
        ValueCase{"a percent sign's escape across the end", std::string(2047, 'a') + "%%",
                  std::string(2047, 'a') + "%%", std::string(2047, 'a'), false, true}),
    [](const ::testing::TestParamInfo<ValueCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in the name of a parameterised
      // test, so blanks and punctuation are replaced.
      std::string name;
      for (const char* c = info.param.name; *c != 0; ++c) name += std::isalnum(*c) != 0 ? *c : '_';
      return name;
    });

// The cleaned and numbered names belong to the template alone. The report is written after the
// template from the same conversion and still shows 中心線 twice, and "It\\'s" with its backslash.
// The line end in the last name is an underscore in the template but a blank in the report.
TEST_F(OutputTest, TemplateNamesLayersAcceptablyAndTheReportKeepsTheDrawingsNames) {
  AddLayer("It\\'s");
  AddLayer("中心線", 2);
  AddLayer("中心線", 3);
  AddLayer("外\n壁");
  std::string layers = LayerTable();
  for (const char* name : {"It_'s", "中心線", "中心線_2", "外_壁"}) {
    EXPECT_NE(layers.find(Pairs({{0, "LAYER"}, {2, name}, {70, " 0 "}})), std::string::npos) << name;
  }
  EXPECT_NE(Report().find(Lines({"It\\'s, 1 ,black(黒),,, 7 ,白", "中心線, 2 ,red(赤),,, 1 ,赤",
                                 "中心線, 3 ,green(緑),,, 3 ,緑", "外 壁, 1 ,black(黒),,, 7 ,白"})),
            std::string::npos);
}

TEST_F(OutputTest, OutputsReplaceEarlierFilesAndLeaveNoTemporaryFile) {
  // Much longer than the new files and made of a byte that they do not contain, so an old tail
  // left behind by writing over the file in place would be found.
  const std::string earlier(100000, '\x01');
  testing::WriteFile(conv.OutputPath(".csv"), earlier);
  testing::WriteFile(conv.OutputPath(".dxf"), earlier);
  AddLayer("KABE");
  EXPECT_EQ(Report().find('\x01'), std::string::npos);
  EXPECT_EQ(Template().find('\x01'), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no particular order, so the names are sorted before they
  // are compared. MEMO is the file that the fixture's folder holds besides the outputs.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Bdrawing.csv", "Bdrawing.dxf", "MEMO"}));
}

TEST_F(OutputTest, AnOutputThatCannotBePutInPlaceFailsAndLeavesNothingBehind) {
  for (const char* extension : {".csv", ".dxf"}) {
    // Puts a folder where each output file should go. The "held" folder inside keeps it from being
    // empty, so it cannot simply be replaced by a file.
    std::filesystem::create_directories(conv.OutputPath(extension) + "/held");
  }
  WriteUsageReport(OutputViewOf(conv), conv.AddOutput(".csv"));
  WriteLayerTemplate(OutputViewOf(conv), conv.AddOutput(".dxf"));
  // Writing both outputs has to succeed, as the final names only matter at Commit; that is where
  // the failure must show.
  EXPECT_THROW(conv.outputs.Commit(), ConversionFailure);
  size_t entries = 0;
  // The iterator does not descend into folders, so the two "held" folders are not counted and any
  // temporary file left behind would raise the number.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(fixture.folder.path()))
    ++entries;
  EXPECT_EQ(entries, 3u);  // MEMO and the two folders in the way
}

// Whole drawings through tavlo-batch, against files worked out by hand from the drawing.
struct GoldenCase {
  std::string drawing;    // file name in tests/golden/
  std::string options;    // tavlo-batch options besides --yes and --work-dir
  std::string base_name;  // BaseName of the drawing
};

void PrintTo(const GoldenCase& golden, std::ostream* out) { *out << golden.drawing << ' ' << golden.options; }

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

// Runs the real program in a shell and compares its two files with the golden ones. Any change in
// the output format needs the golden files to be worked out anew.
TEST_P(GoldenTest, ConvertedFilesMatchByteForByte) {
  const GoldenCase& p = GetParam();
  const std::string golden = std::string(TAVLO_SOURCE_DIR) + "/tests/golden/";
  testing::TempFolder folder;
  // The program works on a copy in a temporary folder, so the files it writes cannot land on the
  // golden ones they are compared with.
  std::filesystem::copy_file(golden + p.drawing, folder.File(p.drawing));
  // With /dev/null as its input the program cannot wait for an answer at the terminal. Its
  // messages are discarded, so a failure shows only the command, which can then be run by hand.
  std::string command = std::string(TAVLO_BATCH_PROGRAM) + " --yes --work-dir " + folder.path() + " " +
                        p.options + " " + folder.File(p.drawing) + " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* extension : {".dxf", ".csv"}) {
    // The output name is the base name with a "B" in front: plan.sfc gives Bplan.dxf and
    // Bplan.csv, and the golden files bear the same names.
    std::string name = "B" + p.base_name + extension;
    // A missing file ends the test here, with its name, before the comparison tries to read it.
    ASSERT_TRUE(testing::FileExists(folder.File(name))) << name;
    EXPECT_EQ(ReadFile(folder.File(name)), ReadFile(golden + name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Drawings, GoldenTest,
                         ::testing::Values(GoldenCase{"plan.sfc", "", "plan"},
                                           GoldenCase{"names.sfc", "--sxf-colour-numbers", "names"},
                                           GoldenCase{"bare.sfc", "", "bare"}),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           return info.param.base_name;
                         });

}  // namespace
}  // namespace tavlo
