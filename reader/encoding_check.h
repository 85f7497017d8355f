// The check that a drawing is Shift-JIS: a drawing written in another character set (a UTF-8 SFC)
// converts as before, its strings garbled, so the user is told once which record first holds strings
// that are not Shift-JIS.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

// Pass 1, each record: the first record whose bytes are not valid Shift-JIS gets one warning naming
// it (and saying that the drawing looks like UTF-8 when the whole file is valid UTF-8); the records
// after it are not looked at.
void CheckRecordEncoding(Conversion& conv);

}  // namespace tavlo
