// The batch run: options into flags, the overwrite question, every drawing converted in list order,
// the work files deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "reader/conversion.h"

namespace tavlo {

struct BatchEntry {
  std::string folder;     // SourceFolder of the drawing, ending in "/"
  std::string file_name;  // the name as listed, e.g. "plan.rev2.sfc"
};

struct BatchRequest {
  std::vector<BatchEntry> drawings;                // the selected drawings in list order
  std::string MemoFolder;                          // ending in "/"
  bool DevMode = false;                            // leaves the work files
  bool colour_numbers = false;                     // Option1
  bool repair_options[3] = {false, false, false};  // Check1(0..2)
};

enum class BatchOutcome {
  kConverted,  // every drawing converted
  kFailed,     // a conversion failed or a drawing could not be read
  kDeclined,   // the overwrite question was not answered with OK
};

struct BatchHooks {
  // Before each drawing: its position (from 0) and the number of drawings.
  std::function<void(size_t index, size_t count, const BatchEntry& entry)> progress;
  // Replaces ConvertDrawing (tests).
  std::function<void(const ConversionOptions& options, MessageBox& message_box)> convert;
};

// The BaseName of a list entry: its name up to, not including, the first ".".
std::string BaseNameOf(const std::string& file_name);
// ".dxf", ".csv" and, when RepairFlags > 0, ".sfc".
std::vector<std::string> ExtensionList(int16_t repair_flags);
int16_t RepairFlagsOf(const BatchRequest& request);

BatchOutcome RunBatch(const BatchRequest& request, MessageBox& message_box, const BatchHooks& hooks = {});

}  // namespace tavlo
