// The pass-1 elements: the sheet's drawn elements worked out while pass 1 reads them, for a drawing
// whose only usage cycle would read the same stretch again: the cycle then takes them as its elements and
// needs neither pass 3 nor pass 4. Taken only where the outcome is the same to the byte; anything else the
// stretch holds (or a drawing with figures) gives the cycle its passes back.
#pragma once

#include <cstdint>
#include <memory>

#include "reader/conversion.h"
#include "textio/spool_file.h"

namespace tavlo {

class Pass1Elements {
 public:
  // Before pass 1; `conv` is the conversion it works for until it is dropped.
  explicit Pass1Elements(Conversion& conv);
  ~Pass1Elements();
  Pass1Elements(const Pass1Elements&) = delete;
  Pass1Elements& operator=(const Pass1Elements&) = delete;

  // Each record of pass 1, before its definition handler (which may change the record's slots), until
  // it gives up: false then, and for good.
  bool TakeRecord();
  // After pass 1: whether the first cycle's pass 3 would read the stretch these elements came from,
  // and pass 4 would find nothing in it to place. Later cycles there are none.
  bool StandForTheCycle() const;
  // In place of pass 3 and 4: each element's box and usage record, as pass 3 would leave them, with
  // the definitions as pass 1 left them. Drops what was kept.
  void RecordForTheCycle();

 private:
  // The stretch pass 3 reads starts after the resume point: what came before it is done with.
  void Restart();
  // Something the stretch holds would come out otherwise: the cycle reads its passes. False, the
  // value that makes pass 1 drop them.
  bool GiveUp();
  void Forget();
  bool WorkOut();

  Conversion& conv_;
  bool taking_ = true;         // until given up
  bool in_stretch_ = false;    // between the resume point and the layer record that ends pass 3
  bool complete_ = false;      // that layer record was met
  int64_t stretch_start_ = 0;  // the resume point the stretch starts after
  bool changed_ = false;       // the element and geometry differ from how the cycle would find them
  Element element_before_;
  GeometryState geometry_before_;
  std::unique_ptr<SpoolFile> elements_;
};

}  // namespace tavlo
