// Shift-JIS text in memory: one element per character, a single byte or a lead and a trail byte.
// Positions, lengths and character tests all count these characters; bytes that do not form a valid
// character are kept as single-byte characters, so decoding and encoding again gives the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace tavlo {

// A character is its byte value (0x00..0xFF) for a single byte, or lead * 256 + trail for a pair.
// Pairs start at 0x8140, so the two forms never meet.
using SjisChar = char16_t;
using SjisText = std::u16string;
using SjisView = std::u16string_view;

bool IsLeadByte(unsigned char byte);
bool IsTrailByte(unsigned char byte);

// Splits bytes into characters; a lead byte is paired with the next byte when that is a trail byte.
SjisText DecodeSjis(std::string_view bytes);
void AppendDecoded(SjisText& text, std::string_view bytes);
// How many bytes from the start are ASCII (none above 0x7F): such bytes are one character each, the
// same in both forms.
size_t AsciiPrefixLength(std::string_view bytes);

// Where the first byte stands that does not begin a character of code page 932 (a byte that is none,
// a lead byte without its trail, or a pair the code page does not assign); npos when every character
// is one.
size_t FirstInvalidSjis(std::string_view bytes);

// Well-formed UTF-8: every lead byte followed by as many continuation bytes as it announces.
bool IsUtf8(std::string_view bytes);
// The same for a file read in pieces: the length of the piece's start that holds whole sequences (the
// rest, a sequence the next piece completes, is handed in again in front of it); `valid` is cleared
// at the first byte that cannot be UTF-8.
size_t Utf8WholeSequences(std::string_view bytes, bool& valid);

// The bytes of the text, exactly as they were decoded.
std::string EncodeSjis(SjisView text);
void AppendEncoded(std::string& bytes, SjisView text);

// ASCII text (every byte is taken as one character).
SjisText Ascii(std::string_view ascii);

// Whether `word` stands anywhere in `text`, in characters or in bytes alike.
template <typename Char>
bool Contains(std::basic_string_view<Char> text, std::basic_string_view<Char> word) {
  return text.find(word) != std::basic_string_view<Char>::npos;
}

// UTF-8 to code page 932, for the program's own literals and file names. A character that code page
// 932 cannot hold keeps its UTF-8 bytes, so nothing is lost.
SjisText FromUtf8(std::string_view utf8);

// Code page 932 to UTF-8, for what a person reads (messages, the window). A byte that is not valid
// Shift-JIS becomes U+FFFD.
std::string ToUtf8(SjisView text);

}  // namespace tavlo
