// The repaired copy "B" + BaseName + ".sfc": lines copied, records joined and repaired, and the
// message for half-width apostrophes found inside strings.
#include "repair/repaired_drawing.h"

#include <string>
#include <utility>

#include "reader/messages.h"

namespace tavlo {
namespace {

constexpr int16_t kFullWidthYen = 1;
constexpr int16_t kStripLayerNumbers = 2;
constexpr int16_t kRenumber = 4;

constexpr SjisChar kFullWidthYenSign = 0x818F;     // ￥
constexpr SjisChar kFullWidthApostrophe = 0x8166;  // ’
constexpr SjisView kQuotedApostrophe = u"\\'";
constexpr SjisView kCrLf = u"\r\n";

bool HasFlag(const Conversion& conv, int16_t flag) { return (conv.options.RepairFlags & flag) != 0; }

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
  message += conv.record.RecordId;
  message += kCrLf;
  message += FromUtf8(messages::kApostropheFound);
  message += kCrLf;
  message += FromUtf8(HasFlag(conv, kFullWidthYen) ? messages::kApostropheRepaired
                                                   : messages::kApostropheNotRepaired);
  return message;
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
  if (conv.options.RepairFlags > 0) repair.copy = &conv.AddOutput(".sfc");
}

void CopyLine(Conversion& conv, SjisView line) {
  PrintWriter* copy = conv.repair.copy;
  if (copy == nullptr) return;
  copy->PrintText(line);
  copy->EndLine();
}

void StripLayerNumbers(Conversion& conv) {
  RecordState& rec = conv.record;
  if (!HasFlag(conv, kStripLayerNumbers) || rec.StringCount < 1) return;
  SjisText& text = rec.RecordText;
  size_t open = text.find(kQuotedApostrophe);
  if (open == SjisText::npos || text.find(kQuotedApostrophe, open + 2) == SjisText::npos) return;
  const SjisText& name = rec.StringArgs[1];
  size_t length = LayerNumberLength(conv.repair, name);
  // The prefix is cut where the name stands in the text; the rest of the text stays as read, so a
  // name holding an embedded \' (bit 1 off) is not cut at that pair.
  if (length == 0 || text.compare(open + 2, length, name, 0, length) != 0) return;
  text.erase(open + 2, length);
}

void WriteRepairedRecord(Conversion& conv) {
  RepairState& repair = conv.repair;
  if (!repair.copy) return;
  const RecordState& rec = conv.record;
  // The counter is wider than the id's 16 bits on purpose: renumbering goes on past #32760.
  repair.written_records += 1;
  SjisText id = Ascii("#");
  if (HasFlag(conv, kRenumber)) {
    id += Ascii(std::to_string(10 * repair.written_records));
  } else if (!rec.RecordId.empty()) {
    id += SjisView(rec.RecordId).substr(1);
  }
  repair.copy->PrintText(id);
  repair.copy->PrintText(u" = ");
  repair.copy->PrintText(rec.RecordText);
  repair.copy->EndLine();
  // "/*SXF3" blocks close with their own end line; writing "SXF*/" there would unbalance them.
  repair.copy->PrintText(rec.end_line.empty() ? SjisView(u"SXF*/") : SjisView(rec.end_line));
  repair.copy->EndLine();
}

void CloseRepairedDrawing(Conversion& conv) {
  // Taken out first, so that the close at the end of the conversion finds nothing left to do even
  // when finishing the copy failed.
  PrintWriter* copy = std::exchange(conv.repair.copy, nullptr);
  if (copy != nullptr) copy->Finish();
}

void CheckEmbeddedApostrophe(Conversion& conv, SjisText& text, size_t backslash) {
  if (HasFlag(conv, kFullWidthYen) && backslash + 1 < text.size()) {
    text[backslash] = kFullWidthYenSign;
    text[backslash + 1] = kFullWidthApostrophe;
  }
  // Passes 1 and 2 stay quiet; the drawing is read again in the cycles and reported there.
  if (conv.record.cycles_begun) conv.message_box.ShowOk(ApostropheMessage(conv));
}

}  // namespace tavlo
