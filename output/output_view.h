// What the outputs print about one drawing: a read-only input built from the finished conversion, so
// that a writer depends on what it prints and not on how the conversion keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reader/conversion.h"
#include "textio/sjis_text.h"

namespace tavlo {

struct OutputView {
  struct Layer {
    SjisText name;       // as the drawing writes it, for the report
    SjisText dxf_name;   // as every DXF table written from the drawing names it
    int16_t colour = 1;  // the dominant codes
    int16_t linetype = 1;
    int16_t width = 1;
  };
  struct Font {
    SjisText name;
    std::array<int64_t, 2> usage{};  // the texts that use it: [0] horizontal, [1] vertical
  };

  SjisText drawing_name;        // BaseName as text
  std::vector<Layer> layers{};  // layer codes 1, 2, ... in order
  std::vector<Font> fonts{};    // text font codes 1, 2, ... in order
  // The names and code maps the codes translate with, the drawing's own entries included.
  const ReferenceTables& tables;
  std::vector<SjisText> user_colour_texts{};  // from slot 1, for colour codes 17, 18, ...
  double sheet_width = 0;
  double sheet_height = 0;
  int16_t colour_number_mode = 0;
  FileEncoding report_encoding = FileEncoding::kShiftJis;  // the report's character set
};

// Once the dominant codes are chosen; the view reads the conversion's reference tables, so it lives
// no longer than the conversion.
OutputView OutputViewOf(const Conversion& conv);

}  // namespace tavlo
