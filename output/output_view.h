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
  // A layer's row of each weight table, by attribute code from 0: the weights the dominant codes were
  // chosen by. Code 0 takes weight but is never chosen.
  struct Weights {
    std::vector<double> colour;
    std::vector<double> linetype;
    std::vector<double> width;
  };
  // The same cells' counts of the records weighed (kept with the HTML report only).
  struct Counts {
    std::vector<UsageState::WeighedCount> colour;
    std::vector<UsageState::WeighedCount> linetype;
    std::vector<UsageState::WeighedCount> width;
  };
  struct Layer {
    SjisText name;       // as the drawing writes it, for the report
    SjisText dxf_name;   // as every DXF table written from the drawing names it
    int16_t colour = 1;  // the dominant codes
    int16_t linetype = 1;
    int16_t width = 1;
    bool hidden = false;  // its layer record hides it
    Weights weights{};
    Counts counts{};  // with the HTML report only
  };
  struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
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
  // By colour code from 0: the colour itself (code 0 and codes without a colour are grey).
  std::vector<Rgb> colour_rgb{};
  // By linetype code from 0: dash and gap lengths in millimetres, one after the other, a dash first;
  // empty for a continuous line (and for codes without a pattern).
  std::vector<std::vector<double>> linetype_patterns{};
  Weights layer_zero_weights{};  // row 0: elements whose layer code is 0
  Counts layer_zero_counts{};
  int16_t cycles = 1;  // the usage cycles that weighed the drawing: its partial drawings and the sheet
  double sheet_width = 0;
  double sheet_height = 0;
  int16_t colour_number_mode = 0;
  FileEncoding report_encoding = FileEncoding::kShiftJis;  // the report's character set
};

// Once the dominant codes are chosen; the view reads the conversion's reference tables, so it lives
// no longer than the conversion.
OutputView OutputViewOf(const Conversion& conv);

}  // namespace tavlo
