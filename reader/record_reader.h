// Reading a drawing as records: opening it at the resume point, joining record lines, splitting a
// record into id and text, and tokenising the text into its feature name and arguments.
#pragma once

#include "reader/conversion.h"

namespace tavlo {

enum class LineKind { kRecord, kOther };

// Opens the drawing from its first line, RecordNo = 0, and skips to the record at ResumePoint.
void OpenDrawing(Conversion& conv);
void CloseDrawing(Conversion& conv);
bool DrawingAtEnd(Conversion& conv);

// Reads one line into record.line, or one whole record when the line starts with "#" (the lines up
// to the record end line joined with nothing between them; the end line goes to record.end_line).
LineKind ReadRecord(Conversion& conv);

// The same, but the record is kept as bytes in record.line_bytes; DecodeRecordLine then gives
// record.line when the record is needed after all.
LineKind ReadRecordBytes(Conversion& conv);
void DecodeRecordLine(Conversion& conv);

// Reads on to the next record and reads it whole into record.line_bytes, passing over other lines;
// false when the drawing ends first.
bool SkipToRecordBytes(Conversion& conv);
// The same for a pass that must meet a record: the drawing ending first is
// "データー解析失敗　続行不能".
void ReadNextRecordBytes(Conversion& conv);

// Gives back the memory of a very long record before the next one is read.
void ReleaseLongText(RecordState& rec);

// RecordId and RecordText from record.line.
void SplitRecord(Conversion& conv);
// The same for the record just read into record.line_bytes, which need not be decoded first; the
// next Tokenise then reads the bytes of an ASCII record where they stand. With kOnDemand, RecordId and
// RecordText of an ASCII record wait for RecordState::DecodePendingText.
enum class RecordTextUse { kNow, kOnDemand };
void SplitRecordAsRead(Conversion& conv, RecordTextUse use = RecordTextUse::kNow);

// FeatureName, StringArgs, NumberArgs and their counts from RecordText. With kFirstFour, the numbers
// of an ASCII record after the fourth (the fifth of a polyline) may be left unread, for a handler that
// reads no more; ReadUnreadNumbers then fills their slots before anything else reads them.
enum class NumberUse { kAll, kFirstFour };
void Tokenise(Conversion& conv, NumberUse use = NumberUse::kAll);
void ReadUnreadNumbers(Conversion& conv);

// ValNumber of an argument text of the current record, for a handler that reads one itself; a number
// beyond the range of a double fails the drawing, naming the record.
double ArgumentNumber(RecordState& rec, SjisView text);

// Places a text that does not come from the drawing in RecordText and tokenises it.
void TokeniseText(Conversion& conv, SjisText text);
// The same for the bytes of such a text (a line of a work file): RecordText is then decoded from them
// only when something asks for it (RecordState::DecodePendingText).
void TokeniseTextBytes(Conversion& conv, std::string_view bytes);
// The same without a copy: the bytes become the placed text, and `bytes` is left with what the placed
// text held before (a buffer to read the next line into).
void TokeniseOwnedTextBytes(Conversion& conv, std::string& bytes);

// True when the record line is a record end line: "SXF*/", "SXF3*/" or "SXF3.1*/".
bool IsRecordEndLine(SjisView line);

}  // namespace tavlo
