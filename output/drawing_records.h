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
  // The drawing of `conv`, read with the line ends its conversion read it with, in a reading of its
  // own: the conversion's state stays as it is, and the apostrophe messages its cycles showed are not
  // shown again. Embedded apostrophes stay as the drawing writes them (the full-width repair is the
  // repaired copy's): the texts show what they mean.
  explicit DrawingRecords(const Conversion& conv);
  ~DrawingRecords();
  DrawingRecords(const DrawingRecords&) = delete;
  DrawingRecords& operator=(const DrawingRecords&) = delete;

  // The next record of the drawing; false after the last.
  bool Next();
  // Tokenises a text kept from an earlier record, which then stands as the current record.
  void Reread(std::string_view text_bytes);
  // A record whose text does not begin two characters after its "=" (no blank, or more than one,
  // around it) is tokenised again from its first character after the "=" and the blanks behind it;
  // false, and the record as it was, when there is nothing to take again.
  bool Respell();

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
};

}  // namespace tavlo
