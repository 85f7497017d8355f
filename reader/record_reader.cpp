// Reading a drawing as records: lines joined into records, records split into id and text, texts
// tokenised into feature name, number arguments and string arguments.
#include "reader/record_reader.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "reader/messages.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {
namespace {

constexpr SjisChar kApostrophe = u'\'';
constexpr SjisChar kBackslash = u'\\';
constexpr SjisView kQuotedApostrophe = u"\\'";
constexpr SjisView kFeatureWord = u"_feature";

// Reads one line of the drawing into `line`; the header is plain lines in every pass.
void ReadPlainLine(Conversion& conv, SjisText& line) { conv.record.drawing->ReadLineInto(line); }

// "#", "DATA" and the record end lines are ASCII, and an ASCII byte is never the second byte of a
// character, so these tests can be made on the bytes.
bool IsRecordEndBytes(std::string_view line) {
  return line == "SXF*/" || line == "SXF3*/" || line == "SXF3.1*/";
}

// Reads the lines after the first line of a record, already in record.line_bytes, up to its end line.
void FinishRecordBytes(Conversion& conv);

void SkipHeader(Conversion& conv) {
  std::string& line = conv.record.line_bytes;
  while (!conv.record.drawing->AtEnd()) {
    line.clear();
    conv.record.drawing->ReadLineBytes(line);
    if (line.compare(0, 4, "DATA") == 0) return;
  }
  Fail(messages::kNoDataSection);
}

template <typename T>
T& Slot(std::vector<T>& slots, size_t k) {
  if (slots.size() <= k) slots.resize(k + 1 + slots.size() / 2);
  return slots[k];
}

void StoreNumber(RecordState& rec, SjisView text) {
  rec.NumberCount += 1;
  Slot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = ValNumber(text);
}

// A \' next to a "," closes one string argument or opens the next one; it is not an apostrophe
// inside a string.
bool IsDelimiterNextToComma(SjisView text, size_t backslash) {
  if (backslash > 0 && text[backslash - 1] == u',') return true;
  return backslash + 2 < text.size() && text[backslash + 2] == u',';
}

void TokenisePolyline(RecordState& rec) {
  SjisView text = rec.RecordText;
  size_t j = 0;
  for (int i = 0; i < 5; ++i) {
    size_t p = text.find(kApostrophe, j + 1);
    size_t q = p == SjisView::npos ? p : text.find(kApostrophe, p + 1);
    if (q == SjisView::npos) Fail(messages::kPolylineIncomplete);
    StoreNumber(rec, text.substr(p + 1, q - p - 1));
    j = q;
  }
  int32_t n = ToInt32(rec.NumberArgs[5]);
  if (n <= 0) return;
  // The lists follow as ,'(x1,...,xn)','(y1,...,yn)': values start behind those delimiters.
  size_t start = j + 4;
  for (int list = 0; list < 2; ++list) {
    for (int32_t i = 1; i <= n; ++i) {
      SjisChar end_char = i == n ? u')' : u',';
      size_t end = start <= text.size() ? text.find(end_char, start) : SjisView::npos;
      if (end == SjisView::npos) Fail(messages::kPolylineIncomplete);
      StoreNumber(rec, text.substr(start, end - start));
      start = end + 1;
    }
    start += 4;  // from behind ")" over "','(" to the first Y value
  }
}

void TokeniseArguments(Conversion& conv) {
  RecordState& rec = conv.record;
  SjisText& text = rec.RecordText;
  size_t j = 0;
  for (;;) {
    size_t p = text.find(kApostrophe, j + 1);
    if (p == SjisText::npos) return;
    size_t q = text.find(kApostrophe, p + 1);
    if (q == SjisText::npos) Fail(messages::kCannotProcess);
    if (text[p - 1] != kBackslash) {
      StoreNumber(rec, SjisView(text).substr(p + 1, q - p - 1));
      j = q;
      continue;
    }
    // A string runs to the last \' of the record; every \' before that one is inside it.
    size_t e = text.find(kQuotedApostrophe, p + 1);
    if (e == SjisText::npos) {
      // Opened with \' but closed with a plain apostrophe: the string ends there.
      rec.StringCount += 1;
      Slot(rec.StringArgs, static_cast<size_t>(rec.StringCount)) = text.substr(p + 1, q - p - 1);
      j = q;
      continue;
    }
    for (size_t next = text.find(kQuotedApostrophe, e + 2); next != SjisText::npos;
         next = text.find(kQuotedApostrophe, e + 2)) {
      if (!IsDelimiterNextToComma(text, e)) CheckEmbeddedApostrophe(conv, text, e);
      e = next;
    }
    rec.StringCount += 1;
    Slot(rec.StringArgs, static_cast<size_t>(rec.StringCount)) = text.substr(p + 1, e - p - 1);
    j = e + 1;
  }
}

}  // namespace

bool IsRecordEndLine(SjisView line) { return line == u"SXF*/" || line == u"SXF3*/" || line == u"SXF3.1*/"; }

void OpenDrawing(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.drawing = std::make_unique<TextReader>(conv.DrawingPath(), rec.line_ends);
  rec.RecordNo = 0;
  SkipHeader(conv);
  if (rec.ResumePoint == 0) return;
  for (;;) {
    if (DrawingAtEnd(conv)) Fail(messages::kCannotContinue);
    // The records before the resume point are only counted: their lines are looked at where they
    // stand in the read buffer, neither copied nor decoded.
    std::string_view line;
    rec.drawing->NextLineBytes(line);
    if (line.empty() || line[0] != '#') continue;
    rec.RecordNo += 10;
    if (rec.RecordNo >= rec.ResumePoint) {
      rec.line_bytes.assign(line);
      FinishRecordBytes(conv);
      DecodeRecordLine(conv);
      SplitRecord(conv);
      return;
    }
    for (;;) {
      if (rec.drawing->AtEnd()) Fail(messages::kRecordNotClosed);
      rec.drawing->NextLineBytes(line);
      if (IsRecordEndBytes(line)) break;
    }
  }
}

void CloseDrawing(Conversion& conv) { conv.record.drawing.reset(); }

bool DrawingAtEnd(Conversion& conv) { return !conv.record.drawing || conv.record.drawing->AtEnd(); }

// The text of a very long record is not kept while the next one is read.
void ReleaseLongText(RecordState& rec) {
  if (rec.RecordText.capacity() > (size_t{4} << 20)) SjisText().swap(rec.RecordText);
}

LineKind ReadRecord(Conversion& conv) {
  RecordState& rec = conv.record;
  ReleaseLongText(rec);
  ReadPlainLine(conv, rec.line);
  if (rec.line.empty() || rec.line[0] != u'#') return LineKind::kOther;
  for (;;) {
    if (rec.drawing->AtEnd()) Fail(messages::kRecordNotClosed);
    ReadPlainLine(conv, rec.part);
    if (IsRecordEndLine(rec.part)) {
      rec.end_line = rec.part;
      return LineKind::kRecord;
    }
    rec.line += rec.part;
  }
}

LineKind ReadRecordBytes(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.line_bytes.clear();
  rec.drawing->ReadLineBytes(rec.line_bytes);
  if (rec.line_bytes.empty() || rec.line_bytes[0] != '#') {
    rec.line_breaks.assign(1, rec.line_bytes.size());
    return LineKind::kOther;
  }
  FinishRecordBytes(conv);
  return LineKind::kRecord;
}

namespace {

void FinishRecordBytes(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.line_breaks.assign(1, rec.line_bytes.size());
  for (;;) {
    if (rec.drawing->AtEnd()) Fail(messages::kRecordNotClosed);
    size_t start = rec.line_bytes.size();
    rec.drawing->ReadLineBytes(rec.line_bytes);
    std::string_view part = std::string_view(rec.line_bytes).substr(start);
    if (IsRecordEndBytes(part)) {
      rec.end_line = Ascii(part);
      rec.line_bytes.resize(start);
      return;
    }
    rec.line_breaks.push_back(rec.line_bytes.size());
  }
}

}  // namespace

void DecodeRecordLine(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.line.clear();
  size_t start = 0;
  for (size_t end : rec.line_breaks) {
    AppendDecoded(rec.line, std::string_view(rec.line_bytes).substr(start, end - start));
    start = end;
  }
}

void SplitRecord(Conversion& conv) {
  RecordState& rec = conv.record;
  size_t p = rec.line.find(u'=');
  if (p == SjisText::npos) Fail(messages::kRecordWithoutEquals);
  // The layout is id, blank, "=", blank, text.
  rec.RecordId.assign(rec.line, 0, p > 0 ? p - 1 : 0);
  // The text is cut out of the line in place, so a record of many megabytes is held once, not twice;
  // the line itself is not looked at again once it is split.
  rec.line.erase(0, std::min(p + 2, rec.line.size()));
  std::swap(rec.line, rec.RecordText);
  if (rec.line.capacity() > (size_t{4} << 20)) SjisText().swap(rec.line);
}

void Tokenise(Conversion& conv) {
  RecordState& rec = conv.record;
  size_t feature_end = rec.RecordText.find(kFeatureWord);
  if (feature_end == SjisText::npos) Fail(messages::kRecordWithoutFeature);
  rec.FeatureName.assign(rec.RecordText, 0, feature_end);
  rec.StringCount = 0;
  rec.NumberCount = 0;
  if (rec.FeatureName == u"polyline") {
    TokenisePolyline(rec);
  } else {
    TokeniseArguments(conv);
  }
}

void TokeniseText(Conversion& conv, SjisText text) {
  conv.record.RecordText = std::move(text);
  Tokenise(conv);
}

}  // namespace tavlo
