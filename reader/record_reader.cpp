// Reading a drawing as records: lines joined into records, records split into id and text, texts
// tokenised into feature name, number arguments and string arguments, and the current record's text
// and numbers decoded and read when they are asked for.
#include "reader/record_reader.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/numbers.h"
#include "textio/slots.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

// Bytes read elsewhere (the read buffer, a spool) in place of the record line's: emptied and appended
// to, which the room of the line before nearly always holds, without the look for bytes of the
// string itself that assign makes.
void CopyLineBytes(std::string& line_bytes, std::string_view bytes) {
  line_bytes.clear();
  line_bytes.append(bytes);
}

// A text buffer larger than this gives its memory back once its text is done with.
constexpr size_t kLongText = size_t{4} << 20;
// A string argument this long, in a text tokenised on its bytes, waits in the bytes until it is asked
// for (RecordState::PendingString).
constexpr size_t kLongString = size_t{64} << 10;
// A record this long has no snapshot for later cycles: they read it from the drawing again. Once
// tokenised it lets its line bytes go, and reads them from the drawing again when they are asked for.
constexpr size_t kLongestSnapshot = size_t{16} << 20;

// Appends the bytes [offset, offset + length) of a record line that stands in `pieces` of the drawing.
void ReadLineRange(const DrawingFile& drawing, const std::vector<RecordState::FilePiece>& pieces,
                   size_t offset, size_t length, std::string& into) {
  size_t line_at = 0;
  for (const RecordState::FilePiece& piece : pieces) {
    if (length == 0) break;
    const size_t piece_end = line_at + piece.length;
    if (offset < piece_end) {
      const size_t from = offset - line_at;
      const size_t count = std::min(length, piece.length - from);
      const size_t before = into.size();
      into.resize(before + count);
      drawing.ReadAt(piece.offset + from, into.data() + before, count);
      offset += count;
      length -= count;
    }
    line_at = piece_end;
  }
}

// The line bytes of a record that let them go, read from the drawing again.
void EnsureLineBytes(RecordState& rec) {
  if (!rec.line_released) return;
  size_t total = 0;
  for (const RecordState::FilePiece& piece : rec.file_pieces) total += piece.length;
  rec.line_bytes.clear();
  ReadLineRange(*rec.drawing, rec.file_pieces, 0, total, rec.line_bytes);
  rec.line_released = false;
}

// The bytes [0, length) that `read(at, count, into)` appends, handed to `take` in pieces of whole
// characters (each ends where decoding the whole would end a character) of about kPiece bytes.
template <typename Read, typename Take>
void TakeInPieces(size_t length, const Read& read, const Take& take) {
  constexpr size_t kPiece = size_t{64} << 10;
  std::string piece;
  for (size_t at = 0; at < length;) {
    const size_t count = std::min(kPiece, length - at);
    read(at, count, piece);
    at += count;
    size_t end = piece.size();
    if (at < length) {
      // A lead byte at the end may pair with the first byte of the next piece: it waits for it.
      end = AsciiPrefixLength(piece);
      while (end < piece.size()) {
        if (!IsLeadByte(static_cast<unsigned char>(piece[end]))) {
          ++end;
        } else if (end + 1 == piece.size()) {
          break;
        } else {
          end += IsTrailByte(static_cast<unsigned char>(piece[end + 1])) ? 2 : 1;
        }
      }
    }
    take(std::string_view(piece).substr(0, end));
    piece.erase(0, end);
  }
}

// "#", "DATA" and the record end lines are ASCII, and an ASCII byte is never the second byte of a
// character, so these tests can be made on the bytes.
constexpr std::string_view kRecordEndLineBytes[] = {"SXF*/", "SXF3*/", "SXF3.1*/"};

bool IsRecordEndBytes(std::string_view line) {
  return std::find(std::begin(kRecordEndLineBytes), std::end(kRecordEndLineBytes), line) !=
         std::end(kRecordEndLineBytes);
}

// The bytes of an end line the reading left, empty for none.
std::string_view EndLineBytes(SjisView end_line) {
  for (std::string_view bytes : kRecordEndLineBytes) {
    if (std::equal(bytes.begin(), bytes.end(), end_line.begin(), end_line.end())) return bytes;
  }
  return {};
}

bool HasBackslashAfterHighByte(std::string_view bytes) {
  for (size_t i = bytes.find('\\'); i != std::string_view::npos; i = bytes.find('\\', i + 1)) {
    if (i > 0 && static_cast<unsigned char>(bytes[i - 1]) >= 0x80) return true;
  }
  return false;
}

// The strings waiting in RecordText keep their characters when RecordText is about to be replaced: it is
// handed to them, not copied.
void DetachPendingCharacters(RecordState& rec) {
  const auto waits = [](const RecordState::PendingString& pending) { return pending.WaitsInRecordText(); };
  if (std::none_of(rec.pending_strings.begin(), rec.pending_strings.end(), waits)) return;
  auto characters = std::make_shared<const SjisText>(std::move(rec.RecordText));
  rec.RecordText.clear();
  for (RecordState::PendingString& pending : rec.pending_strings) {
    if (pending.WaitsInRecordText()) pending.characters = characters;
  }
}

void DecodeId(RecordState& rec) {
  if (!rec.id_pending) return;
  rec.id_pending = false;
  rec.RecordId.clear();
  AppendDecoded(rec.RecordId, std::string_view(rec.line_bytes).substr(0, rec.id_length));
}

void DecodeText(RecordState& rec) {
  if (!rec.text_pending) return;
  EnsureLineBytes(rec);
  DetachPendingCharacters(rec);
  rec.text_pending = false;
  rec.RecordText.clear();
  AppendDecoded(rec.RecordText, rec.TextBytes());
}

// A plain decimal that runs up to `stop`, read in the same pass that finds its end; nullptr when the
// text before `stop` is anything else.
const char* ScanPlainDecimal(const char* p, const char* end, char stop, double& value) {
  const char* stopped = ReadPlainNumber(p, end, value);
  return stopped != nullptr && stopped != end && *stopped == stop ? stopped : nullptr;
}

// An argument's opening apostrophe without its closing one: the tokeniser gives up, and the reading
// fails with "データー解析失敗　処理不能", naming the record where it can.
struct UnclosedArgument {};

// The line (from 1) on which record `record_no` of the drawing starts, counting records as the reading
// does: lines that begin with "#" after the header, each record running to its end line. 0 when it
// cannot be told. Looked for only when a record fails, by reading the drawing once more.
int64_t LineOfRecord(const std::string& path, TextReader::LineEnds line_ends, int64_t record_no) {
  OpenedFile file = OpenRegularForReading(path, true);
  if (file.fd < 0) return 0;
  enum class Place { kHeader, kBetween, kInRecord } place = Place::kHeader;
  constexpr size_t kKept = 9;  // enough of a line to tell "DATA", "#" and the end lines
  std::string start;           // the first bytes of the line being read
  bool longer = false;
  int64_t line = 1, counted = 0, found = 0;
  auto line_ended = [&] {
    const std::string_view kept(start);
    switch (place) {
      case Place::kHeader:
        if (kept.starts_with("DATA")) place = Place::kBetween;
        break;
      case Place::kBetween:
        if (kept.starts_with('#')) {
          counted += 10;
          if (counted == record_no) found = line;
          place = Place::kInRecord;
        }
        break;
      case Place::kInRecord:
        if (!longer && IsRecordEndBytes(kept)) place = Place::kBetween;
        break;
    }
    start.clear();
    longer = false;
    ++line;
  };
  std::string block(size_t{64} << 10, '\0');
  bool after_cr = false;
  for (ssize_t got; found == 0 && (got = ReadFull(file.fd, block.data(), block.size())) > 0;) {
    for (size_t i = 0; i < static_cast<size_t>(got) && found == 0; ++i) {
      const char c = block[i];
      if (line_ends == TextReader::LineEnds::kCrOrCrLf) {
        const bool skipped_lf = after_cr && c == '\n';
        after_cr = c == '\r';
        if (skipped_lf) continue;
        if (c == '\r') {
          line_ended();
          continue;
        }
      } else if (c == '\n') {
        line_ended();
        continue;
      }
      if (start.size() < kKept) {
        start.push_back(c);
      } else {
        longer = true;
      }
    }
  }
  if (found == 0 && !start.empty()) line_ended();
  close(file.fd);
  return found;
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

// A record line, or the first bytes of one, as long records are named: "#" and its number.
SjisText RecordNumberOf(std::string_view line) {
  size_t end = line.empty() || line[0] != '#' ? 0 : 1;
  while (end < line.size() && end < 24 && line[end] >= '0' && line[end] <= '9') ++end;
  return DecodeSjis(line.substr(0, end));
}

[[noreturn]] void FailTooLong(std::string_view line) {
  if (line.empty() || line[0] != '#') Fail(messages::kLineTooLong);
  SjisText message = FromUtf8(messages::kRecordTooLong);
  message += RecordNumberOf(line);
  throw ConversionFailure(std::move(message));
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
    DecodeId(rec);
    FailOutOfRange(rec.RecordId);
  }
  return value;
}

template <typename Char>
void StoreNumber(RecordState& rec, std::basic_string_view<Char> text) {
  rec.NumberCount += 1;
  GrownSlot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = ArgumentValue(rec, text);
}

// StoreNumberUpTo for a number that is not a plain decimal in bytes.
template <typename Char>
[[gnu::noinline]] size_t StoreOtherNumberUpTo(RecordState& rec, std::basic_string_view<Char> text,
                                              size_t start, Char stop) {
  size_t end = text.find(stop, start);
  if (end != std::basic_string_view<Char>::npos) StoreNumber(rec, text.substr(start, end - start));
  return end;
}

// Stores the number that starts at `start` and ends at the next `stop` character, and returns the
// position of that character (npos when there is none). A plain decimal in bytes is read in the same
// pass that finds its end. Inline, as is leaving a number unread: most of a drawing's bytes are
// numbers. `kFills`: a plain decimal left unread is read into its slot as well (RecordState::fills_unread).
template <typename Char, bool kFills = false>
[[gnu::always_inline]] inline size_t StoreNumberUpTo(RecordState& rec, std::basic_string_view<Char> text,
                                                     size_t start, Char stop) {
  if constexpr (std::is_same_v<Char, char>) {
    if (rec.read_up_to > 0 && rec.NumberCount >= rec.read_up_to) {
      if constexpr (kFills) {
        // The span ends where the decimal does: no character of a number is a delimiter.
        double value = 0;
        const char* stopped = ScanPlainDecimal(text.data() + start, text.data() + text.size(), stop, value);
        if (stopped != nullptr) [[likely]] {
          const size_t end = static_cast<size_t>(stopped - text.data());
          rec.NumberCount += 1;
          GrownSlot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = value;
          rec.next_unread.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
          return end;
        }
        rec.unread_filled = false;
      }
      size_t end = text.find(stop, start);
      if (end == std::string_view::npos) return end;
      rec.NumberCount += 1;
      rec.next_unread.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
      return end;
    }
    double value = 0;
    const char* end = ScanPlainDecimal(text.data() + start, text.data() + text.size(), stop, value);
    if (end != nullptr) [[likely]] {
      rec.NumberCount += 1;
      GrownSlot(rec.NumberArgs, static_cast<size_t>(rec.NumberCount)) = value;
      return static_cast<size_t>(end - text.data());
    }
  }
  return StoreOtherNumberUpTo(rec, text, start, stop);
}

// The pending string of slot k, or null.
RecordState::PendingString* PendingStringOf(RecordState& rec, size_t k) {
  for (RecordState::PendingString& pending : rec.pending_strings) {
    if (pending.slot == k) return &pending;
  }
  return nullptr;
}

// A slot that takes a new string no longer waits for an older one.
void ForgetPendingString(RecordState& rec, size_t k) {
  if (rec.pending_strings.empty()) return;
  std::erase_if(rec.pending_strings,
                [k](const RecordState::PendingString& pending) { return pending.slot == k; });
}

// The bytes of a pending string in pieces of whole characters, from wherever they wait.
template <typename Take>
void PendingPieces(RecordState& rec, const RecordState::PendingString& pending, const Take& take) {
  TakeInPieces(
      pending.length,
      [&](size_t at, size_t count, std::string& into) {
        if (pending.owner) {
          into.append(*pending.owner, pending.offset + at, count);
        } else if (pending.file) {
          ReadLineRange(*rec.drawing, *pending.file, pending.offset + at, count, into);
        } else if (rec.line_released) {
          ReadLineRange(*rec.drawing, rec.file_pieces, rec.text_offset + pending.offset + at, count, into);
        } else {
          into.append(rec.TextBytes().substr(pending.offset + at, count));
        }
      },
      take);
}

// The characters of a pending string that waits in characters.
SjisView PendingCharacters(const RecordState& rec, const RecordState::PendingString& pending) {
  const SjisView source = pending.characters ? SjisView(*pending.characters) : SjisView(rec.RecordText);
  return source.substr(pending.offset, pending.length);
}

void DecodePendingString(RecordState& rec, size_t k) {
  RecordState::PendingString* pending = PendingStringOf(rec, k);
  if (pending == nullptr) return;
  SjisText& slot = rec.StringArgs[k];
  slot.clear();
  if (pending->in_characters) {
    slot.assign(PendingCharacters(rec, *pending));
  } else {
    slot.reserve(pending->length);
    PendingPieces(rec, *pending, [&slot](std::string_view bytes) { AppendDecoded(slot, bytes); });
  }
  ForgetPendingString(rec, k);
}

// The strings waiting in the current text keep their bytes when the reading moves on: the buffer that
// holds the text is handed to them, not copied. Before it, the record's id is decoded, which stands in
// the same buffer; its text the caller has decoded or given up.
void DetachPendingStrings(RecordState& rec) {
  const auto waits_in_text = [](const RecordState::PendingString& pending) { return pending.WaitsInText(); };
  if (std::none_of(rec.pending_strings.begin(), rec.pending_strings.end(), waits_in_text)) return;
  DecodeId(rec);
  size_t base = 0;
  std::shared_ptr<const std::string> owner;
  std::shared_ptr<const std::vector<RecordState::FilePiece>> file;
  if (rec.text_is_placed) {
    owner = std::make_shared<const std::string>(std::move(rec.placed_bytes));
    rec.placed_bytes.clear();
  } else if (rec.line_released) {
    // Its bytes stay in the drawing.
    base = rec.text_offset;
    file = std::make_shared<const std::vector<RecordState::FilePiece>>(rec.file_pieces);
  } else {
    base = rec.text_offset;
    owner = std::make_shared<const std::string>(std::move(rec.line_bytes));
    rec.line_bytes.clear();
  }
  rec.text_pending = false;
  for (RecordState::PendingString& pending : rec.pending_strings) {
    if (!pending.WaitsInText()) continue;
    pending.owner = owner;
    pending.file = file;
    pending.offset += base;
  }
}

template <typename Char>
void StoreString(RecordState& rec, std::basic_string_view<Char> text) {
  rec.StringCount += 1;
  const auto k = static_cast<size_t>(rec.StringCount);
  SjisText& slot = GrownSlot(rec.StringArgs, k);
  ForgetPendingString(rec, k);
  if constexpr (std::is_same_v<Char, char>) {
    if (text.size() >= kLongString) {
      // Read when asked for, from the text's bytes.
      if (slot.capacity() > kLongText) SjisText().swap(slot);
      slot.clear();
      const auto offset = static_cast<size_t>(text.data() - rec.TextBytes().data());
      rec.pending_strings.push_back({k, offset, text.size(), nullptr, nullptr, false, nullptr});
      return;
    }
    slot.clear();
    AppendDecoded(slot, text);
  } else {
    if (text.size() >= kLongString) {
      // Copied when asked for, from RecordText.
      if (slot.capacity() > kLongText / 2) SjisText().swap(slot);
      slot.clear();
      const auto offset = static_cast<size_t>(text.data() - rec.RecordText.data());
      rec.pending_strings.push_back({k, offset, text.size(), nullptr, nullptr, true, nullptr});
      return;
    }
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

template <typename Char, bool kFills>
void TokenisePolyline(RecordState& rec, std::basic_string_view<Char> text) {
  constexpr Char kApostrophe = kApostropheOf<Char>;
  using View = std::basic_string_view<Char>;
  size_t j = 0;
  for (int i = 0; i < 5; ++i) {
    size_t p = text.find(kApostrophe, j + 1);
    size_t q = p == View::npos ? p : StoreNumberUpTo<Char, kFills>(rec, text, p + 1, kApostrophe);
    if (q == View::npos) Fail(messages::kPolylineIncomplete);
    j = q;
  }
  // Slot 5 was just filled by this text, whatever older runs hold.
  const int64_t n = PolylinePointCountOf(rec.NumberArgs[5]);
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
      size_t end =
          start <= text.size() ? StoreNumberUpTo<Char, kFills>(rec, text, start, end_char) : View::npos;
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
template <typename Char, bool kFills>
bool TokeniseArguments(RecordState& rec, std::basic_string_view<Char> text, SjisText* mutable_text,
                       EmbeddedApostropheCheck* check) {
  constexpr Char kApostrophe = kApostropheOf<Char>;
  using View = std::basic_string_view<Char>;
  // A long text may hold a number for every three characters: room is kept for as many, so that the
  // slots are made as they are written and never moved (room not written to takes no memory).
  if (text.size() > kLongString && rec.NumberArgs.capacity() < text.size() / 3 + 2) {
    rec.NumberArgs.reserve(text.size() / 3 + 2);
  }
  size_t p = text.find(kApostrophe, 1);
  while (p != View::npos) {
    if (text[p - 1] != '\\') {
      size_t q = StoreNumberUpTo<Char, kFills>(rec, text, p + 1, kApostrophe);
      if (q == View::npos) throw UnclosedArgument();
      // Arguments usually follow one another as ...','...: the next one then opens two characters on.
      const bool adjacent = q + 2 < text.size() && text[q + 1] != kApostrophe && text[q + 2] == kApostrophe;
      p = adjacent ? q + 2 : text.find(kApostrophe, q + 1);
      continue;
    }
    size_t q = text.find(kApostrophe, p + 1);
    if (q == View::npos) throw UnclosedArgument();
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
        rec.embedded_apostrophes += 1;
        // The pair stands in the text being read: a replacement is seen by the rest of the reading.
        if (check != nullptr) check->Check((*mutable_text)[e], (*mutable_text)[e + 1]);
      }
      e = next;
    }
    StoreString(rec, text.substr(p + 1, e - p - 1));
    p = text.find(kApostrophe, e + 2);
  }
  return true;
}

// Feature name and arguments; false when the bytes cannot be read without the repair check.
template <typename Char, bool kFills = false>
bool TokeniseIn(RecordState& rec, std::basic_string_view<Char> text, SjisText* mutable_text,
                EmbeddedApostropheCheck* check) {
  constexpr Char kWord[] = {'_', 'f', 'e', 'a', 't', 'u', 'r', 'e'};
  size_t feature_end = text.find(std::basic_string_view<Char>(kWord, 8));
  if (feature_end == std::basic_string_view<Char>::npos) Fail(messages::kRecordWithoutFeature);
  if constexpr (std::is_same_v<Char, char>) {
    // The feature name and the word after it must be ASCII to be found on the bytes.
    if (feature_end + 8 > rec.ascii_text_length) {
      rec.FeatureName.clear();
      return false;
    }
    // Records come in runs of one kind: the name the record before left is kept when it is this one.
    const std::string_view name = text.substr(0, feature_end);
    if (!std::equal(name.begin(), name.end(), rec.FeatureName.begin(), rec.FeatureName.end())) {
      rec.FeatureName.clear();
      AppendDecoded(rec.FeatureName, name);
    }
  } else {
    rec.FeatureName.assign(text.substr(0, feature_end));
  }
  rec.StringCount = 0;
  rec.NumberCount = 0;
  rec.embedded_apostrophes = 0;
  rec.next_unread.clear();
  rec.unread_filled = kFills;
  if (rec.FeatureName == u"polyline"sv) {
    // The lists are found by counting characters from the fifth argument on.
    if (std::is_same_v<Char, char> && rec.ascii_text_length < text.size()) return false;
    // The point count is read in any case: the lists depend on it.
    if (rec.read_up_to > 0) rec.read_up_to = std::max(rec.read_up_to, 5);
    TokenisePolyline<Char, kFills>(rec, text);
    return true;
  }
  if (!TokeniseArguments<Char, kFills>(rec, text, mutable_text, check)) return false;
  // A repaired apostrophe is seen by the rest of the reading: in a broken record it may stand in the
  // feature name (a replacement keeps the text's length, so the name ends where it did).
  if (rec.embedded_apostrophes > 0 && check != nullptr) {
    if constexpr (!std::is_same_v<Char, char>) rec.FeatureName.assign(text.substr(0, feature_end));
  }
  return true;
}

// The value of unread slot k of a run, as ValNumber gives it; its text ends where the character that
// closed it stands.
double RunValue(const RecordState::UnreadRun& run, int64_t k) {
  const auto [start, length] = run.spans[static_cast<size_t>(k - run.base)];
  const std::string_view text = std::string_view(run.line).substr(run.text_offset);
  double value = 0;
  const char* first = text.data() + start;
  if (ScanPlainDecimal(first, text.data() + text.size(), text[start + length], value) == first + length) {
    return value;
  }
  return ValNumber(text.substr(start, length));
}

// The same when the reading itself reads it: a number beyond the range of a double fails the drawing.
double CheckedRunValue(const RecordState::UnreadRun& run, int64_t k) {
  const double value = RunValue(run, k);
  if (!std::isfinite(value)) FailOutOfRange(DecodeSjis(std::string_view(run.line).substr(0, run.id_length)));
  return value;
}

void ReadRun(RecordState& rec, const RecordState::UnreadRun& run) {
  // Its slots hold its values already: a later text's own slots cut them from it before they change.
  if (run.filled) return;
  for (int32_t k = run.first; k <= run.last; ++k) {
    GrownSlot(rec.NumberArgs, static_cast<size_t>(k)) = CheckedRunValue(run, k);
  }
}

// After the slots or the runs changed: which slots Number reads as they stand. Runs hold disjoint
// slots, the newest the lowest.
void NoteLowestUnread(RecordState& rec) {
  rec.lowest_unread = rec.unread_count > 0 ? static_cast<size_t>(rec.unread_runs[rec.unread_count - 1].first)
                                           : std::numeric_limits<size_t>::max();
  rec.readable = std::min(rec.lowest_unread, rec.NumberArgs.size());
}

// Every run, the oldest first: each slot then holds its value.
void ReadAllRuns(RecordState& rec) {
  for (size_t i = 0; i < rec.unread_count; ++i) ReadRun(rec, rec.unread_runs[i]);
  rec.unread_count = 0;
  NoteLowestUnread(rec);
}

// After a tokenising: its slots 1..NumberCount replace whatever was left unread there. After one for
// the first slots only, the runs above them stay unread and the text's own unread numbers become the
// newest run; after any other, the runs are read.
void SettleUnreadNumbers(RecordState& rec) {
  constexpr size_t kMostRuns = 8;
  const int64_t count = rec.NumberCount;
  bool pushed = false;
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
      ReadAllRuns(rec);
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
    run.filled = rec.unread_filled;
    pushed = true;
  }
  rec.newest_run_is_own = pushed;
  rec.read_up_to = 0;
  NoteLowestUnread(rec);
}

}  // namespace

// ---- Record ----

SjisView Record::Id() const {
  DecodeId(state_);
  return state_.RecordId;
}

const SjisText& Record::Text() const {
  DecodeText(state_);
  return state_.RecordText;
}

const SjisText& Record::String(size_t k) const {
  if (state_.watching_own_slots && k > static_cast<size_t>(state_.StringCount))
    state_.asked_beyond_own_slots = true;
  if (!state_.pending_strings.empty() && k < state_.StringArgs.size()) DecodePendingString(state_, k);
  return Slot(state_.StringArgs, k);
}

void Record::StringPieces(size_t k, const std::function<void(SjisView piece)>& take) const {
  const RecordState::PendingString* pending =
      state_.pending_strings.empty() ? nullptr : PendingStringOf(state_, k);
  if (pending == nullptr) {
    take(String(k));
    return;
  }
  if (state_.watching_own_slots && k > static_cast<size_t>(state_.StringCount))
    state_.asked_beyond_own_slots = true;
  if (pending->in_characters) {
    constexpr size_t kPiece = size_t{64} << 10;
    for (SjisView text = PendingCharacters(state_, *pending); !text.empty();) {
      const SjisView piece = text.substr(0, kPiece);
      take(piece);
      text.remove_prefix(piece.size());
    }
    return;
  }
  SjisText piece;
  PendingPieces(state_, *pending, [&](std::string_view bytes) {
    piece.clear();
    AppendDecoded(piece, bytes);
    take(piece);
  });
}

void Record::TextBytePieces(const std::function<void(std::string_view piece)>& take) const {
  if (!state_.text_pending || !state_.line_released) {
    take(TextBytes());
    return;
  }
  size_t total = 0;
  for (const RecordState::FilePiece& piece : state_.file_pieces) total += piece.length;
  const size_t offset = std::min(state_.text_offset, total);
  TakeInPieces(
      total - offset,
      [&](size_t at, size_t count, std::string& into) {
        ReadLineRange(*state_.drawing, state_.file_pieces, offset + at, count, into);
      },
      take);
}

std::string_view Record::TextBytes() const {
  if (state_.text_pending) {
    EnsureLineBytes(state_);
    return state_.TextBytes();
  }
  if (state_.encoded_text.capacity() > kLongText) std::string().swap(state_.encoded_text);
  state_.encoded_text.clear();
  AppendEncoded(state_.encoded_text, state_.RecordText);
  return state_.encoded_text;
}

double Record::UnreadNumber(size_t k) const {
  // Runs hold disjoint slots; a slot no run holds keeps its value, and one never made reads 0. Asking
  // never fails: whether a number beyond the range fails the drawing is the reading's to decide, so
  // that an observer that asks changes nothing.
  if (state_.watching_own_slots && k > static_cast<size_t>(state_.NumberCount))
    state_.asked_beyond_own_slots = true;
  for (size_t i = state_.unread_count; i-- > 0;) {
    const RecordState::UnreadRun& run = state_.unread_runs[i];
    if (k >= static_cast<size_t>(run.first) && k <= static_cast<size_t>(run.last)) {
      return RunValue(run, static_cast<int64_t>(k));
    }
  }
  return k < state_.NumberArgs.size() ? state_.NumberArgs[k] : 0.0;
}

// ---- RecordReader ----

RecordReader::RecordReader(std::string drawing_path, TextReader::LineEnds line_ends)
    : drawing_path_(std::move(drawing_path)), line_ends_(line_ends) {}

RecordReader::~RecordReader() = default;

const DrawingFile& RecordReader::Drawing() {
  if (!drawing_file_) drawing_file_ = std::make_shared<const DrawingFile>(drawing_path_);
  return *drawing_file_;
}

void RecordReader::CheckDrawingUnchanged() const {
  if (drawing_file_) drawing_file_->CheckUnchanged();
}

void RecordReader::OpenDrawingFile() {
  if (drawing_) spare_block_ = drawing_->ReleaseBlock();
  drawing_.reset();
  // A pass that reads a drawing written to since the first would mix two versions of it.
  CheckDrawingUnchanged();
  drawing_ = std::make_unique<TextReader>(Drawing(), line_ends_);
  drawing_->AdoptBlock(std::move(spare_block_));
  drawing_->LimitLines(longest_record_, [](std::string_view start) { FailTooLong(start); });
  record_.state_.drawing = drawing_file_.get();
}

void RecordReader::TakeRecordLine(std::string_view line) {
  RecordState& rec = record_.state_;
  // A line that ran over the end of the read buffer is taken as it stands, not copied.
  if (!drawing_->TakeLongLine(rec.line_bytes)) CopyLineBytes(rec.line_bytes, line);
  drawing_->ReleaseLine();
  rec.file_pieces.assign(1, {drawing_->LineOffset(), rec.line_bytes.size()});
  rec.line_released = false;
}

std::string_view RecordReader::LineBytes() const {
  EnsureLineBytes(record_.state_);
  return record_.state_.line_bytes;
}

void RecordReader::ReleaseRecordMemory() {
  record_ = Record();
  SjisText().swap(line_);
  std::vector<size_t>().swap(line_breaks_);
  spare_block_ = TextReader::Block();
}

void RecordReader::OpenAtFirstLine() {
  OpenDrawingFile();
  record_no_ = 0;
  resume_point_ = 0;
}

void RecordReader::Open() {
  OpenDrawingFile();
  record_no_ = 0;
  // The header is read beside the current record, which stays as it is when there is no resume point.
  SkipHeader();
  if (resume_point_ == 0) return;
  for (;;) {
    StopIfRequested();
    // The records before the resume point are only counted: their lines are looked at where they
    // stand in the read buffer, neither copied nor decoded.
    std::string_view line;
    bool long_line = false;
    if (!drawing_->NextLineStartingWith('#', line, &long_line)) Fail(messages::kCannotContinue);
    record_no_ += 10;
    if (long_line && record_no_ < resume_point_) {
      drawing_->PassOverLine(line);
    } else if (long_line) {
      drawing_->NextLineBytes(line);
    }
    if (record_no_ >= resume_point_) {
      // Split anew, its slots those of the last tokenising.
      ForgetLineOfCurrentRecord();
      ReleaseLongText();
      TakeRecordLine(line);
      FinishRecordBytes();
      DecodeLine();
      SplitDecodedLine();
      return;
    }
    for (;;) {
      // A long line is no end line: it is passed over without being held.
      if (!drawing_->PassOverLine(line)) Fail(messages::kRecordNotClosed);
      if (IsRecordEndBytes(line)) break;
    }
  }
}

void RecordReader::Close() {
  // The runs hold copies of their lines; what they hold is read while the reading that left it ends.
  ReadAllRuns(record_.state_);
  if (drawing_) spare_block_ = drawing_->ReleaseBlock();
  drawing_.reset();
}

bool RecordReader::AtEnd() { return !drawing_ || drawing_->AtEnd(); }

void RecordReader::SkipHeader() {
  std::string line;
  while (!drawing_->AtEnd()) {
    line.clear();
    drawing_->ReadLineBytes(line);
    if (line.compare(0, 4, "DATA") == 0) return;
  }
  Fail(messages::kNoDataSection);
}

void RecordReader::KeepCurrentRecord() {
  RecordState& rec = record_.state_;
  DecodeId(rec);
  if (!rec.text_is_placed) DecodeText(rec);
  DetachPendingStrings(rec);
}

void RecordReader::ForgetLineOfCurrentRecord() {
  RecordState& rec = record_.state_;
  rec.id_pending = false;
  if (!rec.text_is_placed) rec.text_pending = false;
  DetachPendingStrings(rec);
}

void RecordReader::ReleaseLongText() {
  RecordState& rec = record_.state_;
  DetachPendingCharacters(rec);
  if (rec.RecordText.capacity() > kLongText) SjisText().swap(rec.RecordText);
  if (line_.capacity() > kLongText) SjisText().swap(line_);
  if (rec.line_bytes.capacity() > kLongText) std::string().swap(rec.line_bytes);
  if (rec.placed_bytes.capacity() > kLongText) std::string().swap(rec.placed_bytes);
}

SjisView RecordReader::NextLine() {
  drawing_->ReadLineInto(line_);
  return line_;
}

LineKind RecordReader::NextLineOrRecord(EveryNumberTest reads_every_number) {
  if (AtEnd()) return LineKind::kEnd;
  // Read beside the current record, which an other line leaves as it is.
  std::string& bytes = next_line_;
  bytes.clear();
  drawing_->ReadLineBytes(bytes);
  if (bytes.empty() || bytes[0] != '#') {
    line_.clear();
    AppendDecoded(line_, bytes);
    if (bytes.capacity() > kLongText) std::string().swap(bytes);
    return LineKind::kOther;
  }
  ForgetLineOfCurrentRecord();
  ReleaseLongText();
  std::swap(bytes, record_.state_.line_bytes);
  record_.state_.file_pieces.assign(1, {drawing_->LineOffset(), record_.state_.line_bytes.size()});
  record_.state_.line_released = false;
  FinishRecordBytes();
  record_no_ += 10;
  SplitAsRead();
  Tokenise(reads_every_number);
  return LineKind::kRecord;
}

bool RecordReader::NextRecord(EveryNumberTest reads_every_number) {
  // Other lines are looked at where they stand in the read buffer, neither copied nor decoded.
  std::string_view line;
  if (!drawing_ || !drawing_->NextLineStartingWith('#', line)) return false;
  ForgetLineOfCurrentRecord();
  ReleaseLongText();
  TakeRecordLine(line);
  FinishRecordBytes();
  record_no_ += 10;
  SplitAsRead();
  Tokenise(reads_every_number);
  return true;
}

void RecordReader::NextRecordOrFail() {
  if (!NextRecord()) Fail(messages::kCannotContinue);
}

void RecordReader::ReadCountedRecordOrFail(bool (*worth_reading)(std::string_view bytes)) {
  ReleaseLongText();
  RecordState& rec = record_.state_;
  for (;;) {
    StopIfRequested();
    std::string_view line;
    bool long_line = false;
    if (!drawing_ || !drawing_->NextLineStartingWith('#', line, &long_line)) Fail(messages::kCannotContinue);
    if (long_line) {
      // Looked at a block at a time, never held, and read from the drawing again only when it is a
      // record worth reading. What a word that runs on into the next block needs of this one is kept.
      constexpr size_t kWordWindow = 64;
      bool worth = false;
      size_t length = 0;
      std::string window;
      drawing_->PassOverLine(line, [&](std::string_view piece) {
        length += piece.size();
        if (worth) return;
        window.append(piece);
        worth = worth_reading(window);
        if (window.size() > kWordWindow) window.erase(0, window.size() - kWordWindow);
      });
      const uint64_t offset = drawing_->LineOffset();
      const bool one_line = SkipSameEndLine();
      if (one_line && !worth) {
        record_no_ += 10;
        continue;
      }
      rec.file_pieces.assign(1, {offset, length});
      rec.line_bytes.clear();
      ReadLineRange(Drawing(), rec.file_pieces, 0, length, rec.line_bytes);
      rec.line_released = false;
      record_no_ += 10;
      if (one_line) {
        line_breaks_.assign(1, rec.line_bytes.size());
      } else {
        FinishRecordBytes();
      }
      return;
    }
    // Passing over the end line leaves the line where it stands in the read buffer.
    if (!SkipSameEndLine()) {
      TakeRecordLine(line);
      FinishRecordBytes();
      record_no_ += 10;
      return;
    }
    record_no_ += 10;
    const bool worth = worth_reading(line);
    if (!worth) {
      drawing_->ReleaseLine();
      continue;
    }
    TakeRecordLine(line);
    line_breaks_.clear();
    line_breaks_.push_back(rec.line_bytes.size());
    return;
  }
}

// A snapshot of a record of the drawing in a spool: this header, then its payload: its joined line,
// the ends of the lines it was read from, and for a snapshot with its slots its feature name, numbers
// and strings (each a count, then its characters).
// Sizes are kept in 32 bits: a record beyond that has no snapshot.
struct RecordReader::SnapshotHeader {
  int64_t record_no = 0;
  uint32_t payload_size = 0;
  uint32_t line_size = 0;
  uint32_t breaks = 0;
  uint32_t id_length = 0;
  uint32_t text_offset = 0;
  uint32_t ascii_text_length = 0;
  uint32_t number_count = 0;
  uint32_t string_count = 0;
  uint32_t feature_size = 0;
  uint8_t with_slots = 0;  // with its slots: kSplitOnBytes or kSplitAsCharacters
  uint8_t end_line = 0;    // kRecordEndLines[end_line]
};

namespace {

constexpr std::u16string_view kRecordEndLines[] = {u"", u"SXF*/", u"SXF3*/", u"SXF3.1*/"};
// How the record of a snapshot with its slots was split: on its bytes, nothing decoded yet; or decoded and
// split as characters, and tokenised without an embedded apostrophe (nothing went to the check).
constexpr uint8_t kSplitOnBytes = 1;
constexpr uint8_t kSplitAsCharacters = 2;

template <typename T>
void AppendArray(std::string& into, const T* values, size_t count) {
  if (count > 0) into.append(reinterpret_cast<const char*>(values), count * sizeof(T));
}

template <typename T>
void AppendValue(std::string& into, const T& value) {
  AppendArray(into, &value, 1);
}

// The payload of a snapshot as it is taken apart (its bytes need not be aligned for any type).
class SnapshotPayload {
 public:
  explicit SnapshotPayload(const char* bytes) : p_(bytes) {}
  template <typename T>
  void Take(T* into, size_t count) {
    if (count > 0) std::memcpy(into, p_, count * sizeof(T));
    p_ += count * sizeof(T);
  }
  template <typename T>
  T Value() {
    T value;
    Take(&value, 1);
    return value;
  }
  template <typename Text>
  void TakeText(Text& text, size_t size) {
    // Only a longer text is filled before it is overwritten.
    if (text.size() != size) text.resize(size);
    Take(text.data(), size);
  }

 private:
  const char* p_;
};

}  // namespace

RecordReader::SnapshotForm RecordReader::SnapshotRecord(std::string& into) const {
  const RecordState& rec = record_.state_;
  static_assert(sizeof(SnapshotHeader) == 48);
  // Every size of the record fits 32 bits when its line and slots together do.
  uint64_t slot_bytes = rec.FeatureName.size() * sizeof(char16_t);
  if (rec.NumberCount > 0) slot_bytes += static_cast<uint64_t>(rec.NumberCount) * sizeof(double);
  for (int64_t k = 1; k <= rec.StringCount && static_cast<size_t>(k) < rec.StringArgs.size(); ++k) {
    slot_bytes += sizeof(uint64_t) + rec.StringArgs[static_cast<size_t>(k)].size() * sizeof(char16_t);
  }
  const uint64_t line_bytes = rec.line_bytes.size() + line_breaks_.size() * sizeof(size_t);
  // A long record would be held once more; one whose strings wait in its bytes would be decoded.
  if (rec.line_released || line_bytes + slot_bytes > kLongestSnapshot) return SnapshotForm::kNone;
  for (const RecordState::PendingString& pending : rec.pending_strings) {
    if (pending.slot <= static_cast<size_t>(std::max<int64_t>(rec.StringCount, 0)))
      return SnapshotForm::kNone;
  }
  SnapshotHeader header;
  header.record_no = record_no_;
  header.line_size = static_cast<uint32_t>(rec.line_bytes.size());
  header.breaks = static_cast<uint32_t>(line_breaks_.size());
  const auto end_line =
      std::find(std::begin(kRecordEndLines), std::end(kRecordEndLines), SjisView(rec.end_line));
  if (end_line == std::end(kRecordEndLines)) return SnapshotForm::kNone;
  header.end_line = static_cast<uint8_t>(end_line - std::begin(kRecordEndLines));
  header.payload_size = static_cast<uint32_t>(line_bytes);
  // Every number in its slot; split and tokenised on its bytes, or split as characters and tokenised
  // without a call to the check.
  const bool on_bytes = rec.id_pending && rec.text_pending;
  const bool as_characters = !rec.id_pending && !rec.text_pending && rec.embedded_apostrophes == 0;
  const bool with_slots =
      !rec.text_is_placed && (on_bytes || as_characters) && rec.unread_count == 0 && rec.NumberCount >= 0 &&
      static_cast<size_t>(rec.NumberCount) < rec.NumberArgs.size() && rec.StringCount >= 0 &&
      static_cast<size_t>(rec.StringCount) < rec.StringArgs.size();
  if (with_slots) {
    header.with_slots = on_bytes ? kSplitOnBytes : kSplitAsCharacters;
    header.id_length = static_cast<uint32_t>(rec.id_length);
    header.text_offset = static_cast<uint32_t>(rec.text_offset);
    header.ascii_text_length = static_cast<uint32_t>(rec.ascii_text_length);
    header.number_count = static_cast<uint32_t>(rec.NumberCount);
    header.string_count = static_cast<uint32_t>(rec.StringCount);
    header.feature_size = static_cast<uint32_t>(rec.FeatureName.size());
    header.payload_size = static_cast<uint32_t>(line_bytes + slot_bytes);
  }
  AppendValue(into, header);
  AppendArray(into, rec.line_bytes.data(), rec.line_bytes.size());
  AppendArray(into, line_breaks_.data(), line_breaks_.size());
  if (!with_slots) return SnapshotForm::kWithoutSlots;
  AppendArray(into, rec.FeatureName.data(), rec.FeatureName.size());
  AppendArray(into, rec.NumberArgs.data() + 1, static_cast<size_t>(rec.NumberCount));
  for (int64_t k = 1; k <= rec.StringCount; ++k) {
    const SjisText& text = rec.StringArgs[static_cast<size_t>(k)];
    AppendValue(into, uint64_t{text.size()});
    AppendArray(into, text.data(), text.size());
  }
  return SnapshotForm::kWithSlots;
}

const char* RecordReader::TakeSnapshotLine(SpoolFile::Reader& in, SnapshotHeader& header) {
  StopIfRequested();
  const char* payload = nullptr;
  if (!in.NextValue(header) || !in.Next(header.payload_size, payload)) return nullptr;
  RecordState& rec = record_.state_;
  CopyLineBytes(rec.line_bytes, std::string_view(payload, header.line_size));
  // A snapshot, not read from the drawing: its bytes stay.
  rec.file_pieces.clear();
  rec.line_released = false;
  SnapshotPayload breaks(payload + header.line_size);
  line_breaks_.resize(header.breaks);
  breaks.Take(line_breaks_.data(), header.breaks);
  const SjisView end_line = kRecordEndLines[header.end_line];
  if (SjisView(rec.end_line) != end_line) {
    rec.end_line.assign(end_line);
    rec.end_line_bytes = EndLineBytes(rec.end_line);
  }
  record_no_ = header.record_no;
  // Where the slots start.
  return payload + header.line_size + header.breaks * sizeof(size_t);
}

bool RecordReader::TakeSnapshot(SpoolFile::Reader& in) {
  ForgetLineOfCurrentRecord();
  ReleaseLongText();
  SnapshotHeader header;
  const char* slots = TakeSnapshotLine(in, header);
  if (slots == nullptr) return false;
  RecordState& rec = record_.state_;
  if (header.with_slots == 0) {
    SplitAsRead();
    Tokenise(nullptr);
    return true;
  }
  // As SplitAsRead and Tokenise left it.
  if (header.with_slots == kSplitOnBytes) {
    rec.id_length = header.id_length;
    rec.text_offset = header.text_offset;
    rec.text_is_placed = false;
    rec.ascii_text_length = header.ascii_text_length;
    rec.text_pending = rec.id_pending = true;
    rec.text_from_bytes = false;
  } else {
    DecodeLine();
    SplitDecodedLine();
  }
  rec.embedded_apostrophes = 0;
  SnapshotPayload payload(slots);
  payload.TakeText(rec.FeatureName, header.feature_size);
  rec.NumberCount = header.number_count;
  rec.StringCount = header.string_count;
  rec.next_unread.clear();
  const auto numbers = static_cast<size_t>(header.number_count);
  if (rec.NumberArgs.size() <= numbers) rec.NumberArgs.resize(numbers + 1);
  payload.Take(rec.NumberArgs.data() + 1, numbers);
  for (uint32_t k = 1; k <= header.string_count; ++k) {
    const auto size = payload.Value<uint64_t>();
    ForgetPendingString(rec, k);
    payload.TakeText(GrownSlot(rec.StringArgs, static_cast<size_t>(k)), size);
  }
  rec.read_up_to = 0;
  SettleUnreadNumbers(rec);
  return true;
}

bool RecordReader::PassOverSnapshot(SpoolFile::Reader& in) {
  SnapshotHeader header;
  const char* payload = nullptr;
  return in.NextValue(header) && in.Next(header.payload_size, payload);
}

void RecordReader::TakeSnapshotLineOrFail(SpoolFile::Reader& in) {
  ReleaseLongText();
  SnapshotHeader header;
  if (TakeSnapshotLine(in, header) == nullptr) Fail(messages::kCannotContinue);
}

void RecordReader::ReopenAtSnapshot(SpoolFile::Reader& in) {
  KeepCurrentRecord();
  if (drawing_) spare_block_ = drawing_->ReleaseBlock();
  drawing_.reset();
  // Open leaves the record split, not tokenised: its slots are passed over.
  SnapshotHeader header;
  if (TakeSnapshotLine(in, header) == nullptr) throw std::logic_error("no snapshot at the resume point");
  DecodeLine();
  SplitDecodedLine();
}

bool RecordReader::SkipSameEndLine() {
  // Nearly every record is one line, closed by the same end line as the record before.
  const std::string_view end_line = record_.state_.end_line_bytes;
  return !end_line.empty() && drawing_->SkipLineIf(end_line);
}

void RecordReader::FinishRecordBytes() {
  RecordState& rec = record_.state_;
  line_breaks_.clear();
  line_breaks_.push_back(rec.line_bytes.size());
  if (SkipSameEndLine()) return;
  for (;;) {
    if (drawing_->AtEnd()) Fail(messages::kRecordNotClosed);
    std::string_view part;
    drawing_->NextLineBytes(part);
    const uint64_t part_offset = drawing_->LineOffset();
    if (IsRecordEndBytes(part)) {
      // Nearly every record ends with the same end line as the one before.
      if (!std::equal(part.begin(), part.end(), rec.end_line.begin(), rec.end_line.end())) {
        rec.end_line = Ascii(part);
        rec.end_line_bytes = EndLineBytes(rec.end_line);
      }
      return;
    }
    // The lines joined may be no longer than one line.
    if (part.size() > longest_record_ - std::min(longest_record_, rec.line_bytes.size())) {
      FailTooLong(rec.line_bytes);
    }
    // A record of many lines that grows long gets its room at once (TextReader::ReadLineBytes).
    if (rec.line_bytes.size() + part.size() > kLongText && rec.line_bytes.capacity() < kLongText * 2) {
      const uint64_t rest = std::min<uint64_t>(drawing_->BytesLeft(), longest_record_);
      rec.line_bytes.reserve(rec.line_bytes.size() + part.size() + static_cast<size_t>(rest));
    }
    rec.line_bytes.append(part);
    rec.file_pieces.push_back({part_offset, part.size()});
    line_breaks_.push_back(rec.line_bytes.size());
  }
}

void RecordReader::DecodeLine() {
  RecordState& rec = record_.state_;
  line_.clear();
  if (rec.line_released) {
    // From the drawing, a line at a time, each in pieces: the bytes are not held beside the characters.
    size_t total = 0;
    for (const RecordState::FilePiece& piece : rec.file_pieces) total += piece.length;
    line_.reserve(total);
    for (const RecordState::FilePiece& piece : rec.file_pieces) {
      TakeInPieces(
          piece.length,
          [&](size_t at, size_t count, std::string& into) {
            const size_t before = into.size();
            into.resize(before + count);
            rec.drawing->ReadAt(piece.offset + at, into.data() + before, count);
          },
          [&](std::string_view bytes) { AppendDecoded(line_, bytes); });
    }
    return;
  }
  const std::string_view bytes = rec.line_bytes;
  // At most a character for every byte: made at once, never grown on the way.
  line_.reserve(bytes.size());
  size_t start = 0;
  for (size_t end : line_breaks_) {
    AppendDecoded(line_, bytes.substr(start, end - start));
    start = end;
  }
}

void RecordReader::SplitDecodedLine() {
  RecordState& rec = record_.state_;
  rec.text_from_bytes = false;
  rec.text_pending = rec.id_pending = false;
  rec.text_is_placed = false;
  size_t p = line_.find(u'=');
  if (p == SjisText::npos) Fail(messages::kRecordWithoutEquals);
  // The layout is id, blank, "=", blank, text.
  rec.RecordId.assign(line_, 0, p > 0 ? p - 1 : 0);
  // The text is cut out of the line in place, so a record of many megabytes is held once, not twice;
  // the line itself is not looked at again once it is split.
  line_.erase(0, std::min(p + 2, line_.size()));
  DetachPendingCharacters(rec);
  std::swap(line_, rec.RecordText);
  if (line_.capacity() > kLongText) SjisText().swap(line_);
}

void RecordReader::SplitAsRead() {
  RecordState& rec = record_.state_;
  const std::string_view bytes = rec.line_bytes;
  // Most records are ASCII, and an ASCII byte is one character: they are split on their bytes, and
  // the tokeniser reads the same bytes. So are records of one line whose other characters stand
  // after the feature name (texts, names): none of their characters holds a byte of an apostrophe,
  // comma, bracket or digit, and a backslash byte after a byte above 0x7F, which could be the second
  // byte of a character, sends the record to the characters.
  const size_t first_high = AsciiPrefixLength(bytes);
  size_t p = bytes.find('=');
  const bool by_bytes = !reads_characters_ && (first_high == bytes.size() ||
                                               (line_breaks_.size() == 1 && p < first_high &&
                                                p + 2 <= first_high && !HasBackslashAfterHighByte(bytes)));
  if (!by_bytes) {
    // A long record of the drawing lets its bytes go before it is decoded, which reads them from the
    // drawing again a piece at a time: it is never held as bytes and as characters at once.
    if (rec.drawing != nullptr && !rec.file_pieces.empty() && bytes.size() > kLongestSnapshot) {
      std::string().swap(rec.line_bytes);
      rec.line_released = true;
    }
    DecodeLine();
    SplitDecodedLine();
    return;
  }
  if (p == std::string_view::npos) Fail(messages::kRecordWithoutEquals);
  // The id and the text are decoded only when something asks for them.
  rec.id_length = p > 0 ? p - 1 : 0;
  rec.text_offset = std::min(p + 2, bytes.size());
  rec.text_is_placed = false;
  rec.ascii_text_length = first_high - rec.text_offset;
  rec.text_pending = rec.id_pending = true;
  rec.text_from_bytes = true;
}

void RecordReader::Stop() { Fail(messages::kConversionStopped); }

void RecordReader::Tokenise(EveryNumberTest reads_every_number, bool placed_text) {
  StopIfRequested();
  try {
    TokeniseRecord(reads_every_number);
  } catch (const UnclosedArgument&) {
    FailUnclosedArgument(placed_text);
  }
}

void RecordReader::FailUnclosedArgument(bool placed_text) {
  SjisText message = FromUtf8(messages::kCannotProcess);
  // A text placed by the program has no record of the drawing to name.
  if (!placed_text) {
    message += FromUtf8(": ");
    message += record_.Id();
    if (const int64_t line = LineOfRecord(drawing_path_, line_ends_, record_no_); line > 0) {
      message += FromUtf8("（" + std::to_string(line) + "行目）");
    }
  }
  throw ConversionFailure(std::move(message));
}

void RecordReader::TokeniseRecord(EveryNumberTest reads_every_number) {
  RecordState& rec = record_.state_;
  const bool from_bytes = rec.text_from_bytes;
  rec.text_from_bytes = false;
  bool read = false;
  if (from_bytes) {
    const std::string_view text = rec.TextBytes();
    // A long text is read whole rather than kept for its unread numbers; so is a text placed by the
    // program, which is no record of the drawing.
    constexpr size_t kLongestKept = size_t{64} << 10;
    rec.read_up_to =
        reads_every_number != nullptr && !rec.text_is_placed && text.size() <= kLongestKept ? 4 : 0;
    read = rec.fills_unread ? TokeniseIn<char, true>(rec, text, nullptr, check_)
                            : TokeniseIn<char, false>(rec, text, nullptr, check_);
  }
  if (!read) {
    // Characters are always read whole.
    rec.read_up_to = 0;
    DecodeText(rec);
    TokeniseIn(rec, SjisView(rec.RecordText), &rec.RecordText, check_);
  }
  SettleUnreadNumbers(rec);
  // A handler that may read any slot sees every number as read; so a number that cannot be read fails
  // the drawing at the same record whichever slots the handler reads.
  if (reads_every_number != nullptr && rec.unread_count > 0 && reads_every_number(rec.FeatureName)) {
    ReadAllRuns(rec);
  }
  // A long record of the drawing lets its line go once its slots are filled: whatever asks for its
  // bytes (its text, a string still waiting in them) has them read from the drawing again.
  if (!rec.text_is_placed && rec.drawing != nullptr && !rec.file_pieces.empty() &&
      rec.line_bytes.size() > kLongestSnapshot) {
    DecodeId(rec);
    std::string().swap(rec.line_bytes);
    rec.line_released = true;
  }
}

void RecordReader::TokeniseText(SjisText text) {
  RecordState& rec = record_.state_;
  // The strings waiting in the text it replaces keep their bytes.
  DetachPendingStrings(rec);
  DetachPendingCharacters(rec);
  rec.RecordText = std::move(text);
  rec.text_from_bytes = false;
  rec.text_pending = false;
  Tokenise(nullptr, true);
}

void RecordReader::TokeniseTextBytes(std::string_view bytes) {
  DetachPendingStrings(record_.state_);
  record_.state_.placed_bytes.assign(bytes);
  TokenisePlacedBytes();
}

void RecordReader::TokeniseOwnedTextBytes(std::string& bytes) {
  DetachPendingStrings(record_.state_);
  std::swap(record_.state_.placed_bytes, bytes);
  // The placed text before is done with; a long one is not kept beside the new one.
  if (bytes.capacity() > kLongText) std::string().swap(bytes);
  TokenisePlacedBytes();
}

void RecordReader::TokenisePlacedBytes() {
  RecordState& rec = record_.state_;
  const std::string_view bytes = rec.placed_bytes;
  // The bytes are kept: RecordText is decoded from them only when something asks for it.
  rec.text_is_placed = true;
  rec.text_pending = true;
  const size_t first_high = AsciiPrefixLength(bytes);
  rec.ascii_text_length = first_high;
  rec.text_from_bytes = first_high == bytes.size() || !HasBackslashAfterHighByte(bytes);
  Tokenise(nullptr, true);
}

bool RecordReader::SaveTokenisedLine(TokenisedLine& line) const {
  const RecordState& rec = record_.state_;
  if (!rec.text_is_placed) return false;
  // The bytes as they were placed, before any repair of the characters.
  line.bytes.assign(rec.placed_bytes);
  // The numbers must all stand in their slots: no run may hold one of them.
  const auto count = static_cast<size_t>(rec.NumberCount);
  if (rec.StringCount != 0 || rec.unread_count != 0 || count >= rec.NumberArgs.size()) return false;
  line.ascii_length = rec.ascii_text_length;
  line.feature_name.assign(rec.FeatureName);
  line.numbers.assign(rec.NumberArgs.begin() + 1, rec.NumberArgs.begin() + 1 + static_cast<ptrdiff_t>(count));
  return true;
}

void RecordReader::TakeTokenisedLine(const TokenisedLine& line) {
  StopIfRequested();
  RecordState& rec = record_.state_;
  DetachPendingStrings(rec);
  rec.placed_bytes.assign(line.bytes);
  rec.text_is_placed = true;
  rec.text_pending = true;
  rec.text_from_bytes = false;
  rec.ascii_text_length = line.ascii_length;
  rec.FeatureName.assign(line.feature_name);
  rec.StringCount = 0;
  rec.NumberCount = static_cast<int64_t>(line.numbers.size());
  rec.next_unread.clear();
  if (rec.NumberArgs.size() <= line.numbers.size()) rec.NumberArgs.resize(line.numbers.size() + 1);
  std::copy(line.numbers.begin(), line.numbers.end(), rec.NumberArgs.begin() + 1);
  rec.read_up_to = 0;
  SettleUnreadNumbers(rec);
}

void RecordReader::SetNumber(size_t k, double value) {
  RecordState& rec = record_.state_;
  // A run may hold the slot: it gives way, and so must every run, or its older value would come back.
  if (k >= rec.lowest_unread) ReadAllRuns(rec);
  if (rec.NumberArgs.size() <= k) rec.NumberArgs.resize(k + 1);
  rec.NumberArgs[k] = value;
  NoteLowestUnread(rec);
}

RecordReader::StandIn RecordReader::CopyCurrentRecord() const {
  StandIn copy;
  copy.record = record_;
  copy.record_no = record_no_;
  copy.line = line_;
  copy.line_breaks = line_breaks_;
  return copy;
}

void RecordReader::SwapCurrentRecord(StandIn& other) {
  std::swap(record_, other.record);
  std::swap(record_no_, other.record_no);
  std::swap(line_, other.line);
  std::swap(line_breaks_, other.line_breaks);
  std::swap(stop_, other.stop);
}

void RecordReader::CopyOwnSlots(const Record& from, StandIn& to) {
  RecordState& rec = to.record.state_;
  ReadAllRuns(rec);
  for (int64_t k = 1; k <= from.NumberCount(); ++k) {
    GrownSlot(rec.NumberArgs, static_cast<size_t>(k)) = from.Number(static_cast<size_t>(k));
  }
  for (int64_t k = 1; k <= from.StringCount(); ++k) {
    ForgetPendingString(rec, static_cast<size_t>(k));
    GrownSlot(rec.StringArgs, static_cast<size_t>(k)) = from.String(static_cast<size_t>(k));
  }
  NoteLowestUnread(rec);
}

bool RecordReader::SameSlots(const Record& a, const Record& b) {
  const size_t numbers = std::max(a.state_.NumberArgs.size(), b.state_.NumberArgs.size());
  for (size_t k = 1; k < numbers; ++k) {
    if (std::bit_cast<uint64_t>(a.Number(k)) != std::bit_cast<uint64_t>(b.Number(k))) return false;
  }
  const size_t strings = std::max(a.state_.StringArgs.size(), b.state_.StringArgs.size());
  for (size_t k = 1; k < strings; ++k) {
    if (a.String(k) != b.String(k)) return false;
  }
  return true;
}

bool RecordReader::ReadOwnNumbers() {
  RecordState& rec = record_.state_;
  if (!rec.newest_run_is_own || rec.unread_count == 0 || rec.unread_filled) return true;
  // The run stays: the slots under it take the values it gives, so whatever reads it later, and
  // whenever, reads what it did before. Only whether the drawing fails, and where, is left to it.
  RecordState::UnreadRun& run = rec.unread_runs[rec.unread_count - 1];
  for (int32_t k = run.first; k <= run.last; ++k) {
    const double value = RunValue(run, k);
    if (!std::isfinite(value)) return false;
    GrownSlot(rec.NumberArgs, static_cast<size_t>(k)) = value;
  }
  // Every value is in its slot and none can fail the drawing: the run is not read again.
  run.filled = true;
  rec.unread_filled = true;
  return true;
}

void RecordReader::WatchOwnSlots() {
  RecordState& rec = record_.state_;
  rec.watching_own_slots = true;
  rec.asked_beyond_own_slots = false;
  // Slots beyond the record's own are asked for through UnreadNumber, which notes them.
  rec.readable = std::min(static_cast<size_t>(rec.NumberCount) + 1, rec.NumberArgs.size());
}

bool RecordReader::StopWatchingOwnSlots() {
  RecordState& rec = record_.state_;
  rec.watching_own_slots = false;
  NoteLowestUnread(rec);
  return rec.asked_beyond_own_slots;
}

double ArgumentNumber(const Record& record, SjisView text) {
  const double value = ValNumber(text);
  if (!std::isfinite(value)) [[unlikely]]
    FailOutOfRange(record.Id());
  return value;
}

bool IsRecordEndLine(SjisView line) { return line == u"SXF*/" || line == u"SXF3*/" || line == u"SXF3.1*/"; }

}  // namespace tavlo
