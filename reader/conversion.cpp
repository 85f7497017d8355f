// The per-drawing state and the paths it derives from the options.
#include "reader/conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/folder_contents.h"
#include "platform/temporary_files.h"
#include "reader/messages.h"

namespace tavlo {

// Sets up one drawing's conversion from its options: the byte allowances, the reader on the right
// input, and the paths of work files and outputs. Paths are worked out from options on each call,
// so changing the folders or BaseName later would move them away from what the constructor gave
// the reader and the journal. AddOutput and RemoveLeftoverOutputs share kOutputSuffixes, so what
// one may create the other can sweep.
void Element::ReservePoints(size_t count) {
  // Slot 0 is unused, so count points need count + 1 slots: the initial 6 hold 5 points, and a
  // sixth grows both vectors to 7.
  if (PointX.size() <= count) {
    PointX.resize(count + 1);
    PointY.resize(count + 1);
  }
}

namespace {

// A drawing that cannot be examined counts as 0 bytes, which leaves the budget at its fixed
// allowance.
int64_t DrawingSize(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? static_cast<int64_t>(file.st_size) : 0;
}

}  // namespace

// Members are initialised in the order the class declares them: options must come before
// DrawingPath() is called, and work_budget before its ceiling() is used. With the default
// allowance a 1 MiB drawing gets 256 + 64 = 320 MiB.
Conversion::Conversion(ConversionOptions opts, MessageBox& box)
    : options(std::move(opts)),
      message_box(box),
      work_budget(options.work_bytes_allowance + kWorkBytesPerDrawingByte * DrawingSize(DrawingPath()),
                  FromUtf8(messages::kWorkFilesTooLarge)),
      spool_allowance(options.spool_file_bytes >= 0 ? options.spool_file_bytes : work_budget.ceiling(),
                      SjisText()),
      html_report_allowance(
          options.html_report_work_bytes >= 0 ? options.html_report_work_bytes : work_budget.ceiling(),
          FromUtf8(messages::kOutputWorkFilesTooLarge)),
      drawing_dxf_allowance(
          options.drawing_dxf_work_bytes >= 0 ? options.drawing_dxf_work_bytes : work_budget.ceiling(),
          FromUtf8(messages::kOutputWorkFilesTooLarge)),
      reader(RecordsPath()) {
  reader.set_stop(options.stop);
  // Without the clamp a negative limit would turn into a huge size_t.
  reader.set_longest_record(static_cast<size_t>(std::max<int64_t>(options.longest_record_bytes, 0)));
  outputs.set_journal(OutputPath(kCommitPlanSuffix));
}

std::string Conversion::WorkPath(std::string_view name) const {
  return options.MemoFolder + std::string(name);
}

std::string Conversion::OutputPath(std::string_view extension) const {
  return options.SourceFolder + "B" + options.BaseName + std::string(extension);
}

PrintWriter& Conversion::AddOutput(std::string_view suffix) {
  // An output missing from the list would leave its temporaries of killed runs for ever.
  if (std::find(std::begin(kOutputSuffixes), std::end(kOutputSuffixes), suffix) ==
      std::end(kOutputSuffixes)) {
    throw std::logic_error("an output missing from kOutputSuffixes");
  }
  return outputs.Add(OutputPath(suffix));
}

void Conversion::RemoveLeftoverOutputs() const {
  // Before the sweep, which would take the files the plan names.
  SettleInterruptedCommits(OutputPath(kCommitPlanSuffix));
  std::vector<std::string> names;
  for (std::string_view suffix : kOutputSuffixes)
    names.push_back("B" + options.BaseName + std::string(suffix));
  RemoveDeadTemporaries(options.SourceFolder, names);
}

std::string Conversion::DrawingPath() const {
  if (!options.drawing_path.empty()) return options.drawing_path;
  return options.SourceFolder + options.BaseName + ".sfc";
}

// A drawing whose form is kNone is read as it stands, just like kSfc; other forms are read from
// the work folder.
std::string Conversion::RecordsPath() const {
  return DrawingFormOf(DrawingPath()) == DrawingForm::kSfc ||
                 DrawingFormOf(DrawingPath()) == DrawingForm::kNone
             ? DrawingPath()
             : WorkPath(kRecordsWorkFile);
}

SjisText Conversion::BaseNameText() const { return FromUtf8(options.BaseName); }

}  // namespace tavlo
