// Drawings in the P21 form and zipped: the Part 21 reading, the AP202 mapping into the SFC form's
// records, the faults of a P21 file, and the .p21, .p2z and .sfz drawings converted as their SFC form.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/batch_run_outputs.h"
#include "platform/folder_contents.h"
#include "reader/convert.h"
#include "reader/messages.h"
#include "reader/p21_file.h"
#include "reader/p21_mapping.h"
#include "reader/p21_strings.h"
#include "tests/test_support.h"
#include "textio/conversion_failure.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::ConversionFixture;
using testing::FileExists;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// std::string has no operator+ for a string_view, so the expected messages below could not be
// built as message + detail. Copying the constant into a string first makes M(x) + "#10" a plain
// string concatenation.
std::string M(std::string_view message) { return std::string(message); }

// Receives the mapper's records one at a time and turns each into a single line of text, so that
// an expectation can be a list of literals. The number is not taken from the mapper but derived
// from the position: the first record is 10 * (0 + 1) = 10, the third is 30. One missing or extra
// record therefore shifts the numbers of all records after it, and the comparison shows it.
struct CollectingSink : SfcRecordSink {
  std::vector<std::string> records;  // "#10 = text", UTF-8
  void Take(std::string_view version, std::string_view text) override {
    // The text arrives in Shift-JIS, while the literals of this source are UTF-8, so it is
    // converted before it is stored. The number uses the size of the vector before the push, which
    // is why 1 is added.
    std::string record =
        "#" + std::to_string(10 * (records.size() + 1)) + " = " + testing::Utf8(DecodeSjis(text));
    // The suffix of two spaces, a bracket and SXF is a format shared by three helpers:
    // RecordsOfSfc produces the same suffix, and SfcOfRecords searches for it to find the version
    // again. An unversioned record gets no suffix at all.
    if (!version.empty()) record += "  [SXF" + std::string(version) + "]";
    records.push_back(record);
  }
};

std::string Header(std::string_view description = "SCADEC level2 AP202_mode",
                   std::string_view schema = "ASSOCIATIVE_DRAUGHTING") {
  return "ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('" + std::string(description) +
         "'),'2;1');\r\nFILE_NAME('d.p21','2026-1-1T00:00:00',(''),(''),'test$$3.0','test','');\r\n"
         "FILE_SCHEMA(('" +
         std::string(schema) + "'));\r\nENDSEC;\r\nDATA;\r\n";
}

// Each entry of `instances` becomes exactly one line ending in CR LF. An entry need not be a whole
// instance: one may hold the first half of an instance and the next entry the rest, or one entry
// may hold two instances. The expected line numbers are therefore counted in entries, not in
// instances.
std::string P21(const std::vector<std::string>& instances, const std::string& header = Header()) {
  std::string text = header;
  for (const std::string& line : instances) text += line + "\r\n";
  return text + "ENDSEC;\r\nEND-ISO-10303-21;\r\n";
}

// The occurrence of a styled item, as the standard's library writes it.
std::string Occurrence(int id, std::string_view marker, int psa, int item, std::string_view name = " ") {
  // Builds a complex instance: a list of partial records within one pair of parentheses. `marker`
  // goes in front and must bring its own parentheses; it may hold several partial records.
  // Occurrence(40, "ANNOTATION_CURVE_OCCURRENCE()", 6, 30) ends in STYLED_ITEM((#6),#30), so the
  // style assignment #6 is applied to the item #30. `name` is what the dimension tests use to tell
  // a first arrow from a second.
  return "#" + std::to_string(id) + "=(" + std::string(marker) +
         "ANNOTATION_OCCURRENCE()DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()"
         "REPRESENTATION_ITEM('" +
         std::string(name) + "')STYLED_ITEM((#" + std::to_string(psa) + "),#" + std::to_string(item) + "));";
}

// The definitions, a sheet of the given items and one layer of them; `elements` go before the sheet.
std::vector<std::string> Drawing(const std::vector<std::string>& elements, const std::string& items,
                                 const std::string& layer_items = "") {
  // The chain behind a styled curve: the assignment #6 holds the curve style #5, which refers to
  // the font #2, the width #4 (0.13 in the unit #3) and the colour #1. An element styled by #6 is
  // thus red, continuous and 0.13 wide, and these definitions are what kTables lists. Elements
  // must not use the numbers 1 to 6 nor those from 9000 used below, or the file would give an
  // instance twice.
  std::vector<std::string> lines = {
      "#1=DRAUGHTING_PRE_DEFINED_COLOUR('red');",
      "#2=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');",
      "#3=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));",
      "#4=LENGTH_MEASURE_WITH_UNIT(POSITIVE_LENGTH_MEASURE(0.130000),#3);",
      "#5=CURVE_STYLE(' ',#2,#4,#1);",
      "#6=PRESENTATION_STYLE_ASSIGNMENT((#5));",
  };
  lines.insert(lines.end(), elements.begin(), elements.end());
  // `items` is a comma-separated list of references such as "#16,#24", pasted between the
  // parentheses. The size name A4_horizontal comes back as the '4','1','0','0' of the sheet's
  // record.
  lines.push_back("#9000=DRAWING_SHEET_REVISION('A4_horizontal',(" + items + "),$,'01');");
  lines.push_back("#9010=DRAUGHTING_DRAWING_REVISION('01',$,$);");
  // Ties the sheet to its drawing revision. The revision #9010 carries no title, so the sheet's
  // record has an empty name; the drawing attribute test redirects this instance to a revision
  // that has one.
  lines.push_back("#9020=DRAWING_SHEET_REVISION_USAGE(#9000,#9010,'01');");
  // With no separate list, everything on the sheet is put on the layer L1. A caller passes
  // `layer_items` when the two differ, as for a dimension, where the sheet lists the styled
  // callout but the layer lists its dimension curve, or for an element that shall be in no layer.
  lines.push_back("#9030=PRESENTATION_LAYER_ASSIGNMENT('L1',' ',(" +
                  (layer_items.empty() ? items : layer_items) + "));");
  // Connects the layer to the sheet. The layer then gives the last record of the mapping,
  // layer_feature with the name L1.
  lines.push_back("#9040=PRESENTATION_LAYER_USAGE(#9030,#9000);");
  return lines;
}

// One polyline on the sheet: the smallest drawing that converts.
std::vector<std::string> PolylineDrawing() {
  return Drawing(
      {"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));", "#20=CARTESIAN_POINT(' ',(10.000000,5.000000));",
       "#30=POLYLINE(' ',(#10,#20));", Occurrence(40, "ANNOTATION_CURVE_OCCURRENCE()", 6, 30)},
      "#40");
}

// The style of arrows (#91), and an arrow's instances from `id` up, its occurrence `id` + 6: at `at`,
// pointing along `direction`, of the shape `symbol`, styled by #91 and ending `curve`.
const std::vector<std::string> kArrowStyle = {"#90=SYMBOL_STYLE(' ',SYMBOL_COLOUR(#1));",
                                              "#91=PRESENTATION_STYLE_ASSIGNMENT((#90));"};
// Takes the seven numbers from `id` to `id` + 6; the callers step by ten to keep the arrows apart.
// The chain runs from the point and direction over the placement and the target, which sets both
// scales to 0.5, to the defined symbol and its occurrence. `terminator` is the text of the partial
// record that says what kind of arrow it is, parentheses included. The style #91 is fixed, so a
// drawing that uses this must also contain kArrowStyle.
std::vector<std::string> ArrowInstances(int id, std::string_view at, std::string_view direction,
                                        std::string_view symbol, std::string_view terminator, int curve,
                                        std::string_view name) {
  // Gives the reference for the k-th instance of this arrow: with `id` 30, n(0) is "#30" and n(5)
  // is "#35". It serves both as the name before the equals sign and as the reference in later
  // instances.
  auto n = [id](int k) { return "#" + std::to_string(id + k); };
  return {n(0) + "=CARTESIAN_POINT(' ',(" + std::string(at) + "));",
          n(1) + "=DIRECTION(' ',(" + std::string(direction) + "));",
          n(2) + "=AXIS2_PLACEMENT_2D(' '," + n(0) + "," + n(1) + ");",
          n(3) + "=SYMBOL_TARGET(' '," + n(2) + ",0.50000000000000,0.50000000000000);",
          n(4) + "=PRE_DEFINED_TERMINATOR_SYMBOL('" + std::string(symbol) + "');",
          n(5) + "=DEFINED_SYMBOL(' '," + n(4) + "," + n(3) + ");",
          Occurrence(id + 6,
                     "ANNOTATION_SYMBOL_OCCURRENCE()" + std::string(terminator) + "TERMINATOR_SYMBOL(#" +
                         std::to_string(curve) + ")",
                     91, id + 5, name)};
}

// A dimension's or a leader's text block when it has no text.
const std::string kNoText =
    "'0','-1',\\'\\','0.000000','0.000000','0.000000','0.000000','0.000000','0.00000000000000',"
    "'0.00000000000000','1','1'";

// The records that Drawing's definitions give, in the order colour, font, width. They take the
// numbers 10, 20 and 30, which is why the first record of an element is numbered 40 in the
// expectations. In the C++ literals \\' stands for the two characters backslash and quote, with
// which the SFC form encloses a string parameter.
const std::vector<std::string> kTables = {"#10 = pre_defined_colour_feature(\\'red\\')",
                                          "#20 = pre_defined_font_feature(\\'continuous\\')",
                                          "#30 = width_feature('0.130000')"};

// The records a P21 text maps to, or the failure's message.
struct Mapped {
  // Filled after the mapping has run to its end. When the mapping throws, this stays empty even if
  // the sink had already taken some records.
  std::vector<std::string> records;
  // Empty when nothing failed. The tests assert this first, because an empty record list would
  // otherwise look like a difference in the records.
  std::string failure;
  // What the mapper noted about items it left out or found in no layer, as text with the instance
  // and line of the first one. Empty when there was nothing to note, or when the mapping failed.
  std::string notes;
};
// Runs the reading and the mapping alone, without the rest of a conversion, on a file written to a
// temporary folder. `plain_forms` is passed through to MapAp202 and selects between two ways of
// reading the instances that must give the same records; the tests at the end compare them.
Mapped Map(const std::string& p21_bytes, bool plain_forms = true) {
  TempFolder folder;
  WriteFile(folder.File("d.p21"), p21_bytes);
  Mapped mapped;
  // The failure arrives as an exception, which FailureOf turns into its message. The file object
  // lives inside the lambda, so it is destroyed before the folder that holds the file.
  mapped.failure = testing::FailureOf([&] {
    P21File file(folder.File("d.p21"));
    // The index is built before the mapping, which follows references to instances by their
    // numbers. Faults such as a number given twice or an instance without an end are faults of the
    // file as a whole and reach the caller through the same `failure`.
    file.Index();
    CollectingSink sink;
    P21Notes notes;
    MapAp202(file, sink, notes, plain_forms);
    // Reached only if the mapping did not throw. The notes need the file as well, since they name
    // the line of an instance.
    mapped.records = sink.records;
    mapped.notes = notes.Lines(file);
  });
  return mapped;
}

// The records of an SFC text as the sink collects them: "#10 = text", UTF-8, and the block's version
// after a record of a versioned block ("  [SXF3.1]").
std::vector<std::string> RecordsOfSfc(const std::string& text) {
  std::vector<std::string> records;
  std::string current;
  for (size_t at = 0; at < text.size();) {
    // On the last line `end` may be npos. The length npos - at is then larger than what is left,
    // so substr takes the rest, and setting `at` to the size ends the loop.
    size_t end = text.find("\r\n", at);
    std::string line = text.substr(at, end - at);
    at = end == std::string::npos ? text.size() : end + 2;
    if (line.rfind('#', 0) == 0) {
      current = line;
    } else if (!current.empty() && line.rfind("SXF", 0) == 0 && line.ends_with("*/")) {
      const std::string version = line.substr(3, line.size() - 5);
      // The record is stored here and not at its first line, because its text may still go on and
      // its version is read from the closing line. The result has the form that CollectingSink
      // gives, so that the two lists compare directly.
      records.push_back(testing::Utf8(DecodeSjis(current)) +
                        (version.empty() ? "" : "  [SXF" + version + "]"));
      current.clear();
    } else if (!current.empty()) {
      current += line;
    }
  }
  return records;
}

// The SFC text of these records (UTF-8, each "#n = text" and its block's version as RecordsOfSfc gives
// them).
std::string SfcOfRecords(const std::vector<std::string>& records) {
  // The reverse of RecordsOfSfc: each record goes into a block of its own, with the version both
  // in the opening and in the closing line.
  std::vector<std::string> lines = testing::DrawingHeader();
  for (const std::string& record : records) {
    // "  [SXF" is six characters long and the closing bracket is one more, hence + 6 and - 7. For
    // a record that ends in "  [SXF3.1]" the suffix has 10 characters, and 10 - 7 = 3 are taken:
    // "3.1".
    const size_t mark = record.find("  [SXF");
    const std::string version =
        mark == std::string::npos ? "" : record.substr(mark + 6, record.size() - mark - 7);
    lines.push_back("/*SXF" + version);
    // Without a suffix `mark` is npos, and substr then gives the whole record; with one, the
    // suffix is cut off, since it belongs to the test's notation and not to the record.
    lines.push_back(record.substr(0, mark));
    lines.push_back("SXF" + version + "*/");
  }
  lines.push_back("ENDSEC;");
  lines.push_back("END-ISO-10303-21;");
  // The qualified name matters: this is the support library's Drawing, which makes a text of
  // lines, and not the function above that lists P21 instances.
  return testing::Drawing(lines);
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  // Appends the parts in the order given. That order is also the order of the lines in the file,
  // so it decides the line numbers. It lets literal lists stand beside the lists that
  // ArrowInstances and `boundary` give.
  std::vector<std::string> all;
  for (const std::vector<std::string>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// --- Renderings and strings ---

TEST(P21Renderings, AnglesAndLengthsAsTheSfcFormWritesThem) {
  // Each value is rendered both ways. As an angle it has 15 digits in all, a leading zero counted:
  // 180 gets 12 decimals, 0.05 gets 14. As a length it has six decimals, whatever its size.
  struct Case {
    double value;
    const char* angle;
    const char* length;
  };
  // The angle's digits are cut, not rounded: 0.70710678118654 is held as a double just below that
  // decimal, and its fourteenth decimal comes out as 3. Lengths are rounded, so 0.26666666666666
  // gives 0.266667. Negative zero loses its sign as an angle and keeps it as a length. 1e20 has
  // more than 15 digits before the point, so the angle ends in a bare point.
  const Case cases[] = {
      {180, "180.000000000000", "180.000000"},
      {0, "0.00000000000000", "0.000000"},
      {0.26666666666666, "0.26666666666666", "0.266667"},
      {0.05, "0.05000000000000", "0.050000"},
      {44.99999999999954, "44.9999999999995", "45.000000"},
      {-0.70710678118654, "-0.70710678118653", "-0.707107"},
      {11.1922426304214, "11.1922426304214", "11.192243"},
      {0.0078125, "0.00781250000000", "0.007812"},  // a tie: to the even digit, as printf
      {-0.0, "0.00000000000000", "-0.000000"},
      {5742.068876, "5742.06887600000", "5742.068876"},
      {1e20, "100000000000000000000.", "100000000000000000000.000000"},
  };
  for (const Case& c : cases) {
    // Both functions append to the string they are given, so each case starts with two empty ones;
    // otherwise the text of the case before would still be there.
    std::string angle, length;
    AppendAngleNumber(angle, c.value);
    AppendLengthNumber(length, c.value);
    EXPECT_EQ(angle, c.angle) << c.value;
    EXPECT_EQ(length, c.length) << c.value;
  }
}

// `mapped` says whether each character had a code in code page 932. One that has none does not
// fail the reading: it is replaced by 〓 and the result is false, so the text stays usable and the
// caller can tell.
TEST(P21Strings, EscapesAndRawShiftJis) {
  struct Case {
    std::string written;
    std::string utf8;
    bool mapped;
  };
  const Case cases[] = {
      {"It''s", "It's", true},
      {"a\\\\b", "a\\b", true},
      {"\\X2\\FF2DFF33\\X0\\ \\X2\\30B430B730C330AF\\X0\\", "ＭＳ ゴシック", true},
      {"\\X2\\FF76\\X0\\", "ｶ", true},  // half-width katakana: one byte again
      {"\\X4\\00006570\\X0\\", "数", true},
      {"x\\X\\41y", "xAy", true},
      {"\\X\\E9", "〓", false},               // é has no code in code page 932
      {"\\X2\\D83DDE00\\X0\\", "〓", false},  // a surrogate pair outside it
      {"a\\N\\b\\F\\c", "abc", true},
      {"\\PA\\\\S\\A", "〓", false},             // Á, from ISO 8859-1
      {"line\r\nbreak", "linebreak", true},      // the file's line break is no character
      {"a\\X2\\000A000D\\X0\\b", "a\nb", true},  // an escaped LF stays, a CR would end the record
      {"\\X2\\30B4", "\\X2\\30B4", true},        // no \X0\: the backslash stands for itself
      {"C:\\dir", "C:\\dir", true},
  };
  // One decoder serves all the cases and the raw text after them, while the output string is new
  // for each, since Append adds to what is there.
  P21StringDecoder decoder;
  for (const Case& c : cases) {
    std::string out;
    bool mapped = decoder.Append(c.written, out);
    EXPECT_EQ(testing::Utf8(DecodeSjis(out)), c.utf8) << c.written;
    EXPECT_EQ(mapped, c.mapped) << c.written;
  }
  // Raw Shift-JIS: 表 is 95 5C, and its trail byte starts no escape.
  std::string raw = testing::Sjis("寸法表") + "\\X\\41";
  // The bytes after 95 are 5C 5C 58 5C 34 31. Read byte by byte, the first two would look like a
  // doubled backslash, and X\41 would be left as text. Only when the 5C is taken as the second
  // half of 表 does \X\41 start in the right place and give A.
  EXPECT_EQ(testing::Utf8(DecodeSjis(decoder.Decode(raw))), "寸法表A");
}

// --- The mapping ---

TEST(Ap202Mapping, ThePolylineDrawing) {
  // Traces the smallest drawing from end to end. The points (0,0) and (10,5) become a count of 2,
  // the list of x values (0,10) and the list of y values (0,5). The four values before the count
  // are the layer, colour, font and width. The sheet's record follows the elements and the layer's
  // comes last.
  Mapped mapped = Map(P21(PolylineDrawing()));
  ASSERT_EQ(mapped.failure, "");
  EXPECT_EQ(
      mapped.records,
      Joined({kTables,
              {"#40 = polyline_feature('1','2','1','1','2','(0.000000,10.000000)','(0.000000,5.000000)')",
               "#50 = drawing_sheet_feature(\\'\\','4','1','0','0')", "#60 = layer_feature(\\'L1\\','1')"}}));
  EXPECT_EQ(mapped.notes, "");
}

// Small drawings, each showing one rule of the mapping in the records it gives (after the tables).
TEST(Ap202Mapping, Rules) {
  // One row of the table: `elements` are inserted before the sheet, `items` is the sheet's list of
  // references, and `records` is what the mapping shall give for them. The last two fields have
  // defaults, so a row names them only when the layer holds something else than the sheet or when
  // a note is expected.
  struct Case {
    const char* rule;
    std::vector<std::string> elements;
    std::string items;
    std::vector<std::string> records;  // after the three table records, before the sheet and the layer
    std::string layer_items = "";
    std::string notes = "";
  };
  // The partial record that makes an occurrence that of a curve. Dimension and leader curves
  // extend it with a further partial record instead of using it as it stands.
  const std::string curve = "ANNOTATION_CURVE_OCCURRENCE()";
  // The hatches' boundary: a composite curve (#15, its occurrence #16) round a triangle; its member's record.
  const std::vector<std::string> boundary = {"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));",
                                             "#11=CARTESIAN_POINT(' ',(9.000000,0.000000));",
                                             "#12=CARTESIAN_POINT(' ',(9.000000,9.000000));",
                                             "#13=POLYLINE(' ',(#10,#11,#12,#10));",
                                             "#14=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#13);",
                                             "#15=COMPOSITE_CURVE(' ',(#14),.T.);",
                                             Occurrence(16, curve, 6, 15)};
  // The four zeros are the layer, colour, font and width: a member of a composite curve has none
  // of its own, and they are given by the records that use it. The count is 4 because the
  // triangle's polyline returns to its first point. This record comes before the composite
  // curve's, and both before the element that uses them as a boundary.
  const std::string boundary_member =
      "#40 = polyline_feature('0','0','0','0','4','(0.000000,9.000000,9.000000,0.000000)',"
      "'(0.000000,0.000000,9.000000,0.000000)')";
  // Two rows traced. The line trimmed by parameters starts at (1,1); its direction (0,2) gives
  // only the way, the vector's length is 3 and the trim 2, so it ends 3 * 2 = 6 higher, at (1,7).
  // The top-anchored text is turned by 90 degrees, so its upward direction is (-1,0), and the
  // anchor lies its height of 5 that way from (100,50), at (95,50). Angles in the instances are
  // radians, those in the records degrees: 0.26179938779915 becomes 15.
  const std::vector<Case> cases = {
      {"a line's ends are its trims; an arc's parameters are radians, its sense the direction",
       {"#10=CARTESIAN_POINT(' ',(1.000000,2.000000));", "#11=CARTESIAN_POINT(' ',(4.000000,6.000000));",
        "#12=DIRECTION(' ',(3.000000,4.000000));", "#13=VECTOR(' ',#12,1.000000);", "#14=LINE(' ',#10,#13);",
        "#15=TRIMMED_CURVE(' ',#14,(#10),(#11),.T.,.CARTESIAN.);", Occurrence(16, curve, 6, 15),
        "#20=CARTESIAN_POINT(' ',(5.000000,5.000000));", "#21=AXIS2_PLACEMENT_2D(' ',#20,$);",
        "#22=CIRCLE(' ',#21,2.500000);",
        // An instance may run over several lines.
        "#23=TRIMMED_CURVE(' ',#22,(PARAMETER_VALUE(3.14159265358979)),",
        "(PARAMETER_VALUE(0.00000000000000)),.F.,.PARAMETER.);", Occurrence(24, curve, 6, 23)},
       "#16,#24",
       {"#40 = line_feature('1','2','1','1','1.000000','2.000000','4.000000','6.000000')",
        "#50 = "
        "arc_feature('1','2','1','1','5.000000','5.000000','2.500000','1','180.000000000000','0."
        "00000000000000')"}},
      {"a line trimmed by parameters runs along its vector",
       {"#10=CARTESIAN_POINT(' ',(1.000000,1.000000));", "#12=DIRECTION(' ',(0.000000,2.000000));",
        "#13=VECTOR(' ',#12,3.000000);", "#14=LINE(' ',#10,#13);",
        "#15=TRIMMED_CURVE(' ',#14,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(2.)),.T.,.PARAMETER.);",
        Occurrence(16, curve, 6, 15)},
       "#16",
       {"#40 = line_feature('1','2','1','1','1.000000','1.000000','1.000000','7.000000')"}},
      {"a text's placement lies half its height above a bottom anchor, a whole height below a top one",
       {"#30=EXTERNAL_SOURCE(IDENTIFIER('scadec'));",
        "#31=EXTERNALLY_DEFINED_TEXT_FONT(IDENTIFIER('F'),#30);",
        "#32=PLANAR_EXTENT(' ',20.000000,5.000000);",
        "#33=DIRECTION(' ',(0.00000000000000,1.00000000000000));",
        "#34=CARTESIAN_POINT(' ',(100.000000,50.000000));", "#35=AXIS2_PLACEMENT_2D(' ',#34,#33);",
        "#36=TEXT_LITERAL_WITH_EXTENT('$$SXF_topline right','A''B',#35,'baseline right',.DOWN.,#31,#32);",
        "#37=TEXT_STYLE_FOR_DEFINED_FONT(#1);",
        "#38=(TEXT_STYLE(' ',#37)TEXT_STYLE_WITH_BOX_CHARACTERISTICS((BOX_HEIGHT(5.),BOX_WIDTH(4.),",
        "BOX_SLANT_ANGLE(0.26179938779915),BOX_ROTATE_ANGLE(1.5707963267949)))",
        "TEXT_STYLE_WITH_SPACING(LENGTH_MEASURE(0.5)));", "#39=PRESENTATION_STYLE_ASSIGNMENT((#38));",
        Occurrence(40, "ANNOTATION_TEXT_OCCURRENCE()", 39, 36)},
       "#40",
       {"#40 = text_font_feature(\\'F\\')",
        "#50 = text_string_feature('1','2','1',\\'A'B\\','95.000000','50.000000','5.000000','20.000000',"
        "'0.500000','90.0000000000000','15.0000000000000','9','2')"}},
      {"a font named ...-a-d moves a middle anchor by its heights",
       {"#30=EXTERNAL_SOURCE(IDENTIFIER('scadec'));",
        "#31=EXTERNALLY_DEFINED_TEXT_FONT(IDENTIFIER('G-3-1'),#30);",
        "#32=PLANAR_EXTENT(' ',20.000000,4.000000);", "#34=CARTESIAN_POINT(' ',(0.000000,0.000000));",
        "#35=AXIS2_PLACEMENT_2D(' ',#34,$);",
        "#36=TEXT_LITERAL_WITH_EXTENT('$$SXF_middleline left','x',#35,'baseline left',.RIGHT.,#31,#32);",
        "#37=TEXT_STYLE_FOR_DEFINED_FONT(#1);", "#38=TEXT_STYLE(' ',#37);",
        "#39=PRESENTATION_STYLE_ASSIGNMENT((#38));", Occurrence(40, "ANNOTATION_TEXT_OCCURRENCE()", 39, 36)},
       "#40",
       {"#40 = text_font_feature(\\'G-3-1\\')",
        "#50 = "
        "text_string_feature('1','2','1',\\'x\\','0.000000','1.000000','4.000000','20.000000','0.000000',"
        "'0.00000000000000','0.00000000000000','4','1')"}},
      {"a hidden composite curve, and a hatch whose lines the file lists last first",
       Joined({boundary,
               {"#20=ANNOTATION_FILL_AREA(' ',(#15));", "#21=CARTESIAN_POINT(' ',(1.000000,2.000000));",
                "#22=DIRECTION(' ',(-0.70710678118653,0.70710678118655));", "#23=VECTOR(' ',#22,3.000000);",
                "#24=ONE_DIRECTION_REPEAT_FACTOR(' ',#23);",
                "#25=FILL_AREA_STYLE_HATCHING(' ',#5,#24,#21,#21,0.78539816339744);",
                "#26=CARTESIAN_POINT(' ',(3.000000,4.000000));",
                "#27=FILL_AREA_STYLE_HATCHING(' ',#5,#24,#26,#26,0.78539816339744);",
                "#28=FILL_AREA_STYLE(' ',(#27,#25));", "#29=PRESENTATION_STYLE_ASSIGNMENT((#28));",
                "#30=(ANNOTATION_FILL_AREA_OCCURRENCE(#21)ANNOTATION_OCCURRENCE()",
                "DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' ')",
                "STYLED_ITEM((#29),#20));", "#31=INVISIBILITY((#16));"}}),
       "#30",
       {boundary_member, "#50 = composite_curve_org_feature('2','1','1','0')",
        "#60 = "
        "fill_area_style_hatching_feature('1','2','(2,1,1,1.000000,2.000000,3.000000,44.9999999999995)',"
        "'(2,1,1,3.000000,4.000000,3.000000,44.9999999999995)','1','0','()')"}},
      {"a partial drawing, its placement on the dummy layer, the figure's origin left out",
       {"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));", "#11=CARTESIAN_POINT(' ',(1.000000,1.000000));",
        "#12=POLYLINE(' ',(#10,#11));", Occurrence(13, curve, 6, 12), "#14=AXIS2_PLACEMENT_2D(' ',#10,$);",
        "#15=DRAUGHTING_SUBFIGURE_REPRESENTATION('$$SXF_FM_part',(#13,#14),$);",
        "#16=SYMBOL_REPRESENTATION_MAP(#14,#15);", "#17=DIRECTION(' ',(1.00000000000000,0.00000000000000));",
        "#18=AXIS2_PLACEMENT_2D(' ',#11,#17);",
        "#19=SYMBOL_TARGET(' ',#18,0.05000000000000,0.05000000000000);",
        "#20=(ANNOTATION_SYMBOL()GEOMETRIC_REPRESENTATION_ITEM()MAPPED_ITEM(#16,#19)",
        "REPRESENTATION_ITEM(' '));", "#21=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)));",
        "#22=(ANNOTATION_OCCURRENCE()ANNOTATION_SUBFIGURE_OCCURRENCE()ANNOTATION_SYMBOL_OCCURRENCE()",
        "DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()",
        "REPRESENTATION_ITEM('$$SXF_FM_part')STYLED_ITEM((#21),#20));",
        "#23=PRESENTATION_LAYER_ASSIGNMENT('$$SXF_dummy_layer_for_subfigure',' ',(#22));",
        "#24=PRESENTATION_LAYER_USAGE(#23,#9000);"},
       "#22",
       {"#40 = polyline_feature('1','2','1','1','2','(0.000000,1.000000)','(0.000000,1.000000)')",
        "#50 = sfig_org_feature(\\'part\\','1')",
        "#60 = "
        "sfig_locate_feature('0',\\'part\\','1.000000','1.000000','0.00000000000000','0.05000000000000','0."
        "05000000000000')"},
       "#13"},
      {"a point marker, an external symbol, a spline and a colour fill",
       {"#10=CARTESIAN_POINT(' ',(1.000000,2.000000));",
        "#11=DIRECTION(' ',(0.00000000000000,1.00000000000000));",
        "#12=AXIS2_PLACEMENT_2D(' ',#10,#11);",
        "#13=SYMBOL_TARGET(' ',#12,2.00000000000000,2.00000000000000);",
        "#14=PRE_DEFINED_POINT_MARKER_SYMBOL('plus');",
        "#15=DEFINED_SYMBOL(' ',#14,#13);",
        "#16=SYMBOL_STYLE(' ',SYMBOL_COLOUR(#1));",
        "#17=PRESENTATION_STYLE_ASSIGNMENT((#16));",
        Occurrence(18, "ANNOTATION_SYMBOL_OCCURRENCE()", 17, 15),
        "#19=EXTERNAL_SOURCE(IDENTIFIER('scadec'));",
        "#20=EXTERNALLY_DEFINED_SYMBOL(IDENTIFIER('\\X2\\5317\\X0\\'),#19);",
        "#21=DEFINED_SYMBOL(' ',#20,#13);",
        "#22=SYMBOL_STYLE(' ',$);",
        "#23=PRESENTATION_STYLE_ASSIGNMENT((#22));",
        Occurrence(24, "ANNOTATION_SYMBOL_OCCURRENCE()", 23, 21),
        "#30=CARTESIAN_POINT(' ',(5.000000,2.000000));",
        "#31=BEZIER_CURVE(' ',3,(#10,#30,#10,#30),.UNSPECIFIED.,.F.,.U.);",
        Occurrence(32, curve, 6, 31),
        "#40=POLYLINE(' ',(#10,#30,#10));",
        "#41=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#40);",
        "#42=COMPOSITE_CURVE(' ',(#41),.T.);",
        Occurrence(43, curve, 6, 42),
        "#44=ANNOTATION_FILL_AREA(' ',(#42));",
        "#45=FILL_AREA_STYLE_COLOUR(' ',#1);",
        "#46=FILL_AREA_STYLE(' ',(#45));",
        "#47=PRESENTATION_STYLE_ASSIGNMENT((#46));",
        "#48=(ANNOTATION_FILL_AREA_OCCURRENCE(#10)ANNOTATION_OCCURRENCE()DRAUGHTING_ANNOTATION_OCCURRENCE()",
        "GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' ')STYLED_ITEM((#47),#44));"},
       "#18,#24,#32,#48",
       {std::string("#40 = polyline_feature('0','0','0','0','3','(1.000000,5.000000,1.000000)',") +
            "'(2.000000,2.000000,2.000000)')",
        "#50 = composite_curve_org_feature('2','1','1','1')",
        "#60 = point_marker_feature('1','2','1.000000','2.000000','4','90.0000000000000','2.00000000000000')",
        std::string("#70 = externally_defined_symbol_feature('1','0','-1',\\'北\\','1.000000','2.000000',") +
            "'90.0000000000000','2.00000000000000')",
        std::string("#80 = spline_feature('1','2','1','1','1','4','(1.000000,5.000000,1.000000,5.000000)',") +
            "'(2.000000,2.000000,2.000000,2.000000)')",
        "#90 = fill_area_style_colour_feature('1','2','1','0','()')"}},
      {"a radius dimension: one arrow, no extension lines",
       {"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));",
        "#11=CARTESIAN_POINT(' ',(10.000000,0.000000));",
        "#12=DIRECTION(' ',(10.000000,0.000000));",
        "#13=VECTOR(' ',#12,1.000000);",
        "#14=LINE(' ',#10,#13);",
        "#15=TRIMMED_CURVE(' ',#14,(#10),(#11),.T.,.CARTESIAN.);",
        Occurrence(16, "ANNOTATION_CURVE_OCCURRENCE()DIMENSION_CURVE()", 6, 15),
        "#20=DIRECTION(' ',(1.00000000000000,0.00000000000000));",
        "#21=AXIS2_PLACEMENT_2D(' ',#11,#20);",
        "#22=SYMBOL_TARGET(' ',#21,0.50000000000000,0.50000000000000);",
        "#23=PRE_DEFINED_TERMINATOR_SYMBOL('filled arrow');",
        "#24=DEFINED_SYMBOL(' ',#23,#22);",
        "#25=SYMBOL_STYLE(' ',SYMBOL_COLOUR(#1));",
        "#26=PRESENTATION_STYLE_ASSIGNMENT((#25));",
        "#27=(ANNOTATION_OCCURRENCE()ANNOTATION_SYMBOL_OCCURRENCE()DIMENSION_CURVE_TERMINATOR(.TARGET.)",
        "DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' ')",
        "STYLED_ITEM((#26),#24)TERMINATOR_SYMBOL(#16));",
        "#28=(DRAUGHTING_CALLOUT((#16,#27))DRAUGHTING_ELEMENTS()GEOMETRIC_REPRESENTATION_ITEM()",
        "RADIUS_DIMENSION()REPRESENTATION_ITEM(' '));",
        "#29=STYLED_ITEM(' ',(#26),#28);"},
       "#29",
       {"#40 = "
        "radius_dim_feature('1','2','1','1','0.000000','0.000000','10.000000','0.000000','6','1','10.000000',"
        "'0.000000','0.50000000000000','0','-1',\\'\\','0.000000','0.000000','0.000000','0.000000','0.000000'"
        ","
        "'0.00000000000000','0.00000000000000','1','1')"},
       "#16"},
      {"an angular and an arc length dimension: the arc's trims in degrees whatever its sense, the arrows "
       "inward or outward along its tangent, an extension line not written all zeros",
       Joined({{"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));", "#11=AXIS2_PLACEMENT_2D(' ',#10,$);",
                "#12=CIRCLE(' ',#11,10.000000);",
                "#13=TRIMMED_CURVE(' ',#12,(PARAMETER_VALUE(0.00000000000000)),",
                "(PARAMETER_VALUE(3.14159265358979)),.F.,.PARAMETER.);",
                Occurrence(14, "ANNOTATION_CURVE_OCCURRENCE()DIMENSION_CURVE()", 6, 13),
                "#15=CARTESIAN_POINT(' ',(15.000000,0.000000));",
                "#16=CARTESIAN_POINT(' ',(11.000000,0.000000));",
                "#17=CARTESIAN_POINT(' ',(16.000000,0.000000));", "#18=DIRECTION(' ',(5.000000,0.000000));",
                "#19=VECTOR(' ',#18,1.000000);", "#20=LINE(' ',#15,#19);",
                "#21=TRIMMED_CURVE(' ',#20,(#16),(#17),.T.,.CARTESIAN.);",
                Occurrence(22, "ANNOTATION_CURVE_OCCURRENCE()PROJECTION_CURVE()", 6, 21, "$$SXF_prj_1")},
               kArrowStyle,
               ArrowInstances(30, "10.000000,0.000000", "0.00000000000000,1.00000000000000", "filled arrow",
                              "DIMENSION_CURVE_TERMINATOR(.ORIGIN.)", 14, "$$SXF_arw_1"),
               ArrowInstances(40, "-10.000000,0.000000", "0.00000000000000,-1.00000000000000", "filled arrow",
                              "DIMENSION_CURVE_TERMINATOR(.TARGET.)", 14, "$$SXF_arw_2"),
               {"#50=(ANGULAR_DIMENSION()DIMENSION_CURVE_DIRECTED_CALLOUT()",
                "DRAUGHTING_CALLOUT((#14,#22,#36,#46))DRAUGHTING_ELEMENTS()GEOMETRIC_REPRESENTATION_ITEM()",
                "REPRESENTATION_ITEM(' '));", "#51=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)));",
                "#52=STYLED_ITEM(' ',(#51),#50);",
                // The same arc, counter-clockwise, its arrows turned the other way.
                "#60=TRIMMED_CURVE(' ',#12,(PARAMETER_VALUE(0.00000000000000)),",
                "(PARAMETER_VALUE(3.14159265358979)),.T.,.PARAMETER.);",
                Occurrence(61, "ANNOTATION_CURVE_OCCURRENCE()DIMENSION_CURVE()", 6, 60)},
               ArrowInstances(70, "10.000000,0.000000", "0.00000000000000,-1.00000000000000", "slash",
                              "DIMENSION_CURVE_TERMINATOR(.ORIGIN.)", 61, "$$SXF_arw_1"),
               ArrowInstances(80, "-10.000000,0.000000", "0.00000000000000,1.00000000000000", "slash",
                              "DIMENSION_CURVE_TERMINATOR(.TARGET.)", 61, "$$SXF_arw_2"),
               {"#100=(CURVE_DIMENSION()DIMENSION_CURVE_DIRECTED_CALLOUT()DRAUGHTING_CALLOUT((#61,#76,#86))",
                "DRAUGHTING_ELEMENTS()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' '));",
                "#101=STYLED_ITEM(' ',(#51),#100);"}}),
       "#52,#101",
       {"#40 = angular_dim_feature('1','2','1','1','0.000000','0.000000','10.000000','0.00000000000000',"
        "'180.000000000000','1','15.000000','0.000000','11.000000','0.000000','16.000000','0.000000','0',"
        "'0.000000','0.000000','0.000000','0.000000','0.000000','0.000000','6','2','10.000000','0.000000',"
        "'0.50000000000000','6','1','-10.000000','0.000000','0.50000000000000'," +
            kNoText + ")",
        "#50 = curve_dim_feature('1','2','1','1','0.000000','0.000000','10.000000','0.00000000000000',"
        "'180.000000000000','0','0.000000','0.000000','0.000000','0.000000','0.000000','0.000000','0',"
        "'0.000000','0.000000','0.000000','0.000000','0.000000','0.000000','10','1','10.000000','0.000000',"
        "'0.50000000000000','10','2','-10.000000','0.000000','0.50000000000000'," +
            kNoText + ")  [SXF3.1]"},
       "#14,#61"},
      {"a diameter dimension: its arrows by their names, one inward, one along neither way",
       Joined(
           {{"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));",
             "#11=CARTESIAN_POINT(' ',(20.000000,0.000000));", "#12=DIRECTION(' ',(20.000000,0.000000));",
             "#13=VECTOR(' ',#12,1.000000);", "#14=LINE(' ',#10,#13);",
             "#15=TRIMMED_CURVE(' ',#14,(#10),(#11),.T.,.CARTESIAN.);",
             Occurrence(16, "ANNOTATION_CURVE_OCCURRENCE()DIMENSION_CURVE()", 6, 15)},
            kArrowStyle,
            // Listed second, written first: the names say which arrow is which.
            ArrowInstances(30, "20.000000,0.000000", "0.70710678118654,0.70710678118654", "blanked box",
                           "DIMENSION_CURVE_TERMINATOR(.ORIGIN.)", 16, "$$SXF_arw_2"),
            ArrowInstances(40, "0.000000,0.000000", "1.00000000000000,0.00000000000000", "filled box (wide)",
                           "DIMENSION_CURVE_TERMINATOR(.TARGET.)", 16, "$$SXF_arw_1"),
            {"#50=(DIAMETER_DIMENSION()DIMENSION_CURVE_DIRECTED_CALLOUT()DRAUGHTING_CALLOUT((#16,#46,#36))",
             "DRAUGHTING_ELEMENTS()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' '));"}}),
       "#50",
       {"#40 = diameter_dim_feature('1','2','1','1','0.000000','0.000000','20.000000','0.000000','5','2',"
        "'0.000000','0.000000','0.50000000000000','2','0','20.000000','0.000000','0.50000000000000'," +
        kNoText + ")"},
       "#16"},
      {"a balloon: its circle after the leader's points, which run from the arrow",
       Joined(
           {{"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));",
             "#11=CARTESIAN_POINT(' ',(10.000000,5.000000));",
             "#12=CARTESIAN_POINT(' ',(20.000000,5.000000));", "#13=POLYLINE(' ',(#10,#11,#12));",
             Occurrence(14, "ANNOTATION_CURVE_OCCURRENCE()LEADER_CURVE()", 6, 13),
             "#15=CARTESIAN_POINT(' ',(-4.000000,0.000000));", "#16=AXIS2_PLACEMENT_2D(' ',#15,$);",
             "#17=CIRCLE(' ',#16,4.000000);", Occurrence(18, "ANNOTATION_CURVE_OCCURRENCE()", 6, 17)},
            kArrowStyle,
            ArrowInstances(30, "20.000000,5.000000", "-10.0000000000000,0.00000000000000", "filled dot",
                           "LEADER_TERMINATOR()", 14, " "),
            {"#50=(DRAUGHTING_CALLOUT((#14,#18,#36))DRAUGHTING_ELEMENTS()GEOMETRIC_REPRESENTATION_ITEM()",
             "LEADER_DIRECTED_CALLOUT()REPRESENTATION_ITEM(' '));",
             "#51=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)));", "#52=STYLED_ITEM(' ',(#51),#50);"}}),
       "#52",
       {"#40 = balloon_feature('1','2','1','1','3','(20.000000,10.000000,0.000000)',"
        "'(5.000000,5.000000,0.000000)','-4.000000','0.000000','4.000000','7','0.50000000000000'," +
        kNoText + ")"},
       "#14"},
      {"other writers' forms: arcs trimmed by their points (an ellipse's in its own turned and scaled "
       "frame), a spline of Bezier segments drawn as one composite curve",
       {"#10=CARTESIAN_POINT(' ',(5.000000,5.000000));",
        "#11=AXIS2_PLACEMENT_2D(' ',#10,$);",
        "#12=CIRCLE(' ',#11,2.000000);",
        "#13=CARTESIAN_POINT(' ',(7.000000,5.000000));",
        "#14=CARTESIAN_POINT(' ',(5.000000,7.000000));",
        "#15=TRIMMED_CURVE(' ',#12,(#13),(#14),.T.,.CARTESIAN.);",
        Occurrence(16, curve, 6, 15),
        "#20=CARTESIAN_POINT(' ',(0.000000,0.000000));",
        "#21=DIRECTION(' ',(0.,1.));",
        "#22=AXIS2_PLACEMENT_2D(' ',#20,#21);",
        "#23=ELLIPSE(' ',#22,4.,2.);",
        "#24=CARTESIAN_POINT(' ',(0.000000,4.000000));",
        "#25=CARTESIAN_POINT(' ',(-2.000000,0.000000));",
        "#26=TRIMMED_CURVE(' ',#23,(#24),(#25),.T.,.CARTESIAN.);",
        Occurrence(27, curve, 6, 26),
        "#30=CARTESIAN_POINT(' ',(1.000000,1.000000));",
        "#31=CARTESIAN_POINT(' ',(2.000000,1.000000));",
        "#32=CARTESIAN_POINT(' ',(3.000000,0.000000));",
        "#33=CARTESIAN_POINT(' ',(4.000000,-1.000000));",
        "#34=CARTESIAN_POINT(' ',(5.000000,-1.000000));",
        "#35=CARTESIAN_POINT(' ',(6.000000,0.000000));",
        "#36=BEZIER_CURVE(' ',3,(#20,#30,#31,#32),.UNSPECIFIED.,.F.,.U.);",
        "#37=BEZIER_CURVE(' ',3,(#32,#33,#34,#35),.UNSPECIFIED.,.F.,.U.);",
        "#38=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#36);",
        "#39=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#37);",
        "#40=COMPOSITE_CURVE(' ',(#38,#39),.F.);",
        Occurrence(41, curve, 6, 40)},
       "#16,#27,#41",
       {"#40 = arc_feature('1','2','1','1','5.000000','5.000000','2.000000','0','0.00000000000000',"
        "'90.0000000000000')",
        "#50 = ellipse_arc_feature('1','2','1','1','0.000000','0.000000','4.000000','2.000000','0',"
        "'90.0000000000000','0.00000000000000','90.0000000000000')",
        "#60 = "
        "spline_feature('1','2','1','1','1','7','(0.000000,1.000000,2.000000,3.000000,4.000000,5.000000,"
        "6.000000)','(0.000000,1.000000,1.000000,0.000000,-1.000000,-1.000000,0.000000)')"}},
      {"tiles: the repeat factor's second vector is the record's first; the symbol's place, scales and turn",
       Joined({boundary,
               {"#20=CARTESIAN_POINT(' ',(2.000000,3.000000));",
                "#21=DIRECTION(' ',(0.00000000000000,1.00000000000000));",
                "#22=AXIS2_PLACEMENT_2D(' ',#20,#21);",
                "#23=SYMBOL_TARGET(' ',#22,1.50000000000000,0.50000000000000);",
                "#24=EXTERNAL_SOURCE(IDENTIFIER('scadec'));",
                "#25=EXTERNALLY_DEFINED_SYMBOL(IDENTIFIER('T1'),#24);",
                "#26=DEFINED_SYMBOL(' ',#25,#23);",
                "#27=SYMBOL_STYLE(' ',SYMBOL_COLOUR(#1));",
                "#28=PRESENTATION_STYLE_ASSIGNMENT((#27));",
                Occurrence(29, "ANNOTATION_SYMBOL_OCCURRENCE()", 28, 26),
                "#30=FILL_AREA_STYLE_TILE_SYMBOL_WITH_STYLE(' ',#29);",
                "#31=DIRECTION(' ',(1.00000000000000,0.00000000000000));",
                "#32=VECTOR(' ',#31,4.000000);",
                "#33=VECTOR(' ',#21,6.000000);",
                "#34=TWO_DIRECTION_REPEAT_FACTOR(' ',#33,#32);",
                "#35=FILL_AREA_STYLE_TILES(' ',#34,(#30),1.);",
                "#36=FILL_AREA_STYLE(' ',(#35));",
                "#37=PRESENTATION_STYLE_ASSIGNMENT((#36));",
                "#38=ANNOTATION_FILL_AREA(' ',(#15));",
                "#39=(ANNOTATION_FILL_AREA_OCCURRENCE(#10)ANNOTATION_OCCURRENCE()",
                "DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' ')",
                "STYLED_ITEM((#37),#38));"}}),
       "#39",
       {boundary_member, "#50 = composite_curve_org_feature('2','1','1','1')",
        "#60 = fill_area_style_tiles_feature('1',\\'T1\\','2','2.000000','3.000000','4.000000',"
        "'0.00000000000000','6.000000','90.0000000000000','1.50000000000000','0.50000000000000',"
        "'90.0000000000000','1','0','()')"}},
      {"clothoids: the lengths from the trimmed curve's name, or its trims; the direction from the "
       "clothoid's name",
       {"#10=CARTESIAN_POINT(' ',(1.000000,2.000000));",
        "#11=DIRECTION(' ',(-1.00000000000000,0.00000000000000));", "#12=AXIS2_PLACEMENT_2D(' ',#10,#11);",
        "#13=CLOTHOID('0',#12,30.000000);",
        "#14=TRIMMED_CURVE(' ',#13,(PARAMETER_VALUE(2.500000)),(PARAMETER_VALUE(7.000000)),.T.,.PARAMETER.);",
        Occurrence(15, curve, 6, 14), "#16=CLOTHOID('1',#12,40.000000);",
        "#17=TRIMMED_CURVE('1.500000,9.000000',#16,(PARAMETER_VALUE(0.)),",
        "(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);", Occurrence(18, curve, 6, 17)},
       "#15,#18",
       {"#40 = clothoid_feature('1','2','1','1','1.000000','2.000000','30.000000','0','180.000000000000',"
        "'2.500000','7.000000')  [SXF3.1]",
        "#50 = clothoid_feature('1','2','1','1','1.000000','2.000000','40.000000','1','180.000000000000',"
        "'1.500000','9.000000')  [SXF3.1]"}},
      {"an attribute in no layer is on layer 0; \\$ is no attribute (code 0)",
       {"#10=CARTESIAN_POINT(' ',(0.000000,0.000000));", "#11=CARTESIAN_POINT(' ',(1.000000,1.000000));",
        "#12=POLYLINE(' ',(#10,#11));", "#13=CURVE_STYLE(' ',$,$,$);",
        "#14=PRESENTATION_STYLE_ASSIGNMENT((#13));", Occurrence(15, curve, 14, 12)},
       "#15",
       {"#40 = polyline_feature('0','0','0','0','2','(0.000000,1.000000)','(0.000000,1.000000)')"},
       "#9040",
       M(messages::kP21ItemInNoLayer) + ": 1" + M(messages::kRecordCount) + "　" +
           M(messages::kP21FirstInstance) + "#15（19行目）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The whole drawing is built around the row's elements, so that each rule is tested through
    // the same path from file to records as a real drawing.
    Mapped mapped = Map(P21(Drawing(c.elements, c.items, c.layer_items)));
    ASSERT_EQ(mapped.failure, "");
    // At least the three tables, the expected records, the sheet and the layer must be there. The
    // check has to stand before the iterators below: with fewer than five records the range
    // between begin + 3 and end - 2 would not be valid. Being an ASSERT, it ends the test, and the
    // rows after it are not run.
    ASSERT_GE(mapped.records.size(), kTables.size() + c.records.size() + 2);
    // Cuts off the three table records in front and the sheet and the layer at the end. The
    // remaining ones keep their numbers, so the expected records of a row start at #40.
    std::vector<std::string> between(mapped.records.begin() + static_cast<std::ptrdiff_t>(kTables.size()),
                                     mapped.records.end() - 2);
    EXPECT_EQ(between, c.records);
    EXPECT_EQ(mapped.notes, c.notes);
  }
}

// The title, contract, date and organization hang on a drawing revision through assignment
// instances, each of which lists the revisions it applies to. The mapper must gather them from the
// revision that the sheet uses and make a single record of them.
TEST(Ap202Mapping, TheDrawingAttributeAfterTheSheetItemsAndTheTitleAsTheSheetsName) {
  std::vector<std::string> lines = PolylineDrawing();
  lines.insert(
      lines.end(),
      {"#9100=DRAWING_DEFINITION('No.5','plan');", "#9110=DRAUGHTING_DRAWING_REVISION('01',#9100,'1:100');",
       "#9120=DRAUGHTING_TITLE((#9110),'JAPANESE','\\X2\\56F3\\X0\\');", "#9130=CONTRACT_TYPE('T');",
       "#9140=CONTRACT('C','P',#9130);", "#9150=DRAUGHTING_CONTRACT_ASSIGNMENT(#9140,(#9110));",
       "#9160=APPROVAL_STATUS(' ');", "#9170=APPROVAL(#9160,' ');", "#9180=CALENDAR_DATE(2024,25,12);",
       "#9190=APPROVAL_DATE_TIME(#9180,#9170);", "#9200=DRAUGHTING_APPROVAL_ASSIGNMENT(#9170,(#9110));",
       "#9210=ORGANIZATION_ROLE('owner');", "#9220=ORGANIZATION($,'O',' ');",
       "#9230=DRAUGHTING_ORGANIZATION_ASSIGNMENT(#9220,#9210,(#9110));"});
  // All the assignments above name the revision #9110, but Drawing connects the sheet to #9010.
  // Without this change, the sheet's own revision would have no title, contract or date, and the
  // record looked for below would have nothing to come from.
  for (std::string& line : lines) {
    if (line.rfind("#9020=", 0) == 0) line = "#9020=DRAWING_SHEET_REVISION_USAGE(#9000,#9110,'01');";
  }
  Mapped mapped = Map(P21(lines));
  ASSERT_EQ(mapped.failure, "");
  // Seven are three tables, the polyline, the attribute, the sheet and the layer. The size is
  // asserted before the records are taken by index.
  ASSERT_EQ(mapped.records.size(), 7u);
  // The order differs from that of the instances. CONTRACT('C','P') gives P first and C second,
  // and CALENDAR_DATE(2024,25,12) holds the day before the month, while the record has 2024, 12,
  // 25. The organization with the role owner is the last value; the one before it is empty, as no
  // other organization is assigned.
  EXPECT_EQ(mapped.records[4],
            "#50 = "
            "drawing_attribute_feature(\\'P\\',\\'C\\',\\'T\\',\\'図\\',\\'No.5\\',\\'plan\\',\\'1:100\\','"
            "2024','12','25',\\'\\',\\'O\\')  [SXF3]");
  // The title 図 appears again as the name of the sheet, which is empty in a drawing without a
  // title. The rest of the record is unaffected.
  EXPECT_EQ(mapped.records[5], "#60 = drawing_sheet_feature(\\'図\\','4','1','0','0')");
}

// --- Faults of a P21 file ---

TEST(Ap202Mapping, FaultsNameTheInstance) {
  const std::vector<std::string> good = PolylineDrawing();
  // Replaces one instance of the good drawing in its place, so that the lines of all the others
  // stay as they are. The text given may be faulty in any way after its "#n=", and may even hold a
  // second instance on the same line.
  auto with = [&good](const std::string& instance) {
    std::vector<std::string> lines = good;
    for (std::string& line : lines) {
      // The comparison includes the equals sign. For "#20=" four characters are compared, so
      // "#2=DRAUGHTING..." gives "#2=D" and does not match, and neither would "#200=".
      if (line.substr(0, instance.find('=') + 1) == instance.substr(0, instance.find('=') + 1))
        line = instance;
    }
    return P21(lines);
  };
  struct Case {
    const char* fault;
    std::string p21;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no exchange file", "HELLO\r\n", M(messages::kP21NotPart21)},
      {"another schema", P21(good, Header("SCADEC level2 AP202_mode", "CONFIG_CONTROL_DESIGN")),
       M(messages::kP21Schema) + "CONFIG_CONTROL_DESIGN"},
      {"another mode", P21(good, Header("SCADEC level2 picture_mode")),
       M(messages::kP21Mode) + "SCADEC level2 picture_mode"},
      {"a string without its end", Header() + "#10=CARTESIAN_POINT(' ,(0.,0.));\r\n",
       M(messages::kP21UnterminatedString) + "#10（8行目）"},
      {"an instance without its semicolon", with("#20=CARTESIAN_POINT(' ',(10.000000,5.000000))"),
       M(messages::kP21UnterminatedInstance) + "#20（15行目）"},
      {"a semicolon inside the parentheses", with("#20=CARTESIAN_POINT(' ',(10.000000,5.000000);"),
       M(messages::kP21UnterminatedInstance) + "#20（15行目）"},
      {"a comment without its end", Header() + "#10=CARTESIAN_POINT(' ',(0.,0.)); /* no end\r\n",
       M(messages::kP21UnterminatedComment) + "（8行目）"},
      {"a data section that does not end", Header() + "#10=CARTESIAN_POINT(' ',(0.,0.));\r\n",
       M(messages::kP21NoEndOfData) + "（8行目）"},
      {"a number given twice",
       with("#20=CARTESIAN_POINT(' ',(10.000000,5.000000));#10=DIRECTION(' ',(1.,0.));"),
       M(messages::kP21DuplicateInstance) + "#10（14行目、15行目）"},
      {"a reference to nothing", with("#30=POLYLINE(' ',(#10,#99));"),
       M(messages::kP21MissingInstance) + "#30（16行目） → #99"},
      {"an entity of the wrong type", with("#20=DIRECTION(' ',(10.000000,5.000000));"),
       M(messages::kP21WrongType) + "#30（16行目） → #20 が DIRECTION（CARTESIAN_POINT であるべきところ）"},
      {"a parameter that is no reference", with("#30=POLYLINE(' ',(#10,$));"),
       M(messages::kP21BadParameter) + "#30（16行目）: $（CARTESIAN_POINT への参照であるべきところ）"},
      {"a coordinate that is no number", with("#20=CARTESIAN_POINT(' ',(10.000000,'5'));"),
       M(messages::kP21BadParameter) + "#20（15行目）: 文字列（数値であるべきところ）"},
      {"a parameter list that does not parse", with("#20=CARTESIAN_POINT(' ',(10.000000 5.000000));"),
       M(messages::kP21Syntax) + "#20（15行目）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Run for each row, but for the schema and the mode the result is not looked at, as those two
    // are checked by the complete conversion below.
    Mapped mapped = Map(c.p21);
    // Header faults are the drawing form's: the mapping itself only meets the others.
    if (c.message.find(M(messages::kP21Schema)) == 0 || c.message.find(M(messages::kP21Mode)) == 0) {
      // The whole conversion is needed here, from the name of the file on. The fixture is made
      // within the loop, so each row has a folder of its own and the check that there is no DXF
      // cannot be disturbed by another row.
      ConversionFixture f;
      WriteFile(f.folder.File("drawing.p21"), c.p21);
      f.options.drawing_path = f.folder.File("drawing.p21");
      EXPECT_EQ(testing::FailureOf(f), c.message);
      EXPECT_FALSE(FileExists(f.folder.File("Bdrawing.dxf")));
      continue;
    }
    // Compared as a whole and not by its beginning, so a wrong instance number or line fails the
    // test even when the kind of fault is right.
    EXPECT_EQ(mapped.failure, c.message);
  }
}

// A figure that contains a placement of itself, directly or through another one, could be expanded
// without end. The mapping must find this and fail, naming the figures along the way.
TEST(Ap202Mapping, FiguresThatPlaceEachOtherAreACycle) {
  // Gives the seven instances of one figure, `id` + 1 to `id` + 7. The figure itself is `id` + 6,
  // its representation map `id` + 7, and the occurrence `id` + 5 inside it places the map
  // `places_map`. The number `id` itself is not used as an instance, only as part of the figure's
  // name.
  auto figure = [](int id, int places_map) {
    std::string n = std::to_string(id);
    return std::vector<std::string>{
        "#" + std::to_string(id + 1) + "=SYMBOL_TARGET(' ',#" + std::to_string(id + 2) + ",1.,1.);",
        "#" + std::to_string(id + 2) + "=AXIS2_PLACEMENT_2D(' ',#1000,$);",
        "#" + std::to_string(id + 3) + "=(ANNOTATION_SYMBOL()GEOMETRIC_REPRESENTATION_ITEM()MAPPED_ITEM(#" +
            std::to_string(places_map) + ",#" + std::to_string(id + 1) + ")REPRESENTATION_ITEM(' '));",
        "#" + std::to_string(id + 4) + "=PRESENTATION_STYLE_ASSIGNMENT((NULL_STYLE(.NULL.)));",
        "#" + std::to_string(id + 5) +
            "=(ANNOTATION_OCCURRENCE()ANNOTATION_SUBFIGURE_OCCURRENCE()ANNOTATION_SYMBOL_OCCURRENCE()"
            "DRAUGHTING_ANNOTATION_OCCURRENCE()GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(' "
            "')STYLED_ITEM((#" +
            std::to_string(id + 4) + "),#" + std::to_string(id + 3) + "));",
        "#" + std::to_string(id + 6) + "=DRAUGHTING_SUBFIGURE_REPRESENTATION('$$SXF_G_F" + n + "',(#" +
            std::to_string(id + 5) + ",#" + std::to_string(id + 2) + "),$);",
        "#" + std::to_string(id + 7) + "=SYMBOL_REPRESENTATION_MAP(#" + std::to_string(id + 2) + ",#" +
            std::to_string(id + 6) + ");"};
  };
  std::vector<std::string> elements = {"#1000=CARTESIAN_POINT(' ',(0.,0.));"};
  // Figure 106 places the map 207, which is figure 206, and that one places the map 107, which is
  // 106 again. The instances refer forward as well as back, so neither order of the two in the
  // file would avoid the circle.
  for (const std::string& line : figure(100, 207)) elements.push_back(line);
  for (const std::string& line : figure(200, 107)) elements.push_back(line);
  // The sheet lists only the point #1000, so neither figure is placed on it. The circle is still
  // expected as a failure: the figures are mapped as definitions, whether or not the sheet uses
  // them.
  Mapped mapped = Map(P21(Drawing(elements, "#1000")));
  EXPECT_EQ(mapped.failure, M(messages::kP21ReferenceCycle) + "#106 → #206 → #106");
  // A figure that places itself.
  elements = {"#1000=CARTESIAN_POINT(' ',(0.,0.));"};
  // 107 is the figure's own map, so the path in the message has a single step, from #106 to
  // itself.
  for (const std::string& line : figure(100, 107)) elements.push_back(line);
  EXPECT_EQ(Map(P21(Drawing(elements, "#1000"))).failure, M(messages::kP21ReferenceCycle) + "#106 → #106");
}

// An item of a kind the mapping has no record for does not stop the conversion. The rest is
// converted, and the user is told in one message what is missing, grouped by kind, with a count
// and the first instance of each.
TEST(Ap202Mapping, WhatTheMappingCannotMakeIsLeftOutAndNoted) {
  std::vector<std::string> lines = PolylineDrawing();
  lines.insert(
      lines.begin() + 10,
      {"#50=B_SPLINE_CURVE_WITH_KNOTS(' ',3,(#10,#20),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);",
       Occurrence(60, "ANNOTATION_CURVE_OCCURRENCE()", 6, 50), "#70=CARTESIAN_POINT(' ',(1.,1.));",
       Occurrence(80, "ANNOTATION_CURVE_OCCURRENCE()", 6, 50)});
  // The sheet's list is rewritten to hold the new items, with an unknown one before the polyline.
  // The layer's list stays as it was and names only #40.
  for (std::string& line : lines) {
    if (line.rfind("#9000=", 0) == 0)
      line = "#9000=DRAWING_SHEET_REVISION('A4_horizontal',(#60,#40,#70,#80),$,'01');";
  }
  ConversionFixture f;
  WriteFile(f.folder.File("drawing.p21"), P21(lines));
  f.options.drawing_path = f.folder.File("drawing.p21");
  EXPECT_EQ(testing::FailureOf(f), "");
  // All the notes must come in a single message; the text is taken by index after this check.
  ASSERT_EQ(f.messages.shown.size(), 1u);
  // The two occurrences that no layer holds are #60 and #80, hence the count of 2 with #60 as the
  // first. Both use the spline #50, so the second group also counts 2 but names the spline itself.
  // The bare point #70 has a group of its own, and is not counted among the items without a layer.
  EXPECT_EQ(f.messages.shown[0], M(messages::kP21Note) + "drawing.p21\r\n" + M(messages::kP21ItemInNoLayer) +
                                     ": 2" + M(messages::kRecordCount) + "　最初は #60（19行目）\r\n" +
                                     M(messages::kP21LeftOutUnknownItem) +
                                     "（ANNOTATION_CURVE_OCCURRENCE の B_SPLINE_CURVE_WITH_KNOTS）: 2" +
                                     M(messages::kRecordCount) + "　最初は #50（18行目）\r\n" +
                                     M(messages::kP21LeftOutUnknownItem) + "（CARTESIAN_POINT）: 1" +
                                     M(messages::kRecordCount) + "　最初は #70（20行目）");
  // The polyline is still convertible, so the drawing must exist in spite of the message.
  EXPECT_TRUE(FileExists(f.folder.File("Bdrawing.dxf")));
}

// --- Drawings in the P21 form, and zipped ---

// A zip archive of these members (name, bytes), each stored or deflated.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
              bool stored = false) {
  int error = 0;
  // ZIP_TRUNCATE drops what an existing file of that name holds, so the archive has the given
  // members and no others. Nothing is written until zip_close.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // An ASSERT needs a function that returns void, which is why the helper returns nothing. It
  // leaves only this helper; the calling test goes on and reports its own failures after it.
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, bytes] : members) {
    // The last argument 0 leaves the bytes with the caller: libzip refers to them without copying
    // and reads them in zip_close. They must stay alive until then, which they do, as `members`
    // belongs to the caller for the whole call.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_GUESS);
    ASSERT_GE(index, 0);
    // Storing keeps the bytes of a member readable in the archive, so a test can find and change
    // one of them. Without it libzip chooses the method itself.
    if (stored) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The members are compressed and the file is written here, so an error in any of them may show
  // only now.
  ASSERT_EQ(zip_close(archive), 0);
}

// The outputs of one conversion, held as bytes for comparison. They stay empty when `failure` is
// not, so a comparison of outputs means something only after the failure has been checked.
struct Converted {
  std::string failure;
  std::string dxf, csv, drawing_dxf;
};
// The fixture comes from the caller, who can look at the messages shown and at the folder
// afterwards. The outputs are read under fixed names from the fixture's folder, even when the
// drawing lies elsewhere and has another name, such as the corpus drawing D0LS004Z.
Converted Convert(const std::string& drawing_path, ConversionFixture& f) {
  f.options.drawing_path = drawing_path;
  // Asks for the third output, the drawing DXF, so that it can be compared along with the other
  // two.
  f.options.drawing_dxf = true;
  Converted out;
  out.failure = testing::FailureOf(f);
  // After a failure the outputs need not exist, so they are not read.
  if (out.failure.empty()) {
    out.dxf = ReadFile(f.folder.File("Bdrawing.dxf"));
    out.csv = ReadFile(f.folder.File("Bdrawing.csv"));
    out.drawing_dxf = ReadFile(f.folder.File("Bdrawing_drawing.dxf"));
  }
  return out;
}

// The same drawing exists in both forms. The SFC file gives the expected records and the P21 file
// is mapped, so a difference in order, number or a single digit shows up as a differing record.
TEST(DrawingForms, TheCorpusPairMapsToTheSfcRecords) {
  const fs::path shared(TAVLO_SHARED_DIR);
  const fs::path p21 = shared / "corpus/p21/D0LS004Z.P21", sfc = shared / "corpus/sfc/D0LS004Z.SFC";
  if (!fs::exists(p21) || !fs::exists(sfc)) GTEST_SKIP() << "the shared corpus is not beside the repository";
  Mapped mapped = Map(ReadFile(p21.string()));
  ASSERT_EQ(mapped.failure, "");
  std::vector<std::string> records = RecordsOfSfc(ReadFile(sfc.string()));
  // The comparison below goes by position, so both lists must be equally long; otherwise an index
  // could lie beyond the end of the mapped ones.
  ASSERT_EQ(mapped.records.size(), records.size());
  std::vector<std::string> different;
  for (size_t k = 0; k < records.size(); ++k) {
    // Keeps only the number of the record, the part before the first space: of "#7730 = linear..."
    // just "#7730". A failure then lists which records differ instead of their long texts.
    if (mapped.records[k] != records[k]) different.push_back(records[k].substr(0, records[k].find(' ')));
  }
  // Three dimensions whose extension lines are not shown (the P21 form holds no coordinates for them)
  // and the sheet, whose name the P21 form holds only as the drawing attribute's title.
  EXPECT_EQ(different, (std::vector<std::string>{"#7730", "#7740", "#7750", "#12230"}));
  EXPECT_EQ(mapped.notes, "");
}

// A drawing of every feature kind, in the order a P21 file gives them (the tables, the composite curves
// and the figures, each after its members, the sheet's elements, the attribute, the sheet, the layers),
// and with only what the P21 form holds: every layer used, every table declared, an extension line not
// shown written without coordinates, the sheet named by the attribute's title.
const char* const kEveryKind[] = {
    "pre_defined_colour_feature(\\'red\\')",
    "user_defined_colour_feature('10','200','30')",
    "pre_defined_font_feature(\\'continuous\\')",
    "user_defined_font_feature(\\'点線\\','4','(3.000000,1.500000,0.500000,1.500000)')",
    "width_feature('0.130000')",
    "width_feature('0.600000')",
    "text_font_feature(\\'ＭＳ ゴシック\\')",
    // A shown composite curve of every kind of member, and a hidden one.
    "polyline_feature('0','0','0','0','3','(0.000000,10.000000,10.000000)','(0.000000,0.000000,10.000000)')",
    "arc_feature('0','0','0','0','5.000000','10.000000','5.000000','0','0.00000000000000',"
    "'180.000000000000')",
    "ellipse_arc_feature('0','0','0','0','0.000000','5.000000','5.000000','2.000000','1','270.000000000000',"
    "'0.00000000000000','180.000000000000')",
    "spline_feature('0','0','0','0','1','4','(0.000000,1.000000,2.000000,3.000000)',"
    "'(5.000000,6.000000,6.000000,5.000000)')",
    "clothoid_feature('0','0','0','0','3.000000','5.000000','20.000000','1','45.0000000000000','0.000000',"
    "'12.500000')  [SXF3.1]",
    "composite_curve_org_feature('2','1','1','1')",
    "polyline_feature('0','0','0','0','5','(20.000000,30.000000,30.000000,20.000000,20.000000)',"
    "'(0.000000,0.000000,10.000000,10.000000,0.000000)')",
    "composite_curve_org_feature('17','17','11','0')",
    // A figure part, placed in a partial drawing of every dimension, a label and a balloon.
    "circle_feature('1','2','1','1','0.000000','0.000000','2.000000')",
    "sfig_org_feature(\\'部品\\','4')",
    "line_feature('2','17','17','11','0.000000','0.000000','100.000000','0.000000')",
    "sfig_locate_feature('1',\\'部品\\','10.000000','20.000000','90.0000000000000','0.50000000000000',"
    "'2.00000000000000')",
    "linear_dim_feature('1','2','1','1','0.000000','10.000000','50.000000','10.000000',"
    "'1','0.000000','0.000000','0.000000','2.000000','0.000000','12.000000',"
    "'1','50.000000','0.000000','50.000000','2.000000','50.000000','12.000000',"
    "'9','1','0.000000','10.000000','0.26666666666666','9','2','50.000000','10.000000','0.26666666666666',"
    "'1','1',\\'50\\','25.000000','11.000000','3.500000','7.000000','0.000000','0.00000000000000',"
    "'0.00000000000000','8','1')",
    "angular_dim_feature('1','2','1','1','0.000000','0.000000','30.000000','0.00000000000000',"
    "'120.000000000000','1','40.000000','0.000000','2.000000','0.000000','35.000000','0.000000',"
    "'1','-20.000000','34.641016','-1.000000','1.732051','-17.500000','30.310889',"
    "'6','2','30.000000','0.000000','1.00000000000000','6','1','-15.000000','25.980762','1.00000000000000',"
    "'1','1',\\'120°\\','20.000000','20.000000','3.500000','10.500000','0.000000','135.000000000000',"
    "'0.00000000000000','2','1')",
    "curve_dim_feature('1','17','17','11','5.000000','5.000000','12.000000','180.000000000000',"
    "'270.000000000000','0','0.000000','0.000000','0.000000','0.000000','0.000000','0.000000',"
    "'0','0.000000','0.000000','0.000000','0.000000','0.000000','0.000000',"
    "'11','1','-7.000000','5.000000','0.50000000000000','11','2','5.000000','-7.000000','0.50000000000000',"
    "'1','1',\\'18.85\\','-5.000000','-5.000000','2.500000','6.000000','0.500000','225.000000000000',"
    "'0.00000000000000','5','1')  [SXF3.1]",
    "radius_dim_feature('1','2','1','1','100.000000','100.000000','110.000000','100.000000',"
    "'6','1','110.000000','100.000000','1.00000000000000',"
    "'1','1',\\'R10\\','105.000000','101.000000','2.500000','7.500000','0.000000','0.00000000000000',"
    "'0.00000000000000','2','1')",
    "diameter_dim_feature('1','2','1','1','200.000000','120.000000','200.000000','100.000000',"
    "'1','2','200.000000','120.000000','2.00000000000000','11','1','200.000000','100.000000',"
    "'2.00000000000000','1','1',\\'φ20\\','199.000000','110.000000','2.500000','7.500000','0.000000',"
    "'90.0000000000000','0.00000000000000','5','1')",
    "label_feature('1','2','1','1','3','(0.000000,10.000000,20.000000)','(0.000000,5.000000,5.000000)','7',"
    "'0.50000000000000','0','-1',\\'\\','0.000000','0.000000','0.000000','0.000000','0.000000',"
    "'0.00000000000000','0.00000000000000','1','1')",
    "balloon_feature('1','2','1','1','2','(50.000000,60.000000)','(50.000000,60.000000)','65.000000',"
    "'65.000000','5.000000','9','1.00000000000000','1','1',\\'A\\','65.000000','65.000000','3.000000',"
    "'2.000000','0.000000','0.00000000000000','0.00000000000000','5','1')",
    "sfig_org_feature(\\'部分図\\','1')",
    // The sheet's own elements.
    "line_feature('1','2','1','1','0.000000','0.000000','10.000000','10.000000')",
    "circle_feature('2','2','1','1','50.000000','50.000000','10.000000')",
    "ellipse_feature('2','17','1','11','0.000000','0.000000','8.000000','4.000000','45.0000000000000')",
    "arc_feature('2','2','1','1','0.000000','0.000000','10.000000','1','270.000000000000',"
    "'180.000000000000')",
    "clothoid_feature('1','2','1','1','100.000000','0.000000','50.000000','0','180.000000000000',"
    "'5.000000','25.000000')  [SXF3.1]",
    "text_string_feature('2','2','1',\\'右下\\','10.000000','10.000000','5.000000','20.000000','1.000000',"
    "'0.00000000000000','0.00000000000000','3','1')",
    "text_string_feature('2','17','1',\\'It\\'s\\','30.000000','10.000000','4.000000','16.000000',"
    "'0.000000','180.000000000000','0.00000000000000','4','1')",
    "text_string_feature('3','2','1',\\'縦書き\\','60.000000','40.000000','5.000000','15.000000',"
    "'0.000000','270.000000000000','14.9999999999995','6','2')",
    "point_marker_feature('1','2','5.000000','5.000000','7','0.00000000000000','1.50000000000000')",
    "externally_defined_symbol_feature('1','1','17',\\'方位記号\\','70.000000','70.000000',"
    "'90.0000000000000','2.00000000000000')",
    "externally_defined_symbol_feature('2','0','-1',\\'sym\\','80.000000','70.000000',"
    "'0.00000000000000','1.00000000000000')",
    "externally_defined_hatch_feature('1',\\'Area_control\\','2','0','()')",
    "fill_area_style_colour_feature('2','17','1','1','(2)')",
    "fill_area_style_hatching_feature('1','2','(2,1,1,20.000000,0.000000,3.000000,44.9999999999995)',"
    "'(17,17,11,20.000000,0.000000,5.000000,135.000000000000)','2','0','()')",
    "fill_area_style_tiles_feature('1',\\'tile\\','2','25.000000','5.000000','4.000000','0.00000000000000',"
    "'3.000000','90.0000000000000','1.00000000000000','0.50000000000000','0.00000000000000','2','0','()')",
    // A dimension on the sheet: its text not shown, one extension line and one arrow.
    "linear_dim_feature('2','2','1','1','0.000000','0.000000','0.000000','30.000000',"
    "'0','0.000000','0.000000','0.000000','0.000000','0.000000','0.000000',"
    "'1','5.000000','30.000000','3.000000','30.000000','-2.000000','30.000000',"
    "'0','0','0.000000','0.000000','0.00000000000000','6','2','0.000000','30.000000','0.50000000000000',"
    "'0','1',\\'\\','-2.000000','15.000000','3.500000','7.000000','0.000000','90.0000000000000',"
    "'0.00000000000000','8','1')",
    "label_feature('2','2','1','1','2','(100.000000,110.000000)','(0.000000,10.000000)','6',"
    "'0.26666666666666','1','1',\\'注記\\','111.000000','10.000000','3.000000','6.000000','0.000000',"
    "'0.00000000000000','0.00000000000000','1','1')",
    "balloon_feature('2','2','1','1','2','(120.000000,130.000000)','(0.000000,10.000000)','130.000000',"
    "'14.000000','4.000000','0','0.00000000000000','0','-1',\\'\\','0.000000','0.000000','0.000000',"
    "'0.000000','0.000000','0.00000000000000','0.00000000000000','1','1')",
    "sfig_locate_feature('0',\\'部分図\\','0.000000','0.000000','0.00000000000000','1.00000000000000',"
    "'1.00000000000000')",
    "drawing_attribute_feature(\\'事業\\',\\'契約\\',\\'種別\\',\\'平面図\\',\\'No.1\\',\\'一般図\\',"
    "\\'1:100\\','2025','6','15',\\'施工者\\',\\'発注者\\')  [SXF3]",
    "drawing_sheet_feature(\\'平面図\\','3','1','420','297')",
    "layer_feature(\\'L1\\','1')",
    "layer_feature(\\'L2\\','1')",
    "layer_feature(\\'L3\\','0')",
};

// Records numbered as the SFC form numbers them.
template <size_t N>
std::vector<std::string> Numbered(const char* const (&records)[N]) {
  // The size N is deduced from the array, so a record added to the list is numbered without
  // further change. The numbers run 10, 20, 30 by position, as CollectingSink counts them, which
  // makes the lists comparable.
  std::vector<std::string> numbered;
  for (size_t k = 0; k < N; ++k) numbered.push_back("#" + std::to_string(10 * (k + 1)) + " = " + records[k]);
  return numbered;
}

// The P21 form bench/write_p21.py writes of an SFC text; false when python3 is not at hand. What the
// writer leaves out of the drawing is a failure of the test.
bool WrittenAsP21(const std::string& sfc, const std::string& p21_path) {
  // Returning false is kept for the missing interpreter, so that the caller can skip the test. A
  // writer that runs and fails is a different matter and is reported below.
  if (std::system("python3 --version > /dev/null 2>&1") != 0) return false;
  TempFolder folder;
  WriteFile(folder.File("d.sfc"), sfc);
  // The two paths are compile-time strings joined by the preprocessor's neighbouring literals.
  // What the writer prints to stderr goes into a file, because system gives back only the exit
  // status.
  const std::string command = "python3 " TAVLO_SOURCE_DIR "/bench/write_p21.py " + folder.File("d.sfc") +
                              " " + p21_path + " 2> " + folder.File("stderr");
  // These two are EXPECTs, so the function still returns true after a failure and the caller
  // carries on. The failure is recorded already; what the caller then finds wrong with the P21
  // file follows from it.
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFile(folder.File("stderr")), "");
  return true;
}

// Every feature kind written in the P21 form by the benchmark's writer comes back as the record it was,
// byte for byte and in its place, and the drawing converts as its SFC form does.
TEST(DrawingForms, EveryFeatureKindComesBackFromItsP21Form) {
  // Two fixtures, as both conversions write the same output names; in one folder the second run
  // would overwrite the outputs of the first.
  ConversionFixture sfc_form, p21_form;
  const std::string sfc = SfcOfRecords(Numbered(kEveryKind));
  if (!WrittenAsP21(sfc, p21_form.folder.File("drawing.p21")))
    GTEST_SKIP() << "python3 is not at hand to run bench/write_p21.py";
  const std::string p21 = ReadFile(p21_form.folder.File("drawing.p21"));
  // The mapping is done twice, once with each way of reading instances. The drawing holds all the
  // kinds of the list above, so both ways are checked for each of them.
  for (bool plain_forms : {true, false}) {
    SCOPED_TRACE(plain_forms ? "plain forms" : "parsed");
    Mapped mapped = Map(p21, plain_forms);
    ASSERT_EQ(mapped.failure, "");
    // The list went out as SFC records, was rewritten as P21 instances and mapped back. Equality
    // of the whole list covers the text of each record, its version and its place.
    EXPECT_EQ(mapped.records, Numbered(kEveryKind));
    EXPECT_EQ(mapped.notes, "");
  }
  WriteFile(sfc_form.folder.File("drawing.sfc"), sfc);
  // The SFC form is the reference. It is converted first and must succeed, since two failed
  // conversions would have equal, empty outputs.
  Converted expected = Convert(sfc_form.folder.File("drawing.sfc"), sfc_form);
  ASSERT_EQ(expected.failure, "");
  Converted got = Convert(p21_form.folder.File("drawing.p21"), p21_form);
  ASSERT_EQ(got.failure, "");
  EXPECT_EQ(got.dxf, expected.dxf);
  EXPECT_EQ(got.csv, expected.csv);
  EXPECT_EQ(got.drawing_dxf, expected.drawing_dxf);
  // Also what the user is told must not depend on the form in which the drawing came.
  EXPECT_EQ(p21_form.messages.shown, sfc_form.messages.shown);
}

// The instances the standard's library writes are read where their bytes stand: the records are those
// the parser gives.
TEST(DrawingForms, PlainFormsGiveTheParsersRecords) {
  // Collects whatever drawings can be had on this machine: the corpus file, and two sample
  // drawings of the repository written as P21 by the script. A source that is not there is passed
  // over, and the test is skipped when none is left.
  std::vector<std::string> drawings;
  const fs::path p21 = fs::path(TAVLO_SHARED_DIR) / "corpus/p21/D0LS004Z.P21";
  if (fs::exists(p21)) drawings.push_back(ReadFile(p21.string()));
  TempFolder folder;
  for (const char* sfc : {"examples/sample.sfc", "tests/golden/plan.sfc"}) {
    const std::string command = "python3 " TAVLO_SOURCE_DIR "/bench/write_p21.py " TAVLO_SOURCE_DIR "/" +
                                std::string(sfc) + " " + folder.File("d.p21");
    // The file d.p21 is overwritten in each round, so its content is read at once. It is read only
    // when the script ended with 0, so the output of the round before is not taken for a new one.
    if (std::system(command.c_str()) == 0) drawings.push_back(ReadFile(folder.File("d.p21")));
  }
  if (drawings.empty()) GTEST_SKIP() << "neither the shared corpus nor python3 is at hand";
  for (const std::string& drawing : drawings) {
    // The default takes the plain forms, false sends the instances through the parser. The
    // parser's result is the reference, as it also handles forms that the other way does not
    // recognize.
    Mapped plain = Map(drawing), parsed = Map(drawing, false);
    // Only the first run is checked for a failure directly. If the parsed run failed, its records
    // would be empty and the next comparison would show it.
    ASSERT_EQ(plain.failure, "");
    EXPECT_EQ(plain.records, parsed.records);
    EXPECT_EQ(plain.notes, parsed.notes);
  }
}

// Converts one drawing from four files: the SFC as the reference, then the P21, and each of the
// two in an archive. All three outputs must agree byte for byte, so the form of a drawing leaves
// no trace in them.
TEST(DrawingForms, TheCorpusDrawingGivesTheSameOutputsInEveryForm) {
  const fs::path shared(TAVLO_SHARED_DIR);
  const fs::path p21 = shared / "corpus/p21/D0LS004Z.P21", sfc = shared / "corpus/sfc/D0LS004Z.SFC";
  if (!fs::exists(p21) || !fs::exists(sfc)) GTEST_SKIP() << "the shared corpus is not beside the repository";
  ConversionFixture reference;
  Converted expected = Convert(sfc.string(), reference);
  ASSERT_EQ(expected.failure, "");
  TempFolder archives;
  // Both the archive and its member have upper-case extensions, so the choice of the form must not
  // depend on case, outside or inside the archive.
  WriteZip(archives.File("D0LS004Z.P2Z"), {{"D0LS004Z.P21", ReadFile(p21.string())}});
  WriteZip(archives.File("D0LS004Z.SFZ"), {{"D0LS004Z.SFC", ReadFile(sfc.string())}});
  for (const std::string& path :
       {p21.string(), archives.File("D0LS004Z.P2Z"), archives.File("D0LS004Z.SFZ")}) {
    SCOPED_TRACE(path);
    // A new fixture for each form: outputs left by the form before could otherwise be read as
    // those of a conversion that wrote none.
    ConversionFixture f;
    Converted got = Convert(path, f);
    ASSERT_EQ(got.failure, "");
    EXPECT_EQ(got.dxf, expected.dxf);
    EXPECT_EQ(got.csv, expected.csv);
    EXPECT_EQ(got.drawing_dxf, expected.drawing_dxf);
    // The drawing lies wholly within what the mapping covers, so nothing may be noted to the user.
    EXPECT_TRUE(f.messages.shown.empty());
  }
}

// A repaired copy is written in the SFC form even when the drawing came as P21, since the records
// are what the rest of the conversion works on. The copy's header has to say so.
TEST(DrawingForms, ARepairedCopyOfAP21DrawingIsItsSfcForm) {
  ConversionFixture f({}, 4);
  WriteFile(f.folder.File("drawing.p21"), P21(PolylineDrawing()));
  f.options.drawing_path = f.folder.File("drawing.p21");
  ASSERT_EQ(testing::FailureOf(f), "");
  const std::string copy = ReadFile(f.folder.File("Bdrawing.sfc"));
  // The header is that of the P21 file except for the mode, which changes from AP202_mode to
  // feature_mode. Were it kept, the copy would claim to hold instances while it holds feature
  // comments. The name, date and the other header fields pass through unchanged.
  EXPECT_EQ(copy.substr(0, copy.find("DATA;")),
            "ISO-10303-21;\r\nHEADER;\r\nFILE_DESCRIPTION(('SCADEC level2 feature_mode'),'2;1');\r\n"
            "FILE_NAME('d.p21','2026-1-1T00:00:00',(''),(''),'test$$3.0','test','');\r\n"
            "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));\r\nENDSEC;\r\n");
  // The record keeps the number 40 that the mapping gave it and stands in a block of its own, with
  // CR LF line ends. The block has no version because the polyline belongs to the unversioned
  // records.
  EXPECT_NE(
      copy.find(
          "\r\n/*SXF\r\n#40 = "
          "polyline_feature('1','2','1','1','2','(0.000000,10.000000)','(0.000000,5.000000)')\r\nSXF*/\r\n"),
      std::string::npos);
}

// In the ambi mode a file holds the drawing twice, as instances and as feature comments. The test
// makes the two contradict each other, so that the output shows which one was read.
TEST(DrawingForms, AnAmbiModeFileIsReadFromItsFeatureComments) {
  // The instances say one thing, the comments another: the comments are the drawing.
  std::vector<std::string> lines = PolylineDrawing();
  // The numbers 10 and 20 are also those of two points in the instances. They do not clash, as the
  // features in the comments are numbered on their own.
  lines.push_back("/*SXF\r\n#10 = line_feature('1','2','1','1','0','0','7','7')\r\nSXF*/");
  lines.push_back("/*SXF\r\n#20 = layer_feature(\\'FROM-COMMENTS\\','1')\r\nSXF*/");
  // A comment that is no feature block must be passed over, neither taken for a record nor
  // reported as a fault.
  lines.push_back("/* an ordinary comment */");
  // The mode is found in either case and at either place in the description, so the second
  // spelling must be read like the first.
  for (const char* description : {"SCADEC level2 ambi_mode", "scadec AMBI_MODE level2"}) {
    SCOPED_TRACE(description);
    ConversionFixture f({}, 4);
    WriteFile(f.folder.File("drawing.p21"), P21(lines, Header(description)));
    f.options.drawing_path = f.folder.File("drawing.p21");
    ASSERT_EQ(testing::FailureOf(f), "");
    const std::string copy = ReadFile(f.folder.File("Bdrawing.sfc"));
    // The record appears with its coordinates as the comment has them, 0 and 7 without decimals,
    // while a mapped record would have six.
    EXPECT_NE(copy.find("#10 = line_feature('1','2','1','1','0','0','7','7')"), std::string::npos);
    // The polyline exists only among the instances, so its absence shows that they were not mapped
    // in addition.
    EXPECT_EQ(copy.find("polyline_feature"), std::string::npos);
    // The name given in the comment has to get through to the layer names in the CSV, so the
    // second block was read as well as the first.
    EXPECT_NE(ReadFile(f.folder.File("Bdrawing.csv")).find("FROM-COMMENTS"), std::string::npos);
  }
}

// An archive must hold exactly one drawing, and the message says which way that was missed. Other
// files in it do not matter.
TEST(DrawingForms, ArchiveFaults) {
  const std::string p21 = P21(PolylineDrawing());
  struct Case {
    const char* fault;
    std::vector<std::pair<std::string, std::string>> members;
    std::string message;
  };
  const std::string unreadable = M(messages::kArchiveUnreadable);
  // The extension alone decides what counts as a drawing: b.SFC is counted although its content is
  // no drawing, and a.saf is not. The row with the empty message is the one that must convert.
  const std::vector<Case> cases = {
      {"no drawing in it", {{"readme.txt", "hello"}}, unreadable + "図面（.sfc、.p21）が入っていません"},
      {"two drawings",
       {{"a.p21", p21}, {"b.SFC", "x"}},
       unreadable + "図面（.sfc、.p21）が二つ以上入っています"},
      // An attribute file beside the drawing is left in the archive; a member's folders are no path.
      {"the drawing, its attribute file, folders in the name",
       {{"../../x/a.P21", p21}, {"a.saf", "..."}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ConversionFixture f;
    WriteZip(f.folder.File("drawing.p2z"), c.members);
    f.options.drawing_path = f.folder.File("drawing.p2z");
    EXPECT_EQ(testing::FailureOf(f), c.message);
    // The DXF must exist exactly when no failure is expected, so one line checks both kinds of
    // row.
    EXPECT_EQ(FileExists(f.folder.File("Bdrawing.dxf")), c.message.empty());
    // The member's name points two folders up. Were it used as a path, the file would land outside
    // the fixture's folder; the unpacked bytes must go to the program's own work file instead.
    EXPECT_FALSE(FileExists(f.folder.File("../../x/a.P21")));
  }
  {
    SCOPED_TRACE("not a zip archive");
    ConversionFixture f;
    // The text begins with PK as a zip archive does, so looking at the first two bytes is not
    // enough to accept it.
    WriteFile(f.folder.File("drawing.sfz"), "PK this is no archive");
    f.options.drawing_path = f.folder.File("drawing.sfz");
    // rfind with position 0 looks at the beginning only, so the result is 0 exactly when the
    // message starts this way. What follows is left open.
    EXPECT_EQ(testing::FailureOf(f).rfind(unreadable + "ZIP形式ではありません", 0), 0u);
  }
  {
    SCOPED_TRACE("a member whose CRC-32 does not match");
    ConversionFixture f;
    // Stored, not deflated: the word POLYLINE can then be found in the archive's bytes, and the
    // change below touches the content alone.
    WriteZip(f.folder.File("drawing.p2z"), {{"d.p21", p21}}, true);
    std::string bytes = ReadFile(f.folder.File("drawing.p2z"));
    size_t at = bytes.find("POLYLINE");
    ASSERT_NE(at, std::string::npos);
    // One letter changes and the length stays the same, so the archive's structure and sizes are
    // still right and only the checksum disagrees. The content would still be readable text, which
    // is why the checksum has to be verified.
    bytes[at] = 'Q';
    WriteFile(f.folder.File("drawing.p2z"), bytes);
    f.options.drawing_path = f.folder.File("drawing.p2z");
    EXPECT_EQ(testing::FailureOf(f).rfind(unreadable + "壊れています", 0), 0u);
    EXPECT_FALSE(FileExists(f.folder.File("Bdrawing.dxf")));
  }
}

// The ceiling must count the bytes that come out of the archive, not the size of the archive
// itself, which says little about them.
TEST(DrawingForms, UnpackedBytesCountTowardTheWorkFilesCeiling) {
  // A small archive of a large member: its unpacking ends at the ceiling, before the disk fills.
  ConversionFixture f;
  std::string large = testing::DrawingOfRecords({"layer_feature(\\'L\\','1')"});
  // Four MiB of blanks after a valid drawing. They compress to a tiny part of their size, and as
  // the drawing in front is valid, the only reason to fail is the size.
  large += std::string(size_t{4} << 20, ' ');
  WriteZip(f.folder.File("drawing.sfz"), {{"bomb.sfc", large}});
  // A precondition of the test: the archive itself is far below the allowance of 1 MiB, so a check
  // of the archive's size could not cause the expected failure.
  ASSERT_LT(fs::file_size(f.folder.File("drawing.sfz")), size_t{64} << 10);
  f.options.drawing_path = f.folder.File("drawing.sfz");
  f.options.work_bytes_allowance = 1 << 20;
  EXPECT_EQ(testing::FailureOf(f), M(messages::kWorkFilesTooLarge));
  // The allowance is 1 MiB and the member more than 4 MiB. A work file below 3 MiB proves that the
  // unpacking stopped on the way, and was not checked after it was complete; the room between 1
  // and 3 allows for what is written in larger pieces.
  EXPECT_LT(fs::file_size(f.folder.File("MEMO/") + std::string(kUnpackedWorkFile)), size_t{3} << 20);
}

// The listed name is not always the drawing's: what stands between the first dot and the extension
// is left out, so plan.rev2.p21 leads to plan.p21. The extension of the listed name says in which
// form that drawing is to be read.
TEST(DrawingForms, TheBatchReadsTheFormItsListedNameGives) {
  TempFolder folder;
  WriteFile(folder.File("PLAN.P21"), P21(PolylineDrawing()));
  WriteFile(folder.File("plan.rev2.p21"), "");  // listed; names the drawing plan.p21
  WriteFile(folder.File("notes.txt"), "");
  BatchRequest request;
  request.MemoFolder = folder.path() + "MEMO/";
  // The batch is given a memo folder with the PFG folder in it, so both are made before the run.
  fs::create_directories(request.MemoFolder + "PFG");
  request.drawings = {{folder.path(), "plan.rev2.p21"}, {folder.path(), "notes.txt"}};
  testing::RecordingMessageBox messages;
  BatchResult result = RunBatch(request, messages);
  // There is a result for each listed name, in the order of the request, including the one that
  // could not be read. A bad entry does not end the batch.
  ASSERT_EQ(result.drawings.size(), 2u);
  EXPECT_EQ(result.drawings[0].status, DrawingStatus::kConverted);
  // `read_name` is the name as it stands on the disk, found without regard to case. The output
  // below follows the listed name instead: Bplan.dxf, in lower case.
  EXPECT_EQ(result.drawings[0].read_name, "PLAN.P21");
  EXPECT_TRUE(FileExists(folder.File("Bplan.dxf")));
  EXPECT_EQ(result.drawings[1].status, DrawingStatus::kUnreadable);
  // The name that is no drawing gives the only message, which carries its full path; the drawing
  // that was converted is silent.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], M(messages::kNotADrawingName) + folder.File("notes.txt"));
}

// The repaired copy of a P21 or zipped drawing is its SFC form: a later batch knows it as its own by
// the header it was given, and so does the window's list, which leaves it out; a file of the user's own
// of that name is still not replaced, and is listed.
TEST(DrawingForms, TheRepairedCopyOfEveryFormIsKnownAsTheProgramsOwn) {
  // A header longer than most, which the first bytes of the file do not hold.
  const std::string p21 =
      P21(PolylineDrawing(), Header("SCADEC level2 AP202_mode " + std::string(size_t{100} << 10, 'x')));
  const std::string sfc = testing::DrawingOfRecords(
      {"line_feature('1','0','0','0','0','0','1','1')", "layer_feature(\\'L\\','1')"});
  // The same course is run for the three forms that give a copy in another form than their own.
  // The folder is new each time, so the only files in it are those of the present form.
  for (const char* name : {"plan.p21", "plan.p2z", "plan.sfz"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    const std::string drawing = folder.File(name);
    // The form is asked of the function under test elsewhere in this file, so the names in the
    // loop are all that has to be changed to add a form.
    if (DrawingFormOf(name) == DrawingForm::kP21) {
      WriteFile(drawing, p21);
    } else {
      // The member's name must match the form of the archive: a .p2z holds plan.p21 with the long
      // header, a .sfz holds plan.sfc. The archive has that one member.
      WriteZip(drawing, {{DrawingFormOf(name) == DrawingForm::kP2z ? "plan.p21" : "plan.sfc",
                          DrawingFormOf(name) == DrawingForm::kP2z ? p21 : sfc}});
    }
    BatchRequest request;
    request.MemoFolder = folder.path() + "MEMO/";
    fs::create_directories(request.MemoFolder + "PFG");
    request.drawings = {{folder.path(), name}};
    request.RepairFlags = RepairFlagSet::FromBits(4);
    testing::RecordingMessageBox messages;
    ASSERT_EQ(RunBatch(request, messages).outcome, BatchOutcome::kConverted);
    // The bytes of the copy are kept, because the file is overwritten twice below and compared
    // with them each time.
    const std::string copy = ReadFile(folder.File("Bplan.sfc"));
    // The folder now holds the drawing and its copy Bplan.sfc, and both have the extension of a
    // drawing. The list must contain only the first: IsOwnRepairedCopy recognizes the other.
    EXPECT_EQ(DrawingNames(folder.path(), IsOwnRepairedCopy), std::vector<std::string>{name});
    // The second run finds a copy already there. It may replace it, since it is the program's own,
    // and from the same drawing it must give the same bytes.
    EXPECT_EQ(RunBatch(request, messages).outcome, BatchOutcome::kConverted);
    EXPECT_EQ(ReadFile(folder.File("Bplan.sfc")), copy);
    // A drawing of the user's own, its header that of an SFC drawing.
    WriteFile(folder.File("Bplan.sfc"), copy.substr(0, copy.find("FILE_NAME")) + "FILE_NAME('Bplan.sfc');" +
                                            copy.substr(copy.find("\r\nFILE_SCHEMA")));
    // Now the file under the copy's name belongs to the user, told by its changed header. The run
    // must fail rather than overwrite it.
    EXPECT_EQ(RunBatch(request, messages).outcome, BatchOutcome::kFailed);
    // The failed run did not put the program's copy back over the user's file.
    EXPECT_NE(ReadFile(folder.File("Bplan.sfc")), copy);
    std::vector<std::string> listed = DrawingNames(folder.path(), IsOwnRepairedCopy);
    // The order in which the folder gives its names is not part of the promise, so they are sorted
    // before the comparison. By byte value an upper-case B comes before a lower-case p.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Bplan.sfc", name}));
  }
}

// The form follows from the last extension alone, in any mixture of case: a.b.p21 is a P21
// drawing, a.p21.txt is none, and a bare p21 without a dot has no extension.
TEST(DrawingForms, TheFormsByName) {
  EXPECT_EQ(DrawingFormOf("a.SFC"), DrawingForm::kSfc);
  EXPECT_EQ(DrawingFormOf("a.b.p21"), DrawingForm::kP21);
  EXPECT_EQ(DrawingFormOf("A.P2Z"), DrawingForm::kP2z);
  EXPECT_EQ(DrawingFormOf("a.sFz"), DrawingForm::kSfz);
  EXPECT_EQ(DrawingFormOf("a.p21.txt"), DrawingForm::kNone);
  EXPECT_EQ(DrawingFormOf("p21"), DrawingForm::kNone);
  TempFolder folder;
  for (const char* name :
       {"plan.p21", "Bplan.sfc", "site.P2Z", "old.sfz", "Bold.sfc", "notes.txt", "BBx.p21"}) {
    // The content "x" is no drawing, so nothing here can be recognized as the program's own copy
    // by its header.
    WriteFile(folder.File(name), "x");
  }
  std::vector<std::string> names = DrawingNames(folder.path(), IsOwnRepairedCopy);
  std::sort(names.begin(), names.end());
  // Bplan.sfc and Bold.sfc are named like copies of the drawings beside them and are listed all
  // the same, since the header decides and not the name. Only notes.txt is missing, for its
  // extension.
  EXPECT_EQ(names, (std::vector<std::string>{"BBx.p21", "Bold.sfc", "Bplan.sfc", "old.sfz", "plan.p21",
                                             "site.P2Z"}));
}

}  // namespace
}  // namespace tavlo
