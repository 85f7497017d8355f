// Stub: to be written.
#include "reader/record_reader.h"

namespace tavlo {
void OpenDrawing(Conversion&) {}
void CloseDrawing(Conversion&) {}
bool DrawingAtEnd(Conversion&) { return true; }
LineKind ReadRecord(Conversion&) { return LineKind::kOther; }
void SplitRecord(Conversion&) {}
void Tokenise(Conversion&) {}
void TokeniseText(Conversion& conv, SjisText text) { conv.record.RecordText = std::move(text); Tokenise(conv); }
bool IsRecordEndLine(SjisView) { return false; }
}  // namespace tavlo
