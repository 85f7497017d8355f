// The first cycle's stretch kept for the cycles after it: each record as it was read, or, for an
// element that gives the same in every cycle, what working it out gave, which a later cycle records
// without taking the record again.
#pragma once

#include <string_view>

#include "reader/conversion.h"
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

// The first cycle keeps its stretch; after the last cycle it is dropped.
void StartKeptStretch(Conversion& conv);
void DropKeptStretch(Conversion& conv);

// The first cycle, pass 3: each record read, before its element is worked out (the layer record that
// ends the stretch included), and after it is. From the first sfig_org record on: a later cycle
// resumes at one of them, so the records before the first are never taken again. After a record that
// could not be kept no later cycle takes any.
void KeepForLaterCycles(Conversion& conv);
void KeepWorkedOut(Conversion& conv);
// The layer record that ends the stretch, kept: the stretch is complete.
void CompleteKeptStretch(Conversion& conv);

// A later cycle that resumes at a kept sfig_org record takes the stretch's records from there: true
// when it does (the record at the resume point is then the current record, split and not tokenised).
bool ReopenKeptStretch(Conversion& conv);
// Pass 4 reads the same tail again from its start.
void ReopenKeptStretchForPlacements(Conversion& conv);
// Pass 3 of such a cycle: the next record tokenised as the drawing's reading would leave it (true),
// or an element recorded as working it out would record it (false). The stretch holding no more is
// "データー解析失敗　続行不能".
bool TakeKeptElement(Conversion& conv);
// Pass 4 of such a cycle: the next record that mentions a word pass 4 looks for.
void TakeKeptPlacementRecord(Conversion& conv);

}  // namespace tavlo
