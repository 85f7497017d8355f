// Reading a drawing as records: lines joined into records, records split into id and text, texts
// tokenised into feature name, number arguments and string arguments.
#include "reader/record_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "reader/messages.h"
#include "repair/repaired_drawing.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// A text buffer larger than this gives its memory back once its text is done with.
constexpr size_t kLongText = size_t{4} << 20;

// "#", "DATA" and the record end lines are ASCII, and an ASCII byte is never the second byte of a
// character, so these tests can be made on the bytes.
bool IsRecordEndBytes(std::string_view line) {
  return line == "SXF*/" || line == "SXF3*/" || line == "SXF3.1*/";
}

// Reads the lines after the first line of a record, already in record.line_bytes, up to its end line.
void FinishRecordBytes(Conversion& conv);
// Tokenises record.placed_bytes, a text that does not come from the drawing.
void TokenisePlacedBytes(Conversion& conv);

void SkipHeader(Conversion& conv) {
  std::string& line = conv.record.line_bytes;
  while (!conv.record.drawing->AtEnd()) {
    line.clear();
    conv.record.drawing->ReadLineBytes(line);
    if (line.compare(0, 4, "DATA") == 0) return;
  }
  Fail(messages::kNoDataSection);
}

bool HasBackslashAfterHighByte(std::string_view bytes) {
  for (size_t i = bytes.find('\\'); i != std::string_view::npos; i = bytes.find('\\', i + 1)) {
    if (i > 0 && static_cast<unsigned char>(bytes[i - 1]) >= 0x80) return true;
  }
  return false;
}

// A plain decimal that runs up to `stop`, read in the same pass that finds its end; nullptr when the
// text before `stop` is anything else.
const char* ScanPlainDecimal(const char* p, const char* end, char stop, double& value) {
  const char* stopped = ReadPlainNumber(p, end, value);
  return stopped != nullptr && stopped != end && *stopped == stop ? stopped : nullptr;
}

template <typename T>
T& Slot(std::vector<T>& slots, size_t k) {
  if (slots.size() <= k) slots.resize(k + 1 + slots.size() / 2);
  return slots[k];
}

// The tokeniser reads either the record's ASCII bytes where they stand or its decoded characters;
// in ASCII text both hold the same characters at the same positions, so both give the same tokens.
template <typename Char>
constexpr Char kApostropheOf = static_cast<Char>('\'');

template <typename Char>
size_t FindQuotedApostrophe(std::basic_string_view<Char> text, size_t from) {
  constexpr Char kPair[] = {static_cast<Char>('\\'), static_cast<Char>('\'')};
  return text.find(std::basic_string_view<Char>(kPair, 2), from);
}

// A number beyond the range of a double would reach the outputs as "Inf"; the drawing fails instead,
// naming the record the number stands in.
[[noreturn]] void FailOutOfRange(SjisView record_id) {
  SjisText message = FromUtf8(messages::kNumberOutOfRange);
  message += record_id;
  throw ConversionFailure(std::move(message));
}

// ValNumber of an argument of the current record. A plain decimal, which the scans read without it,
// is always finite, so only this reading needs the check.
template <typename Char>
double ArgumentValue(RecordState& rec, std::basic_string_view<Char> text) {
  const double value = ValNumber(text);
  if (!std::isfinite(value)) [[unlikely]] {
    rec.DecodePendingText();
    FailOutOfRange(rec.RecordId);
  }
  return value;
}

template <typename Char>
void StoreNumber(RecordState& rec, std::basic_string_view<Char> text) {
  rec.NumberCount += 1;
  Slot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = ArgumentValue(rec, text);
}

// Stores the number that starts at `start` and ends at the next `stop` character, and returns the
// position of that character (npos when there is none). A plain decimal in bytes is read in the same
// pass that finds its end.
template <typename Char>
size_t StoreNumberUpTo(RecordState& rec, std::basic_string_view<Char> text, size_t start, Char stop) {
  if constexpr (std::is_same_v<Char, char>) {
    if (rec.read_up_to > 0 && rec.NumberCount >= rec.read_up_to) {
      size_t end = text.find(stop, start);
      if (end == std::string_view::npos) return end;
      rec.NumberCount += 1;
      rec.next_unread.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
      return end;
    }
    double value = 0;
    const char* end = ScanPlainDecimal(text.data() + start, text.data() + text.size(), stop, value);
    if (end != nullptr) {
      rec.NumberCount += 1;
      Slot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = value;
      return static_cast<size_t>(end - text.data());
    }
  }
  size_t end = text.find(stop, start);
  if (end != std::basic_string_view<Char>::npos) StoreNumber(rec, text.substr(start, end - start));
  return end;
}

template <typename Char>
void StoreString(RecordState& rec, std::basic_string_view<Char> text) {
  rec.StringCount += 1;
  SjisText& slot = Slot(rec.StringArgs, static_cast<size_t>(rec.StringCount));
  if constexpr (std::is_same_v<Char, char>) {
    slot.clear();
    AppendDecoded(slot, text);
  } else {
    slot.assign(text);
  }
}

// A \' next to a "," closes one string argument or opens the next one; it is not an apostrophe
// inside a string.
template <typename Char>
bool IsDelimiterNextToComma(std::basic_string_view<Char> text, size_t backslash) {
  if (backslash > 0 && text[backslash - 1] == ',') return true;
  return backslash + 2 < text.size() && text[backslash + 2] == ',';
}

template <typename Char>
void TokenisePolyline(RecordState& rec, std::basic_string_view<Char> text) {
  constexpr Char kApostrophe = kApostropheOf<Char>;
  using View = std::basic_string_view<Char>;
  size_t j = 0;
  for (int i = 0; i < 5; ++i) {
    size_t p = text.find(kApostrophe, j + 1);
    size_t q = p == View::npos ? p : StoreNumberUpTo(rec, text, p + 1, kApostrophe);
    if (q == View::npos) Fail(messages::kPolylineIncomplete);
    j = q;
  }
  const int64_t n = rec.PolylinePointCount();
  if (n == 0) return;
  // Every value ends at a delimiter of its own, so the rest of the text bounds the slots the lists
  // can fill: they are made at once rather than grown value by value, which would hold the old slots
  // and the new at the same time.
  const size_t values = 2 * std::min(static_cast<size_t>(n), text.size());
  const size_t most = 5 + std::min(values, text.size() - j);
  if (rec.NumberArgs.size() <= most) rec.NumberArgs.resize(most + 1);
  // The lists follow as ,'(x1,...,xn)','(y1,...,yn)': values start behind those delimiters.
  size_t start = j + 4;
  for (int list = 0; list < 2; ++list) {
    for (int64_t i = 1; i <= n; ++i) {
      Char end_char = static_cast<Char>(i == n ? ')' : ',');
      size_t end = start <= text.size() ? StoreNumberUpTo(rec, text, start, end_char) : View::npos;
      if (end == View::npos) Fail(messages::kPolylineIncomplete);
      start = end + 1;
    }
    start += 4;  // from behind ")" over "','(" to the first Y value
  }
}

// The arguments of a text other than a polyline. `mutable_text` is the record text itself when the
// repair check may change an embedded apostrophe in place; without it (the bytes are read) the
// tokeniser gives up at the first embedded apostrophe and returns false, and the caller starts again
// on the characters.
template <typename Char>
bool TokeniseArguments(Conversion& conv, std::basic_string_view<Char> text, SjisText* mutable_text) {
  constexpr Char kApostrophe = kApostropheOf<Char>;
  using View = std::basic_string_view<Char>;
  RecordState& rec = conv.record;
  size_t p = text.find(kApostrophe, 1);
  while (p != View::npos) {
    if (text[p - 1] != '\\') {
      size_t q = StoreNumberUpTo(rec, text, p + 1, kApostrophe);
      if (q == View::npos) Fail(messages::kCannotProcess);
      // Arguments usually follow one another as ...','...: the next one then opens two characters on.
      const bool adjacent = q + 2 < text.size() && text[q + 1] != kApostrophe && text[q + 2] == kApostrophe;
      p = adjacent ? q + 2 : text.find(kApostrophe, q + 1);
      continue;
    }
    size_t q = text.find(kApostrophe, p + 1);
    if (q == View::npos) Fail(messages::kCannotProcess);
    // A string runs to the last \' of the record; every \' before that one is inside it.
    size_t e = FindQuotedApostrophe(text, p + 1);
    if (e == View::npos) {
      // Opened with \' but closed with a plain apostrophe: the string ends there.
      StoreString(rec, text.substr(p + 1, q - p - 1));
      p = text.find(kApostrophe, q + 1);
      continue;
    }
    for (size_t next = FindQuotedApostrophe(text, e + 2); next != View::npos;
         next = FindQuotedApostrophe(text, e + 2)) {
      if (!IsDelimiterNextToComma(text, e)) {
        if (mutable_text == nullptr) return false;
        CheckEmbeddedApostrophe(conv, *mutable_text, e);
      }
      e = next;
    }
    StoreString(rec, text.substr(p + 1, e - p - 1));
    p = text.find(kApostrophe, e + 2);
  }
  return true;
}

// Feature name and arguments; false when the bytes cannot be read without the repair check.
template <typename Char>
bool TokeniseIn(Conversion& conv, std::basic_string_view<Char> text, SjisText* mutable_text) {
  constexpr Char kWord[] = {'_', 'f', 'e', 'a', 't', 'u', 'r', 'e'};
  RecordState& rec = conv.record;
  size_t feature_end = text.find(std::basic_string_view<Char>(kWord, 8));
  if (feature_end == std::basic_string_view<Char>::npos) Fail(messages::kRecordWithoutFeature);
  rec.FeatureName.clear();
  if constexpr (std::is_same_v<Char, char>) {
    // The feature name and the word after it must be ASCII to be found on the bytes.
    if (feature_end + 8 > rec.ascii_text_length) return false;
    AppendDecoded(rec.FeatureName, text.substr(0, feature_end));
  } else {
    rec.FeatureName.assign(text.substr(0, feature_end));
  }
  rec.StringCount = 0;
  rec.NumberCount = 0;
  rec.next_unread.clear();
  if (rec.FeatureName == u"polyline"sv) {
    // The lists are found by counting characters from the fifth argument on.
    if (std::is_same_v<Char, char> && rec.ascii_text_length < text.size()) return false;
    // The point count is read in any case: the lists depend on it.
    if (rec.read_up_to > 0) rec.read_up_to = std::max(rec.read_up_to, 5);
    TokenisePolyline(rec, text);
    return true;
  }
  return TokeniseArguments(conv, text, mutable_text);
}

// The value of unread slot k of a run; its text ends where the character that closed it stands.
double UnreadNumber(const RecordState::UnreadRun& run, int32_t k) {
  const auto [start, length] = run.spans[static_cast<size_t>(k - run.base)];
  const std::string_view text = std::string_view(run.line).substr(run.text_offset);
  double value = 0;
  const char* first = text.data() + start;
  if (ScanPlainDecimal(first, text.data() + text.size(), text[start + length], value) == first + length) {
    return value;
  }
  const double general = ValNumber(text.substr(start, length));
  if (!std::isfinite(general))
    FailOutOfRange(DecodeSjis(std::string_view(run.line).substr(0, run.id_length)));
  return general;
}

void ReadRun(RecordState& rec, const RecordState::UnreadRun& run) {
  for (int32_t k = run.first; k <= run.last; ++k) {
    Slot(rec.NumberArgs, static_cast<size_t>(k)) = UnreadNumber(run, k);
  }
}

// After a tokenising: its slots 1..NumberCount replace whatever was left unread there. After one for
// the first slots only, the runs above them stay unread and the text's own unread numbers become the
// newest run; after any other, the runs are read.
void SettleUnreadNumbers(RecordState& rec) {
  constexpr size_t kMostRuns = 8;
  const int64_t count = rec.NumberCount;
  while (rec.unread_count > 0 && rec.unread_runs[rec.unread_count - 1].last <= count) --rec.unread_count;
  if (rec.unread_count > 0) {
    RecordState::UnreadRun& top = rec.unread_runs[rec.unread_count - 1];
    // Runs lying wholly below the count are gone, so what is left of this one ends inside 32 bits.
    top.first = static_cast<int32_t>(std::max<int64_t>(top.first, count + 1));
  }
  if (rec.read_up_to == 0) {
    // A text read whole leaves every slot holding its value, as the callers of a plain Tokenise expect.
    for (size_t i = 0; i < rec.unread_count; ++i) ReadRun(rec, rec.unread_runs[i]);
    rec.unread_count = 0;
  } else if (!rec.next_unread.empty()) {
    if (rec.unread_count == kMostRuns) {
      // Falling counts could keep a text per slot: the older runs are read now.
      for (size_t i = 0; i < rec.unread_count; ++i) ReadRun(rec, rec.unread_runs[i]);
      rec.unread_count = 0;
    }
    if (rec.unread_runs.size() == rec.unread_count) rec.unread_runs.emplace_back();
    RecordState::UnreadRun& run = rec.unread_runs[rec.unread_count++];
    run.base = run.first = rec.read_up_to + 1;
    run.last = static_cast<int32_t>(count);  // a kept text is at most 64 KB long
    // Only a record of the drawing is tokenised for its first slots: its text is the end of its line,
    // which is kept whole, so that a number that cannot be read names the record by its id.
    run.line.assign(rec.line_bytes);
    run.id_length = rec.id_length;
    run.text_offset = rec.text_offset;
    std::swap(run.spans, rec.next_unread);
  }
  rec.read_up_to = 0;
}

}  // namespace

bool IsRecordEndLine(SjisView line) { return line == u"SXF*/" || line == u"SXF3*/" || line == u"SXF3.1*/"; }

void OpenDrawing(Conversion& conv) {
  RecordState& rec = conv.record;
  rec.drawing = std::make_unique<TextReader>(conv.DrawingPath(), rec.line_ends, TextReader::Source::kDrawing);
  rec.RecordNo = 0;
  SkipHeader(conv);
  if (rec.ResumePoint == 0) return;
  for (;;) {
    // The records before the resume point are only counted: their lines are looked at where they
    // stand in the read buffer, neither copied nor decoded.
    std::string_view line;
    if (!rec.drawing->NextLineStartingWith('#', line)) Fail(messages::kCannotContinue);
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

void ReleaseLongText(RecordState& rec) {
  if (rec.RecordText.capacity() > kLongText) SjisText().swap(rec.RecordText);
  if (rec.line.capacity() > kLongText) SjisText().swap(rec.line);
  if (rec.line_bytes.capacity() > kLongText) std::string().swap(rec.line_bytes);
  if (rec.placed_bytes.capacity() > kLongText) std::string().swap(rec.placed_bytes);
}

LineKind ReadRecord(Conversion& conv) {
  ReleaseLongText(conv.record);
  LineKind kind = ReadRecordBytes(conv);
  DecodeRecordLine(conv);
  return kind;
}

bool SkipToRecordBytes(Conversion& conv) {
  RecordState& rec = conv.record;
  // Other lines are looked at where they stand in the read buffer, neither copied nor decoded.
  std::string_view line;
  if (!rec.drawing || !rec.drawing->NextLineStartingWith('#', line)) return false;
  rec.line_bytes.assign(line);
  rec.drawing->ReleaseLine();
  FinishRecordBytes(conv);
  return true;
}

void ReadNextRecordBytes(Conversion& conv) {
  if (!SkipToRecordBytes(conv)) Fail(messages::kCannotContinue);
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
    std::string_view part;
    rec.drawing->NextLineBytes(part);
    if (IsRecordEndBytes(part)) {
      // Nearly every record ends with the same end line as the one before.
      if (!std::equal(part.begin(), part.end(), rec.end_line.begin(), rec.end_line.end())) {
        rec.end_line = Ascii(part);
      }
      return;
    }
    rec.line_bytes.append(part);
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
  rec.text_from_bytes = false;
  rec.text_pending = rec.id_pending = false;
  size_t p = rec.line.find(u'=');
  if (p == SjisText::npos) Fail(messages::kRecordWithoutEquals);
  // The layout is id, blank, "=", blank, text.
  rec.RecordId.assign(rec.line, 0, p > 0 ? p - 1 : 0);
  // The text is cut out of the line in place, so a record of many megabytes is held once, not twice;
  // the line itself is not looked at again once it is split.
  rec.line.erase(0, std::min(p + 2, rec.line.size()));
  std::swap(rec.line, rec.RecordText);
  if (rec.line.capacity() > kLongText) SjisText().swap(rec.line);
}

void SplitRecordAsRead(Conversion& conv, RecordTextUse use) {
  RecordState& rec = conv.record;
  const std::string_view bytes = rec.line_bytes;
  // Most records are ASCII, and an ASCII byte is one character: they are split on their bytes, and
  // the tokeniser reads the same bytes. So are records of one line whose other characters stand
  // after the feature name (texts, names): none of their characters holds a byte of an apostrophe,
  // comma, bracket or digit, and a backslash byte after a byte above 0x7F, which could be the second
  // byte of a character, sends the record to the characters.
  const size_t first_high = bytes.size() > (size_t{4} << 20) ? 0 : AsciiPrefixLength(bytes);
  size_t p = bytes.find('=');
  const bool by_bytes =
      first_high == bytes.size() || (rec.line_breaks.size() == 1 && p < first_high && p + 2 <= first_high &&
                                     !HasBackslashAfterHighByte(bytes));
  if (!by_bytes) {
    DecodeRecordLine(conv);
    SplitRecord(conv);
    return;
  }
  if (p == std::string_view::npos) Fail(messages::kRecordWithoutEquals);
  rec.id_length = p > 0 ? p - 1 : 0;
  rec.text_offset = std::min(p + 2, bytes.size());
  rec.text_is_placed = false;
  rec.ascii_text_length = first_high - rec.text_offset;
  rec.text_pending = rec.id_pending = true;
  rec.text_from_bytes = true;
  if (use == RecordTextUse::kNow) rec.DecodePendingText();
}

void Tokenise(Conversion& conv, NumberUse use) {
  RecordState& rec = conv.record;
  const bool from_bytes = rec.text_from_bytes;
  rec.text_from_bytes = false;
  if (from_bytes) {
    const std::string_view text = rec.TextBytes();
    // A long text is read whole rather than kept for its unread numbers.
    constexpr size_t kLongestKept = size_t{64} << 10;
    rec.read_up_to = use == NumberUse::kFirstFour && text.size() <= kLongestKept ? 4 : 0;
    if (TokeniseIn(conv, text, nullptr)) {
      SettleUnreadNumbers(rec);
      return;
    }
  }
  // Characters are always read whole.
  rec.read_up_to = 0;
  rec.DecodePendingText();
  TokeniseIn(conv, SjisView(rec.RecordText), &rec.RecordText);
  SettleUnreadNumbers(rec);
}

void ReadUnreadNumbers(Conversion& conv) {
  RecordState& rec = conv.record;
  for (size_t i = 0; i < rec.unread_count; ++i) ReadRun(rec, rec.unread_runs[i]);
  rec.unread_count = 0;
}

double ArgumentNumber(RecordState& rec, SjisView text) { return ArgumentValue(rec, text); }

void TokeniseText(Conversion& conv, SjisText text) {
  conv.record.RecordText = std::move(text);
  conv.record.text_from_bytes = false;
  conv.record.text_pending = false;
  Tokenise(conv);
}

void TokeniseTextBytes(Conversion& conv, std::string_view bytes) {
  conv.record.placed_bytes.assign(bytes);
  TokenisePlacedBytes(conv);
}

void TokeniseOwnedTextBytes(Conversion& conv, std::string& bytes) {
  std::swap(conv.record.placed_bytes, bytes);
  // The placed text before is done with; a long one is not kept beside the new one.
  if (bytes.capacity() > kLongText) std::string().swap(bytes);
  TokenisePlacedBytes(conv);
}

namespace {

void TokenisePlacedBytes(Conversion& conv) {
  RecordState& rec = conv.record;
  const std::string_view bytes = rec.placed_bytes;
  // The bytes are kept: RecordText is decoded from them only when something asks for it.
  rec.text_is_placed = true;
  rec.text_pending = true;
  const size_t first_high = AsciiPrefixLength(bytes);
  rec.ascii_text_length = first_high;
  rec.text_from_bytes = first_high == bytes.size() || !HasBackslashAfterHighByte(bytes);
  Tokenise(conv);
}

}  // namespace

}  // namespace tavlo
