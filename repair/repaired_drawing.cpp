// The repaired copy "B" + BaseName + ".sfc": lines copied, records joined and repaired, and the
// message for half-width apostrophes found inside strings.
#include "repair/repaired_drawing.h"

#include <string>
#include <utility>

#include "reader/messages.h"

namespace tavlo {
namespace {

constexpr SjisChar kFullWidthYenSign = 0x818F;     // ￥
constexpr SjisChar kFullWidthApostrophe = 0x8166;  // ’
constexpr SjisView kQuotedApostrophe = u"\\'";
constexpr SjisView kCrLf = u"\r\n";

bool HasFlag(const Conversion& conv, RepairFlag flag) { return conv.options.RepairFlags.Has(flag); }

bool StartsWith(SjisView text, SjisView prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsOnlyAPrefix(const RepairState& repair, SjisView name) {
  for (const SjisText& prefix : repair.LayerNumberPrefixes) {
    if (name == prefix) return true;
  }
  return false;
}

// How many characters the layer-number prefixes take at the front of `name`. The scan runs from
// 15-15 down so that of two prefixes that fit the longer goes first (1-12ABC loses 1-12, not 1-1),
// and it repeats until a whole scan finds nothing. A name that is nothing but a prefix is a layer
// number the user named the layer by: it keeps it, also when a shorter prefix would fit (1-12, 0-15).
size_t LayerNumberLength(const RepairState& repair, SjisView name) {
  if (IsOnlyAPrefix(repair, name)) return 0;
  size_t stripped = 0;
  bool removed = true;
  while (removed) {
    removed = false;
    for (size_t i = repair.LayerNumberPrefixes.size(); i-- > 0;) {
      SjisView rest = name.substr(stripped);
      const SjisText& prefix = repair.LayerNumberPrefixes[i];
      if (prefix.size() < rest.size() && StartsWith(rest, prefix)) {
        stripped += prefix.size();
        removed = true;
        if (IsOnlyAPrefix(repair, name.substr(stripped))) return stripped;
      }
    }
  }
  return stripped;
}

SjisText ApostropheMessage(const Conversion& conv) {
  SjisText message = conv.BaseNameText();
  message += Ascii(".sfc ");
  message += conv.record().Id();
  message += kCrLf;
  message += FromUtf8(messages::kApostropheFound);
  message += kCrLf;
  message += FromUtf8(HasFlag(conv, RepairFlag::kFullWidthYen) ? messages::kApostropheRepaired
                                                               : messages::kApostropheNotRepaired);
  return message;
}

// Where the layer-number prefixes of a layer record's name stand in its text and how long they are;
// no length when there are none to strip.
std::pair<size_t, size_t> LayerNumberSpan(const Conversion& conv) {
  const Record& rec = conv.record();
  if (!HasFlag(conv, RepairFlag::kStripLayerNumbers) || rec.FeatureName() != u"layer" ||
      rec.StringCount() < 1) {
    return {0, 0};
  }
  SjisView text = rec.Text();
  size_t open = text.find(kQuotedApostrophe);
  if (open == SjisText::npos || text.find(kQuotedApostrophe, open + 2) == SjisText::npos) return {0, 0};
  const SjisText& name = rec.String(1);
  size_t length = LayerNumberLength(conv.repair, name);
  // The prefix is cut where the name stands in the text; the rest of the text stays as read, so a
  // name holding an embedded \' (bit 1 off) is not cut at that pair.
  if (length == 0 || text.compare(open + 2, length, name, 0, length) != 0) return {0, 0};
  return {open + 2, length};
}

}  // namespace

void OpenRepairedDrawing(Conversion& conv) {
  RepairState& repair = conv.repair;
  for (size_t i = 0; i < repair.LayerNumberPrefixes.size(); ++i) {
    repair.LayerNumberPrefixes[i] = Ascii(std::to_string(i / 16) + "-" + std::to_string(i % 16));
  }
  repair.written_records = 0;
  repair.copy = nullptr;
  // One of the outputs: put in place with the others at the end, so that a drawing that fails later
  // leaves an earlier copy alone.
  if (conv.options.RepairFlags.Any()) repair.copy = &conv.AddOutput(".sfc");
}

void CopyLine(Conversion& conv, SjisView line) {
  PrintWriter* copy = conv.repair.copy;
  if (copy == nullptr) return;
  copy->PrintText(line);
  copy->EndLine();
}

void WriteRepairedRecord(Conversion& conv) {
  RepairState& repair = conv.repair;
  if (!repair.copy) return;
  const Record& rec = conv.record();
  // The counter is wider than the id's 16 bits on purpose: renumbering goes on past #32760.
  repair.written_records += 1;
  SjisText id = Ascii("#");
  if (HasFlag(conv, RepairFlag::kRenumber)) {
    id += Ascii(std::to_string(10 * repair.written_records));
  } else if (!rec.Id().empty()) {
    id += rec.Id().substr(1);
  }
  repair.copy->PrintText(id);
  repair.copy->PrintText(u" = ");
  const auto [cut, cut_length] = LayerNumberSpan(conv);
  if (cut_length == 0 && rec.TextIsBytes()) {
    // The characters would encode to the same bytes: a long text is copied without being decoded,
    // a piece at a time.
    rec.TextBytePieces([&](std::string_view piece) { repair.copy->PrintBytes(piece); });
  } else {
    const SjisView text = rec.Text();
    repair.copy->PrintText(text.substr(0, cut));
    repair.copy->PrintText(text.substr(cut + cut_length));
  }
  repair.copy->EndLine();
  // "/*SXF3" blocks close with their own end line; writing "SXF*/" there would unbalance them.
  repair.copy->PrintText(rec.EndLine().empty() ? SjisView(u"SXF*/") : rec.EndLine());
  repair.copy->EndLine();
}

void CloseRepairedDrawing(Conversion& conv) {
  // Taken out first, so that the close at the end of the conversion finds nothing left to do even
  // when finishing the copy failed.
  PrintWriter* copy = std::exchange(conv.repair.copy, nullptr);
  if (copy != nullptr) copy->Finish();
}

void EmbeddedApostropheRepair::Check(SjisChar& backslash, SjisChar& apostrophe) {
  if (HasFlag(conv_, RepairFlag::kFullWidthYen)) {
    backslash = kFullWidthYenSign;
    apostrophe = kFullWidthApostrophe;
  }
  // Passes 1 and 2 stay quiet; the drawing is read again in the cycles and reported there.
  if (conv_.repair.reporting_apostrophes) conv_.message_box.ShowOk(ApostropheMessage(conv_));
}

void ReportApostrophesFromNowOn(Conversion& conv) { conv.repair.reporting_apostrophes = true; }

}  // namespace tavlo
