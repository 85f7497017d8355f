// The drawing read once more for its DXF, through the record reader of the conversion: a reading with
// a conversion state of its own, so the finished conversion's tables and its messages stay untouched.
#include "output/drawing_records.h"

#include "analysis/element_geometry.h"
#include "reader/record_reader.h"

namespace tavlo {

class DrawingRecords::QuietMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText&) override {}
  bool AskOkCancel(const SjisText&) override { return true; }
};

DrawingRecords::DrawingRecords(const Conversion& conv)
    : quiet_(std::make_unique<QuietMessageBox>()),
      reading_(std::make_unique<Conversion>(conv.options, *quiet_)) {
  reading_->record.line_ends = conv.record.line_ends;
  reading_->record.ResumePoint = 0;
  OpenDrawing(*reading_);
}

DrawingRecords::~DrawingRecords() = default;

bool DrawingRecords::Next() {
  RecordState& rec = reading_->record;
  ReleaseLongText(rec);
  if (!SkipToRecordBytes(*reading_)) return false;
  rec.RecordNo += 10;
  SplitRecordAsRead(*reading_, RecordTextUse::kOnDemand);
  Tokenise(*reading_);
  text_bytes_ready_ = false;
  return true;
}

void DrawingRecords::Reread(std::string_view text_bytes) {
  TokeniseTextBytes(*reading_, text_bytes);
  text_bytes_ready_ = false;
}

SjisView DrawingRecords::FeatureName() const { return reading_->record.FeatureName; }

const SjisText& DrawingRecords::String(int k) const {
  static const SjisText kNone;
  const RecordState& rec = reading_->record;
  return k >= 1 && k <= rec.StringCount ? rec.String(static_cast<size_t>(k)) : kNone;
}

int DrawingRecords::NumberCount() const { return reading_->record.NumberCount; }
int DrawingRecords::StringCount() const { return reading_->record.StringCount; }

const SjisText& DrawingRecords::Text() {
  reading_->record.DecodePendingText();
  return reading_->record.RecordText;
}

std::string_view DrawingRecords::TextBytes() {
  RecordState& rec = reading_->record;
  // A text still waiting to be decoded is the bytes as read; a decoded one may have been repaired.
  if (rec.text_pending) return rec.TextBytes();
  if (!text_bytes_ready_) {
    text_bytes_ = EncodeSjis(rec.RecordText);
    text_bytes_ready_ = true;
  }
  return text_bytes_;
}

const Element& DrawingRecords::ArcElement() {
  if (reading_->record.FeatureName == u"arc") {
    ArcStep(*reading_);
  } else {
    EllipticArcStep(*reading_);
  }
  return reading_->CurrentElement;
}

}  // namespace tavlo
