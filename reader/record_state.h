// What stands behind the current record: its bytes and which of them are decoded yet, its number and
// string slots, and the numbers left unread. Only the record reader (reader/record_reader.cpp) reads
// and writes it; every other part sees the read-only Record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textio/drawing_file.h"
#include "textio/sjis_text.h"

namespace tavlo {

struct RecordState {
  // The record line as read, joined, or the last line read: the reader reads into it, and a record
  // split on its bytes keeps its id and text there.
  std::string line_bytes;
  size_t id_length = 0;
  size_t text_offset = 0;
  // A text that does not come from the drawing (a stored text, a line of a work file).
  std::string placed_bytes;
  bool text_is_placed = false;
  // Set when RecordText is the bytes TextBytes() gives, so that the next tokenising can read the bytes
  // themselves; anything that places a text in characters clears it.
  bool text_from_bytes = false;
  size_t ascii_text_length = 0;  // how much of that text is ASCII from its start
  // Set while RecordText (and RecordId, for a record of the drawing) wait to be decoded from their
  // bytes because nothing has asked for them yet.
  bool text_pending = false;
  bool id_pending = false;

  SjisText RecordId;
  SjisText RecordText;
  SjisText FeatureName;
  SjisText end_line;  // the line that closed the last record read ("SXF*/", "SXF3*/", "SXF3.1*/")
  std::string_view end_line_bytes;  // the same as bytes, empty while none closed a record
  std::string encoded_text;         // RecordText encoded again, when asked for as bytes once decoded
  // Slots from 1; they grow as records need them and are never cleared: slots beyond the counts keep
  // what earlier texts put there, and handlers that read a fixed slot get that value.
  std::vector<SjisText> StringArgs = std::vector<SjisText>(1);
  // Where the lines of a record read from the drawing stand in it: a long record lets its line bytes go
  // once it is tokenised (`line_released`), and they are read from the drawing again when asked for.
  struct FilePiece {
    uint64_t offset = 0;
    size_t length = 0;
  };
  std::vector<FilePiece> file_pieces;
  const DrawingFile* drawing = nullptr;
  bool line_released = false;
  // String slots not yet made: a long string is copied into its slot only when it is asked for, so
  // that a string of many megabytes is not held twice. A text tokenised on its bytes leaves bytes to
  // decode: while `owner` and `file` are null they are the current text's (TextBytes(), from `offset`);
  // once the reading moves on, the buffer they stand in is handed to `owner` (shared by the strings of
  // one text), or, for a record that let its bytes go, its pieces of the drawing to `file`, and
  // `offset` counts from the start of the line. A text tokenised as characters (`in_characters`)
  // leaves characters of RecordText, which go to `characters` once RecordText is replaced.
  struct PendingString {
    size_t slot = 0;
    size_t offset = 0;
    size_t length = 0;
    std::shared_ptr<const std::string> owner;
    std::shared_ptr<const std::vector<FilePiece>> file;
    bool in_characters = false;
    std::shared_ptr<const SjisText> characters;
    bool WaitsInText() const { return !in_characters && !owner && !file; }
    bool WaitsInRecordText() const { return in_characters && !characters; }
  };
  std::vector<PendingString> pending_strings;
  std::vector<double> NumberArgs = std::vector<double>(1);
  int64_t StringCount = 0;
  int64_t NumberCount = 0;
  // Embedded apostrophes the last tokenising of characters met (each went to the check).
  int64_t embedded_apostrophes = 0;

  // Numbers a tokenising for the first slots only left unread, by the record line they stand in: slots
  // first..last of a run hold the texts spans[k - base] of the line's text. A later text's own slots cut
  // the runs below them away, so runs hold disjoint slots, the newest the lowest.
  struct UnreadRun {
    int32_t base = 0, first = 0, last = 0;
    std::string line;  // the record line: its id, then its text from text_offset
    size_t id_length = 0;
    size_t text_offset = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // start and length in the text
    bool filled = false;  // its slots were filled as it was read (plain decimals only)
  };
  int32_t read_up_to = 0;  // while tokenising: slots after this one are left unread (0: all are read)
  std::vector<UnreadRun> unread_runs;  // runs 0 .. unread_count - 1 are in use, the oldest first
  size_t unread_count = 0;
  // The lowest slot a run holds, and the slots below `readable` (the lower of it and the slots made),
  // which hold their values as they stand.
  size_t lowest_unread = std::numeric_limits<size_t>::max();
  size_t readable = 1;
  std::vector<std::pair<uint32_t, uint32_t>> next_unread;
  bool newest_run_is_own = false;  // the newest run holds the last text's own unread numbers
  // While set, a tokenising for the first slots reads the plain decimals it leaves unread into their
  // slots as well (the run still holds them); `unread_filled` tells whether every one was (it is
  // false when none was filled).
  bool fills_unread = false;
  bool unread_filled = true;

  // While a reading watches the record's own slots: whether anything asked for a slot beyond them,
  // which holds what earlier texts left.
  bool watching_own_slots = false;
  bool asked_beyond_own_slots = false;

  std::string_view TextBytes() const {
    return text_is_placed ? std::string_view(placed_bytes) : std::string_view(line_bytes).substr(text_offset);
  }
};

}  // namespace tavlo
