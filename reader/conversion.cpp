// The per-drawing state and the paths it derives from the options.
#include "reader/conversion.h"

#include <iterator>
#include <utility>

namespace tavlo {

const SjisText& RecordState::String(size_t k) const {
  static const SjisText kEmpty;
  return k < StringArgs.size() ? StringArgs[k] : kEmpty;
}

void Element::ReservePoints(size_t count) {
  if (PointX.size() <= count) {
    PointX.resize(count + 1);
    PointY.resize(count + 1);
  }
}

Conversion::Conversion(ConversionOptions opts, MessageBox& box)
    : options(std::move(opts)),
      message_box(box),
      outputs(OutputPath(""),
              std::vector<std::string_view>(std::begin(kOutputSuffixes), std::end(kOutputSuffixes))) {}

std::string Conversion::WorkPath(std::string_view name) const {
  return options.MemoFolder + std::string(name);
}

std::string Conversion::OutputPath(std::string_view extension) const {
  return options.SourceFolder + "B" + options.BaseName + std::string(extension);
}

std::string Conversion::DrawingPath() const {
  if (!options.drawing_path.empty()) return options.drawing_path;
  return options.SourceFolder + options.BaseName + ".sfc";
}

SjisText Conversion::BaseNameText() const { return FromUtf8(options.BaseName); }

}  // namespace tavlo
