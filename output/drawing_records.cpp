// The drawing read once more for its DXF, through the record reader of the conversion: a reading with
// a conversion state of its own, so the finished conversion's tables and its messages stay untouched.
#include "output/drawing_records.h"

#include "analysis/element_geometry.h"

namespace tavlo {

class DrawingRecords::QuietMessageBox : public MessageBox {
 public:
  void ShowOk(const SjisText&) override {}
  bool AskOkCancel(const SjisText&) override { return true; }
};

DrawingRecords::DrawingRecords(const Conversion& conv)
    : quiet_(std::make_unique<QuietMessageBox>()),
      reading_(std::make_unique<Conversion>(conv.options, *quiet_)) {
  reading_->reader.set_line_ends(conv.reader.line_ends());
  // The very file the conversion read, whatever now stands under its name.
  reading_->reader.ShareDrawing(conv.reader.SharedDrawing());
  reading_->reader.Open();
}

DrawingRecords::~DrawingRecords() = default;

bool DrawingRecords::Next() { return reading_->reader.NextRecord(); }

void DrawingRecords::Reread(std::string_view text_bytes) { reading_->reader.TokeniseTextBytes(text_bytes); }

bool DrawingRecords::Respell() {
  // No trail byte of a two-byte character is an "=", a blank or a tab.
  const std::string_view line = reading_->reader.LineBytes();
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  size_t start = equals + 1;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  if (start == equals + 2 || start >= line.size()) return false;
  // The joined line is the reader's; the text to take again is a copy of its own.
  const std::string text(line.substr(start));
  Reread(text);
  return true;
}

SjisView DrawingRecords::FeatureName() const { return reading_->record().FeatureName(); }

const SjisText& DrawingRecords::String(int k) const {
  static const SjisText kNone;
  const Record& rec = reading_->record();
  return k >= 1 && k <= rec.StringCount() ? rec.String(static_cast<size_t>(k)) : kNone;
}

int DrawingRecords::NumberCount() const { return static_cast<int>(reading_->record().NumberCount()); }
int DrawingRecords::StringCount() const { return static_cast<int>(reading_->record().StringCount()); }

const SjisText& DrawingRecords::Text() { return reading_->record().Text(); }

std::string_view DrawingRecords::TextBytes() { return reading_->record().TextBytes(); }

const Element& DrawingRecords::ArcElement() {
  if (reading_->record().FeatureName() == u"arc") {
    ArcStep(*reading_);
  } else {
    EllipticArcStep(*reading_);
  }
  return reading_->CurrentElement;
}

}  // namespace tavlo
