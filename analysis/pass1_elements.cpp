// The sheet's drawn elements worked out in pass 1 for the one usage cycle of a drawing without
// figures.
//
// Pass 3 reads from the resume point (the last definition that moves it) to the next layer record,
// and works out every record there from its own tokens: so pass 1, reading the same records in the
// same order, can work them out as it meets them, starting again at each record that moves the
// resume point. What pass 3 would see otherwise is given up on, and the cycle reads its passes:
// a slot beyond a record's own counts (it holds what other texts left, which differ between the
// passes), a number beyond the range of a double (pass 3 reads every number, pass 1 the first few),
// an embedded apostrophe (reported from the cycles on), an element that would end the conversion
// (a curve of too many points), a figure or a placement, or the elements' spool running out. The boxes are
// left for the cycle: they depend on the layers' names and the sheet, which pass 1 reads later. The work
// files, the work budget and the messages see nothing until the cycle records the elements, in order, as pass
// 3 would.
#include "analysis/pass1_elements.h"

#include <string_view>
#include <utility>

#include "analysis/usage_weights.h"
#include "reader/definition_tables.h"

namespace tavlo {

using namespace std::string_view_literals;
namespace {

constexpr std::string_view kElementsFile = "ELEMENTS.DAT";
// Nearly every element of a large drawing stays in memory: 44 bytes each, a box 32 more.
constexpr size_t kElementsSpoolShare = 4;

}  // namespace

Pass1Elements::Pass1Elements(Conversion& conv)
    : conv_(conv), in_stretch_(true), element_before_(conv.CurrentElement), geometry_before_(conv.geometry) {
  conv_.reader.set_fills_unread_numbers(true);
}

Pass1Elements::~Pass1Elements() {
  // Not taken by the cycle, they leave the element and the geometry as pass 3 would find them; moved
  // back, since nothing here may fail.
  elements_.reset();
  if (changed_) {
    conv_.CurrentElement = std::move(element_before_);
    conv_.geometry = std::move(geometry_before_);
  }
  conv_.reader.set_fills_unread_numbers(false);
}

bool Pass1Elements::TakeRecord() {
  const Record& record = conv_.record();
  const SjisText& name = record.FeatureName();
  if (name == u"sfig_org"sv || name == u"sfig_locate"sv) return GiveUp();
  if (MovesResumePoint(name)) {
    Restart();
    return true;
  }
  if (!in_stretch_) return true;
  if (record.EmbeddedApostrophes() > 0 || !conv_.reader.ReadOwnNumbers()) return GiveUp();
  if (name == u"layer"sv) {
    in_stretch_ = false;
    complete_ = true;
    conv_.reader.set_fills_unread_numbers(false);
    return true;
  }
  return WorkOut() || GiveUp();
}

bool Pass1Elements::WorkOut() {
  RecordReader& reader = conv_.reader;
  changed_ = true;
  reader.WatchOwnSlots();
  // The only cycle is the sheet's, at scale 1. A curve of too many points would end pass 3 there.
  const WorkedOut outcome = WorkOutDrawnElement(conv_, 1);
  if (reader.StopWatchingOwnSlots() || outcome == WorkedOut::kTooManyPoints) return false;
  if (outcome == WorkedOut::kNotDrawn) return true;

  const Element& e = conv_.CurrentElement;
  WorkedOutElement kept;
  kept.Hold(WorkedOutElement::kUsageRecord);
  kept.record = UsageRecordOf(e);
  if (OutlineBoxOf(e, kept.box)) kept.Hold(WorkedOutElement::kBox);
  if (!elements_) {
    elements_ = std::make_unique<SpoolFile>(conv_.WorkPath(kElementsFile), conv_.spool_allowance,
                                            kElementsSpoolShare * conv_.options.spool_memory_bytes);
  }
  return AppendWorkedOut(*elements_, kept);
}

void Pass1Elements::Restart() {
  Forget();
  in_stretch_ = true;
  complete_ = false;
  stretch_start_ = conv_.reader.RecordNo();
  conv_.reader.set_fills_unread_numbers(true);
}

bool Pass1Elements::GiveUp() {
  Forget();
  taking_ = false;
  conv_.reader.set_fills_unread_numbers(false);
  return false;
}

void Pass1Elements::Forget() {
  elements_.reset();
  if (!changed_) return;
  // Pass 1 itself changes neither before its first placement, which gives up first.
  conv_.CurrentElement = element_before_;
  conv_.geometry = geometry_before_;
  changed_ = false;
}

bool Pass1Elements::StandForTheCycle() const {
  // A drawing with figures has them read by pass 2 and placed by pass 4, and a cycle for each of its
  // partial drawings, which a figure record gives up on; the checks say why it holds.
  const DefinitionTables& defs = conv_.defs;
  return taking_ && complete_ && defs.FigureCount == 0 && defs.PartialFigureCount == 0 &&
         conv_.reader.ResumePoint() == stretch_start_;
}

void Pass1Elements::RecordForTheCycle() {
  if (elements_) {
    SpoolFile::Reader in(*elements_, 0);
    WorkedOutElement kept;
    while (NextWorkedOut(in, kept)) {
      if (kept.Holds(WorkedOutElement::kBox)) RecordBoxOnLayer(conv_, kept.record.layer, kept.box);
      AddUsageRecord(conv_, kept.record);
    }
  }
  elements_.reset();
  taking_ = false;
  // The element and the geometry stand as pass 3 would have left them.
  changed_ = false;
}

}  // namespace tavlo
