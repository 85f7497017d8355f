// Helpers shared by the tests: temporary folders, files, Shift-JIS literals and a message box that
// records what it is shown.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"
#include "reader/conversion.h"
#include "textio/sjis_text.h"

namespace tavlo::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  // The folder, ending in "/".
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// While it lives, no file this process (or a program it starts) writes may grow beyond `bytes`: with
// SIGXFSZ ignored, a write past it fails as on a full disk. Files already larger are not touched.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*handler_)(int) = nullptr;
};

// UTF-8 source text as Shift-JIS bytes (CR LF line ends are up to the caller).
std::string Sjis(const std::string& utf8);
// Shift-JIS text shown as UTF-8, for assertions that read well.
std::string Utf8(SjisView text);
// A drawing from UTF-8 lines: encoded to Shift-JIS, each line closed by CR LF.
std::string Drawing(const std::vector<std::string>& utf8_lines);
// The message a failure carries in UTF-8, "(silent)" for the silent end, empty when nothing failed.
std::string FailureOf(const std::function<void()>& run);
// The usual header lines up to "DATA;".
std::vector<std::string> DrawingHeader();
// A drawing of these records (UTF-8, as the text after "#id = "), numbered #10, #20, ... each in its
// own comment block, behind the usual header.
std::string DrawingOfRecords(const std::vector<std::string>& records);

// A small drawing that converts: one layer A holding one line, behind a header of four lines.
std::string SmallDrawing();
// What the program writes for SmallDrawing() with every option on, by output suffix (".dxf", ".csv",
// ".sfc", "_drawing.dxf", ".html"): what a batch finds where it writes when it converted it before.
const std::string& EarlierOutput(std::string_view suffix);
// The suffix of an output's name: "Bone_drawing.dxf" is a drawing DXF, "Bone.dxf" a layer template.
std::string_view OutputSuffixOf(std::string_view name);
// The earlier output of its kind written where the output `path` goes.
void WriteEarlierOutput(const std::string& path);

// Records every message in UTF-8; answers OK/Cancel questions with `answer`.
class RecordingMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText& text) override;
  bool AskOkCancel(const SjisText& text) override;
  void ShowOkAbout(const MessageSubject& subject, const SjisText& text) override;
  std::vector<std::string> shown;  // UTF-8
  // For each message, what it is about (UTF-8): the drawing and the secondary text, empty for a
  // message about no drawing.
  struct Subject {
    std::string drawing;
    std::string detail;
    bool operator==(const Subject&) const = default;
  };
  std::vector<Subject> subjects;
  bool answer = true;
};

// A conversion of `drawing` (written into a temporary folder) with the work folder beside it.
struct ConversionFixture {
  explicit ConversionFixture(const std::string& drawing_bytes = "", int16_t repair_flags = 0,
                             int16_t colour_number_mode = 0);
  TempFolder folder;
  RecordingMessageBox messages;
  ConversionOptions options;
};

// The failure of converting the fixture's drawing, as FailureOf gives it; watched by `observer` when
// one is given.
std::string FailureOf(ConversionFixture& f, const HookObserver& observer = {});

}  // namespace tavlo::testing
