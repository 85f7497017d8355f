// What the report and the layer template share: names made safe for one line, and table lookups
// that read an unfilled or out-of-range slot as empty.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/sjis_text.h"
#include "textio/slots.h"

namespace tavlo::output {

// A lone LF may sit inside a name from the drawing (only CR ends a line there), and a file name may
// hold either; written as it is it would split a DXF value line or a report row, so each goes out as
// a blank.
inline SjisText OneLine(SjisView name) {
  SjisText line(name);
  for (SjisChar& c : line) {
    if (c == u'\n' || c == u'\r') c = u' ';
  }
  return line;
}

// A broken drawing may leave a count or a code beyond what the tables hold, and the outputs must still
// be written: a slot outside a table reads as empty.
using tavlo::Slot;

// How a font is used, from its counts of horizontal and vertical texts.
inline std::string_view FontUseWord(const std::array<int64_t, 2>& usage) {
  return usage[0] > 0 ? (usage[1] > 0 ? "横書＋縦書" : "横書のみ") : (usage[1] > 0 ? "縦書のみ" : "利用なし");
}

}  // namespace tavlo::output
