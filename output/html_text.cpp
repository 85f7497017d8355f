// Text of the drawing inside the HTML report.
#include "output/html_text.h"

namespace tavlo::output {

namespace {

// An ASCII character as HTML: the markup characters as references, controls as a blank; or, plain,
// only controls as a blank.
template <bool kMarkup = true>
void AppendAscii(std::string& out, unsigned char c) {
  if (!kMarkup) {
    out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    return;
  }
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    default:
      out += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
      return;
  }
}

// UTF-8 as HTML: the ASCII characters as above, and the other characters a document may not hold
// (C1 controls, noncharacters) as a blank.
template <bool kMarkup = true>
void AppendSafe(std::string& out, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = [&](size_t k) {
      return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
    };
    if (c < 0x80) {
      AppendAscii<kMarkup>(out, c);
      continue;
    }
    // The bytes after the lead of a character not allowed: U+0080..U+009F, U+FFFE, U+FFFF and
    // U+FDD0..U+FDEF.
    size_t banned = 0;
    if (c == 0xC2 && next(1) >= 0x80 && next(1) < 0xA0) banned = 1;
    if (c == 0xEF &&
        ((next(1) == 0xBF && next(2) >= 0xBE) || (next(1) == 0xB7 && next(2) >= 0x90 && next(2) <= 0xAF))) {
      banned = 2;
    }
    if (banned > 0) {
      out += ' ';
      i += banned;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

void AppendHtml(std::string& out, SjisView text) { AppendSafe(out, ToUtf8(text)); }

void AppendHtmlUtf8(std::string& out, std::string_view safe_utf8) { AppendSafe(out, safe_utf8); }

void AppendPlain(std::string& out, SjisView text, size_t max_bytes) {
  const size_t start = out.size();
  AppendSafe<false>(out, ToUtf8(text));
  if (out.size() - start <= max_bytes) return;
  // Cut before the character that would pass the limit: never inside one.
  size_t end = start + max_bytes;
  while (end > start && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) --end;
  out.resize(end);
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Every character starts with one byte that is no continuation; one of four bytes takes two units.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '<':
        // Never the start of a tag inside the page's script data.
        out += "\\u003c";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += ' ';
        } else {
          out += c;
        }
        break;
    }
  }
  out += '"';
}

std::string Html(SjisView text) {
  std::string out;
  AppendHtml(out, text);
  return out;
}

}  // namespace tavlo::output
