// Stub: to be written.
#include "textio/sjis_text.h"

namespace tavlo {
bool IsLeadByte(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }
bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC && byte != 0x7F; }
SjisText DecodeSjis(std::string_view bytes) { SjisText t; AppendDecoded(t, bytes); return t; }
void AppendDecoded(SjisText& text, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (IsLeadByte(b) && i + 1 < bytes.size() && IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
      text.push_back(static_cast<SjisChar>(b << 8 | static_cast<unsigned char>(bytes[i + 1])));
      ++i;
    } else {
      text.push_back(b);
    }
  }
}
std::string EncodeSjis(SjisView text) { std::string s; AppendEncoded(s, text); return s; }
void AppendEncoded(std::string& bytes, SjisView text) {
  for (SjisChar c : text) {
    if (c >= 0x100) bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
}
SjisText Ascii(std::string_view ascii) { return DecodeSjis(ascii); }
SjisText FromUtf8(std::string_view utf8) { return DecodeSjis(utf8); }
std::string ToUtf8(SjisView text) { return EncodeSjis(text); }
}  // namespace tavlo
