// The repaired copy of a drawing, written during pass 1, and the embedded-apostrophe check.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

// At the start of pass 1: the prefix table, and the copy when RepairFlags > 0.
void OpenRepairedDrawing(Conversion& conv);
// A header line or other line of pass 1, copied unchanged.
void CopyLine(Conversion& conv, SjisView line);
// Each record of pass 1, last: writes it on one line followed by its end line. A layer record, its name
// stored by then, loses its layer-number prefixes first when that repair is asked for.
void WriteRepairedRecord(Conversion& conv);
// Finishes the copy (at the end of the first cycle, or of the conversion); it is put in place with
// the other outputs.
void CloseRepairedDrawing(Conversion& conv);

// The check the record reader hands each embedded "\'" of a string argument to: the pair becomes "￥’"
// when that repair is asked for, and from the first usage cycle on the message names the drawing and
// the record.
class EmbeddedApostropheRepair final : public EmbeddedApostropheCheck {
 public:
  explicit EmbeddedApostropheRepair(const Conversion& conv) : conv_(conv) {}
  void Check(SjisChar& backslash, SjisChar& apostrophe) override;

 private:
  const Conversion& conv_;
};

// At the start of each usage cycle: embedded apostrophes are reported from now on.
void ReportApostrophesFromNowOn(Conversion& conv);

}  // namespace tavlo
