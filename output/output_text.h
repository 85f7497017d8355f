// What the report and the layer template share: names made safe for one line, and table lookups
// that read an unfilled or out-of-range slot as empty.
#pragma once

#include <cstddef>

#include "textio/sjis_text.h"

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

// Slot `index` of a table, or the empty value when the table has no such slot: a broken drawing may
// leave a count or a code beyond what the tables hold, and the outputs must still be written.
template <typename Table>
const typename Table::value_type& Slot(const Table& table, int index) {
  static const typename Table::value_type kEmpty{};
  if (index < 0 || static_cast<size_t>(index) >= table.size()) return kEmpty;
  return table[static_cast<size_t>(index)];
}

}  // namespace tavlo::output
