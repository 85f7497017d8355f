// String values of the DXF files: control characters replaced, and a value cut at a character
// boundary where it would outgrow its line.
#include "output/dxf_strings.h"

namespace tavlo::dxf {

namespace {

bool IsControl(SjisChar c) { return c < 0x20 || c == 0x7F; }

// A two-byte character is lead * 256 + trail; every single byte is below 0x100.
size_t Bytes(SjisChar c) { return c > 0xFF ? 2 : 1; }

SjisChar Replacement(SjisChar c) {
  if (c == u'\r' || c == u'\n') return u' ';
  return IsControl(c) ? u'_' : c;
}

// The characters of `text` one unit at a time (a unit is what one character becomes), as long as the
// units fit into a value line.
template <typename UnitOf>
SjisText Units(SjisView text, bool& cut, UnitOf unit_of) {
  SjisText value;
  value.reserve(text.size());
  size_t bytes = 0;
  cut = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const SjisText unit = unit_of(i);
    size_t unit_bytes = 0;
    for (SjisChar c : unit) unit_bytes += Bytes(c);
    if (bytes + unit_bytes > kValueBytes) {
      cut = true;
      break;
    }
    bytes += unit_bytes;
    value += unit;
  }
  return value;
}

// Whether the percent sign at `i` stands next to another: two of them start a control code.
bool InPercentPair(SjisView text, size_t i) {
  return text[i] == u'%' && ((i + 1 < text.size() && text[i + 1] == u'%') || (i > 0 && text[i - 1] == u'%'));
}

}  // namespace

bool IsPlainValue(SjisView text) {
  if (text.size() > kValueBytes / 2) {
    size_t bytes = 0;
    for (SjisChar c : text) bytes += Bytes(c);
    if (bytes > kValueBytes) return false;
  }
  for (SjisChar c : text) {
    if (IsControl(c)) return false;
  }
  return true;
}

SjisText Value(SjisView text, bool& cut) {
  return Units(text, cut, [text](size_t i) { return SjisText(1, Replacement(text[i])); });
}

SjisText Value(SjisView text) {
  bool cut = false;
  return Value(text, cut);
}

SjisText TextEntityValue(SjisView text, bool& cut) {
  return Units(text, cut, [text](size_t i) {
    return InPercentPair(text, i) ? SjisText(u"%%%") : SjisText(1, Replacement(text[i]));
  });
}

SjisText DimensionTextValue(SjisView text, bool& cut) {
  return Units(text, cut, [text](size_t i) {
    const SjisChar c = text[i];
    if (c == u'\\' || c == u'{' || c == u'}') return SjisText{u'\\', c};
    if (c == u'<' && i + 1 < text.size() && text[i + 1] == u'>') return SjisText(u"<{}");
    return InPercentPair(text, i) ? SjisText(u"%%%") : SjisText(1, Replacement(c));
  });
}

}  // namespace tavlo::dxf
