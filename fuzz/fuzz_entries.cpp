// Arbitrary bytes through the record reader and through a whole conversion, with the invariants that
// must hold for any input checked on the way.
#include "fuzz/fuzz_entries.h"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/work_folder.h"
#include "reader/conversion.h"
#include "reader/convert.h"
#include "reader/p21_file.h"
#include "reader/p21_mapping.h"
#include "reader/record_reader.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"
#include "textio/sjis_text.h"
#include "textio/text_reader.h"

namespace tavlo {
namespace {

namespace fs = std::filesystem;

// Drives the reader, the converter and the P21 mapping with input bytes, and judges each run
// through Require, which ends the process on a broken rule. Each of the three entry points writes
// the bytes into its own ScratchFolder, runs the code on that file and compares what comes back. A
// ConversionFailure thrown while reading or converting is a permitted outcome, but it must have a
// message or be marked silent where that is checked. FuzzConversion has a fixed order:
// PrepareFolder, ConvertIn, the optional second conversion, and only then CheckFolder, which
// deletes the work files.
constexpr std::string_view kBaseName = "drawing";
// Contents planted as outputs of an earlier run. The four texts differ from one another, so
// CheckFolder notices both an output that was overwritten and one that received another output's
// bytes.
constexpr std::string_view kEarlierTemplate = "earlier template\r\n";
constexpr std::string_view kEarlierReport = "earlier report\r\n";
constexpr std::string_view kEarlierCopy = "earlier repaired copy\r\n";
constexpr std::string_view kEarlierPage = "earlier page\n";

// A broken invariant is a finding like a crash: say which one and abort, so that the fuzzer keeps the
// input and the replay test fails on it.
[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "tavlo fuzz: invariant broken: %s\n", what);
  // abort does not promise to flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// An ordinary function, not a macro like assert: its condition is evaluated in every build.
// ReadThrough depends on this, because it advances one of its readers inside the condition.
void Require(bool holds, const char* what) {
  if (!holds) Broken(what);
}

// Counts what it is shown; answers every question with OK, as tavlo-batch --yes does.
class QuietMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText&) override { ++shown; }
  bool AskOkCancel(const SjisText&) override {
    ++shown;
    return true;
  }
  int64_t shown = 0;
};

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavlo-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, so pattern holds the real
    // folder name afterwards. The slash added below lets callers append a file name directly.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern + "/";
  }
  ~ScratchFolder() {
    // The error_code overload is used because a destructor may run while an exception is
    // unwinding, where a second throw would terminate the process.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Not copyable, since two owners of one path would each remove the folder.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The file's bytes, or nothing when there is no such file.
std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists one level only, subfolders included, so MEMO and PFG turn up as names. A folder that
// cannot be opened gives an empty set, not an exception.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

bool StartsWith(SjisView text, SjisView prefix) { return text.substr(0, prefix.size()) == prefix; }

void CheckTokens(const Record& rec) {
  const SjisText& text = rec.Text();
  // This check comes first because it proves the text is at least as long as the feature name; the
  // substr below would throw if it started past the end. For "polyline_feature(" the name is
  // "polyline" and the eight characters after it are "_feature".
  Require(StartsWith(text, rec.FeatureName()), "FeatureName is not the start of RecordText");
  Require(SjisView(text).substr(rec.FeatureName().size(), 8) == u"_feature",
          "FeatureName does not end before \"_feature\"");
  Require(rec.NumberCount() >= 0 && rec.StringCount() >= 0, "a negative argument count");
  if (rec.FeatureName() == u"polyline") {
    // Five numbers plus an x and a y per point: a polyline of 3 points must hold 5 + 2 * 3 = 11
    // numbers.
    int64_t expected = 5 + 2 * rec.PolylinePointCount();
    Require(rec.StringCount() == 0, "a polyline with string arguments");
    Require(rec.NumberCount() == expected, "a polyline without its five numbers and 2n coordinates");
  }
}

// What the current record holds for the handlers, slots beyond the counts included, to compare two
// readings.
std::string TokensOf(const Record& rec) {
  std::string out = EncodeSjis(rec.FeatureName()) + "|" + EncodeSjis(rec.Id()) + "|" + EncodeSjis(rec.Text());
  for (int64_t i = 1; i <= rec.StringCount(); ++i) out.append("|").append(EncodeSjis(rec.String(i)));
  // At least 40 number slots are printed whatever the count: a record with 3 numbers compares
  // slots 1 to 40, one with 50 compares 1 to 50. A value left over from an earlier record in only
  // one of the two readers therefore shows up as a difference.
  for (int64_t k = 1; k <= std::max<int64_t>(rec.NumberCount(), 40); ++k)
    out.append("|").append(PrintDouble(rec.Number(static_cast<size_t>(k))));
  return out + "|" + std::to_string(rec.NumberCount()) + "|" + std::to_string(rec.StringCount());
}

// One step of a reading as pass 1 reads with the repaired copy: what it read, or the message it failed
// with.
std::string Step(RecordReader& reader, bool& at_end) {
  try {
    switch (reader.NextLineOrRecord()) {
      case LineKind::kEnd:
        at_end = true;
        return "end";
      case LineKind::kOther:
        Require(reader.Line().empty() || reader.Line()[0] != u'#',
                "a line starting with # read as an other line");
        return "other|" + EncodeSjis(reader.Line());
      case LineKind::kRecord: {
        const Record& rec = reader.record();
        Require(rec.Id().empty() || rec.Id()[0] == u'#', "a record that does not start with #");
        Require(IsRecordEndLine(rec.EndLine()), "a record closed by a line that is no record end line");
        CheckTokens(rec);
        return "record|" + std::to_string(reader.RecordNo()) + "|" + TokensOf(rec);
      }
    }
  } catch (const ConversionFailure& failure) {
    Require(!failure.silent(), "a reading failure without a message");
    return "failed|" + EncodeSjis(failure.message());
  }
  // Every case above returns, so control arrives here only with a LineKind value that has no case.
  // Broken does not return, so no string is needed.
  Broken("a line of no kind");
}

// One conversion's reading of the drawing, with the repair check and its message as the cycles have
// them.
struct Reading {
  Reading(const ConversionOptions& options, TextReader::LineEnds line_ends, bool reads_characters)
      : conv(options, box), check(conv) {
    conv.reader.SetApostropheCheck(&check);
    conv.reader.set_line_ends(line_ends);
    conv.reader.set_reads_characters(reads_characters);
    if (options.RepairFlags.Any()) ReportApostrophesFromNowOn(conv);
    try {
      conv.reader.OpenAtFirstLine();
    } catch (const ConversionFailure&) {
      Broken("the drawing just written cannot be opened");
    }
  }
  // The declaration order matters: members are constructed from top to bottom, conv is given box,
  // and check is given conv. Moving box below conv, or conv below check, would hand out an object
  // not yet constructed.
  QuietMessageBox box;
  Conversion conv;
  EmbeddedApostropheRepair check;
};

// The whole file read line by line and record by record, each record split and tokenised on its bytes
// where it can be; it must give what its characters give, failures included.
void ReadThrough(const std::string& folder, const std::string& path, TextReader::LineEnds line_ends,
                 RepairFlagSet repair_flags) {
  ConversionOptions options;
  options.BaseName = kBaseName;
  options.MemoFolder = folder;
  options.SourceFolder = folder;
  options.RepairFlags = repair_flags;
  options.drawing_path = path;
  Reading by_bytes(options, line_ends, false);
  Reading by_chars(options, line_ends, true);
  for (bool at_end = false; !at_end;) {
    bool chars_at_end = false;
    const std::string step = Step(by_bytes.conv.reader, at_end);
    // The operands are evaluated left to right, so the second Step has set chars_at_end before the
    // two end flags are compared. Both readers must reach the end in the same step.
    Require(step == Step(by_chars.conv.reader, chars_at_end) && at_end == chars_at_end,
            "a record read on its bytes gives other tokens than its characters");
  }
  // QuietMessageBox keeps a count and no text, so this compares how many messages were shown, not
  // their wording.
  Require(by_bytes.box.shown == by_chars.box.shown, "the two readings showed other messages");
}

// Gives the whole input to the tokeniser as one text, with no splitting into lines or records
// first. No apostrophe check is attached to this reader, so the text must come out exactly as it
// went in. A failure is accepted if it carries a message.
void TokeniseWhole(const std::string& folder, std::string_view bytes) {
  QuietMessageBox box;
  ConversionOptions options;
  options.BaseName = kBaseName;
  options.MemoFolder = folder;
  options.SourceFolder = folder;
  Conversion conv(options, box);
  SjisText text = DecodeSjis(bytes);
  try {
    conv.reader.TokeniseText(text);
    CheckTokens(conv.record());
    Require(conv.record().Text() == text, "tokenising changed RecordText without the repair option");
  } catch (const ConversionFailure& failure) {
    Require(!failure.silent(), "a reading failure without a message");
  }
}

struct EarlierOutputs {
  std::optional<std::string> dxf, csv, sfc, html;
};

size_t Count(std::string_view text, std::string_view word) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping hits would count too; none of
  // the words CheckPage looks for can overlap itself.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// A page written whole: from its doctype to its end, and every group of the picture closed.
void CheckPage(const std::string& page) {
  Require(page.rfind("<!DOCTYPE html>\n", 0) == 0, "the HTML report does not start with its doctype");
  // The size is tested first because page.size() - 8 would wrap round to a huge position on a
  // shorter page. The 8 is the length of "</html>" plus its line feed.
  Require(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0,
          "the HTML report does not end with </html>");
  // An opening group is counted with and without attributes. The character after the g is part of
  // each search word, so other tags whose names begin with g are not counted.
  Require(Count(page, "<g ") + Count(page, "<g>") == Count(page, "</g>"),
          "the picture's groups are not closed");
  Require(Count(page, "<svg") == Count(page, "</svg>"), "the page's pictures are not closed");
}

}  // namespace

const char* DxfFault(std::string_view dxf) {
  // The group codes whose value must be a real number: 40 and 1010 are among them, 70 is not, so
  // the value after a 70 gets only the length and control character checks.
  auto real_code = [](int code) {
    return (code >= 10 && code <= 59) || (code >= 110 && code <= 149) || (code >= 210 && code <= 239) ||
           (code >= 1010 && code <= 1059);
  };
  // Each pass takes two lines, a code and its value. With an odd number of lines the last pass
  // finds no CR LF for the value and reports that. An empty text never enters the loop and gives
  // nullptr.
  for (size_t at = 0; at < dxf.size();) {
    std::string_view lines[2];
    for (std::string_view& line : lines) {
      const size_t end = dxf.find("\r\n", at);
      if (end == std::string_view::npos) return "a DXF line without its CR LF";
      line = dxf.substr(at, end - at);
      at = end + 2;
    }
    const size_t digits = lines[0].find_first_not_of(' ');
    int code = 0;
    const char* const end = lines[0].data() + lines[0].size();
    // from_chars does not skip blanks, so leading spaces are stepped over first: "  0" is read
    // from its third character and gives 0. A blank or empty line passes an empty range, which
    // from_chars rejects. Only spaces may follow the digits, so "0x" is refused.
    const auto read = digits == std::string_view::npos ? std::from_chars(end, end, code)
                                                       : std::from_chars(lines[0].data() + digits, end, code);
    if (read.ec != std::errc() ||
        std::string_view(read.ptr, end).find_first_not_of(' ') != std::string_view::npos)
      return "a DXF group code line that is no number";
    const std::string_view value = lines[1];
    if (value.size() > 2049) return "a DXF value longer than a value line holds";
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
      return "a control character in a DXF value";
    }
    if (real_code(code) &&
        (value.find_first_of("0123456789") == std::string_view::npos || !std::isfinite(ValNumber(value)))) {
      return "a DXF number that does not read back as a finite double";
    }
  }
  return nullptr;
}

namespace {

void CheckDxf(std::string_view dxf) {
  if (const char* fault = DxfFault(dxf)) Broken(fault);
}

// The invariants of one conversion's folder, after it ended, failed or not. An output it left out (one
// that could not be made) keeps its earlier file.
void CheckFolder(const std::string& folder, std::string_view drawing, const EarlierOutputs& earlier,
                 RepairFlagSet repair_flags, bool drawing_dxf, bool html_report, bool failed,
                 const std::vector<std::string>& left_out) {
  const auto was_left_out = [&](std::string_view suffix) {
    return std::find(left_out.begin(), left_out.end(), suffix) != left_out.end();
  };
  const std::string base = "B" + std::string(kBaseName);
  const std::set<std::string> allowed = {
      std::string(kBaseName) + ".sfc",       "MEMO",        base + ".dxf", base + ".csv", base + ".sfc",
      base + std::string(kDrawingDxfSuffix), base + ".html"};
  for (const std::string& name : NamesIn(folder)) {
    // With the base name "drawing", the names accepted here include "drawing.sfc", "MEMO",
    // "Bdrawing.dxf" and "Bdrawing.html". An output under a new name must be added to this set, or
    // each input that produces it counts as broken.
    Require(allowed.count(name) == 1, "a file beside the drawing that is neither the drawing nor an output");
  }
  Require(ReadBytes(folder + std::string(kBaseName) + ".sfc") == std::string(drawing),
          "the drawing was changed");

  std::optional<std::string> dxf = ReadBytes(folder + base + ".dxf");
  std::optional<std::string> csv = ReadBytes(folder + base + ".csv");
  std::optional<std::string> sfc = ReadBytes(folder + base + ".sfc");
  std::optional<std::string> drawing_as_dxf = ReadBytes(folder + base + std::string(kDrawingDxfSuffix));
  // PrepareFolder plants no earlier file under this suffix, so its mere presence is enough to
  // judge: it must exist exactly when it was asked for, the conversion succeeded and it was not
  // left out.
  Require(drawing_as_dxf.has_value() == (drawing_dxf && !failed && !was_left_out(kDrawingDxfSuffix)),
          "the drawing's DXF where it was not asked for, or missing where it was");
  if (drawing_as_dxf) {
    Require(drawing_as_dxf->ends_with("  0\r\nEOF\r\n"), "the drawing's DXF does not end");
    CheckDxf(*drawing_as_dxf);
  }
  std::optional<std::string> html = ReadBytes(folder + base + ".html");
  if (failed) {
    Require(dxf == earlier.dxf, "a failed conversion changed the template");
    Require(csv == earlier.csv, "a failed conversion changed the report");
    Require(sfc == earlier.sfc, "a failed conversion changed the repaired copy");
    Require(html == earlier.html, "a failed conversion changed the HTML report");
  } else {
    if (html_report && was_left_out(".html")) {
      Require(html == earlier.html, "a page left out changed the earlier page");
    } else if (html_report) {
      // Being different from the earlier text proves that the page was written and not just left
      // in place. The template, the report and the repaired copy are tested the same way below.
      Require(html.has_value() && html != earlier.html,
              "a conversion ended without the HTML report asked for");
      CheckPage(*html);
    } else {
      Require(html == earlier.html, "a conversion without the HTML report touched it");
    }
    Require(dxf.has_value() && dxf != earlier.dxf, "a conversion ended without writing the template");
    CheckDxf(*dxf);
    Require(csv.has_value() && csv != earlier.csv, "a conversion ended without writing the report");
    if (repair_flags.Any()) {
      Require(sfc.has_value() && sfc != earlier.sfc, "a conversion with repairs ended without the copy");
    } else {
      Require(sfc == earlier.sfc, "a conversion without repairs touched the repaired copy");
    }
  }

  // What the conversion leaves in the work folder must be what the batch's clean-up deletes.
  const std::string memo = folder + "MEMO/";
  for (const std::string& name : NamesIn(memo)) {
    if (name == "PFG") continue;
    Require(WildcardMatches("*.san", name) || WildcardMatches("*.dat", name),
            "a work file that the clean-up does not delete");
  }
  for (const std::string& name : NamesIn(memo + "PFG/")) {
    Require(WildcardMatches("*.", name), "a figure work file that the clean-up does not delete");
  }
  DeleteWorkFiles(memo);
  // Set equality asks for two things: the work files are gone, and the PFG folder itself is still
  // there.
  Require(NamesIn(memo) == std::set<std::string>{"PFG"}, "work files left after the clean-up");
  Require(NamesIn(memo + "PFG/").empty(), "figure work files left after the clean-up");
  Require(ReadBytes(folder + base + ".dxf") == dxf && ReadBytes(folder + base + ".csv") == csv &&
              ReadBytes(folder + base + ".sfc") == sfc && ReadBytes(folder + base + ".html") == html,
          "the clean-up touched the outputs");
}

// The drawing and, when the option byte asks for them, earlier outputs in a fresh folder.
EarlierOutputs PrepareFolder(const std::string& folder, std::string_view drawing, uint8_t choice) {
  fs::create_directories(folder + "MEMO/PFG");
  WriteBytes(folder + std::string(kBaseName) + ".sfc", drawing);
  EarlierOutputs earlier;
  // Without this bit all four members stay nullopt, which CheckFolder reads as "no such file
  // before the conversion".
  if (choice & 0x10) {
    const std::string base = folder + "B" + std::string(kBaseName);
    earlier = {std::string(kEarlierTemplate), std::string(kEarlierReport), std::string(kEarlierCopy),
               std::string(kEarlierPage)};
    WriteBytes(base + ".dxf", *earlier.dxf);
    WriteBytes(base + ".csv", *earlier.csv);
    WriteBytes(base + ".sfc", *earlier.sfc);
    WriteBytes(base + ".html", *earlier.html);
  }
  return earlier;
}

// For example, 0x2B is 0x20 + 0x08 + 0x03: repair bits 3, ColourNumberMode 1, the drawing as DXF
// asked for, and no HTML report. Bits 0x10 and 0x80 are not options of the conversion;
// PrepareFolder and FuzzConversion read those.
ConversionOptions OptionsFor(const std::string& folder, uint8_t choice) {
  ConversionOptions options;
  options.BaseName = kBaseName;
  options.MemoFolder = folder + "MEMO/";
  options.SourceFolder = folder;
  options.RepairFlags = RepairFlagSet::FromBits(choice & 7);
  options.ColourNumberMode = static_cast<int16_t>((choice >> 3) & 1);
  options.drawing_dxf = (choice & 0x20) != 0;
  options.html_report = (choice & 0x40) != 0;
  return options;
}

// What a conversion shows and leaves: whether it failed and with what, its messages in order (in
// UTF-8, its folder's path taken out, so that two folders compare), and the files under its folder.
struct Outcome {
  bool failed = false;
  std::vector<std::string> messages;
  std::vector<std::string> left_out;
  std::map<std::string, std::string> files;
  bool operator==(const Outcome&) const = default;
};

std::string WithoutFolder(const SjisText& text, const std::string& folder) {
  std::string utf8 = ToUtf8(text);
  // The search goes on from the replaced position and ends when no occurrence is left. The folder
  // must not be empty: an empty text is found at every position, and the loop would not end.
  for (size_t at = utf8.find(folder); at != std::string::npos; at = utf8.find(folder, at)) {
    utf8.replace(at, folder.size(), "<folder>/");
  }
  return utf8;
}

// Records what it is shown; answers every question with OK, as tavlo-batch --yes does.
class RecordingMessageBox : public MessageBox {
 public:
  explicit RecordingMessageBox(const std::string& folder) : folder_(folder) {}
  void ShowOk(const SjisText& text) override { shown.push_back(WithoutFolder(text, folder_)); }
  bool AskOkCancel(const SjisText& text) override {
    // The prefix keeps questions apart from plain messages, so two runs that show the same words
    // in different kinds of box do not compare equal.
    shown.push_back("? " + WithoutFolder(text, folder_));
    return true;
  }
  std::vector<std::string> shown;

 private:
  // A reference, not a copy: the string given to the constructor must outlive the box. In
  // ConvertIn it is the caller's folder, which does.
  const std::string& folder_;
};

Outcome ConvertIn(const std::string& folder, const ConversionOptions& options) {
  RecordingMessageBox box(folder);
  Outcome outcome;
  try {
    // When ConvertDrawing throws, this assignment does not happen and left_out stays empty. The
    // failure then becomes the last entry in the messages, with an empty text if it is silent, so
    // that two failed runs can be compared too.
    outcome.left_out = ConvertDrawing(options, box).left_out;
  } catch (const ConversionFailure& failure) {
    outcome.failed = true;
    Require(failure.silent() || !failure.message().empty(), "a failure with an empty message");
    box.shown.push_back("failed: " +
                        (failure.silent() ? std::string() : WithoutFolder(failure.message(), folder)));
  }
  outcome.messages = std::move(box.shown);
  return outcome;
}

// What the two ways differ in, for whoever reads the fuzzer's log.
void ReportDifferences(const Outcome& fast, const Outcome& laid_out) {
  auto messages = [](const char* way, const Outcome& outcome) {
    std::fprintf(stderr, "tavlo fuzz: %s:%s\n", way, outcome.failed ? " failed" : "");
    for (const std::string& message : outcome.messages) std::fprintf(stderr, "  %s\n", message.c_str());
  };
  messages("fast", fast);
  messages("laid out", laid_out);
  std::set<std::string> names;
  for (const auto& [name, bytes] : fast.files) names.insert(name);
  for (const auto& [name, bytes] : laid_out.files) names.insert(name);
  for (const std::string& name : names) {
    const auto a = fast.files.find(name);
    const auto b = laid_out.files.find(name);
    // A file present on one side only is reported as well, with -1 for the missing side, so that
    // it differs from an empty file's 0.
    if (a == fast.files.end() || b == laid_out.files.end() || a->second != b->second) {
      std::fprintf(stderr, "tavlo fuzz: %s differs (%zd and %zd bytes)\n", name.c_str(),
                   a == fast.files.end() ? -1 : static_cast<ssize_t>(a->second.size()),
                   b == laid_out.files.end() ? -1 : static_cast<ssize_t>(b->second.size()));
    }
  }
}

// Keys are paths relative to the folder, so the maps of two scratch folders can be compared.
// Folders themselves are skipped, so an additional empty folder makes no difference.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path().string()).value_or("");
  }
  return files;
}

}  // namespace

void FuzzRecordReader(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Require(EncodeSjis(DecodeSjis(bytes)) == bytes, "decoding and encoding again changed the bytes");
  // The results of these two conversions are discarded: they run only to show that any bytes get
  // through them without a crash.
  ToUtf8(DecodeSjis(bytes));
  FromUtf8(bytes);

  ScratchFolder folder;
  const std::string path = folder.path() + std::string(kBaseName) + ".sfc";
  WriteBytes(path, bytes);
  // The line ends the conversion would choose, then the other kind, with the full-width repair on.
  const bool lf_only = TextReader::HasNoCarriageReturn(path);
  const auto chosen = lf_only ? TextReader::LineEnds::kLf : TextReader::LineEnds::kCrOrCrLf;
  const auto other = lf_only ? TextReader::LineEnds::kCrOrCrLf : TextReader::LineEnds::kLf;
  ReadThrough(folder.path(), path, chosen, RepairFlagSet());
  ReadThrough(folder.path(), path, other, RepairFlagSet().Set(RepairFlag::kFullWidthYen));
  TokeniseWhole(folder.path(), bytes);
}

// The descriptors the process holds open.
size_t OpenDescriptors() {
  size_t count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/self/fd", error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
}

void FuzzConversion(const uint8_t* data, size_t size) {
  // The first byte is read as the choice, so there must be one. A single byte is enough and means
  // an empty drawing.
  if (size == 0) return;
  const size_t descriptors = OpenDescriptors();
  const uint8_t choice = data[0];
  std::string_view drawing(reinterpret_cast<const char*>(data + 1), size - 1);

  ScratchFolder folder;
  const EarlierOutputs earlier = PrepareFolder(folder.path(), drawing, choice);
  const ConversionOptions options = OptionsFor(folder.path(), choice);
  Outcome outcome = ConvertIn(folder.path(), options);
  if (choice & 0x80) {
    // The passes as laid out, in a folder of their own: what the conversion keeps of its own to go
    // faster must change nothing it shows or leaves.
    ScratchFolder other;
    PrepareFolder(other.path(), drawing, choice);
    ConversionOptions plain = OptionsFor(other.path(), choice);
    plain.plain_passes = true;
    Outcome laid_out = ConvertIn(other.path(), plain);
    // The files are collected before CheckFolder runs, because its clean-up deletes the work files
    // that this comparison includes.
    outcome.files = FilesUnder(folder.path());
    laid_out.files = FilesUnder(other.path());
    if (outcome != laid_out) {
      ReportDifferences(outcome, laid_out);
      Broken("the conversion's own shortcuts changed what it shows or leaves");
    }
  }
  CheckFolder(folder.path(), drawing, earlier, options.RepairFlags, options.drawing_dxf, options.html_report,
              outcome.failed, outcome.left_out);
  Require(OpenDescriptors() == descriptors, "a conversion left a descriptor open");
}

namespace {

// The records as the mapping hands them over: each must be one line of an SFC drawing.
class LineCheckingSink : public SfcRecordSink {
 public:
  void Take(std::string_view version, std::string_view text) override {
    Require(version.empty() || version == "3" || version == "3.1", "a record of an unknown version");
    Require(text.find('\r') == std::string_view::npos, "a record holds a CR");
    Require(text.find("_feature(") != std::string_view::npos, "a record without its feature name");
    ++records;
  }
  int64_t records = 0;
};

}  // namespace

void FuzzP21(const uint8_t* data, size_t size) {
  ScratchFolder scratch;
  const std::string& folder = scratch.path();
  const std::string path = folder + std::string(kBaseName) + ".p21";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    P21File file(path);
    file.ReadComments([](const P21Comment& comment) {
      Require(comment.text.substr(0, 2) == "/*" && comment.text.substr(comment.text.size() - 2) == "*/",
              "a comment without its delimiters");
    });
    // The comments and the index are each read through a P21File of their own. A failure in the
    // first skips the second, but the conversion below runs either way.
    P21File indexed(path);
    indexed.Index();
    LineCheckingSink sink;
    P21Notes notes;
    MapAp202(indexed, sink, notes);
  } catch (const ConversionFailure& failure) {
    Require(!failure.silent() && !failure.message().empty(), "a P21 failure without its message");
  }
  fs::create_directories(folder + "MEMO/PFG");
  ConversionOptions options;
  options.BaseName = kBaseName;
  options.MemoFolder = folder + "MEMO/";
  options.SourceFolder = folder;
  options.drawing_path = path;
  options.RepairFlags = RepairFlagSet::FromBits(4);
  QuietMessageBox box;
  bool failed = false;
  try {
    ConvertDrawing(options, box);
  } catch (const ConversionFailure&) {
    failed = true;
  }
  for (std::string_view suffix : kOutputSuffixes) {
    const bool exists = fs::exists(folder + "B" + std::string(kBaseName) + std::string(suffix));
    // No earlier outputs are planted here, so any output file found after a failure must have been
    // written by this conversion. After a success nothing is required of the files.
    if (failed) Require(!exists, "a failed P21 conversion left an output");
  }
}

}  // namespace tavlo
