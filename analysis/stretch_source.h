// Where passes 3 and 4 of a usage cycle take the records of the cycle's stretch from: the drawing as
// laid out, or the first cycle's stretch log (analysis/stretch_log.h).
#pragma once

#include <string_view>

#include "reader/record_reader.h"
#include "textio/sjis_text.h"

namespace tavlo {

// What pass 4 looks for anywhere in a record's joined line, as bytes and as characters.
struct MentionsPlacementWords {
  bool operator()(std::string_view bytes) const {
    using namespace std::string_view_literals;
    // Both figure words start alike, and most records hold neither: those are looked through twice.
    if (!Contains(bytes, "sfig_"sv)) return Contains(bytes, "layer"sv);
    return Contains(bytes, "sfig_locate"sv) || Contains(bytes, "sfig_org"sv) || Contains(bytes, "layer"sv);
  }
  bool operator()(SjisView text) const {
    using namespace std::string_view_literals;
    return Contains(text, u"sfig_locate"sv) || Contains(text, u"sfig_org"sv) || Contains(text, u"layer"sv);
  }
};

// The records of a cycle's stretch, from the resume point to the layer record after it. Whatever the
// source, the current record, the reading and what the cycle records stand as reading the drawing
// would leave them.
class StretchSource {
 public:
  virtual ~StretchSource() = default;
  // Pass 3 starts, the cycle's work files emptied and its scale set.
  virtual void StartElements() = 0;
  // Pass 3: the next record to work out, made the current record (the stretch ending first is
  // "データー解析失敗　続行不能"). A source that holds the elements of records before it worked out
  // records them on the way, as working them out would.
  virtual void NextElementRecord() = 0;
  // Pass 3 has worked the current record out, and recorded it.
  virtual void ElementWorkedOut() = 0;
  // Pass 3 ends at the current record, the layer record after the stretch.
  virtual void EndOfElements() = 0;
  // Pass 4 reads the stretch again from the resume point.
  virtual void OpenForPlacements() = 0;
  // Pass 4: the next record that mentions a word it looks for (MentionsPlacementWords), made the
  // current record; the records before it are only counted.
  virtual void NextPlacementRecord() = 0;
};

// The drawing as laid out: the reading that stands at the resume point.
class DrawingStretch final : public StretchSource {
 public:
  explicit DrawingStretch(RecordReader& reader) : reader_(reader) {}
  void StartElements() override {}
  void NextElementRecord() override { reader_.NextRecordOrFail(); }
  void ElementWorkedOut() override {}
  void EndOfElements() override {}
  void OpenForPlacements() override { reader_.Open(); }
  void NextPlacementRecord() override { reader_.NextRecordMentioning(MentionsPlacementWords()); }

 private:
  RecordReader& reader_;
};

}  // namespace tavlo
