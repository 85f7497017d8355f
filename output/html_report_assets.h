// What every page holds the same: its style sheet and its script.
#pragma once

#include <string_view>

namespace tavlo::output {

extern const std::string_view kPageStyle;
extern const std::string_view kPageScript;

}  // namespace tavlo::output
