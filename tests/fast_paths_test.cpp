// The conversion's fast paths against its passes as laid out: on every drawing at hand and under
// every option that changes what is written, the outputs, the messages in their order, the failure
// and the work files left behind must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "reader/convert.h"
#include "tests/test_support.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;
using testing::ConversionFixture;
using testing::DrawingOfRecords;
using testing::FailureOf;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// What a conversion leaves: its failure, its messages, and every file beside the drawing and in the
// work folder.
struct Outcome {
  std::string failure;
  std::vector<std::string> messages;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name == "drawing.sfc" || name == "MEMO/TAVLO.LCK") continue;
    files[name] = ReadFile(entry.path().string());
  }
  return files;
}

// One way of converting: the options that change what a conversion writes or where it stops.
struct Variant {
  const char* name;
  int16_t repair_flags = 0;
  int16_t colour_number_mode = 0;
  bool drawing_dxf = false;
  bool work_files_stay = true;
  // Added to the work files' ceiling of 64 bytes a byte of the drawing; small ones stop conversions
  // part way.
  int64_t work_bytes = int64_t{256} << 20;
  size_t spool_memory = size_t{4} << 20;
  int64_t spool_file = -1;
  bool html_report = false;
};

const Variant kVariants[] = {
    {"as the batch runs it"},
    {"work files deleted after it", 0, 0, false, false},
    {"repaired, colour numbers, drawing DXF, HTML report", 7, 1, true, true, int64_t{256} << 20,
     size_t{4} << 20, -1, true},
    // Without the page the sheet's elements may be worked out in the pass that writes the copy.
    {"repaired, colour numbers, drawing DXF", 7, 1, true, true},
    {"spools in their files", 0, 0, false, true, int64_t{256} << 20, 512},
    {"spools that run out", 0, 0, false, false, int64_t{256} << 20, 512, 4096},
};

Outcome Convert(const std::string& drawing, const Variant& v, bool plain, int64_t work_bytes) {
  ConversionFixture f(drawing, v.repair_flags, v.colour_number_mode);
  f.options.plain_passes = plain;
  f.options.drawing_dxf = v.drawing_dxf;
  f.options.html_report = v.html_report;
  f.options.work_files_stay = v.work_files_stay;
  f.options.work_bytes_allowance = work_bytes;
  f.options.spool_memory_bytes = v.spool_memory;
  f.options.spool_file_bytes = v.spool_file;
  Outcome outcome;
  outcome.failure = FailureOf(f);
  outcome.messages = f.messages.shown;
  outcome.files = FilesUnder(f.folder.path());
  // Deleted by the batch right after a conversion that ended well: the fast way does not write it.
  if (!v.work_files_stay && outcome.failure.empty()) outcome.files.erase("MEMO/ALL.SAN");
  return outcome;
}

// The least ceiling of the work files at which the passes as laid out end well, when one below the
// usual ceiling does.
std::optional<int64_t> LeastCeilingThatEndsWell(const std::string& drawing) {
  const Variant& batch = kVariants[0];
  const int64_t per_drawing = kWorkBytesPerDrawingByte * static_cast<int64_t>(drawing.size());
  auto ends_well = [&](int64_t ceiling) {
    return Convert(drawing, batch, true, ceiling - per_drawing).failure.empty();
  };
  const int64_t most = batch.work_bytes + per_drawing;
  // Doubled from a few kilobytes, then halved: it fails at `low` and ends well at `high`.
  int64_t low = -1;
  int64_t high = 4096;
  while (high < most && !ends_well(high)) {
    low = high;
    high *= 2;
  }
  if (high >= most) {
    high = most;
    if (!ends_well(most)) return std::nullopt;
  }
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (ends_well(middle) ? high : low) = middle;
  }
  return high;
}

// Both ways under every variant, and with ceilings that stop the conversion at several points: a
// little above nothing, a record's worth, a buffer's worth of work files, and the very byte the passes
// as laid out need to end well and the byte below it (where a way that spends one byte more or less
// than they do ends otherwise).
void ExpectTheSameBothWays(const std::string& drawing, const std::string& what) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(what + ", " + v.name);
    const Outcome plain = Convert(drawing, v, true, v.work_bytes);
    EXPECT_EQ(Convert(drawing, v, false, v.work_bytes), plain);
  }
  std::vector<int64_t> ceilings = {64, 5000, int64_t{1} << 20, int64_t{3} << 20};
  if (const std::optional<int64_t> least = LeastCeilingThatEndsWell(drawing))
    ceilings.insert(ceilings.end(), {*least - 1, *least});
  for (int64_t ceiling : ceilings) {
    SCOPED_TRACE(what + ", work files up to " + std::to_string(ceiling) + " bytes");
    const int64_t work_bytes = ceiling - kWorkBytesPerDrawingByte * static_cast<int64_t>(drawing.size());
    const Outcome plain = Convert(drawing, kVariants[0], true, work_bytes);
    EXPECT_EQ(Convert(drawing, kVariants[0], false, work_bytes), plain);
  }
}

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry.is_regular_file() && name.ends_with(extension)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FastPaths, TheProjectsOwnDrawings) {
  std::vector<fs::path> drawings = FilesIn(fs::path(TAVLO_SOURCE_DIR) / "tests", ".sfc");
  for (const fs::path& file : FilesIn(fs::path(TAVLO_SOURCE_DIR) / "examples", ".sfc"))
    drawings.push_back(file);
  ASSERT_FALSE(drawings.empty());
  for (const fs::path& file : drawings)
    ExpectTheSameBothWays(ReadFile(file.string()), file.filename().string());
}

TEST(FastPaths, TheSharedDrawings) {
  const fs::path shared(TAVLO_SHARED_DIR);
  std::vector<fs::path> drawings = FilesIn(shared / "corpus" / "sfc", ".sfc");
  for (const fs::path& file : FilesIn(shared / "conformance" / "cases", ".sfc")) drawings.push_back(file);
  if (drawings.empty()) GTEST_SKIP() << "the shared drawings are not beside the repository";
  for (const fs::path& file : drawings) {
    ExpectTheSameBothWays(ReadFile(file.string()), fs::relative(file, shared).string());
  }
}

// Small drawings of the benchmark's three workloads, from the benchmark's own generator.
TEST(FastPaths, GeneratedDrawings) {
  TempFolder folder;
  const std::string generator = std::string(TAVLO_SOURCE_DIR) + "/bench/generate_drawing.py";
  const std::vector<std::pair<std::string, std::string>> workloads = {
      {"plain", "--size-mb 0.2"},
      {"cycles", "--size-mb 0.4 --partials 7"},
      {"figures", "--figures 30 --placements 2000"},
  };
  for (const auto& [workload, settings] : workloads) {
    const std::string out = folder.File(workload + ".sfc");
    std::string command = "python3 ";
    for (const std::string& part : {generator, workload, out}) (command += part) += ' ';
    command += settings;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ExpectTheSameBothWays(ReadFile(out), workload);
  }
}

// A figure placed again and again, in two cycles, whose lines read slots earlier lines filled, whose
// last line holds a string with an embedded apostrophe (reported at every placement), and placements
// after it that read the slots its lines left.
TEST(FastPaths, AFigurePlacedAgain) {
  const std::string drawing = DrawingOfRecords({
      R"(drawing_sheet_feature(\'S\','3','0','420','297'))",
      "line_feature('1','2','1','1','0','0','10','0')",
      "line_feature('1','3','1','1','0','5')",
      "polyline_feature('1','1','1','1','3','(0,1,2)','(0,1,0)')",
      "circle_feature('1','1','1','1','0','0','2')",
      R"(line_feature('1','1','1','1','0','0','1','1',\'it\'s\'))",
      R"(sfig_org_feature(\'A\','3'))",
      R"(sfig_locate_feature('1',\'A\','0','0','0','1','1'))",
      R"(sfig_locate_feature('1',\'A\','3','1','45','1','1'))",
      R"(sfig_org_feature(\'P\','1'))",
      R"(sfig_locate_feature('1',\'A\','10','0','30','2','1'))",
      R"(sfig_locate_feature('1',\'A\','5','5','0','1'))",
      "line_feature('1','4','1','1','3','3')",
      R"(sfig_locate_feature('1',\'P\','0','0','0','2','2'))",
      R"(layer_feature(\'L\','1'))",
  });
  ExpectTheSameBothWays(drawing, "a figure placed again");
}

// Partial drawings whose cycles read tails of the first cycle's records: a record right after a
// partial drawing's definition reads slots it does not fill, which hold something else in each cycle;
// arcs and boxes depend on the cycle's scale, a turned text's outline does not (its points do not read
// back as themselves from the usage records' text); one record holds an embedded apostrophe (reported in
// every cycle that reads it), another a character whose second byte is a backslash (read as characters);
// a group figure is placed in the second partial drawing and on the sheet. Each partial drawing's
// placement follows its definition, which gives its cycle a scale.
TEST(FastPaths, PartialDrawingsReadAgain) {
  const std::string drawing = DrawingOfRecords({
      R"(drawing_sheet_feature(\'S\','3','0','420','297'))",
      R"(pre_defined_colour_feature(\'red\'))",
      "line_feature('2','4','1','1','0','0','3','3')",
      R"(sfig_org_feature(\'G\','3'))",
      "line_feature('1','2','1','1','0','0','10','0')",
      "polyline_feature('1','1','1','1','5','(0,10,10,0,0)','(0,0,10,10,0)')",
      R"(sfig_org_feature(\'P1\','1'))",
      R"(sfig_locate_feature('1',\'P1\','0','0','0','2','2'))",
      "line_feature('1','3','1','1','5','5')",
      "arc_feature('1','1','1','1','0','0','5','0','0','90')",
      "text_string_feature('1','2','1',\\'t\\','3','4','5','30','0','30','0','5','1')",
      R"(line_feature('1','1','1','1','0','0','1','1',\'it\'s\'))",
      R"(sfig_locate_feature('2',\'G\','1','1','0','1','1'))",
      R"(sfig_org_feature(\'P2\','1'))",
      R"(sfig_locate_feature('1',\'P2\','0','0','0','0.5','0.5'))",
      "polyline_feature('2','1','1','1','5','(1,2,2,1,1)','(1,1,2,2,1)')",
      "line_feature('2','2','1','1','0','0','1','1',\\'ソ\\')",
      R"(sfig_locate_feature('2',\'G\','5','5','90','2','2'))",
      R"(layer_feature(\'0\','1'))",
      R"(layer_feature(\'L2\','1'))",
  });
  ExpectTheSameBothWays(drawing, "partial drawings read again");
}

// Partial drawings of elements the first cycle keeps worked out, which later cycles record without
// taking their records again. A group figure placed at the end of each cycle's stretch starts with a
// polyline of one point (it takes the second point the element before it left) and a line short of
// its end point (it reads slots 7 and 8 that other records left): what the stretch's records leave in
// the element and the slots must stand as the records themselves would leave it, in every cycle. The
// records that leave it differ (a circle last, the slots beyond it from a line before, the points
// beyond the second from polylines of several sizes), and texts count their fonts in every cycle.
// Then the elements that make later cycles take every record again: one reading a slot beyond its
// own, a polyline of one point; and elements that mention a word pass 4 looks for.
TEST(FastPaths, PartialDrawingsOfElementsKeptWorkedOut) {
  const std::string sheet = R"(drawing_sheet_feature(\'S\','3','0','420','297'))";
  const std::vector<std::string> figure = {
      "polyline_feature('1','1','1','1','1','(3)','(4)')",
      "line_feature('1','3','1','1','5','5')",
      R"(sfig_org_feature(\'G\','3'))",
  };
  auto partial = [](const std::string& name, const std::string& scale) {
    return std::vector<std::string>{
        "sfig_org_feature(\\'" + name + "\\','1')",
        "sfig_locate_feature('1',\\'" + name + "\\','0','0','0','" + scale + "','" + scale + "')"};
  };
  const std::vector<std::string> elements = {
      "line_feature('2','4','1','1','1','2','3','4')",
      "polyline_feature('1','1','1','1','9','(0,1,2,3,4,5,6,7,8)','(0,1,0,1,0,1,0,1,0)')",
      R"(text_string_feature('1','2','1',\'t\','3','4','5','30','0','30','0','5','1'))",
      "polyline_feature('2','1','1','1','5','(1,2,2,1,1)','(1,1,2,2,1)')",
      "polyline_feature('1','3','1','1','3','(9,8,7)','(1,2,3)')",
      "externally_defined_symbol_feature('1','2','3','5','5','0','1')",
      "circle_feature('2','1','1','1','7','7','2')",
  };
  // The figure placed last in each stretch: the first partial drawing's elements place none.
  std::vector<std::string> placing = elements;
  placing.push_back(R"(sfig_locate_feature('2',\'G\','5','5','90','2','2'))");
  const std::vector<std::string> layers = {R"(layer_feature(\'0\','1'))", R"(layer_feature(\'L2\','1'))"};
  auto drawing = [&](const std::vector<std::vector<std::string>>& parts) {
    std::vector<std::string> records = {sheet, R"(text_font_feature(\'G\'))"};
    for (const std::string& record : figure) records.push_back(record);
    for (const auto& part : parts) records.insert(records.end(), part.begin(), part.end());
    records.insert(records.end(), layers.begin(), layers.end());
    return DrawingOfRecords(records);
  };
  const std::vector<std::string> more = {
      "line_feature('1','1','1','1','6','6','9','9')",
      "circle_feature('1','2','1','1','3','3','1')",
      R"(sfig_locate_feature('2',\'G\','1','1','0','1','1'))",
  };
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> parts;
  } cases[] = {
      {"elements kept worked out", {elements, partial("P1", "2"), placing, partial("P2", "0.5"), more}},
      {"the same with a record beyond its own slots",
       {elements,
        partial("P1", "2"),
        {"line_feature('1','3','1','1','5','5')"},
        placing,
        partial("P2", "0.5"),
        more}},
      {"the same with a polyline of one point",
       {elements,
        partial("P1", "2"),
        placing,
        partial("P2", "0.5"),
        {"polyline_feature('1','1','1','1','1','(3)','(4)')"},
        more}},
      {"elements that mention a placement word",
       {elements,
        partial("P1", "2"),
        {R"(text_string_feature('1','2','1',\'layer sfig_org\','3','4','5','30','0','30','0','5','2'))"},
        placing,
        partial("P2", "0.5"),
        more}},
  };
  for (const auto& c : cases) ExpectTheSameBothWays(drawing(c.parts), c.what);
}

// A figure placed on the sheet whose first line is a polyline of one point takes the second point
// the element before it left: in the sheet's cycle, the last element drawn on the sheet, which that
// cycle records from the first cycle's stretch. A record that draws nothing and fills more number
// slots, then the placement, come after that element, so it is the last record to leave the element's
// codes and points and leaves nothing else that lasts. The first cycle's placement pass places the
// same figure elsewhere before the partial drawing ends, so the sheet's cycle starts from another
// second point. Each kind of element kept worked out is the last drawn once.
TEST(FastPaths, APlacedFigureTakesThePointTheStretchLeft) {
  const std::vector<std::string> before = {
      R"(drawing_sheet_feature(\'S\','3','0','420','297'))",
      "polyline_feature('1','1','1','1','1','(3)','(4)')",
      "line_feature('1','2','1','1','0','0','1','1')",
      R"(sfig_org_feature(\'G\','3'))",
      R"(sfig_locate_feature('1',\'G\','100','100','0','1','1'))",
      R"(sfig_org_feature(\'P\','1'))",
      R"(sfig_locate_feature('1',\'P\','0','0','0','2','2'))",
  };
  const std::vector<std::string> after = {
      "externally_defined_symbol_feature('1','2','3','4','5','6','7','8','9','10','11','12','13','14')",
      R"(sfig_locate_feature('1',\'G\','0','0','0','1','1'))",
      R"(layer_feature(\'L\','1'))",
  };
  for (const char* last : {
           "line_feature('1','2','1','1','0','0','10','7')",
           "circle_feature('1','2','1','1','5','5','3')",
           "polyline_feature('1','1','1','1','3','(9,8,7)','(1,2,3)')",
           R"(text_string_feature('1','2','1',\'t\','3','4','5','30','0','30','0','5','1'))",
       }) {
    std::vector<std::string> records = before;
    records.push_back(last);
    records.insert(records.end(), after.begin(), after.end());
    ExpectTheSameBothWays(DrawingOfRecords(records), last);
  }
}

// A worked-out entry of the first cycle's stretch one of whose traces outlasts every entry after it,
// so that a later cycle must work its record out again for that trace alone: a text's string (the
// polyline after it fills further in every other group, and holds no string), and a text's fifth point
// (the polyline after it fills as many numbers with four points, the line after that a string). The
// first cycle's placement pass places a figure of six points before the partial drawing ends, and
// tokenises its sfig_org, so the sheet's cycle starts from other points and another string. Nothing
// after the stretch reads either trace; the test build's check of the replayed stretch does.
TEST(FastPaths, TracesThatOutlastTheEntriesAfterThem) {
  const std::vector<std::string> before = {
      R"(drawing_sheet_feature(\'S\','3','0','420','297'))",
      "polyline_feature('1','1','1','1','6','(1,2,3,4,5,6)','(6,5,4,3,2,1)')",
      R"(sfig_org_feature(\'G\','3'))",
      R"(sfig_locate_feature('1',\'G\','100','100','0','1','1'))",
      R"(sfig_org_feature(\'P\','1'))",
      R"(sfig_locate_feature('1',\'P\','0','0','0','2','2'))",
  };
  const std::string text = R"(text_string_feature('1','2','1',\'t\','3','4','5','30','0','30','0','5','1'))";
  const struct {
    const char* what;
    std::vector<std::string> stretch;
  } cases[] = {
      {"a text's string", {text, "polyline_feature('1','1','1','1','5','(0,1,2,3,4)','(0,1,0,1,0)')"}},
      {"a text's fifth point",
       {text, "polyline_feature('1','1','1','1','4','(0,1,2,3)','(0,1,0,1)')",
        R"(line_feature('1','1','1','1','0','0','1','1',\'s\'))"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> records = before;
    records.insert(records.end(), c.stretch.begin(), c.stretch.end());
    records.push_back(R"(layer_feature(\'L\','1'))");
    ExpectTheSameBothWays(DrawingOfRecords(records), c.what);
  }
}

// A curve whose sweep is below 0 gives five points at the partial drawing's scale and a single one at
// the sheet's, where its usage record takes its second point from the element before it: the line
// before it, which the sheet's cycle must work out again although it records it from the stretch log.
TEST(FastPaths, ACurveOfNegativeSweep) {
  ExpectTheSameBothWays(DrawingOfRecords({
                            R"(drawing_sheet_feature(\'S\','3','0','420','297'))",
                            R"(sfig_org_feature(\'P\','1'))",
                            R"(sfig_locate_feature('1',\'P\','0','0','0','5','5'))",
                            "line_feature('1','1','1','1','1','2','3','4')",
                            "arc_feature('1','1','1','1','0','0','0.25','0','1000','0')",
                            R"(layer_feature(\'L\','1'))",
                        }),
                        "an arc of negative sweep");
}

// A usage record of the sheet's cycle, which takes the stretch log, that differs from the first
// cycle's record in its place in one coordinate only, and by a byte of its rendering, which the
// ceiling at the very byte shows. A line short of its points takes them from the slots: in the first
// cycle from a line before the partial drawing, in the sheet's from a record after the line that
// draws nothing; the two differ in one slot. A curve is approximated by other points at the partial
// drawing's scale and at the sheet's, yet its first point and one coordinate of its second are the
// same bits: a step of less than a fifth of a degree leaves the cosine at 1 to five decimals, so the
// second point moves only along y (14.55 at the one scale, 10.9 at the other), or along x on a curve
// turned a quarter.
TEST(FastPaths, AUsageRecordThatDiffersBetweenCyclesInOneCoordinate) {
  const std::string sheet = R"(drawing_sheet_feature(\'S\','3','0','420','297'))";
  const std::string partial = R"(sfig_org_feature(\'P\','1'))";
  const std::string placement = R"(sfig_locate_feature('1',\'P\','0','0','0','2','2'))";
  const std::string layer = R"(layer_feature(\'L\','1'))";
  // The line's points are 5, 6, 7 and 8 in the first cycle; in the sheet's one of them is 10 more.
  for (int k = 0; k < 4; ++k) {
    std::string later = "externally_defined_symbol_feature('1','1','1','1'";
    for (int i = 0; i < 4; ++i) later += ",'" + std::to_string(5 + i + (i == k ? 10 : 0)) + "'";
    later += ")";
    ExpectTheSameBothWays(DrawingOfRecords({sheet, "line_feature('1','1','1','1','5','6','7','8')", partial,
                                            "line_feature('1','1','1','1')", placement, later, layer}),
                          "a line short of its points, then " + later);
  }
  for (const char* curve : {
           "arc_feature('1','1','1','1','0','0','5000','0','0','1')",
           "ellipse_arc_feature('1','1','1','1','0','0','5000','5000','0','90','0','1')",
       }) {
    ExpectTheSameBothWays(DrawingOfRecords({sheet, partial, placement, curve, layer}), curve);
  }
}

// Drawings without figures, whose one cycle may take the elements pass 1 worked out as it read them,
// and the records that make it read its passes instead: a definition that moves the resume point
// (among the elements and after the layers), a text short of its direction (it reads a slot that
// holds what another record left: in pass 3 the last record of the drawing, which makes it a
// horizontal text of its font, in pass 1 nothing), a number beyond the range of a double that only pass
// 3 reads (the record after it reads over it in pass 1; and the same with pass 1 failing later on its
// own), an embedded apostrophe (reported in the cycle), an arc of too many points, a placement of no
// figure, and no layer record after the elements.
TEST(FastPaths, SheetElementsWorkedOutInPass1) {
  const std::string sheet = R"(drawing_sheet_feature(\'S\','3','0','420','297'))";
  const std::string line = "line_feature('1','2','1','1','0','0','10','0')";
  const std::string box = "polyline_feature('1','1','1','1','5','(0,10,10,0,0)','(0,0,10,10,0)')";
  const std::string layers = R"(layer_feature(\'0\','1'))";
  const std::string text = R"(text_string_feature('1','2','1',\'t\','3','4','5','30','0','30','0','5','1'))";
  const struct {
    const char* what;
    std::vector<std::string> records;
  } cases[] = {
      {"every kind of element, boxes on layer 0",
       {sheet, line, box, "circle_feature('2','1','1','1','0','0','2')",
        "arc_feature('1','1','1','1','0','0','5','0','0','90')",
        "ellipse_feature('2','3','1','1','0','0','5','3','30')",
        "ellipse_arc_feature('2','3','1','1','0','0','5','3','1','30','0','90')", text, layers,
        R"(layer_feature(\'L2\','1'))"}},
      {"definitions among the elements and after the layers",
       {sheet, line, R"(pre_defined_colour_feature(\'red\'))", box, layers,
        R"(pre_defined_font_feature(\'dashed\'))", line, text, R"(layer_feature(\'L2\','1'))"}},
      {"a definition after the layers, and no layer after it",
       {sheet, line, layers, R"(pre_defined_colour_feature(\'red\'))", line}},
      {"a text short of its last number",
       {sheet, R"(text_font_feature(\'G\'))", R"(user_defined_font_feature(\'dash\','2','(3,1)'))",
        R"(text_string_feature('1','2','1',\'t\','3','4','5','30','0','30','0','5'))", layers,
        "polyline_feature('1','1','1','1','4','(0,1,2,3)','(5,6,1,8)')"}},
      {"a number beyond the range of a double",
       {sheet, line, "line_feature('1','1','1','1','0','0','1E999','0')", line, layers}},
      {"a number beyond the range of a double, and pass 1 failing later",
       {sheet, "line_feature('1','1','1','1','0','0','1E999','0')", line, layers, "broken('1')"}},
      {"an embedded apostrophe",
       {sheet, line, R"(text_string_feature('1','2','1',\'it\'s\','3','4','5','30','0','30','0','5','1'))",
        layers}},
      {"an arc of too many points",
       {sheet, line, "arc_feature('1','1','1','1','0','0','1E300','0','0','90')", layers}},
      {"a placement of no figure",
       {sheet, line, R"(sfig_locate_feature('1',\'A\','0','0','0','1','1'))", layers}},
      {"no layer record", {sheet, line, box}},
      // Its first element takes the second point the element before it left, which pass 1 must not
      // have changed when the cycle reads its passes.
      {"no layer record, and a polyline of one point first",
       {sheet, "polyline_feature('1','1','1','1','1','(3)','(4)')",
        "line_feature('1','2','1','1','0','0','10','7')"}},
  };
  for (const auto& c : cases) ExpectTheSameBothWays(DrawingOfRecords(c.records), c.what);
}

// A batch of several drawings: the work files an earlier drawing leaves stay when a later one fails.
TEST(FastPaths, ABatchWhoseLastDrawingFails) {
  auto run = [](bool plain) {
    TempFolder folder;
    BatchRequest request;
    request.MemoFolder = folder.path() + "MEMO/";
    fs::create_directories(request.MemoFolder + "PFG");
    WriteFile(folder.File("a.sfc"), DrawingOfRecords({"line_feature('1','1','1','1','0','0','10','0')",
                                                      R"(layer_feature(\'A\','1'))"}));
    // No data section: it fails before its first cycle.
    WriteFile(folder.File("b.sfc"), "ISO-10303-21;\r\nHEADER;\r\n");
    request.drawings = {{folder.path(), "a.sfc"}, {folder.path(), "b.sfc"}};
    testing::RecordingMessageBox messages;
    BatchHooks hooks;
    hooks.convert = [plain](const ConversionOptions& options, MessageBox& box) {
      ConversionOptions way = options;
      way.plain_passes = plain;
      ConvertDrawing(way, box);
    };
    RunBatch(request, messages, hooks);
    Outcome outcome;
    outcome.messages = messages.shown;
    outcome.files = FilesUnder(folder.path());
    return outcome;
  };
  const Outcome plain = run(true);
  EXPECT_TRUE(plain.files.count("MEMO/ALL.SAN") == 1 && !plain.files.at("MEMO/ALL.SAN").empty());
  EXPECT_EQ(run(false), plain);
}

}  // namespace
}  // namespace tavlo
