// Helpers shared by the tests.
#include "tests/test_support.h"

#include <iconv.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "reader/convert.h"
#include "textio/conversion_failure.h"

namespace tavlo::testing {

TempFolder::TempFolder() {
  // mkdtemp replaces the six X's in place, so the template has to be a writable string; afterwards
  // it holds the real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  // The error_code overload reports a failed removal here instead of throwing, since an exception
  // leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  if (getrlimit(RLIMIT_FSIZE, &before_) != 0) throw std::runtime_error("getrlimit failed");
  // Ignored before the limit is lowered: the signal's default action would kill the process at the
  // first write past the limit.
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes. Keeping the hard limit lets the destructor raise the soft one
  // again without privileges.
  const rlimit limit{static_cast<rlim_t>(bytes), before_.rlim_max};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  // Undone in reverse order, so the old handler never meets the lowered limit.
  setrlimit(RLIMIT_FSIZE, &before_);
  std::signal(SIGXFSZ, handler_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream out;
  // An empty file inserts nothing and sets failbit on `out`; str() still returns the empty string,
  // so that is no error.
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

static std::string Iconv(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv's failure value is (iconv_t)-1.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Sized for a single iconv call: four output bytes per input byte are more than either direction
  // between UTF-8 and CP932 needs.
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  // Closed before the result is checked, so a failed conversion releases the descriptor too.
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed on test text");
  // Cuts off the unused tail: 3 input bytes give a buffer of 28, and with 25 left over the result
  // is 3 bytes long.
  out.resize(out.size() - dst_left);
  return out;
}

std::string Sjis(const std::string& utf8) { return Iconv("CP932", "UTF-8", utf8); }

std::string Utf8(SjisView text) { return Iconv("UTF-8", "CP932", EncodeSjis(text)); }

std::string Drawing(const std::vector<std::string>& utf8_lines) {
  std::string bytes;
  for (const std::string& line : utf8_lines) bytes += Sjis(line) + "\r\n";
  return bytes;
}

std::vector<std::string> DrawingHeader() {
  return {"ISO-10303-21;",
          "HEADER;",
          "FILE_DESCRIPTION(('test drawing'),'2;1');",
          "FILE_NAME('test.sfc','2026-01-01T00:00:00',('tavlo'),('test'),'x','y','');",
          "FILE_SCHEMA(('ASSOCIATIVE_DRAUGHTING'));",
          "ENDSEC;",
          "DATA;"};
}

// Catches ConversionFailure only; another exception passes through to the test. A silent failure
// gets its own text because "" already means success.
std::string FailureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const ConversionFailure& failure) {
    return failure.silent() ? std::string("(silent)") : Utf8(failure.message());
  }
  return "";
}

std::string DrawingOfRecords(const std::vector<std::string>& records) {
  std::vector<std::string> lines = DrawingHeader();
  for (size_t i = 0; i < records.size(); ++i) {
    lines.push_back("/*SXF");
    lines.push_back("#" + std::to_string(10 * (i + 1)) + " = " + records[i]);
    lines.push_back("SXF*/");
  }
  lines.push_back("ENDSEC;");
  return Drawing(lines);
}

std::string SmallDrawing() {
  // The line record comes before the layer record whose code 1 it uses.
  return Drawing({"ISO-10303-21;", "HEADER;", "ENDSEC;", "DATA;", "/*SXF",
                  "#10 = line_feature('1','2','1','3','0','0','10','0')", "SXF*/", "/*SXF",
                  "#20 = layer_feature(\\'A\\','1')", "SXF*/", "ENDSEC;"});
}

const std::string& EarlierOutput(std::string_view suffix) {
  // Built on the first call and kept until the process ends, so the conversion runs once and
  // returned references stay valid. If it throws, the next call tries again.
  static const std::map<std::string, std::string, std::less<>> outputs = [] {
    ConversionFixture f(SmallDrawing(), 7);
    f.options.drawing_dxf = f.options.html_report = true;
    ConvertDrawing(f.options, f.messages);
    std::map<std::string, std::string, std::less<>> by_suffix;
    for (std::string_view output : kOutputSuffixes) {
      // The contents are read into the map here because the fixture's folder disappears when the
      // lambda returns.
      by_suffix[std::string(output)] = ReadFile(f.folder.File("Bdrawing" + std::string(output)));
    }
    return by_suffix;
  }();
  return outputs.find(suffix)->second;
}

std::string_view OutputSuffixOf(std::string_view name) {
  // The order matters: "Bone_drawing.dxf" also ends in ".dxf", so the longer suffix has to be
  // tried first.
  for (std::string_view suffix : {kDrawingDxfSuffix, std::string_view(".dxf"), std::string_view(".csv"),
                                  std::string_view(".sfc"), std::string_view(".html")}) {
    if (name.ends_with(suffix)) return suffix;
  }
  return {};
}

void WriteEarlierOutput(const std::string& path) { WriteFile(path, EarlierOutput(OutputSuffixOf(path))); }

void RecordingMessageBox::ShowOk(const SjisText& text) {
  shown.push_back(Utf8(text));
  // An empty subject keeps `subjects` in step with `shown`, so one index serves both.
  subjects.emplace_back();
}

bool RecordingMessageBox::AskOkCancel(const SjisText& text) {
  ShowOk(text);
  return answer;
}

void RecordingMessageBox::ShowOkAbout(const MessageSubject& subject, const SjisText& text) {
  shown.push_back(Utf8(text));
  subjects.push_back(Subject{Utf8(subject.drawing), Utf8(subject.detail)});
}

ConversionFixture::ConversionFixture(const std::string& drawing_bytes, int16_t repair_flags,
                                     int16_t colour_number_mode) {
  std::filesystem::create_directories(folder.path() + "MEMO/PFG");
  options.BaseName = "drawing";
  options.MemoFolder = folder.path() + "MEMO/";
  options.SourceFolder = folder.path();
  options.RepairFlags = RepairFlagSet::FromBits(repair_flags);
  options.ColourNumberMode = colour_number_mode;
  // Without bytes no drawing file is written, which leaves the source folder without drawing.sfc.
  if (!drawing_bytes.empty()) WriteFile(folder.File("drawing.sfc"), drawing_bytes);
}

std::string FailureOf(ConversionFixture& f, const HookObserver& observer) {
  // The options are read when this runs, so a test can change them after building the fixture.
  return FailureOf([&] { ConvertDrawing(f.options, f.messages, observer); });
}

}  // namespace tavlo::testing
