// The records of a drawing as the DXF of the drawing reads them: once more from the first record, one
// record at a time, through one read-only view. This is the one place that knows the record reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/conversion.h"

namespace tavlo {

class DrawingRecords {
 public:
  // The drawing of `conv`, read as its conversion read it (line ends, the full-width repair of
  // embedded apostrophes), in a reading of its own: the conversion's state stays as it is, and the
  // apostrophe messages its cycles showed are not shown again.
  explicit DrawingRecords(const Conversion& conv);
  ~DrawingRecords();
  DrawingRecords(const DrawingRecords&) = delete;
  DrawingRecords& operator=(const DrawingRecords&) = delete;

  // The next record of the drawing; false after the last.
  bool Next();
  // Tokenises a text kept from an earlier record, which then stands as the current record.
  void Reread(std::string_view text_bytes);

  // The current record.
  SjisView FeatureName() const;
  // Number and string arguments from 1; an argument the record does not have reads 0 or empty.
  double Number(int k) const {
    const Record& rec = reading_->record();
    return k >= 1 && k <= rec.NumberCount() ? rec.Number(static_cast<size_t>(k)) : 0.0;
  }
  const SjisText& String(int k) const;
  int NumberCount() const;
  int StringCount() const;
  // The record text, from the feature name to the closing bracket.
  const SjisText& Text();
  // The same as Shift-JIS bytes, valid until the record changes.
  std::string_view TextBytes();
  // An arc or elliptic arc record as the element geometry takes it: centre, radii, rotation, and the
  // start and end angles after its direction flag.
  const Element& ArcElement();

 private:
  class QuietMessageBox;
  std::unique_ptr<QuietMessageBox> quiet_;
  std::unique_ptr<Conversion> reading_;
  std::unique_ptr<EmbeddedApostropheCheck> apostrophes_;
};

}  // namespace tavlo
