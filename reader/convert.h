// ConvertDrawing: one drawing through its passes and usage cycles to the report and the template.
#pragma once

#include "platform/message_box.h"
#include "reader/conversion.h"

namespace tavlo {

// Converts options.drawing_path (or SourceFolder + BaseName + ".sfc"). Throws ConversionFailure when
// the drawing cannot be converted; the message, if any, has not been shown yet.
void ConvertDrawing(const ConversionOptions& options, MessageBox& message_box,
                    const HookObserver& observer = {});

}  // namespace tavlo
