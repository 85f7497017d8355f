// ConvertDrawing: one drawing through its passes and usage cycles to the report and the template.
#pragma once

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "reader/conversion.h"

namespace tavlo {

// What a conversion that ended well wrote: every output asked for, or all but the ones left out.
struct ConversionResult {
  // The suffixes (kOutputSuffixes) of the outputs asked for besides the template and the report that
  // could not be made; a message has said why for each, and their earlier files stay as they were.
  std::vector<std::string> left_out;
  bool complete() const { return left_out.empty(); }
};

// Converts options.drawing_path (or SourceFolder + BaseName + ".sfc"). Throws ConversionFailure when
// the drawing cannot be converted; the message, if any, has not been shown yet.
ConversionResult ConvertDrawing(const ConversionOptions& options, MessageBox& message_box,
                                const HookObserver& observer = {});

}  // namespace tavlo
